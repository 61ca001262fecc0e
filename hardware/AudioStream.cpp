/*
 * Reads and writes the properties of one stream object, each at the global main address.
 * Terminal-type codes get their text from a lookup table. The virtual and physical format lists
 * both go through the private rangedFormats, which pairs each raw ranged description's format with
 * a checked sample-rate range. debugDescription chains several of the single reads into one line
 * and gives up on the first that throws.
 */
#include "hardware/AudioStream.h"

#include "hardware/NamedCodes.h"
#include "hardware/descriptions/StreamFormatDescriptions.h"

namespace halvoria {

std::string AudioStream::TerminalType::debugDescription() const {
    // Only codes listed here come out by name; a code missing from the table falls to
    // describeCode's fallback form, so naming a new terminal type means adding its pair here.
    static constexpr detail::NamedCode names[] = {
        {kAudioStreamTerminalTypeUnknown, "Unknown"},
        {kAudioStreamTerminalTypeLine, "Line Level"},
        {kAudioStreamTerminalTypeDigitalAudioInterface, "Digital Audio Interface"},
        {kAudioStreamTerminalTypeSpeaker, "Speaker"},
        {kAudioStreamTerminalTypeHeadphones, "Headphones"},
        {kAudioStreamTerminalTypeLFESpeaker, "LFE Speaker"},
        {kAudioStreamTerminalTypeReceiverSpeaker, "Receiver Speaker"},
        {kAudioStreamTerminalTypeMicrophone, "Microphone"},
        {kAudioStreamTerminalTypeHeadsetMicrophone, "Headset Microphone"},
        {kAudioStreamTerminalTypeReceiverMicrophone, "Receiver Microphone"},
        {kAudioStreamTerminalTypeTTY, "TTY"},
        {kAudioStreamTerminalTypeHDMI, "HDMI"},
        {kAudioStreamTerminalTypeDisplayPort, "DisplayPort"},
    };
    return detail::describeCode(rawValue, names);
}

bool AudioStream::isActive() const {
    return flagProperty(PropertyAddress(kAudioStreamPropertyIsActive));
}

bool AudioStream::direction() const {
    return flagProperty(PropertyAddress(kAudioStreamPropertyDirection));
}

AudioStream::TerminalType AudioStream::terminalType() const {
    return getProperty<UInt32>(PropertyAddress(kAudioStreamPropertyTerminalType));
}

PropertyElement AudioStream::startingChannel() const {
    return getProperty<UInt32>(PropertyAddress(kAudioStreamPropertyStartingChannel));
}

// The UInt32 frame count widens into int64_t, so any value up to 4294967295 keeps its magnitude
// and stays non-negative.
std::int64_t AudioStream::latency() const {
    return getProperty<UInt32>(PropertyAddress(kAudioStreamPropertyLatency));
}

AudioStreamBasicDescription AudioStream::virtualFormat() const {
    return getProperty<AudioStreamBasicDescription>(PropertyAddress(kAudioStreamPropertyVirtualFormat));
}

void AudioStream::setVirtualFormat(const AudioStreamBasicDescription &format) const {
    setProperty(PropertyAddress(kAudioStreamPropertyVirtualFormat), format);
}

std::vector<AudioStream::RangedFormat> AudioStream::availableVirtualFormats() const {
    return rangedFormats(kAudioStreamPropertyAvailableVirtualFormats);
}

AudioStreamBasicDescription AudioStream::physicalFormat() const {
    return getProperty<AudioStreamBasicDescription>(PropertyAddress(kAudioStreamPropertyPhysicalFormat));
}

void AudioStream::setPhysicalFormat(const AudioStreamBasicDescription &format) const {
    setProperty(PropertyAddress(kAudioStreamPropertyPhysicalFormat), format);
}

std::vector<AudioStream::RangedFormat> AudioStream::availablePhysicalFormats() const {
    return rangedFormats(kAudioStreamPropertyAvailablePhysicalFormats);
}

std::vector<AudioStream::RangedFormat> AudioStream::rangedFormats(AudioObjectPropertySelector selector) const {
    const PropertyAddress property(selector);
    const auto entries = getProperty(property, elementType<AudioStreamRangedDescription>);
    std::vector<RangedFormat> formats;
    // Reserving the count up front gives one allocation for the whole list; an empty property
    // yields an empty vector.
    formats.reserve(entries.size());
    // closedRange gets the object id and the address besides each entry's rate range. A bad range,
    // for example a minimum of 48000 above a maximum of 44100, fails the whole read, and no
    // partial list is returned.
    for (const AudioStreamRangedDescription &entry : entries)
        formats.emplace_back(entry.mFormat, detail::closedRange(objectID(), property, entry.mSampleRateRange));
    return formats;
}

std::string AudioStream::debugDescription() const {
    // Property by property, in this order: the first that cannot be read ends the description.
    try {
        std::string text = descriptionHead() + ", ";
        // Each read here may throw AudioHardwareError; the text built before the failing read is
        // discarded along with it.
        text += isActive() ? "active, " : "inactive, ";
        text += direction() ? "input" : "output";
        text += ", starting channel = " + startingChannel().description();
        text += ", virtual format = " + omberlyn::formatDescription(virtualFormat());
        text += ", physical format = " + omberlyn::formatDescription(physicalFormat());
        return text + ">";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

} // namespace halvoria
