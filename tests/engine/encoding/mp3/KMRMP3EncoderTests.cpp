/*
 * Tests the MP3 encoder by encoding generated or WAVE signals and checking the files with ffmpeg,
 * ffprobe, mpg123 and, in one test, the lame tool. The Encode helper creates an encoder from an
 * .mp3 URL, expects it to be the MP3 class, applies optional settings and encodes 16-bit PCM.
 * Probe reads single stream entries through ffprobe. The tests cover exact decoded lengths through
 * the LAME tag frame, average-bitrate units and clamping, logging of conflicting or invalid
 * settings, the channel limit, and a finish that fails when the target cannot seek.
 */
#include "engine/encoding/mp3/KMRMP3Encoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/engine/encoding/SeekFailingTarget.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class MP3EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("ffprobe");
        SKIP_WITHOUT_TOOL("mpg123");
    }

    // Encodes the signal into the file with the settings given.
    bool Encode(const std::string &name, const std::vector<std::int32_t> &samples, UInt32 channels, double rate,
                std::optional<foundation::Dictionary> settings = std::nullopt) {
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name));
        EXPECT_EQ(typeid(*encoder), typeid(KMRMP3Encoder));
        // When no settings are given, nullopt is passed on as it is.
        encoder->setSettings(std::move(settings));
        return EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, channels, rate), samples, 16));
    }

    std::string Probe(const std::string &name, const std::string &entries) {
        // The option -of default=nw=1:nk=1 prints only the values, one per line, with no section
        // wrappers or key names; this is why results compare to texts such as "192000\n".
        const auto output =
            test_support::CommandOutput("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                        " -of default=nw=1:nk=1 " + Quote(folder.pathFor(name)));
        return output ? std::string(output->begin(), output->end()) : "(ffprobe failed)";
    }

    TemporaryDirectory folder;
};

// The correlation of two equally long signals.
double Correlation(const std::vector<double> &a, const std::vector<double> &b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

TEST_F(MP3EncoderTest, DecodersGiveBackExactlyTheFramesEncodedThroughTheLAMETagFrame) {
    struct Case {
        double rate;
        UInt32 channels;
    };
    for (const Case c : {Case{44100, 2}, Case{48000, 1}}) {
        const std::string name = std::to_string(int(c.rate)) + "-" + std::to_string(c.channels) + ".mp3";
        SCOPED_TRACE(name);
        // Two seconds plus 123 frames, for example 88323 at 44100 Hz. This is not a multiple of
        // the 1152-frame MP3 frame, so the decoders must trim padding to return the exact length.
        const std::size_t frames = std::size_t(c.rate) * 2 + 123;
        const auto samples = Signal(frames, c.channels, 16, Chord{c.rate});
        ASSERT_TRUE(Encode(name, samples, c.channels, c.rate));

        // Without an ID3v2 tag the stream starts at 0, and so does the LAME tag frame written over
        // the reserved first frame.
        const auto bytes = ReadFile(folder.pathFor(name));
        ASSERT_GT(bytes.size(), 400U);
        EXPECT_EQ(bytes[0], 0xFF);
        // Both tag strings must appear within the first 400 bytes.
        const std::string first(bytes.begin(), bytes.begin() + 400);
        EXPECT_NE(first.find("Info"), std::string::npos);
        EXPECT_NE(first.find("LAME3.100"), std::string::npos);

        const auto ffmpeg = FFmpegSamples(folder.pathFor(name));
        ASSERT_TRUE(ffmpeg);
        // samples.size() counts interleaved values, so for stereo it is twice the frame count.
        // ffmpeg and mpg123 must both return exactly that many.
        EXPECT_EQ(ffmpeg->size(), samples.size());
        // mpg123 -s writes raw samples to standard output, 2 bytes each.
        const auto mpg123 = RawSamplesOf("mpg123 -q -s " + Quote(folder.pathFor(name)), 2);
        ASSERT_TRUE(mpg123);
        EXPECT_EQ(mpg123->size(), samples.size());
        // This count is in frames, not interleaved values.
        EXPECT_EQ(DecodedFrames(folder.pathFor(name)), frames);

        // Aligned, so it sounds like the input.
        std::vector<double> in(samples.begin(), samples.end()), out(mpg123->begin(), mpg123->end());
        // The correlation needs equal lengths; a mismatch has already been reported by the size
        // checks above.
        if (out.size() == in.size()) {
            // A high score means the decoded signal lines up with the input, so the encoder delay
            // has been removed.
            EXPECT_GT(Correlation(in, out), 0.95);
        }
    }
}

// LAME's average bitrate lands some 5 % below its target on these signals, as the lame tool's does:
// each is checked against the tool's stream for the same target, and loosely against the target.
TEST_F(MP3EncoderTest, AverageBitrateIsTakenInKilobitsOrBitsAndClamped) {
    SKIP_WITHOUT_TOOL("lame");
    struct Case {
        std::int64_t setting;
        int kbps;
    };
    // Eight seconds of stereo written as a WAVE file, so that the lame tool encodes the same
    // samples.
    const SourceFile source = WAVESource(folder, "abr.wav", 44100 * 8, 2, 16);
    // 128 is read as kilobits and 128000 as bits. 7999 is still read as kilobits and clamped down
    // to 320, and 4 is clamped up to 8.
    for (const Case c : {Case{128, 128}, Case{128000, 128}, Case{7999, 320}, Case{4, 8}}) {
        const std::string name = "abr-" + std::to_string(c.setting) + ".mp3";
        SCOPED_TRACE(name);
        ASSERT_TRUE(Encode(name, source.samples, 2, 44100,
                           foundation::Dictionary{{KMRAudioEncodingSettingsKeyMP3AverageBitrate, c.setting}}));
        const std::string reference = "lame-" + std::to_string(c.kbps) + ".mp3";
        ASSERT_TRUE(RunTool("lame --quiet --abr " + std::to_string(c.kbps) + " " + Quote(source.path) + " " +
                            Quote(folder.pathFor(reference))));
        // ffprobe reports bits per second, so the value is divided by 1000 to give kilobits.
        const double ours = std::atof(Probe(name, "stream=bit_rate").c_str()) / 1000;
        const double lame = std::atof(Probe(reference, "stream=bit_rate").c_str()) / 1000;
        EXPECT_NEAR(ours, lame, lame * 0.02);
        EXPECT_NEAR(ours, c.kbps, c.kbps * 0.07);
    }
}

TEST_F(MP3EncoderTest, SettingsThatConflictOrAreInvalidAreLoggedAndTheLastModeWins) {
    struct Case {
        const char *name;
        // The info lines expected, the tag text expected in the first 400 bytes, and the channel
        // count ffprobe should report.
        foundation::Dictionary settings;
        std::vector<const char *> logs;
        const char *tag;
        const char *channels;
    };
    const Case cases[] = {
        {"quality-10",
         {{KMRAudioEncodingSettingsKeyMP3Quality, 10}},
         {"Ignoring invalid LAME quality: 10"},
         "Info",
         "2"},
        {"quality-negative",
         {{KMRAudioEncodingSettingsKeyMP3Quality, -1}},
         {"Ignoring invalid LAME quality: -1"},
         "Info",
         "2"},
        {"cbr-abr",
         {{KMRAudioEncodingSettingsKeyMP3ConstantBitrate, 192}, {KMRAudioEncodingSettingsKeyMP3AverageBitrate, 128}},
         {"CBR and ABR bitrates both specified; this is probably not correct"},
         "Xing",
         "2"},
        {"cbr-abr-vbr",
         {{KMRAudioEncodingSettingsKeyMP3ConstantBitrate, 192},
          {KMRAudioEncodingSettingsKeyMP3AverageBitrate, 128},
          {KMRAudioEncodingSettingsKeyMP3UseVariableBitrate, true},
          {KMRAudioEncodingSettingsKeyMP3VBRQuality, 2.5},
          {KMRAudioEncodingSettingsKeyMP3VBRMinimumBitrate, 64},
          {KMRAudioEncodingSettingsKeyMP3VBRMaximumBitrate, 256}},
         {"VBR encoding and CBR bitrate both specified; this is probably not correct",
          "VBR encoding and ABR bitrate both specified; this is probably not correct"},
         "Xing",
         "2"},
        // Only the constant itself names a mode: an equal text is ignored.
        {"joint-text",
         {{KMRAudioEncodingSettingsKeyMP3StereoMode, "Joint Stereo"}},
         {"Ignoring unknown LAME stereo mode: Joint Stereo"},
         "Info",
         "2"},
        {"mono",
         {{KMRAudioEncodingSettingsKeyMP3StereoMode, KMRAudioEncodingSettingsValueMP3StereoModeMono}},
         {},
         "Info",
         "1"},
        {"constant-192",
         {{KMRAudioEncodingSettingsKeyMP3ConstantBitrate, 192},
          {KMRAudioEncodingSettingsKeyMP3CalculateReplayGain, true}},
         {},
         "Info",
         "2"},
    };
    // One second of stereo, used for every case.
    const auto samples = Signal(44100, 2, 16);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink log;
        const std::string name = std::string(c.name) + ".mp3";
        ASSERT_TRUE(Encode(name, samples, 2, 44100, c.settings));
        for (const char *message : c.logs)
            EXPECT_TRUE(log.contains(oslog::Level::info, message)) << message;
        // A case with no expected logs must not log any "Ignoring" line either.
        if (c.logs.empty()) {
            EXPECT_FALSE(log.contains(oslog::Level::info, "Ignoring"));
        }
        const auto bytes = ReadFile(folder.pathFor(name));
        // Clamped to the file size, so a short file is not read past its end.
        const std::string first(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 400));
        EXPECT_NE(first.find(c.tag), std::string::npos) << "the LAME tag frame of a " << c.tag << " stream";
        EXPECT_EQ(Probe(name, "stream=channels"), std::string(c.channels) + "\n");
    }
    // A constant 192 setting gives exactly 192000 bits per second.
    EXPECT_EQ(Probe("constant-192.mp3", "stream=bit_rate"), "192000\n");
}

TEST_F(MP3EncoderTest, RefusesMoreThanTwoChannels) {
    auto encoder = KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameMP3);
    foundation::NSErrorPtr error;
    // Three channels are refused with error code 1 in the encoder's domain.
    EXPECT_FALSE(encoder->setSourceFormat(PCMFormat(16, 3), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    // The same encoder accepts a new format after the refusal. The processing format is
    // interleaved Float32 at the source rate.
    EXPECT_TRUE(encoder->setSourceFormat(PCMFormat(24, 1, 22050)));
    const AudioStreamBasicDescription &processing = *encoder->processingFormat()->streamDescription();
    EXPECT_EQ(encoder->processingFormat()->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
    EXPECT_TRUE(encoder->processingFormat()->isInterleaved());
    EXPECT_EQ(processing.mSampleRate, 22050);
}

TEST_F(MP3EncoderTest, FinishingFailsAtTheLAMETagFrameWhenTheTargetCannotSeekBack) {
    // The target's seeks fail and are counted by seeks().
    auto target = std::make_shared<SeekFailingTarget>();
    auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameMP3);
    const auto source = PCMBuffer(PCMFormat(16, 2), Signal(30000, 2, 16), 16);
    ASSERT_TRUE(encoder->setSourceFormat(source->format()));
    ASSERT_TRUE(encoder->open());
    EXPECT_EQ(encoder->outputFormat()->streamDescription()->mFormatID, kAudioFormatMPEGLayer3);
    const auto processing = Converted(*source, encoder->processingFormat());

    // Nothing to encode writes nothing.
    const auto empty = target->data()->size();
    // Encoding zero frames succeeds and leaves the target's size unchanged.
    ASSERT_TRUE(encoder->encodeFromBuffer(*processing, 0));
    EXPECT_EQ(target->data()->size(), empty);

    ASSERT_TRUE(encoder->encodeFromBuffer(*processing, processing->frameLength()));
    // The frame position counts input frames: 30000 after encoding the whole buffer.
    EXPECT_EQ(encoder->framePosition(), 30000);
    const auto encoded = target->data()->size();
    foundation::NSErrorPtr error;
    // Finishing fails with ESPIPE on the one seek back to the LAME tag frame.
    EXPECT_FALSE(encoder->finishEncoding(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ESPIPE);
    EXPECT_EQ(target->seeks(), 1);
    // The flush came first: the last frames are in.
    EXPECT_GT(target->data()->size(), encoded);
    // Close still succeeds after the failed finish.
    EXPECT_TRUE(encoder->close());
}

} // namespace
