// MP3 files with damage in a frame header: libmpg123 takes the frame for one of another format, which is
// noise here. It is delivered as silence of its length, since libmpg123 counts it in the stream's length
// and seek points; a stream that keeps changing its format is no MP3 and fails.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The samples of a frame of layer III of MPEG-1.
constexpr std::size_t kFrameSamples = 1152;

struct Frame {
    std::size_t offset;
    std::size_t length;
};

// The frames of an MPEG-1 layer III stream of a constant bit rate, as LAME writes it, from its first
// byte to the first byte that does not start a frame.
std::vector<Frame> Frames(const Bytes &bytes) {
    static constexpr unsigned kBitRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr unsigned kRates[] = {44100, 48000, 32000};
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xFA;) {
        const unsigned bitRate = kBitRates[std::min(bytes[at + 2] >> 4, 14)];
        const unsigned rateIndex = (bytes[at + 2] >> 2) & 3;
        if (bitRate == 0 || rateIndex == 3)
            break;
        const std::size_t length = 144000 * bitRate / kRates[rateIndex] + ((bytes[at + 2] >> 1) & 1);
        if (at + length > bytes.size())
            break;
        frames.push_back({at, length});
        at += length;
    }
    return frames;
}

// The header of the frame made to state another sample rate of MPEG-1 (0: 44.1 kHz, 1: 48 kHz, 2: 32 kHz),
// as one damaged bit or two make it.
void StateRate(Bytes &bytes, const Frame &frame, unsigned rateIndex) {
    std::uint8_t &byte = bytes.at(frame.offset + 2);
    byte = static_cast<std::uint8_t>((byte & ~0x0C) | rateIndex << 2);
}

// What the mpg123 tool decodes of the file: interleaved floats. It keeps the damaged frame's own samples,
// so its timeline is the stream's.
std::vector<float> DecodedByMpg123(const std::filesystem::path &path) {
    const auto raw = test_support::CommandOutput("mpg123 -q -e f32 -s " + Quote(path));
    std::vector<float> samples(raw ? raw->size() / sizeof(float) : 0);
    if (raw)
        std::memcpy(samples.data(), raw->data(), samples.size() * sizeof(float));
    return samples;
}

class MPEGDamagedFrameTest : public ::testing::Test {
protected:
    // An MP3 that LAME makes of the test signal, info frame first.
    Bytes Encoded(const std::string &options, std::uint32_t rate, unsigned channels, std::size_t frames) {
        const foundation::Data wave(
            WAVEFile(Signal(frames, channels, 16, Chord{static_cast<double>(rate)}), channels, 16, rate));
        const std::string name = "lame" + std::to_string(encodings_++) + ".mp3";
        return MadeByTool(directory, wave, "lame --quiet " + options + " IN OUT", name).vector();
    }

    TemporaryDirectory directory;

private:
    int encodings_ = 0;
};

// The decode keeps the timeline of libmpg123 and of the mpg123 tool: it delivers as many frames as the
// length states, the tool's samples apart from those of a damaged frame, which are silent, and a seek
// to any frame, past the damage, before it or into it, gives what the decode from the start gives there.
TEST_F(MPEGDamagedFrameTest, AFrameLeftOutKeepsTheTimeline) {
    SKIP_WITHOUT_TOOL("lame");
    SKIP_WITHOUT_TOOL("mpg123");
    struct Case {
        std::string name;
        Bytes bytes;
        // How many frames at most the damage silences.
        std::size_t damagedFrames;
    };
    std::vector<Case> cases;
    // 30 frames at 44.1 kHz and 192 kb/s without an info frame, the fourth header stating 48 kHz.
    cases.push_back({"the fourth header at 48 kHz, as reported",
                     ReadFile(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/left-out-fourth-frame.mp3"), 1});
    // Each damaged header states a shorter frame than its own, so that the next header stays in sight:
    // one that states a longer frame hides it, and libmpg123's scan, which the tool does not run, then
    // counts a frame less than the info frame states and drops its gapless length.
    const auto damaged = [&](std::string name, Bytes bytes, std::initializer_list<std::size_t> frames,
                             unsigned rateIndex) {
        const std::vector<Frame> all = Frames(bytes);
        for (std::size_t frame : frames) {
            ASSERT_LT(frame, all.size()) << name;
            StateRate(bytes, all[frame], rateIndex);
        }
        cases.push_back({std::move(name), std::move(bytes), frames.size()});
    };
    // Frame 0 is the info frame; 1 ends the encoder's delay.
    const Bytes stereo = Encoded("-b 128 --resample 44.1", 44100, 2, 2 * 44100 + 777);
    damaged("frame 10 at 48 kHz", stereo, {10}, 1);
    damaged("frame 2 at 48 kHz", stereo, {2}, 1);
    damaged("the last frame at 48 kHz", stereo, {Frames(stereo).size() - 1}, 1);
    damaged("mono at 32 kHz, frame 20 at 44.1 kHz", Encoded("-m m -b 128 --resample 32", 32000, 1, 32000 + 555), {20},
            0);
    // Far enough apart that each is forgiven before the next; together more than a glitch is allowed.
    damaged("mono, five frames 140 apart at 48 kHz", Encoded("-m m -b 128 --resample 44.1", 44100, 1, 16 * 44100),
            {10, 150, 290, 430, 570}, 1);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("damaged.mp3");
            WriteFile(path, c.bytes);
            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            const unsigned channels = decoder->processingFormat()->channelCount();
            const auto length = static_cast<std::size_t>(decoder->frameLength());

            const auto decoded = DecodeToEnd<float>(*decoder, 3000);
            ASSERT_EQ(decoded.frames(), length);
            // Where the decode differs from the tool's it is silent: in the damaged frames.
            const std::vector<float> reference = DecodedByMpg123(path);
            ASSERT_EQ(reference.size(), length * channels);
            std::size_t silenced = 0;
            std::size_t firstSilenced = length;
            for (std::size_t i = 0; i < length; ++i) {
                bool same = true;
                bool silent = true;
                for (unsigned ch = 0; ch < channels; ++ch) {
                    same = same && std::fabs(decoded.channels[ch][i] - reference[i * channels + ch]) <= 1e-6f;
                    silent = silent && decoded.channels[ch][i] == 0.0f;
                }
                if (same)
                    continue;
                ASSERT_TRUE(silent) << "frame " << i << " is neither the tool's nor silent";
                firstSilenced = std::min(firstSilenced, i);
                ++silenced;
            }
            // The damage took effect, and took no more than its frames.
            EXPECT_GT(silenced, 0u);
            EXPECT_LE(silenced, c.damagedFrames * kFrameSamples);

            struct Seek {
                std::size_t target;
                // The frames decoded before the next seek; 0 for all to the end.
                std::size_t frames;
            };
            const Seek seeks[] = {
                {length * 9 / 10, 0},
                {firstSilenced + 100, 0},
                {length / 3, 0},
                {500, 0},
                {std::min(firstSilenced + kFrameSamples + 7, length - 1), 0},
                {length - 1, 0},
                // From inside the damaged frame to another point of it.
                {firstSilenced + 100, 64},
                {firstSilenced + 10, 0},
            };
            for (const Seek &seek : seeks) {
                SCOPED_TRACE("seek to " + std::to_string(seek.target));
                ASSERT_TRUE(decoder->seekToFrame(static_cast<avfaudio::AVAudioFramePosition>(seek.target)));
                EXPECT_EQ(decoder->framePosition(), static_cast<avfaudio::AVAudioFramePosition>(seek.target));
                auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 1000);
                std::size_t frames = 0;
                while (seek.frames == 0 || frames < seek.frames) {
                    const auto chunk = static_cast<avfaudio::AVAudioFrameCount>(
                        seek.frames == 0 ? 1000 : std::min<std::size_t>(1000, seek.frames - frames));
                    NSErrorPtr error;
                    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, chunk, &error)) << error->localizedDescription();
                    if (buffer->frameLength() == 0)
                        break;
                    for (unsigned ch = 0; ch < channels; ++ch) {
                        for (std::size_t i = 0; i < buffer->frameLength(); ++i)
                            ASSERT_NEAR(buffer->floatChannelData()[ch][i],
                                        decoded.channels[ch][seek.target + frames + i], 1e-4)
                                << "frame " << seek.target + frames + i << ", channel " << ch;
                    }
                    frames += buffer->frameLength();
                }
                EXPECT_EQ(frames, seek.frames == 0 ? length - seek.target : seek.frames);
            }
        }();
    }
}

// Frames of two streams in turns: however short each turn, the decode fails instead of playing on as
// noise, whichever the other stream's sample rate or channel count. A single glitch plays (above), and
// so does a stream that changes its format once for three frames before it goes on.
TEST_F(MPEGDamagedFrameTest, AStreamThatKeepsChangingItsFormatFails) {
    SKIP_WITHOUT_TOOL("lame");
    const Bytes first = Encoded("-b 128 --resample 44.1", 44100, 2, 2 * 44100);
    const Bytes at48 = Encoded("-b 128 --resample 48", 48000, 2, 2 * 48000);
    const Bytes mono = Encoded("-m m -b 128 --resample 44.1", 44100, 1, 2 * 44100);
    struct Case {
        const char *name;
        const Bytes *other;
        // Frames of the first stream, then of the other, in each turn.
        std::size_t ownRun;
        std::size_t otherRun;
        bool fails;
    };
    const Case cases[] = {
        {"one frame at 48 kHz in every four", &at48, 3, 1, true},
        {"three frames at 48 kHz, three of the stream", &at48, 3, 3, true},
        {"two mono frames in every eight", &mono, 6, 2, true},
        {"one mono frame in every two", &mono, 1, 1, true},
        {"three frames at 48 kHz in 40 once", &at48, 37, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            // Past the info frames, so that no stream states a length; the first stream starts it.
            const std::vector<Frame> own = Frames(first);
            const std::vector<Frame> other = Frames(*c.other);
            ASSERT_GE(own.size(), 60u);
            ASSERT_GE(other.size(), 60u);
            Bytes bytes;
            const auto append = [&](const Bytes &from, const Frame &frame) {
                bytes.insert(bytes.end(), from.begin() + static_cast<std::ptrdiff_t>(frame.offset),
                             from.begin() + static_cast<std::ptrdiff_t>(frame.offset + frame.length));
            };
            for (std::size_t n = 1; n <= 6; ++n)
                append(first, own[n]);
            std::size_t frames = 6;
            for (std::size_t turn = 0; frames < 36; ++turn) {
                for (std::size_t n = 0; n < c.otherRun; ++n)
                    append(*c.other, other[1 + turn * c.otherRun + n]);
                for (std::size_t n = 0; n < c.ownRun; ++n)
                    append(first, own[7 + turn * c.ownRun + n]);
                frames += c.ownRun + c.otherRun;
            }
            const auto path = directory.pathFor("turns.mp3");
            WriteFile(path, bytes);

            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
            NSErrorPtr error;
            std::size_t decoded = 0;
            while (decoder->decodeIntoBuffer(*buffer, 4096, &error) && buffer->frameLength() > 0)
                decoded += buffer->frameLength();
            if (!c.fails) {
                EXPECT_EQ(error, nullptr) << error->localizedDescription();
                EXPECT_EQ(decoded, frames * kFrameSamples);
                return;
            }
            ASSERT_NE(error, nullptr) << decoded << " frames decoded";
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
        }();
    }
}

} // namespace
