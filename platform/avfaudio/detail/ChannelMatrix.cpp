/*
 * Turns a pair of formats into a per-output list of input channels and gains, then renders with
 * it. between picks one case in a fixed order: mono input, mono output, labelled downmix to
 * stereo, label matching, then index matching. Channel labels come from each format's layout only
 * when it names every channel. routeOf and isIdentity read the built terms so that callers can
 * skip work, and apply mixes planar float buffers without allocating.
 */
#include "platform/avfaudio/detail/ChannelMatrix.h"

#include "platform/audiotoolbox/ChannelLayoutTable.h"

#include <algorithm>
#include <cstring>

namespace avfaudio::detail {

namespace {

// An amplitude factor of 1/√2, which halves the power.
constexpr float kMinus3dB = 0.70710678f;

// The channel labels of a format, when its layout names every channel.
std::optional<std::vector<AudioChannelLabel>> LabelsOf(const AVAudioFormat &format) {
    // Returns nullopt when there is no layout, when the layout cannot be expanded, or when its
    // channel count differs; callers then fall back to routing by index.
    if (!format.channelLayout())
        return std::nullopt;
    const auto channels = audiotoolbox::ChannelsOfLayout(*format.channelLayout()->layout());
    if (!channels || channels->size() != format.channelCount())
        return std::nullopt;
    std::vector<AudioChannelLabel> labels;
    for (const AudioChannelDescription &channel : *channels)
        labels.push_back(channel.mChannelLabel);
    return labels;
}

std::optional<UInt32> Find(const std::vector<AudioChannelLabel> &labels, AudioChannelLabel label) {
    // When a label is repeated, the first index wins.
    const auto at = std::find(labels.begin(), labels.end(), label);
    if (at == labels.end())
        return std::nullopt;
    return static_cast<UInt32>(at - labels.begin());
}

// The label that stands in for a surround channel a layout lacks.
AudioChannelLabel SurroundCounterpart(AudioChannelLabel label) {
    // Pairs each side surround with its rear counterpart, in both directions; Unknown tells the
    // caller there is none.
    switch (label) {
    case kAudioChannelLabel_LeftSurround: return kAudioChannelLabel_RearSurroundLeft;
    case kAudioChannelLabel_RearSurroundLeft: return kAudioChannelLabel_LeftSurround;
    case kAudioChannelLabel_RightSurround: return kAudioChannelLabel_RearSurroundRight;
    case kAudioChannelLabel_RearSurroundRight: return kAudioChannelLabel_RightSurround;
    default: return kAudioChannelLabel_Unknown;
    }
}

enum class Side { left, right, centre, dropped };

// Where a channel goes in a stereo downmix, and at what gain.
std::pair<Side, float> DownmixOf(AudioChannelLabel label) {
    switch (label) {
    case kAudioChannelLabel_Left: return {Side::left, 1.0f};
    case kAudioChannelLabel_Right: return {Side::right, 1.0f};
    case kAudioChannelLabel_Center:
    case kAudioChannelLabel_Mono:
    case kAudioChannelLabel_CenterSurround: return {Side::centre, kMinus3dB};
    case kAudioChannelLabel_LeftSurround:
    case kAudioChannelLabel_RearSurroundLeft:
    case kAudioChannelLabel_LeftSurroundDirect:
    case kAudioChannelLabel_LeftSideSurround:
    case kAudioChannelLabel_LeftBackSurround:
    case kAudioChannelLabel_LeftCenter:
    case kAudioChannelLabel_LeftWide: return {Side::left, kMinus3dB};
    case kAudioChannelLabel_RightSurround:
    case kAudioChannelLabel_RearSurroundRight:
    case kAudioChannelLabel_RightSurroundDirect:
    case kAudioChannelLabel_RightSideSurround:
    case kAudioChannelLabel_RightBackSurround:
    case kAudioChannelLabel_RightCenter:
    case kAudioChannelLabel_RightWide: return {Side::right, kMinus3dB};
    // LFE and every label not listed land here with gain 0 and feed neither side.
    default: return {Side::dropped, 0.0f};
    }
}

} // namespace

ChannelMatrix ChannelMatrix::between(const AVAudioFormat &input, const AVAudioFormat &output) {
    ChannelMatrix matrix;
    const UInt32 inputs = input.channelCount();
    const UInt32 outputs = output.channelCount();
    matrix.inputChannels_ = inputs;
    // Creates one empty term list per output; a list left empty renders as silence.
    matrix.terms_.resize(outputs);
    auto &terms = matrix.terms_;
    const auto inputLabels = LabelsOf(input);
    const auto outputLabels = LabelsOf(output);

    auto byIndex = [&] {
        // Outputs beyond the input count stay silent, and inputs beyond the output count are
        // dropped.
        for (UInt32 o = 0; o < std::min(inputs, outputs); ++o)
            terms[o].push_back({o, 1.0f});
    };

    // This case is checked first, so mono to mono ends here too: left and right are both 0 and a
    // single unity term results.
    if (inputs == 1) {
        std::optional<UInt32> left, right;
        if (outputLabels) {
            left = Find(*outputLabels, kAudioChannelLabel_Left);
            right = Find(*outputLabels, kAudioChannelLabel_Right);
        }
        // Labels are used only when both fronts are found; otherwise channels 0 and 1 take the
        // signal. For example, mono into four unlabelled channels feeds outputs 0 and 1 and leaves
        // 2 and 3 silent.
        if (!left || !right) {
            left = 0;
            right = outputs > 1 ? 1 : 0;
        }
        terms[*left].push_back({0, 1.0f});
        if (*right != *left)
            terms[*right].push_back({0, 1.0f});
    } else if (outputs == 1) {
        // A plain mean: with four inputs, each gets a gain of 0.25.
        for (UInt32 i = 0; i < inputs; ++i)
            terms[0].push_back({i, 1.0f / static_cast<float>(inputs)});
    } else if (outputs == 2 && inputs > 2 && inputLabels) {
        // A stereo output without labels is left then right.
        UInt32 left = 0, right = 1;
        if (outputLabels && Find(*outputLabels, kAudioChannelLabel_Left) &&
            Find(*outputLabels, kAudioChannelLabel_Right)) {
            left = *Find(*outputLabels, kAudioChannelLabel_Left);
            right = *Find(*outputLabels, kAudioChannelLabel_Right);
        }
        // This case needs input labels and more than two inputs; stereo to stereo falls through to
        // label or index matching. For an input of L R C LFE Ls Rs, left gets L at 1, C at 0.707
        // and Ls at 0.707. Right mirrors it, and LFE feeds nothing.
        for (UInt32 i = 0; i < inputs; ++i) {
            const auto [side, gain] = DownmixOf((*inputLabels)[i]);
            if (side == Side::left || side == Side::centre)
                terms[left].push_back({i, gain});
            if (side == Side::right || side == Side::centre)
                terms[right].push_back({i, gain});
        }
    } else if (inputLabels && outputLabels) {
        for (UInt32 o = 0; o < outputs; ++o) {
            const AudioChannelLabel label = (*outputLabels)[o];
            auto from = Find(*inputLabels, label);
            // An output labelled Ls, with only Rls in the input, takes Rls; an output with neither
            // stays silent.
            if (!from && SurroundCounterpart(label) != kAudioChannelLabel_Unknown)
                from = Find(*inputLabels, SurroundCounterpart(label));
            if (from)
                terms[o].push_back({*from, 1.0f});
        }
    } else {
        byIndex();
    }
    return matrix;
}

bool ChannelMatrix::isIdentity() const noexcept {
    // Differing channel counts are never an identity, even when every output routes straight.
    if (inputChannels_ != terms_.size())
        return false;
    for (UInt32 o = 0; o < terms_.size(); ++o) {
        // A nullopt route also compares unequal, so summed or scaled outputs fail here.
        if (routeOf(o) != o)
            return false;
    }
    return true;
}

std::optional<UInt32> ChannelMatrix::routeOf(UInt32 output) const noexcept {
    const auto &terms = terms_[output];
    // The gain must be exactly 1.0, so the -3 dB and mean terms never count as routes. The mono
    // fan-out does count, giving input 0 for both fronts.
    if (terms.size() != 1 || terms[0].gain != 1.0f)
        return std::nullopt;
    return terms[0].input;
}

void ChannelMatrix::apply(const float *const *input, float *const *output, std::size_t frames) const noexcept {
    for (std::size_t o = 0; o < terms_.size(); ++o) {
        const auto &terms = terms_[o];
        float *out = output[o];
        if (terms.empty()) {
            std::memset(out, 0, frames * sizeof(float));
            continue;
        }
        // A single unity term is a copy. memcpy onto itself is undefined, so a buffer that already
        // holds its input is left as is.
        if (terms.size() == 1 && terms[0].gain == 1.0f) {
            if (out != input[terms[0].input])
                std::memcpy(out, input[terms[0].input], frames * sizeof(float));
            continue;
        }
        // The first term assigns rather than adds, so output buffers need not be cleared
        // beforehand.
        const float *first = input[terms[0].input];
        const float firstGain = terms[0].gain;
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = first[i] * firstGain;
        for (std::size_t t = 1; t < terms.size(); ++t) {
            const float *in = input[terms[t].input];
            const float gain = terms[t].gain;
            for (std::size_t i = 0; i < frames; ++i)
                out[i] += in[i] * gain;
        }
    }
}

} // namespace avfaudio::detail
