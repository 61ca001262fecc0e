/*
 * Tests the FLAC and Ogg FLAC encoders end to end by encoding generated signals into a temporary
 * folder and checking the files with the flac and metaflac tools. There is also one direct test of
 * the helper that hands samples to libFLAC. The fixture creates encoders through the URL factory,
 * so the file's extension picks the encoder class, and reads stream properties back from
 * metaflac's output. Together the tests cover lossless round trips, processing and output formats,
 * padding and seek tables, settings, frame position, Ogg serial numbers and failed opens.
 */
#include "engine/encoding/flac/FLACSampleChunks.h"
#include "engine/encoding/flac/KMRFLACEncoder.h"
#include "engine/encoding/flac/KMROggFLACEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class FLACEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test of this fixture is skipped, not failed, when either tool is missing,
        // including tests that never run one.
        SKIP_WITHOUT_TOOL("flac");
        SKIP_WITHOUT_TOOL("metaflac");
    }

    // An encoder for the file, chosen by its extension.
    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name) {
        foundation::NSErrorPtr error;
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name), &error);
        // A failed creation is recorded with the error's description, but it does not end the test
        // here.
        EXPECT_TRUE(encoder) << error->description();
        return encoder;
    }

    // Returns metaflac's standard output for the file. On failure it returns a marker text, so a
    // failed run can never pass as the empty listing that a comparison expects.
    std::string Metaflac(const std::string &name, const std::string &options) {
        const auto output = test_support::CommandOutput("metaflac " + options + " " + Quote(folder.pathFor(name)));
        return output ? std::string(output->begin(), output->end()) : "(metaflac failed)";
    }

    TemporaryDirectory folder;
};

TEST_F(FLACEncoderTest, EncodesEveryDepthAndChannelCountLosslessly) {
    // bits is the source depth and stored is the depth flac reports: 12 and 20 bits are stored as
    // 16 and 24.
    struct Case {
        unsigned bits;
        unsigned channels;
        unsigned stored;
    };
    const Case cases[] = {{8, 1, 8}, {12, 2, 16}, {16, 2, 16}, {20, 3, 24}, {24, 6, 24}, {32, 8, 32}, {16, 5, 16}};
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.bits) + "-" + std::to_string(c.channels) + ".flac";
        SCOPED_TRACE(name);
        // 30000 frames per case, generated at the source depth.
        const auto samples = Signal(30000, c.channels, c.bits, TonesWithPeaks{c.bits});
        auto encoder = EncoderFor(name);
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(c.bits, c.channels), samples, c.bits)));
        // flac -t decodes the whole file and checks it without writing any output.
        EXPECT_TRUE(RunTool("flac -t -s " + Quote(folder.pathFor(name))));
        // metaflac prints each asked-for value on its own line, in the order of the options.
        EXPECT_EQ(Metaflac(name, "--show-bps --show-channels"),
                  std::to_string(c.stored) + "\n" + std::to_string(c.channels) + "\n");
        // Raw signed little-endian output has stored / 8 bytes per sample, so that is the width
        // passed for reading it back.
        const auto decoded = RawSamplesOf("flac -d -s -c --force-raw-format --endian=little --sign=signed " +
                                              Quote(folder.pathFor(name)),
                                          c.stored / 8);
        ASSERT_TRUE(decoded);
        // A narrower source comes back shifted up into the stored depth. A 12-bit 5 stored in 16
        // bits becomes 5 << 4 = 80.
        std::vector<std::int32_t> expected(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            expected[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) << (c.stored - c.bits));
        EXPECT_EQ(*decoded, expected);
    }
}

TEST_F(FLACEncoderTest, ProcessingAndOutputFormats) {
    auto encoder = KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameFLAC);
    // 24-bit stereo at 96 kHz is processed as 24 bits in 4-byte slots, high-aligned, so one frame
    // is 8 bytes.
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(24, 2, 96000)));
    const AudioStreamBasicDescription &processing = *encoder->processingFormat()->streamDescription();
    EXPECT_EQ(processing.mBitsPerChannel, 24U);
    EXPECT_EQ(processing.mBytesPerFrame, 8U);
    EXPECT_EQ(processing.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    // The processing format therefore differs from the source format that was given.
    EXPECT_FALSE(encoder->processingFormat()->isEqual(*PCMFormat(24, 2, 96000)));

    // The layout of each channel count, in FLAC's channel order.
    const AudioChannelLayoutTag tags[] = {kAudioChannelLayoutTag_Mono,       kAudioChannelLayoutTag_Stereo,
                                          kAudioChannelLayoutTag_MPEG_3_0_A, kAudioChannelLayoutTag_WAVE_4_0_B,
                                          kAudioChannelLayoutTag_MPEG_5_0_A, kAudioChannelLayoutTag_MPEG_5_1_A,
                                          kAudioChannelLayoutTag_WAVE_6_1,   kAudioChannelLayoutTag_WAVE_7_1};
    for (UInt32 channels = 1; channels <= 8; ++channels) {
        // Each count from 1 to 8 gets the tag at index channels - 1; for example, 6 channels get
        // MPEG_5_1_A.
        const auto format = encoder->processingFormatForSourceFormat(PCMFormat(16, channels));
        ASSERT_TRUE(format);
        EXPECT_EQ(format->channelLayout()->layoutTag(), tags[channels - 1]) << channels;
    }
    // Neither of these source formats gets a processing format; the second has 9 channels, one
    // more than the table covers.
    for (const auto &refused : {PCMFormat(32, 2, 44100, 4, true), PCMFormat(16, 9)})
        EXPECT_FALSE(encoder->processingFormatForSourceFormat(refused));

    // The source depth, and the mFormatFlags value the test expects in the output format for that
    // depth.
    struct Depth {
        UInt32 bits;
        AudioFormatFlags flags;
    };
    for (const Depth depth : {Depth{16, 1}, Depth{8, 0}, Depth{24, 3}, Depth{32, 4}}) {
        auto opened =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameFLAC);
        ASSERT_TRUE(opened->setSourceFormat(PCMFormat(depth.bits, 1)));
        ASSERT_TRUE(opened->open());
        const AudioStreamBasicDescription &output = *opened->outputFormat()->streamDescription();
        EXPECT_EQ(output.mFormatID, kAudioFormatFLAC);
        EXPECT_EQ(output.mFormatFlags, depth.flags) << depth.bits;
        // Packets of 4096 frames, the block size that the frame-position test counts in.
        EXPECT_EQ(output.mFramesPerPacket, 4096U);
        EXPECT_EQ(opened->framePosition(), 0);
    }
}

// The helper receives samples right-aligned in 32-bit containers, hands them on right-aligned, and
// delivers them chunk by chunk through the callback.
TEST(FLACSampleChunks, NarrowSamplesReachLibFLACRightAlignedInChunksOfTheScratch) {
    std::vector<std::int32_t> samples(2000);
    // 256 << 16 in a 16-bit container is 256 once it is shifted right by 32 - 16 = 16 bits.
    samples[0] = 256 << 16;
    samples[1] = -256 * 65536;
    std::vector<std::uint32_t> calls;
    std::vector<std::int32_t> handed;
    // The fourth argument matches the frame count: 2000 stereo values make 1000 frames, which
    // arrive as 256 + 256 + 256 + 232.
    EXPECT_TRUE(kmr::flac::processRightAligned(samples.data(), 2, 16, 1000,
                                               [&](const std::int32_t *chunk, std::uint32_t frames) {
                                                   calls.push_back(frames);
                                                   // Each call carries 2 * frames values, because the
                                                   // data is stereo.
                                                   handed.insert(handed.end(), chunk, chunk + 2 * frames);
                                                   return true;
                                               }));
    EXPECT_EQ(calls, (std::vector<std::uint32_t>{256, 256, 256, 232}));
    ASSERT_EQ(handed.size(), 2000U);
    EXPECT_EQ(handed[0], 256);
    EXPECT_EQ(handed[1], -256);

    // A 24-bit container value of 256 is the sample 1; a refused chunk stops the rest.
    std::vector<std::int32_t> wide = {256, -256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int chunks = 0;
    // Eight channels and two frames at 24 bits: each value is shifted right by 8, so 256 becomes 1
    // and -256 becomes -1.
    EXPECT_FALSE(kmr::flac::processRightAligned(wide.data(), 8, 24, 2, [&](const std::int32_t *chunk, std::uint32_t) {
        EXPECT_EQ(chunk[0], 1);
        EXPECT_EQ(chunk[1], -1);
        // The first call makes chunks equal 1, and 1 > 1 is false, so the very first chunk is
        // refused and the helper returns false.
        return ++chunks > 1;
    }));
    EXPECT_EQ(chunks, 1);
}

TEST_F(FLACEncoderTest, WritesPaddingAndASeekTableForTheFramesToCome) {
    // 25 seconds of mono at 44100 Hz, which is 1,102,500 frames.
    const auto samples = Signal(44100 * 25, 1, 16);
    const auto source = PCMBuffer(PCMFormat(16, 1), samples, 16);
    ASSERT_TRUE(EncodeAll(*EncoderFor("plain.flac"), *source));
    // Passing the frame count up front is the only difference between the seekable file and the
    // plain one.
    ASSERT_TRUE(EncodeAll(*EncoderFor("seekable.flac"), *source, 44100 * 25));

    // Without the frame count there is no seek table, so the listing is empty. Both files get 8192
    // bytes of padding.
    EXPECT_EQ(Metaflac("plain.flac", "--list --block-type=SEEKTABLE"), "");
    EXPECT_NE(Metaflac("plain.flac", "--list --block-type=PADDING").find("length: 8192"), std::string::npos);
    const std::string seekable = Metaflac("seekable.flac", "--list --block-type=SEEKTABLE");
    // One point every ten seconds of samples.
    EXPECT_NE(seekable.find("seek points: 3"), std::string::npos) << seekable;
    // Points fall on block starts: 107 × 4096 = 438272 is the last start at or before 441000, and
    // 215 × 4096 = 880640 is the last before 882000.
    EXPECT_NE(seekable.find("point 1: sample_number=438272,"), std::string::npos) << seekable;
    EXPECT_NE(seekable.find("point 2: sample_number=880640,"), std::string::npos) << seekable;
    EXPECT_NE(Metaflac("seekable.flac", "--list --block-type=PADDING").find("length: 8192"), std::string::npos);
}

TEST_F(FLACEncoderTest, SettingsChooseLevelAndVerification) {
    const auto source = PCMBuffer(PCMFormat(16, 2), Signal(20000, 2, 16), 16);
    oslog::CaptureSink log;
    auto ignored = EncoderFor("ignored.flac");
    // Level 9 is rejected with an info log, and the file is still encoded.
    ignored->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyFLACCompressionLevel, 9}});
    ASSERT_TRUE(EncodeAll(*ignored, *source));
    EXPECT_TRUE(log.contains(oslog::Level::info, "Ignoring invalid FLAC compression level: 9"));

    auto fastest = EncoderFor("fastest.flac");
    // Level 0 together with verification must still produce a file that flac -t accepts.
    fastest->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyFLACCompressionLevel, 0},
                                                {KMRAudioEncodingSettingsKeyFLACVerifyEncoding, true}});
    ASSERT_TRUE(EncodeAll(*fastest, *source));
    EXPECT_TRUE(RunTool("flac -t -s " + Quote(folder.pathFor("fastest.flac"))));
    // Level 0 produces a larger file than the one where level 9 was ignored, which shows that the
    // level setting took effect.
    EXPECT_GT(std::filesystem::file_size(folder.pathFor("fastest.flac")),
              std::filesystem::file_size(folder.pathFor("ignored.flac")));
}

TEST_F(FLACEncoderTest, FramePositionFollowsTheFramesWritten) {
    auto encoder = EncoderFor("frames.flac");
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 1)));
    ASSERT_TRUE(encoder->open());
    EXPECT_EQ(encoder->framePosition(), 0);
    // encodeFromBuffer takes buffers in the processing format, so the source is converted first.
    // 4096 × 5 + 100 = 20580 frames make five full blocks and one block of 100.
    const auto buffer =
        Converted(*PCMBuffer(PCMFormat(16, 1), Signal(4096 * 5 + 100, 1, 16), 16), encoder->processingFormat());
    ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, buffer->frameLength()));
    const auto position = encoder->framePosition();
    // Only some blocks need to be out before finishing. The test requires at least three, because
    // the rest may still be held inside the encoder.
    EXPECT_GE(position, 3);
    ASSERT_TRUE(encoder->finishEncoding());
    // Six blocks of 4096 at most: the last one is frame 5.
    EXPECT_EQ(encoder->framePosition(), 5);
    EXPECT_TRUE(encoder->close());
}

TEST_F(FLACEncoderTest, OggFLACDecodesAndEachStreamHasASerialOfItsOwn) {
    const auto samples = Signal(10000, 2, 24);
    std::vector<std::uint32_t> serials;
    for (const char *name : {"one.oga", "two.oga"}) {
        auto encoder = EncoderFor(name);
        // The .oga extension picks the Ogg FLAC encoder.
        ASSERT_EQ(typeid(*encoder), typeid(KMROggFLACEncoder));
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(24, 2), samples, 24)));
        const auto decoded = RawSamplesOf(
            "flac -d -s -c --ogg --force-raw-format --endian=little --sign=signed " + Quote(folder.pathFor(name)), 3);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, samples);
        const auto bytes = ReadFile(folder.pathFor(name));
        ASSERT_GT(bytes.size(), 18U);
        // Every Ogg page starts with the capture pattern OggS.
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OggS");
        // Bytes 14 to 17 of an Ogg page header hold the stream serial number, in little-endian
        // order.
        serials.push_back(std::uint32_t(bytes[14]) | std::uint32_t(bytes[15]) << 8 | std::uint32_t(bytes[16]) << 16 |
                          std::uint32_t(bytes[17]) << 24);
    }
    // The same samples encoded twice must still get two different serial numbers.
    EXPECT_NE(serials[0], serials[1]);
}

TEST_F(FLACEncoderTest, AFailedOpenReleasesTheStreamEncoder) {
    // libFLAC refuses rates beyond 1048575 Hz when it initialises the stream.
    for (auto name : {KMRAudioEncoderNameFLAC, KMRAudioEncoderNameOggFLAC}) {
        oslog::CaptureSink log;
        auto encoder = KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), name);
        // 2,000,000 Hz is above the limit given in the comment above.
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2, 2000000)));
        // The open must fail with code 2 in the encoder's error domain, and the helper then checks
        // that nothing was left open.
        ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain, 2);
        EXPECT_TRUE(log.contains(oslog::Level::error, "_init_"));
    }
}

} // namespace
