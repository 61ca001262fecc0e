#pragma once

// Test signals for the loudness tests: sine sections at given levels, and noise bursts with gaps.

#include "engine/encoding/loudness/EbuR128Analyzer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace loudness_signals {

// One section of a test signal: a level in dBFS (the sine's peak amplitude) and a duration.
struct Section {
    double dBFS;
    double seconds;
};

inline double Amplitude(double dBFS) {
    return std::pow(10.0, dBFS / 20);
}

// Interleaved float frames: a sine of the (whole) frequency in every channel, its level per section, with
// a continuous phase across sections. `offsets[c]` adds to channel c's level in dB; a channel of
// offset -inf stays silent.
inline std::vector<float> SineSections(int rate, int channels, const std::vector<Section> &sections,
                                       int frequency = 1000, std::vector<double> offsets = {}, double phase = 0) {
    offsets.resize(std::size_t(channels), 0.0);
    // A whole frequency repeats after rate / gcd(rate, frequency) frames: one period, computed once.
    const auto period = std::size_t(rate / std::gcd(rate, frequency));
    std::vector<double> wave(period);
    for (std::size_t i = 0; i < period; ++i)
        wave[i] = std::sin(2 * M_PI * frequency * double(i) / rate + phase);

    std::size_t total = 0;
    for (const Section &section : sections)
        total += std::size_t(std::llround(section.seconds * rate));
    std::vector<float> samples(total * std::size_t(channels));
    float *out = samples.data();
    std::size_t frame = 0;
    std::vector<double> amplitudes(static_cast<std::size_t>(channels));
    for (const Section &section : sections) {
        for (std::size_t c = 0; c < amplitudes.size(); ++c)
            amplitudes[c] = Amplitude(section.dBFS + offsets[c]);
        const auto frames = std::size_t(std::llround(section.seconds * rate));
        for (std::size_t i = 0; i < frames; ++i, ++frame) {
            const double value = wave[frame % period];
            for (double amplitude : amplitudes)
                *out++ = float(amplitude * value);
        }
    }
    return samples;
}

// Deterministic uniform noise in [-1, 1).
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return double(std::int64_t(state_ >> 11) - (std::int64_t(1) << 52)) / double(std::int64_t(1) << 52);
    }

private:
    std::uint64_t state_;
};

// A meter fed the interleaved frames in one call.
inline std::unique_ptr<loudness::EbuR128Analyzer>
Measure(const std::vector<float> &interleaved, int channels, int rate,
        std::vector<float> weights = loudness::DefaultChannelWeights(), bool truePeak = false) {
    auto meter = std::make_unique<loudness::EbuR128Analyzer>(channels, std::move(weights), rate, truePeak);
    meter->Process(interleaved.data(), std::int64_t(interleaved.size()) / channels, loudness::SampleFormat::Float32,
                   loudness::SampleLayout::Interleaved);
    return meter;
}

} // namespace loudness_signals
