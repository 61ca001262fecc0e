/*
 * Checks the AudioStreamBasicDescription helpers: the text for PCM and compressed formats,
 * building and recognising the four common PCM formats, the flag predicates and size arithmetic,
 * interleaved and non-interleaved equivalents, and equality versus congruence. A local pcm builder
 * makes linear PCM with one frame per packet, so each case names only rate, flags, frame size,
 * channels and bits. The last test checks that a known format gets a non-empty name and an unknown
 * four-character code gets none.
 */
#include "hardware/descriptions/StreamFormatDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace omberlyn;

namespace {

// Short names for the flag bits that the cases combine.
constexpr AudioFormatFlags kSigned = kAudioFormatFlagIsSignedInteger;
constexpr AudioFormatFlags kPacked = kAudioFormatFlagIsPacked;
constexpr AudioFormatFlags kNonInterleaved = kAudioFormatFlagIsNonInterleaved;

// Linear PCM with one frame per packet, so bytes per packet equal bytes per frame; the reserved
// field is zero.
AudioStreamBasicDescription pcm(Float64 rate, AudioFormatFlags flags, UInt32 bytesPerFrame, UInt32 channels,
                                UInt32 bits) {
    return {rate, kAudioFormatLinearPCM, flags, bytesPerFrame, 1, bytesPerFrame, channels, bits, 0};
}

TEST(StreamFormatDescription, DescribesCommonPCMOtherPCMLosslessAndOtherFormats) {
    // Compressed formats use zero bytes per packet and per frame, with frames per packet set.
    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    // Flags 3 on the lossless format mark a 24-bit source, as the expected text shows; FLAC's zero
    // flags print as an unknown source depth.
    AudioStreamBasicDescription alac{44100, kAudioFormatAppleLossless, 3, 0, 4096, 0, 2, 0, 0};
    AudioStreamBasicDescription flac{48000, kAudioFormatFLAC, 0, 0, 4608, 0, 1, 0, 0};
    // A made-up four-character code that prints quoted, and a code whose bytes are not printable
    // characters, which prints as hex followed by its flags.
    AudioStreamBasicDescription printable{8000, FourCC("abcd"), 0, 1, 1, 1, 1, 8, 0};
    AudioStreamBasicDescription unprintable{8000, 0x01020304, 0x4, 1, 1, 1, 1, 8, 0};
    // The PCM word size is bytes per frame over channels: 6 bytes over 2 channels gives 3 bytes
    // for 24 bits, so packed; 8 over 2 gives 4 bytes for 24 bits, not high-aligned, so
    // low-aligned. Fraction bits 24 in a 32-bit word print as 8.24. With 5 bytes over 2 channels,
    // the text stops after width and signedness.
    const std::pair<AudioStreamBasicDescription, const char *> cases[] = {
        {makeStreamDescription(CommonPCMFormat::float32, 44100, 2, true), "2 ch @ 44100 Hz, Float32, interleaved"},
        {makeStreamDescription(CommonPCMFormat::float64, 44100.5, 1, false),
         "1 ch @ 44100.5 Hz, Float64, deinterleaved"},
        {makeStreamDescription(CommonPCMFormat::int16, 48000, 2, true), "2 ch @ 48000 Hz, Int16, interleaved"},
        {pcm(96000, kSigned | kPacked, 6, 2, 24),
         "2 ch @ 96000 Hz, 24-bit little-endian signed integer, packed in 3 bytes"},
        {pcm(44100, kSigned | kPacked | kAudioFormatFlagIsBigEndian, 4, 2, 16),
         "2 ch @ 44100 Hz, 16-bit big-endian signed integer, packed in 2 bytes"},
        {pcm(44100, kSigned | kAudioFormatFlagIsAlignedHigh, 6, 2, 20),
         "2 ch @ 44100 Hz, 20-bit little-endian signed integer, high-aligned in 3 bytes"},
        {pcm(44100, kSigned, 8, 2, 24), "2 ch @ 44100 Hz, 24-bit little-endian signed integer, low-aligned in 4 bytes"},
        {pcm(44100, kSigned | kPacked | (24U << 7), 4, 1, 32),
         "1 ch @ 44100 Hz, 8.24-bit little-endian signed integer, packed in 4 bytes"},
        {pcm(44100, kPacked, 1, 1, 8), "1 ch @ 44100 Hz, 8-bit unsigned integer, packed in 1 bytes"},
        {pcm(44100, kSigned | kPacked | kNonInterleaved, 3, 2, 24),
         "2 ch @ 44100 Hz, 24-bit little-endian signed integer, packed in 3 bytes, deinterleaved"},
        {pcm(44100, kSigned | kPacked, 5, 2, 16), "2 ch @ 44100 Hz, 16-bit signed integer"},
        {aac, "2 ch @ 44100 Hz, MPEG-4 Low Complexity AAC, 0 bits/channel, 0 bytes/packet, 1024 frames/packet, 0 "
              "bytes/frame"},
        {alac, "2 ch @ 44100 Hz, Apple Lossless, from 24-bit source, 4096 frames/packet"},
        {flac, "1 ch @ 48000 Hz, Free Lossless Audio Codec, from UNKNOWN source bit depth, 4608 frames/packet"},
        {printable, "1 ch @ 8000 Hz, 'abcd', 8 bits/channel, 1 bytes/packet, 1 frames/packet, 1 bytes/frame"},
        {unprintable,
         "1 ch @ 8000 Hz, 0x01020304 (0x4), 8 bits/channel, 1 bytes/packet, 1 frames/packet, 1 bytes/frame"},
    };
    for (const auto &[format, text] : cases)
        EXPECT_EQ(formatDescription(format), text);
}

TEST(StreamFormatDescription, CommonFormatsAreMadeAndRecognised) {
    // Every common format, in both layouts, must be recognised again as itself and be implicitly
    // packed. Interleaved means one stream of 2 channels and deinterleaved means two streams of 1,
    // so the product is 2 each time.
    for (const auto common :
         {CommonPCMFormat::float32, CommonPCMFormat::float64, CommonPCMFormat::int16, CommonPCMFormat::int32}) {
        for (const bool interleaved : {true, false}) {
            const auto format = makeStreamDescription(common, 44100, 2, interleaved);
            EXPECT_EQ(commonFormat(format), common);
            EXPECT_EQ(isInterleaved(format), interleaved);
            EXPECT_TRUE(isImplicitlyPacked(format));
            EXPECT_EQ(interleavedChannelCount(format) * channelStreamCount(format), 2U);
        }
    }
    const auto int32 = makeStreamDescription(CommonPCMFormat::int32, 48000, 2, true);
    // Int32 interleaved stereo sets only the signed and packed flags, and 4 bytes times 2 channels
    // gives 8 bytes per frame.
    EXPECT_EQ(int32.mFormatFlags, kSigned | kPacked);
    EXPECT_EQ(int32.mBytesPerFrame, 8U);

    // Big-endian, fixed point, odd widths and no channels are no common format.
    EXPECT_EQ(commonFormat(pcm(44100, kSigned | kPacked | kAudioFormatFlagIsBigEndian, 4, 2, 16)), std::nullopt);
    EXPECT_EQ(commonFormat(pcm(44100, kSigned | kPacked | (24U << 7), 4, 1, 32)), std::nullopt);
    EXPECT_EQ(commonFormat(pcm(44100, kSigned | kPacked, 6, 2, 24)), std::nullopt);
    // Float with zero channels and a zero frame size is rejected as well.
    EXPECT_EQ(commonFormat(pcm(44100, kAudioFormatFlagIsFloat | kPacked, 0, 0, 32)), std::nullopt);
    EXPECT_EQ(commonFormat(pcm(44100, kPacked, 4, 2, 16)), std::nullopt); // unsigned
}

TEST(StreamFormatDescription, PredicatesAndSizes) {
    const auto packed24 = pcm(96000, kSigned | kPacked, 6, 2, 24);
    // 6 bytes over 2 channels gives a 3-byte word holding exactly 24 bits, so the format is packed
    // and aligned.
    EXPECT_TRUE(isPCM(packed24) && isSignedInteger(packed24) && isInteger(packed24) && isNativeEndian(packed24));
    EXPECT_FALSE(isFloat(packed24) || isFixedPoint(packed24) || isUnpackedPCM(packed24) || isUnaligned(packed24));
    EXPECT_EQ(sampleWordSize(packed24), 3);
    // 10 frames of 6 bytes make 60 bytes; 61 bytes hold 10 whole frames, and the leftover byte is
    // dropped.
    EXPECT_EQ(byteSize(packed24, 10), 60);
    EXPECT_EQ(frameCount(packed24, 61), 10);
    // A zero frame size yields 0 frames rather than a division by zero.
    EXPECT_EQ(frameCount(AudioStreamBasicDescription{}, 61), 0);
    EXPECT_TRUE(isMixable(packed24));

    const auto highAligned = pcm(44100, kSigned | kAudioFormatFlagIsAlignedHigh, 6, 2, 20);
    // 20 bits in a 3-byte word leave 4 bits unused, so the format is unpacked and unaligned, with
    // the flag placing the bits high.
    EXPECT_TRUE(isUnpackedPCM(highAligned) && isUnaligned(highAligned) && isAlignedHigh(highAligned));
    // Fraction bits come from the flag field that starts at bit 7, so 24 shifted left by 7 reads
    // back as 24.
    EXPECT_EQ(fractionalBits(pcm(44100, kSigned | (24U << 7), 4, 1, 32)), 24);
    EXPECT_TRUE(isFixedPoint(pcm(44100, kSigned | (24U << 7), 4, 1, 32)));

    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    // A packet lasts frames per packet divided by the rate: 1024 / 44100, about 23.2 ms.
    EXPECT_DOUBLE_EQ(packetDuration(aac), 1024.0 / 44100);
    EXPECT_FALSE(isMixable(aac));
    EXPECT_FALSE(isInteger(aac));
    // Products beyond 64 bits wrap instead of overflowing.
    EXPECT_EQ(byteSize(pcm(44100, 0, 8, 1, 64), std::numeric_limits<std::int64_t>::max()), -8);
}

TEST(StreamFormatDescription, EquivalentsOfLinearPCM) {
    // The non-interleaved form of 16-bit stereo carries one channel per buffer, so the frame and
    // packet sizes shrink from 4 to 2 bytes and the non-interleaved flag is added.
    const auto interleaved = pcm(44100, kSigned | kPacked, 4, 2, 16);
    const auto split = nonInterleavedEquivalent(interleaved);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->mFormatFlags, kSigned | kPacked | kNonInterleaved);
    EXPECT_EQ(split->mBytesPerFrame, 2U);
    EXPECT_EQ(split->mBytesPerPacket, 2U);
    // Converting back restores the original, and converting a format that already has the
    // requested layout returns it unchanged.
    EXPECT_TRUE(isEqualTo(*interleavedEquivalent(*split), interleaved));
    EXPECT_TRUE(isEqualTo(*nonInterleavedEquivalent(*split), *split));
    EXPECT_TRUE(isEqualTo(*interleavedEquivalent(interleaved), interleaved));

    // Zero channels, or a compressed format, give no equivalent of either kind.
    EXPECT_EQ(nonInterleavedEquivalent(pcm(44100, kSigned | kPacked, 0, 0, 16)), std::nullopt); // no channels
    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    EXPECT_EQ(nonInterleavedEquivalent(aac), std::nullopt);
    EXPECT_EQ(interleavedEquivalent(aac), std::nullopt);
    EXPECT_EQ(standardEquivalent(aac), std::nullopt);

    // The standard equivalent keeps the rate and the channel count but becomes non-interleaved
    // Float32, the same as the common float32 deinterleaved description.
    const auto standard = standardEquivalent(interleaved);
    ASSERT_TRUE(standard);
    EXPECT_TRUE(isEqualTo(*standard, makeStreamDescription(CommonPCMFormat::float32, 44100, 2, false)));
    EXPECT_EQ(standard->mFormatFlags, 0x29U);

    AudioStreamBasicDescription cleared = interleaved;
    // After reset, every field equals that of an all-zero description.
    reset(cleared);
    EXPECT_TRUE(isEqualTo(cleared, AudioStreamBasicDescription{}));
}

TEST(StreamFormatDescription, CongruenceTakesZerosAsAnythingAndNaNAsNothing) {
    // Congruence treats a zero field as matching anything, in either order; equality does not.
    const auto format = makeStreamDescription(CommonPCMFormat::float32, 44100, 2, true);
    AudioStreamBasicDescription anyRate = format;
    anyRate.mSampleRate = 0;
    EXPECT_TRUE(isCongruentTo(format, anyRate));
    EXPECT_TRUE(isCongruentTo(anyRate, format));
    EXPECT_FALSE(isEqualTo(format, anyRate));

    AudioStreamBasicDescription otherChannels = format;
    otherChannels.mChannelsPerFrame = 1;
    // Nonzero fields that differ still break congruence.
    EXPECT_FALSE(isCongruentTo(format, otherChannels));

    AudioStreamBasicDescription reserved = format;
    // Equality ignores the reserved field.
    reserved.mReserved = 7;
    EXPECT_TRUE(isEqualTo(format, reserved));

    AudioStreamBasicDescription nan = format;
    // A NaN rate matches nothing, not even itself, and a zero rate on the other side does not
    // rescue it.
    nan.mSampleRate = std::nan("");
    EXPECT_FALSE(isCongruentTo(nan, nan));
    EXPECT_FALSE(isEqualTo(nan, nan));
    EXPECT_FALSE(isCongruentTo(nan, anyRate));
}

TEST(StreamFormatDescription, FormatNamesComeFromTheAudioFormatServices) {
    // A known PCM format gets a non-empty name; an unknown code gets no value rather than an empty
    // string.
    const auto name = formatName(makeStreamDescription(CommonPCMFormat::int16, 44100, 2, true));
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(formatName(AudioStreamBasicDescription{44100, FourCC("abcd"), 0, 0, 0, 0, 2, 0, 0}), std::nullopt);
}

} // namespace
