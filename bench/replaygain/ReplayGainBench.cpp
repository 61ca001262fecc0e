// ReplayGain analysis of the tracks of a library: LXReplayGainAnalyzer::analyzeTracks over 100 generated
// 30-second FLAC files imported into a collection, timed from the call to the commit of the last track's
// values, against the engine's analyzeTrack over the same files in one concurrent loop, without database, in
// the same run, the engine first. Each analysis first clears the stored values, so that every track is written
// again.
// Reports files per second on both sides and ratio = analyzer rate / engine rate (target: at least 0.9).

#include "bench/support/SQLiteStartup.h"
#include "import/LXImporter.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "tests/support/TemporaryDirectory.h"

#include "engine/encoding/KMRReplayGainAnalyzer.h"
#include "engine/encoding/flac/lib/FLACStreamEncoder.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 100;
constexpr unsigned kSampleRate = 44100;
constexpr unsigned kSeconds = 30;

// A stereo 16-bit file of two sines and noise, its level and pitch varied by the index.
void writeFile(const std::string &path, std::size_t index) {
    const kmr::flac::StreamEncoderPtr encoder(FLAC__stream_encoder_new());
    constexpr unsigned frames = kSampleRate * kSeconds;
    FLAC__stream_encoder_set_channels(encoder.get(), 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), kSampleRate);
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), frames);
    if (FLAC__stream_encoder_init_file(encoder.get(), path.c_str(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("Error starting the encoder for " + path);
    std::minstd_rand noise(static_cast<unsigned>(index));
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    const double amplitude = 32767.0 * std::pow(10.0, -(6.0 + static_cast<double>(index % 20)) / 20.0);
    const double pitch = 110.0 * (1.0 + static_cast<double>(index % 12) / 12.0);
    std::vector<FLAC__int32> block(2 * 4096);
    for (unsigned start = 0; start < frames; start += 4096) {
        const unsigned count = std::min(4096u, frames - start);
        for (unsigned k = 0; k < count; ++k) {
            const double t = static_cast<double>(start + k) / kSampleRate;
            const double tone = 0.6 * std::sin(2 * std::numbers::pi * pitch * t) +
                                0.3 * std::sin(2 * std::numbers::pi * 3.01 * pitch * t) + 0.1 * spread(noise);
            block[2 * k] = static_cast<FLAC__int32>(amplitude * tone);
            block[2 * k + 1] = static_cast<FLAC__int32>(amplitude * (0.8 * tone + 0.2 * spread(noise)));
        }
        if (!FLAC__stream_encoder_process_interleaved(encoder.get(), block.data(), count))
            throw std::runtime_error("Error encoding " + path);
    }
    if (!FLAC__stream_encoder_finish(encoder.get()))
        throw std::runtime_error("Error finishing " + path);
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The files, imported into a collection, and a window's library over it whose collection commits are
// counted.
class Fixture {
public:
    Fixture() {
        bench_support::initializeSQLite();
        for (std::size_t index = 0; index < kFiles; ++index)
            urls.push_back(directory.url("track" + std::to_string(index) + ".flac"));
        dispatch::DispatchQueue::concurrentPerform(kFiles,
                                                   [&](std::size_t index) { writeFile(urls[index].path(), index); });
        LXImporter::install();
        collection->open(directory.url("Lyrafon Library.sqlite"));
        collection->importer()->importURLs(urls, false, false);
        collection->importer()->dispatchGroup()->wait();
        tracks = collection->databaseQueue()->sync(
            [](vantordb::Database &db) { return db.prepare("SELECT id FROM track;")->column<std::int64_t>(0); });
        if (tracks.size() != kFiles)
            throw std::runtime_error("The import missed files");
        library = LXLibrary::create(collection);
        LXCollection *owner = collection.get();
        collection->databaseQueue()->sync([this, owner](vantordb::Database &db) {
            db.setCommitHook([this, owner] {
                owner->transactionCommitted();
                {
                    std::lock_guard guard(mutex);
                    ++commits;
                }
                committed.notify_all();
                return true;
            });
        });
        // Gives every file its tags once, so that the timed writes rewrite tags of the same size in place.
        std::atomic<int> failures = 0;
        analyze(failures);
    }

    // Clears every stored value, so that the next analysis writes every track.
    void clearValues() {
        collection->databaseQueue()->sync([](vantordb::Database &db) {
            db.execute("UPDATE track SET replay_gain_track_gain = NULL, replay_gain_track_peak = NULL;");
        });
    }

    // Analyzes every track after clearing the stored values; answers the seconds from the call to the last
    // commit. The lookups of the files queued by the last commits run before it returns.
    double analyze(std::atomic<int> &failures) {
        clearValues();
        std::int64_t target = 0;
        {
            std::lock_guard guard(mutex);
            target = commits + static_cast<std::int64_t>(kFiles);
        }
        const std::shared_ptr<LXReplayGainAnalyzer> analysis = LXReplayGainAnalyzer::create(library);
        analysis->errorHandler = [&failures](std::exception_ptr) { ++failures; };
        const Clock::time_point start = Clock::now();
        analysis->analyzeTracks(tracks);
        {
            std::unique_lock lock(mutex);
            committed.wait(lock, [&] { return commits >= target; });
        }
        const double elapsed = seconds(Clock::now() - start);
        collection->databaseQueue()->sync([](vantordb::Database &) {});
        return elapsed;
    }

    TemporaryDirectory directory{"lyrafon-bench-replaygain-"};
    std::vector<foundation::URL> urls;
    std::vector<std::int64_t> tracks;
    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
    std::mutex mutex;
    std::condition_variable committed;
    std::int64_t commits = 0;
};

Fixture &fixture() {
    static auto *made = new Fixture;
    return *made;
}

void BM_AnalyzeTracksAgainstEngine(benchmark::State &state) {
    Fixture &f = fixture();
    double analyzer = 0;
    double engine = 0;
    std::atomic<int> failures = 0;
    for (auto _ : state) {
        const Clock::time_point engineStart = Clock::now();
        dispatch::DispatchQueue::concurrentPerform(kFiles, [&](std::size_t index) {
            if (!KMRReplayGainAnalyzer().analyzeTrack(f.urls[index]))
                ++failures;
        });
        engine += seconds(Clock::now() - engineStart);

        const double iteration = f.analyze(failures);
        analyzer += iteration;
        state.SetIterationTime(iteration);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["analyzer_files_per_s"] = kFiles * n / analyzer;
    state.counters["engine_files_per_s"] = kFiles * n / engine;
    state.counters["ratio"] = engine / analyzer;
    state.counters["target"] = 0.9;
    state.counters["failures"] = failures.load();
}

BENCHMARK(BM_AnalyzeTracksAgainstEngine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
