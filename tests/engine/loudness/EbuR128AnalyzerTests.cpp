/*
 * Tests the EBU R128 loudness analyzer and its K-weighting filter design. Integrated loudness is
 * checked on the EBU Tech 3341 minimum-requirement signals; the analyzer's step and block timing,
 * silence floor, sample-format scaling, rejection of bad arguments, channel weights and album
 * pooling are checked with hand-made signals. The signals come from the LoudnessSignals helpers,
 * mostly SineSections fed through Measure. ExpectIdentical compares every per-step and per-block
 * series bitwise plus the scalar results, so splitting the input, changing its layout or changing
 * its format must give the same output exactly, not just nearly.
 */
#include "engine/encoding/loudness/EbuR128Analyzer.h"
#include "engine/encoding/loudness/KWeightingFilter.h"
#include "tests/engine/loudness/LoudnessSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using loudness::EbuR128Analyzer;
using loudness::SampleFormat;
using loudness::SampleLayout;
using loudness_signals::Measure;
using loudness_signals::Section;
using loudness_signals::SineSections;

// A channel offset of minus infinity dB mutes that channel, such as the LFE in case 6 or all but
// one channel in the weights test.
constexpr double kSilent = -std::numeric_limits<double>::infinity();

// memcmp compares bit patterns, so +0 and -0 count as different and a NaN equals an identical NaN;
// two empty spans are equal without touching their data pointers.
bool SameBits(std::span<const float> a, std::span<const float> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

void ExpectIdentical(const EbuR128Analyzer &a, const EbuR128Analyzer &b) {
    EXPECT_TRUE(SameBits(a.GetBlockPowers(), b.GetBlockPowers()));
    EXPECT_TRUE(SameBits(a.GetMomentaryLoudness(), b.GetMomentaryLoudness()));
    EXPECT_TRUE(SameBits(a.GetShortTermLoudness(), b.GetShortTermLoudness()));
    EXPECT_TRUE(SameBits(a.GetShortTermPeaks(), b.GetShortTermPeaks()));
    EXPECT_TRUE(SameBits(a.GetPeakToShortTermLoudnessRatios(), b.GetPeakToShortTermLoudnessRatios()));
    EXPECT_TRUE(SameBits(a.GetStepRmsLevels(), b.GetStepRmsLevels()));
    EXPECT_EQ(a.GetSamplePeak(), b.GetSamplePeak());
    EXPECT_EQ(a.GetTruePeak(), b.GetTruePeak());
    EXPECT_EQ(a.GetRelativeGatedIntegratedLoudness(), b.GetRelativeGatedIntegratedLoudness());
}

// Each section is a level in dB and a length in seconds; offsets, when given, add a dB offset per
// channel; expected is the integrated loudness the meter must reach within 0.1.
struct Tech3341Case {
    const char *name;
    int channels;
    std::vector<Section> sections;
    std::vector<double> offsets;
    double expected;
};

// EBU Tech 3341's minimum-requirement signals for integrated loudness.
const Tech3341Case kTech3341Cases[] = {
    {"case 1", 2, {{-23, 20}}, {}, -23},
    {"case 2", 2, {{-33, 20}}, {}, -33},
    {"case 3", 2, {{-36, 10}, {-23, 60}, {-36, 10}}, {}, -23},
    {"case 4", 2, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, {}, -23},
    {"case 5", 2, {{-26, 20}, {-20, 20.1}, {-26, 20}}, {}, -23},
    // L R C LFE Ls Rs, the LFE silent.
    {"case 6", 6, {{0, 20}}, {-28, -28, -24, kSilent, -30, -30}, -23},
};

// Every case runs at both 44.1 and 48 kHz, and case 1 also runs at 96 kHz.
TEST(EbuR128AnalyzerTests, Tech3341SignalsMeasureTheirIntegratedLoudness) {
    for (int rate : {44100, 48000}) {
        for (const Tech3341Case &c : kTech3341Cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate) + " Hz");
            const auto meter = Measure(SineSections(rate, c.channels, c.sections, 1000, c.offsets), c.channels, rate);
            ASSERT_TRUE(meter->GetRelativeGatedIntegratedLoudness());
            EXPECT_NEAR(*meter->GetRelativeGatedIntegratedLoudness(), c.expected, 0.1);
        }
    }
    const auto high = Measure(SineSections(96000, 2, {{-23, 20}}), 2, 96000);
    // value_or(0) makes a missing result fail the comparison instead of dereferencing an empty
    // optional.
    EXPECT_NEAR(high->GetRelativeGatedIntegratedLoudness().value_or(0), -23.0, 0.1);
}

TEST(EbuR128AnalyzerTests, NoValueBeforeTheFirstBlockAndAFloorForSilence) {
    // 0.39 s: three whole steps, no block.
    const auto shortSine = Measure(SineSections(48000, 2, {{-23, 0.39}}), 2, 48000);
    EXPECT_TRUE(shortSine->GetBlockPowers().empty());
    EXPECT_EQ(shortSine->GetRelativeGatedIntegratedLoudness(), std::nullopt);
    EXPECT_EQ(shortSine->GetStepRmsLevels().size(), 3u);

    // Silence has blocks, none of them above the absolute gate.
    std::vector<float> silence(2 * 24000, 0.0f);
    // 24000 frames are five steps: the fourth completes the first block and the fifth adds a
    // second.
    auto silent = Measure(silence, 2, 48000);
    EXPECT_EQ(silent->GetBlockPowers().size(), 2u);
    // Silence reports a floor of -10000 rather than minus infinity, both for integrated loudness
    // and for the step levels.
    EXPECT_EQ(silent->GetRelativeGatedIntegratedLoudness(), -10000.0f);
    EXPECT_EQ(silent->GetStepRmsLevels().back(), -10000.0f);

    // Frames after the last whole step raise the peak but reach no block.
    const float tail[] = {0.9f, -0.5f, 0.2f, 0.1f};
    // Four floats are two stereo frames; the peak takes the largest magnitude at once, while the
    // last block keeps its zero power.
    silent->Process(tail, 2, SampleFormat::Float32, SampleLayout::Interleaved);
    EXPECT_EQ(silent->GetSamplePeak(), 0.9f);
    EXPECT_EQ(silent->GetBlockPowers().size(), 2u);
    EXPECT_EQ(silent->GetBlockPowers().back(), 0.0f);

    // Pins the exact float of the absolute-gate power, so any change to that constant shows here.
    EXPECT_EQ(loudness::kPowerAbsoluteThreshold, 1.17246508e-07f);
}

TEST(EbuR128AnalyzerTests, SampleFormatsScaleAsSpecifiedAndInvalidArgumentsChangeNothing) {
    // A one-channel meter fed a single sample, so the peak equals that sample's scaled magnitude.
    auto peakOf = [](const void *sample, SampleFormat format) {
        EbuR128Analyzer meter(1, {1.0f}, 48000, false);
        meter.Process(sample, 1, format, SampleLayout::Interleaved);
        return meter.GetSamplePeak();
    };
    const std::int16_t int16Min = -32768, int16Max = 32767;
    const std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    const double float64 = 0.1;
    // Int16 is divided by 32767, so -32768 reads slightly above 1 (32768/32767), while Int32 is
    // scaled so that its minimum reads exactly 1.0.
    EXPECT_EQ(peakOf(&int16Min, SampleFormat::Int16), 1.0000305f);
    EXPECT_EQ(peakOf(&int16Max, SampleFormat::Int16), 1.0f);
    EXPECT_EQ(peakOf(&int32Min, SampleFormat::Int32), 1.0f);
    EXPECT_EQ(peakOf(&float64, SampleFormat::Float64), 0.1f);

    const std::vector<float> loud = SineSections(48000, 2, {{0, 1}});
    // An unknown format, an unknown layout, and zero or negative frame counts must each be refused
    // without touching any state.
    const EbuR128Analyzer untouched(2, loudness::DefaultChannelWeights(), 48000, true);
    EbuR128Analyzer meter(2, loudness::DefaultChannelWeights(), 48000, true);
    meter.Process(loud.data(), 48000, SampleFormat(4), SampleLayout::Interleaved);
    meter.Process(loud.data(), 48000, SampleFormat::Float32, SampleLayout(3));
    meter.Process(loud.data(), 0, SampleFormat::Float32, SampleLayout::Interleaved);
    meter.Process(loud.data(), -48000, SampleFormat::Float32, SampleLayout::Interleaved);
    ExpectIdentical(meter, untouched);
    // The rejected calls left no partial step behind.
    meter.Process(loud.data(), 19200, SampleFormat::Float32, SampleLayout::Interleaved);
    EXPECT_EQ(meter.GetBlockPowers().size(), 1u);
}

TEST(EbuR128AnalyzerTests, KWeightingCoefficients) {
    using Stage = std::array<float, 5>;
    struct Case {
        int rate;
        // Each stage holds a1, a2, b0, b1 and b2 in that order, as the Nyquist gain formula below
        // reads them.
        Stage stage1, stage2;
    };
    // 44.1 and 48 kHz have exact expected values; 3377 Hz and below, including zero and negative
    // rates, give a pass-through pre-filter and a plain second difference as the high-pass.
    const Case cases[] = {
        {44100,
         {-1.66365516f, 0.712595403f, 1.53084123f, -2.65098f, 1.16907907f},
         {-1.98916972f, 0.989199042f, 1, -2, 1}},
        {48000,
         {float(-1.69065929318241), float(0.73248077421585), float(1.53512485958697), float(-2.69169618940638),
          float(1.19839281085285)},
         {float(-1.99004745483398), float(0.99007225036621), 1, -2, 1}},
        {3377, {0, 0, 1, 0, 0}, {0, 0, 1, -2, 1}},
        {0, {0, 0, 1, 0, 0}, {0, 0, 1, -2, 1}},
        {-48000, {0, 0, 1, 0, 0}, {0, 0, 1, -2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        Stage stage1{}, stage2{};
        loudness::InitKWeightingFilter(c.rate, stage1, stage2);
        EXPECT_EQ(stage1, c.stage1);
        EXPECT_EQ(stage2, c.stage2);
    }

    // Designed rates: the high-pass pole pair is r = (2 rate - 240) / (2 rate + 240), and the
    // pre-filter's gain approaches +4 dB at Nyquist: H(-1) = (b0 - b1 + b2) / (1 - a1 + a2).
    for (int rate : {3378, 32000, 96000, 192000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(rate);
        Stage stage1{}, stage2{};
        loudness::InitKWeightingFilter(rate, stage1, stage2);
        const double r = (2.0 * rate - 240) / (2.0 * rate + 240);
        EXPECT_EQ(stage2, (Stage{float(-2 * r), float(r * r), 1, -2, 1}));
        // Only from 32 kHz is the pre-filter's Nyquist gain close enough to the 4 dB shelf to
        // check within 0.1 dB.
        if (rate >= 32000) {
            const double nyquistGain = (stage1[2] - stage1[3] + stage1[4]) / (1 - stage1[0] + stage1[1]);
            EXPECT_NEAR(20 * std::log10(nyquistGain), 4.0, 0.1);
        }
    }
}

TEST(EbuR128AnalyzerTests, BelowTheDesignRangeThePreFilterPassesAndTheHighPassIsASecondDifference) {
    // DC of 0.5 at 3000 Hz: the second difference gives 0.5, -0.5 and then 0, so the first block
    // (1200 frames) holds a sum of squares of 0.5.
    EbuR128Analyzer meter(1, {1.0f}, 3000, false);
    const std::vector<float> dc(1200, 0.5f);
    meter.Process(dc.data(), 1200, SampleFormat::Float32, SampleLayout::Interleaved);
    ASSERT_EQ(meter.GetBlockPowers().size(), 1u);
    // The block power is the mean square over the block's 1200 frames: the sum 0.25 + 0.25 divided
    // by 1200.
    EXPECT_EQ(meter.GetBlockPowers()[0], 0.5f * (1.0f / 1200));
}

// A step at 11025 Hz is truncated to 1102 frames, so four steps hold 4408 frames, short of the
// 4410 in 0.4 s; the first block appears only when the fifth step completes at 5510 frames, not at
// the 1101 frames added before it.
TEST(EbuR128AnalyzerTests, At11025HzStepsTruncateAndTheFirstBlockComesWithTheFifthStep) {
    EbuR128Analyzer meter(1, {1.0f}, 11025, false);
    const std::vector<float> sine = SineSections(11025, 1, {{-20, 1}});
    meter.Process(sine.data(), 4 * 1102, SampleFormat::Float32, SampleLayout::Interleaved);
    EXPECT_EQ(meter.GetStepRmsLevels().size(), 4u);
    EXPECT_TRUE(meter.GetBlockPowers().empty());
    meter.Process(sine.data() + 4 * 1102, 1101, SampleFormat::Float32, SampleLayout::Interleaved);
    EXPECT_TRUE(meter.GetBlockPowers().empty());
    meter.Process(sine.data() + 5 * 1102 - 1, 1, SampleFormat::Float32, SampleLayout::Interleaved);
    EXPECT_EQ(meter.GetStepRmsLevels().size(), 5u);
    EXPECT_EQ(meter.GetBlockPowers().size(), 1u);
}

TEST(EbuR128AnalyzerTests, DefaultWeightsMeasureSixChannelsInTheirOrder) {
    // Six weights in order: three fronts at 1, LFE at 0 and two surrounds at 1.41.
    EXPECT_EQ(loudness::DefaultChannelWeights(), (std::vector<float>{1, 1, 1, 0, 1.41f, 1.41f}));

    // The same sine in one of eight channels at a time.
    auto measureChannel = [](int channel) {
        std::vector<double> offsets(8, kSilent);
        offsets[std::size_t(channel)] = 0;
        return Measure(SineSections(48000, 8, {{-20, 1}}, 1000, offsets), 8, 48000);
    };
    const auto front = measureChannel(0);
    const float frontPower = front->GetBlockPowers().back();
    ASSERT_GT(frontPower, 0.0f);
    // Channel 2 weighs exactly as much as channel 0; channels 4 and 5 carry the 1.41 weight,
    // compared with FLOAT_EQ because of rounding in the product.
    EXPECT_EQ(measureChannel(2)->GetBlockPowers().back(), frontPower);
    EXPECT_FLOAT_EQ(measureChannel(4)->GetBlockPowers().back(), 1.41f * frontPower);
    EXPECT_FLOAT_EQ(measureChannel(5)->GetBlockPowers().back(), 1.41f * frontPower);

    // A zero weight removes the LFE from the power and puts its loudness at the floor, yet its
    // samples still count toward the peak.
    const auto lfe = measureChannel(3);
    EXPECT_EQ(lfe->GetBlockPowers().back(), 0.0f);
    EXPECT_EQ(lfe->GetRelativeGatedIntegratedLoudness(), -10000.0f);
    EXPECT_EQ(lfe->GetSamplePeak(), front->GetSamplePeak());

    // Channels past the six weights are neither weighted nor peaked: both power and peak stay
    // zero.
    for (int unmeasured : {6, 7}) {
        const auto meter = measureChannel(unmeasured);
        EXPECT_EQ(meter->GetBlockPowers().back(), 0.0f);
        EXPECT_EQ(meter->GetSamplePeak(), 0.0f);
    }
}

TEST(EbuR128AnalyzerTests, AlbumQueryPoolsBlocksAndIgnoresSilentMeters) {
    const auto sine = Measure(SineSections(48000, 2, {{-23, 5}}), 2, 48000);
    const auto silent = Measure(std::vector<float>(2 * 48000 * 5, 0.0f), 2, 48000);
    const EbuR128Analyzer empty(2, loudness::DefaultChannelWeights(), 48000, false);
    const auto own = sine->GetRelativeGatedIntegratedLoudness();

    using Album = std::vector<const EbuR128Analyzer *>;
    // The album query pools the blocks of all meters: silent blocks and empty meters leave the
    // sine's value unchanged, only silent meters give the floor, and meters with no blocks at all
    // give no value.
    EXPECT_EQ(EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(Album{sine.get()}), own);
    EXPECT_EQ(
        EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(Album{silent.get(), sine.get(), &empty, silent.get()}),
        own);
    EXPECT_EQ(EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(Album{silent.get(), &empty}), -10000.0f);
    EXPECT_EQ(EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(Album{&empty}), std::nullopt);
    EXPECT_EQ(EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(Album{}), std::nullopt);

    // A long quiet track pulls the album further than a short loud one pushes it.
    const auto quietLong = Measure(SineSections(48000, 2, {{-30, 8}}), 2, 48000);
    const auto loudShort = Measure(SineSections(48000, 2, {{-24, 2}}), 2, 48000);
    const float album = *EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(Album{quietLong.get(), loudShort.get()});
    EXPECT_GT(album, *quietLong->GetRelativeGatedIntegratedLoudness());
    EXPECT_LT(album,
              (*quietLong->GetRelativeGatedIntegratedLoudness() + *loudShort->GetRelativeGatedIntegratedLoudness()) /
                  2);
}

TEST(EbuR128AnalyzerTests, PiecesLayoutsAndFormatsGiveIdenticalResults) {
    constexpr int channels = 3, rate = 44100;
    // 3 s plus four 4410-frame steps plus 777 frames: 34 whole steps and a partial one left
    // pending at the end.
    constexpr std::int64_t frames = 3 * rate + 4 * 4410 + 777;
    loudness_signals::Noise noise(7);
    std::vector<std::int16_t> interleaved(frames * channels);
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            interleaved[f * channels + c] =
                std::int16_t(std::lround(32767 * (0.4 * std::sin(0.03 * f * (c + 1)) + 0.1 * noise.next())));
    // A single -32768 exercises the one Int16 value whose magnitude scales above 1.
    interleaved[1234 * channels + 1] = -32768;

    auto meter = [](bool truePeak) {
        return EbuR128Analyzer(channels, loudness::DefaultChannelWeights(), rate, truePeak);
    };
    EbuR128Analyzer whole = meter(true);
    whole.Process(interleaved.data(), frames, SampleFormat::Int16, SampleLayout::Interleaved);
    ASSERT_TRUE(whole.GetRelativeGatedIntegratedLoudness());
    ASSERT_FALSE(whole.GetShortTermLoudness().empty());

    EbuR128Analyzer pieces = meter(true);
    loudness_signals::Noise sizes(3);
    for (std::int64_t done = 0; done < frames;) {
        // Piece sizes come from a second seeded Noise, so cuts land at arbitrary points inside
        // steps and blocks, and every run uses the same cuts.
        const auto size = std::min(frames - done, std::int64_t(1 + (sizes.next() + 1) * 3000));
        pieces.Process(interleaved.data() + done * channels, size, SampleFormat::Int16, SampleLayout::Interleaved);
        done += size;
    }
    SCOPED_TRACE("pieces");
    ExpectIdentical(pieces, whole);

    // The layouts and formats, without the true peak.
    EbuR128Analyzer interleavedInt16 = meter(false);
    interleavedInt16.Process(interleaved.data(), frames, SampleFormat::Int16, SampleLayout::Interleaved);

    std::vector<std::int16_t> planar(interleaved.size());
    std::vector<float> asFloat(interleaved.size());
    std::vector<double> asDouble(interleaved.size());
    std::vector<std::int32_t> asInt32(interleaved.size());
    std::vector<float> int32AsFloat(interleaved.size());
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const std::int16_t sample = interleaved[f * channels + c];
            planar[c * frames + f] = sample;
            // Dividing by 32767 matches the Int16 scaling shown by peakOf, so the float and double
            // feeds must equal the Int16 result bitwise.
            asFloat[f * channels + c] = float(sample) * (1.0f / 32767);
            asDouble[f * channels + c] = asFloat[f * channels + c];
            // Shifting by 16 bits and dividing by 32768 describe the same value as Int32 and as
            // float, so the two meters must agree exactly.
            asInt32[f * channels + c] = std::int32_t(sample) * 65536;
            int32AsFloat[f * channels + c] = float(sample) / 32768;
        }
    }
    // One pointer per channel into the planar copy, for the ChannelPointers layout.
    const void *pointers[] = {planar.data(), planar.data() + frames, planar.data() + 2 * frames};
    struct Feed {
        const char *name;
        const void *data;
        SampleFormat format;
        SampleLayout layout;
    };
    for (const Feed &feed : {Feed{"planar", planar.data(), SampleFormat::Int16, SampleLayout::Planar},
                             Feed{"channel pointers", pointers, SampleFormat::Int16, SampleLayout::ChannelPointers},
                             Feed{"float", asFloat.data(), SampleFormat::Float32, SampleLayout::Interleaved},
                             Feed{"double", asDouble.data(), SampleFormat::Float64, SampleLayout::Interleaved}}) {
        SCOPED_TRACE(feed.name);
        EbuR128Analyzer other = meter(false);
        other.Process(feed.data, frames, feed.format, feed.layout);
        ExpectIdentical(other, interleavedInt16);
    }
    SCOPED_TRACE("int32");
    EbuR128Analyzer int32 = meter(false), reference = meter(false);
    int32.Process(asInt32.data(), frames, SampleFormat::Int32, SampleLayout::Interleaved);
    reference.Process(int32AsFloat.data(), frames, SampleFormat::Float32, SampleLayout::Interleaved);
    ExpectIdentical(int32, reference);
}

TEST(EbuR128AnalyzerTests, TruePeakFindsTheInterSamplePeak) {
    // A quarter of the sample rate with a 45 degree phase: every sample is at +-0.707 of the peak.
    constexpr double amplitude = 0.5;
    // The frequency is 11025 Hz, a quarter of 44100, so with a 45 degree phase each sample falls
    // at 0.707 of the 0.5 amplitude, about 0.354, while the true peak must recover 0.5 within 0.2
    // dB.
    const auto shifted =
        Measure(SineSections(44100, 1, {{20 * std::log10(amplitude), 1}}, 11025, {}, M_PI / 4), 1, 44100, {1.0f}, true);
    EXPECT_NEAR(shifted->GetSamplePeak(), amplitude * M_SQRT1_2, 1e-6);
    EXPECT_NEAR(20 * std::log10(shifted->GetTruePeak() / amplitude), 0.0, 0.2);

    // Never below the sample peak, and not measured unless asked for.
    std::vector<float> clicks(2 * 4800, 0.0f);
    clicks[2 * 100] = 0.9f;
    clicks[2 * 2000 + 1] = -0.95f;
    EXPECT_GE(Measure(clicks, 2, 48000, loudness::DefaultChannelWeights(), true)->GetTruePeak(), 0.95f);
    EXPECT_EQ(Measure(clicks, 2, 48000)->GetTruePeak(), 0.0f);
}

} // namespace
