/*
 * Tests KMRAudioConverter, which moves a decoder's audio into an encoder, built from URLs, from an
 * open decoder or from a given encoder, with an optional callback that may replace the format
 * offered to the encoder. Each test builds its source in its own temporary folder with the fixture
 * helpers and the flac, metaflac or lame tools. It then converts and checks the output with those
 * tools or by counting decoded frames. The converter is closed or released before a tool reads the
 * output, so the file is complete by then.
 */
#include "engine/encoding/KMRAudioConverter.h"
#include "engine/encoding/flac/KMRFLACEncoder.h"
#include "engine/encoding/sndfile/KMRLibsndfileEncoder.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

// The number of frames flac states for a file it wrote.
std::string TotalSamples(const std::filesystem::path &path) {
    // metaflac prints the count followed by a newline, so callers compare against "N\n"; when the
    // tool fails, a readable marker takes the place of the count and the comparison fails visibly.
    const auto output = test_support::CommandOutput("metaflac --show-total-samples " + Quote(path));
    return output ? std::string(output->begin(), output->end()) : "(metaflac failed)";
}

class AudioConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test reads its output with flac or metaflac, so both tools are needed.
        SKIP_WITHOUT_TOOL("flac");
        SKIP_WITHOUT_TOOL("metaflac");
    }

    // The encoder class is chosen from the name's extension, inside this test's folder.
    std::shared_ptr<KMRAudioEncoder> EncoderFor(const std::string &name) {
        return KMRAudioEncoder::initWithURL(folder.url(name));
    }

    TemporaryDirectory folder;
};

// A lossy source has no bit depth of its own: the encoder is offered interleaved 16-bit integers
// at the source's rate and channel count.
TEST_F(AudioConverterTest, OffersALossySourceSixteenBitIntegers) {
    SKIP_WITHOUT_TOOL("lame");
    const auto mp3 = EncodedSource(folder, "source.mp3", 44100, 2, 16, "lame --silent -b 128 {in} {out}");
    foundation::NSErrorPtr error;
    auto converter = KMRAudioConverter::initWithURL(mp3.url(), folder.url("lossy.flac"), &error);
    ASSERT_TRUE(converter) << error->description();
    const auto offered = converter->encoder()->sourceFormat();
    EXPECT_EQ(offered->commonFormat(), avfaudio::AVAudioPCMFormatInt16);
    EXPECT_TRUE(offered->isInterleaved());
    EXPECT_EQ(offered->sampleRate(), 44100);
    EXPECT_EQ(offered->channelCount(), 2U);
    ASSERT_TRUE(converter->convert(&error)) << error->description();
    converter.reset();
    EXPECT_TRUE(RunTool("flac -t -s " + Quote(folder.pathFor("lossy.flac"))));
    // Every frame the MP3 decoder gives arrives.
    EXPECT_EQ(TotalSamples(folder.pathFor("lossy.flac")), std::to_string(DecodedFrames(mp3.path)) + "\n");
}

// A lossless source hands its own processing format to the encoder unchanged, and the samples come
// back bit for bit.
TEST_F(AudioConverterTest, OffersALosslessSourceTheDecodersFormat) {
    const auto flac = EncodedSource(folder, "source.flac", 30000, 2, 24, "flac -s -f -o {out} {in}");
    auto decoder = OpenDecoder(flac.path);
    ASSERT_TRUE(decoder);
    foundation::NSErrorPtr error;
    auto converter = KMRAudioConverter::initWithDecoder(decoder, folder.url("copy.flac"), &error);
    ASSERT_TRUE(converter) << error->description();
    EXPECT_EQ(*converter->encoder()->sourceFormat(), *decoder->processingFormat());
    EXPECT_EQ(converter->decoder(), decoder);
    ASSERT_TRUE(converter->convert(&error)) << error->description();
    ASSERT_TRUE(converter->close(&error));
    // Closing the converter also closes the decoder it was given.
    EXPECT_FALSE(decoder->isOpen());
    // Three bytes per sample, to match the 24-bit source.
    const auto decoded = RawSamplesOf(
        "flac -d -s -c --force-raw-format --endian=little --sign=signed " + Quote(folder.pathFor("copy.flac")), 3);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, flac.samples);
}

// The callback sees the 16-bit format the decoder proposes and returns 24-bit mono, which the
// encoder then takes; it runs once per converter.
TEST_F(AudioConverterTest, TheBlocksFormatWinsUnlessTheEncoderIsOpenAlready) {
    const auto wave = WAVESource(folder, "source.wav", 5000, 1, 16);
    int calls = 0;
    const auto wider = [&](const std::shared_ptr<avfaudio::AVAudioFormat> &proposed) {
        ++calls;
        EXPECT_EQ(proposed->streamDescription()->mBitsPerChannel, 16U);
        return PCMFormat(24, 1);
    };
    auto decoder = OpenDecoder(wave.path);
    ASSERT_TRUE(decoder);
    auto converter = KMRAudioConverter::initWithDecoder(decoder, EncoderFor("wider.flac"), wider);
    ASSERT_TRUE(converter);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*converter->encoder()->sourceFormat(), *PCMFormat(24, 1));
    ASSERT_TRUE(converter->convert());
    converter.reset();
    EXPECT_TRUE(RunTool("flac -t -s " + Quote(folder.pathFor("wider.flac"))));

    // An encoder opened beforehand keeps its 32-bit format: the callback is not called again
    // (calls stays 1), and neither format changes.
    auto opened = EncoderFor("opened.flac");
    ASSERT_TRUE(opened->setSourceFormat(PCMFormat(32, 1)));
    ASSERT_TRUE(opened->open());
    const auto processing = opened->processingFormat();
    converter = KMRAudioConverter::initWithDecoder(OpenDecoder(wave.path), opened, wider);
    ASSERT_TRUE(converter);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*opened->sourceFormat(), *PCMFormat(32, 1));
    EXPECT_EQ(opened->processingFormat(), processing);
    ASSERT_TRUE(converter->convert());
    converter.reset();
    // Four bytes per sample: the 16-bit samples arrive widened to 32 bits, as FullScale computes.
    const auto decoded = RawSamplesOf(
        "flac -d -s -c --force-raw-format --endian=little --sign=signed " + Quote(folder.pathFor("opened.flac")), 4);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, FullScale(wave.samples, 16));
}

// A zero-frame source still yields a valid FLAC file that states 0 samples.
TEST_F(AudioConverterTest, AnEmptySourceGivesWhatFinishingGives) {
    const auto empty = WAVESource(folder, "empty.wav", 0, 2, 16);
    foundation::NSErrorPtr error;
    EXPECT_TRUE(KMRAudioConverter::convertFromURL(empty.url(), folder.url("empty.flac"), &error))
        << error->description();
    EXPECT_TRUE(RunTool("flac -t -s " + Quote(folder.pathFor("empty.flac"))));
    EXPECT_EQ(TotalSamples(folder.pathFor("empty.flac")), "0\n");
}

// The decoder fails partway through: convert reports the decoder's own error and logs it, and the
// encoder, writing WAVE into memory, stays open after taking some frames.
TEST_F(AudioConverterTest, ADecoderErrorMidwayLeavesTheEncoderUnfinished) {
    const auto wave = WAVESource(folder, "source.wav", 20000, 2, 16);
    auto decoder = std::make_shared<FailingDecoder>(OpenDecoder(wave.path), 3);
    auto target = KMROutputTarget::dataOutputTarget();
    auto encoder = KMRAudioEncoder::initWithOutputTarget(target, KMRAudioEncoderNameLibsndfile);
    encoder->setSettings(foundation::Dictionary{
        {KMRAudioEncodingSettingsKeyLibsndfileMajorFormat, KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV}});
    auto converter = KMRAudioConverter::initWithDecoder(decoder, encoder);
    ASSERT_TRUE(converter);
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    EXPECT_FALSE(converter->convert(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
    EXPECT_TRUE(log.contains(oslog::Level::error,
                             "Error decoding audio: Error Domain=" + std::string(KMRAudioDecoderErrorDomain)));
    // Finishing would have closed libsndfile's handle.
    EXPECT_TRUE(encoder->isOpen());
    EXPECT_GT(encoder->framePosition(), 0);
}

// A read error halfway through the source is no end of its audio: the conversion fails with it
// instead of finishing a shorter file.
TEST_F(AudioConverterTest, AReadErrorMidwayFailsTheConversion) {
    const auto wave = WAVESource(folder, "source.wav", 44100, 2, 16);
    auto source = SourceFailingHalfway(wave.url(), [&](auto decoder) {
        return KMRAudioConverter::convertFromDecoder(decoder, folder.url("whole.flac"));
    });
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioConverter::convertFromDecoder(KMRAudioDecoder::initWithInputSource(source),
                                                       folder.url("cut.flac"), &error));
    // Makes sure the read error did fire, so that the failure comes from it.
    EXPECT_TRUE(source->failed());
    EXPECT_TRUE(IsFailedReadError(error)) << (error ? error->description() : "no error");
}

// When the output target fails to close, close returns false but still closes both the decoder and
// the encoder.
TEST_F(AudioConverterTest, CloseClosesTheDecoderWhenTheEncodersCloseFails) {
    const auto wave = WAVESource(folder, "source.wav", 3000, 1, 16);
    auto decoder = OpenDecoder(wave.path);
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(std::make_shared<FailingCloseTarget>(), KMRAudioEncoderNameFLAC);
    auto converter = KMRAudioConverter::initWithDecoder(decoder, encoder);
    ASSERT_TRUE(converter);
    ASSERT_TRUE(converter->convert());
    foundation::NSErrorPtr error;
    EXPECT_FALSE(converter->close(&error));
    EXPECT_FALSE(decoder->isOpen());
    EXPECT_FALSE(encoder->isOpen());
}

TEST_F(AudioConverterTest, NoFrameIsLostAtTheEnd) {
    // Odd frame counts, which no even block size divides, so a short final block must reach every
    // output format.
    const auto wave = WAVESource(folder, "source.wav", 100003, 2, 16);
    const auto flac = EncodedSource(folder, "source.flac", 77777, 1, 24, "flac -s -f -o {out} {in}");
    struct Case {
        std::filesystem::path source;
        const char *destination;
    };
    const Case cases[] = {
        {wave.path, "a.flac"}, {wave.path, "a.oga"}, {flac.path, "b.wav"}, {flac.path, "b.aiff"}, {wave.path, "c.caf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.destination);
        foundation::NSErrorPtr error;
        ASSERT_TRUE(KMRAudioConverter::convertFromURL(foundation::URL::fileURL(c.source.string()),
                                                      folder.url(c.destination), &error))
            << error->description();
        EXPECT_EQ(DecodedFrames(folder.pathFor(c.destination)), DecodedFrames(c.source));
    }
}

// The callback keeps the channel count and asks for 48000 Hz.
TEST_F(AudioConverterTest, ResamplingKeepsTheLength) {
    const auto wave = WAVESource(folder, "source.wav", 44100 * 3 + 17, 2, 16);
    auto converter = KMRAudioConverter::initWithDecoder(OpenDecoder(wave.path), EncoderFor("resampled.flac"),
                                                        [](const std::shared_ptr<avfaudio::AVAudioFormat> &proposed) {
                                                            return PCMFormat(16, proposed->channelCount(), 48000);
                                                        });
    ASSERT_TRUE(converter);
    ASSERT_TRUE(converter->convert());
    converter.reset();
    // 132317 frames at 44100 Hz become about 144018.5 at 48000 Hz; 144018 and 144019 are both
    // within 1.0.
    const double expected = (44100.0 * 3 + 17) * 48000 / 44100;
    EXPECT_NEAR(double(DecodedFrames(folder.pathFor("resampled.flac"))), expected, 1.0);
}

// The unknown extension fails in the encoder's domain, and the missing source fails with a POSIX
// error.
TEST_F(AudioConverterTest, FailsWithTheErrorOfWhatCannotBeMade) {
    const auto wave = WAVESource(folder, "source.wav", 100, 1, 16);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioConverter::convertFromURL(wave.url(), folder.url("a.unknown"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
    EXPECT_EQ(error->localizedDescription(), "The type of the file \u201Ca.unknown\u201D could not be determined.");

    EXPECT_FALSE(KMRAudioConverter::convertFromURL(folder.url("missing.wav"), folder.url("a.flac"), &error));
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);

    // A float source that FLAC cannot take: the encoder's refusal; the decoder is closed again.
    auto decoder = OpenDecoder(wave.path);
    EXPECT_FALSE(KMRAudioConverter::initWithDecoder(
        decoder, EncoderFor("float.flac"),
        [](const std::shared_ptr<avfaudio::AVAudioFormat> &) { return PCMFormat(32, 1, 44100, 4, true); }, &error));
    EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_FALSE(decoder->isOpen());
}

} // namespace
