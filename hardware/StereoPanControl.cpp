/*
 * Gives typed access to a stereo pan control's value and its panning channel pair; reading and
 * writing the pair go through the shared channel-pair helpers.
 */
#include "hardware/StereoPanControl.h"

#include "hardware/descriptions/FloatText.h"

namespace halvoria {

Float32 StereoPanControl::value() const {
    return getProperty<Float32>(PropertyAddress(kAudioStereoPanControlPropertyValue));
}

void StereoPanControl::setValue(Float32 value) const {
    setProperty(PropertyAddress(kAudioStereoPanControlPropertyValue), value);
}

ChannelPair StereoPanControl::panningChannels() const {
    return detail::readChannelPair(objectID(), PropertyAddress(kAudioStereoPanControlPropertyPanningChannels));
}

void StereoPanControl::setPanningChannels(const ChannelPair &channels) const {
    detail::writeChannelPair(objectID(), PropertyAddress(kAudioStereoPanControlPropertyPanningChannels), channels);
}

std::string StereoPanControl::debugDescription() const {
    // Starts default-constructed and is assigned only when the read succeeds.
    ChannelPair channels;
    try {
        // Read before describeWithValue, so a failed channel read returns the plain description
        // here instead.
        channels = panningChannels();
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioControl::debugDescription();
    }
    // Only value() is read inside the callback; e.g. value 0.5 with channels 1 and 2 gives "0.5,
    // (1, 2)".
    return describeWithValue([&] {
        return omberlyn::shortestDecimal(value()) + ", (" + channels.first.description() + ", " +
               channels.second.description() + ")";
    });
}

} // namespace halvoria
