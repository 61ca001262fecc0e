#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/avfaudio/AVAudioFormat.h"

namespace avfaudio::detail {

// Which input channels feed each output channel, and at what gain, when a stream changes its
// channel count or order:
// - from mono: the front pair (left and right by label, else the first two channels);
// - to stereo from more channels: the usual downmix (each front side at unity, the centre and each
//   side's surrounds at −3 dB into that side, LFE dropped);
// - to mono: the mean of every channel;
// - otherwise by label where both sides have labels (a surround with no exact match takes its
//   side or rear counterpart), else by index; outputs that nothing feeds stay silent.
class ChannelMatrix {
public:
    struct Term {
        UInt32 input;
        float gain;
    };

    static ChannelMatrix between(const AVAudioFormat &input, const AVAudioFormat &output);

    UInt32 inputChannels() const noexcept { return inputChannels_; }
    UInt32 outputChannels() const noexcept { return static_cast<UInt32>(terms_.size()); }
    const std::vector<Term> &termsOf(UInt32 output) const noexcept { return terms_[output]; }
    // Output i is input i at unity gain, for every channel of equal counts.
    bool isIdentity() const noexcept;
    // The input that alone feeds the output at unity gain.
    std::optional<UInt32> routeOf(UInt32 output) const noexcept;

    // Writes every output channel for frames frames; real-time safe.
    void apply(const float *const *input, float *const *output, std::size_t frames) const noexcept;

private:
    UInt32 inputChannels_ = 0;
    std::vector<std::vector<Term>> terms_;
};

} // namespace avfaudio::detail
