/*
 * Tests the Ogg Opus decoder on files that opusenc makes from a 16-bit WAVE of a chord signal. The
 * tests cover how the decoder is chosen, its formats, layout and properties, and its agreement
 * with opusdec and seek accuracy. They also cover a chained file whose second link changes the
 * channel count, and garbage or corrupted input. Each test writes into the fixture's own temporary
 * directory, and the whole fixture is skipped when opusenc is not available.
 */
#include "engine/decoding/opus/KMROggOpusDecoder.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

class OggOpusDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_TOOL("opusenc"); }

    // An Ogg Opus file of the test signal at the input rate given, made by opusenc.
    std::filesystem::path Encode(const std::string &name, std::size_t frames, unsigned channels, std::uint32_t rate) {
        const auto wave = directory.pathFor(name + ".wav");
        WriteFile(wave, WAVEFile(Signal(frames, channels, 16, Chord{double(rate)}), channels, 16, rate));
        const auto path = directory.pathFor(name);
        // ASSERT cannot return from a function that returns a value, so a failed encode is only
        // recorded here and the path is still returned.
        EXPECT_TRUE(RunTool("opusenc --quiet " + Quote(wave) + " " + Quote(path)));
        return path;
    }

    TemporaryDirectory directory;
};

TEST_F(OggOpusDecoderTest, IsChosenByExtensionMIMETypeAndContent) {
    // 4800 frames at 48 kHz is a tenth of a second.
    const auto path = Encode("tone.opus", 4800, 2, 48000);
    std::filesystem::copy_file(path, directory.pathFor("tone.bin"));
    // The .bin copy has exactly the bytes of tone.opus, so it can be chosen only from its content
    // or the MIME type given, not from its name.
    ExpectChosen<KMROggOpusDecoder>(directory, {
                                                   {"tone.opus", false, std::nullopt},
                                                   {"tone.bin", true, std::nullopt},
                                                   {"tone.bin", false, "audio/ogg; codecs=opus"},
                                               });
}

// Opus decodes at 48 kHz whatever the input rate; the source format keeps the input rate.
TEST_F(OggOpusDecoderTest, FormatsLayoutAndProperties) {
    struct Case {
        unsigned channels;
        std::uint32_t rate;
        AudioChannelLayoutTag tag;
    };
    // Only the six-channel case needs mapping family 1, as checked below; mono and stereo use
    // family 0.
    const Case cases[] = {
        {2, 44100, kAudioChannelLayoutTag_Stereo},
        {1, 48000, kAudioChannelLayoutTag_Mono},
        {6, 44100, 0xD50006},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        // c.rate / 2 frames is half a second at the input rate: 22050 frames at 44100 Hz, which
        // the decoder reports as 24000 frames at 48 kHz.
        const auto path = Encode("f" + std::to_string(c.channels) + ".opus", c.rate / 2, c.channels, c.rate);
        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_FALSE(decoder->decodingIsLossless());
        const auto processing = decoder->processingFormat();
        EXPECT_EQ(processing->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
        EXPECT_TRUE(processing->isInterleaved());
        EXPECT_EQ(processing->sampleRate(), 48000);
        EXPECT_EQ(processing->channelCount(), c.channels);
        EXPECT_EQ(processing->channelLayout()->layoutTag(), c.tag);
        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, kAudioFormatOpus);
        EXPECT_EQ(source.mSampleRate, c.rate);
        EXPECT_EQ(source.mChannelsPerFrame, c.channels);

        const foundation::Dictionary properties = decoder->properties().value();
        // Exactly nine entries, so an extra or missing property fails here.
        EXPECT_EQ(properties.size(), 9u);
        EXPECT_EQ(properties.at("channel_count").asInt64(), c.channels);
        EXPECT_EQ(properties.at("input_sample_rate").asUInt64(), c.rate);
        EXPECT_EQ(properties.at("mapping_family").asInt64(), c.channels > 2 ? 1 : 0);
        // value_or(0) turns a missing pre_skip into a failed comparison rather than an exception.
        EXPECT_GT(properties.at("pre_skip").asUInt64().value_or(0), 0u);
        ASSERT_NE(properties.at("mapping").asData(), nullptr);
        EXPECT_EQ(properties.at("mapping").asData()->size(), c.channels);

        // Half a second of input gives half a second at 48 kHz.
        EXPECT_EQ(decoder->frameLength(), 24000);
        const auto decoded = DecodeToEnd<float>(*decoder, 4096);
        EXPECT_EQ(decoded.frames(), 24000u);
        EXPECT_EQ(decoder->framePosition(), 24000);
        // Once the end is reached, a further decode still succeeds but delivers no frames.
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processing, 16);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 16));
        EXPECT_EQ(buffer->frameLength(), 0u);
    }
}

TEST_F(OggOpusDecoderTest, MatchesTheReferenceDecoderAndSeeksToTheFrame) {
    SKIP_WITHOUT_TOOL("opusdec");
    const auto path = Encode("reference.opus", 96000, 2, 48000);
    const auto raw =
        test_support::CommandOutput("opusdec --quiet --float --rate 48000 " + Quote(path) + " - 2>/dev/null");
    ASSERT_TRUE(raw.has_value());
    // opusdec writes a WAVE file; the samples follow its 44-byte... or longer header: take the tail.
    const std::size_t samples = 96000 * 2;
    ASSERT_GE(raw->size(), samples * sizeof(float));
    std::vector<float> reference(samples);
    // Copying from the end of the output skips the header, whatever its length.
    std::memcpy(reference.data(), raw->data() + raw->size() - samples * sizeof(float), samples * sizeof(float));

    auto decoder = OpenDecoder(path);
    ASSERT_NE(decoder, nullptr);
    const auto decoded = DecodeToEnd<float>(*decoder, 4096);
    ASSERT_EQ(decoded.frames(), 96000u);
    // The reference is interleaved, so frame i's left sample sits at index 2 * i; every third
    // frame is compared.
    for (std::size_t i = 0; i < 96000; i += 3)
        ASSERT_NEAR(decoded.channels[0][i], reference[2 * i], 1e-4) << i;

    // Targets in the middle, near the start and near the end.
    for (avfaudio::AVAudioFramePosition target : {50000, 123, 95000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const auto tail = DecodeToEnd<float>(*decoder, 1000);
        ASSERT_EQ(tail.frames(), 96000u - static_cast<std::size_t>(target));
        // After a seek the decoder's state takes a while to converge on that of continuous decoding,
        // so the first samples differ a little: they must still line up best at the target.
        auto distance = [&](std::ptrdiff_t shift) {
            double largest = 0;
            // Stopping two frames short keeps target + shift + i inside the decoded frames when
            // shift is +2: at target 95000 the tail has 1000 frames, so i reaches 997 and the
            // index reaches 95999.
            for (std::size_t i = 2; i < std::min<std::size_t>(tail.frames(), 2000) - 2; ++i)
                largest = std::max<double>(
                    largest,
                    std::fabs(tail.channels[1][i] - decoded.channels[1][static_cast<std::size_t>(target + shift) + i]));
            return largest;
        };
        // The unshifted comparison must beat each neighbouring offset, which proves the seek
        // landed on the exact frame and not one or two off.
        for (std::ptrdiff_t shift : {-2, -1, 1, 2})
            EXPECT_LT(distance(0), distance(shift)) << "shift " << shift;
        // Far from the seek point the tail must match continuous decoding closely; only tails
        // longer than 20000 frames, those of targets 123 and 50000, are compared here.
        for (std::size_t i = 20000; i < tail.frames(); i += 5)
            ASSERT_NEAR(tail.channels[1][i], decoded.channels[1][static_cast<std::size_t>(target) + i], 1e-3) << i;
    }

    ExpectSeekBeyondEndFails(*decoder);
}

// A chain whose second link has another channel count ends in a decoding error, without any frame
// of that link.
TEST_F(OggOpusDecoderTest, ChainedLinkWithOtherChannelCountFails) {
    const auto stereo = Encode("stereo.opus", 24000, 2, 48000);
    const auto mono = Encode("mono.opus", 24000, 1, 48000);
    auto bytes = ReadFile(stereo);
    const auto more = ReadFile(mono);
    // Appending one Ogg file's bytes to another's makes a chained stream.
    bytes.insert(bytes.end(), more.begin(), more.end());
    const auto path = directory.pathFor("chain.opus");
    WriteFile(path, bytes);

    auto decoder = OpenDecoder(path);
    ASSERT_NE(decoder, nullptr);
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 5000);
    std::size_t delivered = 0;
    NSErrorPtr error;
    // Capping the loop at 100 calls stops a decoder that never fails from looping forever;
    // 5000-frame calls need five to drain the 24000-frame first link.
    for (int calls = 0; calls < 100; ++calls) {
        if (!decoder->decodeIntoBuffer(*buffer, 5000, &error))
            break;
        // A successful call that delivers nothing means the stream ended without reporting the
        // error.
        ASSERT_GT(buffer->frameLength(), 0u) << "the chain ended without the error";
        delivered += buffer->frameLength();
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
    // Any frames the failing call left in the buffer are counted too, and the total must be the
    // stereo link's 24000 frames, with none from the mono link.
    EXPECT_EQ(delivered + buffer->frameLength(), 24000u);
}

TEST_F(OggOpusDecoderTest, NonOpusInputIsAnInvalidFormat) {
    const auto path = directory.pathFor("noise.opus");
    // 3000 copies of one byte value, which hold no Ogg page.
    WriteFile(path, std::vector<std::uint8_t>(3000, 0x33));
    NSErrorPtr error;
    auto decoder =
        KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameOggOpus, &error);
    // Creating the decoder succeeds; the content is checked only by open.
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->open(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cnoise.opus\u201D is not a valid Ogg Opus file.");
}

TEST_F(OggOpusDecoderTest, SurvivesCorruptInput) {
    const auto path = Encode("small.opus", 4800, 2, 48000);
    // Every corrupted variant of the file is decoded, and at least one of them must end in an
    // error.
    const corruption::Summary summary = corruption::Run(ReadFile(path), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameOggOpus, bytes);
    });
    EXPECT_GT(summary.errors, 0u);
}

} // namespace
