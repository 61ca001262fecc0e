#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// The one curve between a device's volume scalar and its volume in dB, for every device: the cubic
// curve of PulseAudio's software volume, dB = 60 log10(scalar), limited to kMinimumVolumeDb...0.
namespace hal {

inline constexpr Float32 kMinimumVolumeDb = -96;
inline constexpr Float32 kMaximumVolumeDb = 0;

// The scalar is taken within 0...1; silence is kMinimumVolumeDb. Not for NaN.
Float32 VolumeScalarToDb(Float32 scalar) noexcept;
// At or below kMinimumVolumeDb, silence (0); at or above 0 dB, full volume (1). Not for NaN.
Float32 VolumeDbToScalar(Float32 db) noexcept;

} // namespace hal
