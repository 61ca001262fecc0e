#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

constexpr std::uint32_t kRate = 44100;

class MPEGDecoderTest : public ::testing::Test {
protected:
    // An MP3 of the test signal made by LAME.
    std::filesystem::path Encode(const std::string &name, std::size_t frames, unsigned channels) {
        const auto wave = directory.pathFor(name + ".wav");
        WriteFile(wave, WAVEFile(Signal(frames, channels, 16), channels, 16, kRate));
        const auto path = directory.pathFor(name);
        EXPECT_TRUE(RunTool("lame --quiet -b 128 " + Quote(wave) + " " + Quote(path)));
        return path;
    }

    static KMRTernaryTruthValue Test(const std::vector<std::uint8_t> &bytes, std::int64_t startOffset = 0) {
        auto source = KMRInputSource::inputSourceWithBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_TRUE(source->open());
        EXPECT_TRUE(source->seekToOffset(startOffset));
        KMRTernaryTruthValue answer = -2;
        EXPECT_TRUE(KMRMPEGDecoder::testInputSource(*source, &answer, nullptr));
        std::int64_t offset = -1;
        EXPECT_TRUE(source->getOffset(&offset));
        EXPECT_EQ(offset, startOffset) << "the content test must leave the offset as it was";
        return answer;
    }

    TemporaryDirectory directory;
};

TEST_F(MPEGDecoderTest, ContentTestScansForAFrameHeader) {
    // A layer III, 128 kb/s, 44.1 kHz frame header.
    const std::vector<std::uint8_t> header = {0xFF, 0xFB, 0x90, 0x64};
    auto withTag = [&](std::size_t tagSize, std::uint8_t version) {
        std::vector<std::uint8_t> bytes = {'I', 'D', '3', version, 0, 0};
        const std::size_t size = tagSize - 10;
        for (int shift : {21, 14, 7, 0})
            bytes.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
        bytes.resize(tagSize, 0xFF); // a tag body full of sync-like bytes that must not count
        return bytes;
    };
    auto append = [](std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t> &more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    std::vector<std::uint8_t> padded(1000, 0x00);
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        KMRTernaryTruthValue expected;
    };
    const Case cases[] = {
        {"frame at the start", append(header, std::vector<std::uint8_t>(100, 0)), KMRTernaryTruthValueTrue},
        {"frame after 1000 bytes", append(padded, header), KMRTernaryTruthValueTrue},
        {"5000-byte tag, then a frame", append(withTag(5000, 3), header), KMRTernaryTruthValueTrue},
        {"5000-byte tag, frame 2000 bytes later", append(append(withTag(5000, 3), padded), header),
         KMRTernaryTruthValueTrue},
        {"version 0xFF is not a tag", append(withTag(5000, 0xFF), header), KMRTernaryTruthValueUnknown},
        {"no sync in 3000 bytes", std::vector<std::uint8_t>(3000, 0x12), KMRTernaryTruthValueUnknown},
        {"no sync in 2048 bytes", std::vector<std::uint8_t>(2048, 0x12), KMRTernaryTruthValueFalse},
        {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x64, 0, 0}, KMRTernaryTruthValueFalse},
        {"two bytes", {0xFF, 0xFB}, KMRTernaryTruthValueFalse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Test(c.bytes), c.expected);
    }
    // The offset is restored from wherever it was.
    EXPECT_EQ(Test(append(padded, header), 17), KMRTernaryTruthValueTrue);
}

TEST_F(MPEGDecoderTest, IsChosenByExtensionMIMETypeAndContent) {
    SKIP_WITHOUT_TOOL("lame");
    const auto path = Encode("tone.mp3", 4410, 2);
    std::filesystem::copy_file(path, directory.pathFor("tone.bin"));
    ExpectChosen<KMRMPEGDecoder>(directory, {
                                                {"tone.mp3", false, std::nullopt},
                                                {"tone.bin", true, std::nullopt},
                                                {"tone.bin", false, "audio/mpeg"},
                                            });
}

// LAME's info frame states its delay and padding; libmpg123 removes them.
TEST_F(MPEGDecoderTest, DecodesExactlyTheEncodedFrameCount) {
    SKIP_WITHOUT_TOOL("lame");
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        constexpr std::size_t kFrames = 44100 + 1234;
        const auto path = Encode("tone" + std::to_string(channels) + ".mp3", kFrames, channels);
        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
        EXPECT_FALSE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));

        const auto processing = decoder->processingFormat();
        EXPECT_EQ(processing->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
        EXPECT_FALSE(processing->isInterleaved());
        EXPECT_EQ(processing->channelCount(), channels);
        EXPECT_EQ(processing->sampleRate(), kRate);
        EXPECT_EQ(processing->channelLayout()->layoutTag(),
                  channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo);
        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, kAudioFormatMPEGLayer3);
        EXPECT_EQ(source.mChannelsPerFrame, channels);
        EXPECT_GE(source.mFramesPerPacket, 1152u);
        EXPECT_FALSE(decoder->properties().has_value());

        const auto decoded = DecodeToEnd<float>(*decoder, 2048);
        EXPECT_EQ(decoded.frames(), kFrames);
        EXPECT_EQ(decoder->framePosition(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processing, 10);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 10));
        EXPECT_EQ(buffer->frameLength(), 0u);
    }
}

// The samples match those of the mpg123 tool.
TEST_F(MPEGDecoderTest, MatchesTheReferenceDecoderAndSeeksToTheFrame) {
    SKIP_WITHOUT_TOOL("lame");
    SKIP_WITHOUT_TOOL("mpg123");
    constexpr std::size_t kFrames = 60000;
    const auto path = Encode("reference.mp3", kFrames, 2);
    const auto raw = test_support::CommandOutput("mpg123 -q -e f32 -s " + Quote(path));
    ASSERT_TRUE(raw.has_value());
    std::vector<float> reference(raw->size() / sizeof(float));
    std::memcpy(reference.data(), raw->data(), reference.size() * sizeof(float));
    ASSERT_EQ(reference.size(), kFrames * 2);

    auto decoder = OpenDecoder(path);
    ASSERT_NE(decoder, nullptr);
    const auto decoded = DecodeToEnd<float>(*decoder, 3000);
    ASSERT_EQ(decoded.frames(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(decoded.channels[0][i], reference[2 * i], 1e-6) << i;
        ASSERT_NEAR(decoded.channels[1][i], reference[2 * i + 1], 1e-6) << i;
    }

    for (avfaudio::AVAudioFramePosition target : {33333, 1000, 59000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const auto tail = DecodeToEnd<float>(*decoder, 500);
        ASSERT_EQ(tail.frames(), kFrames - static_cast<std::size_t>(target));
        for (std::size_t i = 0; i < tail.frames(); i += 7)
            ASSERT_NEAR(tail.channels[1][i], decoded.channels[1][static_cast<std::size_t>(target) + i], 1e-4) << i;
    }
}

TEST_F(MPEGDecoderTest, NonMPEGInputIsAnInvalidFormat) {
    const auto path = directory.pathFor("noise.mp3");
    WriteFile(path, std::vector<std::uint8_t>(4000, 0x12));
    NSErrorPtr error;
    auto decoder =
        KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_FALSE(decoder->isOpen());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cnoise.mp3\u201D is not a valid MP3 file.");
}

TEST_F(MPEGDecoderTest, SurvivesCorruptInput) {
    SKIP_WITHOUT_TOOL("lame");
    const auto path = Encode("small.mp3", 6000, 2);
    const corruption::Summary summary = corruption::Run(ReadFile(path), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameMPEG, bytes);
    });
    EXPECT_GT(summary.errors + summary.decoded, 0u);
}

} // namespace
