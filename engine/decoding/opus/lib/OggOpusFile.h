#pragma once

#include <opusfile.h>

#include <memory>

namespace kmr::opus {

struct OggOpusFileDeleter {
    void operator()(OggOpusFile *file) const noexcept { op_free(file); }
};

// Owns one opusfile stream.
using OggOpusFilePtr = std::unique_ptr<OggOpusFile, OggOpusFileDeleter>;

} // namespace kmr::opus
