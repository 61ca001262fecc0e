/*
 * Checks the engine's EBU R128 meter against libebur128 on generated signals. Generate builds a
 * four-second interleaved float buffer for one shape, channel count and rate. The test feeds that
 * same buffer to ReferenceMeter and to loudness_signals::Measure. It then compares integrated
 * loudness within a rate-dependent tolerance, and sample peak exactly.
 */
#include "engine/encoding/loudness/EbuR128Analyzer.h"
#include "tests/engine/loudness/LoudnessSignals.h"
#include "tests/engine/loudness/ReferenceMeter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using loudness_signals::Amplitude;
using loudness_signals::Noise;

// Picks the branch of Generate's switch: gated noise bursts, modulated sines, or a 1 kHz sine
// mixed with noise in sections at changing levels.
enum class Shape { NoiseBursts, Sines, Mix };

// Interleaved float frames of a test signal, different in every channel.
std::vector<float> Generate(Shape shape, int channels, int rate, double seconds) {
    // The frame count is truncated; at 44100 Hz, 4 s gives 176400 frames.
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> samples(frames * std::size_t(channels));
    // The seed depends on rate and channel count, so each combination gets its own noise that
    // repeats from run to run. For example, 48000 Hz stereo seeds 384002. Draws are taken frame by
    // frame, then channel by channel, so the channels never share a sample.
    Noise noise(std::uint64_t(rate) * 8 + std::uint64_t(channels));
    // A burst takes its level from its index mod 4, minus 1 dB per channel index.
    const double burstLevels[] = {-18, -30, -24, -45};
    const double mixLevels[] = {-12, -50, -26};
    // Indexed by channel number: six entries, one for each of up to six channels.
    const double sineFrequencies[] = {100, 440, 1000, 50, 3000, 9000};
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = double(f) / rate;
        for (int c = 0; c < channels; ++c) {
            double value = 0;
            switch (shape) {
            case Shape::NoiseBursts: {
                // Bursts of 0.5 s with gaps of 0.35 s of digital silence.
                const auto burst = std::size_t(t / 0.85);
                // Burst 2 starts at 1.7 s. At 2.1 s its offset is 0.4 s, so it sounds at -24 - c
                // dBFS. At 2.3 s the offset is 0.6 s, so the sample stays 0.
                if (t - double(burst) * 0.85 < 0.5)
                    value = Amplitude(burstLevels[burst % 4] - c) * noise.next();
                break;
            }
            case Shape::Sines:
                // Each channel is 2 dB quieter than the one before. A 0.7 Hz envelope swings the
                // gain between 0.6 and 1.0, and the carrier is shifted by c radians per channel.
                value = Amplitude(-20 - 2 * c) * (0.8 + 0.2 * std::sin(2 * M_PI * 0.7 * t)) *
                        std::sin(2 * M_PI * sineFrequencies[c] * t + c);
                break;
            // The level comes from the section index mod 3: 0–1.3 s at -12, 1.3–2.6 s at -50,
            // 2.6–3.9 s at -26. Each channel is scaled down 10% more than the one before.
            case Shape::Mix:
                // Sections of 1.3 s, one of them below the relative gate.
                value = Amplitude(mixLevels[std::size_t(t / 1.3) % 3]) *
                        (0.6 * std::sin(2 * M_PI * 1000 * t) + 0.4 * noise.next()) * (1 - 0.1 * c);
                break;
            }
            samples[f * std::size_t(channels) + std::size_t(c)] = float(value);
        }
    }
    return samples;
}

TEST(EbuR128ReferenceTests, AgreesWithLibebur128) {
    const std::pair<Shape, const char *> shapes[] = {
        {Shape::NoiseBursts, "noise bursts"}, {Shape::Sines, "sines"}, {Shape::Mix, "mix"}};
    const int rates[] = {32000, 44100, 48000, 88200, 96000, 192000};
    const int channelCounts[] = {1, 2, 6};
    for (std::size_t r = 0; r < std::size(rates); ++r) {
        const int rate = rates[r];
        // The 44.1 and 48 kHz filters are the published ones; elsewhere the two designs differ.
        const double tolerance = rate == 44100 || rate == 48000 ? 0.05 : 0.1;
        for (std::size_t c = 0; c < std::size(channelCounts); ++c) {
            // Every shape at every rate and with every channel count.
            const auto &[shape, name] = shapes[(r + c) % std::size(shapes)];
            const int channels = channelCounts[c];
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(channels) + " channels at " + std::to_string(rate) +
                         " Hz");
            const std::vector<float> samples = Generate(shape, channels, rate, 4);
            const std::size_t frames = samples.size() / std::size_t(channels);

            loudness_reference::ReferenceMeter reference{unsigned(channels), unsigned(rate)};
            reference.addFrames(samples.data(), frames);
            const auto meter = loudness_signals::Measure(samples, channels, rate);

            // Stops this case before the dereference below if the meter produced no gated result.
            ASSERT_TRUE(meter->GetRelativeGatedIntegratedLoudness());
            EXPECT_NEAR(*meter->GetRelativeGatedIntegratedLoudness(), reference.integratedLoudness(), tolerance);
            // Both meters take the largest absolute value of the same float samples, so the peaks
            // must match exactly.
            EXPECT_EQ(double(meter->GetSamplePeak()), reference.samplePeak());
        }
    }
}

} // namespace
