/*
 * Checks that the True Audio encoder writes files that ffmpeg and our own decoder return sample
 * for sample, that it picks the right processing format, and that it refuses any length its header
 * cannot promise. Each test follows the encoder's order of calls: set a source format and an
 * estimated length, then open, encode, finish and close. The helpers from the shared encoder test
 * support build the signals and buffers and run the external tools.
 */
#include "engine/encoding/tta/KMRTrueAudioEncoder.h"

#include "engine/decoding/tta/KMRTrueAudioDecoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"

#include <gtest/gtest.h>

using namespace encoder_tests;
using namespace audio_fixtures;

namespace {

// The frames of one True Audio frame at 44.1 kHz: 256/245 s.
constexpr std::size_t kFrame = 46080;

// Builds a True Audio encoder over the given output target. A null result is recorded as a
// non-fatal failure and still returned, so the caller's next use of it is what stops the test.
std::shared_ptr<KMRAudioEncoder> TrueAudioEncoder(std::shared_ptr<KMROutputTarget> target) {
    auto encoder = KMRAudioEncoder::initWithOutputTarget(std::move(target), KMRAudioEncoderNameTrueAudio);
    EXPECT_TRUE(encoder);
    return encoder;
}

} // namespace

TEST(KMRTrueAudioEncoderTests, WritesFilesThatFFmpegAndOurDecoderReturnExactly) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        unsigned bits;
        unsigned channels;
        std::size_t frames;
    };
    // Lengths of kFrame - 1, kFrame and kFrame + 1 fall on either side of one True Audio frame
    // boundary. The other cases cover a single frame, two whole frames, depths of 16, 20 and 24
    // bits, and one to six channels.
    const Case cases[] = {
        {16, 2, 1},          {16, 2, kFrame - 1}, {16, 2, kFrame},     {16, 2, kFrame + 1},
        {16, 1, 2 * kFrame}, {20, 2, 30'000},     {24, 1, kFrame + 1}, {24, 6, 20'000},
        {16, 3, 20'000},     {16, 4, 10'000},     {20, 5, 10'000},     {24, 2, 30'000},
    };
    TemporaryDirectory dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.frames) + " frames");
        const auto samples = Signal(c.frames, c.channels, c.bits, TonesWithPeaks{c.bits + c.channels});
        // The encoder is chosen from the URL alone, and the next line checks that the .tta path
        // yields a True Audio encoder. Every case writes the same file name, so each case replaces
        // the file from the one before.
        auto encoder = KMRAudioEncoder::initWithURL(dir.url("out.tta"));
        ASSERT_NE(dynamic_cast<KMRTrueAudioEncoder *>(encoder.get()), nullptr);
        // The exact frame count goes in as the estimate, because True Audio refuses to open
        // without an accurate length (see NeedsTheExactLength).
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(c.bits, c.channels), samples, c.bits),
                              std::int64_t(c.frames), 3000));

        // FFmpeg with its checksum test: 16-bit samples as they are, wider ones low in 3 bytes, which
        // it moves to the top of 32 bits. FFmpeg 5.1 decodes no five-channel True Audio, not even
        // its own, so there our decoder stands alone.
        if (c.channels != 5) {
            const bool wide = c.bits > 16;
            const auto decoded =
                RawSamplesOf("ffmpeg -v error -err_detect crccheck -i " + Quote(dir.pathFor("out.tta")) + " -f " +
                                 (wide ? "s32le" : "s16le") + " -",
                             wide ? 4 : 2);
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(*decoded == (wide ? FullScale(samples, 24) : samples));
        }

        auto decoder = OpenDecoder(dir.pathFor("out.tta"));
        ASSERT_TRUE(decoder);
        // The decoder's length must equal the input length exactly, with no padding to a whole
        // True Audio frame.
        EXPECT_EQ(decoder->frameLength(), std::int64_t(c.frames));
        // Our decoder returns each sample left-justified in its whole bytes, so the expected
        // values are shifted by the unused low bits. For 20 bits: 8 * 3 - 20 = 4, so a sample of 1
        // is expected as 16. For 16 or 24 bits the shift is 0.
        const unsigned shift = 8 * ((c.bits + 7) / 8) - c.bits;
        std::vector<double> ours;
        for (std::int32_t s : samples)
            ours.push_back(double(std::int64_t(s) << shift));
        EXPECT_EQ(DecodeAll(*decoder), ours);
    }
}

// Each format in the first list must be refused with a null result. The accepted cases show the
// shape of the result: interleaved signed integers, with no channel layout carried over.
TEST(KMRTrueAudioEncoderTests, ChoosesItsProcessingFormat) {
    auto encoder = TrueAudioEncoder(KMROutputTarget::dataOutputTarget());
    for (const auto &format : {PCMFormat(8, 2), PCMFormat(32, 2), PCMFormat(32, 2, 44100, 4, true), PCMFormat(16, 7),
                               PCMFormat(15, 2, 44100, 2)})
        EXPECT_FALSE(encoder->processingFormatForSourceFormat(format));
    const auto sixteen = encoder->processingFormatForSourceFormat(PCMFormat(16, 2));
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->streamDescription()->mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    // Two channels of 16 packed bits take 2 * 2 = 4 bytes per frame.
    EXPECT_EQ(sixteen->streamDescription()->mBytesPerFrame, 4u);
    EXPECT_TRUE(sixteen->isInterleaved());
    EXPECT_FALSE(sixteen->channelLayout());
    // 20 bits low in 3 bytes, neither packed nor high-aligned.
    const auto twenty = encoder->processingFormatForSourceFormat(PCMFormat(20, 2, 48000, 4));
    ASSERT_TRUE(twenty);
    EXPECT_EQ(twenty->streamDescription()->mFormatFlags, kAudioFormatFlagIsSignedInteger);
    EXPECT_EQ(twenty->streamDescription()->mBitsPerChannel, 20u);
    // Two channels of 20 bits, each held low in 3 bytes, take 6 bytes per frame.
    EXPECT_EQ(twenty->streamDescription()->mBytesPerFrame, 6u);
}

// The header holds the frame count in 32 bits. Open must therefore fail with internalError when
// the estimate is zero, negative, or 2^32 (one past the largest value), and must succeed at
// 4294967295.
TEST(KMRTrueAudioEncoderTests, NeedsTheExactLength) {
    struct Estimate {
        std::int64_t frames;
        const char *log;
    };
    for (const Estimate &e :
         {Estimate{0, "True Audio encoding requires an accurate value for _estimatedFramesToEncode"},
          Estimate{-5, "True Audio encoding requires an accurate value for _estimatedFramesToEncode"},
          Estimate{4294967296, "True Audio encoding only supports up to 4294967295 frames"}}) {
        SCOPED_TRACE(e.frames);
        auto encoder = TrueAudioEncoder(KMROutputTarget::dataOutputTarget());
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
        encoder->setEstimatedFramesToEncode(e.frames);
        // Logs are captured only from here on, so the check below sees what the failing open
        // writes.
        oslog::CaptureSink log;
        ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain,
                                            std::int64_t(KMRAudioEncoderErrorCode::internalError));
        // Zero and negative estimates log the same message, and only the overflowing one logs the
        // size limit.
        EXPECT_TRUE(log.contains(oslog::Level::error, e.log));
    }
    {
        // The largest length the header holds opens.
        auto encoder = TrueAudioEncoder(KMROutputTarget::dataOutputTarget());
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 1)));
        encoder->setEstimatedFramesToEncode(4294967295);
        EXPECT_TRUE(encoder->open());
        EXPECT_TRUE(encoder->isOpen());
        EXPECT_EQ(encoder->outputFormat()->streamDescription()->mFormatID, FourCC("TTA "));
        EXPECT_TRUE(encoder->close());
    }

    // More audio than the header promises is refused whole, less fails the finish: either way no
    // header promises audio the file does not hold.
    const auto samples = Signal(1000, 2, 16);
    // Both runs encode 400 of the 1000 frames first. With an estimate of 600, the following 1000
    // would give 1400, so the call is refused and the position stays at 400. With an estimate of
    // 2000, the full 1400 frames are accepted, but finishing short of 2000 fails.
    for (const bool tooMuch : {true, false}) {
        SCOPED_TRACE(tooMuch ? "more than estimated" : "less than estimated");
        auto encoder = TrueAudioEncoder(KMROutputTarget::dataOutputTarget());
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
        encoder->setEstimatedFramesToEncode(tooMuch ? 600 : 2000);
        ASSERT_TRUE(encoder->open());
        // The buffer is built in the processing format the encoder chose at open, so no conversion
        // sits between the test and the encoder.
        const auto buffer = PCMBuffer(encoder->processingFormat(), samples, 16);
        ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 400));
        EXPECT_EQ(encoder->framePosition(), 400);
        oslog::CaptureSink log;
        foundation::NSErrorPtr error;
        if (tooMuch) {
            EXPECT_FALSE(encoder->encodeFromBuffer(*buffer, 1000, &error));
            EXPECT_EQ(encoder->framePosition(), 400);
            EXPECT_TRUE(log.contains(oslog::Level::error, "_encoder->process_stream() failed: 1"));
        } else {
            ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 1000));
            EXPECT_FALSE(encoder->finishEncoding(&error));
            EXPECT_TRUE(log.contains(oslog::Level::error, "_encoder->finalize() failed: 1"));
        }
        // Both failures report internalError in the encoder domain through the error argument.
        // Close still succeeds afterwards.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
        EXPECT_EQ(error->code(), std::int64_t(KMRAudioEncoderErrorCode::internalError));
        EXPECT_TRUE(encoder->close());
    }
}
