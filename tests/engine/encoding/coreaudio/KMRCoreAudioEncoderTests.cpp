/*
 * Tests the Core Audio encoder by writing files into a temporary folder and inspecting them with
 * ffprobe and ffmpeg. It covers the file type and codec chosen from an extension or from settings,
 * lossless round trips, the layout of linear PCM, converter properties that tune the bit rate, and
 * the errors returned when the type, the format or the target cannot work. The fixture skips every
 * test when ffprobe is absent; tests that decode also need ffmpeg. EncoderFor always names the
 * Core Audio encoder and applies the settings, possibly none, before any source format or open.
 */
#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"
#include "engine/encoding/coreaudio/KMRCoreAudioEncoder.h"
#include "platform/audiotoolbox/AudioConverter.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class CoreAudioEncoderTest : public ::testing::Test {
protected:
    // Skipping in SetUp means no test body runs without ffprobe.
    void SetUp() override { SKIP_WITHOUT_TOOL("ffprobe"); }

    // The encoder name is fixed, so the extension alone cannot pick another encoder.
    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name,
                                                std::optional<foundation::Dictionary> settings = std::nullopt) {
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name), KMRAudioEncoderNameCoreAudio);
        encoder->setSettings(std::move(settings));
        return encoder;
    }

    // Asks ffprobe for the given entries with section wrappers and keys dropped, one value per
    // line, so results compare against text such as aac followed by a newline. A failed run yields
    // a marker text that no expected value matches.
    std::string Probe(const std::string &name, const std::string &entries) {
        const auto output = test_support::CommandOutput("ffprobe -v error -show_entries " + entries +
                                                        " -of default=nw=1:nk=1 " + Quote(folder.pathFor(name)));
        return output ? std::string(output->begin(), output->end()) : "(ffprobe failed)";
    }

    TemporaryDirectory folder;
};

TEST_F(CoreAudioEncoderTest, AnM4AWithoutSettingsIsAACOfTheSourceLength) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // Two seconds plus 123 frames, 88323 in all, which is not a whole number of 1024-frame AAC
    // packets, so the file itself must record where the audio ends.
    constexpr std::size_t kFrames = 44100 * 2 + 123;
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    // No encoder name and no settings: both the file type and the codec come from the extension,
    // as the two log lines checked below show.
    auto encoder = KMRAudioEncoder::initWithURL(folder.url("plain.m4a"), &error);
    ASSERT_TRUE(encoder) << error->description();
    // typeid compares the exact dynamic type, so a subclass of KMRCoreAudioEncoder would not pass.
    ASSERT_EQ(typeid(*encoder), typeid(KMRCoreAudioEncoder));
    ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, 2), Signal(kFrames, 2, 16), 16)));
    EXPECT_TRUE(log.contains(oslog::Level::info, "guessed 'm4af' based on extension \"m4a\""));
    EXPECT_TRUE(log.contains(oslog::Level::info, "guessed 'aac ' based on format 'm4af'"));

    // ffprobe's duration_ts must equal the source frame count exactly, not a count rounded up to
    // whole packets.
    EXPECT_EQ(Probe("plain.m4a", "stream=codec_name,duration_ts"), "aac\n" + std::to_string(kFrames) + "\n");
    EXPECT_TRUE(RunTool("ffmpeg -v error -i " + Quote(folder.pathFor("plain.m4a")) + " -f null -"));
    // The engine's decoder of the audio-file services stops where the edit list says.
    auto decoder = KMRAudioDecoder::initWithURL(folder.url("plain.m4a"), KMRAudioDecoderNameCoreAudio);
    ASSERT_TRUE(decoder && decoder->open());
    EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));
    EXPECT_EQ(DecodedFrames(folder.pathFor("plain.m4a")), kFrames);
}

TEST_F(CoreAudioEncoderTest, AppleLosslessKeepsEverySampleAndNamesTheSourceDepth) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        const char *name;
        unsigned bits;
        AudioFormatFlags flags;
    };
    // The expected flags are the Apple Lossless flags naming a 16-bit source (1) and a 24-bit
    // source (3).
    for (const Case c : {Case{"16.m4a", 16, 1}, Case{"24.caf", 24, 3}}) {
        SCOPED_TRACE(c.name);
        const auto samples = Signal(20000, 2, c.bits, TonesWithPeaks{c.bits});
        auto encoder = EncoderFor(
            c.name, foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatAppleLossless}});
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(c.bits, 2, 44100, 4)));
        // This first encoder is only opened and closed to read its output format; a second, fresh
        // encoder writes the file.
        ASSERT_TRUE(encoder->open());
        EXPECT_EQ(encoder->outputFormat()->streamDescription()->mFormatFlags, c.flags);
        EXPECT_TRUE(encoder->encodingIsLossless());
        ASSERT_TRUE(encoder->close());
        ASSERT_TRUE(EncodeAll(*EncoderFor(c.name, foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatID,
                                                                          kAudioFormatAppleLossless}}),
                              *PCMBuffer(PCMFormat(c.bits, 2, 44100, 4), samples, c.bits)));
        EXPECT_EQ(Probe(c.name, "stream=codec_name"), "alac\n");
        EXPECT_EQ(FFmpegSamples(folder.pathFor(c.name)), FullScale(samples, c.bits));
    }
    // A 28-bit source given explicit flags of 3 still comes out with flags of 1, so the settings'
    // flags do not override what the encoder picks.
    auto wide = EncoderFor(
        "28.m4a", foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatAppleLossless},
                                         {KMRAudioEncodingSettingsKeyCoreAudioFormatFlags, 3}});
    ASSERT_TRUE(wide->setSourceFormat(PCMFormat(28, 2, 44100, 4)));
    ASSERT_TRUE(wide->open());
    EXPECT_EQ(wide->outputFormat()->streamDescription()->mFormatFlags, 1U);
}

TEST_F(CoreAudioEncoderTest, EveryWrittenTypeHoldsWhatItWasGiven) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // S is packed signed integer; with the big-endian bit added it describes the 24-bit AIFF case.
    constexpr AudioFormatFlags S = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    struct Case {
        const char *name;
        std::optional<foundation::Dictionary> settings;
        const char *codec;
        bool lossless;
    };
    // Cases without settings rely on the extension for both type and codec. Lossless cases are
    // checked sample for sample; the lossy AAC and mu-law ones only for yielding at least as many
    // samples as the source.
    const Case cases[] = {
        {"a.flac", std::nullopt, "flac", true},
        {"a.aac", std::nullopt, "aac", false},
        {"a.mp4", std::nullopt, "aac", false},
        {"a.aiff",
         foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatFlags, S | kAudioFormatFlagIsBigEndian},
                                {KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel, 24}},
         "pcm_s24be", true},
        {"a.caf",
         foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatFlags, kAudioFormatFlagsNativeFloatPacked},
                                {KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel, 32}},
         "pcm_f32le", true},
        {"a.au", foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatULaw}}, "pcm_mulaw",
         false},
    };
    const auto samples = Signal(12000, 2, 24, TonesWithPeaks{9});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = EncoderFor(c.name, c.settings);
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(24, 2, 44100, 4), samples, 24)));
        EXPECT_EQ(Probe(c.name, "stream=codec_name"), std::string(c.codec) + "\n");
        const auto decoded = FFmpegSamples(folder.pathFor(c.name));
        ASSERT_TRUE(decoded);
        if (c.lossless)
            EXPECT_EQ(*decoded, FullScale(samples, 24));
        else
            EXPECT_GE(decoded->size(), samples.size());
    }
}

TEST_F(CoreAudioEncoderTest, LinearPCMOfTheSettingsDepth) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    const auto samples = Signal(9000, 2, 20);
    const foundation::Dictionary settings{
        {KMRAudioEncodingSettingsKeyCoreAudioFileTypeID, kAudioFileWAVEType},
        {KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatLinearPCM},
        {KMRAudioEncodingSettingsKeyCoreAudioFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked},
        {KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel, 20},
    };
    auto encoder = EncoderFor("20.wav", settings);
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(20, 2, 48000, 4)));
    ASSERT_TRUE(encoder->open());
    const AudioStreamBasicDescription &output = *encoder->outputFormat()->streamDescription();
    // Packed 20-bit samples take 3 bytes each, so two channels make 6 bytes per frame and per
    // one-frame packet.
    EXPECT_EQ(output.mBytesPerFrame, 6U);
    EXPECT_EQ(output.mBytesPerPacket, 6U);
    EXPECT_EQ(output.mFramesPerPacket, 1U);
    ASSERT_TRUE(encoder->close());

    // A fresh encoder again, since the first one was only opened to read its format.
    ASSERT_TRUE(EncodeAll(*EncoderFor("20.wav", settings), *PCMBuffer(PCMFormat(20, 2, 48000, 4), samples, 20)));
    EXPECT_EQ(FFmpegSamples(folder.pathFor("20.wav")), FullScale(samples, 20));
}

TEST_F(CoreAudioEncoderTest, ConverterSettingsTuneTheEncoder) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // Ten seconds, so the file size in bits divided by 10 approximates bits per second; the 10%
    // tolerance absorbs container overhead.
    constexpr std::size_t kFrames = 44100 * 10;
    const auto source = PCMBuffer(PCMFormat(16, 2), Signal(kFrames, 2, 16, TonesWithPeaks{3}), 16);
    oslog::CaptureSink log;
    auto encoder = EncoderFor(
        "192.m4a", foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings,
                                           foundation::Dictionary{{"brat", 192000}, {"zzzz", 1}}}});
    ASSERT_TRUE(EncodeAll(*encoder, *source));
    // The unknown property ID is logged and skipped, while the known 'brat' still takes effect.
    EXPECT_TRUE(log.contains(oslog::Level::info, "Ignoring unknown AudioConverterPropertyID: 2054847098 'zzzz'"));
    const double bitRate = double(std::filesystem::file_size(folder.pathFor("192.m4a"))) * 8 / 10;
    EXPECT_NEAR(bitRate, 192000, 192000 * 0.1);

    // A quality of variable bit rate instead: the higher, the more bits.
    const auto brief = PCMBuffer(PCMFormat(16, 2), Signal(44100 * 2, 2, 16, TonesWithPeaks{3}), 16);
    for (const char *name : {"low.m4a", "high.m4a"}) {
        // Quality 0 and 127 are tried; the high file must come out more than twice the size of the
        // low one.
        const bool high = name[0] == 'h';
        auto variable =
            EncoderFor(name, foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings,
                                                     foundation::Dictionary{{"vbrq", high ? 127 : 0}}}});
        ASSERT_TRUE(EncodeAll(*variable, *source));
    }
    EXPECT_GT(std::filesystem::file_size(folder.pathFor("high.m4a")),
              2 * std::filesystem::file_size(folder.pathFor("low.m4a")));

    // A property the codec does not use ends the open with its status, and leaves nothing open.
    auto lossless = EncoderFor(
        "brat.m4a", foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatAppleLossless},
                                           {KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings,
                                            foundation::Dictionary{{"brat", 192000}}}});
    ASSERT_TRUE(lossless->setSourceFormat(PCMFormat(16, 2)));
    // For Apple Lossless the converter rejects 'brat' with
    // kAudioConverterErr_PropertyNotSupported, and that status becomes the open's error in the
    // OSStatus domain.
    ExpectOpenFailsAndLeavesNothingOpen(*lossless, foundation::NSOSStatusErrorDomain,
                                        kAudioConverterErr_PropertyNotSupported);
    EXPECT_TRUE(log.contains(oslog::Level::error, "AudioConverterSetProperty ('brat') failed: 1886547824 'prop'"));

    // Linear PCM has no converter to tune.
    auto pcm = EncoderFor("pcm.caf",
                          foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatFlags,
                                                  kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked},
                                                 {KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel, 16},
                                                 {KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings,
                                                  foundation::Dictionary{{"brat", 192000}}}});
    ASSERT_TRUE(EncodeAll(*pcm, *PCMBuffer(PCMFormat(16, 2), Signal(100, 2, 16), 16)));
    // For PCM the setting is no error: the missing converter is only logged and encoding succeeds.
    EXPECT_TRUE(log.contains(oslog::Level::info, "kExtAudioFileProperty_AudioConverter is null"));
}

TEST_F(CoreAudioEncoderTest, FinishFailsWhenTheTargetCannotHoldTheFile) {
    // 1000 bytes of room, while 1000 stereo 16-bit frames are 4000 bytes of data; encodeFromBuffer
    // still returns true, and the failure shows only at finishEncoding.
    std::vector<std::uint8_t> room(1000);
    auto encoder = KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::outputTargetWithBuffer(room.data(), 1000),
                                                         KMRAudioEncoderNameCoreAudio);
    encoder->setSettings(foundation::Dictionary{
        {KMRAudioEncodingSettingsKeyCoreAudioFileTypeID, kAudioFileWAVEType},
        {KMRAudioEncodingSettingsKeyCoreAudioFormatID, kAudioFormatLinearPCM},
        {KMRAudioEncodingSettingsKeyCoreAudioFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked},
        {KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel, 16}});
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    ASSERT_TRUE(encoder->open());
    const auto buffer = PCMBuffer(PCMFormat(16, 2), Signal(1000, 2, 16), 16);
    ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 1000));
    EXPECT_EQ(encoder->framePosition(), 1000);
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    EXPECT_FALSE(encoder->finishEncoding(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), kAudioFileUnspecifiedError);
    // The failure surfaces when the audio file is disposed, and that status becomes the error code
    // in the OSStatus domain.
    EXPECT_TRUE(log.contains(oslog::Level::error, "ExtAudioFileDispose failed: 2003334207 'wht?'"));
    // The handles are gone; the position stays; close closes the target.
    EXPECT_FALSE(encoder->isOpen());
    EXPECT_EQ(encoder->framePosition(), 1000);
    EXPECT_TRUE(encoder->close());
}

// Open fails with code 1 in the encoder's domain when no file type follows from the extension,
// including when there is none, or when the type has no format to encode; each error carries the
// URL and a description and suggestion for the user.
TEST_F(CoreAudioEncoderTest, SettingsThatCannotBeResolvedExplainThemselves) {
    struct Case {
        const char *name;
        std::optional<foundation::Dictionary> settings;
        std::string description;
        std::string suggestion;
    };
    const Case cases[] = {
        {"a.xyz", std::nullopt, "The type of the file \u201Ca.xyz\u201D could not be determined.",
         "The file's extension does not match any known file type."},
        {"untyped", std::nullopt, "The type of the file \u201Cuntyped\u201D could not be determined.",
         "The file's extension does not match any known file type."},
        // MP3 files are read, not written.
        {"a.mp3", foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFileTypeID, kAudioFileMP3Type}},
         "The file \u201Ca.mp3\u201D is an unsupported audio format.",
         "There are no supported audio formats for encoding files of this type."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = EncoderFor(c.name, c.settings);
        // The source format is accepted; the problem shows only at open.
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
        foundation::NSErrorPtr error;
        EXPECT_FALSE(encoder->open(&error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
        EXPECT_EQ(error->code(), 1);
        EXPECT_EQ(error->localizedDescription(), c.description);
        EXPECT_EQ(error->localizedRecoverySuggestion(), c.suggestion);
        EXPECT_EQ(error->url(), folder.url(c.name));
        EXPECT_FALSE(encoder->isOpen());
    }

    // A data format the file type cannot take is refused by the audio-file services.
    auto littleAIFF =
        EncoderFor("a.aiff", foundation::Dictionary{{KMRAudioEncodingSettingsKeyCoreAudioFormatFlags,
                                                     kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked},
                                                    {KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel, 16}});
    // Without the big-endian flag the integer data is little-endian, which AIFF does not take,
    // unlike the a.aiff case in EveryWrittenTypeHoldsWhatItWasGiven.
    ASSERT_TRUE(littleAIFF->setSourceFormat(PCMFormat(16, 2)));
    ExpectOpenFailsAndLeavesNothingOpen(*littleAIFF, foundation::NSOSStatusErrorDomain,
                                        kAudioFileUnsupportedDataFormatError);
}

} // namespace
