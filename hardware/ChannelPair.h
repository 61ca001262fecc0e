#pragma once

#include "hardware/PropertyAddress.h"
#include "hardware/PropertyElement.h"
#include "platform/coreaudio/AudioHardware.h"

#include <utility>

namespace halvoria {

// Two channels, first and second (left and right of a stereo pair).
using ChannelPair = std::pair<PropertyElement, PropertyElement>;

namespace detail {

// The pair a list of two UInt32 holds; a reply of other than two fails the read with
// kAudioHardwareUnspecifiedError, logged as any failed read.
ChannelPair readChannelPair(AudioObjectID objectID, const PropertyAddress &property);
// Writes the two channels, first first (8 bytes).
void writeChannelPair(AudioObjectID objectID, const PropertyAddress &property, const ChannelPair &channels);

} // namespace detail

} // namespace halvoria
