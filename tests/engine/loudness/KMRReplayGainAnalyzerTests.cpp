/*
 * Exercises KMRReplayGainAnalyzer end to end on files written into a fixture-owned temporary
 * directory. The files are 16-bit WAVE and, where the flac and oggenc tools exist, FLAC and Vorbis
 * encodings of them. The fixture turns float signals into files, and its AnalyzeTrack and
 * AnalyzeAlbum helpers report the analyzer's error when the result is null. The tests rely on gain
 * being -18 minus the integrated loudness. They cover read errors, too-short or silent input,
 * album pooling, surround weighting and error texts. FailingReads swaps the engine's input source
 * for a failing one while it lives.
 */
#include "engine/encoding/KMRReplayGainAnalyzer.h"
#include "engine/decoding/KMRInputSourceTesting.h"
#include "engine/encoding/loudness/EbuR128Analyzer.h"
#include "tests/engine/loudness/LoudnessSignals.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using audio_fixtures::Quote;
using audio_fixtures::RunTool;
using loudness_signals::SineSections;

// Every file here is written at this rate, and the expected gains assume it.
constexpr int kRate = 48000;

// 16-bit samples of float ones, as the decoders give them back divided by 32768.
std::vector<std::int32_t> ToInt16(const std::vector<float> &samples) {
    std::vector<std::int32_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = std::int32_t(std::clamp(std::lround(double(samples[i]) * 32768), -32768L, 32767L));
    return out;
}

class KMRReplayGainAnalyzerTests : public ::testing::Test {
protected:
    // A 16-bit WAVE file of interleaved float samples.
    foundation::URL WAVE(const std::string &name, const std::vector<float> &samples, unsigned channels = 2) {
        audio_fixtures::WriteFile(directory_.pathFor(name),
                                  audio_fixtures::WAVEFile(ToInt16(samples), channels, 16, kRate));
        return directory_.url(name);
    }

    // The same encoded by flac; the test must have checked that flac is there.
    foundation::URL FLAC(const std::string &name, const std::vector<float> &samples) {
        // The intermediate WAVE gets the name plus ".wav", so "sine.flac" is encoded from
        // "sine.flac.wav". EXPECT rather than ASSERT lets the URL come back even when encoding
        // fails.
        const foundation::URL wave = WAVE(name + ".wav", samples);
        EXPECT_TRUE(RunTool("flac -s -f -o " + Quote(directory_.pathFor(name)) + " " + Quote(wave.path())));
        return directory_.url(name);
    }

    // Records a test failure with the error description on null but still returns it, so callers
    // assert before using the result.
    static std::shared_ptr<KMRReplayGain> AnalyzeTrack(const foundation::URL &url) {
        foundation::NSErrorPtr error;
        auto gain = KMRReplayGainAnalyzer().analyzeTrack(url, &error);
        EXPECT_NE(gain, nullptr) << (error ? error->description() : "");
        return gain;
    }

    static std::shared_ptr<KMRAlbumReplayGain> AnalyzeAlbum(const std::vector<foundation::URL> &urls) {
        foundation::NSErrorPtr error;
        auto album = KMRReplayGainAnalyzer().analyzeAlbum(urls, &error);
        EXPECT_NE(album, nullptr) << (error ? error->description() : "");
        return album;
    }

    // Holds every file a test writes for the fixture's lifetime.
    TemporaryDirectory directory_;
};

// Insufficient-audio errors differ only in their description, which names one file or speaks of
// "the files". The domain, code and recovery suggestion are fixed.
void ExpectInsufficientAudio(const foundation::NSErrorPtr &error, const std::string &description) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRReplayGainAnalyzerErrorDomain);
    EXPECT_EQ(error->code(), std::int64_t(KMRReplayGainAnalyzerErrorCode::insufficientSamples));
    EXPECT_EQ(error->localizedDescription(), description);
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The audio duration is too short for replay gain analysis.");
}

// A gain of 5 dB means -23 LUFS, because gain is -18 minus loudness. The peak is the sine's
// amplitude: 10^(-23/20) ≈ 0.0708.
TEST_F(KMRReplayGainAnalyzerTests, SineAtMinus23dBFSGainsFiveDecibels) {
    // Skipped up front because the second half needs flac.
    SKIP_WITHOUT_TOOL("flac");
    const std::vector<float> sine = SineSections(kRate, 2, {{-23, 10}});
    const foundation::URL wave = WAVE("sine.wav", sine);
    const auto gain = AnalyzeTrack(wave);
    ASSERT_NE(gain, nullptr);
    EXPECT_NEAR(gain->gain(), 5.0, 0.05);
    EXPECT_NEAR(gain->peak(), 0.0708, 0.0001);

    // FLAC stores the same 16-bit samples, so its decoded audio must give bit-identical gain and
    // peak.
    const auto flac = KMRReplayGainAnalyzer::analyzeTrackWithNewAnalyzer(FLAC("sine.flac", sine));
    ASSERT_NE(flac, nullptr);
    EXPECT_EQ(flac->gain(), gain->gain());
    EXPECT_EQ(flac->peak(), gain->peak());
}

// Until the end of the scope, every file the engine opens is read through a FailingReadInputSource
// whose failing read the function gives.
class FailingReads {
public:
    // The lambda captures this, which is why copying is deleted. failingRead() is called at each
    // open, so changing the captured value affects the next file opened. last always points to the
    // most recent wrapper.
    explicit FailingReads(std::function<std::int64_t()> failingRead) {
        kmr::testing::setInputSourceForURLWrapper([this, failingRead](std::shared_ptr<KMRInputSource> inner) {
            last = std::make_shared<audio_fixtures::FailingReadInputSource>(std::move(inner), failingRead());
            return last;
        });
    }
    // Installing an empty function removes the wrapper for the rest of the test run.
    ~FailingReads() { kmr::testing::setInputSourceForURLWrapper({}); }
    FailingReads(const FailingReads &) = delete;
    FailingReads &operator=(const FailingReads &) = delete;

    std::shared_ptr<audio_fixtures::FailingReadInputSource> last;
};

// A read error halfway through a file is no end of its audio: the analysis fails with it instead of
// measuring the first half.
TEST_F(KMRReplayGainAnalyzerTests, AReadErrorMidwayFailsTheAnalysis) {
    const foundation::URL wave = WAVE("sine.wav", SineSections(kRate, 2, {{-23, 10}}));
    // With 0 the first analysis still succeeds, so that pass only counts how many reads a whole
    // file takes.
    std::int64_t failingRead = 0;
    FailingReads reads([&] { return failingRead; });
    ASSERT_NE(AnalyzeTrack(wave), nullptr);
    ASSERT_NE(reads.last, nullptr);
    // Most reads fetch audio: a few read the header, and one finds the end.
    ASSERT_GT(reads.last->reads(), 100);

    // With 200 reads the failure lands at read 150, well past the header.
    failingRead = reads.last->reads() * 3 / 4;
    foundation::NSErrorPtr error;
    EXPECT_EQ(KMRReplayGainAnalyzer().analyzeTrack(wave, &error), nullptr);
    // last now refers to the wrapper made for this second analysis.
    EXPECT_TRUE(reads.last->failed());
    EXPECT_TRUE(audio_fixtures::IsFailedReadError(error)) << (error ? error->description() : "no error");
}

// Covers a 0.3 s stereo sine and 5 s of zeros; both must fail with an error that names the file.
TEST_F(KMRReplayGainAnalyzerTests, ShortAndSilentFilesHaveInsufficientAudio) {
    const struct {
        const char *name;
        std::vector<float> samples;
    } cases[] = {
        {"short.wav", SineSections(kRate, 2, {{-20, 0.3}})},
        // All blocks below the absolute gate: a gain of 9982 dB would be infinite on playback.
        {"silence.wav", std::vector<float>(2 * kRate * 5, 0.0f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        foundation::NSErrorPtr error;
        EXPECT_EQ(KMRReplayGainAnalyzer().analyzeTrack(WAVE(c.name, c.samples), &error), nullptr);
        ExpectInsufficientAudio(error, std::string("The file \u201C") + c.name +
                                           "\u201D does not contain sufficient audio for analysis.");
    }
}

TEST_F(KMRReplayGainAnalyzerTests, EqualsAMeterFedTheWholeFileAtOnce) {
    // Two channels that differ, and a last buffer of 37 frames.
    constexpr std::size_t frames = 2048 * 60 + 37;
    loudness_signals::Noise noise(5);
    std::vector<float> samples(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        // The left channel is a sine at 0.05 radians per frame plus a little noise, and the right
        // channel is noise alone, so the two channels differ.
        samples[2 * f] = float(0.3 * std::sin(0.05 * double(f)) + 0.05 * noise.next());
        samples[2 * f + 1] = float(0.1 * noise.next());
    }
    const auto gain = AnalyzeTrack(WAVE("odd.wav", samples));
    ASSERT_NE(gain, nullptr);

    // The file's samples as the analyzer sees them.
    std::vector<float> decoded;
    // Rebuilds what the decoder yields: each 16-bit value divided by 32768.
    for (std::int32_t sample : ToInt16(samples))
        decoded.push_back(float(sample) / 32768);
    const auto meter = loudness_signals::Measure(decoded, 2, kRate);
    // Exact equality requires the analyzer's buffered processing to match one call over the whole
    // file, to the bit.
    EXPECT_EQ(gain->gain(), -18.0f - *meter->GetRelativeGatedIntegratedLoudness());
    EXPECT_EQ(gain->peak(), meter->GetSamplePeak());
}

TEST_F(KMRReplayGainAnalyzerTests, AlbumsPoolTheirTracks) {
    const std::vector<float> sine = SineSections(kRate, 2, {{-23, 4}});
    const foundation::URL first = WAVE("first.wav", sine);
    const foundation::URL second = WAVE("second.wav", sine);
    const auto track = AnalyzeTrack(first);
    // Two identical tracks pool to the same loudness as one, so album gain matches track gain.
    const auto twins = AnalyzeAlbum({first, second});
    ASSERT_TRUE(track && twins);
    EXPECT_NEAR(twins->replayGain()->gain(), track->gain(), 1e-4);
    EXPECT_EQ(twins->replayGain()->peak(), track->peak());
    ASSERT_EQ(twins->trackReplayGain().size(), 2u);
    for (const auto &[url, gain] : twins->trackReplayGain()) {
        EXPECT_EQ(gain->gain(), track->gain());
        EXPECT_EQ(gain->peak(), track->peak());
    }

    // Within the relative gate of each other: both count for the album, the longer more.
    const foundation::URL loud = WAVE("loud.wav", SineSections(kRate, 2, {{-16, 4}}));
    // At -16 and -22 dBFS the tracks gain about -2 and 4 dB. They are 6 dB apart, within the
    // relative gate, so the album gain falls strictly between them.
    const foundation::URL quiet = WAVE("quiet.wav", SineSections(kRate, 2, {{-22, 3}}));
    const auto mixed = KMRReplayGainAnalyzer::analyzeAlbumWithNewAnalyzer({loud, quiet});
    ASSERT_NE(mixed, nullptr);
    const float loudGain = mixed->trackReplayGain().at(loud)->gain();
    const float quietGain = mixed->trackReplayGain().at(quiet)->gain();
    EXPECT_NEAR(loudGain, -2.0, 0.1);
    EXPECT_NEAR(quietGain, 4.0, 0.1);
    EXPECT_GT(mixed->replayGain()->gain(), loudGain);
    EXPECT_LT(mixed->replayGain()->gain(), quietGain);
    // The album peak is the larger track peak, which is the loud one's.
    EXPECT_EQ(mixed->replayGain()->peak(), mixed->trackReplayGain().at(loud)->peak());
}

TEST_F(KMRReplayGainAnalyzerTests, ASilentTrackGetsNoEntryAndLeavesTheOthersAsTheyAre) {
    const foundation::URL loud = WAVE("loud.wav", SineSections(kRate, 2, {{-16, 3}}));
    const foundation::URL quiet = WAVE("quiet.wav", SineSections(kRate, 2, {{-28, 3}}));
    const foundation::URL silent = WAVE("silent.wav", std::vector<float>(2 * kRate * 3, 0.0f));
    const auto withoutSilence = AnalyzeAlbum({loud, quiet});
    const auto album = AnalyzeAlbum({loud, silent, quiet});
    ASSERT_TRUE(withoutSilence && album);

    // The silent file must be absent from the map, not present with some gain.
    EXPECT_EQ(album->trackReplayGain().count(silent), 0u);
    ASSERT_EQ(album->trackReplayGain().size(), 2u);
    for (const foundation::URL &url : {loud, quiet}) {
        const auto alone = AnalyzeTrack(url);
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(album->trackReplayGain().at(url)->gain(), alone->gain());
        EXPECT_EQ(album->trackReplayGain().at(url)->peak(), alone->peak());
    }
    // Silent blocks fall below the gates and do not lower the album.
    EXPECT_EQ(album->replayGain()->gain(), withoutSilence->replayGain()->gain());

    foundation::NSErrorPtr error;
    // With no track holding enough audio, the error uses the plural wording.
    EXPECT_EQ(KMRReplayGainAnalyzer().analyzeAlbum({silent, silent}, &error), nullptr);
    ExpectInsufficientAudio(error, "The files do not contain sufficient audio for analysis.");
}

TEST_F(KMRReplayGainAnalyzerTests, AlbumFailures) {
    const foundation::URL sine = WAVE("sine.wav", SineSections(kRate, 2, {{-20, 1}}));
    // A text file with a .wav extension, so format selection still picks a decoder for it.
    const foundation::URL text = directory_.write("notes.wav", foundation::Data::fromString("not audio at all"));

    // The error of the decoder that format selection picks for it.
    foundation::NSErrorPtr decoderError;
    // decoderError is set either when initWithURL fails or when open fails, so both paths leave it
    // non-null.
    if (auto decoder = KMRAudioDecoder::initWithURL(text, &decoderError)) {
        EXPECT_FALSE(decoder->open(&decoderError));
    }
    ASSERT_NE(decoderError, nullptr);
    foundation::NSErrorPtr error;
    EXPECT_EQ(KMRReplayGainAnalyzer().analyzeAlbum({sine, text}, &error), nullptr);
    ASSERT_NE(error, nullptr);
    // The album analysis passes the decoder's own error through unchanged.
    EXPECT_TRUE(error->isEqual(*decoderError)) << error->description();

    // A short track fails the album, naming it.
    const foundation::URL brief = WAVE("brief.wav", SineSections(kRate, 2, {{-20, 0.2}}));
    // At 0.2 s the second track is too short; the error reuses the same variable and names
    // "brief.wav".
    EXPECT_EQ(KMRReplayGainAnalyzer().analyzeAlbum({sine, brief}, &error), nullptr);
    ExpectInsufficientAudio(error, "The file \u201Cbrief.wav\u201D does not contain sufficient audio for analysis.");

    // An empty URL list is treated as insufficient audio.
    EXPECT_EQ(KMRReplayGainAnalyzer().analyzeAlbum({}, &error), nullptr);
    ExpectInsufficientAudio(error, "The files do not contain sufficient audio for analysis.");
}

TEST_F(KMRReplayGainAnalyzerTests, SurroundIsWeightedByItsSpeakersNotItsPosition) {
    SKIP_WITHOUT_TOOL("flac");
    SKIP_WITHOUT_TOOL("oggenc");
    // 5.1 in WAVE order, L R C LFE Ls Rs: a loud LFE and a quiet surround pair. Vorbis stores it as
    // L C R Ls Rs LFE, where weights by position would count the LFE at 1.41.
    const double silent = -std::numeric_limits<double>::infinity();
    // Offsets are 0, 0, 0, -inf, -14, -14: the three front channels sit at -26, channel 3 is
    // silent, and the last pair is at -40 dBFS.
    std::vector<float> samples = SineSections(kRate, 6, {{-26, 5}}, 1000, {0, 0, 0, silent, -14, -14});
    const std::vector<float> lfe = SineSections(kRate, 1, {{-8, 5}}, 60);
    // Channel 3 is overwritten frame by frame with a 60 Hz sine at -8 dBFS.
    for (std::size_t f = 0; f < lfe.size(); ++f)
        samples[6 * f + 3] = lfe[f];
    const auto wave = directory_.pathFor("surround.wav");
    audio_fixtures::WriteFile(wave, audio_fixtures::WAVEFile(ToInt16(samples), 6, 16, kRate, 0x3F));
    ASSERT_TRUE(RunTool("flac -s -f -o " + Quote(directory_.pathFor("surround.flac")) + " " + Quote(wave)));
    // Vorbis at -q 8 is lossy, which is why the comparison below allows 0.3 dB.
    ASSERT_TRUE(RunTool("oggenc -Q -q 8 -o " + Quote(directory_.pathFor("surround.ogg")) + " " + Quote(wave)));

    const auto flac = AnalyzeTrack(directory_.url("surround.flac"));
    const auto vorbis = AnalyzeTrack(directory_.url("surround.ogg"));
    ASSERT_TRUE(flac && vorbis);
    EXPECT_NEAR(vorbis->gain(), flac->gain(), 0.3);

    // The fixture tells the two apart: by position the Vorbis file would measure far louder.
    auto decoder = audio_fixtures::OpenDecoder(directory_.pathFor("surround.ogg"));
    ASSERT_NE(decoder, nullptr);
    // These are the Vorbis channels in the order they are stored. Measuring them with the default
    // weights therefore weights them by position.
    const std::vector<double> decoded = audio_fixtures::DecodeAll(*decoder);
    const auto byPosition = loudness_signals::Measure(std::vector<float>(decoded.begin(), decoded.end()), 6, kRate);
    // Measured by position, the gain must be more than 3 dB below the labelled FLAC result.
    EXPECT_LT(-18.0f - *byPosition->GetRelativeGatedIntegratedLoudness(), flac->gain() - 3.0f);
}

// NSError::make fills in the default description for each domain and code. For code 2 only a
// substring is checked.
TEST(KMRReplayGainAnalyzerErrorTests, DefaultDescriptions) {
    const struct {
        const char *domain;
        std::int64_t code;
        const char *description;
    } cases[] = {
        {KMRReplayGainAnalyzerErrorDomain, 0, "The file's format is not supported."},
        {KMRReplayGainAnalyzerErrorDomain, 1, "The file does not contain sufficient audio samples for analysis."},
        // What measuring answers when memory runs out: macOS's EFTYPE.
        {foundation::NSPOSIXErrorDomain, 79,
         "The operation couldn\u2019t be completed. Inappropriate file type or format"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foundation::NSError::make(c.domain, c.code)->localizedDescription(), c.description);
    EXPECT_NE(foundation::NSError::make(foundation::NSPOSIXErrorDomain, 2)->localizedDescription().find("No such file"),
              std::string::npos);
}

} // namespace
