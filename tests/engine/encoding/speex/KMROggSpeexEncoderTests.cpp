/*
 * Exercises the Ogg Speex encoder: end-of-stream marking, header fields by byte offset, the mode
 * chosen from the rate, packing of Speex frames into Ogg packets, granule positions under encoder
 * delay, settings checked at open, average bitrate targets, and release of encoders that were
 * never opened or were closed twice. The fixture skips without speexdec and ogginfo. Encode runs a
 * whole encode of a generated 16-bit signal into a file in a per-test directory. Tests then read
 * the Ogg pages and packets back, decode with speexdec, or walk packets with NarrowbandPacket, a
 * wrapper around libspeex's narrowband decoder and bit reader.
 */
#include "engine/encoding/speex/KMROggSpeexEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"
#include "tests/engine/encoding/OggTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <speex/speex.h>

#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

class OggSpeexEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tools are used to inspect the output of the tests below.
        SKIP_WITHOUT_TOOL("speexdec");
        SKIP_WITHOUT_TOOL("ogginfo");
    }

    // Encodes frames of the signal at the rate into the file with the settings given.
    std::shared_ptr<KMRAudioEncoder> Encode(const std::string &name, std::size_t frames, UInt32 channels, double rate,
                                            std::optional<foundation::Dictionary> settings = std::nullopt) {
        auto encoder = KMRAudioEncoder::initWithURL(folder.url(name));
        // The ".spx" extension must pick the Speex encoder.
        EXPECT_EQ(typeid(*encoder), typeid(KMROggSpeexEncoder));
        encoder->setSettings(std::move(settings));
        // A failed encode is recorded, but the encoder is still returned so tests can check its
        // framePosition.
        EXPECT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, channels, rate), Signal(frames, channels, 16), 16)));
        return encoder;
    }

    // The frames speexdec decodes from the file.
    std::size_t SpeexdecFrames(const std::string &name, unsigned channels) {
        const auto output = test_support::CommandOutput("speexdec " + Quote(folder.pathFor(name)) + " - 2>/dev/null");
        // speexdec writes 16-bit samples to standard output, and its messages are discarded. A
        // failed run returns size_t(-1) instead of 0, so it never matches an expected length,
        // including the zero of an empty stream.
        return output ? output->size() / (2 * channels) : std::size_t(-1);
    }

    // Parses the whole file into its pages and packets.
    OggStream Stream(const std::string &name) { return ReadOggStream(ReadFile(folder.pathFor(name))); }

    TemporaryDirectory folder;
};

// A stream whose input ends on a packet boundary (or has no audio at all) must still mark its last
// packet, and page, as the end of the stream.
TEST_F(OggSpeexEncoderTest, EveryStreamEndsWithAnEndOfStreamPageAndDecodesToTheInputLength) {
    // Ultra-wideband at 44.1 kHz: 640 frames per Speex frame.
    for (const std::size_t frames : {std::size_t(44100 + 123), std::size_t(640 * 50), std::size_t(0)}) {
        const std::string name = std::to_string(frames) + ".spx";
        SCOPED_TRACE(name);
        // The three lengths: 44223 ends mid-frame, 32000 is exactly 50 frames of 640 and so ends
        // on a packet boundary, and 0 has no audio at all.
        auto encoder = Encode(name, frames, 2, 44100);
        EXPECT_EQ(encoder->framePosition(), std::int64_t(frames));
        const std::string info = OggInfo(folder.pathFor(name));
        // Any warning ogginfo prints, in either spelling, fails the case.
        EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        const OggStream stream = Stream(name);
        ASSERT_GE(stream.packets.size(), 3U);
        EXPECT_TRUE(stream.packets.back().endOfStream);
        EXPECT_TRUE(stream.pages.back().endOfStream);
        // The last granule position equals the input length, so decoders drop the padding of the
        // final Speex frame.
        EXPECT_EQ(stream.packets.back().granulePosition, std::int64_t(frames));
        EXPECT_EQ(SpeexdecFrames(name, 2), frames);
    }
    // No audio: one empty packet after the headers.
    const OggStream empty = Stream("0.spx");
    // With no audio, the end of stream is carried by one empty packet, numbered 2, after the two
    // headers.
    ASSERT_EQ(empty.packets.size(), 3U);
    EXPECT_TRUE(empty.packets[2].bytes.empty());
    EXPECT_EQ(empty.packets[2].packetNumber, 2);
}

TEST_F(OggSpeexEncoderTest, HeaderPacketsByOffset) {
    // VBR, quality 6 and two frames per packet are set here; their values appear in the header
    // checked below.
    Encode("header.spx", 1000, 2, 44100,
           foundation::Dictionary{{KMRAudioEncodingSettingsKeySpeexEnableVBR, true},
                                  {KMRAudioEncodingSettingsKeySpeexQuality, 6},
                                  {KMRAudioEncodingSettingsKeySpeexFramesPerOggPacket, 2}});
    const OggStream stream = Stream("header.spx");
    ASSERT_GE(stream.packets.size(), 3U);
    const auto &header = stream.packets[0].bytes;
    // The Speex header is 80 bytes: an 8-byte magic, a 20-byte version text, then 13 little-endian
    // 32-bit fields.
    ASSERT_EQ(header.size(), 80U);
    EXPECT_TRUE(stream.packets[0].beginningOfStream);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "Speex   ");
    // The version text is NUL-padded to fill its 20 bytes.
    EXPECT_EQ(std::string(header.begin() + 8, header.begin() + 28), std::string("1.2.1") + std::string(15, '\0'));
    // Offsets follow libspeex's SpeexHeader. In order: version id 1, header size 80, rate 44100,
    // mode 2, bitstream version 4, two channels, bitrate −1 stored as ~0U, frame size 640, VBR 1,
    // two frames per packet, then zero extra headers and two reserved zeros.
    const std::vector<std::pair<std::size_t, std::uint32_t>> fields = {
        {28, 1},   {32, 80}, {36, 44100}, {40, 2}, {44, 4}, {48, 2}, {52, ~0U},
        {56, 640}, {60, 1},  {64, 2},     {68, 0}, {72, 0}, {76, 0}};
    for (const auto &[offset, value] : fields)
        EXPECT_EQ(LE32(header, offset), value) << "offset " << offset;

    const auto &comments = stream.packets[1].bytes;
    // The comment packet uses the Vorbis comment layout: a 4-byte vendor length of 24, the 24-byte
    // vendor text, and a 4-byte user comment count of 0, 32 bytes in all.
    ASSERT_EQ(comments.size(), 32U);
    EXPECT_EQ(LE32(comments, 0), 24U);
    EXPECT_EQ(std::string(comments.begin() + 4, comments.begin() + 28), "Encoded with Speex 1.2.1");
    EXPECT_EQ(LE32(comments, 28), 0U);
    // Only the identification header stands on the first page.
    EXPECT_EQ(stream.packets[0].page, 0);
    EXPECT_EQ(stream.packets[1].page, 1);
}

TEST_F(OggSpeexEncoderTest, ModeAndRate) {
    struct Case {
        double rate;
        std::uint32_t mode;
    };
    // 12500 Hz gives mode 0 (narrowband), 12501 Hz gives mode 1 (wideband), and 44100 Hz gives
    // mode 2.
    for (const Case c : {Case{44100, 2}, Case{12500, 0}, Case{12501, 1}}) {
        SCOPED_TRACE(c.rate);
        const std::string name = std::to_string(int(c.rate)) + ".spx";
        Encode(name, 4000, 1, c.rate);
        const OggStream stream = Stream(name);
        ASSERT_FALSE(stream.packets.empty());
        // The header keeps the actual input rate, not the mode's nominal one.
        EXPECT_EQ(LE32(stream.packets[0].bytes, 36), std::uint32_t(c.rate));
        EXPECT_EQ(LE32(stream.packets[0].bytes, 40), c.mode);
    }

    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggSpeex);
    // Rates of 5999 and 48001 Hz are refused, and so is a third channel.
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 1, 5999)));
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 1, 48001)));
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 3, 16000)));
    encoder->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeySpeexMode, "Wideband"}});
    // A mode given as text instead of the constant makes the source refused, even at 44100 Hz.
    EXPECT_FALSE(encoder->processingFormatForSourceFormat(PCMFormat(16, 1, 44100)));
    encoder->setSettings(
        foundation::Dictionary{{KMRAudioEncodingSettingsKeySpeexMode, KMRAudioEncodingSettingsValueSpeexModeWideband}});
    // With the wideband constant, a 96 kHz 24-bit stereo source is given 16 kHz interleaved 16-bit
    // processing.
    const auto wideband = encoder->processingFormatForSourceFormat(PCMFormat(24, 2, 96000));
    ASSERT_TRUE(wideband);
    EXPECT_EQ(wideband->sampleRate(), 16000);
    EXPECT_EQ(wideband->commonFormat(), avfaudio::AVAudioPCMFormatInt16);
    EXPECT_TRUE(wideband->isInterleaved());
}

// A packet read with libspeex's narrowband decoder.
class NarrowbandPacket {
public:
    explicit NarrowbandPacket(const std::vector<std::uint8_t> &bytes)
        : state_(speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_NB))) {
        speex_bits_init(&bits_);
        speex_bits_read_from(&bits_, reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
    }
    ~NarrowbandPacket() {
        speex_bits_destroy(&bits_);
        speex_decoder_destroy(state_);
    }
    NarrowbandPacket(const NarrowbandPacket &) = delete;
    NarrowbandPacket &operator=(const NarrowbandPacket &) = delete;

    // Decodes up to `most` frames; the count before a terminator code or the end of the bits.
    int decode(int most) {
        // 160 samples is one narrowband frame, the most a single decode writes.
        spx_int16_t out[160];
        int count = 0;
        // Fewer than 5 bits cannot hold another frame's leading code, and a nonzero return means a
        // terminator or an error; either ends the count. Testing `most` first means no frame
        // beyond it is decoded.
        while (count < most && speex_bits_remaining(&bits_) >= 5 && speex_decode_int(state_, &bits_, out) == 0)
            ++count;
        return count;
    }
    // Reads raw bits; the test uses it to read the terminator codes themselves.
    unsigned unpack(int bits) { return speex_bits_unpack_unsigned(&bits_, bits); }
    int remaining() { return speex_bits_remaining(&bits_); }

private:
    void *state_;
    SpeexBits bits_;
};

TEST_F(OggSpeexEncoderTest, FramesArePackedIntoPacketsAndTheLastIsPaddedWithTerminators) {
    // Narrowband at 8 kHz makes a Speex frame 160 samples, packed three frames to an Ogg packet.
    const foundation::Dictionary settings = {
        {KMRAudioEncodingSettingsKeySpeexMode, KMRAudioEncodingSettingsValueSpeexModeNarrowband},
        {KMRAudioEncodingSettingsKeySpeexFramesPerOggPacket, 3}};
    // Six Speex frames of 160 and a third of a seventh.
    const std::size_t frames = 6 * 160 + 53;
    Encode("packets.spx", frames, 1, 8000, settings);
    const OggStream stream = Stream("packets.spx");
    // 1013 frames make seven Speex frames, packed as 3, 3 and 1: two headers plus three audio
    // packets.
    ASSERT_EQ(stream.packets.size(), 5U);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(stream.packets[i].packetNumber, std::int64_t(i));
        // Only the last packet carries the end-of-stream flag.
        EXPECT_EQ(stream.packets[i].endOfStream, i == 4);
    }
    // The audio starts on a page of its own and ends at the last real frame.
    EXPECT_EQ(stream.packets[2].page, 2);
    // The final granule is 1013, not 7 × 160 = 1120, so a decoder drops the padding of the seventh
    // frame.
    EXPECT_EQ(stream.packets[4].granulePosition, std::int64_t(frames));
    for (std::size_t i = 2; i < 4; ++i) {
        NarrowbandPacket full(stream.packets[i].bytes);
        // Asking for four frames shows that each full packet holds exactly three.
        EXPECT_EQ(full.decode(4), 3);
    }

    // The seventh frame, then two 5-bit codes 15 where the two missing frames would be.
    NarrowbandPacket last(stream.packets[4].bytes);
    EXPECT_EQ(last.decode(1), 1);
    EXPECT_EQ(last.unpack(5), 15U);
    EXPECT_EQ(last.unpack(5), 15U);
    // After the two codes, fewer than 8 bits remain: only the padding to a byte.
    EXPECT_LT(last.remaining(), 8);
}

TEST_F(OggSpeexEncoderTest, GranulePositionsLagByTheLookaheadAndDenoisingAddsAFrame) {
    std::vector<std::int64_t> granules;
    for (const bool denoise : {false, true}) {
        const std::string name = denoise ? "denoised.spx" : "plain.spx";
        // Ten seconds of narrowband audio at 8 kHz, encoded once without and once with denoising.
        Encode(name, 8000 * 10, 1, 8000,
               foundation::Dictionary{
                   {KMRAudioEncodingSettingsKeySpeexMode, KMRAudioEncodingSettingsValueSpeexModeNarrowband},
                   {KMRAudioEncodingSettingsKeySpeexDenoiseInput, denoise}});
        const OggStream stream = Stream(name);
        ASSERT_GT(stream.pages.size(), 3U);
        // Whole Speex frames of 160, less the delay.
        const OggPageInfo &firstAudio = stream.pages[2];
        // The first audio page follows the two header pages. For example, a page of 10 packets
        // holding 1600 frames at granule 1500 gives a lag of 100.
        granules.push_back(160 * std::int64_t(firstAudio.packets) - firstAudio.granulePosition);
        // The last granule is still the input length of 80000, whatever the delay.
        EXPECT_EQ(stream.pages.back().granulePosition, 8000 * 10);
        // speexdec knows the decoder's delay only.
        if (!denoise) {
            EXPECT_EQ(SpeexdecFrames(name, 1), 8000U * 10);
        }
    }
    EXPECT_GT(granules[0], 0);
    // Denoising adds exactly one 160-sample frame of delay, and the lag without it is positive.
    EXPECT_EQ(granules[1], granules[0] + 160);
}

TEST_F(OggSpeexEncoderTest, SettingsAtOpen) {
    // 0 and 11 frames per packet are refused at open, with error code 2 and an error log naming
    // the value.
    for (const int framesPerPacket : {0, 11}) {
        SCOPED_TRACE(framesPerPacket);
        oslog::CaptureSink log;
        auto encoder =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggSpeex);
        encoder->setSettings(
            foundation::Dictionary{{KMRAudioEncodingSettingsKeySpeexFramesPerOggPacket, framesPerPacket}});
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 1, 16000)));
        ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain, 2);
        EXPECT_TRUE(
            log.contains(oslog::Level::error, "Invalid Speex frames per packet: " + std::to_string(framesPerPacket)));
    }

    struct Case {
        const char *name;
        foundation::Dictionary settings;
        const char *log;
    };
    // These combinations are accepted: each logs its note at info level, and the encode still
    // succeeds.
    const Case cases[] = {
        {"bitrate-without-value",
         {{KMRAudioEncodingSettingsKeySpeexTargetIsBitrate, true}},
         "Speex encoding target is bitrate but no bitrate specified"},
        {"dtx-alone", {{KMRAudioEncodingSettingsKeySpeexEnableDTX, true}}, "DTX requires VAD, VBR, or ABR"},
        {"vad-with-vbr",
         {{KMRAudioEncodingSettingsKeySpeexEnableVAD, true}, {KMRAudioEncodingSettingsKeySpeexEnableVBR, true}},
         "VAD is implied by VBR or ABR"},
        {"abr",
         {{KMRAudioEncodingSettingsKeySpeexEnableABR, true},
          {KMRAudioEncodingSettingsKeySpeexEnableVAD, true},
          {KMRAudioEncodingSettingsKeySpeexEnableDTX, true},
          {KMRAudioEncodingSettingsKeySpeexEnableAGC, true},
          {KMRAudioEncodingSettingsKeySpeexDisableHighpassFilter, true},
          {KMRAudioEncodingSettingsKeySpeexComplexity, 1}},
         "VAD is implied by VBR or ABR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink log;
        const std::string name = std::string(c.name) + ".spx";
        // One second of mono at 16 kHz.
        Encode(name, 16000, 1, 16000, c.settings);
        EXPECT_TRUE(log.contains(oslog::Level::info, c.log));
        // One page of audio, whose start speexdec leaves as it is.
        EXPECT_NEAR(double(SpeexdecFrames(name, 1)), 16000, 320);
    }
}

// Without a bitrate setting, average bitrate aims at what the quality gives; with one, at it.
TEST_F(OggSpeexEncoderTest, AverageBitrateAimsAtTheBitrateSettingOrTheQualitysBitrate) {
    struct Case {
        const char *name;
        foundation::Dictionary settings;
        double kbps;
    };
    // Quality 8 alone is expected near 27.8 kbit/s, while a bitrate setting of 12000 bit/s aims at
    // 12 kbit/s.
    const Case cases[] = {
        {"abr-quality",
         {{KMRAudioEncodingSettingsKeySpeexEnableABR, true}, {KMRAudioEncodingSettingsKeySpeexQuality, 8}},
         27.8},
        {"abr-bitrate",
         {{KMRAudioEncodingSettingsKeySpeexEnableABR, true}, {KMRAudioEncodingSettingsKeySpeexBitrate, 12000}},
         12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".spx";
        Encode(name, 16000 * 10, 1, 16000, c.settings);
        // The file size in bits over 10 seconds gives kbit/s, headers and Ogg framing included:
        // 34750 bytes gives 27.8. The margin is 15%.
        const double kbps = double(std::filesystem::file_size(folder.pathFor(name))) * 8 / 10 / 1000;
        EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.15);
    }
}

// Closing releases only what exists: an encoder dropped before its state was made, or closed twice,
// goes without a crash (the sanitizers watch).
TEST_F(OggSpeexEncoderTest, EncodersThatWereNeverOpenedOrAreClosedTwiceAreReleasedSafely) {
    {
        auto never =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggSpeex);
        // Three channels are refused, so the encoder is never opened, and close still succeeds.
        EXPECT_FALSE(never->setSourceFormat(PCMFormat(16, 3, 16000)));
        EXPECT_TRUE(never->close());
    }
    {
        auto twice =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggSpeex);
        ASSERT_TRUE(twice->setSourceFormat(PCMFormat(16, 2, 32000)));
        ASSERT_TRUE(twice->open());
        EXPECT_TRUE(twice->isOpen());
        EXPECT_TRUE(twice->close());
        EXPECT_FALSE(twice->isOpen());
        // A second close on an already closed encoder succeeds as well.
        EXPECT_TRUE(twice->close());
    }
    auto dropped =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameOggSpeex);
    // Destroys an encoder that never had a source format set and was never opened.
    dropped.reset();
}

} // namespace
