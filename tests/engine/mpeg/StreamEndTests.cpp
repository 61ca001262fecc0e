// MP3 files whose last frame is followed by data without frames: zeros, junk, text or a tag of another
// kind, more than libmpg123 searches for a next header. The stream ends with its last frame, every frame
// heard and no error; a gap as long before more of the stream still fails the decode.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The samples of a frame of layer III of MPEG-1; those of MPEG-2 and 2.5 hold half as many.
constexpr std::size_t kFrameSamples = 1152;

// Bytes of no format, as a broken copy leaves them.
Bytes Junk(std::size_t size) {
    Bytes junk(size);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(size);
    for (std::uint8_t &byte : junk) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return junk;
}

Bytes Text(std::size_t size) {
    const std::string line = "Ripped and tagged on a Sunday; track notes follow, one per line.\r\n";
    Bytes text;
    while (text.size() < size)
        text.insert(text.end(), line.begin(), line.end());
    text.resize(size);
    return text;
}

void PutLE32(Bytes &out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An APE tag as APEv1 writers leave it, and some APEv2 writers too: its items and the footer, without the
// header that would start it, holding a title and a cover picture.
Bytes APETagWithoutHeader(const Bytes &cover) {
    Bytes items;
    const auto item = [&](const std::string &key, const Bytes &value, std::uint32_t flags) {
        PutLE32(items, static_cast<std::uint32_t>(value.size()));
        PutLE32(items, flags);
        items.insert(items.end(), key.begin(), key.end());
        items.push_back(0);
        items.insert(items.end(), value.begin(), value.end());
    };
    const std::string title = "A sweep";
    item("Title", Bytes(title.begin(), title.end()), 0);
    Bytes picture = {'c', 'o', 'v', 'e', 'r', '.', 'j', 'p', 'g', 0};
    picture.insert(picture.end(), cover.begin(), cover.end());
    item("Cover Art (Front)", picture, 1u << 1);
    Bytes tag = items;
    const std::string magic = "APETAGEX";
    tag.insert(tag.end(), magic.begin(), magic.end());
    PutLE32(tag, 2000);
    PutLE32(tag, static_cast<std::uint32_t>(items.size() + 32));
    PutLE32(tag, 2);
    PutLE32(tag, 0);
    tag.insert(tag.end(), 8, 0);
    return tag;
}

class MPEGStreamEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("lame");
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("mpg123");
    }

    Bytes Encoded(const std::string &options, std::uint32_t rate, unsigned channels, std::size_t frames) {
        const foundation::Data wave(
            WAVEFile(Signal(frames, channels, 16, Chord{static_cast<double>(rate)}), channels, 16, rate));
        const std::string resample = " --resample " + std::to_string(rate / 1000.0);
        return MadeByTool(directory, wave, "lame --quiet " + options + resample + " IN OUT", "source.mp3").vector();
    }

    // The sample frames that ffmpeg and the mpg123 tool decode of the file.
    std::vector<std::size_t> References(const std::filesystem::path &path, unsigned channels) {
        std::vector<std::size_t> references;
        const auto ffmpeg =
            test_support::CommandOutput("ffmpeg -nostdin -loglevel quiet -i " + Quote(path) + " -f f32le -");
        references.push_back(ffmpeg ? ffmpeg->size() / (channels * sizeof(float)) : 0);
        const auto mpg123 = test_support::CommandOutput("mpg123 -q -e f32 -s " + Quote(path));
        references.push_back(mpg123 ? mpg123->size() / (channels * sizeof(float)) : 0);
        return references;
    }

    TemporaryDirectory directory;
};

// Each file decodes to its end without error, to within two frames of what ffmpeg or the mpg123 tool decodes
// of it, and the length that the decoder states is what it decodes.
TEST_F(MPEGStreamEndTest, DataWithoutFramesAfterTheLastFrameEndsTheStream) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // 1.5 s of a tone at 24 kHz, stereo, with an info frame, then 3,000 zero bytes.
    cases.push_back({"3,000 zeros after the track, as reported",
                     ReadFile(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/track-end-then-3000-zeros.mp3")});

    ASSERT_TRUE(RunTool("ffmpeg -nostdin -loglevel quiet -y -f lavfi -i testsrc=size=160x120 -frames:v 1 " +
                        Quote(directory.pathFor("cover.jpg"))));
    const Bytes cover = ReadFile(directory.pathFor("cover.jpg"));
    ASSERT_GT(cover.size(), 1000u);
    struct Tail {
        const char *name;
        Bytes bytes;
    };
    const Tail tails[] = {
        {"2,100 zeros", Bytes(2100, 0)},
        {"100 KB of zeros", Bytes(100000, 0)},
        {"5 KB of junk", Junk(5000)},
        {"4 KB of text", Text(4000)},
        {"an APE tag without its header holding a cover", APETagWithoutHeader(cover)},
    };
    struct Source {
        std::uint32_t rate;
        unsigned channels;
        const char *options;
    };
    const Source sources[] = {
        {44100, 2, "-V 2"}, {44100, 2, "-b 128"},   {48000, 1, "--abr 96"}, {32000, 2, "-b 96"},
        {22050, 1, "-V 5"}, {16000, 2, "-b 32 -t"}, {8000, 1, "-b 8"},
    };
    for (const Source &source : sources) {
        const Bytes mp3 = Encoded(source.options, source.rate, source.channels, source.rate * 3 / 2 + 333);
        for (const Tail &tail : tails) {
            Bytes bytes = mp3;
            bytes.insert(bytes.end(), tail.bytes.begin(), tail.bytes.end());
            cases.push_back({std::to_string(source.rate) + " Hz, " + std::to_string(source.channels) + " ch, " +
                                 source.options + ", then " + tail.name,
                             std::move(bytes)});
        }
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("ending.mp3");
            WriteFile(path, c.bytes);
            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            const unsigned channels = decoder->processingFormat()->channelCount();
            auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
            std::size_t frames = 0;
            NSErrorPtr error;
            bool decoded = true;
            while ((decoded = decoder->decodeIntoBuffer(*buffer, 4096, &error)) && buffer->frameLength() > 0)
                frames += buffer->frameLength();
            ASSERT_TRUE(decoded) << "after " << frames << " frames: " << error->localizedDescription();
            EXPECT_EQ(static_cast<avfaudio::AVAudioFramePosition>(frames), decoder->frameLength());
            const std::vector<std::size_t> references = References(path, channels);
            const bool near = std::any_of(references.begin(), references.end(), [&](std::size_t reference) {
                return frames + 2 * kFrameSamples >= reference && reference + 2 * kFrameSamples >= frames;
            });
            EXPECT_TRUE(near) << frames
                              << " frames decoded; ffmpeg and the mpg123 tool: " << testing::PrintToString(references);
        }();
    }
}

// More frames of the stream after a gap of zeros or junk longer than libmpg123 searches: the stream does
// not end at the gap, which fails the decode as damage it cannot get past.
TEST_F(MPEGStreamEndTest, AGapBeforeMoreOfTheStreamStillFailsTheDecode) {
    const Bytes mp3 = Encoded("-b 128 -t", 44100, 2, 2 * 44100);
    for (const Bytes &gap : {Bytes(3000, 0), Junk(6000)}) {
        SCOPED_TRACE(std::to_string(gap.size()) + " bytes of gap");
        [&] {
            Bytes bytes(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2));
            bytes.insert(bytes.end(), gap.begin(), gap.end());
            bytes.insert(bytes.end(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2), mp3.end());
            const auto path = directory.pathFor("gap.mp3");
            WriteFile(path, bytes);
            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
            NSErrorPtr error;
            std::size_t frames = 0;
            while (decoder->decodeIntoBuffer(*buffer, 4096, &error) && buffer->frameLength() > 0)
                frames += buffer->frameLength();
            ASSERT_NE(error, nullptr) << frames << " frames decoded";
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
        }();
    }
}

} // namespace
