/*
 * Checks the text helpers for channel layouts, tags, labels, bitmaps, flags and floats by feeding
 * raw Core Audio values and comparing the strings or predicate results with fixed expectations.
 * The helpers are free functions that share no state, so the tests can run in any order. One test
 * pins a whole listing over layout tags with an MD5 digest instead of checking it case by case.
 */
#include "hardware/descriptions/ChannelLayoutDescriptions.h"
#include "hardware/descriptions/FloatText.h"
#include "tests/support/LayoutTagListing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace omberlyn;

namespace {

TEST(ChannelLayoutDescription, NamesTheLayoutByBitmapDescriptionsOrTag) {
    // A tag prints as channel count, name, then the tag in hex. A bitmap tag prints its named bits
    // and the bitmap, and a descriptions tag prints only its stored count. The unlisted 0xDC0002
    // still gets 2 ch from its low 16 bits and prints its hex twice.
    const std::pair<AudioChannelLayout, const char *> cases[] = {
        {{kAudioChannelLayoutTag_UseChannelBitmap, 0x3, 0, {}}, "2 ch, [Left | Right] (0x3)"},
        {{kAudioChannelLayoutTag_UseChannelBitmap, 0, 0, {}}, "0 ch, [] (0x0)"},
        {{kAudioChannelLayoutTag_UseChannelDescriptions, 0, 3, {}}, "3 ch, using channel descriptions"},
        {{kAudioChannelLayoutTag_Stereo, 0, 0, {}}, "2 ch, Stereo (0x650002)"},
        {{0xDC0002, 0, 0, {}}, "2 ch, 0xdc0002 (0xdc0002)"},
    };
    for (const auto &[layout, text] : cases)
        EXPECT_EQ(layoutDescription(layout), text);

    EXPECT_TRUE(usesChannelBitmap(cases[0].first));
    EXPECT_TRUE(usesChannelDescriptions(cases[2].first));
    EXPECT_EQ(channelCount(cases[2].first), 3U);
    // A bitmap's count is its number of set bits: 0x80000101 sets bits 0, 8 and 31, giving 3, even
    // though bit 31 has no name.
    EXPECT_EQ(channelCount(AudioChannelBitmap{0x80000101}), 3U);
}

TEST(ChannelLayoutDescription, BitmapsAndFlagsNameTheirBitsFromTheLowest) {
    // Named bits print from bit 0 upward, and bits without a name follow as hex. So 0x400001 gives
    // Left, then 0x400000. An empty bitmap prints an empty string.
    const std::pair<UInt32, const char *> bitmaps[] = {
        {0x400000, "0x400000"},
        {0x400001, "Left | 0x400000"},
        {(1U << 26) | (1U << 21) | (1U << 3), "LFE Screen | Left Top Middle | Right Top Rear"},
        {0x80000000, "0x80000000"},
        {0, ""},
    };
    for (const auto &[bitmap, text] : bitmaps)
        EXPECT_EQ(bitmapDescription(bitmap), text);
    EXPECT_EQ(channelFlagsDescription(kAudioChannelFlags_RectangularCoordinates | kAudioChannelFlags_Meters),
              "Rectangular Coordinates | Meters");
    // Flags follow the same lowest-first rule: Spherical Coordinates is bit 1, so it comes before
    // the unnamed 0x8.
    EXPECT_EQ(channelFlagsDescription(0x8 | kAudioChannelFlags_SphericalCoordinates), "Spherical Coordinates | 0x8");
    EXPECT_TRUE(usesMeters(kAudioChannelFlags_Meters));
    EXPECT_FALSE(usesSphericalCoordinates(kAudioChannelFlags_RectangularCoordinates));
}

TEST(ChannelLayoutDescription, TagNamesComeFromTheTableThenTheirKind) {
    // A tag in the table takes its name. Otherwise, kinds that carry a count in the low 16 bits
    // print the kind and the count, so 0xFFFF0002 gives Unknown 2, and tags such as 0xF0000001 and
    // 0xFFFEFFFF print Reserved. Anything else prints as hex, including a listed kind with a
    // channel count other than the listed one.
    const std::pair<AudioChannelLayoutTag, const char *> cases[] = {
        {kAudioChannelLayoutTag_UseChannelDescriptions, "Use Channel Descriptions"},
        {kAudioChannelLayoutTag_Mono, "Mono"},
        {(192U << 16) | 12, "Atmos 7.1.4"},
        {(219U << 16) | 8, "MPEG 7.1 D"},
        {(146U << 16) | 21, "TMH 10.2 full"},
        {0xFFFF0002, "Unknown 2"},
        {0x930004, "Discrete in Order 4"},
        {(190U << 16) | 9, "HOA ACN SN3D 9"},
        {(191U << 16) | 16, "HOA ACN N3D 16"},
        {0xF0000001, "Reserved"},
        {0xFFFEFFFF, "Reserved"},
        {0x12345, "0x12345"},
        {0xDC0002, "0xdc0002"},
        {(100U << 16) | 2, "0x640002"}, // a listed layout with another channel count
    };
    for (const auto &[tag, name] : cases)
        EXPECT_EQ(channelLayoutTagName(tag), name) << std::hex << tag;
}

// Each tag's name, and the layout of the tag alone described, as they were printed when checked by hand.
TEST(ChannelLayoutDescription, EveryTagPrintsItsNameAndLayoutAsBefore) {
    // Collects the lines the filter keeps, which are printed with a failure so the names can be
    // checked by eye.
    std::string named;
    const std::string listing = test_support::LayoutTagListing(
        [](AudioChannelLayoutTag tag) {
            const AudioChannelLayout layout{tag, 0, 0, {}};
            return channelLayoutTagName(tag) + "\t" + layoutDescription(layout);
        },
        [](const std::string &line) { return line.find("\t0x") == std::string::npos; }, &named);
    // The digest covers the whole listing, so a change to any single name or description fails
    // here without saying which one; the kept lines printed with the failure help find it.
    EXPECT_EQ(test_support::MD5Hex(listing), "e6e7137c46462061720f747df5fdfbfb") << "The named tags print:\n" << named;
}

TEST(ChannelLayoutDescription, LabelNamesComeFromTheTableThenTheirKind) {
    // Listed labels take their name. Discrete and HOA ACN labels past the listed indices print as
    // hex (0x10010, 0x20010), while object and HOA N3D labels name any index. 0xFFFFFFFF is
    // Unknown rather than Reserved.
    const std::pair<AudioChannelLabel, const char *> cases[] = {
        {kAudioChannelLabel_Unused, "Unused"},
        {kAudioChannelLabel_UseCoordinates, "Use Coordinates"},
        {305, "Foreign Language"},
        {0x10005, "Discrete 5"},
        {0x1FFFF, "Discrete 65535"},
        {0x2000F, "HOA ACN 15"},
        {0xFFFFFFFF, "Unknown"},
        {0x10010, "0x10010"},
        {0x20010, "0x20010"},
        {0x40003, "Object 3"},
        {0x30002, "HOA N3D 2"},
        {0xF0000000, "Reserved"},
        {0xFFFFFFFE, "Reserved"},
        {19, "0x13"},
    };
    for (const auto &[label, name] : cases)
        EXPECT_EQ(channelLabelName(label), name) << std::hex << label;
}

TEST(ChannelLayoutDescription, ChannelsPlacedByCoordinatesPrintAndCompareThem) {
    // A channel placed by coordinates prints its flags and then its three coordinates with one
    // decimal each; a labelled channel prints only its label and ignores its coordinates.
    const AudioChannelDescription placed{kAudioChannelLabel_UseCoordinates,
                                         kAudioChannelFlags_RectangularCoordinates | kAudioChannelFlags_Meters,
                                         {-1, 0.5F, 0}};
    EXPECT_EQ(channelDescription(placed), "Rectangular Coordinates | Meters: (-1.0, 0.5, 0.0)");
    EXPECT_TRUE(usesCoordinates(placed));
    const AudioChannelDescription right{kAudioChannelLabel_Right, 0, {1, 2, 3}};
    EXPECT_EQ(channelDescription(right), "Right");

    // Labels alone decide unless the channel is placed by coordinates.
    EXPECT_TRUE(isEqualTo(right, AudioChannelDescription{kAudioChannelLabel_Right, 4, {}}));
    // Comparison fails in both orders when only one side is placed by coordinates.
    EXPECT_FALSE(isEqualTo(placed, right));
    EXPECT_FALSE(isEqualTo(right, placed));
    AudioChannelDescription moved = placed;
    EXPECT_TRUE(isEqualTo(placed, moved));
    // Changing a single coordinate of a placed channel breaks equality.
    moved.mCoordinates[2] = 1;
    EXPECT_FALSE(isEqualTo(placed, moved));
}

TEST(FloatText, ShortestRoundTripDigitsInPlainDecimal) {
    // Values print with the fewest digits that read back to the same Float32, never in exponent
    // form, and whole numbers keep a trailing .0; even 1e-7 prints in full decimal.
    const std::pair<Float32, const char *> cases[] = {
        {1, "1.0"},
        {0.5F, "0.5"},
        {-0.0F, "-0.0"},
        {0.1F, "0.1"},
        {1e-7F, "0.0000001"},
        {16777216, "16777216.0"},
        {std::numeric_limits<Float32>::infinity(), "inf"},
        {std::nanf(""), "nan"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(shortestDecimal(value), text);
    // printfG follows printf's %g with its default six significant digits: 2822400 needs seven, so
    // it switches to exponent form, while 44100.5 fits in six and stays plain.
    EXPECT_EQ(printfG(44100), "44100");
    EXPECT_EQ(printfG(44100.5), "44100.5");
    EXPECT_EQ(printfG(2822400), "2.8224e+06");
}

} // namespace
