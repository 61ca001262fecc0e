#pragma once

#include <mpg123.h>

#include <memory>

namespace kmr::mpeg {

struct HandleDeleter {
    // Deleting closes the stream first when one is open.
    void operator()(mpg123_handle *handle) const noexcept { mpg123_delete(handle); }
};

// Owns one libmpg123 decoder handle.
using HandlePtr = std::unique_ptr<mpg123_handle, HandleDeleter>;

// A new handle with libmpg123's default decoder; null when none can be made.
inline HandlePtr makeHandle() noexcept {
    return HandlePtr(mpg123_new(nullptr, nullptr));
}

} // namespace kmr::mpeg
