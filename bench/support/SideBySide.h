#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace bench_support {

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A duration per item, in the unit that keeps it readable ("47.2 ns", "14.8 us").
inline std::string PerItem(double seconds) {
    static constexpr const char *units[] = {"ns", "us", "ms", "s"};
    double value = seconds * 1e9;
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %s", value, units[unit]);
    return text;
}

// Runs both sides once per iteration, in wall-clock time, ours first on even iterations and the
// reference first on odd ones; the iteration time is ours. The ratio (ours / reference) is the median of
// the iterations' ratios: the two sides of one iteration run back to back under the same load, so a
// burst of other work on the machine moves only the few iterations it falls into. The label repeats the
// ratio in plain decimals beside each side's median time per item: the counter column prints small
// ratios with an SI prefix ("3.2m" for 0.0032), which reads easily as a ratio above 1.
template <typename Ours, typename Reference>
void CompareSideBySide(benchmark::State &state, std::int64_t itemsPerIteration, Ours ours, Reference reference) {
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto &side) {
        const auto start = Clock::now();
        side();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    std::vector<double> oursTimes;
    std::vector<double> referenceTimes;
    bool oursFirst = true;
    for (auto _ : state) {
        const double first = oursFirst ? timed(ours) : timed(reference);
        const double second = oursFirst ? timed(reference) : timed(ours);
        const double oursElapsed = oursFirst ? first : second;
        const double referenceElapsed = oursFirst ? second : first;
        oursFirst = !oursFirst;
        oursTimes.push_back(oursElapsed);
        referenceTimes.push_back(referenceElapsed);
        if (referenceElapsed > 0)
            ratios.push_back(oursElapsed / referenceElapsed);
        state.SetIterationTime(oursElapsed);
    }
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    const double ratio = Median(ratios);
    state.counters["ratio"] = ratio;
    if (itemsPerIteration > 0) {
        const double items = static_cast<double>(itemsPerIteration);
        char label[160];
        std::snprintf(label, sizeof label, "ratio %.4f: %s against %s per item", ratio,
                      PerItem(Median(oursTimes) / items).c_str(), PerItem(Median(referenceTimes) / items).c_str());
        state.SetLabel(label);
    }
}

} // namespace bench_support
