#pragma once

#include "engine/files/KMRAudioProperties.h"
#include "platform/foundation/Value.h"

#include <cstdint>

namespace kmr {

// The format classes' extra properties, each only when TagLib's value is not 0.

// "Bit Depth", bits per sample as a signed 32-bit number.
inline void addBitDepth(foundation::Dictionary &properties, int bitsPerSample) {
    if (bitsPerSample != 0)
        properties.insert_or_assign(KMRAudioPropertiesKeyBitDepth, static_cast<std::int32_t>(bitsPerSample));
}

// "Frame Length", in the width the format gives it (unsigned 32-bit for most, 64-bit for FLAC,
// Musepack and DSD).
template <typename Integer>
void addFrameLength(foundation::Dictionary &properties, Integer frames) {
    if (frames != 0)
        properties.insert_or_assign(KMRAudioPropertiesKeyFrameLength, frames);
}

} // namespace kmr
