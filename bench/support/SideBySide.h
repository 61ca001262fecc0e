#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench_support {

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs both sides once per iteration, in wall-clock time, ours first on even iterations and the
// reference first on odd ones; the iteration time is ours. The ratio (ours / reference) is the median of
// the iterations' ratios: the two sides of one iteration run back to back under the same load, so a
// burst of other work on the machine moves only the few iterations it falls into.
template <typename Ours, typename Reference>
void CompareSideBySide(benchmark::State &state, std::int64_t itemsPerIteration, Ours ours, Reference reference) {
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto &side) {
        const auto start = Clock::now();
        side();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        const double first = oursFirst ? timed(ours) : timed(reference);
        const double second = oursFirst ? timed(reference) : timed(ours);
        const double oursElapsed = oursFirst ? first : second;
        const double referenceElapsed = oursFirst ? second : first;
        oursFirst = !oursFirst;
        if (referenceElapsed > 0)
            ratios.push_back(oursElapsed / referenceElapsed);
        state.SetIterationTime(oursElapsed);
    }
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    state.counters["ratio"] = Median(ratios);
}

} // namespace bench_support
