// MP3s cut at a frame boundary behind their info frame: ffmpeg's stream copy from a point on (-ss with
// -c copy), which writes an info frame whose encoder delay makes the cut exact, and a frame editor's trim
// of a track's start that keeps the info frame. The first audio frame's main data can start in bytes
// that were cut away, farther back than the info frame holds. The stream still starts at the info frame,
// so that its delay and padding apply: the decode is as long as ffmpeg's and the mpg123 tool's, its
// samples lie where ffmpeg's do, and a seek lands where ffmpeg's decode has that frame.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/decoding/mpeg/MPEGFrameHeader.h"

#include "tests/engine/mpeg/ReferenceDecodes.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// How far apart the decode and ffmpeg's may be found: four frames of MPEG-1 layer III either way.
constexpr std::ptrdiff_t kLargestLag = 4 * 1152;
// How far the decode and ffmpeg's may differ where they are aligned: libmpg123 and ffmpeg decode to
// within a few units in the last place.
constexpr float kTolerance = 1e-4f;

// The offsets of the frames from the one at the offset on, each where the last one's length says.
std::vector<std::size_t> FrameOffsets(const Bytes &bytes, std::size_t at) {
    std::vector<std::size_t> offsets;
    while (at + 4 <= bytes.size() && kmr::mpeg::isFrameHeader(&bytes[at]) && kmr::mpeg::frameLength(&bytes[at]) > 0) {
        offsets.push_back(at);
        at += static_cast<std::size_t>(kmr::mpeg::frameLength(&bytes[at]));
    }
    return offsets;
}

// The size of the ID3v2 tag that starts the bytes; 0 for none.
std::size_t TagSize(const Bytes &bytes) {
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
        return 0;
    return 10 + (std::size_t{bytes[6]} << 21 | std::size_t{bytes[7]} << 14 | std::size_t{bytes[8]} << 7 | bytes[9]);
}

// Whether the frame between the offsets is an info frame.
bool HoldsInfoTag(const Bytes &bytes, std::size_t frame, std::size_t end) {
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(frame);
    const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
    for (const std::string_view tag : {"Xing", "Info"}) {
        if (std::search(first, last, tag.begin(), tag.end()) != last)
            return true;
    }
    return false;
}

// The lag of decoded frames against ffmpeg's from the same point of the timeline on, of the first channel,
// within kLargestLag either way: where the sum of their differences over a stretch of sound from the
// frame on is least. Positive where the decode is late.
std::ptrdiff_t Lag(const std::vector<float> &decoded, const std::vector<float> &ffmpeg, unsigned channels,
                   std::size_t from) {
    constexpr std::size_t kStretch = 1024;
    std::ptrdiff_t best = 0;
    double least = std::numeric_limits<double>::infinity();
    for (std::ptrdiff_t lag = -kLargestLag; lag <= kLargestLag; ++lag) {
        double sum = 0;
        for (std::size_t i = from; i < from + kStretch && sum < least; ++i) {
            const auto at = static_cast<std::ptrdiff_t>(i) + lag;
            if (at < 0 || static_cast<std::size_t>(at) * channels >= decoded.size() || i * channels >= ffmpeg.size()) {
                sum = least;
                break;
            }
            sum += std::fabs(decoded[static_cast<std::size_t>(at) * channels] - ffmpeg[i * channels]);
        }
        if (sum < least) {
            least = sum;
            best = lag;
        }
    }
    return best;
}

// The largest difference of the interleaved samples from the frame on, as far as both reach.
float LargestDifference(const float *samples, std::size_t count, const std::vector<float> &reference,
                        std::size_t from) {
    float largest = 0;
    for (std::size_t i = 0; i < count && from + i < reference.size(); ++i)
        largest = std::max(largest, std::fabs(samples[i] - reference[from + i]));
    return largest;
}

// The buffer's frames, interleaved, after those of the samples.
void AppendInterleaved(const avfaudio::AVAudioPCMBuffer &buffer, std::vector<float> &samples) {
    const unsigned channels = buffer.format()->channelCount();
    for (std::size_t i = 0; i < buffer.frameLength(); ++i) {
        for (unsigned ch = 0; ch < channels; ++ch)
            samples.push_back(buffer.floatChannelData()[ch][i]);
    }
}

class MPEGInfoFrameCutTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("lame");
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("mpg123");
    }

    // Two seconds of the chord at the rate, encoded by the command (IN and OUT for the files).
    Bytes Encoded(unsigned rate, unsigned channels, const std::string &command) {
        const foundation::Data wave(
            WAVEFile(Signal(2 * rate, channels, 16, Chord{static_cast<double>(rate)}), channels, 16, rate));
        return MadeByTool(directory, wave, command, "source.mp3").vector();
    }

    // ffmpeg's copy of the stream from the time on.
    Bytes CutByFFmpeg(const Bytes &mp3, double seconds) {
        WriteFile(directory.pathFor("uncut.mp3"), mp3);
        const std::string command = "ffmpeg -nostdin -v error -y -ss " + std::to_string(seconds) + " -i " +
                                    Quote(directory.pathFor("uncut.mp3")) + " -c copy " +
                                    Quote(directory.pathFor("cut.mp3"));
        EXPECT_TRUE(RunTool(command)) << command;
        return ReadFile(directory.pathFor("cut.mp3"));
    }

    TemporaryDirectory directory;
};

TEST_F(MPEGInfoFrameCutTest, AStreamCutBehindItsInfoFrameStartsThereAndLiesWhereFFmpegsDoes) {
    struct Case {
        std::string name;
        Bytes bytes;
        unsigned channels;
        std::size_t frameSamples;
    };
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    // ffmpeg's copy from 0.8 s of two seconds of LAME at 128 kb/s; LAME's stream of that kind without its
    // first 37 audio frames.
    std::vector<Case> cases = {
        {"as reported, ffmpeg's copy from 0.8 s", ReadFile(fixtures + "cut-by-ffmpeg-ss-copy.mp3"), 2, 1152},
        {"as reported, the first 37 audio frames trimmed", ReadFile(fixtures + "start-trimmed-info-frame-kept.mp3"), 2,
         1152},
    };
    struct Source {
        unsigned rate;
        unsigned channels;
        std::string command;
        // The times ffmpeg cuts from, and the audio frames trimmed behind the info frame.
        std::vector<double> cuts;
        std::vector<std::size_t> trims;
    };
    const auto lame = [](const std::string &options, unsigned rate) {
        return "lame --quiet " + options + " --resample " + std::to_string(rate / 1000.0) + " IN OUT";
    };
    const auto libmp3lame = [](const std::string &options) {
        return "ffmpeg -nostdin -v error -y -i IN -c:a libmp3lame " + options + " OUT";
    };
    const Source sources[] = {
        {44100, 2, lame("-b 128", 44100), {0.3, 1.37}, {5, 37}},
        {48000, 2, lame("-V 2", 48000), {0.5, 1.1}, {12}},
        {32000, 2, lame("--abr 96", 32000), {0.8}, {20}},
        // No info frame: LAME leaves it out where its tag does not fit a frame of the bit rate.
        {22050, 1, lame("-b 32 -m m", 22050), {0.6, 1.2}, {}},
        {16000, 2, lame("-V 5", 16000), {0.9}, {7}},
        {44100, 2, libmp3lame("-b:a 160k"), {0.7}, {}},
        {48000, 1, libmp3lame("-q:a 3"), {1.05}, {}},
    };
    for (const Source &source : sources) {
        const Bytes mp3 = Encoded(source.rate, source.channels, source.command);
        const std::size_t frameSamples = source.rate >= 32000 ? 1152 : 576;
        const std::string name = source.command + " at " + std::to_string(source.rate) + " Hz";
        for (double seconds : source.cuts)
            cases.push_back({name + ", ffmpeg's copy from " + std::to_string(seconds) + " s", CutByFFmpeg(mp3, seconds),
                             source.channels, frameSamples});
        const std::size_t tag = TagSize(mp3);
        const std::vector<std::size_t> frames = FrameOffsets(mp3, tag);
        for (std::size_t trimmed : source.trims) {
            ASSERT_GT(frames.size(), trimmed + 10) << name;
            ASSERT_TRUE(HoldsInfoTag(mp3, frames[0], frames[1])) << name;
            // The info frame, then the frames after those trimmed.
            Bytes trim(mp3.begin() + static_cast<std::ptrdiff_t>(frames[0]),
                       mp3.begin() + static_cast<std::ptrdiff_t>(frames[1]));
            trim.insert(trim.end(), mp3.begin() + static_cast<std::ptrdiff_t>(frames[1 + trimmed]), mp3.end());
            cases.push_back(
                {name + ", " + std::to_string(trimmed) + " audio frames trimmed", trim, source.channels, frameSamples});
        }
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("trimmed.mp3");
            WriteFile(path, c.bytes);
            const std::vector<float> ffmpeg = mpeg_references::DecodedByFFmpeg(path);
            const std::size_t ffmpegFrames = ffmpeg.size() / c.channels;
            const std::size_t mpg123Frames = mpeg_references::DecodedByMpg123(path).size() / c.channels;
            ASSERT_GT(ffmpegFrames, 8 * c.frameSamples);

            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            ASSERT_EQ(decoder->processingFormat()->channelCount(), c.channels);
            // The stream starts at the info frame.
            EXPECT_EQ(static_cast<KMRMPEGDecoder &>(*decoder).streamStart(),
                      static_cast<std::int64_t>(TagSize(c.bytes)));
            const auto length = static_cast<std::size_t>(decoder->frameLength());
            EXPECT_TRUE(mpeg_references::WithinTwoFrames(length, ffmpegFrames, c.frameSamples))
                << length << " frames long, ffmpeg " << ffmpegFrames;
            EXPECT_TRUE(mpeg_references::WithinTwoFrames(length, mpg123Frames, c.frameSamples))
                << length << " frames long, mpg123 " << mpg123Frames;

            std::vector<float> decoded;
            DecodeBuffers(*decoder, 4096,
                          [&](const avfaudio::AVAudioPCMBuffer &buffer) { AppendInterleaved(buffer, decoded); });
            EXPECT_EQ(decoded.size() / c.channels, length);
            // The first audio frame, whose main data was cut away, decodes as each decoder makes do.
            const std::size_t sound = 3 * c.frameSamples;
            ASSERT_EQ(Lag(decoded, ffmpeg, c.channels, sound), 0);
            EXPECT_LT(LargestDifference(decoded.data() + sound * c.channels, decoded.size() - sound * c.channels,
                                        ffmpeg, sound * c.channels),
                      kTolerance);

            // The frames after a seek are ffmpeg's from there, less what a seek in a stream of a low bit rate
            // cannot take of the frames before it (main data farther back than libmpg123 decodes ahead).
            for (std::size_t target : {length / 3, sound + 17, length - 1500, length / 2 + c.frameSamples / 2}) {
                SCOPED_TRACE("seek to " + std::to_string(target));
                ASSERT_TRUE(decoder->seekToFrame(static_cast<avfaudio::AVAudioFramePosition>(target)));
                auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 1500);
                NSErrorPtr error;
                ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 1500, &error)) << error->localizedDescription();
                ASSERT_EQ(buffer->frameLength(), 1500u);
                std::vector<float> sought;
                AppendInterleaved(*buffer, sought);
                const std::vector<float> ffmpegFromTarget(
                    ffmpeg.begin() + static_cast<std::ptrdiff_t>(target * c.channels), ffmpeg.end());
                EXPECT_EQ(Lag(sought, ffmpegFromTarget, c.channels, 0), 0);
            }
        }();
    }
}

} // namespace
