/*
 * Exercises the Ogg Opus encoder by encoding generated signals into files or an in-memory target,
 * then checking the result through opusdec, opusinfo, FFmpeg and a direct parse of the Ogg
 * packets. The fixture skips every test unless opusdec and opusinfo can be run. It builds encoders
 * from file names in a per-test temporary directory, so the extension selects the Opus encoder.
 * EncodeProcessing sets the source format, opens the encoder and hands it one buffer, but neither
 * finishes nor closes it, so tests can read framePosition before calling finishEncoding and close
 * themselves. The tests cover header fields and channel mapping families, the choice of processing
 * format, frame counts at either rate, out-of-range settings, and the life of the output target
 * across the final drain.
 */
#include "engine/encoding/KMRAudioConverter.h"
#include "engine/encoding/opus/KMROggOpusEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/engine/encoding/OggTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <opus.h>

#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class OggOpusEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test decodes or inspects its output with these tools, so the whole fixture is
        // skipped when either one is missing.
        SKIP_WITHOUT_TOOL("opusdec");
        SKIP_WITHOUT_TOOL("opusinfo");
    }

    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name,
                                                std::optional<foundation::Dictionary> settings = std::nullopt) {
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name));
        // The factory chooses the encoder from the ".opus" extension; this check fails the test if
        // another class was picked.
        EXPECT_EQ(typeid(*encoder), typeid(KMROggOpusEncoder));
        // Settings are applied before any source format or open, so processingFormat and open both
        // see them.
        encoder->setSettings(std::move(settings));
        return encoder;
    }

    // The frames opusdec decodes from the file, at the rate the stream header records.
    std::size_t OpusdecFrames(const std::filesystem::path &path, unsigned channels) {
        // opusdec writes 16-bit samples to standard output, so the byte count divided by two bytes
        // per sample and by the channel count gives frames: 4000 bytes of stereo are 1000 frames.
        // A failed command counts as zero frames.
        const auto output = test_support::CommandOutput("opusdec --quiet " + Quote(path) + " -");
        return output ? output->size() / (2 * channels) : 0;
    }

    // Encodes frames of the signal, given in the processing format, straight into the encoder.
    void EncodeProcessing(KMRAudioEncoder &encoder, const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat,
                          std::size_t frames) {
        // An ASSERT here returns only from this helper, not from the calling test. On success the
        // encoder is left open and unfinished.
        ASSERT_TRUE(encoder.setSourceFormat(sourceFormat));
        ASSERT_TRUE(encoder.open());
        const UInt32 channels = sourceFormat->channelCount();
        // The signal is generated at the processing rate and only then converted to the processing
        // format. The conversion therefore changes only the sample representation, not the length,
        // and exactly `frames` frames reach encodeFromBuffer.
        const auto buffer = Converted(*PCMBuffer(PCMFormat(16, channels, encoder.processingFormat()->sampleRate()),
                                                 Signal(frames, channels, 16), 16),
                                      encoder.processingFormat());
        ASSERT_TRUE(encoder.encodeFromBuffer(*buffer, buffer->frameLength()));
    }

    std::string Text(const std::string &command) {
        const auto output = test_support::CommandOutput(command);
        // A failed command yields a text naming it, so assertions that stream this text show which
        // command did not run.
        return output ? std::string(output->begin(), output->end()) : "(" + command + " failed)";
    }

    // Each test gets a fresh directory; pathFor and url name files inside it.
    TemporaryDirectory folder;
};

TEST_F(OggOpusEncoderTest, MultichannelStreamsAreAt48kHzWithTheMappingFamilyOfTheirChannelCount) {
    // 5.1 at 44.1 kHz, through the converter from a WAVE file that names its speakers.
    const auto samples = Signal(44100, 6, 16);
    WriteFile(folder.pathFor("6.wav"), WAVEFile(samples, 6, 16, 44100, 0x3F));
    // convertFromURL reads the WAVE file and drives the whole encode, including the move from 44.1
    // kHz to the 48 kHz processing rate.
    ASSERT_TRUE(KMRAudioConverter::convertFromURL(folder.url("6.wav"), EncoderFor("6.opus")));
    // Nine channels have no Vorbis order.
    auto nine = EncoderFor("9.opus");
    // 4800 frames at 48 kHz are fed straight in, without the converter.
    EncodeProcessing(*nine, PCMFormat(16, 9, 48000), 4800);
    // A layout tag of Unknown with the channel count in its low bits means no named speaker order
    // was assigned.
    EXPECT_EQ(nine->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Unknown | 9);
    ASSERT_TRUE(nine->finishEncoding());
    ASSERT_TRUE(nine->close());

    struct Case {
        const char *name;
        unsigned channels;
        unsigned family;
    };
    // Six channels take mapping family 1, and nine channels, which have no Vorbis order, take
    // family 255.
    for (const Case c : {Case{"6.opus", 6, 1}, Case{"9.opus", 9, 255}}) {
        SCOPED_TRACE(c.name);
        const OggStream stream = ReadOggStream(ReadFile(folder.pathFor(c.name)));
        // The stream needs at least the identification header, the comment header and one audio
        // packet.
        ASSERT_GE(stream.packets.size(), 3U);
        const auto &head = stream.packets[0].bytes;
        // RFC 7845 places the OpusHead magic in bytes 0 to 7, the channel count at 9, the input
        // sample rate as a little-endian 32-bit value at 12 and the mapping family at 18. So 19
        // bytes is the least that holds them.
        ASSERT_GE(head.size(), 19U);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 8), "OpusHead");
        EXPECT_EQ(head[9], c.channels);
        // The 5.1 source was at 44.1 kHz, yet the recorded input rate is 48000, because the
        // samples were resampled before encoding.
        EXPECT_EQ(LE32(head, 12), 48000U);
        EXPECT_EQ(head[18], c.family);

        const std::string info = Text("opusinfo " + Quote(folder.pathFor(c.name)));
        EXPECT_NE(info.find("Channels: " + std::to_string(c.channels)), std::string::npos) << info;
        // opusinfo prints the header's input sample rate as the original rate.
        EXPECT_NE(info.find("Original sample rate: 48000 Hz"), std::string::npos) << info;

        // The comment header carries the encoder's own ENCODER tag beside the library's vendor.
        const std::string tags(stream.packets[1].bytes.begin(), stream.packets[1].bytes.end());
        const std::string encoder =
            std::string("ENCODER=KMRAudioEngine Ogg Opus Encoder (") + opus_get_version_string() + ")";
        // Each comment in the header is preceded by a 32-bit little-endian length, which the last
        // check reads from the four bytes before the tag.
        const std::size_t at = tags.find("ENCODER=");
        ASSERT_NE(at, std::string::npos);
        // This prefix match alone would pass with text appended to the tag; the length field
        // checked next rules that out.
        EXPECT_EQ(tags.substr(at, encoder.size()), encoder);
        EXPECT_EQ(LE32(stream.packets[1].bytes, at - 4), encoder.size());
    }
    // opusdec does not take mapping family 255.
    const auto nineDecoded = FFmpegSamples(folder.pathFor("9.opus"));
    // The size counts samples over all nine channels, so a full decode of 4800 frames gives 43200.
    ASSERT_TRUE(nineDecoded);
    EXPECT_EQ(nineDecoded->size(), 4800U * 9);
}

TEST_F(OggOpusEncoderTest, ProcessingFormats) {
    // A memory target and an explicit encoder name let processing formats be queried without any
    // file.
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggOpus);
    const auto six = encoder->processingFormatForSourceFormat(PCMFormat(16, 6, 44100));
    ASSERT_TRUE(six);
    // Without the preserve setting, the 44.1 kHz source is given a 48 kHz interleaved float format
    // with the Ogg 5.1 speaker order.
    EXPECT_EQ(six->sampleRate(), 48000);
    EXPECT_EQ(six->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
    EXPECT_TRUE(six->isInterleaved());
    EXPECT_EQ(six->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Ogg_5_1);
    // 256 channels are refused, because the OpusHead channel count is a single byte.
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 256, 44100)));
    // The preserved rate is checked only when it is asked for.
    EXPECT_TRUE(encoder->processingFormatForSourceFormat(PCMFormat(16, 2, 99)));
    encoder->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyOpusPreserveSampleRate, true}});
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 2, 99)));
    // With the setting on, 768000 Hz is accepted and kept as the processing rate.
    const auto highest = encoder->processingFormatForSourceFormat(PCMFormat(16, 2, 768000));
    ASSERT_TRUE(highest);
    EXPECT_EQ(highest->sampleRate(), 768000);
}

TEST_F(OggOpusEncoderTest, DecodesToTheInputLengthAtThePreservedRateAndToTheConvertedLengthAt48kHz) {
    // 44877 frames, so neither rate gives a whole number of 960-frame Opus frames.
    const std::size_t frames = 44100 + 777;
    const SourceFile source = WAVESource(folder, "source.wav", frames, 2, 16);

    auto preserved =
        EncoderFor("preserved.opus", foundation::Dictionary{{KMRAudioEncodingSettingsKeyOpusPreserveSampleRate, true}});
    ASSERT_TRUE(KMRAudioConverter::convertFromURL(source.url(), preserved));
    // At the preserved rate, framePosition counts input frames and so equals the source length.
    // opusdec decodes at the recorded rate to the same count.
    EXPECT_EQ(preserved->framePosition(), std::int64_t(frames));
    EXPECT_EQ(OpusdecFrames(folder.pathFor("preserved.opus"), 2), frames);

    auto converted = EncoderFor("48k.opus");
    ASSERT_TRUE(KMRAudioConverter::convertFromURL(source.url(), converted));
    // 44877 × 48000 / 44100 ≈ 48845.7, so both 48845 and 48846 fall within the tolerance of one
    // frame.
    const double expected = double(frames) * 48000 / 44100;
    EXPECT_NEAR(double(converted->framePosition()), expected, 1);
    EXPECT_NEAR(double(OpusdecFrames(folder.pathFor("48k.opus"), 2)), expected, 1);
}

TEST_F(OggOpusEncoderTest, FramesReachTheLibraryOneOpusFrameAtATimeAndTheRestAtFinish) {
    auto encoder = EncoderFor("1000.opus");
    // Of 1000 frames at 48 kHz, one Opus frame of 960 is handed to the library at once, and
    // framePosition counts only that frame.
    EncodeProcessing(*encoder, PCMFormat(16, 2, 48000), 1000);
    EXPECT_EQ(encoder->framePosition(), 960);
    ASSERT_TRUE(encoder->finishEncoding());
    // finishEncoding hands over the remaining 40 frames. The decoded length is then exactly 1000,
    // not a padded whole frame.
    EXPECT_EQ(encoder->framePosition(), 1000);
    ASSERT_TRUE(encoder->close());
    EXPECT_EQ(OpusdecFrames(folder.pathFor("1000.opus"), 2), 1000U);
}

TEST_F(OggOpusEncoderTest, SettingsOutOfRangeAreLoggedAndSkipped) {
    struct Case {
        const char *name;
        foundation::Dictionary settings;
        const char *log;
        // Of 1100 frames: one frame of 960 by default, nine of 120 for 2.5 ms.
        std::int64_t framesHandedOver;
    };
    // Each bad value is logged at error level and skipped, leaving the defaults in place. The 960
    // count shows the frame duration stayed at 20 ms. For "constants", 1100 ÷ 120 is 9 with 20
    // left over, so 1080 frames are handed over before finish.
    const Case cases[] = {
        {"bitrate-5", {{KMRAudioEncodingSettingsKeyOpusBitrate, 5}}, "Ignoring invalid Opus bitrate: 5", 960},
        {"bitrate-257", {{KMRAudioEncodingSettingsKeyOpusBitrate, 257}}, "Ignoring invalid Opus bitrate: 257", 960},
        {"complexity-11",
         {{KMRAudioEncodingSettingsKeyOpusComplexity, 11}},
         "Ignoring invalid Opus complexity: 11",
         960},
        {"complexity-negative",
         {{KMRAudioEncodingSettingsKeyOpusComplexity, -1}},
         "Ignoring invalid Opus complexity: -1",
         960},
        // Only the constants themselves name a choice: equal texts are unknown.
        {"mode-text",
         {{KMRAudioEncodingSettingsKeyOpusBitrateMode, "VBR"}},
         "Ignoring unknown Opus bitrate mode: VBR",
         960},
        {"signal-text",
         {{KMRAudioEncodingSettingsKeyOpusSignalType, "Music"}},
         "Ignoring unknown Opus signal type: Music",
         960},
        {"duration-text",
         {{KMRAudioEncodingSettingsKeyOpusFrameDuration, "2.5 msec"}},
         "Ignoring unknown Opus frame duration: 2.5 msec",
         960},
        {"constants",
         {{KMRAudioEncodingSettingsKeyOpusBitrate, 256},
          {KMRAudioEncodingSettingsKeyOpusBitrateMode, KMRAudioEncodingSettingsValueOpusBitrateModeConstrainedVBR},
          {KMRAudioEncodingSettingsKeyOpusComplexity, 0},
          {KMRAudioEncodingSettingsKeyOpusSignalType, KMRAudioEncodingSettingsValueOpusSignalTypeVoice},
          {KMRAudioEncodingSettingsKeyOpusFrameDuration, KMRAudioEncodingSettingsValueOpusFrameDuration2_5ms}},
         nullptr,
         1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink log;
        const std::string name = std::string(c.name) + ".opus";
        auto encoder = EncoderFor(name, c.settings);
        EncodeProcessing(*encoder, PCMFormat(16, 1, 48000), 1100);
        if (c.log) {
            // The logged text includes the rejected value exactly as it was given.
            EXPECT_TRUE(log.contains(oslog::Level::error, c.log));
        } else {
            // Valid constants must log nothing about ignoring a setting.
            EXPECT_FALSE(log.contains(oslog::Level::error, "Ignoring"));
        }
        EXPECT_EQ(encoder->framePosition(), c.framesHandedOver);
        ASSERT_TRUE(encoder->finishEncoding());
        ASSERT_TRUE(encoder->close());
        // Whatever the settings, the decoded length is the 1100 frames put in.
        EXPECT_EQ(OpusdecFrames(folder.pathFor(name), 1), 1100U);
    }

    // The ends of the bitrate range are taken, in kbit/s.
    for (const int kbps : {6, 256}) {
        // Hard CBR over two seconds of stereo keeps the measured bitrate close to the requested
        // one.
        auto encoder = EncoderFor(std::to_string(kbps) + ".opus",
                                  foundation::Dictionary{{KMRAudioEncodingSettingsKeyOpusBitrate, kbps},
                                                         {KMRAudioEncodingSettingsKeyOpusBitrateMode,
                                                          KMRAudioEncodingSettingsValueOpusBitrateModeHardCBR}});
        EncodeProcessing(*encoder, PCMFormat(16, 2, 48000), 48000 * 2);
        ASSERT_TRUE(encoder->finishEncoding());
        ASSERT_TRUE(encoder->close());
    }
    for (const int kbps : {6, 256}) {
        const std::string info = Text("opusinfo " + Quote(folder.pathFor(std::to_string(kbps) + ".opus")));
        const std::size_t at = info.find("w/o overhead: ");
        ASSERT_NE(at, std::string::npos) << info;
        // "w/o overhead: " is 14 characters long, so atof parses the kbit/s figure that follows
        // it. The 5% margin allows, for example, 256 ± 12.8.
        EXPECT_NEAR(std::atof(info.c_str() + at + 14), kbps, kbps * 0.05) << info;
    }
}

// libopusenc ends the stream inside the drain with its close callback, whose answer it ignores: the
// target must outlive that, so that a stream encoded into memory is still there for the caller and
// a failing close is reported by the encoder's own close.
TEST_F(OggOpusEncoderTest, TheOutputTargetOutlivesTheDrainAndItsCloseIsReported) {
    auto target = KMROutputTarget::dataOutputTarget();
    auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameOggOpus);
    EncodeProcessing(*encoder, PCMFormat(16, 2, 48000), 4321);
    ASSERT_TRUE(encoder->finishEncoding());
    // After finishEncoding the memory target is still open, so its data can be read before the
    // encoder closes it.
    ASSERT_TRUE(target->isOpen());
    const auto data = target->data();
    ASSERT_TRUE(data);
    const std::vector<std::uint8_t> bytes(data->bytes(), data->bytes() + data->size());
    const OggStream stream = ReadOggStream(bytes);
    ASSERT_FALSE(stream.pages.empty());
    // The drain wrote the final page with the end-of-stream flag set.
    EXPECT_TRUE(stream.pages.back().endOfStream);
    WriteFile(folder.pathFor("memory.opus"), bytes);
    EXPECT_EQ(OpusdecFrames(folder.pathFor("memory.opus"), 2), 4321U);
    // Only the encoder's close closes the target.
    EXPECT_TRUE(encoder->close());
    EXPECT_FALSE(target->isOpen());

    auto failing =
        KMRAudioEncoder::initWithOutputTarget(std::make_shared<FailingCloseTarget>(), KMRAudioEncoderNameOggOpus);
    EncodeProcessing(*failing, PCMFormat(16, 2, 48000), 4321);
    // finishEncoding succeeds despite the failing target; the failure appears only from close, as
    // an error with code EIO.
    ASSERT_TRUE(failing->finishEncoding());
    foundation::NSErrorPtr error;
    EXPECT_FALSE(failing->close(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EIO);
}

} // namespace
