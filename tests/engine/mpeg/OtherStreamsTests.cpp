// Audio that is not MPEG, as the usual tools write it, never reaches the MPEG decoder: ADTS AAC holds
// frame-header lookalikes at its frames' starts, quiet PCM every few bytes, a periodic signal at its
// period; libmpg123 syncs on them and plays noise.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

struct OtherFile {
    std::string name;
    // Whether the content test recognises the start of the data as another stream's.
    bool otherStream;
    // Whether one of the decoders plays it (no decoder reads DTS).
    bool playable;
    // What ffmpeg decodes of it.
    std::size_t frames = 0;
    unsigned channels = 0;
};

// A file that ffmpeg makes of a filter graph's signal.
struct FFmpegJob {
    std::string source;
    std::string options;
    OtherFile file;
};

// The channels and frames of a WAVE file of 32-bit floats that ffmpeg wrote.
std::pair<unsigned, std::size_t> FloatWAVELength(const std::vector<std::uint8_t> &bytes) {
    unsigned channels = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t size =
            bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | std::size_t{bytes[at + 7]} << 24;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 12 <= bytes.size())
            channels = bytes[at + 10] | bytes[at + 11] << 8;
        if (std::memcmp(&bytes[at], "data", 4) == 0 && channels > 0)
            return {channels, std::min(size, bytes.size() - at - 8) / sizeof(float) / channels};
        at += 8 + size + (size & 1);
    }
    return {0, 0};
}

class OtherStreamsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::ToolAvailable("ffmpeg") || !test_support::ToolAvailable("sox"))
            return;
        directory_ = std::make_unique<TemporaryDirectory>();
        files_ = MakeFiles();
        MeasureWithFFmpeg(files_);
    }
    static void TearDownTestSuite() {
        files_.clear();
        directory_.reset();
    }

    void SetUp() override {
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("sox");
        ASSERT_FALSE(files_.empty());
    }

    static std::filesystem::path PathFor(const std::string &name) { return directory_->pathFor(name); }

    static KMRTernaryTruthValue ContentTestAnswer(const std::filesystem::path &path) {
        auto source = KMRInputSource::inputSourceForURL(foundation::URL::fileURL(path.string()));
        KMRTernaryTruthValue answer = -2;
        EXPECT_TRUE(source && source->open());
        if (source) {
            EXPECT_TRUE(KMRMPEGDecoder::testInputSource(*source, &answer, nullptr));
        }
        return answer;
    }

    // The MPEG decoder, asked for by name, refuses the file as it opens.
    static void ExpectRefusedByTheMPEGDecoder(const std::filesystem::path &path) {
        NSErrorPtr error;
        auto decoder =
            KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
        ASSERT_NE(decoder, nullptr);
        EXPECT_FALSE(decoder->open(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    }

    // The decoder plays the file to the length that ffmpeg gives.
    static void ExpectPlayedToItsLength(KMRAudioDecoder &decoder, const OtherFile &file) {
        EXPECT_NE(typeid(decoder), typeid(KMRMPEGDecoder));
        ASSERT_GT(file.frames, 0u);
        EXPECT_EQ(decoder.processingFormat()->channelCount(), file.channels);
        EXPECT_EQ(DecodeAll(decoder).size(), file.frames * file.channels);
    }

    static std::vector<OtherFile> files_;

private:
    static std::vector<OtherFile> MakeFiles();
    static void RunFFmpeg(const std::string &arguments);
    static void MeasureWithFFmpeg(std::vector<OtherFile> &files);
    static std::unique_ptr<TemporaryDirectory> directory_;
};

std::vector<OtherFile> OtherStreamsTest::files_;
std::unique_ptr<TemporaryDirectory> OtherStreamsTest::directory_;

// ffmpeg starts slowly: the files are made, and measured, by one run each.
void OtherStreamsTest::RunFFmpeg(const std::string &arguments) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments;
    EXPECT_TRUE(RunTool(command)) << command;
}

void OtherStreamsTest::MeasureWithFFmpeg(std::vector<OtherFile> &files) {
    std::string inputs;
    std::string outputs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        inputs += " -i " + Quote(PathFor(files[i].name));
        outputs += " -map " + std::to_string(i) + ":a -c:a pcm_f32le -f wav " + Quote(PathFor(files[i].name + ".ref"));
    }
    RunFFmpeg(inputs + outputs);
    for (OtherFile &file : files) {
        std::tie(file.channels, file.frames) = FloatWAVELength(ReadFile(PathFor(file.name + ".ref")));
        std::filesystem::remove(PathFor(file.name + ".ref"));
    }
}

std::vector<OtherFile> OtherStreamsTest::MakeFiles() {
    std::vector<FFmpegJob> jobs;
    // ADTS at every ADTS sample rate, 1, 2 and 6 channels, a low and a high bit rate, from a tone, a
    // quiet and a noisy signal in turn.
    const unsigned rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    const char *signals[] = {"aevalsrc=0.3*sin(2*PI*600*t)", "anoisesrc=c=white:a=0.0003:seed=7",
                             "anoisesrc=c=pink:a=0.5:seed=11"};
    struct BitRates {
        unsigned channels, low, high;
    };
    const BitRates bitRates[] = {{1, 16, 128}, {2, 24, 320}, {6, 64, 320}};
    unsigned n = 0;
    for (unsigned rate : rates) {
        for (const BitRates &r : bitRates) {
            for (unsigned kilobits : {r.low, r.high}) {
                jobs.push_back(
                    {std::string(signals[n++ % 3]) + ":s=" + std::to_string(rate) + ":d=0.6",
                     "-ac " + std::to_string(r.channels) + " -c:a aac -b:a " + std::to_string(kilobits) + "k -f adts",
                     {"adts-" + std::to_string(rate) + "-" + std::to_string(r.channels) + "ch-" +
                          std::to_string(kilobits) + "k.aac",
                      true, true}});
            }
        }
    }
    // A tag in front; and the tones of users' reports, mono at 48 kHz and 24 kb/s and at 44.1 kHz and 32 kb/s.
    jobs.push_back({"aevalsrc=0.3*sin(2*PI*600*t):s=44100:d=0.6",
                    "-ac 2 -c:a aac -b:a 96k -f adts -write_id3v2 1 -metadata title=Tone",
                    {"adts-tagged.aac", true, true}});
    jobs.push_back({"aevalsrc=0.3*sin(2*PI*600*t):s=48000:d=0.6",
                    "-ac 1 -c:a aac -b:a 24k -f adts",
                    {"adts-mono-48k-24k.aac", true, true}});
    jobs.push_back({"aevalsrc=0.3*sin(2*PI*600*t):s=44100:d=1",
                    "-ac 1 -c:a aac -b:a 32k -f adts",
                    {"adts-mono-44k-32k.aac", true, true}});
    // PCM in RF64, as recorders write it: a tone, dither and digital silence.
    for (const char *source : {"sine=f=1000:r=48000:d=1", "anoisesrc=c=white:a=0.0001:r=48000:d=1:seed=3",
                               "anullsrc=r=48000:cl=stereo:d=1"}) {
        jobs.push_back({source,
                        "-ac 2 -c:a pcm_s16le -rf64 always -f wav",
                        {"rf64-" + std::to_string(jobs.size()) + ".wav", true, true}});
    }
    // AC-3 and DTS.
    jobs.push_back({"sine=f=440:r=48000:d=0.6", "-ac 2 -c:a ac3 -f ac3", {"stereo.ac3", false, true}});
    jobs.push_back({"anoisesrc=c=pink:a=0.3:r=48000:d=0.6", "-ac 6 -c:a ac3 -f ac3", {"surround.ac3", false, true}});
    jobs.push_back({"sine=f=440:r=44100:d=0.6", "-ac 1 -c:a ac3 -f ac3", {"mono.ac3", false, true}});
    jobs.push_back({"sine=f=440:r=48000:d=0.6", "-ac 2 -c:a dca -strict -2 -f dts", {"stereo.dts", false, false}});

    std::string inputs;
    std::string outputs;
    std::vector<OtherFile> files;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        inputs += " -f lavfi -i \"" + jobs[i].source + "\"";
        outputs += " -map " + std::to_string(i) + " " + jobs[i].options + " " + Quote(PathFor(jobs[i].file.name));
        files.push_back(jobs[i].file);
    }
    RunFFmpeg(inputs + outputs);

    // PCM in AU and AIFF (big-endian), W64 and WAVE (little-endian): digital silence, dither at -90 to
    // -60 dBFS, tones, a tone in each channel, and 30 ms of dither before a tone, as a recording starts.
    struct Signal {
        const char *name;
        const char *synth;
    };
    const Signal pcmSignals[] = {
        {"silence", "synth 1 sine 440 vol 0"},
        {"dither90", "synth 1 whitenoise vol -90dB"},
        {"dither80", "synth 1 whitenoise vol -80dB"},
        {"dither70", "synth 1 whitenoise vol -70dB"},
        {"dither60", "synth 1 whitenoise vol -60dB"},
        {"tone1000", "synth 1 sine 1000 vol 0.5"},
        {"tone440", "synth 1 sine 440 vol 0.3"},
        {"two-tones", "synth 1 sine 261.63 sine 392 vol 0.4"},
        {"quiet-start", "synth 0.03 whitenoise vol -80dB : synth 0.1 sine 440 vol 0.3"},
    };
    struct Container {
        const char *extension;
        unsigned rate;
        unsigned channels;
    };
    const Container containers[] = {{"au", 44100, 2}, {"aiff", 48000, 2}, {"w64", 48000, 2}, {"wav", 44100, 1}};
    for (const Container &c : containers) {
        for (const Signal &s : pcmSignals) {
            const std::string name = std::string("pcm-") + s.name + "." + c.extension;
            const std::string run = "sox -R -D -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                                    " -b 16 " + Quote(PathFor(name)) + " " + s.synth;
            EXPECT_TRUE(RunTool(run)) << run;
            files.push_back({name, true, true});
        }
    }
    return files;
}

// Each file is left to the decoder of its own kind, which plays it to the length ffmpeg gives; the MPEG
// decoder, asked for by name, finds no frame in it.
TEST_F(OtherStreamsTest, AreLeftToTheirOwnDecoders) {
    for (const OtherFile &file : files_) {
        SCOPED_TRACE(file.name);
        const auto path = PathFor(file.name);
        const KMRTernaryTruthValue answer = ContentTestAnswer(path);
        if (file.otherStream)
            EXPECT_EQ(answer, KMRTernaryTruthValueFalse);
        else
            EXPECT_NE(answer, KMRTernaryTruthValueTrue);
        ExpectRefusedByTheMPEGDecoder(path);

        NSErrorPtr error;
        auto decoder = KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), &error);
        if (!file.playable) {
            EXPECT_EQ(decoder, nullptr);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
            continue;
        }
        ASSERT_NE(decoder, nullptr) << (error ? error->localizedDescription() : "");
        ASSERT_TRUE(decoder->open(&error)) << (error ? error->localizedDescription() : "");
        ExpectPlayedToItsLength(*decoder, file);
    }
}

// Named .mp3, each is played by a decoder of its own kind to the length ffmpeg gives, or refused with an
// error; never decoded as MPEG audio.
TEST_F(OtherStreamsTest, NamedMP3AreNeverDecodedAsMPEGAudio) {
    for (const OtherFile &file : files_) {
        SCOPED_TRACE(file.name);
        const auto path = PathFor(file.name);
        const auto misnamed = PathFor(file.name + ".mp3");
        std::filesystem::copy_file(path, misnamed, std::filesystem::copy_options::overwrite_existing);
        ExpectRefusedByTheMPEGDecoder(misnamed);

        NSErrorPtr error;
        auto decoder = KMRAudioDecoder::initWithURL(foundation::URL::fileURL(misnamed.string()), &error);
        if (decoder && decoder->open(&error)) {
            ExpectPlayedToItsLength(*decoder, file);
        } else {
            EXPECT_NE(error, nullptr);
        }
        // ADTS goes to the FFmpeg-backed decoder, which plays it.
        if (file.name.ends_with(".aac")) {
            EXPECT_TRUE(decoder && decoder->isOpen());
        }
        std::filesystem::remove(misnamed);
    }
}

} // namespace
