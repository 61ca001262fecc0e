// The search popover over a generated library of 100,000 tracks (8,000 albums, 2,000 artists, titles made
// of words), offscreen: "love song" typed into the toolbar's search field one character at a time, each
// keystroke waiting until its results are shown (the search on the window's queue, the snapshot applied on
// the controller's snapshot queue and replayed on the main thread, the visible items placed). The reference
// is the three full-text statements run alone on the sqlite3 C API, on a connection set up as a window's,
// for the same nine texts in the same run. ratio = popover time / C API time, in total and per keystroke
// (target: at most 1.5 in total).

#include "bench/appkit/BenchTiming.h"
#include "bench/support/RawSQLite.h"
#include "bench/support/SQLiteStartup.h"

#include "ui/tracks/LXSearchResultsCollectionView.h"
#include "ui/tracks/LXSearchResultsQueries.h"
#include "ui/tracks/LXSearchResultsViewController.h"

#include "app/LXSearchField.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"

#include "platform/appkit/Popover.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/URL.h"

#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <array>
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
        collection = std::make_shared<LXCollection>();
        collection->open(url());
        library = LXLibrary::create(collection);
        library->dispatchGroup()->wait();
    }

    foundation::URL url() const { return foundation::URL::fileURL((folder_ / "library.sqlite").string()); }
    std::string path(const std::string &name) const { return (folder_ / name).string(); }

    std::shared_ptr<LXCollection> collection;
    std::shared_ptr<LXLibrary> library;

private:
    void fill() {
        sqlite3 *db = nullptr;
        check(db, sqlite3_open_v2(url().path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
        exec(db, "BEGIN;");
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

    // Types one character as the user does and waits until its results are shown.
    void type(char character) {
        field->insert(QString(QChar(character)));
        settle();
    }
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

// The three statements on a connection set up as a window's: the library file attached read-only.
class RawSearch {
public:
    RawSearch() {
        const std::string path = generated().path("raw-window.sqlite");
        check(db_, sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), "open");
        exec(db_, "PRAGMA journal_mode = WAL;");
        exec(db_, "ATTACH 'file:" + generated().url().path() + "?mode=ro' AS 'collection';");
        for (const char *sql : {LXSearchResultsQueries::searchTracksSQL, LXSearchResultsQueries::searchAlbumsSQL,
                                LXSearchResultsQueries::searchArtistsSQL}) {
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
    std::size_t search(const std::string &query) {
        std::size_t rows = 0;
        for (sqlite3_stmt *statement : statements_) {
            std::vector<std::int64_t> ids;
            sqlite3_bind_text(statement, 1, query.c_str(), -1, SQLITE_TRANSIENT);
            int result = SQLITE_ROW;
            while ((result = sqlite3_step(statement)) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(statement, 0));
            check(db_, result, "search");
            sqlite3_reset(statement);
            rows += ids.size();
        }
        return rows;
    }

private:
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

void TypingLoveSong(benchmark::State &state) {
    const std::string text = typed;
    std::vector<double> popoverTimes(text.size(), 0);
    std::vector<double> rawTimes(text.size(), 0);
    std::size_t rows = 0;
    RawSearch raw;
    for (auto _ : state) {
        Popover popover;
        // Each keystroke next to its reference, so that both meet the same load of the machine.
        for (std::size_t k = 0; k < text.size(); ++k) {
            Clock::time_point start = Clock::now();
            popover.type(text[k]);
            popoverTimes[k] += milliseconds(Clock::now() - start);
            const std::string query = LXLibrary::ftsMatchText(text.substr(0, k + 1), false);
            start = Clock::now();
            rows += raw.search(query);
            rawTimes[k] += milliseconds(Clock::now() - start);
        }
        // The next round starts with an empty field and a closed popover.
        popover.field->popover()->close();
        popover.field->setStringValue("");
        popover.controller->clearSearchResults();
        popover.settle();
    }
    const double iterations = static_cast<double>(state.iterations());
    double popoverTotal = 0;
    double rawTotal = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        popoverTotal += popoverTimes[k];
        rawTotal += rawTimes[k];
        const std::string shown = text.substr(0, k + 1);
        state.counters["ms_" + std::to_string(k + 1)] = popoverTimes[k] / iterations;
        std::printf("  \"%s\": popover %.2f ms, C API %.2f ms, ratio %.2f\n", shown.c_str(),
                    popoverTimes[k] / iterations, rawTimes[k] / iterations, popoverTimes[k] / rawTimes[k]);
    }
    state.counters["popover_ms"] = popoverTotal / iterations;
    state.counters["capi_ms"] = rawTotal / iterations;
    state.counters["ratio"] = popoverTotal / rawTotal;
    state.counters["rows"] = static_cast<double>(rows) / iterations;
}

} // namespace

BENCHMARK(TypingLoveSong)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
