/*
 * Checks the platform's AudioFormat property calls for channel layouts, channel and layout names,
 * and stream format names. Each question goes through AudioFormatGetProperty or
 * AudioFormatGetPropertyInfo with a specifier, and the answer is compared with an expected value.
 * Small helpers build layouts either as a list of channel descriptions or as a bare tag with an
 * optional bitmap. They wrap the raw calls so that a non-noErr status comes back as std::nullopt.
 * The last test checks the error statuses for wrong specifier sizes, a too-small or null output
 * size and an unknown property ID.
 */
#include "platform/audiotoolbox/AudioFormat.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/coreaudio/KMRAudioFormat.h"

namespace {

// Allocates a layout with one description per label and sets only the labels, so the channel order
// matches the vector; every other field is left as AudioChannelLayoutAllocate sets it.
AudioChannelLayoutPtr DescriptionsLayout(std::vector<AudioChannelLabel> labels) {
    auto layout = AudioChannelLayoutAllocate(static_cast<UInt32>(labels.size()));
    for (UInt32 i = 0; i < labels.size(); ++i)
        layout->mChannelDescriptions[i].mChannelLabel = labels[i];
    return layout;
}

// Value-initialised, so mNumberChannelDescriptions is 0: the layout is named by its tag alone, or
// by the bitmap when the tag is UseChannelBitmap.
AudioChannelLayout TagLayout(AudioChannelLayoutTag tag, AudioChannelBitmap bitmap = 0) {
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = tag;
    layout.mChannelBitmap = bitmap;
    return layout;
}

// The byte size implied by the layout's own description count, used as the specifier size so the
// platform reads the header and exactly that many descriptions; a tag-only layout gives the header
// size alone.
UInt32 SizeOf(const AudioChannelLayout &layout) {
    return static_cast<UInt32>(AudioChannelLayoutByteSize(layout.mNumberChannelDescriptions));
}

// Any failing status becomes std::nullopt, which the tests read as no named tag matching this
// channel order.
std::optional<AudioChannelLayoutTag> TagFor(const AudioChannelLayout &layout) {
    AudioChannelLayoutTag tag = 0;
    UInt32 size = sizeof tag;
    if (AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, SizeOf(layout), &layout, &size, &tag) != noErr)
        return std::nullopt;
    return tag;
}

// The layout of a tag or bitmap question, read as the platform's callers do: size first.
AudioChannelLayoutPtr LayoutFor(AudioFormatPropertyID property, UInt32 specifier) {
    UInt32 size = 0;
    // A failing info call, as for bitmap 0 or an Unknown tag, yields nullptr, which the tests
    // check with EXPECT_FALSE.
    if (AudioFormatGetPropertyInfo(property, sizeof specifier, &specifier, &size) != noErr)
        return nullptr;
    // The info size is the 12-byte header plus 20 bytes per description, so the description count
    // is recovered from it: 112 bytes give 5 descriptions, and 12 bytes give 0 for a layout named
    // by its tag.
    auto layout = AudioChannelLayoutAllocate(static_cast<UInt32>((size - 12) / 20));
    EXPECT_EQ(AudioFormatGetProperty(property, sizeof specifier, &specifier, &size, layout.get()), noErr);
    // Fails the test if the reported size and the description count written into the layout
    // disagree.
    EXPECT_EQ(size, SizeOf(*layout));
    return layout;
}

// Labels are returned in description order; a tag-only layout gives an empty vector because its
// count is 0.
std::vector<AudioChannelLabel> LabelsOf(const AudioChannelLayout &layout) {
    std::vector<AudioChannelLabel> labels;
    for (UInt32 i = 0; i < layout.mNumberChannelDescriptions; ++i)
        labels.push_back(layout.mChannelDescriptions[i].mChannelLabel);
    return labels;
}

std::optional<bool> Equivalent(const AudioChannelLayout &a, const AudioChannelLayout &b) {
    // The specifier is an array of two layout pointers, so its size is two pointer sizes rather
    // than the layouts' byte sizes.
    const AudioChannelLayout *layouts[] = {&a, &b};
    UInt32 answer = 2;
    UInt32 size = sizeof answer;
    if (AudioFormatGetProperty(kAudioFormatProperty_AreChannelLayoutsEquivalent, sizeof layouts, layouts, &size,
                               &answer) != noErr)
        return std::nullopt;
    // Any non-zero answer reads as equivalent.
    return answer != 0;
}

// The platform writes names into a std::string out-parameter here, with the size given as that
// object's size; a failing status means the layout, label or format has no name.
std::optional<std::string> NameOf(AudioFormatPropertyID property, UInt32 specifierSize, const void *specifier) {
    std::string name;
    UInt32 size = sizeof name;
    if (AudioFormatGetProperty(property, specifierSize, specifier, &size, &name) != noErr)
        return std::nullopt;
    return name;
}

// Short label names so the channel orders in the cases below read compactly.
constexpr AudioChannelLabel L = kAudioChannelLabel_Left, R = kAudioChannelLabel_Right, C = kAudioChannelLabel_Center,
                            LFE = kAudioChannelLabel_LFEScreen, Ls = kAudioChannelLabel_LeftSurround,
                            Rs = kAudioChannelLabel_RightSurround;

TEST(AudioFormatChannelLayouts, TagForLayoutsOfKnownChannelOrder) {
    EXPECT_EQ(TagFor(*DescriptionsLayout({L, R})), kAudioChannelLayoutTag_Stereo);
    // Exact order picks the tag: L R C LFE Ls Rs is MPEG 5.1 A, while L C R followed by the rear
    // surrounds is Ogg 5.0.
    EXPECT_EQ(TagFor(*DescriptionsLayout({L, R, C, LFE, Ls, Rs})), kAudioChannelLayoutTag_MPEG_5_1_A);
    EXPECT_EQ(TagFor(*DescriptionsLayout(
                  {L, C, R, kAudioChannelLabel_RearSurroundLeft, kAudioChannelLabel_RearSurroundRight})),
              kAudioChannelLayoutTag_Ogg_5_0);
    // A lone Center channel maps to Mono.
    EXPECT_EQ(TagFor(*DescriptionsLayout({C})), kAudioChannelLayoutTag_Mono);
    // Discrete labels 0 and 1 in sequence give DiscreteInOrder with the channel count, 2, in the
    // low bits.
    EXPECT_EQ(TagFor(*DescriptionsLayout({kAudioChannelLabel_Discrete_0, kAudioChannelLabel_Discrete_1})),
              kAudioChannelLayoutTag_DiscreteInOrder | 2);
    // Bitmap 0x3, the Left and Right bits, resolves to Stereo; an Unknown tag with a count of 3
    // comes back unchanged.
    EXPECT_EQ(TagFor(TagLayout(kAudioChannelLayoutTag_UseChannelBitmap, 0x3)), kAudioChannelLayoutTag_Stereo);
    EXPECT_EQ(TagFor(TagLayout(kAudioChannelLayoutTag_Unknown | 3)), kAudioChannelLayoutTag_Unknown | 3);

    // No named layout has these orders: the caller keeps the descriptions.
    EXPECT_EQ(TagFor(*DescriptionsLayout({R, L})), std::nullopt);
    // An Unknown label between L and R prevents any named match.
    EXPECT_EQ(TagFor(*DescriptionsLayout({L, kAudioChannelLabel_Unknown, R})), std::nullopt);
    EXPECT_EQ(
        TagFor(*DescriptionsLayout({kAudioChannelLabel_LeftSurroundDirect, kAudioChannelLabel_RightSurroundDirect})),
        std::nullopt);
}

TEST(AudioFormatChannelLayouts, LayoutForBitmapAndForTag) {
    // A WAVE channel mask of the six 5.1 speakers is the platform's 5.1 layout.
    auto surround = LayoutFor(kAudioFormatProperty_ChannelLayoutForBitmap, 0x3F);
    ASSERT_TRUE(surround);
    EXPECT_EQ(surround->mChannelLayoutTag, kAudioChannelLayoutTag_MPEG_5_1_A);
    // Once a tag names the layout, no descriptions follow.
    EXPECT_EQ(surround->mNumberChannelDescriptions, 0U);

    // Left, right, the direct side surrounds and left top rear form no named layout, so the answer
    // falls back to descriptions listed in bit order.
    auto sides = LayoutFor(kAudioFormatProperty_ChannelLayoutForBitmap,
                           kAudioChannelBit_Left | kAudioChannelBit_Right | kAudioChannelBit_LeftSurroundDirect |
                               kAudioChannelBit_RightSurroundDirect | kAudioChannelBit_LeftTopRear);
    ASSERT_TRUE(sides);
    EXPECT_EQ(sides->mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
    EXPECT_EQ(LabelsOf(*sides),
              (std::vector<AudioChannelLabel>{L, R, kAudioChannelLabel_LeftSurroundDirect,
                                              kAudioChannelLabel_RightSurroundDirect, kAudioChannelLabel_LeftTopRear}));
    // Bitmap 0 and a bitmap with bit 20 set both fail, so LayoutFor returns nullptr.
    EXPECT_FALSE(LayoutFor(kAudioFormatProperty_ChannelLayoutForBitmap, 0));
    EXPECT_FALSE(LayoutFor(kAudioFormatProperty_ChannelLayoutForBitmap, 0x3 | (1U << 20)));

    // Asking by tag returns its channels as descriptions; WAVE 7.1 puts the rear surrounds before
    // the side surrounds.
    auto wave = LayoutFor(kAudioFormatProperty_ChannelLayoutForTag, kAudioChannelLayoutTag_WAVE_7_1);
    ASSERT_TRUE(wave);
    EXPECT_EQ(LabelsOf(*wave), (std::vector<AudioChannelLabel>{L, R, C, LFE, kAudioChannelLabel_RearSurroundLeft,
                                                               kAudioChannelLabel_RearSurroundRight, Ls, Rs}));
    // An Unknown tag carries only a count and no labels, so the call fails.
    EXPECT_FALSE(LayoutFor(kAudioFormatProperty_ChannelLayoutForTag, kAudioChannelLayoutTag_Unknown | 2));
}

TEST(AudioFormatChannelLayouts, BitmapForTagKeepsTheChannelOrder) {
    // Each case pairs a tag with its expected bitmap, or with std::nullopt when the call must
    // fail.
    struct Case {
        AudioChannelLayoutTag tag;
        std::optional<AudioChannelBitmap> bitmap;
    };
    const Case cases[] = {
        {kAudioChannelLayoutTag_Mono, kAudioChannelBit_Center},
        {kAudioChannelLayoutTag_Stereo, 0x3},
        {kAudioChannelLayoutTag_MPEG_5_1_A, 0x3F},
        {kAudioChannelLayoutTag_Atmos_5_1_2, 0x3F | kAudioChannelBit_LeftTopMiddle | kAudioChannelBit_RightTopMiddle},
        {kAudioChannelLayoutTag_MPEG_5_1_C, std::nullopt}, // L C R: not in bit order
        {kAudioChannelLayoutTag_WAVE_7_1, std::nullopt},   // rear surrounds have no bit
        {kAudioChannelLayoutTag_Unknown | 2, std::nullopt},
    };
    for (const Case &c : cases) {
        AudioChannelBitmap bitmap = 0;
        UInt32 size = sizeof bitmap;
        const OSStatus status =
            AudioFormatGetProperty(kAudioFormatProperty_BitmapForLayoutTag, sizeof c.tag, &c.tag, &size, &bitmap);
        // A failing status maps to std::nullopt so that success and failure compare in one
        // expectation; on a mismatch the tag is printed in hex.
        EXPECT_EQ(status == noErr ? std::optional(bitmap) : std::nullopt, c.bitmap) << std::hex << c.tag;
    }
}

TEST(AudioFormatChannelLayouts, EquivalenceComparesChannelOrders) {
    const auto stereo = TagLayout(kAudioChannelLayoutTag_Stereo);
    EXPECT_EQ(Equivalent(stereo, *DescriptionsLayout({L, R})), true);
    EXPECT_EQ(Equivalent(stereo, TagLayout(kAudioChannelLayoutTag_UseChannelBitmap, 0x3)), true);
    // Equivalence follows channel order: R L is not stereo, and Binaural does not count as stereo.
    EXPECT_EQ(Equivalent(stereo, *DescriptionsLayout({R, L})), false);
    EXPECT_EQ(Equivalent(stereo, TagLayout(kAudioChannelLayoutTag_Binaural)), false);
    EXPECT_EQ(Equivalent(TagLayout(kAudioChannelLayoutTag_Mono), *DescriptionsLayout({C})), true);
    EXPECT_EQ(Equivalent(TagLayout(kAudioChannelLayoutTag_MPEG_5_0_C), TagLayout(kAudioChannelLayoutTag_Ogg_5_0)),
              false);
    // Two Unknown layouts with the same count are equivalent, but Unknown|2 matches neither Stereo
    // nor DiscreteInOrder|2.
    EXPECT_EQ(Equivalent(TagLayout(kAudioChannelLayoutTag_Unknown | 2), TagLayout(kAudioChannelLayoutTag_Unknown | 2)),
              true);
    EXPECT_EQ(Equivalent(TagLayout(kAudioChannelLayoutTag_Unknown | 2), stereo), false);
    EXPECT_EQ(Equivalent(TagLayout(kAudioChannelLayoutTag_DiscreteInOrder | 2),
                         TagLayout(kAudioChannelLayoutTag_Unknown | 2)),
              false);
}

TEST(AudioFormatChannelLayouts, NumberOfChannels) {
    // Tag-only layouts are passed with a 12-byte specifier, the header alone; Unknown|9 counts 9
    // from the tag's low bits, and bitmap 0x3F counts its six set bits.
    const std::pair<AudioChannelLayout, UInt32> tagged[] = {
        {TagLayout(kAudioChannelLayoutTag_MPEG_5_1_A), 6},
        {TagLayout(kAudioChannelLayoutTag_UseChannelBitmap, 0x3F), 6},
        {TagLayout(kAudioChannelLayoutTag_Unknown | 9), 9},
    };
    for (const auto &[layout, count] : tagged) {
        UInt32 channels = 0;
        UInt32 size = sizeof channels;
        ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, 12, &layout, &size, &channels),
                  noErr);
        EXPECT_EQ(channels, count);
    }
    auto described = DescriptionsLayout({L, R, C});
    UInt32 channels = 0;
    UInt32 size = sizeof channels;
    // A descriptions layout needs its full size as the specifier; the count is its number of
    // descriptions, here 3.
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_NumberOfChannelsForLayout, SizeOf(*described),
                                     described.get(), &size, &channels),
              noErr);
    EXPECT_EQ(channels, 3U);
}

TEST(AudioFormatNames, LayoutNamesForNamedOrders) {
    struct Case {
        AudioChannelLayoutPtr layout;
        std::optional<std::string> name;
        std::optional<std::string> simpleName;
    };
    // Builds tag-only layouts on the heap so that every case holds the same AudioChannelLayoutPtr
    // type as the description cases.
    auto tagged = [](AudioChannelLayoutTag tag) {
        auto layout = AudioChannelLayoutAllocate(0);
        layout->mChannelLayoutTag = tag;
        return layout;
    };
    // Each case gives the full name with its channel abbreviations and the simple name; both are
    // std::nullopt when the order has no named layout.
    Case cases[] = {
        {tagged(kAudioChannelLayoutTag_Stereo), "Stereo (L R)", "Stereo"},
        {tagged(kAudioChannelLayoutTag_MPEG_5_1_A), "5.1 (L R C LFE Ls Rs)", "5.1"},
        {tagged(kAudioChannelLayoutTag_WAVE_7_1), "7.1 (L R C LFE Rls Rrs Ls Rs)", "7.1"},
        {tagged(kAudioChannelLayoutTag_Atmos_7_1_4), "7.1.4 (L R C LFE Ls Rs Rls Rrs Vhl Vhr Ltr Rtr)", "7.1.4"},
        {DescriptionsLayout({L, R}), "Stereo (L R)", "Stereo"},
        {DescriptionsLayout({R, L}), std::nullopt, std::nullopt},
        {tagged(kAudioChannelLayoutTag_Unknown | 2), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // The specifier size follows each layout's own description count, which is the 12-byte
        // header alone for tag-only cases.
        const UInt32 size = SizeOf(*c.layout);
        EXPECT_EQ(NameOf(kAudioFormatProperty_ChannelLayoutName, size, c.layout.get()), c.name);
        EXPECT_EQ(NameOf(kAudioFormatProperty_ChannelLayoutSimpleName, size, c.layout.get()), c.simpleName);
    }
}

TEST(AudioFormatNames, ChannelShortNames) {
    const std::pair<AudioChannelLabel, std::optional<std::string>> cases[] = {
        {L, "L"},
        {LFE, "LFE"},
        {kAudioChannelLabel_RearSurroundRight, "Rrs"},
        {kAudioChannelLabel_Discrete_3, "D3"},
        {kAudioChannelLabel_Unknown, std::nullopt},
        {kAudioChannelLabel_UseCoordinates, std::nullopt},
    };
    for (const auto &[label, name] : cases) {
        // The short name is asked of a whole description, so each label is wrapped with zero flags
        // and zero coordinates.
        const AudioChannelDescription description{label, 0, {0, 0, 0}};
        EXPECT_EQ(NameOf(kAudioFormatProperty_ChannelShortName, sizeof description, &description), name) << label;
    }
}

TEST(AudioFormatNames, FormatNames) {
    // Fields in order are sample rate, format ID, format flags, bytes per packet, frames per
    // packet, bytes per frame, channels, bits per channel and reserved; a format ID with no known
    // name gives std::nullopt.
    const std::pair<AudioStreamBasicDescription, std::optional<std::string>> cases[] = {
        {{44100, kAudioFormatLinearPCM, 0xC, 4, 1, 4, 2, 16, 0},
         "Linear PCM, 16-bit little-endian signed integer, 2 channels, 44100 Hz"},
        {{48000, kAudioFormatLinearPCM, 0x29, 4, 1, 4, 1, 32, 0},
         "Linear PCM, 32-bit little-endian float, 1 channel, 48000 Hz"},
        {{96000, kAudioFormatAppleLossless, 3, 0, 4096, 0, 2, 0, 0},
         "Apple Lossless, from 24-bit source, 2 channels, 96000 Hz"},
        {{2822400, KMRAudioFormatDSD, 2, 2, 8, 0, 2, 1, 0}, "DSD, 2 channels, 2822400 Hz"},
        {{44100, FourCC("abcd"), 0, 0, 0, 0, 2, 0, 0}, std::nullopt},
    };
    for (const auto &[asbd, name] : cases)
        EXPECT_EQ(NameOf(kAudioFormatProperty_FormatName, sizeof asbd, &asbd), name);
}

TEST(AudioFormatErrors, SizesAndUnknownQuestions) {
    // A layout that claims more descriptions than its specifier holds is never read past its end.
    auto layout = DescriptionsLayout({L, R});
    // The count is raised far past the two descriptions actually allocated.
    layout->mNumberChannelDescriptions = 1000;
    UInt32 tag = 0;
    UInt32 size = sizeof tag;
    // 52 bytes is the 12-byte header plus two 20-byte descriptions, well short of what 1000
    // descriptions need, so the call reports a specifier size error instead of reading on.
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, 52, layout.get(), &size, &tag),
              kAudioFormatBadSpecifierSizeError);
    // 8 bytes is smaller than the header itself.
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, 8, layout.get(), &size, &tag),
              kAudioFormatBadSpecifierSizeError);

    const AudioChannelLayoutTag wave = kAudioChannelLayoutTag_WAVE_7_1;
    // A plain AudioChannelLayout has room for one description, too small for the eight of WAVE
    // 7.1, so the call reports a bad property size.
    AudioChannelLayout small{};
    size = sizeof small;
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForTag, sizeof wave, &wave, &size, &small),
              kAudioFormatBadPropertySizeError);
    // A null size pointer is a parameter error, not a size error.
    EXPECT_EQ(AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForTag, sizeof wave, &wave, nullptr, &small),
              kAudio_ParamError);

    UInt32 count = 0;
    // An unrecognised property ID is reported as unsupported by the info call.
    EXPECT_EQ(AudioFormatGetPropertyInfo(FourCC("none"), 0, nullptr, &count), kAudioFormatUnsupportedPropertyError);
}

} // namespace
