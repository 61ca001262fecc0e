// The library's track table over a generated library of 100,000 tracks in a 1280×800 window on Qt's offscreen
// platform, 10 columns shown, 1,000 rows selected (every hundredth); each case against a reference measured in
// the same run:
// - Scroll: 3,000 40-pixel steps from the top with a cold row cache, each step painted; rows read (runs of the
//   single-row statement) against rows exposed (those on screen at the start may keep their cells);
//   ratio = median step / the median step of a QTableView of the same geometry over an in-memory model of the
//   same strings (target at most 2).
// - Sort/<key>: a new sort key until the table shows the new order with the selection restored, against the
//   rebuild of the sorted list by a second window library without a table, waited for as the table waits for
//   its own (the main thread turning until the library posts that the order changed) and read once, the two
//   taking turns at going first, each key eight times in alternating directions and the medians compared
//   (target at most 1.5); the longest main-thread stretch while it waits. Beside it, each key's re-sort
//   against the same re-sort with the rebuild that made the list before (the one CREATE TABLE ... AS SELECT
//   ... ORDER BY statement and its index, run on a third window's queue as a rebuild ran) in place of the
//   library's own: <key>_vs_previous = table / (table - reference + previous rebuild), all medians; the
//   table's own part of a re-sort does not depend on how the list was rebuilt. <key>_ms is the table's
//   median and <key>_previous_ms the re-sort it is compared with.
// - FilterChange: a filter keeping about 10% of the tracks and back, and Change: 100 tracks updated, 100
//   inserted and 100 deleted, until the table shows them, against the same rebuilds of the second library
//   (target at most 1.5).
// - TypeSelect: a type-select that matches nothing with a cold cache, against one pass of the batch statement
//   over the same ids (target at most 1.5).

#include "bench/support/SQLiteStartup.h"
#include "ui/tracks/LXTrackInterfaces.h"
#include "ui/tracks/LXTrackViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSortedIDTable.h"
#include "library/LXTrackLibrary.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableColumn.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/URL.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace {

using vantordb::Database;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 100'000;
constexpr int kAlbums = 8'000;
constexpr int kArtists = 2'000;
constexpr int kScrollSteps = 3'000;
// Each sort key is measured this many times, alternating the direction, and its median taken: a single
// rebuild of a few hundred milliseconds swings by a third from one run to the next (the library's own SQL
// alone does), and three rounds left a key's median to one lucky or unlucky pair.
constexpr int kSortRounds = 8;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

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

constexpr std::array<const char *, 16> words = {"love", "night", "blue",  "river", "summer", "heart", "fire", "dream",
                                                "gold", "rain",  "stone", "dance", "winter", "ocean", "wild", "glass"};
constexpr std::array<const char *, 12> genres = {"Rock",      "Jazz",       "Pop",     "Folk",  "Blues",  "Soul",
                                                 "Classical", "Electronic", "Country", "Metal", "Reggae", "Ambient"};

// The library file, filled once through the collection's connection, and two windows over it: the table's and
// the reference's.
class Fixture {
public:
    static Fixture &shared() {
        static Fixture *fixture = new Fixture;
        return *fixture;
    }

    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXLibrary> reference;
    // Where the rebuild that made the list before runs, so that neither window's tables change under it.
    std::shared_ptr<LXLibrary> previous;
    std::shared_ptr<LXTrackViewController> controller;
    appkit::Window *window = nullptr;

    LXTrackTableView &table() const { return *controller->tableView(); }
    std::vector<std::int64_t> shown() const { return controller->dataSource()->snapshot().itemIdentifiers(); }
    // Whether the table shows the list, probed at a hundred rows and its end: copying the snapshot on every
    // turn of the wait would be timed with the table. The whole list is compared once the wait is over.
    bool probablyShows(const std::vector<std::int64_t> &tracks) const {
        const LXTrackTableControllerBase::DataSource &source = *controller->dataSource();
        if (tracks.empty() || source.itemIdentifier(static_cast<int>(tracks.size())) ||
            source.itemIdentifier(static_cast<int>(tracks.size()) - 1) != tracks.back())
            return false;
        for (std::size_t row = 0; row < tracks.size(); row += tracks.size() / 100 + 1) {
            if (source.itemIdentifier(static_cast<int>(row)) != tracks[row])
                return false;
        }
        return true;
    }
    static std::vector<std::int64_t> sorted(LXLibrary &library) {
        library.dispatchGroup()->wait();
        const std::shared_ptr<LXTrackLibrary> &tracks = library.trackLibrary();
        return library.databaseQueue()->sync([&](Database &db) { return tracks->sortedTracks(db); });
    }

    // The library's own rebuild after a change, waited for as the table waits for it: the main thread turns
    // its queue and Qt's events until the library posts the notification that the change is done, then the
    // sorted list is read once.
    static std::vector<std::int64_t> rebuilt(LXLibrary &library, const std::string &notification,
                                             const std::function<void()> &change) {
        bool posted = false;
        const foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
            notification, &library, [&](const foundation::Notification &) { posted = true; });
        change();
        waitOnMain([&] { return posted; });
        const std::shared_ptr<LXTrackLibrary> &tracks = library.trackLibrary();
        return library.databaseQueue()->sync([&](Database &db) { return tracks->sortedTracks(db); });
    }

    // The rebuild that made the list before, queued on the library's queue as a rebuild was and waited for,
    // in milliseconds; -1 when it lists another order than the one given.
    static double previousRebuild(LXLibrary &library, const LXTrackSortOrder &order,
                                  const std::vector<std::int64_t> &expected) {
        library.dispatchGroup()->wait();
        const std::shared_ptr<const LXSortedIDTable> table = LXSortedIDTable::make("track");
        const std::string sql = LXTrackLibrary::createSortedTracksSQL(order);
        const Clock::time_point start = Clock::now();
        table->enqueueRebuild(*library.databaseQueue(), library.dispatchGroup(), sql);
        library.dispatchGroup()->wait();
        const double elapsed = milliseconds(Clock::now() - start);
        // Read from the table it made, which takes the place of the library's own list for SQL.
        const std::vector<std::int64_t> listed = library.databaseQueue()->sync([&](Database &db) {
            table->prepareStatements(db);
            return table->all(db);
        });
        return listed == expected ? elapsed : -1;
    }

    // Turns the main queue and Qt's events until the condition holds; answers the longest single turn.
    static double waitOnMain(const std::function<bool()> &condition) {
        double longest = 0;
        while (!condition()) {
            const Clock::time_point start = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::milliseconds(0));
            longest = std::max(longest, milliseconds(Clock::now() - start));
        }
        return longest;
    }

private:
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-tracktable-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        static std::filesystem::path *folder = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        ::setenv("TMPDIR", folder->c_str(), 1);
        collection->open(foundation::URL::fileURL((*folder / "library.sqlite").string()));
        fill();
        library = LXLibrary::create(collection);
        reference = LXLibrary::create(collection);
        previous = LXLibrary::create(collection);
        sorted(*library);
        sorted(*reference);
        sorted(*previous);

        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerTrackInterfaces(registry);
        controller = registry.instantiate<LXTrackViewController>(LXTrackViewController::className);
        controller->setLibrary(library);
        window = new appkit::Window;
        window->setContentViewController(controller);
        for (const char *column : {"play_count", "sample_rate"})
            controller->tableView()->tableColumnWithIdentifier(column)->setHidden(false);
        controller->prepareStatements();
        window->resize(1280, 800);
        window->show();
        const std::vector<std::int64_t> tracks = sorted(*library);
        waitOnMain([&] { return shown() == tracks; });
        appkit::IndexSet rows;
        for (int row = 0; row < kTracks; row += 100)
            rows.insert(row);
        table().selectRowIndexes(rows, false);
        library->dispatchGroup()->wait();
    }

    void fill() {
        collection->performSynchronousTransaction([](Database &db) {
            std::mt19937 random(20261213);
            const auto word = [&] { return std::string(words[random() % words.size()]); };
            for (int artist = 1; artist <= kArtists; ++artist)
                db.execute("INSERT INTO artist (id, name) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue(std::int64_t{artist}),
                            vantordb::DatabaseValue(word() + " " + word() + " " + std::to_string(artist))});
            db.execute("INSERT INTO composer (id, name) VALUES (1, 'Various Composers');");
            for (std::size_t genre = 0; genre < genres.size(); ++genre)
                db.execute("INSERT INTO genre (id, name) VALUES (?1, ?2);",
                           {vantordb::DatabaseValue(static_cast<std::int64_t>(genre + 1)),
                            vantordb::DatabaseValue(std::string(genres[genre]))});
            for (int album = 1; album <= kAlbums; ++album)
                db.execute("INSERT INTO album (id, title, artist_id) VALUES (?1, ?2, ?3);",
                           {vantordb::DatabaseValue(std::int64_t{album}),
                            vantordb::DatabaseValue(word() + " " + word() + " " + std::to_string(album)),
                            vantordb::DatabaseValue(std::int64_t{album % kArtists + 1})});
            const std::shared_ptr<vantordb::Statement> insert = db.prepare(
                "INSERT INTO track (url, title, artist_name, album_title, genre_name, track_number, disc_number, "
                "duration, bit_depth, sample_rate, play_count, artist_id, album_id, album_artist_id, composer_id, "
                "genre_id) "
                "VALUES (?1, ?2, (SELECT name FROM artist WHERE id = ?8), (SELECT title FROM album WHERE id = ?7), "
                "?3, ?4, 1, ?5, 16, 44100, ?6, ?8, ?7, ?8, 1, ?9);");
            for (int track = 0; track < kTracks; ++track) {
                const std::int64_t album = track % kAlbums + 1;
                insert->bind("file:///music/" + std::to_string(track) + ".flac", 1)
                    .bind(word() + " " + word() + " " + word(), 2)
                    .bind(std::string(genres[track % genres.size()]), 3)
                    .bind(std::int64_t{track / kAlbums + 1}, 4)
                    .bind(120.0 + track % 300, 5)
                    .bind(std::int64_t{track % 50}, 6)
                    .bind(album, 7)
                    .bind(album % kArtists + 1, 8)
                    .bind(static_cast<std::int64_t>(track % genres.size() + 1), 9);
                insert->execute();
                insert->reset();
            }
            return Database::TransactionCompletion::commit;
        });
    }
};

// The reference of the scroll: the same strings in memory.
class StringsModel : public QAbstractTableModel {
public:
    explicit StringsModel(std::vector<std::vector<QString>> rows) : rows_(std::move(rows)) {}
    int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex &parent) const override {
        return parent.isValid() || rows_.empty() ? 0 : static_cast<int>(rows_.front().size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    }

private:
    std::vector<std::vector<QString>> rows_;
};

// Paints kScrollSteps steps of 40 pixels from the top; answers the time of each.
std::vector<double> scroll(QAbstractItemView &view) {
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.verticalScrollBar()->setValue(0);
    view.viewport()->grab();
    std::vector<double> times;
    for (int step = 1; step <= kScrollSteps; ++step) {
        const Clock::time_point start = Clock::now();
        view.verticalScrollBar()->setValue(step * 40);
        view.viewport()->grab();
        times.push_back(milliseconds(Clock::now() - start));
    }
    return times;
}

void Scroll(benchmark::State &state) {
    Fixture &fixture = Fixture::shared();
    LXTrackTableView &table = fixture.table();
    for (auto _ : state) {
        // Reads are counted as runs of the single-row statement: a memory-pressure event may empty the cache
        // on the way, and then a row is read again.
        const auto runs = [&] {
            return fixture.library->databaseQueue()->sync([&](Database &db) {
                return db.preparedStatement(fixture.controller->selectTrackForTrackIDSQLKey())
                    ->count(vantordb::Statement::Counter::run, true);
            });
        };
        fixture.controller->cache()->removeAll();
        runs();
        table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table.verticalScrollBar()->setValue(0);
        // The rows on screen at the start count as exposed; they are read again only when the table asks for
        // their cells again.
        table.viewport()->grab();
        const appkit::IndexSet initial = table.rowsInRect(table.visibleRect());
        std::set<int> exposed(initial.begin(), initial.end());
        std::vector<double> times;
        for (int step = 1; step <= kScrollSteps; ++step) {
            const Clock::time_point start = Clock::now();
            table.verticalScrollBar()->setValue(step * 40);
            table.viewport()->grab();
            times.push_back(milliseconds(Clock::now() - start));
            for (const int row : table.rowsInRect(table.visibleRect()))
                exposed.insert(row);
        }
        const std::int64_t read = runs();
        // The same strings, as the cells show them, in a plain table of the same size.
        std::vector<std::vector<QString>> strings;
        const std::vector<std::string> shownColumns = [&] {
            std::vector<std::string> identifiers;
            for (const auto &column : table.tableColumns())
                if (!column->isHidden())
                    identifiers.push_back(column->identifier());
            return identifiers;
        }();
        for (int row = 0; row <= *exposed.rbegin() + 40 && row < kTracks; ++row) {
            std::vector<QString> cells;
            for (const std::string &identifier : shownColumns) {
                appkit::TableCellView *cell = table.viewAtColumn(table.columnWithIdentifier(identifier), row, true);
                cells.push_back(cell != nullptr && cell->textField() != nullptr
                                    ? QString::fromStdString(cell->textField()->stringValue)
                                    : QString());
            }
            strings.push_back(std::move(cells));
        }
        QTableView reference;
        StringsModel model(std::move(strings));
        reference.setModel(&model);
        reference.resize(1280, 800);
        reference.show();
        const std::vector<double> referenceTimes = scroll(reference);
        const double ratio = median(times) / median(referenceTimes);
        state.counters["median_step_ms"] = median(times);
        state.counters["reference_median_step_ms"] = median(referenceTimes);
        state.counters["ratio"] = ratio;
        state.counters["rows_read"] = static_cast<double>(read);
        state.counters["rows_exposed"] = static_cast<double>(exposed.size());
        state.counters["rows_on_screen_at_start"] = static_cast<double>(initial.size());
        if (read > static_cast<std::int64_t>(exposed.size()) ||
            read < static_cast<std::int64_t>(exposed.size() - initial.size()))
            std::fprintf(stderr, "Scroll: %lld rows read, %zu rows exposed\n", static_cast<long long>(read),
                         exposed.size());
    }
}

void Sort(benchmark::State &state) {
    Fixture &fixture = Fixture::shared();
    double worstRatio = 0;
    double worstAgainstPrevious = 0;
    double longestStretch = 0;
    for (auto _ : state) {
        // The directions alternate, so that no order is the one shown before (the first key is the library's).
        bool ascending = true;
        // So does which side rebuilds first: the second one's rebuild runs while the disk still takes the
        // first one's writes.
        bool referenceFirst = false;
        for (const auto &[action, column] : LXTrackTableControllerBase::sortActions()) {
            std::vector<double> tableTimes;
            std::vector<double> referenceTimes;
            std::vector<double> previousTimes;
            for (int round = 0; round < kSortRounds; ++round) {
                ascending = !ascending;
                referenceFirst = !referenceFirst;
                const LXTrackSortOrder order{column, ascending};
                double referenceTime = 0;
                std::vector<std::int64_t> expected;
                const auto reference = [&] {
                    const Clock::time_point start = Clock::now();
                    expected = Fixture::rebuilt(*fixture.reference, LXLibraryTrackSortOrderChanged(),
                                                [&] { fixture.reference->setTrackSortOrder(order); });
                    referenceTime = milliseconds(Clock::now() - start);
                };
                if (referenceFirst)
                    reference();

                // The table has rebuilt its rows once a block queued on its snapshot queue after the library's
                // notification has run and then the main queue has come to it: the rows' replay, queued before
                // it, has run with the selection's restore.
                bool rebuilt = false;
                foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
                    LXLibraryTrackSortOrderChanged(), fixture.library.get(), [&](const foundation::Notification &) {
                        fixture.controller->snapshotQueue()->async(
                            [&] { dispatch::DispatchQueue::main()->async([&] { rebuilt = true; }); });
                    });
                const Clock::time_point start = Clock::now();
                fixture.table().setSortDescriptors({{std::string(LXTrackSortColumnRawValue(column)), order.ascending}});
                const double stretch =
                    Fixture::waitOnMain([&] { return rebuilt && fixture.table().selectedRowIndexes().size() == 1000; });
                const double tableTime = milliseconds(Clock::now() - start);
                if (!referenceFirst)
                    reference();
                if (fixture.shown() != expected)
                    state.SkipWithError("the table shows another order");
                longestStretch = std::max(longestStretch, stretch);
                tableTimes.push_back(tableTime);
                referenceTimes.push_back(referenceTime);
                previousTimes.push_back(Fixture::previousRebuild(*fixture.previous, order, expected));
                if (previousTimes.back() < 0)
                    state.SkipWithError("the previous rebuild lists another order");
            }
            const double ratio = median(tableTimes) / median(referenceTimes);
            worstRatio = std::max(worstRatio, ratio);
            const std::string key(LXTrackSortColumnRawValue(column));
            state.counters[key + "_ratio"] = ratio;
            const double previous = median(tableTimes) - median(referenceTimes) + median(previousTimes);
            const double againstPrevious = median(tableTimes) / previous;
            worstAgainstPrevious = std::max(worstAgainstPrevious, againstPrevious);
            state.counters[key + "_vs_previous"] = againstPrevious;
            state.counters[key + "_ms"] = median(tableTimes);
            state.counters[key + "_previous_ms"] = previous;
        }
    }
    state.counters["worst_ratio"] = worstRatio;
    state.counters["worst_vs_previous"] = worstAgainstPrevious;
    state.counters["longest_main_thread_ms"] = longestStretch;
}

void FilterAndChange(benchmark::State &state) {
    Fixture &fixture = Fixture::shared();
    for (auto _ : state) {
        double referenceTime = 0;
        double tableTime = 0;
        for (const std::optional<std::string> &filter :
             {std::optional<std::string>("Rock"), std::optional<std::string>()}) {
            Clock::time_point start = Clock::now();
            const std::vector<std::int64_t> expected = Fixture::rebuilt(*fixture.reference, LXLibraryFilterChanged(),
                                                                        [&] { fixture.reference->setFilter(filter); });
            referenceTime += milliseconds(Clock::now() - start);
            start = Clock::now();
            fixture.library->setFilter(filter);
            Fixture::waitOnMain([&] { return fixture.probablyShows(expected); });
            tableTime += milliseconds(Clock::now() - start);
            if (fixture.shown() != expected)
                state.SkipWithError("the table shows other tracks");
        }
        state.counters["filter_ratio"] = tableTime / referenceTime;
        state.counters["filter_table_ms"] = tableTime;

        // 100 updated, 100 inserted and 100 deleted tracks: the reference waits for its own change
        // notification and rebuild, the table until it shows the new list.
        std::atomic<bool> referenceChanged = false;
        foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
            LXLibraryChanged(), fixture.reference.get(),
            [&](const foundation::Notification &) { referenceChanged = true; });
        std::vector<std::int64_t> inserted;
        const Clock::time_point start = Clock::now();
        fixture.collection->performSynchronousTransaction([&](Database &db) {
            db.execute("UPDATE track SET title = title || ' (live)' WHERE id % 1000 = 1;");
            db.execute("DELETE FROM track WHERE id IN (SELECT id FROM track WHERE id % 1000 = 2 LIMIT 100);");
            for (int track = 0; track < 100; ++track) {
                db.execute(
                    "INSERT INTO track (url, title, album_id, artist_id, album_artist_id, composer_id, genre_id) "
                    "VALUES (?1, 'New', 1, 1, 1, 1, 1);",
                    {vantordb::DatabaseValue("file:///new/" + std::to_string(track) + ".flac")});
                inserted.push_back(db.lastInsertRowid().value_or(0));
            }
            return Database::TransactionCompletion::commit;
        });
        Fixture::waitOnMain([&] { return referenceChanged.load(); });
        const std::vector<std::int64_t> expected = Fixture::sorted(*fixture.reference);
        const double changeReference = milliseconds(Clock::now() - start);
        Fixture::waitOnMain([&] { return fixture.probablyShows(expected); });
        const double changeTable = milliseconds(Clock::now() - start);
        if (fixture.shown() != expected)
            state.SkipWithError("the table shows other tracks");
        state.counters["change_ratio"] = changeTable / changeReference;
        state.counters["change_table_ms"] = changeTable;
    }
}

void TypeSelect(benchmark::State &state) {
    Fixture &fixture = Fixture::shared();
    LXTrackTableView &table = fixture.table();
    const std::vector<std::int64_t> rows = fixture.shown();
    for (auto _ : state) {
        fixture.controller->cache()->removeAll();
        table.selectRowIndexes({0}, false);
        Clock::time_point start = Clock::now();
        table.insertText("qqqq");
        const double typeSelect = milliseconds(Clock::now() - start);

        start = Clock::now();
        fixture.library->databaseQueue()->sync([&](Database &db) {
            for (std::size_t first = 0; first < rows.size(); first += 1000) {
                const std::vector<std::int64_t> batch(
                    rows.begin() + static_cast<std::ptrdiff_t>(first),
                    rows.begin() + static_cast<std::ptrdiff_t>(std::min(first + 1000, rows.size())));
                db.withPreparedStatement(
                    fixture.controller->selectTracksForTrackIDsSQLKey(), [&](vantordb::Statement &statement) {
                        statement.bindArray(batch, 1);
                        statement.results([](const vantordb::Row &row) { benchmark::DoNotOptimize(row.values()); });
                    });
            }
        });
        const double pass = milliseconds(Clock::now() - start);
        state.counters["type_select_ms"] = typeSelect;
        state.counters["batch_pass_ms"] = pass;
        state.counters["ratio"] = typeSelect / pass;
        if (table.selectedRowIndexes() != appkit::IndexSet{0})
            state.SkipWithError("type-select matched");
    }
}

BENCHMARK(Scroll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAndChange)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TypeSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    bench_support::initializeSQLite();
    QApplication application(argc, argv);
    appkit::Application::shared();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
