// Layer II that holds digital silence. TwoLAME, the tool and the library through which ffmpeg and sox
// write layer II, codes each part of an allocated subband whose samples are digital zero with scale
// factor index 63, which ffmpeg and libmpg123 play as silence: such frames are MPEG audio. The decoder
// plays these streams from their first frame, to the length the tools decode, and the MP3 file class
// takes them.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/files/KMRAudioFile.h"
#include "engine/files/KMRMP3File.h"

#include "tests/engine/mpeg/ReferenceDecodes.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int32_t>;

// The samples of a frame of layer II.
constexpr std::size_t kFrameSamples = 1152;

// Seconds of digital silence, then a second of a chord.
Samples SilenceThenChord(double silence, unsigned rate, unsigned channels) {
    Samples samples(static_cast<std::size_t>(silence * rate) * channels, 0);
    const Samples chord = Signal(rate, channels, 16, Chord{static_cast<double>(rate)});
    samples.insert(samples.end(), chord.begin(), chord.end());
    return samples;
}

// Two seconds of a 50 ms click every half second, in digital silence.
Samples Metronome(unsigned rate, unsigned channels) {
    Samples samples(2 * rate * channels, 0);
    const std::size_t click = rate / 20;
    for (std::size_t i = 0; i < 2 * rate; ++i) {
        const std::size_t t = i % (rate / 2);
        if (t >= click)
            continue;
        const double decay = 1.0 - static_cast<double>(t) / static_cast<double>(click);
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] =
                static_cast<std::int32_t>(std::lround(20000 * decay * std::sin(2 * M_PI * 1000.0 * i / rate)));
    }
    return samples;
}

// Half a second of digital silence, then two seconds of buzzing with a pause of 0.1 s every 0.6 s.
Samples GatedBursts(unsigned rate, unsigned channels) {
    const std::size_t lead = rate / 2;
    Samples samples((lead + 2 * rate) * channels, 0);
    for (std::size_t i = lead; i < lead + 2 * rate; ++i) {
        if ((i - lead) % (6 * rate / 10) >= 5 * rate / 10)
            continue;
        const double phase = std::fmod(150.0 * static_cast<double>(i) / rate, 1.0);
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int32_t>(std::lround(9000 * (2 * phase - 1)));
    }
    return samples;
}

// An ID3v2.3 tag with a title, as taggers put it before the audio.
Bytes ID3Tag(const std::string &title) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(10 + 1 + title.size())};
    const Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(1 + title.size()), 0, 0, 0};
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.insert(tag.end(), title.begin(), title.end());
    return tag;
}

struct Case {
    std::string name;
    Bytes bytes;
    // Where the stream's first frame is.
    std::size_t firstFrame;
    unsigned rate;
    unsigned channels;
};

class MPEGDigitalSilenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("twolame");
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("sox");
        SKIP_WITHOUT_TOOL("mpg123");
    }

    // The layer II stream that the command (IN and OUT for the files) makes of the samples, behind an
    // ID3v2 tag where one is asked for.
    Case Encoded(const std::string &name, const Samples &samples, unsigned rate, unsigned channels,
                 const std::string &command, bool tagged) {
        const foundation::Data wave(WAVEFile(samples, channels, 16, rate));
        Bytes bytes = MadeByTool(directory, wave, command, "out.mp2").vector();
        const Bytes tag = tagged ? ID3Tag(name) : Bytes{};
        bytes.insert(bytes.begin(), tag.begin(), tag.end());
        return {name + (tagged ? ", behind an ID3v2 tag" : ""), bytes, tag.size(), rate, channels};
    }

    TemporaryDirectory directory;
};

TEST_F(MPEGDigitalSilenceTest, LayerIIWithDigitalSilencePlaysFromItsFirstFrame) {
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    // TwoLAME's defaults (44.1 kHz joint stereo at 192 kb/s), 0.5 s of digital silence then a chord; at
    // 48 kHz mono and 64 kb/s, bursts gated by pauses and a metronome at 44.1 kHz.
    std::vector<Case> cases = {
        {"as reported, half a second of silence then a chord",
         ReadFile(fixtures + "layer2-twolame-half-second-silence-then-chord.mp3"), 0, 44100, 2},
        {"as reported, gated bursts", ReadFile(fixtures + "layer2-twolame-gated-bursts.mp3"), 0, 48000, 1},
        {"as reported, a metronome", ReadFile(fixtures + "layer2-twolame-metronome.mp3"), 0, 44100, 1},
    };
    struct Source {
        const char *name;
        std::function<Samples(unsigned rate, unsigned channels)> make;
    };
    const Source silenceThenChord{"0.2 s of silence, then a chord",
                                  [](unsigned r, unsigned c) { return SilenceThenChord(0.2, r, c); }};
    const Source longSilenceThenChord{"2 s of silence, then a chord",
                                      [](unsigned r, unsigned c) { return SilenceThenChord(2.0, r, c); }};
    const Source metronome{"a metronome", Metronome};
    const Source gatedBursts{"gated bursts", GatedBursts};
    struct Encoding {
        const Source &source;
        unsigned rate;
        unsigned channels;
        // IN and OUT stand for the WAVE file and the layer II stream.
        std::string command;
        bool tagged;
    };
    const Encoding encodings[] = {
        {silenceThenChord, 44100, 2, "twolame --quiet IN OUT", false},
        {metronome, 48000, 2, "twolame --quiet -b 256 -m s IN OUT", true},
        {gatedBursts, 32000, 2, "twolame --quiet -b 128 -m j -p IN OUT", false},
        {longSilenceThenChord, 44100, 2, "twolame --quiet -b 96 -m j -E IN OUT", false},
        {metronome, 22050, 1, "twolame --quiet -b 48 -m m IN OUT", false},
        {gatedBursts, 24000, 2, "twolame --quiet -b 80 -m j -p -E IN OUT", true},
        {silenceThenChord, 16000, 1, "twolame --quiet -b 32 -m m IN OUT", false},
        {gatedBursts, 44100, 2, "ffmpeg -nostdin -v error -y -i IN -c:a libtwolame -b:a 160k -f mp2 OUT", true},
        {metronome, 22050, 1, "ffmpeg -nostdin -v error -y -i IN -c:a libtwolame -b:a 64k -f mp2 OUT", true},
        {longSilenceThenChord, 48000, 2, "ffmpeg -nostdin -v error -y -i IN -c:a libtwolame -b:a 384k -f mp2 OUT",
         false},
        {metronome, 44100, 2, "sox -D IN -C 128 OUT", false},
        {silenceThenChord, 22050, 1, "sox -D IN -C 64 OUT", true},
        {gatedBursts, 48000, 1, "sox -D IN -C 96 OUT", false},
    };
    for (const Encoding &encoding : encodings) {
        const std::string name = std::string(encoding.source.name) + " at " + std::to_string(encoding.rate) + " Hz, " +
                                 std::to_string(encoding.channels) + " ch, " + encoding.command;
        cases.push_back(Encoded(name, encoding.source.make(encoding.rate, encoding.channels), encoding.rate,
                                encoding.channels, encoding.command, encoding.tagged));
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("silence.mp3");
            WriteFile(path, c.bytes);
            const std::size_t ffmpeg = mpeg_references::DecodedByFFmpeg(path).size() / c.channels;
            const std::size_t mpg123 = mpeg_references::DecodedByMpg123(path).size() / c.channels;
            ASSERT_GT(ffmpeg, 0u);

            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            EXPECT_EQ(static_cast<KMRMPEGDecoder &>(*decoder).streamStart(), static_cast<std::int64_t>(c.firstFrame));
            EXPECT_EQ(decoder->processingFormat()->sampleRate(), c.rate);
            EXPECT_EQ(decoder->processingFormat()->channelCount(), c.channels);
            const std::size_t frames = DecodeToEnd<float>(*decoder, 4096).frames();
            EXPECT_TRUE(mpeg_references::WithinTwoFrames(frames, ffmpeg, kFrameSamples))
                << frames << " frames decoded, ffmpeg " << ffmpeg;
            EXPECT_TRUE(mpeg_references::WithinTwoFrames(frames, mpg123, kFrameSamples))
                << frames << " frames decoded, mpg123 " << mpg123;

            NSErrorPtr error;
            const auto file = KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
            ASSERT_NE(file, nullptr) << (error ? error->localizedDescription() : "");
            EXPECT_EQ(typeid(*file), typeid(KMRMP3File));
            EXPECT_NEAR(file->properties()->duration().value_or(0), static_cast<double>(ffmpeg) / c.rate, 0.1);
        }();
    }
}

} // namespace
