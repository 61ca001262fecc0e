/*
 * Checks AVAudioChannelLayout's factory functions, channel counts and equality over layouts built
 * from tags, bitmaps and descriptions. The DescriptionsLayout helper fills the labels of an
 * allocated layout in order and wraps it. Equality compares how a layout is written rather than
 * what its channels mean. Coordinates matter only for channels labelled UseCoordinates.
 */
#include "platform/avfaudio/AVAudioChannelLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace avfaudio;

std::shared_ptr<AVAudioChannelLayout> DescriptionsLayout(std::initializer_list<AudioChannelLabel> labels) {
    auto layout = AudioChannelLayoutAllocate(static_cast<UInt32>(labels.size()));
    UInt32 i = 0;
    for (AudioChannelLabel label : labels)
        layout->mChannelDescriptions[i++].mChannelLabel = label;
    return AVAudioChannelLayout::layoutWithLayout(layout.get());
}

TEST(AVAudioChannelLayout, ChannelCountOfEachKindOfLayout) {
    EXPECT_EQ(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A)->channelCount(), 6U);
    // An Unknown tag carries its channel count in its low bits, here 9.
    EXPECT_EQ(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | 9)->channelCount(), 9U);

    AudioChannelLayout bitmap{};
    bitmap.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    bitmap.mChannelBitmap = kAudioChannelBit_Left | kAudioChannelBit_Right | kAudioChannelBit_LFEScreen;
    auto fromBitmap = AVAudioChannelLayout::layoutWithLayout(&bitmap);
    // A bitmap layout counts its set bits, so Left, Right and LFE give 3, and its tag stays
    // UseChannelBitmap instead of becoming a named tag.
    EXPECT_EQ(fromBitmap->channelCount(), 3U);
    EXPECT_EQ(fromBitmap->layoutTag(), kAudioChannelLayoutTag_UseChannelBitmap);

    auto described =
        DescriptionsLayout({kAudioChannelLabel_Left, kAudioChannelLabel_Unknown, kAudioChannelLabel_Right});
    // An Unknown label still counts as a channel and keeps its place in the order.
    EXPECT_EQ(described->channelCount(), 3U);
    EXPECT_EQ(described->layout()->mChannelDescriptions[2].mChannelLabel, kAudioChannelLabel_Right);
}

TEST(AVAudioChannelLayout, TheUseTagsNeedARecord) {
    // The two Use tags need a full record to say their channels, so a bare tag gives no layout,
    // and so does a null record.
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_UseChannelDescriptions));
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_UseChannelBitmap));
    EXPECT_FALSE(AVAudioChannelLayout::layoutWithLayout(nullptr));
}

TEST(AVAudioChannelLayout, EqualityComparesHowTheLayoutIsWritten) {
    auto stereo = AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    auto leftRight = DescriptionsLayout({kAudioChannelLabel_Left, kAudioChannelLabel_Right});
    EXPECT_EQ(*stereo, *AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
    EXPECT_EQ(*leftRight, *DescriptionsLayout({kAudioChannelLabel_Left, kAudioChannelLabel_Right}));
    // Stereo by tag and L R by descriptions are unequal here, although the platform's equivalence
    // query treats them as the same.
    EXPECT_FALSE(*stereo == *leftRight);
    EXPECT_FALSE(*leftRight == *DescriptionsLayout({kAudioChannelLabel_Right, kAudioChannelLabel_Left}));
    EXPECT_FALSE(*leftRight ==
                 *DescriptionsLayout({kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center}));

    // Coordinates count only for channels placed by coordinates.
    auto placed = AudioChannelLayoutAllocate(1);
    placed->mChannelDescriptions[0] = {
        kAudioChannelLabel_UseCoordinates, kAudioChannelFlags_RectangularCoordinates, {-1, 0, 0}};
    auto moved = AudioChannelLayoutCopy(placed.get());
    moved->mChannelDescriptions[0].mCoordinates[0] = 1;
    // The X coordinate, -1 against 1, makes the two UseCoordinates channels differ.
    EXPECT_FALSE(*AVAudioChannelLayout::layoutWithLayout(placed.get()) ==
                 *AVAudioChannelLayout::layoutWithLayout(moved.get()));
    auto labelled = AudioChannelLayoutAllocate(1);
    labelled->mChannelDescriptions[0] = {kAudioChannelLabel_Center, 0, {0, 0, 0}};
    auto labelledElsewhere = AudioChannelLayoutCopy(labelled.get());
    // Center channels with different coordinates still compare equal, since their label places
    // them.
    labelledElsewhere->mChannelDescriptions[0].mCoordinates[1] = 2;
    EXPECT_EQ(*AVAudioChannelLayout::layoutWithLayout(labelled.get()),
              *AVAudioChannelLayout::layoutWithLayout(labelledElsewhere.get()));
}

} // namespace
