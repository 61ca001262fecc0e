/*
 * Checks the WavPack encoder against the wvunpack tool. Every depth must decode to the source and
 * pass the MD5 check. A length unknown at open must be written into the first block at the finish.
 * Compression levels and channel masks must show in wvunpack's file info, and the processing
 * formats are checked too. The fixture skips without wvunpack, makes encoders from .wv file names
 * in a temporary folder, and splits the output of `wvunpack -f` into fields by position.
 */
#include "engine/encoding/KMRAudioConverter.h"
#include "engine/encoding/wavpack/KMRWavPackEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/engine/encoding/SeekFailingTarget.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class WavPackEncoderTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_TOOL("wvunpack"); }

    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name,
                                                std::optional<foundation::Dictionary> settings = std::nullopt) {
        // No MIME type is given, so the encoder is chosen from the .wv extension, and typeid
        // checks the result.
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name));
        EXPECT_EQ(typeid(*encoder), typeid(KMRWavPackEncoder));
        encoder->setSettings(std::move(settings));
        return encoder;
    }

    std::string Text(const std::string &command) {
        // Standard error is merged into the output. A failed command gives a text naming the
        // command, so a failed assertion prints something useful.
        const auto output = test_support::CommandOutput(command + " 2>&1");
        return output ? std::string(output->begin(), output->end()) : "(" + command + " failed)";
    }

    // The fields of `wvunpack -f`: rate, bits, "int", channels, channel mask, total samples, MD5,
    // encoder version, mode flags, name.
    std::vector<std::string> Info(const std::string &name) {
        std::vector<std::string> fields;
        // Fields are split on ';' and indexed by position. The tests use index 1 for bits, 4 for
        // channel mask, 5 for total samples and 8 for mode flags.
        std::istringstream line(Text("wvunpack -f " + Quote(folder.pathFor(name))));
        for (std::string field; std::getline(line, field, ';');)
            fields.push_back(field);
        return fields;
    }

    TemporaryDirectory folder;
};

TEST_F(WavPackEncoderTest, EveryDepthDecodesToTheSourceAndPassesItsMD5Check) {
    struct Case {
        unsigned bits;
        unsigned channels;
    };
    for (const Case c : {Case{8, 1}, Case{16, 2}, Case{24, 2}, Case{32, 2}, Case{20, 3}}) {
        const std::string name = std::to_string(c.bits) + "-" + std::to_string(c.channels) + ".wv";
        SCOPED_TRACE(name);
        const auto samples = Signal(30000, c.channels, c.bits, TonesWithPeaks{c.bits});
        auto encoder = EncoderFor(name);
        // An estimate of 0 means the length is unknown when the file opens. The 1000 is passed as
        // the last argument.
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(c.bits, c.channels), samples, c.bits), 0, 1000));
        EXPECT_EQ(encoder->framePosition(), 30000);

        // -m makes wvunpack print the MD5 stored in the file next to the MD5 of what it unpacks.
        // The check for "original md5" shows that the encoder stored one.
        const std::string verified = Text("wvunpack -v -m " + Quote(folder.pathFor(name)));
        EXPECT_NE(verified.find("original md5"), std::string::npos) << verified;
        EXPECT_TRUE(RunTool("wvunpack -q -v -m " + Quote(folder.pathFor(name)))) << verified;
        const auto md5 = [&](const std::string &label) {
            const std::size_t at = verified.find(label);
            // Takes a fixed 34 characters after each label. A missing label gives "none", but the
            // check above already requires the original MD5 to be present.
            return at == std::string::npos ? std::string("none") : verified.substr(at + label.size(), 34);
        };
        EXPECT_EQ(md5("original md5:"), md5("unpacked md5:")) << verified;

        // Raw output holds each sample left-justified in its bytes, and 8-bit samples unsigned.
        const unsigned bytes = (c.bits + 7) / 8;
        const auto decoded = RawSamplesOf("wvunpack -q -r -o - " + Quote(folder.pathFor(name)), bytes);
        ASSERT_TRUE(decoded);
        std::vector<std::int32_t> expected(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            expected[i] = bytes == 1 ? std::int8_t(std::uint8_t(samples[i] + 128))
                                     : std::int32_t(std::uint32_t(samples[i]) << (bytes * 8 - c.bits));
        EXPECT_EQ(*decoded, expected);
        // The file records the source depth, for example 20, not the 24 bits of its container.
        EXPECT_EQ(Info(name).at(1), std::to_string(c.bits));
    }
}

TEST_F(WavPackEncoderTest, AnUnknownLengthIsWrittenIntoTheFirstBlockAtTheEnd) {
    const auto source = PCMBuffer(PCMFormat(16, 2), Signal(44100 * 3 + 17, 2, 16), 16);
    // Both an unknown length (0) and a wrong one (1000) must end with the true count of 132317
    // samples in the file.
    for (const std::int64_t estimate : {std::int64_t(0), std::int64_t(1000)}) {
        const std::string name = "estimate-" + std::to_string(estimate) + ".wv";
        ASSERT_TRUE(EncodeAll(*EncoderFor(name), *source, estimate));
        EXPECT_EQ(Info(name).at(5), std::to_string(44100 * 3 + 17)) << name;
        EXPECT_TRUE(RunTool("wvunpack -q -v " + Quote(folder.pathFor(name))));
    }

    // Rewriting needs a seek back to the start, which an exact estimate spares.
    for (const std::int64_t estimate : {std::int64_t(0), std::int64_t(44100 * 3 + 17)}) {
        SCOPED_TRACE(estimate);
        auto target = std::make_shared<SeekFailingTarget>();
        auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameWavPack);
        ASSERT_TRUE(encoder->setSourceFormat(source->format()));
        encoder->setEstimatedFramesToEncode(estimate);
        ASSERT_TRUE(encoder->open());
        // The source is converted to the encoder's processing format first, because the encoder
        // takes only that format.
        const auto processing = Converted(*source, encoder->processingFormat());
        ASSERT_TRUE(encoder->encodeFromBuffer(*processing, processing->frameLength()));
        foundation::NSErrorPtr error;
        EXPECT_EQ(encoder->finishEncoding(&error), estimate != 0);
        EXPECT_EQ(target->seeks(), estimate == 0 ? 1 : 0);
        if (estimate == 0) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), ESPIPE);
        }
        EXPECT_TRUE(encoder->close());
    }
}

TEST_F(WavPackEncoderTest, CompressionLevelAndChannelMask) {
    struct Case {
        const char *name;
        std::optional<foundation::Value> level;
        const char *mode;
    };
    // Each level must give its own mode flags in wvunpack's info. Text that matches no level
    // constant falls back to normal's flags and is logged at info level.
    const Case cases[] = {
        {"normal", std::nullopt, "0x802"},
        {"fast", KMRAudioEncodingSettingsValueWavPackCompressionLevelFast, "0x842"},
        {"high", KMRAudioEncodingSettingsValueWavPackCompressionLevelHigh, "0x822"},
        {"very-high", KMRAudioEncodingSettingsValueWavPackCompressionLevelVeryHigh, "0xc22"},
        // Only the constant itself names a level.
        {"very-high-text", foundation::Value("Very High"), "0x802"},
    };
    const auto source = PCMBuffer(PCMFormat(16, 2), Signal(20000, 2, 16), 16);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink log;
        const std::string name = std::string(c.name) + ".wv";
        std::optional<foundation::Dictionary> settings;
        if (c.level)
            settings = foundation::Dictionary{{KMRAudioEncodingSettingsKeyWavPackCompressionLevel, *c.level}};
        ASSERT_TRUE(EncodeAll(*EncoderFor(name, settings), *source));
        EXPECT_EQ(Info(name).at(8), c.mode);
        // The "ignoring" message must appear only for the text case.
        EXPECT_EQ(log.contains(oslog::Level::info, "Ignoring unknown WavPack compression level: Very High"),
                  std::string(c.name) == "very-high-text");
    }

    struct Layout {
        unsigned channels;
        std::shared_ptr<avfaudio::AVAudioChannelLayout> layout;
        const char *mask;
    };
    // A 5.1 layout must give a mask of 0x3f. Without a layout, mono gives 0x1 and stereo 0x3,
    // while three channels give 0x0.
    const Layout layouts[] = {
        {6, avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A), "0x3f"},
        {1, nullptr, "0x1"},
        {2, nullptr, "0x3"},
        {3, nullptr, "0x0"},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.channels);
        const std::string name = "mask-" + std::to_string(l.channels) + ".wv";
        auto encoder = EncoderFor(name);
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(24, l.channels, 48000, 0, false, l.layout),
                                                   Signal(4800, l.channels, 24), 24)));
        EXPECT_EQ(Info(name).at(4), l.mask);
    }
}

TEST_F(WavPackEncoderTest, ProcessingFormats) {
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameWavPack);
    // The listed 32-bit format and 33 channels are both refused with a null result.
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(32, 2, 44100, 4, true)));
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 33)));
    const auto stereo = encoder->processingFormatForSourceFormat(PCMFormat(16, 2));
    ASSERT_TRUE(stereo);
    const AudioStreamBasicDescription &format = *stereo->streamDescription();
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsSignedInteger);
    EXPECT_EQ(format.mBitsPerChannel, 16U);
    // 16-bit samples are held unpacked, so two channels take 8 bytes per frame, 4 per sample.
    EXPECT_EQ(format.mBytesPerFrame, 8U);
    EXPECT_FALSE(stereo->channelLayout());
    const auto surround = encoder->processingFormatForSourceFormat(
        PCMFormat(16, 6, 44100, 0, false,
                  avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A)));
    ASSERT_TRUE(surround);
    // A 5.1 layout becomes a channel bitmap of 0x3F, which matches the mask written into the file
    // in the test above.
    EXPECT_EQ(surround->channelLayout()->layoutTag(), kAudioChannelLayoutTag_UseChannelBitmap);
    EXPECT_EQ(surround->channelLayout()->layout()->mChannelBitmap, 0x3FU);
}

} // namespace
