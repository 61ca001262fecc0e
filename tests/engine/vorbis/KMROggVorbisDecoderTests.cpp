/*
 * Checks the Ogg Vorbis decoder against files that oggenc makes from a chord signal. The tests
 * cover which decoder is chosen for a file, the formats, layouts and properties it reports,
 * agreement with oggdec's output, seeking, chained streams, and how it answers broken input. Each
 * test encodes into a temporary directory that the fixture owns, then opens a decoder through the
 * shared fixture helpers and decodes from it. WithADamagedCodebook searches for a damaged file
 * that opens but fails its first decode. The sticky-failure test replays that file to check that
 * later reads and seeks give back the first error.
 */
#include "engine/decoding/vorbis/KMROggVorbisDecoder.h"

#include "platform/coreaudio/KMRAudioFormat.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

// Default fixture rate. ChainedLinks also uses it, so its mono link keeps the first link's rate
// and differs only in channel count.
constexpr std::uint32_t kRate = 44100;

// Every test here is skipped when oggenc is missing, because every fixture comes from it. The
// directory lives as long as the test, so encoded files and their WAV sources stay readable across
// steps.
class OggVorbisDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_TOOL("oggenc"); }

    // An Ogg Vorbis file of the test signal made by oggenc.
    std::filesystem::path Encode(const std::string &name, std::size_t frames, unsigned channels,
                                 std::uint32_t rate = kRate) {
        // The WAV source keeps the name with ".wav" appended. ContentTestRejectsOtherOggCodecs
        // relies on this to feed flac and opusenc the very same signal through "tone.ogg.wav".
        const auto wave = directory.pathFor(name + ".wav");
        WriteFile(wave, WAVEFile(Signal(frames, channels, 16, Chord{double(rate)}), channels, 16, rate));
        const auto path = directory.pathFor(name);
        // EXPECT rather than ASSERT: a failed encode marks the test failed but still returns the
        // path, and the caller's later open of the missing file fails instead.
        EXPECT_TRUE(RunTool("oggenc --quiet -q 4 -o " + Quote(path) + " " + Quote(wave)));
        return path;
    }

    TemporaryDirectory directory;
};

// The same bytes appear under three names. ".ogg" is matched by its extension, ".oga" and ".bin"
// only once their content is examined, and ".bin" a second time by a MIME type that names the
// vorbis codec.
TEST_F(OggVorbisDecoderTest, IsChosenByExtensionMIMETypeAndContent) {
    const auto path = Encode("tone.ogg", 4410, 2);
    std::filesystem::copy_file(path, directory.pathFor("tone.oga"));
    std::filesystem::copy_file(path, directory.pathFor("tone.bin"));
    ExpectChosen<KMROggVorbisDecoder>(directory, {
                                                     {"tone.ogg", false, std::nullopt},
                                                     // the Ogg FLAC decoder claims "oga" too: the content decides
                                                     {"tone.oga", true, std::nullopt},
                                                     {"tone.bin", true, std::nullopt},
                                                     {"tone.bin", false, "audio/ogg; codecs=vorbis"},
                                                 });
}

// An Ogg container alone is not enough. Ogg FLAC and Opus files made from the same WAV must answer
// False, while the Vorbis file answers True; flac and opusenc are needed besides oggenc.
TEST_F(OggVorbisDecoderTest, ContentTestRejectsOtherOggCodecs) {
    SKIP_WITHOUT_TOOL("flac");
    SKIP_WITHOUT_TOOL("opusenc");
    const auto vorbis = Encode("tone.ogg", 4410, 1);
    std::vector<std::pair<std::filesystem::path, KMRTernaryTruthValue>> cases = {{vorbis, KMRTernaryTruthValueTrue}};
    // Encode left this WAV beside tone.ogg, so all three files carry the same signal.
    const auto wave = directory.pathFor("tone.ogg.wav");
    ASSERT_TRUE(RunTool("flac -s -f --ogg -o " + Quote(directory.pathFor("flac.oga")) + " " + Quote(wave)));
    cases.emplace_back(directory.pathFor("flac.oga"), KMRTernaryTruthValueFalse);
    ASSERT_TRUE(RunTool("opusenc --quiet " + Quote(wave) + " " + Quote(directory.pathFor("opus.oga"))));
    cases.emplace_back(directory.pathFor("opus.oga"), KMRTernaryTruthValueFalse);
    // Each file is opened raw and handed only to the static content test. A true return means the
    // test could run, and the verdict arrives through answer. answer starts as Unknown, so a value
    // left untouched fails the comparison.
    for (const auto &[path, expected] : cases) {
        SCOPED_TRACE(path.filename());
        auto source = KMRInputSource::inputSourceForURL(foundation::URL::fileURL(path.string()));
        ASSERT_TRUE(source->open());
        KMRTernaryTruthValue answer = KMRTernaryTruthValueUnknown;
        ASSERT_TRUE(KMROggVorbisDecoder::testInputSource(*source, &answer, nullptr));
        EXPECT_EQ(answer, expected);
    }
}

// Covers mono, stereo and six channels at three rates. The decoder must output non-interleaved
// 32-bit float at the stream's rate, with a layout chosen from the channel count. It must report
// Vorbis as the source format, expose seven header properties and know the exact length before
// decoding.
TEST_F(OggVorbisDecoderTest, FormatsLayoutPropertiesAndLength) {
    struct Case {
        unsigned channels;
        std::uint32_t rate;
        AudioChannelLayoutTag tag;
    };
    const Case cases[] = {
        {2, 44100, kAudioChannelLayoutTag_Stereo},
        {1, 22050, kAudioChannelLayoutTag_Mono},
        {6, 48000, 0xD50006},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        // Half a second plus 77 frames, for example 44100 / 2 + 77 = 22127. This is an odd count
        // rather than a round one, so frameLength and the decoded total must match it exactly.
        const std::size_t frames = c.rate / 2 + 77;
        const auto path = Encode("f" + std::to_string(c.channels) + ".ogg", frames, c.channels, c.rate);
        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_FALSE(decoder->decodingIsLossless());
        const auto processing = decoder->processingFormat();
        EXPECT_EQ(processing->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
        EXPECT_FALSE(processing->isInterleaved());
        EXPECT_EQ(processing->sampleRate(), c.rate);
        EXPECT_EQ(processing->channelLayout()->layoutTag(), c.tag);
        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, KMRAudioFormatVorbis);
        EXPECT_EQ(source.mSampleRate, c.rate);
        EXPECT_EQ(source.mChannelsPerFrame, c.channels);

        // Seven entries, matching the fields of libvorbis's vorbis_info: version, channels, rate
        // and four bitrates. Only the nominal bitrate is required to be positive; for the other
        // bitrates only their presence is checked.
        const foundation::Dictionary properties = decoder->properties().value();
        EXPECT_EQ(properties.size(), 7u);
        EXPECT_EQ(properties.at("channels").asInt64(), c.channels);
        EXPECT_EQ(properties.at("rate").asInt64(), c.rate);
        EXPECT_GT(properties.at("bitrate_nominal").asInt64().value_or(0), 0);
        EXPECT_TRUE(properties.contains("version") && properties.contains("bitrate_upper") &&
                    properties.contains("bitrate_lower") && properties.contains("bitrate_window"));

        EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(frames));
        // A request larger than one vorbisfile block is filled by several calls.
        const auto decoded = DecodeToEnd<float>(*decoder, 8192);
        EXPECT_EQ(decoded.frames(), frames);
        EXPECT_EQ(decoder->framePosition(), static_cast<avfaudio::AVAudioFramePosition>(frames));
        // After decoding to the end, the position equals the length. One more request then
        // succeeds with zero frames, which is how the end of the stream shows.
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processing, 16);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 16));
        EXPECT_EQ(buffer->frameLength(), 0u);
    }
}

// oggdec's 16-bit raw output is the reference: the left channel of every frame must agree within
// 1.5 steps of 16 bits. Three seeks, back from mid-file, to near the start and to ten frames
// before the end, must each land exactly and reproduce the first decode's right channel.
TEST_F(OggVorbisDecoderTest, MatchesTheReferenceDecoderAndSeeksToTheFrame) {
    SKIP_WITHOUT_TOOL("oggdec");
    constexpr std::size_t kFrames = 60000;
    const auto path = Encode("reference.ogg", kFrames, 2);
    const auto raw = test_support::CommandOutput("oggdec --quiet --raw --bits 16 -o - " + Quote(path));
    ASSERT_TRUE(raw.has_value());
    // Interleaved stereo at two bytes per sample: 60000 * 2 * 2 = 240000 bytes. Any other size
    // means oggdec produced another length.
    ASSERT_EQ(raw->size(), kFrames * 2 * sizeof(std::int16_t));
    std::vector<std::int16_t> reference(kFrames * 2);
    std::memcpy(reference.data(), raw->data(), raw->size());

    auto decoder = OpenDecoder(path);
    ASSERT_NE(decoder, nullptr);
    const auto decoded = DecodeToEnd<float>(*decoder, 4096);
    ASSERT_EQ(decoded.frames(), kFrames);
    // Scaling the float by 32768 brings it into the 16-bit range. reference[2 * i] is the left
    // sample of frame i in the interleaved reference.
    for (std::size_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(decoded.channels[0][i] * 32768.0, reference[2 * i], 1.5) << i;

    // The targets are out of order so that seeks go backward as well as forward. 59990 leaves a
    // tail of only 10 frames.
    for (avfaudio::AVAudioFramePosition target : {33333, 5, 59990}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const auto tail = DecodeToEnd<float>(*decoder, 1000);
        ASSERT_EQ(tail.frames(), kFrames - static_cast<std::size_t>(target));
        // Each tail is compared with the same frames of the full linear decode, so a seek that
        // lands one frame off fails here even when framePosition looks right.
        for (std::size_t i = 0; i < tail.frames(); ++i)
            ASSERT_NEAR(tail.channels[1][i], decoded.channels[1][static_cast<std::size_t>(target) + i], 1e-5) << i;
    }

    ExpectSeekBeyondEndFails(*decoder);
}

// A chain whose second link has another channel count ends in a decoding error, without any frame
// of that link; a link at another rate is decoded on.
TEST_F(OggVorbisDecoderTest, ChainedLinks) {
    struct Case {
        const char *name;
        unsigned channels;
        std::uint32_t rate;
        bool fails;
    };
    // The mono link keeps the first link's rate, so only its channel count differs. The 48k link
    // keeps stereo, so only its rate differs.
    const Case cases[] = {
        {"mono", 1, kRate, true},
        {"48k", 2, 48000, false},
    };
    const auto first = Encode("first.ogg", 20000, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = ReadFile(first);
        const auto second = ReadFile(Encode(std::string(c.name) + ".ogg", 10000, c.channels, c.rate));
        // A chained Ogg stream is simply the second file's bytes appended to the first's.
        bytes.insert(bytes.end(), second.begin(), second.end());
        const auto path = directory.pathFor(std::string(c.name) + "-chain.ogg");
        WriteFile(path, bytes);

        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        // 20000 + 10000 = 30000: the length counts both links, including the one that will not
        // decode.
        EXPECT_EQ(decoder->frameLength(), 30000);
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 3000);
        std::size_t delivered = 0;
        NSErrorPtr error;
        bool failed = false;
        // At most 100 calls of 3000 frames, far more than the 10 that 30000 frames need. A decoder
        // that never signals the end therefore still stops the loop.
        for (int calls = 0; calls < 100; ++calls) {
            if (!decoder->decodeIntoBuffer(*buffer, 3000, &error)) {
                failed = true;
                break;
            }
            if (buffer->frameLength() == 0)
                break;
            delivered += buffer->frameLength();
        }
        EXPECT_EQ(failed, c.fails);
        if (c.fails) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
            // Whatever the failing call left in the buffer is counted too. The total must be
            // exactly the first link's 20000 frames, none from the mono link.
            EXPECT_EQ(delivered + buffer->frameLength(), 20000u);
        } else {
            EXPECT_EQ(delivered, 30000u);
        }
    }
}

// 3000 bytes of one repeated value. The decoder object is still made, because its name is given,
// but open fails with a message that names the file.
TEST_F(OggVorbisDecoderTest, NonVorbisInputIsAnInvalidFormat) {
    const auto path = directory.pathFor("noise.ogg");
    WriteFile(path, std::vector<std::uint8_t>(3000, 0x44));
    NSErrorPtr error;
    auto decoder =
        KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameOggVorbis, &error);
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_FALSE(decoder->isOpen());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cnoise.ogg\u201D is not a valid Ogg Vorbis file.");
}

// The file with four bytes of its second page (the comment and setup headers) overwritten, from a
// quarter of the page's body on in steps of 7, the page's checksum made to match: the first such
// file that opens but whose first decode fails. That is a damaged codebook of the setup header, with
// which vorbisfile fails to make the decoder ready (OV_EBADLINK), leaving half-made codebooks behind.
std::optional<std::vector<std::uint8_t>> WithADamagedCodebook(const std::vector<std::uint8_t> &file) {
    // An Ogg page header has 27 fixed bytes, the segment count at byte 26, then that many lacing
    // values whose sum is the body size. For example, segments of 255, 255 and 10 give a 30-byte
    // header and a 520-byte body. at() throws on a file too short to hold them.
    const auto pageSize = [&](std::size_t offset) {
        std::size_t body = 0;
        for (std::size_t i = 0; i < file.at(offset + 26); ++i)
            body += file.at(offset + 27 + i);
        return std::pair{27 + std::size_t(file[offset + 26]), body};
    };
    // page is the offset of the second page: the first page's header plus its body.
    const std::size_t page = pageSize(0).first + pageSize(0).second;
    const auto [header, body] = pageSize(page);
    // Offsets start a quarter into the body and step by 7 while four bytes still fit. A 4000-byte
    // body tries 1000, 1007, and so on up to 3996.
    for (std::size_t at = body / 4; at + 4 <= body; at += 7) {
        std::vector<std::uint8_t> damaged = file;
        std::fill_n(damaged.begin() + std::ptrdiff_t(page + header + at), 4, 0xFF);
        // og points into the damaged copy, so ogg_page_checksum_set rewrites that page's CRC in
        // place. Without it libogg would reject the page on its checksum, and the codebook would
        // never be parsed.
        ogg_page og{damaged.data() + page, long(header), damaged.data() + page + header, long(body)};
        ogg_page_checksum_set(&og);
        auto decoder = KMRAudioDecoder::initWithInputSource(
            KMRInputSource::inputSourceWithData(foundation::Data(damaged)), KMRAudioDecoderNameOggVorbis);
        // A candidate that does not open is of no use: the test needs an open decoder whose first
        // decode fails.
        if (!decoder || !decoder->open())
            continue;
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
        if (!decoder->decodeIntoBuffer(*buffer, 4096))
            return damaged;
    }
    // No offset produced such a file; the caller asserts on this result.
    return std::nullopt;
}

// After a read or a seek has failed, vorbisfile may be left in a state in which the next read
// divides by zero: the decoder answers every later read and seek with the failure, without calling
// the library again.
TEST_F(OggVorbisDecoderTest, AFailureIsAnsweredAgainWithoutTheLibrary) {
    const std::optional<std::vector<std::uint8_t>> damaged =
        WithADamagedCodebook(ReadFile(Encode("whole.ogg", 88200, 2)));
    ASSERT_TRUE(damaged);
    // Both ways into the failed state are tried: a failed decode, and a failed seek to frame
    // 44100.
    for (const bool seekFirst : {false, true}) {
        SCOPED_TRACE(seekFirst ? "a seek failed" : "a decode failed");
        auto decoder = KMRAudioDecoder::initWithInputSource(
            KMRInputSource::inputSourceWithData(foundation::Data(*damaged)), KMRAudioDecoderNameOggVorbis);
        ASSERT_TRUE(decoder && decoder->open());
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
        NSErrorPtr failure;
        EXPECT_FALSE(seekFirst ? decoder->seekToFrame(44100, &failure)
                               : decoder->decodeIntoBuffer(*buffer, 4096, &failure));
        // The first failure's code depends on what failed: seekError for the seek, decodingError
        // for the decode. This first error is kept to compare against every later one.
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->code(), static_cast<std::int64_t>(seekFirst ? KMRAudioDecoderErrorCode::seekError
                                                                       : KMRAudioDecoderErrorCode::decodingError));
        for (int call = 0; call < 3; ++call) {
            NSErrorPtr again;
            EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 4096, &again));
            EXPECT_EQ(again, failure);
            again.reset();
            // Targets 0, 1000 and 2000 are all inside the file, yet each seek must still fail with
            // the stored error.
            EXPECT_FALSE(decoder->seekToFrame(call * 1000, &again));
            EXPECT_EQ(again, failure);
        }
    }
}

// corruption::Run feeds damaged copies of a small file through the decoder. The test requires that
// at least one copy is reported as an error, and a crash would end the whole run.
TEST_F(OggVorbisDecoderTest, SurvivesCorruptInput) {
    const auto path = Encode("small.ogg", 4410, 2);
    const corruption::Summary summary = corruption::Run(ReadFile(path), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameOggVorbis, bytes);
    });
    EXPECT_GT(summary.errors, 0u);
}

} // namespace
