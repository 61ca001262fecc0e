/*
 * Checks the APE encoder from several sides. Files it writes through a URL must decode in ffmpeg
 * to exactly the source samples and carry the requested compression level. Its processing format
 * must accept only the integer widths and channel counts the codec carries. Finishing on a target
 * that cannot seek must fail with the library's status logged. The local SequentialTarget and
 * direct calls on APEIOInterface show how the adapter maps the library's writes, reads and seeks
 * onto an output target, and which file-level calls it refuses.
 */
#include "engine/encoding/ape/KMRMonkeysAudioEncoder.h"

#include "engine/decoding/ape/KMRMonkeysAudioDecoder.h"
#include "engine/encoding/ape/APEIOInterface.h"
#include "platform/log/Logger.h"
#include "tests/engine/ape/APETestSupport.h"
#include "tests/engine/encoding/EncoderTestSupport.h"

#include <gtest/gtest.h>

using namespace encoder_tests;
using namespace audio_fixtures;

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only work in functions
// returning void; a null encoder is recorded as a failure and still returned.
std::shared_ptr<KMRAudioEncoder> MonkeysAudioEncoder(std::shared_ptr<KMROutputTarget> target) {
    auto encoder = KMRAudioEncoder::initWithOutputTarget(std::move(target), KMRAudioEncoderNameMonkeysAudio);
    EXPECT_TRUE(encoder);
    return encoder;
}

// A memory target that cannot seek.
class SequentialTarget final : public KMROutputTarget {
public:
    SequentialTarget() : KMROutputTarget(std::nullopt) {}
    bool open(foundation::NSErrorPtr *error) override { return inner_->open(error); }
    bool close(foundation::NSErrorPtr *error) override { return inner_->close(error); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) override {
        return inner_->readBytes(buffer, length, bytesRead, error);
    }
    bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                    foundation::NSErrorPtr *error) override {
        return inner_->writeBytes(buffer, length, bytesWritten, error);
    }
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const override {
        return inner_->getOffset(offset, error);
    }
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const override {
        return inner_->getLength(length, error);
    }
    bool supportsSeeking() const override { return false; }
    bool seekToOffset(std::int64_t, foundation::NSErrorPtr *) override { return false; }

private:
    std::shared_ptr<KMROutputTarget> inner_ = KMROutputTarget::dataOutputTarget();
};

} // namespace

// Each case writes a fresh signal to the same path and reads it back before the next case. The
// first case sets no level and expects 2000, the default; the others map Fast through Insane to
// 1000 through 5000. Widths of 8, 16 and 24 bits and both channel counts are spread over the
// cases.
TEST(KMRMonkeysAudioEncoderTests, WritesFilesFFmpegDecodesToTheSource) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        const KMRAudioEncodingSettingsValue *level;
        int expectedLevel;
        unsigned bits;
        unsigned channels;
        std::size_t frames;
    };
    const Case cases[] = {
        {nullptr, 2000, 16, 2, 50'000},
        {&KMRAudioEncodingSettingsValueAPECompressionLevelFast, 1000, 8, 1, 20'000},
        {&KMRAudioEncodingSettingsValueAPECompressionLevelNormal, 2000, 24, 2, 30'000},
        {&KMRAudioEncodingSettingsValueAPECompressionLevelHigh, 3000, 16, 1, 30'000},
        {&KMRAudioEncodingSettingsValueAPECompressionLevelExtraHigh, 4000, 24, 1, 30'000},
        {&KMRAudioEncodingSettingsValueAPECompressionLevelInsane, 5000, 8, 2, 30'000},
    };
    TemporaryDirectory dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.expectedLevel) + ", " + std::to_string(c.bits) + " bits, " +
                     std::to_string(c.channels) + " ch");
        const auto samples = Signal(c.frames, c.channels, c.bits);
        const auto url = dir.url("out.ape");
        auto encoder = KMRAudioEncoder::initWithURL(url);
        ASSERT_TRUE(encoder);
        // No encoder name is given, so this checks that the URL alone led to the APE encoder.
        ASSERT_NE(dynamic_cast<KMRMonkeysAudioEncoder *>(encoder.get()), nullptr);
        if (c.level)
            encoder->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyAPECompressionLevel, *c.level}});
        ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(c.bits, c.channels), samples, c.bits)));
        // The encoder is expected to be closed by the time EncodeAll returns, with no close from
        // the test.
        EXPECT_FALSE(encoder->isOpen());

        const auto decoding = ape_fixtures::DecodeWithFFmpeg(dir.pathFor("out.ape"), c.bits);
        EXPECT_EQ(decoding.errors, "");
        ASSERT_TRUE(decoding.samples);
        // Exact equality of every sample: the encoding is lossless at each level.
        EXPECT_TRUE(*decoding.samples == samples);
        auto decoder = OpenDecoder(url);
        ASSERT_TRUE(decoder);
        // The level is read back by the engine's own decoder, a second reader besides ffmpeg.
        EXPECT_EQ(decoder->properties()->at("APE_INFO_COMPRESSION_LEVEL").asInt64(), c.expectedLevel);
    }
}

TEST(KMRMonkeysAudioEncoderTests, ChoosesItsProcessingFormat) {
    auto encoder = MonkeysAudioEncoder(KMROutputTarget::dataOutputTarget());
    // Refused: float, 3 and 33 channels, widths the codec does not carry.
    for (const auto &format :
         {PCMFormat(32, 2, 44100, 4, true), PCMFormat(16, 3), PCMFormat(16, 33), PCMFormat(20, 2), PCMFormat(32, 2)})
        EXPECT_FALSE(encoder->processingFormatForSourceFormat(format));

    // A 24-bit mono source at 96 kHz keeps its width and rate and comes back as packed,
    // interleaved signed integers: 24 bits times one channel is 3 bytes per frame.
    const auto twentyFour = encoder->processingFormatForSourceFormat(PCMFormat(24, 1, 96000));
    ASSERT_TRUE(twentyFour);
    const AudioStreamBasicDescription &asbd = *twentyFour->streamDescription();
    EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    EXPECT_EQ(asbd.mBitsPerChannel, 24u);
    EXPECT_EQ(asbd.mBytesPerFrame, 3u);
    EXPECT_EQ(asbd.mSampleRate, 96000);
    EXPECT_TRUE(twentyFour->isInterleaved());

    // A layout becomes its channel bitmap; one without a bitmap gives none, with an info log.
    const auto stereo = encoder->processingFormatForSourceFormat(PCMFormat(
        16, 2, 44100, 2, false, avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo)));
    ASSERT_TRUE(stereo && stereo->channelLayout());
    EXPECT_EQ(stereo->channelLayout()->layoutTag(), kAudioChannelLayoutTag_UseChannelBitmap);
    // Stereo is the left and right channel bits, 1 and 2, so the bitmap is 1 | 2 = 3.
    EXPECT_EQ(stereo->channelLayout()->layout()->mChannelBitmap, 3u);
    oslog::CaptureSink log;
    // An unknown tag carrying a count of 2 has no bitmap; the format is still accepted, only
    // without a layout.
    const auto unknown = encoder->processingFormatForSourceFormat(
        PCMFormat(16, 2, 44100, 2, false,
                  avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | 2)));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->channelLayout());
    EXPECT_TRUE(log.contains(oslog::Level::info, "AudioFormatGetProperty(kAudioFormatProperty_BitmapForLayoutTag)"));

    // Once open, the output describes compressed APE: bits and channels follow the source, and
    // bytes per frame is 0 because compressed packets have no fixed size.
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(24, 2)));
    ASSERT_TRUE(encoder->open());
    const AudioStreamBasicDescription &output = *encoder->outputFormat()->streamDescription();
    EXPECT_EQ(output.mFormatID, FourCC("APE "));
    EXPECT_EQ(output.mBitsPerChannel, 24u);
    EXPECT_EQ(output.mChannelsPerFrame, 2u);
    EXPECT_EQ(output.mBytesPerFrame, 0u);
    EXPECT_TRUE(encoder->close());
}

TEST(KMRMonkeysAudioEncoderTests, AnUnknownLevelIsNormal) {
    // A value of the constant's text that is not the constant itself.
    TemporaryDirectory dir;
    auto encoder = KMRAudioEncoder::initWithURL(dir.url("normal.ape"));
    ASSERT_TRUE(encoder);
    encoder->setSettings(foundation::Dictionary{
        {KMRAudioEncodingSettingsKeyAPECompressionLevel, foundation::Value(std::string("Insane"))}});
    oslog::CaptureSink log;
    ASSERT_TRUE(EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, 2), Signal(1000, 2, 16), 16)));
    // An unknown value is only logged, not an error: encoding still succeeds, and the file falls
    // back to level 2000 below.
    EXPECT_TRUE(log.contains(oslog::Level::info, "Ignoring unknown APE compression level: Insane"));
    auto decoder = OpenDecoder(dir.url("normal.ape"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->properties()->at("APE_INFO_COMPRESSION_LEVEL").asInt64(), 2000);
}

// Frame positions grow only by the counts passed: a count of 0 adds nothing and the position stays
// 0, then 400 of the buffer's 1000 frames move it to 400.
TEST(KMRMonkeysAudioEncoderTests, EncodesWhatItIsGivenAndReportsFailures) {
    auto encoder = MonkeysAudioEncoder(std::make_shared<SequentialTarget>());
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    ASSERT_TRUE(encoder->open());
    const auto buffer = PCMBuffer(encoder->processingFormat(), Signal(1000, 2, 16), 16);
    ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 0));
    EXPECT_EQ(encoder->framePosition(), 0);
    ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 400));
    EXPECT_EQ(encoder->framePosition(), 400);
    // The finished header goes back to the start, which this target cannot reach.
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    // The library's Finish status is logged and turned into internalError in the encoder's own
    // domain; close still succeeds afterwards.
    EXPECT_FALSE(encoder->finishEncoding(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioEncoderErrorDomain);
    EXPECT_EQ(error->code(), std::int64_t(KMRAudioEncoderErrorCode::internalError));
    EXPECT_TRUE(log.contains(oslog::Level::error, "_compressor->Finish() failed: 1001"));
    EXPECT_TRUE(encoder->close());
}

// APEIOInterface is driven directly on a data target; after one ten-byte write, GetSize and
// GetPosition both give 10.
TEST(KMRMonkeysAudioEncoderTests, TheAdapterOnlyWritesReadsAndSeeks) {
    const auto target = KMROutputTarget::dataOutputTarget();
    ASSERT_TRUE(target->open());
    APEIOInterface io(target);
    unsigned int count = 0;
    ASSERT_EQ(io.Write("0123456789", 10, &count), APE::ERROR_SUCCESS);
    EXPECT_EQ(count, 10u);

    // Nothing by name, and nothing that would touch the target.
    wchar_t name[4] = {L'a', L'b', L'c', 0};
    // GetName leaves the caller's buffer untouched, so it still reads abc.
    EXPECT_EQ(io.GetName(name), APE::ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"abc");
    EXPECT_EQ(io.Open(L"x", true), APE::ERROR_INVALID_INPUT_FILE);
    EXPECT_EQ(io.Create(L"x"), APE::ERROR_IO_WRITE);
    EXPECT_EQ(io.Delete(), APE::ERROR_IO_WRITE);
    EXPECT_EQ(io.SetEOF(), APE::ERROR_IO_WRITE);
    EXPECT_EQ(io.Close(), APE::ERROR_SUCCESS);
    EXPECT_EQ(io.GetBuffer(nullptr), nullptr);
    EXPECT_EQ(io.GetSize(), 10);
    EXPECT_EQ(io.GetPosition(), 10);

    // From the end, from the current position, from the start.
    ASSERT_EQ(io.Seek(-4, APE::SeekFileEnd), APE::ERROR_SUCCESS);
    // SeekFileEnd counts from the length, 10 - 4 = 6; SeekFileCurrent then counts from the
    // position, 6 - 2 = 4, so the two bytes read are the characters 4 and 5.
    EXPECT_EQ(io.GetPosition(), 6);
    ASSERT_EQ(io.Seek(-2, APE::SeekFileCurrent), APE::ERROR_SUCCESS);
    EXPECT_EQ(io.GetPosition(), 4);
    // The array is one longer than the two bytes read and starts zeroed, so its last byte ends the
    // string.
    char read[3] = {};
    ASSERT_EQ(io.Read(read, 2, &count), APE::ERROR_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(read), "45");
    ASSERT_EQ(io.Seek(1, APE::SeekFileBegin), APE::ERROR_SUCCESS);
    EXPECT_EQ(io.GetPosition(), 1);

    // A target that cannot seek refuses every seek with the read error.
    auto sequential = std::make_shared<SequentialTarget>();
    ASSERT_TRUE(sequential->open(nullptr));
    APEIOInterface streaming(sequential);
    // Both origins are refused with ERROR_IO_READ rather than a write error, although the target
    // is for output.
    EXPECT_EQ(streaming.Seek(0, APE::SeekFileBegin), APE::ERROR_IO_READ);
    EXPECT_EQ(streaming.Seek(-4, APE::SeekFileEnd), APE::ERROR_IO_READ);

    // A short write is a write error, and the count is left alone.
    std::uint8_t room[4];
    // The target is capped at the 4 bytes of room, so a 10-byte write cannot complete.
    auto small = KMROutputTarget::outputTargetWithBuffer(room, sizeof room);
    ASSERT_TRUE(small->open());
    APEIOInterface full(small);
    // 77 is a marker: a failed write must not store any count, partial or zero.
    count = 77;
    EXPECT_EQ(full.Write("0123456789", 10, &count), APE::ERROR_IO_WRITE);
    EXPECT_EQ(count, 77u);
}
