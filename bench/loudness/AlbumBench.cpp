// Album analysis, whose files are measured in parallel, against the same files analysed one after
// the other in the same run: eight FLAC files of ten minutes of 44.1 kHz stereo. Reports the
// seconds of each, the speed-up (sequential / album), the core count and the speed-up aimed at,
// 0.85 x min(cores, 8). Run it under taskset to see it on fewer cores.

#include "bench/decode/TenMinuteDecode.h"
#include "engine/encoding/KMRReplayGainAnalyzer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sched.h>

namespace {

constexpr std::size_t kTracks = 8;

// The cores this process may run on (fewer than the machine's under taskset).
unsigned Cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return unsigned(CPU_COUNT(&set));
}

// Copies of one FLAC file at eight paths; empty when flac is missing.
const std::vector<foundation::URL> &AlbumFiles() {
    static const std::vector<foundation::URL> urls = [] {
        std::vector<foundation::URL> files;
        const auto flac = ten_minutes::Encode("album.flac", "flac -s -f -o {out} {in}");
        if (flac.empty())
            return files;
        for (std::size_t i = 0; i < kTracks; ++i) {
            const auto copy = ten_minutes::Directory() / ("track" + std::to_string(i) + ".flac");
            std::filesystem::copy_file(flac, copy, std::filesystem::copy_options::overwrite_existing);
            files.push_back(foundation::URL::fileURL(copy.string()));
        }
        return files;
    }();
    return urls;
}

void BM_AlbumAgainstSequentialTracks(benchmark::State &state) {
    const std::vector<foundation::URL> &files = AlbumFiles();
    if (files.empty()) {
        state.SkipWithError("the fixture could not be encoded (is flac installed?)");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double album = 0, sequential = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!KMRReplayGainAnalyzer().analyzeAlbum(files)) {
            state.SkipWithError("album analysis failed");
            return;
        }
        const double iteration = ten_minutes::Seconds(Clock::now() - start);
        album += iteration;
        start = Clock::now();
        for (const foundation::URL &url : files) {
            if (!KMRReplayGainAnalyzer().analyzeTrack(url)) {
                state.SkipWithError("track analysis failed");
                return;
            }
        }
        sequential += ten_minutes::Seconds(Clock::now() - start);
        state.SetIterationTime(iteration);
    }
    const auto n = double(state.iterations());
    const unsigned cores = Cores();
    state.counters["album_s"] = album / n;
    state.counters["sequential_s"] = sequential / n;
    state.counters["speedup"] = sequential / album;
    state.counters["cores"] = cores;
    state.counters["target"] = 0.85 * std::min<double>(cores, kTracks);
}

BENCHMARK(BM_AlbumAgainstSequentialTracks)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
