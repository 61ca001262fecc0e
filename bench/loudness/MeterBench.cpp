// The loudness meter against libebur128 in the same run, over ten minutes of 48 kHz stereo float
// fed in the analyzer's 2048-frame chunks. Each benchmark times both sides per iteration and reports
// their seconds and ratio = ours / libebur128 (target: at most 1.0).

#include "engine/encoding/loudness/EbuR128Analyzer.h"
#include "tests/engine/loudness/ReferenceMeter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::size_t kFrames = std::size_t{kRate} * 600;
constexpr std::size_t kChunk = 2048;

// Music-like levels: two tones per channel under noise, the level changing every few seconds.
const std::vector<float> &TenMinutes() {
    static const std::vector<float> samples = [] {
        std::vector<float> out(kFrames * kChannels);
        std::uint32_t noise = 0x2468ACE1u;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = double(i) / kRate;
            const double level = 0.2 + 0.15 * std::sin(2 * M_PI * 0.13 * t);
            for (int c = 0; c < kChannels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                out[i * kChannels + c] = float(level * (std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                                                        0.3 * std::sin(2 * M_PI * (2500.0 + 700.0 * c) * t) +
                                                        0.2 * (double(noise >> 8) / 16777216.0 - 0.5)));
            }
        }
        return out;
    }();
    return samples;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double TimeOurs(bool truePeak) {
    const std::vector<float> &samples = TenMinutes();
    const auto start = Clock::now();
    loudness::EbuR128Analyzer meter(kChannels, loudness::DefaultChannelWeights(), kRate, truePeak);
    for (std::size_t done = 0; done < kFrames; done += kChunk)
        meter.Process(samples.data() + done * kChannels, std::int64_t(std::min(kChunk, kFrames - done)),
                      loudness::SampleFormat::Float32, loudness::SampleLayout::Interleaved);
    benchmark::DoNotOptimize(meter.GetRelativeGatedIntegratedLoudness());
    benchmark::DoNotOptimize(meter.GetTruePeak());
    return Seconds(start);
}

double TimeReference(bool truePeak) {
    const std::vector<float> &samples = TenMinutes();
    const auto start = Clock::now();
    loudness_reference::ReferenceMeter meter(kChannels, kRate, truePeak);
    for (std::size_t done = 0; done < kFrames; done += kChunk)
        meter.addFrames(samples.data() + done * kChannels, std::min(kChunk, kFrames - done));
    benchmark::DoNotOptimize(meter.integratedLoudness());
    return Seconds(start);
}

void Report(benchmark::State &state, double ours, double reference) {
    const auto n = double(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["libebur128_s"] = reference / n;
    state.counters["ratio"] = ours / reference;
}

// Integrated loudness and sample peak on both sides.
void BM_MeterAgainstLibebur128(benchmark::State &state) {
    TenMinutes();
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const double iteration = TimeOurs(false);
        ours += iteration;
        reference += TimeReference(false);
        state.SetIterationTime(iteration);
    }
    Report(state, ours, reference);
}

// The same with the true peak on both sides (libebur128 oversamples with a filter of its own);
// true_peak_cost is our time with the true peak over our time without.
void BM_TruePeakAgainstLibebur128(benchmark::State &state) {
    TenMinutes();
    double ours = 0, plain = 0, reference = 0;
    for (auto _ : state) {
        const double iteration = TimeOurs(true);
        ours += iteration;
        plain += TimeOurs(false);
        reference += TimeReference(true);
        state.SetIterationTime(iteration);
    }
    Report(state, ours, reference);
    state.counters["true_peak_cost"] = ours / plain;
}

BENCHMARK(BM_MeterAgainstLibebur128)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TruePeakAgainstLibebur128)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
