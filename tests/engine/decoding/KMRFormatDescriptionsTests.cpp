/*
 * Tests for text helpers that describe Core Audio data: stream descriptions, four-character codes,
 * format ID names, channel layout tags and layouts, and the error and URL display helpers. A local
 * builder fills an AudioStreamBasicDescription from a few fields, so each case reads as one line
 * beside its expected text. Null or unnamed inputs mostly give an empty result; an unnamed tag
 * inside a layout description prints as "(null)" instead. One test hashes a listing of every
 * layout tag, so a change to any name or layout description shows up.
 */
#include "engine/decoding/KMRFormatDescriptions.h"

#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "tests/support/LayoutTagListing.h"

#include <gtest/gtest.h>

namespace {

AudioStreamBasicDescription description(AudioFormatID formatID, AudioFormatFlags flags, UInt32 bitsPerChannel,
                                        UInt32 bytesPerFrame, UInt32 channels = 2, UInt32 framesPerPacket = 1) {
    AudioStreamBasicDescription asbd{};
    // Only the 24-bit linear PCM cases get 48000 Hz, so their expected strings differ in rate.
    asbd.mSampleRate = formatID == kAudioFormatLinearPCM && bitsPerChannel == 24 ? 48000 : 44100;
    asbd.mFormatID = formatID;
    asbd.mFormatFlags = flags;
    // Bytes per packet derive from the frame size. For example, the DSD case with 2 bytes per
    // frame and 8 frames per packet gives the 16 bytes/packet in its expected text.
    asbd.mBytesPerPacket = bytesPerFrame * framesPerPacket;
    asbd.mFramesPerPacket = framesPerPacket;
    asbd.mBytesPerFrame = bytesPerFrame;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = bitsPerChannel;
    return asbd;
}

} // namespace

TEST(KMRFormatDescriptionsTests, StreamDescriptions) {
    const AudioFormatFlags signedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    struct Case {
        AudioStreamBasicDescription asbd;
        const char *expected;
    };
    // Common linear PCM layouts get short names such as Int16 or Float32, while other integer
    // layouts spell out bit depth, byte order, signedness and packing. 8 fraction bits in a 32-bit
    // sample print as 24.8-bit. Apple Lossless and FLAC show their source bit depth from the
    // flags, 'DSD ' falls back to its quoted code, and MPEG Layer III shows its flags in hex; both
    // of these last two list every size field.
    const Case cases[] = {
        {*avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 2)->streamDescription(),
         "2 ch @ 44100 Hz, Float32, deinterleaved"},
        {description(kAudioFormatLinearPCM, signedPacked, 16, 4), "2 ch @ 44100 Hz, Int16, interleaved"},
        {description(kAudioFormatLinearPCM, signedPacked, 24, 6),
         "2 ch @ 48000 Hz, 24-bit little-endian signed integer, packed in 3 bytes"},
        {description(kAudioFormatLinearPCM, signedPacked | kAudioFormatFlagIsBigEndian, 16, 4),
         "2 ch @ 44100 Hz, 16-bit big-endian signed integer, packed in 2 bytes"},
        {description(kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh, 24, 8),
         "2 ch @ 48000 Hz, 24-bit little-endian signed integer high-aligned in 4 bytes"},
        {description(kAudioFormatLinearPCM, kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved, 8, 1),
         "2 ch @ 44100 Hz, 8-bit unsigned integer, packed in 1 bytes, deinterleaved"},
        {description(kAudioFormatLinearPCM, signedPacked | (8U << kLinearPCMFormatFlagsSampleFractionShift), 32, 8),
         "2 ch @ 44100 Hz, 24.8-bit little-endian signed integer, packed in 4 bytes"},
        {description(kAudioFormatAppleLossless, kAppleLosslessFormatFlag_16BitSourceData, 0, 0, 2, 4096),
         "2 ch @ 44100 Hz, Apple Lossless, from 16-bit source, 4096 frames/packet"},
        {description(kAudioFormatFLAC, 0, 0, 0, 1, 1152),
         "1 ch @ 44100 Hz, Free Lossless Audio Codec, from UNKNOWN source bit depth, 1152 frames/packet"},
        {description(FourCC("DSD "), 0, 1, 2, 2, 8),
         "2 ch @ 44100 Hz, 'DSD ', 1 bits/channel, 16 bytes/packet, 8 frames/packet, 2 bytes/frame"},
        {description(kAudioFormatMPEGLayer3, 0x11, 0, 0, 2, 1152),
         "2 ch @ 44100 Hz, MPEG-1/2 Layer III (0x11), 0 bits/channel, 0 bytes/packet, 1152 frames/packet, 0 "
         "bytes/frame"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KMRStreamDescriptionDescription(&c.asbd), c.expected);
    // A null description gives an empty result instead of text.
    EXPECT_FALSE(KMRStreamDescriptionDescription(nullptr));
}

TEST(KMRFormatDescriptionsTests, FourCharacterCodesAndFormatNames) {
    // A code made of printable characters is quoted; one that is not prints as hex.
    EXPECT_EQ(KMRFourCCString(0x6C70636D), "'lpcm'");
    EXPECT_EQ(KMRFourCCString(0x6D730011), "0x6d730011");
    EXPECT_EQ(KMRFourCCString(FourCC("WV  ")), "'WV  '");
    // KMRFormatIDName names some IDs that have no quoted form, and 'DSD ' has no name, so it gives
    // an empty result.
    EXPECT_EQ(KMRFormatIDName(0x6D730011), "DVI/Intel IMA ADPCM");
    EXPECT_EQ(KMRFormatIDName(kAudioFormatULaw), "\u00B5-law 2:1");
    EXPECT_EQ(KMRFormatIDName(kAudioFormatAppleLossless), "Apple Lossless");
    EXPECT_FALSE(KMRFormatIDName(FourCC("DSD ")));
}

TEST(KMRFormatDescriptionsTests, LayoutTagNames) {
    struct Case {
        AudioChannelLayoutTag tag;
        std::optional<std::string> name;
    };
    // The high 16 bits pick the layout and the low 16 bits hold its channel count. A name matches
    // only when both agree, so stereo's number with 3 channels has none. The Unknown family is
    // named whatever its low half is, and both ends of 0xF0000001 to 0xFFFEFFFF read Reserved.
    const Case cases[] = {
        {0, "Use Channel Descriptions"},
        {0x10000, "Use Channel Bitmap"},
        {0x00650002, "Stereo"},
        {0x00640001, "Mono"},
        {(146U << 16) | 21, "TMH 10.2 full"},
        {(219U << 16) | 8, "MPEG 7.1 D"},
        {0xFFFF0000, "Unknown"},
        {0xFFFF0003, "Unknown"},
        {0x00930004, "Discrete in Order"},
        {0x00BF0010, "HOA ACN N3D"},
        {0x00BE0004, "HOA ACN SN3D"},
        {0xF0000001, "Reserved"},
        {0xFFFEFFFF, "Reserved"},
        {0x00650003, std::nullopt}, // stereo's number with the wrong channel count
        {0x00780000 | 147, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KMRChannelLayoutTagName(c.tag), c.name) << std::hex << c.tag;
}

TEST(KMRFormatDescriptionsTests, ChannelLayoutDescriptions) {
    EXPECT_FALSE(KMRChannelLayoutDescription(nullptr));

    // A layout allocated with 0 descriptions leaves only the tag and bitmap to describe.
    AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(0);
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    layout->mChannelBitmap = 0x3;
    // rfind from position 0 checks only the prefix; bitmap 0x3 has two bits set, hence 2 ch.
    EXPECT_EQ(KMRChannelLayoutDescription(layout.get())->rfind("Bitmap 0x3 (2 ch)", 0), 0U);

    layout->mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    EXPECT_EQ(KMRChannelLayoutDescription(layout.get())->rfind("Stereo (0x650002, 2 ch)", 0), 0U);
    layout->mChannelLayoutTag = 0x00780006;
    // An unnamed tag prints (null) but still shows the channel count from its low 16 bits, here 6.
    EXPECT_EQ(KMRChannelLayoutDescription(layout.get())->rfind("(null) (0x780006, 6 ch)", 0), 0U);

    // Channels by coordinates are written out; a label without a short name is "_".
    layout = AudioChannelLayoutAllocate(3);
    // Rectangular coordinates print as x, y, z with " m" added when the meters flag is set, and
    // spherical ones print as r, θ, φ. A description with neither flag prints "?!" before its raw
    // values.
    layout->mChannelDescriptions[0] = {kAudioChannelLabel_UseCoordinates,
                                       kAudioChannelFlags_RectangularCoordinates | kAudioChannelFlags_Meters,
                                       {1, -2, 0.5F}};
    layout->mChannelDescriptions[1] = {
        kAudioChannelLabel_UseCoordinates, kAudioChannelFlags_SphericalCoordinates, {3, 90, 0}};
    layout->mChannelDescriptions[2] = {kAudioChannelLabel_UseCoordinates, 0, {0, 0, 0}};
    EXPECT_EQ(KMRChannelLayoutDescription(layout.get()),
              "3 channel descriptions, [x: 1, y: -2, z: 0.5 m] [r: 3, \u03B8: 90, \u03C6: 0] [?! 0, 0, 0]");
    // A label with no short name must end the description with "_".
    layout->mChannelDescriptions[2] = {0xFFFFFFF0U, 0, {0, 0, 0}};
    EXPECT_EQ(KMRChannelLayoutDescription(layout.get())->substr(0, 24), "3 channel descriptions, ");
    EXPECT_EQ(KMRChannelLayoutDescription(layout.get())->back(), '_');
}

// Each tag's name, and the layout of the tag alone described, as they were printed when checked by hand.
TEST(KMRFormatDescriptionsTests, EveryTagPrintsItsNameAndLayoutAsBefore) {
    // named is filled through LayoutTagListing and printed only when the hash differs.
    std::string named;
    const std::string listing = test_support::LayoutTagListing(
        [](AudioChannelLayoutTag tag) {
            AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(0);
            // value_or("-") writes a dash where a name or description is absent, so an absent
            // value still changes the listing and its hash.
            layout->mChannelLayoutTag = tag;
            return KMRChannelLayoutTagName(tag).value_or("-") + "\t" +
                   KMRChannelLayoutDescription(layout.get()).value_or("-");
        },
        [](const std::string &line) { return line.find("\t-\t") == std::string::npos; }, &named);
    // Only the hash is compared, so any change to a single line of the listing fails the test.
    EXPECT_EQ(test_support::MD5Hex(listing), "f5fbc6b1966d6d75c327f76c5133ffd3") << "The named tags print:\n" << named;
}

TEST(KMRFormatDescriptionsTests, ErrorWithLocalizedDescription) {
    // %@ takes the string and %d takes the integer, in order, filling the text between the curly
    // quotes.
    auto error =
        KMRErrorWithLocalizedDescription("Domain", 7, "The file \u201C%@\u201D has %d channels.", {}, "a.wav", 3);
    EXPECT_EQ(error->domain(), "Domain");
    EXPECT_EQ(error->code(), 7);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Ca.wav\u201D has 3 channels.");

    // The caller's own description wins.
    auto own = KMRErrorWithLocalizedDescription("Domain", 7, "Formatted",
                                                {{foundation::NSLocalizedDescriptionKey, "Own"},
                                                 {foundation::NSLocalizedRecoverySuggestionErrorKey, "Retry."}});
    // Other keys the caller gives are kept too, so the recovery suggestion passes through
    // unchanged.
    EXPECT_EQ(own->localizedDescription(), "Own");
    EXPECT_EQ(own->localizedRecoverySuggestion(), "Retry.");

    // The display name is the last path component with its space kept; no URL gives an empty
    // result.
    EXPECT_EQ(KMRURLDisplayName(foundation::URL::fileURL("/music/a b.flac")), "a b.flac");
    EXPECT_FALSE(KMRURLDisplayName(std::nullopt));
}
