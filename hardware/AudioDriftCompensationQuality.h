#pragma once

#include "hardware/FourCharCodeValue.h"
#include "platform/coreaudio/AudioHardware.h"

#include <string>

namespace halvoria {

// How closely a subdevice or subtap of an aggregate device follows the aggregate's clock, from 0 to 0x7F:
// written as a number or a four-char text. Subdevices and subtaps know it as DriftCompensationQuality.
struct AudioDriftCompensationQuality : detail::FourCharCodeValue<AudioDriftCompensationQuality> {
    using FourCharCodeValue::FourCharCodeValue;

    static const AudioDriftCompensationQuality min;
    static const AudioDriftCompensationQuality low;
    static const AudioDriftCompensationQuality medium;
    static const AudioDriftCompensationQuality high;
    static const AudioDriftCompensationQuality max;

    // "Minimum", "Low", "Medium", "High" or "Maximum" for the named values on a system of 13.0 or later;
    // otherwise "0x" and the value in hexadecimal ("0x10").
    std::string debugDescription() const;
};

inline constexpr AudioDriftCompensationQuality AudioDriftCompensationQuality::min{
    kAudioAggregateDriftCompensationMinQuality};
inline constexpr AudioDriftCompensationQuality AudioDriftCompensationQuality::low{
    kAudioAggregateDriftCompensationLowQuality};
inline constexpr AudioDriftCompensationQuality AudioDriftCompensationQuality::medium{
    kAudioAggregateDriftCompensationMediumQuality};
inline constexpr AudioDriftCompensationQuality AudioDriftCompensationQuality::high{
    kAudioAggregateDriftCompensationHighQuality};
inline constexpr AudioDriftCompensationQuality AudioDriftCompensationQuality::max{
    kAudioAggregateDriftCompensationMaxQuality};

} // namespace halvoria

template <>
struct std::hash<halvoria::AudioDriftCompensationQuality>
    : halvoria::detail::FourCharCodeHash<halvoria::AudioDriftCompensationQuality> {};
