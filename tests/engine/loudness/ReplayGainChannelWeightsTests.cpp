/*
 * Tests kmr::ReplayGainChannelWeights, which turns a channel layout into one loudness weight per
 * channel: 0 for LFE, 1.41 for a surround pair, 1 otherwise. Layouts are built three ways: from a
 * predefined tag, from a channel bitmap, or from a list of channel labels. A layout whose channels
 * have no speaker labels must give loudness::DefaultChannelWeights instead.
 */
#include "engine/encoding/ReplayGainChannelWeights.h"
#include "engine/encoding/loudness/EbuR128Analyzer.h"

#include <gtest/gtest.h>

namespace {

using Weights = std::vector<float>;

// Starts from a zeroed layout and sets only the tag and bitmap, so every description field stays
// empty.
std::shared_ptr<avfaudio::AVAudioChannelLayout> BitmapLayout(AudioChannelBitmap bitmap) {
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    layout.mChannelBitmap = bitmap;
    return avfaudio::AVAudioChannelLayout::layoutWithLayout(&layout);
}

// Sets only each description's label, one per entry, in the order given.
std::shared_ptr<avfaudio::AVAudioChannelLayout> DescribedLayout(std::initializer_list<AudioChannelLabel> labels) {
    AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(UInt32(labels.size()));
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = UInt32(labels.size());
    UInt32 i = 0;
    for (AudioChannelLabel label : labels)
        layout->mChannelDescriptions[i++].mChannelLabel = label;
    return avfaudio::AVAudioChannelLayout::layoutWithLayout(layout.get());
}

TEST(ReplayGainChannelWeightsTests, WeightsFollowTheSpeakerLabels) {
    struct Case {
        const char *name;
        std::shared_ptr<avfaudio::AVAudioChannelLayout> layout;
        Weights expected;
    };
    // Each expected vector has one entry per channel, in the layout's own channel order.
    const Case cases[] = {
        // Vorbis order L C R Rls Rrs LFE: the rear pair is the surround pair.
        {"Ogg 5.1", avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0xD50006), {1, 1, 1, 1.41f, 1.41f, 0}},
        {"5.1 L R C LFE Ls Rs",
         avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0x790006),
         {1, 1, 1, 0, 1.41f, 1.41f}},
        {"5.0 L R C Ls Rs", avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0x750005), {1, 1, 1, 1.41f, 1.41f}},
        // L C R Ls Rs Rls Rrs LFE.
        {"Ogg 7.1", avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(0xD70008), {1, 1, 1, 1.41f, 1.41f, 1, 1, 0}},
        // WAVE 7.1 mask: L R C LFE, back pair (5, 6), side pair (10, 11).
        {"bitmap 0x63F", BitmapLayout(0x63F), {1, 1, 1, 0, 1, 1, 1.41f, 1.41f}},
        {"stereo", avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo), {1, 1}},
        // A second LFE, a wide pair and labels without a place count as they are.
        {"described",
         DescribedLayout({kAudioChannelLabel_LFE2, kAudioChannelLabel_LeftWide, kAudioChannelLabel_Unknown,
                          kAudioChannelLabel_RearSurroundRight, kAudioChannelLabel_Discrete_3}),
         {0, 1, 1, 1.41f, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.layout, nullptr);
        // Vectors of float are compared element by element, so 1.41f must come out exactly.
        EXPECT_EQ(kmr::ReplayGainChannelWeights(c.layout.get()), c.expected);
    }
}

TEST(ReplayGainChannelWeightsTests, LayoutsWithoutSpeakerLabelsKeepTheDefault) {
    // Unlike the described case above, where a single speaker label was enough, every one of these
    // has no speaker label at all: null, unknown, discrete-in-order, or only discrete and unknown
    // labels.
    const std::shared_ptr<avfaudio::AVAudioChannelLayout> layouts[] = {
        nullptr,
        avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | 6),
        avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_DiscreteInOrder | 6),
        DescribedLayout({kAudioChannelLabel_Discrete_0, kAudioChannelLabel_Unknown, kAudioChannelLabel_Discrete}),
    };
    for (const auto &layout : layouts) {
        // A null layout is traced as tag 0.
        SCOPED_TRACE(layout ? layout->layoutTag() : 0);
        EXPECT_EQ(kmr::ReplayGainChannelWeights(layout.get()), loudness::DefaultChannelWeights());
    }
}

} // namespace
