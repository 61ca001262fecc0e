/*
 * Builds channel layouts from a list of Core Audio channel labels or from a space-separated text
 * of short label tokens. The text form lowercases each token, looks it up in a static token table
 * and collects the labels, then takes the same label-array path as the list form. That path writes
 * the labels into a newly allocated layout record and asks the audio-format services for a
 * matching layout tag. When no tag matches, it falls back to the record itself.
 */
#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"

#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <cctype>
#include <map>
#include <new>
#include <vector>

using avfaudio::AVAudioChannelLayout;

namespace {

// Initialized once on first call, even with concurrent callers; the keys are lowercase, so callers
// lowercase each token before looking it up.
const std::map<std::string, AudioChannelLabel, std::less<>> &channelLabelTokens() {
    static const std::map<std::string, AudioChannelLabel, std::less<>> tokens{
        {"l", kAudioChannelLabel_Left},
        {"r", kAudioChannelLabel_Right},
        {"c", kAudioChannelLabel_Center},
        {"lfe", kAudioChannelLabel_LFEScreen},
        {"ls", kAudioChannelLabel_LeftSurround},
        {"rs", kAudioChannelLabel_RightSurround},
        {"lc", kAudioChannelLabel_LeftCenter},
        {"rc", kAudioChannelLabel_RightCenter},
        {"cs", kAudioChannelLabel_CenterSurround},
        {"lsd", kAudioChannelLabel_LeftSurroundDirect},
        {"rsd", kAudioChannelLabel_RightSurroundDirect},
        {"tcs", kAudioChannelLabel_TopCenterSurround},
        {"vhl", kAudioChannelLabel_VerticalHeightLeft},
        {"vhc", kAudioChannelLabel_VerticalHeightCenter},
        {"vhr", kAudioChannelLabel_VerticalHeightRight},
        {"tbl", kAudioChannelLabel_TopBackLeft},
        {"tbc", kAudioChannelLabel_TopBackCenter},
        {"tbr", kAudioChannelLabel_TopBackRight},
        {"rls", kAudioChannelLabel_RearSurroundLeft},
        {"rrs", kAudioChannelLabel_RearSurroundRight},
        {"lw", kAudioChannelLabel_LeftWide},
        {"rw", kAudioChannelLabel_RightWide},
    };
    return tokens;
}

} // namespace

std::shared_ptr<AVAudioChannelLayout> layoutWithChannelLabels(const AudioChannelLabel *channelLabels,
                                                              avfaudio::AVAudioChannelCount count) {
    NSParameterAssert(channelLabels != nullptr);
    NSParameterAssert(count > 0);

    // A null record means the allocation failed, and the caller then gets no layout.
    AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(count);
    if (!layout)
        return nullptr;
    for (UInt32 i = 0; i < count; ++i)
        layout->mChannelDescriptions[i].mChannelLabel = channelLabels[i];

    AudioChannelLayoutTag tag = 0;
    UInt32 size = sizeof tag;
    // When a tag is found for the labels, the compact tagged layout is returned; any error keeps
    // the labelled record instead.
    if (AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout,
                               static_cast<UInt32>(AudioChannelLayoutByteSize(count)), layout.get(), &size,
                               &tag) == noErr)
        return AVAudioChannelLayout::layoutWithLayoutTag(tag);
    return AVAudioChannelLayout::layoutWithLayout(layout.get());
}

std::shared_ptr<AVAudioChannelLayout> layoutWithChannelLabels(std::initializer_list<AudioChannelLabel> channelLabels) {
    return layoutWithChannelLabels(channelLabels.begin(),
                                   static_cast<avfaudio::AVAudioChannelCount>(channelLabels.size()));
}

std::shared_ptr<AVAudioChannelLayout> layoutWithChannelLabelString(std::string_view channelLabelString) {
    std::vector<AudioChannelLabel> labels;
    try {
        const auto &tokens = channelLabelTokens();
        std::string token;
        for (std::size_t start = 0;;) {
            // find answers npos past the last space, and min turns that into the text's end. For
            // "l r" the tokens are "l" (end 1) and "r" (end 3, the size), and the loop stops after
            // the token that reaches the end.
            const std::size_t end = std::min(channelLabelString.find(' ', start), channelLabelString.size());
            token.assign(channelLabelString.substr(start, end - start));
            for (char &c : token)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto found = tokens.find(token);
            // Unknown tokens still count as channels, so the channel count always equals the token
            // count.
            labels.push_back(found == tokens.end() ? kAudioChannelLabel_Unknown : found->second);
            if (end == channelLabelString.size())
                break;
            start = end + 1;
        }
    } catch (const std::bad_alloc &) {
        // Growing the vector or the token string can throw; the caller then gets no layout instead
        // of an exception.
        return nullptr;
    }
    return layoutWithChannelLabels(labels.data(), static_cast<avfaudio::AVAudioChannelCount>(labels.size()));
}
