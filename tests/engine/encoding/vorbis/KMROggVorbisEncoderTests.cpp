/*
 * Checks the Ogg Vorbis encoder against the oggdec and ogginfo tools. It covers clean streams with
 * the headers on pages of their own, the right decoded length, 5.1 input from FLAC arriving in
 * Vorbis channel order, quality and bitrate settings reaching the identification header, and the
 * clean-up after a failed set-up. The fixture skips every test when either tool is missing. It
 * makes its encoders in a temporary folder, and the tests read the written pages back with
 * ReadOggStream.
 */
#include "engine/encoding/KMRAudioConverter.h"
#include "engine/encoding/vorbis/KMROggVorbisEncoder.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/engine/encoding/OggTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class OggVorbisEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("oggdec");
        SKIP_WITHOUT_TOOL("ogginfo");
    }

    // The encoder is chosen by the MIME type rather than by the file extension, and typeid checks
    // that it is exactly KMROggVorbisEncoder. Settings are applied before the encoder is returned;
    // nullopt leaves the defaults.
    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name,
                                                std::optional<foundation::Dictionary> settings = std::nullopt) {
        auto encoder =
            KMRAudioEncoder::initWithURL(folder.url(name), std::optional<std::string>("audio/ogg; codecs=vorbis"));
        EXPECT_EQ(typeid(*encoder), typeid(KMROggVorbisEncoder));
        encoder->setSettings(std::move(settings));
        return encoder;
    }

    // What oggdec decodes, as 16-bit samples in the stream's (Vorbis) channel order.
    std::vector<std::int32_t> Oggdec(const std::string &name) {
        // The 2 reads 16-bit samples. A failed oggdec run gives an empty vector, so length checks
        // fail cleanly instead of throwing.
        return RawSamplesOf("oggdec --quiet --raw -o - " + Quote(folder.pathFor(name)), 2)
            .value_or(std::vector<std::int32_t>{});
    }

    TemporaryDirectory folder;
};

// The WAVE channel masks of the tools for each count: front left and right, centre, LFE, back and
// side pairs as WAVE orders them.
std::optional<std::uint32_t> MaskFor(unsigned channels) {
    // Only 6 and 8 channels get a mask; any other count is written without one.
    switch (channels) {
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return std::nullopt;
    }
}

TEST_F(OggVorbisEncoderTest, StreamsAreCleanWithHeadersOnPagesOfTheirOwnAndDecodeToTheInputLength) {
    for (const unsigned channels : {1U, 2U, 6U, 8U}) {
        SCOPED_TRACE(channels);
        const std::string name = std::to_string(channels) + ".ogg";
        // Each channel count gets its own odd length. For example, 8 channels give 44100 + 2568 =
        // 46668 frames, so the final granule position is checked against a length that differs for
        // each count.
        const std::size_t frames = 44100 + 321 * channels;
        WriteFile(folder.pathFor(name + ".wav"),
                  WAVEFile(Signal(frames, channels, 16), channels, 16, 44100, MaskFor(channels)));
        auto encoder = EncoderFor(name);
        // The converter reads the WAVE file and drives the encoder through every frame, so the
        // position afterwards must equal the full input length.
        ASSERT_TRUE(KMRAudioConverter::convertFromURL(folder.url(name + ".wav"), encoder));
        EXPECT_EQ(encoder->framePosition(), std::int64_t(frames));

        const std::string info = OggInfo(folder.pathFor(name));
        // ogginfo's warnings are checked in both capitalisations.
        EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        EXPECT_NE(info.find("Channels: " + std::to_string(channels)), std::string::npos) << info;
        EXPECT_NE(info.find("Nominal bitrate:"), std::string::npos) << info;

        const OggStream stream = ReadOggStream(ReadFile(folder.pathFor(name)));
        ASSERT_GT(stream.pages.size(), 3U);
        // Identification header alone on the first page; comment and set-up end the second.
        EXPECT_EQ(stream.pages[0].packets, 1);
        // Packet 2 is the set-up header, the third packet in the stream, and it must end on page
        // index 1.
        EXPECT_EQ(stream.packets.at(2).page, 1);
        EXPECT_EQ(stream.pages[1].granulePosition, 0);
        // Page 2 must start with a new packet, so the audio does not continue a packet from the
        // header pages.
        EXPECT_FALSE(stream.pages[2].continued);
        EXPECT_GT(stream.pages[2].granulePosition, 0);
        EXPECT_TRUE(stream.pages.back().endOfStream);
        // The last page's granule position equals the input length, which lets decoders trim the
        // final packet. oggdec's sample count below confirms this.
        EXPECT_EQ(stream.pages.back().granulePosition, std::int64_t(frames));

        EXPECT_EQ(Oggdec(name).size(), frames * channels);
    }
}

// The tone with the most energy in one channel of interleaved samples, of the candidates.
double DominantTone(const std::vector<std::int32_t> &samples, unsigned channels, unsigned channel,
                    const std::vector<double> &candidates, double rate) {
    double best = 0, bestPower = -1;
    for (const double frequency : candidates) {
        double re = 0, im = 0;
        for (std::size_t i = channel, n = 0; i < samples.size(); i += channels, ++n) {
            re += samples[i] * std::cos(2 * M_PI * frequency * double(n) / rate);
            im += samples[i] * std::sin(2 * M_PI * frequency * double(n) / rate);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = frequency;
        }
    }
    return best;
}

// FLAC's 5.1 is L R C LFE Ls Rs, Vorbis's L C R Ls Rs LFE: the converter maps the channels by their
// labels, and FLAC's side surrounds onto the Ogg layout's rear ones.
TEST_F(OggVorbisEncoderTest, AFiveOneSourceIsWrittenInVorbisOrder) {
    SKIP_WITHOUT_TOOL("flac");
    const std::size_t frames = 44100;
    std::vector<double> tones;
    // Each channel carries its own tone, at 150, 200, 250, 300, 350 and 400 Hz, so every output
    // channel can be traced back to its source.
    for (unsigned c = 0; c < 6; ++c)
        tones.push_back(150 + 50 * c);
    std::vector<std::int32_t> samples(frames * 6);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < 6; ++c)
            samples[i * 6 + c] = std::int32_t(std::lround(10000 * std::sin(2 * M_PI * tones[c] * double(i) / 44100)));
    WriteFile(folder.pathFor("5.1.wav"), WAVEFile(samples, 6, 16, 44100, 0x3F));
    // Going through flac makes the converter read a FLAC source with FLAC's channel order and
    // layout, not the WAVE file itself.
    ASSERT_TRUE(RunTool("flac -s -f -o " + Quote(folder.pathFor("5.1.flac")) + " " + Quote(folder.pathFor("5.1.wav"))));

    auto encoder = EncoderFor("5.1.ogg");
    ASSERT_TRUE(KMRAudioConverter::convertFromURL(folder.url("5.1.flac"), encoder));
    const auto decoded = Oggdec("5.1.ogg");
    ASSERT_EQ(decoded.size(), frames * 6);
    // Maps each Vorbis channel to the source channel expected to feed it. Vorbis channel 5 (LFE)
    // must come from source channel 3, the FLAC LFE, which carries 150 + 50 * 3 = 300 Hz.
    const unsigned sourceChannel[6] = {0, 2, 1, 4, 5, 3};
    for (unsigned c = 0; c < 6; ++c)
        EXPECT_EQ(DominantTone(decoded, 6, c, tones, 44100), tones[sourceChannel[c]]) << "Vorbis channel " << c;
}

TEST_F(OggVorbisEncoderTest, QualityIsClampedToTheLibrarysRange) {
    // The set-up of a quality shows in the identification header's nominal bitrate.
    const auto nominal = [&](std::optional<double> quality) {
        // std::to_string gives each quality its own file name, for example q1.500000.ogg. No
        // quality gives q-none.ogg.
        const std::string name = "q" + (quality ? std::to_string(*quality) : std::string("-none")) + ".ogg";
        auto encoder = EncoderFor(name);
        if (quality)
            encoder->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyVorbisQuality, *quality}});
        EXPECT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, 2), Signal(4410, 2, 16), 16)));
        const OggStream stream = ReadOggStream(ReadFile(folder.pathFor(name)));
        return stream.packets.empty() ? 0U : LE32(stream.packets[0].bytes, 20);
    };
    // Each equality shows a clamp or the default, and the inequality beside it shows that the
    // neighbouring value does change the bitrate. 1.5 is clamped to 1.0 and -0.5 to -0.1, and
    // leaving the quality unset is the same as 0.5.
    EXPECT_EQ(nominal(1.5), nominal(1.0));
    EXPECT_NE(nominal(1.0), nominal(0.9));
    EXPECT_EQ(nominal(-0.5), nominal(-0.1));
    EXPECT_NE(nominal(-0.1), nominal(0.0));
    EXPECT_EQ(nominal(std::nullopt), nominal(0.5));
    EXPECT_NE(nominal(0.5), nominal(0.6));
}

TEST_F(OggVorbisEncoderTest, BitrateTargetSetsTheBoundsItIsGiven) {
    // With the target set to bitrate and only the bounds given, the test expects ogginfo to report
    // a nominal 128 kb/s between them. The setting values are in kbit/s, since 192 shows as 192
    // kb/s.
    auto encoder =
        EncoderFor("managed.ogg", foundation::Dictionary{{KMRAudioEncodingSettingsKeyVorbisTargetIsBitrate, true},
                                                         {KMRAudioEncodingSettingsKeyVorbisMinBitrate, 96},
                                                         {KMRAudioEncodingSettingsKeyVorbisMaxBitrate, 192}});
    ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, 2), Signal(44100, 2, 16), 16)));
    const std::string info = OggInfo(folder.pathFor("managed.ogg"));
    EXPECT_NE(info.find("Nominal bitrate: 128.000000 kb/s"), std::string::npos) << info;
    EXPECT_NE(info.find("Upper bitrate: 192.000000 kb/s"), std::string::npos) << info;
    EXPECT_NE(info.find("Lower bitrate: 96.000000 kb/s"), std::string::npos) << info;

    // A nominal and an upper bound alone must leave the lower bound unset.
    auto upperOnly =
        EncoderFor("upper.ogg", foundation::Dictionary{{KMRAudioEncodingSettingsKeyVorbisTargetIsBitrate, true},
                                                       {KMRAudioEncodingSettingsKeyVorbisBitrate, 160},
                                                       {KMRAudioEncodingSettingsKeyVorbisMaxBitrate, 192}});
    ASSERT_TRUE(EncodeAll(*upperOnly, *PCMBuffer(PCMFormat(16, 2), Signal(44100, 2, 16), 16)));
    const std::string upper = OggInfo(folder.pathFor("upper.ogg"));
    EXPECT_NE(upper.find("Nominal bitrate: 160.000000 kb/s"), std::string::npos) << upper;
    EXPECT_NE(upper.find("Upper bitrate: 192.000000 kb/s"), std::string::npos) << upper;
    EXPECT_NE(upper.find("Lower bitrate not set"), std::string::npos) << upper;
}

TEST_F(OggVorbisEncoderTest, FormatsAndPartialBuffers) {
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggVorbis);
    foundation::NSErrorPtr error;
    // Nine channels are refused with error code 1.
    EXPECT_FALSE(encoder->setSourceFormat(PCMFormat(16, 9), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1);
    // 24-bit stereo input is processed as deinterleaved 32-bit float with a stereo layout.
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(24, 2, 44100)));
    const auto &processing = encoder->processingFormat();
    EXPECT_EQ(processing->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
    EXPECT_FALSE(processing->isInterleaved());
    EXPECT_EQ(processing->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Stereo);

    ASSERT_TRUE(encoder->open());
    EXPECT_EQ(encoder->outputFormat()->streamDescription()->mFormatID, FourCC("VORB"));
    const auto buffer = Converted(*PCMBuffer(PCMFormat(24, 2), Signal(1000, 2, 24), 24), processing);
    // Only the 300 frames asked for are encoded out of the 1000 in the buffer. The last granule
    // position then equals 300, not the buffer's length.
    ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 300));
    EXPECT_EQ(encoder->framePosition(), 300);
    ASSERT_TRUE(encoder->finishEncoding());
    // A data output target keeps the written bytes in memory, so the stream is read back from
    // there.
    const auto data = encoder->outputTarget()->data();
    ASSERT_TRUE(data);
    const OggStream stream = ReadOggStream(std::vector<std::uint8_t>(data->bytes(), data->bytes() + data->size()));
    ASSERT_FALSE(stream.pages.empty());
    EXPECT_EQ(stream.pages.back().granulePosition, 300);
    EXPECT_TRUE(encoder->close());
}

TEST_F(OggVorbisEncoderTest, AFailedSetUpReleasesWhatTheOpenMade) {
    struct Case {
        const char *name;
        std::optional<foundation::Dictionary> settings;
        double rate;
        const char *log;
    };
    // Each case makes libvorbis's set-up fail: the quality mode at a 400 kHz rate, and a nominal
    // 1000 kbit/s at 8 kHz. Both must fail open with code 2 in the encoder domain and log the
    // library's error.
    const Case cases[] = {
        // Neither set-up has modes for 400 kHz, nor for a nominal 1000 kbit/s at 8 kHz.
        {"quality", std::nullopt, 400000, "vorbis_encode_init_vbr failed: -130"},
        {"bitrate",
         foundation::Dictionary{{KMRAudioEncodingSettingsKeyVorbisTargetIsBitrate, true},
                                {KMRAudioEncodingSettingsKeyVorbisBitrate, 1000}},
         8000, "vorbis_encode_init failed: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink log;
        auto encoder =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggVorbis);
        encoder->setSettings(c.settings);
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2, c.rate)));
        ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain, 2);
        EXPECT_TRUE(log.contains(oslog::Level::error, c.log));
    }
}

} // namespace
