#pragma once

#include "hardware/AudioObject.h"
#include "hardware/ClosedRange.h"
#include "hardware/FourCharCodeValue.h"
#include "hardware/GlobalSelectors.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <utility>

namespace halvoria {

// One stream of a device: a direction with its channels and formats (class 'astr'). Every property
// lives at (global, main).
class AudioStream : public AudioObject, public GlobalSelectors<AudioStream> {
public:
    // What the stream ends in: the interface's terminal-type code, written as a number or a four-char
    // text ("spkr").
    struct TerminalType : detail::FourCharCodeValue<TerminalType> {
        using FourCharCodeValue::FourCharCodeValue;

        static const TerminalType unknown;
        static const TerminalType line;
        static const TerminalType digitalAudioInterface;
        static const TerminalType speaker;
        static const TerminalType headphones;
        static const TerminalType lfeSpeaker;
        static const TerminalType receiverSpeaker;
        static const TerminalType microphone;
        static const TerminalType headsetMicrophone;
        static const TerminalType receiverMicrophone;
        static const TerminalType tty;
        static const TerminalType hdmi;
        static const TerminalType displayPort;

        // "Line Level", "TTY", ... for the named types, otherwise the code in single quotes.
        std::string debugDescription() const;
    };

    // A format the stream offers, with the sample rates it is offered at.
    using RangedFormat = std::pair<AudioStreamBasicDescription, ClosedRange<Float64>>;

    struct Selector : AudioObject::Selector {
        static constexpr AudioObjectSelector<AudioStream> isActive{kAudioStreamPropertyIsActive};
        static constexpr AudioObjectSelector<AudioStream> direction{kAudioStreamPropertyDirection};
        static constexpr AudioObjectSelector<AudioStream> terminalType{kAudioStreamPropertyTerminalType};
        static constexpr AudioObjectSelector<AudioStream> startingChannel{kAudioStreamPropertyStartingChannel};
        static constexpr AudioObjectSelector<AudioStream> latency{kAudioStreamPropertyLatency};
        static constexpr AudioObjectSelector<AudioStream> virtualFormat{kAudioStreamPropertyVirtualFormat};
        static constexpr AudioObjectSelector<AudioStream> availableVirtualFormats{
            kAudioStreamPropertyAvailableVirtualFormats};
        static constexpr AudioObjectSelector<AudioStream> physicalFormat{kAudioStreamPropertyPhysicalFormat};
        static constexpr AudioObjectSelector<AudioStream> availablePhysicalFormats{
            kAudioStreamPropertyAvailablePhysicalFormats};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    bool isActive() const;
    // False for output, true for input.
    bool direction() const;
    TerminalType terminalType() const;
    // The device channel the stream's first channel is.
    PropertyElement startingChannel() const;
    // In frames.
    std::int64_t latency() const;
    // The format the stream's clients exchange.
    AudioStreamBasicDescription virtualFormat() const;
    void setVirtualFormat(const AudioStreamBasicDescription &format) const;
    // A rate range whose bounds are no numbers or in the wrong order fails the read.
    std::vector<RangedFormat> availableVirtualFormats() const;
    // The format of the hardware.
    AudioStreamBasicDescription physicalFormat() const;
    void setPhysicalFormat(const AudioStreamBasicDescription &format) const;
    std::vector<RangedFormat> availablePhysicalFormats() const;

    // "<AudioStream: 0x21, active, output, starting channel = 1, virtual format = ..., physical format =
    // ...>", or the object's plain description when one of its reads fails.
    std::string debugDescription() const override;

private:
    std::vector<RangedFormat> rangedFormats(AudioObjectPropertySelector selector) const;
};

inline constexpr AudioStream::TerminalType AudioStream::TerminalType::unknown{kAudioStreamTerminalTypeUnknown};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::line{kAudioStreamTerminalTypeLine};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::digitalAudioInterface{
    kAudioStreamTerminalTypeDigitalAudioInterface};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::speaker{kAudioStreamTerminalTypeSpeaker};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::headphones{kAudioStreamTerminalTypeHeadphones};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::lfeSpeaker{kAudioStreamTerminalTypeLFESpeaker};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::receiverSpeaker{
    kAudioStreamTerminalTypeReceiverSpeaker};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::microphone{kAudioStreamTerminalTypeMicrophone};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::headsetMicrophone{
    kAudioStreamTerminalTypeHeadsetMicrophone};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::receiverMicrophone{
    kAudioStreamTerminalTypeReceiverMicrophone};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::tty{kAudioStreamTerminalTypeTTY};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::hdmi{kAudioStreamTerminalTypeHDMI};
inline constexpr AudioStream::TerminalType AudioStream::TerminalType::displayPort{kAudioStreamTerminalTypeDisplayPort};

} // namespace halvoria

template <>
struct std::hash<halvoria::AudioStream::TerminalType>
    : halvoria::detail::FourCharCodeHash<halvoria::AudioStream::TerminalType> {};
