/*
 * Reads and writes a channel pair property as a raw array of two UInt32 channel numbers.
 */
#include "hardware/ChannelPair.h"

#include "hardware/AudioObject.h"

namespace halvoria::detail {

ChannelPair readChannelPair(AudioObjectID objectID, const PropertyAddress &property) {
    const auto channels = AudioObject::getPropertyData(objectID, property, elementType<UInt32>);
    // A reply of, say, one or three channels goes through the same failure path as a failed read.
    if (channels.size() != 2)
        throwFailure(PropertyCall::getPropertyData, objectID, property, kAudioHardwareUnspecifiedError);
    return {channels[0], channels[1]};
}

void writeChannelPair(AudioObjectID objectID, const PropertyAddress &property, const ChannelPair &channels) {
    const UInt32 pair[] = {channels.first.rawValue, channels.second.rawValue};
    AudioObject::setPropertyData(objectID, property, std::span(pair));
}

} // namespace halvoria::detail
