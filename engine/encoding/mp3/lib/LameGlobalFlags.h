#pragma once

#include <lame/lame.h>

#include <memory>

namespace kmr::lame {

struct LameGlobalFlagsDeleter {
    void operator()(lame_global_flags *gfp) const noexcept { lame_close(gfp); }
};

// Owns one LAME encoding context.
using LameGlobalFlagsPtr = std::unique_ptr<lame_global_flags, LameGlobalFlagsDeleter>;

} // namespace kmr::lame
