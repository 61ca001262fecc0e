/*
 * Exercises the libsndfile encoder. It checks how the container and subtype are guessed or taken
 * from settings, exact round trips at several sample depths, narrowing done by libsndfile, channel
 * maps, refusals at open, completion into a memory target, and the losslessness the encoder
 * reports. EncoderFor makes an encoder from a file name in a per-test temporary directory, shows
 * the factory's error when creation fails, and applies settings before any format is set. Outputs
 * are checked with sndfile-info, ffmpeg, ffprobe and the engine's own libsndfile decoder, and
 * tests that need an external tool skip without it.
 */
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/sndfile/KMRLibsndfileDecoder.h"
#include "engine/encoding/sndfile/KMRLibsndfileEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class LibsndfileEncoderTest : public ::testing::Test {
protected:
    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name,
                                                std::optional<foundation::Dictionary> settings = std::nullopt) {
        foundation::NSErrorPtr error;
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name), &error);
        // When the factory returns nothing, its error description is shown with the failure.
        EXPECT_TRUE(encoder) << error->description();
        // The type check and the settings call would dereference a null encoder, so they run only
        // when one exists.
        if (encoder) {
            EXPECT_EQ(typeid(*encoder), typeid(KMRLibsndfileEncoder));
            encoder->setSettings(std::move(settings));
        }
        return encoder;
    }

    TemporaryDirectory folder;
};

TEST_F(LibsndfileEncoderTest, GuessesTheContainerFromTheExtensionAndTheSubtypeFromTheFormat) {
    SKIP_WITHOUT_TOOL("sndfile-info");
    // Capture starts before the encoder exists, so the guesses logged while encoding are kept.
    oslog::CaptureSink log;
    auto encoder = EncoderFor("guessed.wav");
    ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, 2), Signal(5000, 2, 16), 16)));
    const auto info = test_support::CommandOutput("sndfile-info " + Quote(folder.pathFor("guessed.wav")));
    ASSERT_TRUE(info);
    // In libsndfile's format word, 0x00010000 is WAV and 0x0002 is 16-bit PCM. So this is a 16-bit
    // WAVE file, matching the 16-bit source.
    EXPECT_NE(std::string(info->begin(), info->end()).find("Format      : 0x00010002"), std::string::npos);
    // Both guesses are reported at info level, not as errors.
    EXPECT_TRUE(log.contains(oslog::Level::info,
                             "KMRAudioEncodingSettingsKeyLibsndfileMajorFormat is not set: guessed 0x10000 based on "
                             "extension \"wav\""));
    EXPECT_TRUE(
        log.contains(oslog::Level::info, "KMRAudioEncodingSettingsKeyLibsndfileSubtype is not set: guessed 0x2"));
}

TEST_F(LibsndfileEncoderTest, AnExtensionOfAnotherCaseMatchesNoContainer) {
    oslog::CaptureSink log;
    // Extension matching is case-sensitive: "WAV" matches no container, so the guess is 0x0,
    // sf_open_virtual refuses it, and open fails with code 1.
    auto encoder = EncoderFor("upper.WAV");
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain, 1);
    EXPECT_TRUE(log.contains(oslog::Level::info, "guessed 0x0 based on extension \"WAV\""));
    EXPECT_TRUE(log.contains(oslog::Level::error, "sf_open_virtual failed: "));

    // Opening again reads the error texts that open reports for this failure.
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    foundation::NSErrorPtr error;
    EXPECT_FALSE(encoder->open(&error));
    EXPECT_EQ(error->localizedDescription(), "The requested output format is not supported by Libsndfile.");
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The format is not supported.");
}

TEST_F(LibsndfileEncoderTest, EveryDepthComesBackExactly) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        const char *name;
        unsigned bits;
        unsigned bytes;
        bool isFloat;
    };
    // 8-bit samples are signed, which WAVE cannot hold.
    const Case cases[] = {
        {"8.aiff", 8, 1, false},    {"20.wav", 20, 4, false},   {"24.wav", 24, 3, false}, {"32.caf", 32, 4, false},
        {"float.wav", 24, 4, true}, {"double.au", 24, 8, true}, {"12.w64", 12, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = Signal(6000, 2, c.bits, TonesWithPeaks{c.bits});
        // Float formats use the container's 32 or 64 bits. Integer formats keep their valid bits
        // inside a wider container, such as 20 bits in 4 bytes.
        const auto format = PCMFormat(c.isFloat ? c.bytes * 8 : c.bits, 2, 48000, c.bytes, c.isFloat);
        ASSERT_TRUE(EncodeAll(*EncoderFor(c.name), *PCMBuffer(format, samples, c.bits)));
        if (c.isFloat) {
            std::vector<double> expected;
            for (std::int32_t sample : samples)
                expected.push_back(std::ldexp(double(sample), 1 - int(c.bits)));
            EXPECT_EQ(FFmpegDoubles(folder.pathFor(c.name)), expected);
        } else {
            // Integer files must decode to exactly the input samples, compared after FullScale.
            EXPECT_EQ(FFmpegSamples(folder.pathFor(c.name)), FullScale(samples, c.bits));
        }
    }
}

TEST_F(LibsndfileEncoderTest, ASubtypeFromTheSettingsIsConvertedByLibsndfile) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    const auto samples = Signal(6000, 2, 24);
    // The PCM_16 subtype replaces the 24-bit subtype that would be guessed, which leaves
    // libsndfile to narrow the samples.
    auto encoder =
        EncoderFor("narrowed.wav", foundation::Dictionary{{KMRAudioEncodingSettingsKeyLibsndfileSubtype,
                                                           KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_16}});
    ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(24, 2), samples, 24)));
    // The file is decoded as 16-bit little-endian samples, two bytes each.
    const auto decoded = RawSamplesOf("ffmpeg -v error -i " + Quote(folder.pathFor("narrowed.wav")) + " -f s16le -", 2);
    ASSERT_TRUE(decoded);
    // The expectation is the top 16 of the 24 bits, an arithmetic shift by 8: 0x123456 gives
    // 0x1234. So libsndfile must truncate rather than round.
    std::vector<std::int32_t> top(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        top[i] = samples[i] >> 8;
    EXPECT_EQ(*decoded, top);
}

TEST_F(LibsndfileEncoderTest, TheLayoutReachesTheChannelMap) {
    SKIP_WITHOUT_TOOL("ffprobe");
    const auto layout = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    // 16-bit, six channels, 2 bytes per sample, carrying the MPEG 5.1 A layout.
    const auto format = PCMFormat(16, 6, 48000, 2, false, layout);
    ASSERT_TRUE(EncodeAll(*EncoderFor("surround.caf"), *PCMBuffer(format, Signal(1000, 6, 16), 16)));
    const auto probed = test_support::CommandOutput(
        "ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 " + Quote(folder.pathFor("surround.caf")));
    ASSERT_TRUE(probed);
    // FFmpeg names L R C LFE Ls Rs "5.1(side)".
    EXPECT_EQ(std::string(probed->begin(), probed->end()), "5.1(side)\n");
    // libsndfile reads the same speakers back.
    auto decoder = KMRAudioDecoder::initWithURL(folder.url("surround.caf"), KMRAudioDecoderNameLibsndfile);
    // The same file is read back through the engine's libsndfile decoder.
    ASSERT_TRUE(decoder && decoder->open());
    EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_MPEG_5_1_A);
}

TEST_F(LibsndfileEncoderTest, RefusesWhatItCannotWrite) {
    struct Case {
        const char *name;
        foundation::Value subtype;
        std::int64_t code;
    };
    // Each refusal here is error code 2; the unknown major format below fails with code 1 instead.
    const Case cases[] = {
        // Recognised, but no PCM: refused before libsndfile is asked.
        {"gsm.wav", KMRAudioEncodingSettingsValueLibsndfileSubtypeGSM610, 2},
        {"alac.caf", KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_16, 2},
        // A text that is not the constant is no subtype at all.
        {"text.wav", foundation::Value("PCM_16"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder =
            EncoderFor(c.name, foundation::Dictionary{{KMRAudioEncodingSettingsKeyLibsndfileSubtype, c.subtype}});
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 1)));
        ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain, c.code);
    }

    oslog::CaptureSink log;
    // A major format written as text is logged and ignored, and open then fails with code 1.
    auto encoder = EncoderFor("text.wav", foundation::Dictionary{{KMRAudioEncodingSettingsKeyLibsndfileMajorFormat,
                                                                  foundation::Value("WAV")}});
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 1)));
    ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain, 1);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Ignoring unknown libsndfile major format: WAV"));

    // Refused sources: 16-bit float samples and 64-bit integer samples.
    for (const auto &format : {PCMFormat(16, 2, 44100, 2, true), PCMFormat(64, 2, 44100, 8)})
        EXPECT_FALSE(encoder->processingFormatForSourceFormat(format));
    // A 20-bit source in 4-byte containers is processed as packed 24-bit, 3 bytes per sample,
    // which makes 6 bytes per stereo frame.
    const auto wide = encoder->processingFormatForSourceFormat(PCMFormat(20, 2, 44100, 4));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->streamDescription()->mBitsPerChannel, 24U);
    EXPECT_EQ(wide->streamDescription()->mBytesPerFrame, 6U);
}

TEST_F(LibsndfileEncoderTest, FinishCompletesTheFileInAMemoryTarget) {
    auto target = KMROutputTarget::dataOutputTarget();
    auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameLibsndfile);
    // WAV and the default endianness are set explicitly, because a memory target has no extension
    // to guess from.
    encoder->setSettings(foundation::Dictionary{
        {KMRAudioEncodingSettingsKeyLibsndfileMajorFormat, KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV},
        {KMRAudioEncodingSettingsKeyLibsndfileFileEndian, KMRAudioEncodingSettingsValueLibsndfileFileEndianDefault}});
    const auto samples = Signal(7000, 2, 16);
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    ASSERT_TRUE(encoder->open());
    // Once open, the 16-bit PCM WAV output counts as lossless.
    EXPECT_TRUE(encoder->encodingIsLossless());
    const auto buffer = Converted(*PCMBuffer(PCMFormat(16, 2), samples, 16), encoder->processingFormat());
    ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 7000));
    ASSERT_TRUE(encoder->finishEncoding());
    // finishEncoding completes the file and leaves the encoder no longer open. The memory target,
    // however, stays open and already holds the whole file.
    EXPECT_FALSE(encoder->isOpen());
    EXPECT_EQ(encoder->framePosition(), 7000);

    const auto data = target->data();
    ASSERT_TRUE(data);
    // Decoding straight from memory shows the finished header records the full 7000 frames.
    auto decoder = KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithData(*data));
    ASSERT_TRUE(decoder && decoder->open());
    EXPECT_EQ(decoder->frameLength(), 7000);
    // Decoded values are compared with the integer samples converted to double.
    std::vector<double> expected(samples.begin(), samples.end());
    EXPECT_EQ(DecodeAll(*decoder), expected);

    EXPECT_TRUE(encoder->close());
    EXPECT_FALSE(target->isOpen());
    // close leaves the frame count unchanged.
    EXPECT_EQ(encoder->framePosition(), 7000);
}

TEST_F(LibsndfileEncoderTest, LosslessnessFollowsTheChosenFormat) {
    struct Case {
        bool flac;
        std::shared_ptr<avfaudio::AVAudioFormat> format;
        bool lossless;
        AudioFormatID formatID;
    };
    // Float subtypes leave the engine's identifier of libsndfile streams in place.
    const Case cases[] = {
        {true, PCMFormat(24, 1), true, kAudioFormatFLAC},
        {false, PCMFormat(16, 1), true, kAudioFormatLinearPCM},
        {false, PCMFormat(32, 1, 44100, 4, true), false, FourCC("SNDF")},
    };
    for (const Case &c : cases) {
        auto encoder =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameLibsndfile);
        // Before open no format is chosen, and the encoder does not report lossless.
        EXPECT_FALSE(encoder->encodingIsLossless());
        encoder->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyLibsndfileMajorFormat,
                                                     c.flac ? KMRAudioEncodingSettingsValueLibsndfileMajorFormatFLAC
                                                            : KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV}});
        ASSERT_TRUE(encoder->setSourceFormat(c.format));
        ASSERT_TRUE(encoder->open());
        EXPECT_EQ(encoder->encodingIsLossless(), c.lossless);
        // The output format's identifier follows the chosen container and subtype, as listed in
        // the table.
        EXPECT_EQ(encoder->outputFormat()->streamDescription()->mFormatID, c.formatID);
    }
}

} // namespace
