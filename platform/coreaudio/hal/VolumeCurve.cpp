/*
 * Converts between volume scalars and dB along one cubic curve, clamped at both ends.
 */
#include "platform/coreaudio/hal/VolumeCurve.h"

#include <algorithm>
#include <cmath>

namespace hal {

Float32 VolumeScalarToDb(Float32 scalar) noexcept {
    if (scalar <= 0)
        return kMinimumVolumeDb;
    // Scalars above 1 count as 1, so the result is at most 0 dB; 0.5 gives 60 × log10(0.5) ≈
    // -18.06 dB.
    const double db = 60.0 * std::log10(std::min<double>(scalar, 1));
    // Scalars below about 0.0251 (10^(-96/60)) fall under -96 dB and are raised to it.
    return static_cast<Float32>(std::max<double>(db, kMinimumVolumeDb));
}

Float32 VolumeDbToScalar(Float32 db) noexcept {
    if (db <= kMinimumVolumeDb)
        return 0;
    return static_cast<Float32>(std::pow(10.0, std::min<double>(db, kMaximumVolumeDb) / 60.0));
}

} // namespace hal
