#pragma once

#include <wavpack/wavpack.h>

#include <memory>

namespace kmr::wavpack {

struct WavpackContextDeleter {
    void operator()(WavpackContext *context) const noexcept { WavpackCloseFile(context); }
};

// Owns one WavPack library context; closing it frees everything the library holds for the stream.
using WavpackContextPtr = std::unique_ptr<WavpackContext, WavpackContextDeleter>;

} // namespace kmr::wavpack
