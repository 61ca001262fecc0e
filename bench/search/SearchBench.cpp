// The search popover over a generated library of 100,000 tracks (8,000 albums, 2,000 artists, titles made
// of words), offscreen: "love song" typed into the toolbar's search field one character at a time, each
// keystroke waiting on the main thread until its results are shown (the search on the window's queue, its
// first results applied from there and the rest from the controller's snapshot queue, each replayed on the main
// thread, the visible items placed). Each keystroke
// is timed twice: until its first results are on screen (the first tracks, albums and artists, as many as
// the popover's first step reads), and until all of them are, with every count complete. The reference is
// the popover's earlier search, run alone on the sqlite3 C API on a connection set up as a window's for the
// same nine texts in the same run: three statements, each ranking every match in SQLite's sorter, on a copy of
// the library in today's form (a full-text table without indexed prefixes), which the popover's collection
// upgrades as it opens the library (the upgrade's time is printed). The same statements on the upgraded file
// are timed beside it. The popover's results are checked against the reference's (same tracks, albums and
// artists in the same order).
// ratio = popover time / reference time, per keystroke and in total (targets: every keystroke at most 0.2,
// and first results within 50 ms on a quiet machine).

#include "bench/appkit/BenchTiming.h"
#include "bench/support/RawSQLite.h"
#include "bench/support/SQLiteStartup.h"

#include "ui/tracks/LXSearchResultsCollectionView.h"
#include "ui/tracks/LXSearchResultsQueries.h"
#include "ui/tracks/LXSearchResultsViewController.h"

#include "app/LXSearchField.h"

#include "library/LXCollection.h"
#include "library/LXCollectionSearch.h"
#include "library/LXLibrary.h"

#include "database/Statement.h"

#include "platform/appkit/Popover.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/URL.h"

#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace {

using appkit_bench::Clock;
using appkit_bench::milliseconds;
using bench_support::check;
using bench_support::exec;

constexpr int kTracks = 100'000;
constexpr int kAlbums = 8'000;
constexpr int kArtists = 2'000;
constexpr const char *typed = "love song";

constexpr std::array<const char *, 32> words = {
    "love", "song",   "night", "blue",   "river", "summer", "heart",  "fire",  "dream", "golden", "shadow",
    "rain", "silver", "dance", "winter", "ocean", "wild",   "lonely", "city",  "road",  "garden", "stars",
    "moon", "velvet", "paper", "glass",  "echo",  "storm",  "light",  "sweet", "stone", "lover"};

std::string capitalized(std::string word) {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// A library file with the collection's schema, triggers and full-text index, filled once on the C API.
class SearchLibrary {
public:
    SearchLibrary() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-search-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        folder_ = pattern;
        static std::filesystem::path *removedAtExit = nullptr;
        removedAtExit = new std::filesystem::path(folder_);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*removedAtExit, ignored);
        });
        ::setenv("TMPDIR", folder_.c_str(), 1);
        std::make_shared<LXCollection>()->open(url());
        fill();
        // What a user meets who opens a library of today's form: the collection upgrades it first.
        collection = std::make_shared<LXCollection>();
        const Clock::time_point start = Clock::now();
        collection->open(url());
        std::printf("  upgrade of the library file: %.0f ms\n", milliseconds(Clock::now() - start));
        library = LXLibrary::create(collection);
        library->dispatchGroup()->wait();
    }

    foundation::URL url() const { return foundation::URL::fileURL((folder_ / "library.sqlite").string()); }
    std::string path(const std::string &name) const { return (folder_ / name).string(); }
    // The same rows in a library file of today's form, which the reference searches.
    std::string todaysPath() const { return path("today.sqlite"); }

    std::shared_ptr<LXCollection> collection;
    std::shared_ptr<LXLibrary> library;

private:
    void fill() {
        sqlite3 *db = nullptr;
        check(db, sqlite3_open_v2(url().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
        // Today's form of the file: a full-text table without indexed prefixes, no schema version.
        exec(db, "BEGIN;");
        exec(db, "DROP TABLE track_fts;");
        exec(db, "CREATE VIRTUAL TABLE track_fts USING fts5(title, artist, album_artist, album, composer, genre, "
                 "uuid UNINDEXED);");
        exec(db, "PRAGMA user_version = 0;");
        std::mt19937 random(20261213);
        const auto word = [&] { return std::string(words[random() % words.size()]); };
        for (int artist = 0; artist < kArtists; ++artist)
            exec(db, "INSERT INTO artist (id, name) VALUES (" + std::to_string(artist + 1) + ", '" +
                         capitalized(word()) + " " + capitalized(word()) + " " + std::to_string(artist) + "');");
        for (int album = 0; album < kAlbums; ++album)
            exec(db, "INSERT INTO album (id, title, artist_id) VALUES (" + std::to_string(album + 1) + ", '" +
                         capitalized(word()) + " " + word() + " " + std::to_string(album) + "', " +
                         std::to_string(album % kArtists + 1) + ");");
        exec(db, "INSERT INTO composer (id, name) VALUES (1, 'Various Composers');");
        exec(db, "INSERT INTO genre (id, name) VALUES (1, 'Pop');");
        sqlite3_stmt *insert = nullptr;
        check(
            db,
            sqlite3_prepare_v2(db,
                               "INSERT INTO track (url, title, artist_name, album_title, duration, artist_id, "
                               "album_id, album_artist_id, composer_id, genre_id) VALUES (?1, ?2, (SELECT name FROM "
                               "artist WHERE id = ?4), (SELECT title FROM album WHERE id = ?3), ?5, ?4, ?3, ?4, 1, 1);",
                               -1, &insert, nullptr),
            "prepare");
        for (int track = 0; track < kTracks; ++track) {
            const int album = track % kAlbums;
            const std::string url = "file:///music/" + std::to_string(album) + "/" + std::to_string(track) + ".flac";
            const std::string title = capitalized(word()) + " " + word() + (track % 2 == 0 ? " " + word() : "");
            sqlite3_bind_text(insert, 1, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, album + 1);
            sqlite3_bind_int(insert, 4, album % kArtists + 1);
            sqlite3_bind_double(insert, 5, 120.0 + track % 300);
            check(db, sqlite3_step(insert), "insert track");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT;");
        exec(db, "VACUUM INTO '" + todaysPath() + "';");
        sqlite3_close_v2(db);
    }

    std::filesystem::path folder_;
};

SearchLibrary &generated() {
    static SearchLibrary *library = [] {
        bench_support::initializeSQLite();
        return new SearchLibrary;
    }();
    return *library;
}

// The toolbar's wiring in a window of its own: the field, the results controller and the transient popover.
class Popover {
public:
    Popover() {
        window.resize(900, 700);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        field = new LXSearchField;
        layout->addWidget(field);
        layout->addStretch();
        window.setCentralWidget(content);
        controller->setLibrary(generated().library);
        controller->setSearchField(field);
        field->setTarget(controller.get());
        field->setAction("performSearch:");
        field->setDelegate(controller.get());
        std::shared_ptr<appkit::Popover> popover = appkit::Popover::make();
        popover->setBehavior(appkit::PopoverBehavior::transient);
        popover->setDelegate(field);
        popover->setContentViewController(controller);
        field->setPopover(popover);
        window.show();
        field->setFocus();
    }
    ~Popover() {
        if (field->popover()->isShown())
            field->popover()->close();
    }

    // Waits until the search and the loads of the items it placed are done and shown.
    void settle() {
        generated().library->dispatchGroup()->wait();
        appkit_bench::runOn(controller->snapshotQueue(), [] {});
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(30));
        controller->collectionView()->layoutIfNeeded();
        // Loads of the items just placed run on the window's queue before the next keystroke's search.
        generated().library->dispatchGroup()->wait();
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(30));
    }

    appkit::Window window;
    LXSearchField *field = nullptr;
    std::shared_ptr<LXSearchResultsViewController> controller = std::make_shared<LXSearchResultsViewController>();
};

// The reference: the popover's earlier search, three statements that each rank every match.
constexpr std::array<const char *, 3> referenceSQL = {
    "SELECT rowid FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rank;",
    "SELECT DISTINCT album_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts MATCH ?1 "
    "ORDER BY rank;",
    "SELECT DISTINCT apparent_artist_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts "
    "MATCH ?1 ORDER BY rank;"};

using Lists = std::array<std::vector<std::int64_t>, 3>;

// The three statements on a connection set up as a window's: the library file attached read-only.
class RawSearch {
public:
    RawSearch(const std::string &library, const std::string &name) {
        const std::string path = generated().path(name);
        check(db_, sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), "open");
        exec(db_, "PRAGMA journal_mode = WAL;");
        exec(db_, "ATTACH 'file:" + library + "?mode=ro' AS 'collection';");
        for (const char *sql : referenceSQL) {
            sqlite3_stmt *statement = nullptr;
            check(db_, sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), sql);
            statements_.push_back(statement);
        }
    }
    ~RawSearch() {
        for (sqlite3_stmt *statement : statements_)
            sqlite3_finalize(statement);
        sqlite3_close_v2(db_);
    }

    // The ids of the three lists, read in full.
    Lists search(const std::string &query) {
        Lists lists;
        for (std::size_t list = 0; list < statements_.size(); ++list) {
            sqlite3_stmt *statement = statements_[list];
            sqlite3_bind_text(statement, 1, query.c_str(), -1, SQLITE_TRANSIENT);
            int result = SQLITE_ROW;
            while ((result = sqlite3_step(statement)) == SQLITE_ROW)
                lists[list].push_back(sqlite3_column_int64(statement, 0));
            check(db_, result, "search");
            sqlite3_reset(statement);
        }
        return lists;
    }

private:
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

// What the popover shows now, section by section, as far as `count` items of each.
Lists shown(const Popover &popover, std::size_t count) {
    Lists lists;
    const auto &source = *popover.controller->dataSource();
    LXSearchResultsCollectionView &view = *popover.controller->collectionView();
    for (int section = 0; section < 3 && section < view.numberOfSections(); ++section) {
        const auto items = static_cast<std::size_t>(view.numberOfItemsInSection(section));
        for (std::size_t item = 0; item < std::min(items, count); ++item)
            if (const auto container = source.itemIdentifier({section, static_cast<int>(item)}))
                lists[static_cast<std::size_t>(section)].push_back(container->id);
    }
    return lists;
}

// The first results of the keystroke: the first items of each section as the reference has them, and as many
// items as the first step shows or as there are in all (which tells them from an earlier keystroke's results
// that begin alike).
bool showsFirst(const Popover &popover, const Lists &expected) {
    const std::size_t count = LXSearchResultsQueries::firstResultCount;
    const Lists lists = shown(popover, count);
    LXSearchResultsCollectionView &view = *popover.controller->collectionView();
    if (view.numberOfSections() < 3)
        return false;
    for (std::size_t list = 0; list < 3; ++list) {
        const std::vector<std::int64_t> &all = expected[list];
        const std::size_t first = std::min(all.size(), count);
        const auto items = static_cast<std::size_t>(view.numberOfItemsInSection(static_cast<int>(list)));
        if (lists[list].size() != first || !std::equal(lists[list].begin(), lists[list].end(), all.begin()) ||
            (items != first && items != all.size()))
            return false;
    }
    return true;
}

bool showsCounts(const Popover &popover, const Lists &expected) {
    LXSearchResultsCollectionView &view = *popover.controller->collectionView();
    for (int section = 0; section < 3; ++section)
        if (section >= view.numberOfSections() || static_cast<std::size_t>(view.numberOfItemsInSection(section)) !=
                                                      expected[static_cast<std::size_t>(section)].size())
            return false;
    return true;
}

// Until the keystroke's own results are shown, first results or all (a search typed on from the one before may
// read no statement of the full-text index, and its results may begin as the earlier keystroke's do). Waited
// for on the main thread alone, as the popover's user waits: no round trip to another queue in between.
void waitForFirstResults(const Popover &popover, std::uint64_t searchesBefore, const Lists &expected) {
    dispatch::runMainQueueUntil(
        [&] {
            const std::uint64_t generation = popover.controller->searchGeneration();
            return generation > searchesBefore && popover.controller->shownSearchGeneration() == generation &&
                   showsFirst(popover, expected);
        },
        dispatch::DispatchTimeInterval::seconds(30));
}

void TypingLoveSong(benchmark::State &state) {
    const std::string text = typed;
    std::vector<double> firstTimes(text.size(), 0);
    std::vector<double> completeTimes(text.size(), 0);
    std::vector<double> rawTimes(text.size(), 0);
    std::vector<double> upgradedTimes(text.size(), 0);
    std::vector<double> stepTimes(text.size(), 0);
    std::size_t rows = 0;
    RawSearch raw(generated().todaysPath(), "raw-window.sqlite");
    RawSearch upgraded(generated().url().path(), "raw-upgraded-window.sqlite");
    std::vector<Lists> expected;
    for (std::size_t k = 0; k < text.size(); ++k)
        expected.push_back(raw.search(LXLibrary::ftsMatchText(text.substr(0, k + 1), false)));
    std::printf("  reference on a library file of today's form; beside it, the same statements on the upgraded "
                "file\n");
    for (auto _ : state) {
        Popover popover;
        // Each keystroke next to its reference, so that both meet the same load of the machine.
        for (std::size_t k = 0; k < text.size(); ++k) {
            const std::uint64_t searchesBefore = popover.controller->searchGeneration();
            Clock::time_point start = Clock::now();
            popover.field->insert(QString(QChar(text[k])));
            waitForFirstResults(popover, searchesBefore, expected[k]);
            popover.controller->collectionView()->layoutIfNeeded();
            firstTimes[k] += milliseconds(Clock::now() - start);
            dispatch::runMainQueueUntil([&] { return showsCounts(popover, expected[k]); },
                                        dispatch::DispatchTimeInterval::seconds(30));
            popover.settle();
            completeTimes[k] += milliseconds(Clock::now() - start);
            if (shown(popover, SIZE_MAX) != expected[k])
                state.SkipWithError(("the popover shows other results for \"" + text.substr(0, k + 1) + "\"").c_str());

            const std::string query = LXLibrary::ftsMatchText(text.substr(0, k + 1), false);
            start = Clock::now();
            const Lists lists = raw.search(query);
            rawTimes[k] += milliseconds(Clock::now() - start);
            rows += lists[0].size() + lists[1].size() + lists[2].size();
            start = Clock::now();
            if (upgraded.search(query) != lists)
                state.SkipWithError("the upgraded library answers otherwise");
            upgradedTimes[k] += milliseconds(Clock::now() - start);
            // The statements of the popover's first step alone, on the window's connection: what the first
            // results cost without the hops to the snapshot queue and the main thread.
            start = Clock::now();
            generated().library->databaseQueue()->sync([&](vantordb::Database &db) {
                const LXSearchResultsQueries::Search search(db, query, true);
                benchmark::DoNotOptimize(search.firstResults());
            });
            stepTimes[k] += milliseconds(Clock::now() - start);
        }
        // The next round starts with an empty field and a closed popover.
        popover.field->popover()->close();
        popover.field->setStringValue("");
        popover.controller->clearSearchResults();
        popover.settle();
    }
    const double iterations = static_cast<double>(state.iterations());
    double firstTotal = 0;
    double completeTotal = 0;
    double rawTotal = 0;
    double upgradedTotal = 0;
    double worstFirst = 0;
    double worstComplete = 0;
    double slowestFirst = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        firstTotal += firstTimes[k];
        completeTotal += completeTimes[k];
        rawTotal += rawTimes[k];
        upgradedTotal += upgradedTimes[k];
        worstFirst = std::max(worstFirst, firstTimes[k] / rawTimes[k]);
        worstComplete = std::max(worstComplete, completeTimes[k] / rawTimes[k]);
        slowestFirst = std::max(slowestFirst, firstTimes[k] / iterations);
        const std::string shownText = text.substr(0, k + 1);
        state.counters["first_ms_" + std::to_string(k + 1)] = firstTimes[k] / iterations;
        state.counters["complete_ms_" + std::to_string(k + 1)] = completeTimes[k] / iterations;
        std::printf("  \"%s\": first results %.2f ms (ratio %.3f), all %.2f ms (ratio %.3f), C API %.2f ms; on "
                    "the upgraded file %.2f ms (first results ratio %.3f); the first step's statements alone %.2f ms "
                    "(ratio %.3f)\n",
                    shownText.c_str(), firstTimes[k] / iterations, firstTimes[k] / rawTimes[k],
                    completeTimes[k] / iterations, completeTimes[k] / rawTimes[k], rawTimes[k] / iterations,
                    upgradedTimes[k] / iterations, firstTimes[k] / upgradedTimes[k], stepTimes[k] / iterations,
                    stepTimes[k] / rawTimes[k]);
    }
    state.counters["first_ms"] = firstTotal / iterations;
    state.counters["complete_ms"] = completeTotal / iterations;
    state.counters["capi_ms"] = rawTotal / iterations;
    state.counters["capi_upgraded_ms"] = upgradedTotal / iterations;
    state.counters["first_ratio"] = firstTotal / rawTotal;
    state.counters["complete_ratio"] = completeTotal / rawTotal;
    state.counters["worst_keystroke_first_ratio"] = worstFirst;
    state.counters["worst_keystroke_complete_ratio"] = worstComplete;
    state.counters["slowest_first_ms"] = slowestFirst;
    state.counters["rows"] = static_cast<double>(rows) / iterations;
}

} // namespace

BENCHMARK(TypingLoveSong)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
