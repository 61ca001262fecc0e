// The smart-playlist track table over a smart playlist of 20,000 generated tracks in a window on Qt's offscreen
// platform, each case against a smart-playlist library of a second window over the same file, measured in the
// same run:
// - SmartPlaylistSort: each sort key (the playlist order included) until the table shows the new order, against
//   the second window's smart-playlist library rebuilding its table for the same order and reading its tracks,
//   waited for as the table waits for its own (the main thread turning until the library posts the change and
//   its group is idle), the two taking turns at going first, each key eight times in alternating directions
//   and the medians compared (target at most 1.5 for every key).
// - SmartPlaylistFilter: a filter keeping about a quarter of the tracks and back, against the same rebuilds of
//   the second window (target at most 1.5).

#include "ui/tracks/LXSmartPlaylistDetailViewController.h"
#include "ui/tracks/LXTrackInterfaces.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSingleSmartPlaylistLibrary.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/URL.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace {

// Each sort key is measured this many times, alternating the direction, and its median taken: a rebuild of
// a few tens of milliseconds swings by half from one run to the next (the library's own SQL alone does), and
// three rounds left a key's median to one lucky or unlucky pair.
constexpr int kSortRounds = 8;

// Of an even count the mean of the middle two: a side's time depends on whether it goes first, and an even
// count of rounds, each side first in half of them, weighs both cases alike.
double median(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

using vantordb::Database;
using Clock = std::chrono::steady_clock;

constexpr int kSmartPlaylistTracks = 20'000;
constexpr int kArtists = 400;
constexpr int kAlbums = 1'600;
constexpr std::int64_t kSmartPlaylist = 1;

double elapsedMilliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The library file with one smart playlist holding every track, the table's window and the reference window
// with its own smart-playlist library.
class SmartPlaylistFixture {
public:
    static SmartPlaylistFixture &shared() {
        static SmartPlaylistFixture *fixture = new SmartPlaylistFixture;
        return *fixture;
    }

    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXLibrary> reference;
    std::unique_ptr<LXSingleSmartPlaylistLibrary> referenceTracks;
    std::shared_ptr<LXSmartPlaylistDetailViewController> controller;
    appkit::Window *window = nullptr;

    std::vector<std::int64_t> shown() const { return controller->dataSource()->snapshot().itemIdentifiers(); }
    // The reference's tracks once its rebuilds have run.
    std::vector<std::int64_t> referenceList() const {
        reference->dispatchGroup()->wait();
        return reference->databaseQueue()->sync([&](Database &db) { return referenceTracks->tracks(db); });
    }
    // The reference's rebuild after a change, waited for as the table waits for its own: the main thread
    // turns Qt's events and the main queue until the reference library posts that the change is done and
    // its group is idle, then the tracks are read once.
    std::vector<std::int64_t> referenceRebuilt(const std::string &notification,
                                               const std::function<void()> &change) const {
        bool idle = false;
        const foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
            notification, reference.get(), [&](const foundation::Notification &) {
                reference->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [&] { idle = true; });
            });
        change();
        while (!idle) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::milliseconds(0));
        }
        return reference->databaseQueue()->sync([&](Database &db) { return referenceTracks->tracks(db); });
    }
    // Turns Qt's events and the main queue until the table shows the tracks; the snapshot is compared only
    // when its first and last rows already match.
    void waitForRows(const std::vector<std::int64_t> &tracks, const bool &rebuilt = true) const {
        const auto shows = [&] {
            const LXTrackTableControllerBase::DataSource &source = *controller->dataSource();
            if (tracks.empty()) {
                return shown().empty();
            }
            if (source.itemIdentifier(0) != tracks.front() ||
                source.itemIdentifier(static_cast<int>(tracks.size()) - 1) != tracks.back()) {
                return false;
            }
            return shown() == tracks;
        };
        while (!rebuilt || !shows()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::milliseconds(0));
        }
    }

private:
    SmartPlaylistFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-smart-table-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        static std::filesystem::path *folder = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        collection->open(foundation::URL::fileURL((*folder / "library.sqlite").string()));
        collection->performSynchronousTransaction([](Database &db) {
            // Titles, artists and albums in orders of their own, so that every key moves the rows.
            for (int artist = 1; artist <= kArtists; ++artist) {
                db.execute("INSERT INTO artist (id, name) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue(std::int64_t{artist}),
                            vantordb::DatabaseValue("Artist " + std::to_string((artist * 37) % kArtists))});
            }
            for (int album = 1; album <= kAlbums; ++album) {
                db.execute("INSERT INTO album (id, title, artist_id) VALUES (?1, ?2, ?3);",
                           {vantordb::DatabaseValue(std::int64_t{album}),
                            vantordb::DatabaseValue("Album " + std::to_string((album * 53) % kAlbums)),
                            vantordb::DatabaseValue(std::int64_t{album % kArtists + 1})});
            }
            db.execute("INSERT INTO composer (id, name) VALUES (1, 'Composer');");
            db.execute("INSERT INTO genre (id, name) VALUES (1, 'FLAC'), (2, 'MP3');");
            const std::shared_ptr<vantordb::Statement> track = db.prepare(
                "INSERT INTO track (url, title, artist_name, album_title, genre_name, format_name, track_number, "
                "disc_number, duration, sample_rate, play_count, artist_id, album_id, album_artist_id, composer_id, "
                "genre_id) "
                "VALUES (?1, ?2, (SELECT name FROM artist WHERE id = ?5), (SELECT title FROM album WHERE id = ?6), "
                "?3, ?3, ?4, ?4 % 3, ?7, 44100 + ?4 % 2, ?4 % 17, ?5, ?6, ?5, 1, ?8);");
            for (int index = 0; index < kSmartPlaylistTracks; ++index) {
                const std::int64_t album = (index * 7919) % kAlbums + 1;
                const bool flac = index % 4 == 0;
                track->bind("file:///smart/" + std::to_string(index) + ".flac", 1)
                    .bind("Song " + std::to_string((index * 104729) % 9973), 2)
                    .bind(std::string(flac ? "FLAC" : "MP3"), 3)
                    .bind(std::int64_t{index % 23}, 4)
                    .bind(album % kArtists + 1, 5)
                    .bind(album, 6)
                    .bind(60.0 + (index * 31) % 600, 7)
                    .bind(std::int64_t{flac ? 1 : 2}, 8);
                track->execute();
                track->reset();
            }
            db.execute("INSERT INTO smart_playlist (id, title, maximum_results, selection_criterion) "
                       "VALUES (1, 'All', 0, 0);");
            // The entries in an order of their own as well.
            db.execute("INSERT INTO smart_playlist_entry (smart_playlist_id, track_id) "
                       "SELECT 1, id FROM track ORDER BY (id * 7) % 20011;");
            return Database::TransactionCompletion::commit;
        });
        library = LXLibrary::create(collection);
        reference = LXLibrary::create(collection);
        referenceTracks = std::make_unique<LXSingleSmartPlaylistLibrary>(reference, kSmartPlaylist);

        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerTrackInterfaces(registry);
        controller =
            registry.instantiate<LXSmartPlaylistDetailViewController>(LXSmartPlaylistDetailViewController::className);
        controller->setLibrary(library);
        controller->setRepresentedObject(foundation::Value(kSmartPlaylist));
        window = new appkit::Window;
        window->setContentViewController(controller);
        window->resize(1280, 800);
        window->show();
        waitForRows(referenceList());
    }
};

void SmartPlaylistSort(benchmark::State &state) {
    SmartPlaylistFixture &fixture = SmartPlaylistFixture::shared();
    std::vector<LXTrackSortColumn> columns;
    for (const auto &[action, column] : LXTrackTableControllerBase::sortActions()) {
        columns.push_back(column);
    }
    columns.push_back(LXTrackSortColumn::smartPlaylist);
    double worstRatio = 0;
    double tableTotal = 0;
    double referenceTotal = 0;
    for (auto _ : state) {
        bool ascending = true;
        // So does which side rebuilds first: the second one's rebuild runs while the disk still takes the
        // first one's writes.
        bool referenceFirst = false;
        for (const LXTrackSortColumn column : columns) {
            std::vector<double> tableTimes;
            std::vector<double> referenceTimes;
            for (int round = 0; round < kSortRounds; ++round) {
                // The directions alternate, so that no order is the one shown before.
                ascending = !ascending;
                referenceFirst = !referenceFirst;
                const LXTrackSortOrder order{column, ascending};
                double referenceTime = 0;
                std::vector<std::int64_t> expected;
                const auto reference = [&] {
                    const Clock::time_point start = Clock::now();
                    expected = fixture.referenceRebuilt(LXLibrarySmartPlaylistSortOrderChanged(), [&] {
                        fixture.reference->setSmartPlaylistTrackSortOrder(order);
                    });
                    referenceTime = elapsedMilliseconds(start);
                };
                if (referenceFirst) {
                    reference();
                }

                // The table has rebuilt its rows once a block queued on its snapshot queue behind its own reload
                // has run and then the main queue has come to it: the rows' replay, queued before it, has run.
                bool rebuilt = false;
                const foundation::ObserverToken observation =
                    foundation::NotificationCenter::defaultCenter().addObserver(
                        LXLibrarySmartPlaylistSortOrderChanged(), fixture.library.get(),
                        [&](const foundation::Notification &) {
                            fixture.library->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [&] {
                                fixture.controller->snapshotQueue()->async(
                                    [&] { dispatch::DispatchQueue::main()->async([&] { rebuilt = true; }); });
                            });
                        });
                const Clock::time_point start = Clock::now();
                fixture.controller->tableView()->setSortDescriptors(
                    {{std::string(LXTrackSortColumnRawValue(column)), ascending}});
                while (!rebuilt) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::milliseconds(0));
                }
                const double tableTime = elapsedMilliseconds(start);
                if (!referenceFirst) {
                    reference();
                }
                if (fixture.shown() != expected) {
                    state.SkipWithError("the table shows another order");
                }
                tableTimes.push_back(tableTime);
                referenceTimes.push_back(referenceTime);
            }
            tableTotal += median(tableTimes);
            referenceTotal += median(referenceTimes);
            const double ratio = median(tableTimes) / median(referenceTimes);
            worstRatio = std::max(worstRatio, ratio);
            state.counters[std::string(LXTrackSortColumnRawValue(column)) + "_ratio"] = ratio;
        }
    }
    state.counters["worst_ratio"] = worstRatio;
    state.counters["table_total_ms"] = tableTotal;
    state.counters["reference_total_ms"] = referenceTotal;
}

void SmartPlaylistFilter(benchmark::State &state) {
    SmartPlaylistFixture &fixture = SmartPlaylistFixture::shared();
    for (auto _ : state) {
        double referenceTime = 0;
        double tableTime = 0;
        for (const std::optional<std::string> &filter :
             {std::optional<std::string>("FLAC"), std::optional<std::string>()}) {
            Clock::time_point start = Clock::now();
            const std::vector<std::int64_t> expected =
                fixture.referenceRebuilt(LXLibraryFilterChanged(), [&] { fixture.reference->setFilter(filter); });
            referenceTime += elapsedMilliseconds(start);

            start = Clock::now();
            fixture.library->setFilter(filter);
            fixture.waitForRows(expected);
            tableTime += elapsedMilliseconds(start);
        }
        state.counters["filter_ratio"] = tableTime / referenceTime;
        state.counters["filter_table_ms"] = tableTime;
        state.counters["filter_reference_ms"] = referenceTime;
    }
}

BENCHMARK(SmartPlaylistSort)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SmartPlaylistFilter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
