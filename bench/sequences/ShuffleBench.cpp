// Drawing the shuffled order of a play sequence against the standard library's shuffle: a permutation of
// 1,000,000 positions made by LXPseudoRandomSequence (the positions filled in and shuffled front to back
// with one bounded draw each) and, in the same iteration, the same positions filled in and passed to
// std::shuffle with a copy of the same seeded generator. Reports ratio = our time / std::shuffle's time
// (target: at most 1.5).

#include "playback/sequences/LXPseudoRandomSequence.h"

#include "playback/drbg/Xoshiro256.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPositions = 1'000'000;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void PermutationOfAMillionPositions(benchmark::State &state) {
    const drbg::Xoshiro256PlusPlus seeded({1, 2, 3, 4});
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const LXPseudoRandomSequence sequence(kPositions, seeded);
        benchmark::DoNotOptimize(sequence.sequence().data());
        const double elapsed = seconds(Clock::now() - start);
        oursTotal += elapsed;
        state.SetIterationTime(elapsed);

        start = Clock::now();
        std::vector<std::int64_t> positions(static_cast<std::size_t>(kPositions));
        std::iota(positions.begin(), positions.end(), std::int64_t{0});
        drbg::Xoshiro256PlusPlus generator = seeded;
        std::shuffle(positions.begin(), positions.end(), generator);
        benchmark::DoNotOptimize(positions.data());
        referenceTotal += seconds(Clock::now() - start);
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
    state.counters["ratio"] = referenceTotal > 0 ? oursTotal / referenceTotal : 0;
}
BENCHMARK(PermutationOfAMillionPositions)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
