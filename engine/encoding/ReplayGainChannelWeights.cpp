#include "engine/encoding/ReplayGainChannelWeights.h"

#include "engine/encoding/loudness/EbuR128Analyzer.h"
#include "platform/audiotoolbox/ChannelLayoutTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kmr {

namespace {

bool isSpeakerLabel(AudioChannelLabel label) {
    const bool discrete = label == kAudioChannelLabel_Discrete || (label >> 16) == 1;
    return label != kAudioChannelLabel_Unknown && label != kAudioChannelLabel_Unused &&
           label != kAudioChannelLabel_UseCoordinates && !discrete;
}

} // namespace

std::vector<float> ReplayGainChannelWeights(const avfaudio::AVAudioChannelLayout *layout) {
    const auto channels = layout ? audiotoolbox::ChannelsOfLayout(*layout->layout()) : std::nullopt;
    auto labelOf = [](const AudioChannelDescription &channel) { return channel.mChannelLabel; };
    if (!channels || std::none_of(channels->begin(), channels->end(),
                                  [&](const auto &channel) { return isSpeakerLabel(labelOf(channel)); }))
        return loudness::DefaultChannelWeights();

    // BS.1770 gives 1.41 to channels between 60 and 120 degrees of azimuth. Layouts name their
    // surround pairs side, surround or rear (a 5.1 Vorbis layout's are rear, a WAVE mask's back pair
    // is surround beside its sides), so the first kind present in that order is taken as that pair.
    constexpr std::array<std::pair<AudioChannelLabel, AudioChannelLabel>, 3> surroundKinds = {{
        {kAudioChannelLabel_LeftSurroundDirect, kAudioChannelLabel_RightSurroundDirect},
        {kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround},
        {kAudioChannelLabel_RearSurroundLeft, kAudioChannelLabel_RearSurroundRight},
    }};
    auto present = [&](const std::pair<AudioChannelLabel, AudioChannelLabel> &kind) {
        return std::any_of(channels->begin(), channels->end(), [&](const auto &channel) {
            return labelOf(channel) == kind.first || labelOf(channel) == kind.second;
        });
    };
    const auto nearestSide = std::find_if(surroundKinds.begin(), surroundKinds.end(), present);

    std::vector<float> weights;
    weights.reserve(channels->size());
    for (const AudioChannelDescription &channel : *channels) {
        const AudioChannelLabel label = labelOf(channel);
        if (label == kAudioChannelLabel_LFEScreen || label == kAudioChannelLabel_LFE2)
            weights.push_back(0.0f);
        else if (nearestSide != surroundKinds.end() && (label == nearestSide->first || label == nearestSide->second))
            weights.push_back(1.41f);
        else
            weights.push_back(1.0f);
    }
    return weights;
}

} // namespace kmr
