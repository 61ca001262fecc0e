#pragma once

#include <dumb.h>

// DUMB's header defines these as function-like macros for its own sources; keep them out of ours.
#undef MIN
#undef MAX
#undef MID
#undef ABS

#include <memory>

namespace kmr::dumb {

struct FileCloser {
    // Closing calls the file system's close callback on the file behind the DUMB file.
    void operator()(DUMBFILE *file) const noexcept { dumbfile_close(file); }
};

// Owns one DUMB file over a file system of callbacks.
using FilePtr = std::unique_ptr<DUMBFILE, FileCloser>;

struct DuhUnloader {
    void operator()(DUH *duh) const noexcept { unload_duh(duh); }
};

// Owns one loaded module.
using DuhPtr = std::unique_ptr<DUH, DuhUnloader>;

struct SigRendererEnder {
    void operator()(DUH_SIGRENDERER *renderer) const noexcept { duh_end_sigrenderer(renderer); }
};

// Owns one renderer of a module's signal; it must be released before the module it renders.
using SigRendererPtr = std::unique_ptr<DUH_SIGRENDERER, SigRendererEnder>;

} // namespace kmr::dumb
