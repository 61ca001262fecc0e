#pragma once

#include "engine/decoding/KMRInputSource.h"

#include <cstdint>
#include <vector>

namespace kmr::musepack {

// Up to `count` bytes of the source from the position, fewer where the source ends (or cannot stand
// at the position). A failed read throws its error, as what the checks of a stream read decides
// what libmpcdec is let do.
std::vector<std::uint8_t> readAt(KMRInputSource &input, std::int64_t position, std::int64_t count);

} // namespace kmr::musepack
