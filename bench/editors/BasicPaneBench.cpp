// The Basic pane appearing over a large library: 20,000 artists, 8,000 albums, 2,000 composers and 500
// genres. The four name lists are read on the library's queue; what the main thread spends is the
// appearance itself and the one block that hands the lists to the five combo boxes.
//
// BasicPaneAppearance compares that main-thread time (appearance_ms, the appearance that fills the controls
// and submits the read, plus hand_over_ms, the block that sets the lists) with setting the same lists as
// QStringListModels on five plain QComboBoxes in the same run: ratio = ours / reference (median of the rounds), target
// at most 1.5. main_thread_reads counts the name reads that ran on the main thread: it must be 0.

#include "ui/editors/LXTrackMetadataEditorBasicPane.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/MainQueue.h"

#include <QComboBox>
#include <QStringListModel>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kArtists = 20000;
constexpr int kAlbums = 8000;
constexpr int kComposers = 2000;
constexpr int kGenres = 500;
// Rounds after one unmeasured warm-up round (the first layout, fonts, the statements' first runs).
constexpr int kRounds = 41;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A library file filled with the names, and one window's library over it.
struct Library {
    std::filesystem::path folder;
    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;

    Library() {
        char pattern[] = "/tmp/lyrafon-editors-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        ::setenv("TMPDIR", folder.c_str(), 1);
        collection->open(foundation::URL::fileURL((folder / "Library.sqlite").string()));
        collection->performSynchronousTransaction([](vantordb::Database &db) {
            const auto names = [&](const char *table, const char *prefix, int count) {
                for (int index = 0; index < count; ++index) {
                    db.execute(std::string("INSERT INTO ") + table + " (name) VALUES (?1);",
                               {vantordb::DatabaseValue(std::string(prefix) + std::to_string(index * 7919 % count))});
                }
            };
            names("artist", "Artist ", kArtists);
            names("composer", "Composer ", kComposers);
            names("genre", "Genre ", kGenres);
            for (int index = 0; index < kAlbums; ++index) {
                db.execute("INSERT INTO album (title, artist_id) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue("Album " + std::to_string(index * 7919 % kAlbums)),
                            vantordb::DatabaseValue(std::int64_t{index % kArtists + 1})});
            }
            return vantordb::Database::TransactionCompletion::commit;
        });
        library = LXLibrary::create(collection);
    }
    ~Library() {
        library.reset();
        collection.reset();
        std::filesystem::remove_all(folder);
    }
};

// Counts the name reads that run on the main thread.
std::atomic<int> mainThreadReads{0};
std::thread::id mainThread;

int traceReads(unsigned, void *, void *statement, void *) noexcept {
    if (const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        sql != nullptr && std::string_view(sql).starts_with("SELECT name FROM artist") &&
        std::this_thread::get_id() == mainThread) {
        ++mainThreadReads;
    }
    return 0;
}

void BasicPaneAppearance(benchmark::State &state) {
    Library fixture;
    mainThread = std::this_thread::get_id();
    // The reference's lists, read here (a sync from the main thread runs on it) before reads are counted.
    const LXTrackMetadataEditorBasicViewController::NameLists lists = fixture.library->databaseQueue()->sync(
        [](vantordb::Database &db) { return LXTrackMetadataEditorBasicViewController::loadComboBoxItems(db); });
    fixture.library->databaseQueue()->sync(
        [](vantordb::Database &db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &traceReads, nullptr); });

    std::vector<double> ours;
    std::vector<double> reference;
    std::vector<double> appearances;
    std::vector<double> handOvers;
    for (auto _ : state) {
        for (int round = 0; round <= kRounds; ++round) {
            auto pane = std::make_shared<LXTrackMetadataEditorBasicViewController>();
            pane->setLibrary(fixture.library);
            pane->setMetadata(std::make_shared<LXTagMetadata>());
            (void)pane->view();
            // The appearance (which submits the read), then, once the read is done, the hand-over block.
            Clock::time_point start = Clock::now();
            pane->viewWillAppear();
            const Clock::duration appearing = Clock::now() - start;
            fixture.library->dispatchGroup()->wait();
            start = Clock::now();
            dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(60));
            const Clock::duration handingOver = Clock::now() - start;
            if (round == 0) {
                continue;
            }
            appearances.push_back(milliseconds(appearing));
            handOvers.push_back(milliseconds(handingOver));
            ours.push_back(milliseconds(appearing + handingOver));
            if (pane->artistNameComboBox()->count() != kArtists) {
                state.SkipWithError("the lists did not arrive");
                return;
            }

            std::vector<QComboBox *> boxes;
            QWidget window;
            for (int box = 0; box < 5; ++box) {
                boxes.push_back(new QComboBox(&window));
                boxes.back()->setEditable(true);
            }
            start = Clock::now();
            const std::array<const QStringList *, 5> sources{&lists[0], &lists[1], &lists[0], &lists[2], &lists[3]};
            for (int box = 0; box < 5; ++box) {
                boxes[static_cast<std::size_t>(box)]->setModel(new QStringListModel(
                    *sources[static_cast<std::size_t>(box)], boxes[static_cast<std::size_t>(box)]));
            }
            reference.push_back(milliseconds(Clock::now() - start));
        }
    }
    fixture.library->databaseQueue()->sync(
        [](vantordb::Database &db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    state.counters["ours_ms"] = median(ours);
    state.counters["appearance_ms"] = median(appearances);
    state.counters["hand_over_ms"] = median(handOvers);
    state.counters["reference_ms"] = median(reference);
    state.counters["ratio"] = median(ours) / median(reference);
    state.counters["main_thread_reads"] = mainThreadReads.load();
}

} // namespace

BENCHMARK(BasicPaneAppearance)->Iterations(1)->Unit(benchmark::kMillisecond);
