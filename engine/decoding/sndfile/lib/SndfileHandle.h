#pragma once

#include <sndfile.h>

#include <memory>

namespace kmr::sndfile {

struct SndfileDeleter {
    // For handles let go without a close of their own (a failed open path); a close whose result
    // matters goes through sf_close(handle.release()).
    void operator()(SNDFILE *file) const noexcept { sf_close(file); }
};

// Owns one libsndfile handle.
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileDeleter>;

} // namespace kmr::sndfile
