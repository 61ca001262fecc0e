// MP3 files with damage in a frame header: libmpg123 takes the frame for one of another format or layer,
// which is noise here, and past it can take a few more lookalikes in the damaged data. Each is delivered as
// silence of a frame of the stream, as libmpg123's seek index counts it, so that the length and the seeks
// hold; a stream that keeps changing its format is no MP3 and fails.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/decoding/mpeg/MPEGFrameHeader.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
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

// The frames of a stream of a constant bit rate, as LAME writes it, from its first byte to the first
// byte that does not start a frame.
std::vector<Frame> Frames(const Bytes &bytes) {
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size() && kmr::mpeg::isFrameHeader(&bytes[at]);) {
        const auto length = static_cast<std::size_t>(kmr::mpeg::frameLength(&bytes[at]));
        if (length == 0 || at + length > bytes.size())
            break;
        frames.push_back({at, length});
        at += length;
    }
    return frames;
}

// A header damaged as one damaged bit or two, or a broken copy, leaves it.
struct Damage {
    const char *name;
    std::function<void(std::uint8_t *header)> apply;
};

// What the mpg123 tool decodes of the file: interleaved floats. It keeps the damaged frame's own samples.
std::vector<float> DecodedByMpg123(const std::filesystem::path &path) {
    const auto raw = test_support::CommandOutput("mpg123 -q -e f32 -s " + Quote(path));
    std::vector<float> samples(raw ? raw->size() / sizeof(float) : 0);
    if (raw)
        std::memcpy(samples.data(), raw->data(), samples.size() * sizeof(float));
    return samples;
}

class MPEGDamagedFrameTest : public ::testing::Test {
protected:
    // An MP3 that LAME makes of the test signal, info frame first unless the options leave it out (-t).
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

// The decode keeps the timeline of libmpg123's seek index, and of the mpg123 tool where the damaged frame
// has the stream's frame size: it delivers as many frames as the length states, the tool's samples apart
// from those of a damaged frame, which are silent and as long as a frame of the stream, and a seek to any
// frame, past the damage, before it or into it, gives what the decode from the start gives there.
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
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    // 30 frames at 44.1 kHz and 192 kb/s without an info frame, the fourth header stating 48 kHz.
    cases.push_back({"the fourth header at 48 kHz, as reported", ReadFile(fixtures + "left-out-fourth-frame.mp3"), 1});
    // 41 frames at 44.1 kHz and 128 kb/s, the info frame first, the 11th header stating MPEG-2.
    cases.push_back(
        {"the 11th header of MPEG-2, as reported", ReadFile(fixtures + "mpeg2-header-in-mpeg1-stream.mp3"), 1});
    // Each damaged header at another rate states a shorter frame than its own, so that the next header
    // stays in sight: one that states a longer frame hides it, and libmpg123's scan, which the tool does
    // not run, then counts a frame less than the info frame states.
    const auto damaged = [&](std::string name, Bytes bytes, std::initializer_list<std::size_t> frames,
                             const std::function<void(std::uint8_t * header)> &damage) {
        const std::vector<Frame> all = Frames(bytes);
        for (std::size_t frame : frames) {
            ASSERT_LT(frame, all.size()) << name;
            damage(&bytes.at(all[frame].offset));
        }
        cases.push_back({std::move(name), std::move(bytes), frames.size()});
    };
    const auto atRate = [](unsigned rateIndex) {
        return [rateIndex](std::uint8_t *header) {
            header[2] = static_cast<std::uint8_t>((header[2] & ~0x0C) | rateIndex << 2);
        };
    };
    const auto ofVersion = [](std::uint8_t versionBits) {
        return [versionBits](std::uint8_t *header) {
            header[1] = static_cast<std::uint8_t>((header[1] & ~0x18) | versionBits << 3);
        };
    };
    const auto ofLayer = [](unsigned layer) {
        return [layer](std::uint8_t *header) {
            header[1] = static_cast<std::uint8_t>((header[1] & ~0x06) | (4 - layer) << 1);
        };
    };
    // Frame 0 is the info frame; 1 ends the encoder's delay.
    const Bytes stereo = Encoded("-b 128 --resample 44.1", 44100, 2, 2 * 44100 + 777);
    damaged("frame 10 at 48 kHz", stereo, {10}, atRate(1));
    damaged("frame 2 at 48 kHz", stereo, {2}, atRate(1));
    damaged("the last frame at 48 kHz", stereo, {Frames(stereo).size() - 1}, atRate(1));
    damaged("mono at 32 kHz, frame 20 at 44.1 kHz", Encoded("-m m -b 128 --resample 32", 32000, 1, 32000 + 555), {20},
            atRate(0));
    // Far enough apart that each is forgiven before the next; together more than a glitch is allowed.
    damaged("mono, five frames 140 apart at 48 kHz", Encoded("-m m -b 128 --resample 44.1", 44100, 1, 16 * 44100),
            {10, 150, 290, 430, 570}, atRate(1));
    // Headers of another version or layer: frames of another size, or of the stream's size decoded as
    // noise. Without an info frame, whose gapless length libmpg123's scan and the tool treat alike only
    // where the damaged frame holds no fewer samples than its own.
    const Bytes mpeg1 = Encoded("-t -b 128 --resample 44.1", 44100, 2, 2 * 44100 + 777);
    damaged("frame 10 of MPEG-2", mpeg1, {10}, ofVersion(2));
    damaged("frame 10 of layer I", mpeg1, {10}, ofLayer(1));
    damaged("frame 10 of layer II", mpeg1, {10}, ofLayer(2));
    const Bytes mpeg2 = Encoded("-t -b 64 --resample 22.05", 22050, 2, 2 * 22050 + 333);
    damaged("MPEG-2, frame 10 of MPEG-1", mpeg2, {10}, ofVersion(3));
    damaged("MPEG-2, frame 10 of MPEG-2.5", mpeg2, {10}, ofVersion(0));
    damaged("MPEG-2, frame 10 of layer I", mpeg2, {10}, ofLayer(1));
    damaged("MPEG-2, frame 20 of layer II", mpeg2, {20}, ofLayer(2));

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
            // Where the decode differs from the tool's it is silent: in the damaged frames. Past them the
            // tool is ahead or behind by what their size differs from the stream's.
            const std::vector<float> reference = DecodedByMpg123(path);
            const auto shift =
                static_cast<std::ptrdiff_t>(length) - static_cast<std::ptrdiff_t>(reference.size() / channels);
            EXPECT_LE(static_cast<std::size_t>(std::abs(shift)), c.damagedFrames * kFrameSamples);
            const auto sameAs = [&](std::size_t i, std::ptrdiff_t at) {
                if (at < 0 || static_cast<std::size_t>(at) >= reference.size() / channels)
                    return false;
                for (unsigned ch = 0; ch < channels; ++ch) {
                    if (std::fabs(decoded.channels[ch][i] - reference[static_cast<std::size_t>(at) * channels + ch]) >
                        1e-6f)
                        return false;
                }
                return true;
            };
            std::size_t silenced = 0;
            std::size_t firstDamaged = length;
            for (std::size_t i = 0; i < length; ++i) {
                const auto at = static_cast<std::ptrdiff_t>(i);
                if (sameAs(i, at))
                    continue;
                firstDamaged = std::min(firstDamaged, i);
                if (sameAs(i, at - shift))
                    continue;
                bool silent = true;
                for (unsigned ch = 0; ch < channels; ++ch)
                    silent = silent && decoded.channels[ch][i] == 0.0f;
                ASSERT_TRUE(silent) << "frame " << i << " is neither the tool's nor silent";
                ++silenced;
            }
            // The damage took effect, and took no more than its frames.
            EXPECT_LT(firstDamaged, length);
            EXPECT_LE(silenced, c.damagedFrames * kFrameSamples);

            struct Seek {
                std::size_t target;
                // The frames decoded before the next seek; 0 for all to the end.
                std::size_t frames;
            };
            const Seek seeks[] = {
                {length * 9 / 10, 0},
                {firstDamaged + 100, 0},
                {length / 3, 0},
                {500, 0},
                {std::min(firstDamaged + kFrameSamples + 7, length - 1), 0},
                {length - 1, 0},
                // From inside the damaged frame to another point of it.
                {firstDamaged + 100, 64},
                {firstDamaged + 10, 0},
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

// One damaged header in a stream of a low rate, where frames are small: past it libmpg123 can take several
// lookalikes in a row in the frames' data before it finds the stream again. That costs their frames, never
// the track: the file decodes to its end, to within two frames of what the mpg123 tool decodes of it, or
// to more where the tool loses part of the track past the damage.
TEST_F(MPEGDamagedFrameTest, OneDamagedHeaderAtALowRateCostsItsFramesNotTheTrack) {
    SKIP_WITHOUT_TOOL("lame");
    SKIP_WITHOUT_TOOL("mpg123");
    struct Source {
        unsigned rate;
        unsigned channels;
        const char *options;
    };
    // MPEG-2.5 and MPEG-2, of a constant bit rate without an info frame, as the files of the reports.
    const Source sources[] = {
        {8000, 1, "-b 8"},   {8000, 2, "-b 16"},  {11025, 1, "-b 16"}, {11025, 2, "-b 24"},
        {12000, 1, "-b 16"}, {12000, 2, "-b 32"}, {16000, 2, "-b 32"}, {22050, 1, "-b 32"},
    };
    const Damage damages[] = {
        {"padding bit flipped", [](std::uint8_t *h) { h[2] ^= 0x02; }},
        {"a rate bit flipped", [](std::uint8_t *h) { h[2] ^= 0x04; }},
        {"the other rate bit flipped", [](std::uint8_t *h) { h[2] ^= 0x08; }},
        {"a bit-rate bit flipped", [](std::uint8_t *h) { h[2] ^= 0x40; }},
        {"bit-rate index 0", [](std::uint8_t *h) { h[2] &= 0x0F; }},
        {"bit-rate index 15", [](std::uint8_t *h) { h[2] |= 0xF0; }},
        {"a version bit flipped", [](std::uint8_t *h) { h[1] ^= 0x10; }},
        {"the other version bit flipped", [](std::uint8_t *h) { h[1] ^= 0x08; }},
        {"a layer bit flipped", [](std::uint8_t *h) { h[1] ^= 0x02; }},
        {"the other layer bit flipped", [](std::uint8_t *h) { h[1] ^= 0x04; }},
        {"first byte zeroed", [](std::uint8_t *h) { h[0] = 0; }},
    };
    struct Case {
        std::string name;
        Bytes bytes;
        // The frames of the encoder's source; 0 where not known.
        std::size_t sourceFrames;
    };
    std::vector<Case> cases;
    // 50 frames at 11,025 Hz whose 13th header has its padding bit set, and 40 frames whose 5th header
    // states 8 kHz.
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    cases.push_back({"the padding bit set, as reported", ReadFile(fixtures + "mpeg25-padding-bit-set.mp3"), 0});
    cases.push_back({"a header at 8 kHz, as reported", ReadFile(fixtures + "mpeg25-header-at-8k.mp3"), 0});
    for (const Source &source : sources) {
        const std::string kind = std::to_string(source.rate) + " Hz, " + std::to_string(source.channels) + " ch";
        const Bytes mp3 =
            Encoded(std::string("-t ") + source.options + " --resample " + std::to_string(source.rate / 1000.0),
                    source.rate, source.channels, 2 * source.rate);
        const std::vector<Frame> frames = Frames(mp3);
        ASSERT_GE(frames.size(), 24u) << kind;
        for (const Damage &damage : damages) {
            for (std::size_t frame : {5, 12, 19}) {
                Bytes bytes = mp3;
                damage.apply(&bytes.at(frames[frame].offset));
                cases.push_back({kind + ", frame " + std::to_string(frame) + ": " + damage.name, std::move(bytes),
                                 2 * source.rate});
            }
        }
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("damaged.mp3");
            WriteFile(path, c.bytes);
            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            const std::size_t frames = DecodeToEnd<float>(*decoder, 4096).frames();
            const std::size_t reference = DecodedByMpg123(path).size() / decoder->processingFormat()->channelCount();
            const bool near = frames + 2 * kFrameSamples >= reference && reference + 2 * kFrameSamples >= frames;
            const bool more = frames > reference && frames <= c.sourceFrames + 2 * kFrameSamples;
            EXPECT_TRUE(near || more) << frames << " frames decoded; the mpg123 tool: " << reference;
        }();
    }
}

// One damaged header in MPEG-2 layer II at a low rate: past it libmpg123 can find header lookalikes of free
// format in the frames' data that repeat in step with the frames, which it would follow to the end. The
// damage costs its frames, never the track: each file decodes to its end, to within two frames of what
// ffmpeg decodes of it, the length that the decoder states is what it decodes, and seeks agree with the
// decode from the start.
TEST_F(MPEGDamagedFrameTest, OneDamagedHeaderInLayerIICostsItsFramesNotTheTrack) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Source {
        unsigned rate;
        unsigned channels;
        const char *bitRate;
    };
    const Source sources[] = {
        {16000, 1, "64k"},  {16000, 1, "128k"}, {16000, 2, "96k"},  {22050, 1, "64k"},
        {22050, 2, "128k"}, {24000, 1, "96k"},  {24000, 2, "160k"},
    };
    const Damage damages[] = {
        {"padding bit flipped", [](std::uint8_t *h) { h[2] ^= 0x02; }},
        {"a rate bit flipped", [](std::uint8_t *h) { h[2] ^= 0x04; }},
        {"the other rate bit flipped", [](std::uint8_t *h) { h[2] ^= 0x08; }},
        {"a bit-rate bit flipped", [](std::uint8_t *h) { h[2] ^= 0x40; }},
        {"bit-rate index 0", [](std::uint8_t *h) { h[2] &= 0x0F; }},
        {"bit-rate index 15", [](std::uint8_t *h) { h[2] |= 0xF0; }},
        {"a version bit flipped", [](std::uint8_t *h) { h[1] ^= 0x10; }},
        {"the other version bit flipped", [](std::uint8_t *h) { h[1] ^= 0x08; }},
        {"a layer bit flipped", [](std::uint8_t *h) { h[1] ^= 0x02; }},
        {"the other layer bit flipped", [](std::uint8_t *h) { h[1] ^= 0x04; }},
        {"first byte zeroed", [](std::uint8_t *h) { h[0] = 0; }},
    };
    struct Case {
        std::string name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // An ID3v2 tag, then 28 frames at 16 kHz, mono, 64 kb/s, the 7th header's padding bit set.
    cases.push_back({"the padding bit set, as reported",
                     ReadFile(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/layer2-16k-mono-one-padding-bit.mp3")});
    for (const Source &source : sources) {
        const std::string kind =
            std::to_string(source.rate) + " Hz, " + std::to_string(source.channels) + " ch, " + source.bitRate;
        const foundation::Data wave(
            WAVEFile(Signal(2 * source.rate, source.channels, 16, Chord{static_cast<double>(source.rate)}),
                     source.channels, 16, source.rate));
        const Bytes mp2 = MadeByTool(directory, wave,
                                     std::string("ffmpeg -nostdin -loglevel quiet -y -i IN -c:a mp2 -f mp2 -b:a ") +
                                         source.bitRate + " OUT",
                                     "source.mp2")
                              .vector();
        const std::vector<Frame> frames = Frames(mp2);
        ASSERT_GE(frames.size(), 24u) << kind;
        for (const Damage &damage : damages) {
            for (std::size_t frame : {6, 17}) {
                Bytes bytes = mp2;
                damage.apply(&bytes.at(frames[frame].offset));
                cases.push_back({kind + ", frame " + std::to_string(frame) + ": " + damage.name, std::move(bytes)});
            }
        }
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("damaged.mp3");
            WriteFile(path, c.bytes);
            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            const unsigned channels = decoder->processingFormat()->channelCount();
            const auto decoded = DecodeToEnd<float>(*decoder, 4096);
            const std::size_t frames = decoded.frames();
            EXPECT_EQ(static_cast<avfaudio::AVAudioFramePosition>(frames), decoder->frameLength());
            const auto output =
                test_support::CommandOutput("ffmpeg -nostdin -loglevel quiet -i " + Quote(path) + " -f f32le -");
            const std::size_t reference = output ? output->size() / (channels * sizeof(float)) : 0;
            EXPECT_TRUE(frames + 2 * kFrameSamples >= reference && reference + 2 * kFrameSamples >= frames)
                << frames << " frames decoded; ffmpeg: " << reference;
            // A seek, before the damage or past it, gives what the decode from the start gives there.
            for (const std::size_t target : {frames / 10, frames / 2, frames * 9 / 10}) {
                SCOPED_TRACE("seek to " + std::to_string(target));
                ASSERT_TRUE(decoder->seekToFrame(static_cast<avfaudio::AVAudioFramePosition>(target)));
                auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 2000);
                NSErrorPtr error;
                ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 2000, &error)) << error->localizedDescription();
                ASSERT_EQ(buffer->frameLength(), std::min<std::size_t>(2000, frames - target));
                for (unsigned ch = 0; ch < channels; ++ch) {
                    for (std::size_t i = 0; i < buffer->frameLength(); ++i)
                        ASSERT_NEAR(buffer->floatChannelData()[ch][i], decoded.channels[ch][target + i], 1e-4)
                            << "frame " << target + i << ", channel " << ch;
                }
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
