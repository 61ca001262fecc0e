// The album grid over a real library of 10,000 albums (one track each) in a 1280 × 800 window on Qt's
// offscreen platform, 500 albums selected, scrolled to the middle. One library change (100 albums
// inserted, 100 deleted, 100 retitled so that they move) is followed from the write to the updated view in
// two ways, in the same run, each on a window of its own:
//
// - the grid itself: the snapshot built and diffed on its snapshot queue, the differences replayed on the
//   main thread;
// - the reference: a plain collection view reloaded whole on the library's change notification (the model
//   reset, the visible tiles made again from the summary cache, the selection restored by album id), with
//   the album ids read off the main thread as the grid reads them.
//
// Timed: the main thread's CPU time from the commit (the write itself excluded) until the view shows the
// new order (waiting is not counted). Reported: diff_main_ms, reload_main_ms and ratio = diff / reload (target at most
// 0.5), and whether each kept its scroll position (the first visible album stays visible) and its selection.

#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/albums/LXAlbumViewController.h"

#include "bench/albums/ThreadCPUTime.h"
#include "bench/support/SQLiteStartup.h"
#include "library/LXAlbumLibrary.h"
#include "library/LXAlbumSummaryCache.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSummaryLoading.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MainQueuePump.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kAlbums = 10000;
constexpr int kSelected = 500;
constexpr int kChanged = 100;
const QSize kWindowSize(1280, 800);

// Turns the main queue and Qt's events until the condition holds.
bool runUntil(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::milliseconds(1));
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
        QApplication::processEvents();
    }
}

std::string numbered(const char *prefix, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %06ld", prefix, value);
    return text;
}

// The collection on a library file of its own, with the albums.
class Library {
public:
    Library() {
        const std::filesystem::path base = std::filesystem::temp_directory_path() / "lyrafon-bench-albums";
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "windows");
        ::setenv("TMPDIR", (base / "windows").c_str(), 1);
        collection->open(foundation::URL::fileURL((base / "Lyrafon Library.sqlite").string()));
        collection->setChangeNotificationCoalesceInterval(0);
        write([&](vantordb::Database &db) {
            db.execute("INSERT INTO composer (name) VALUES ('');");
            db.execute("INSERT INTO genre (name) VALUES ('');");
            for (int artist = 0; artist < 100; ++artist)
                db.prepare("INSERT INTO artist (name) VALUES (?1);")->bind(numbered("Artist", artist), 1).execute();
            for (long album = 0; album < kAlbums; ++album)
                insertAlbum(db, album);
        });
        library = LXLibrary::create(collection);
        library->albumLibrary();
        library->dispatchGroup()->wait();
        settle();
    }

    void insertAlbum(vantordb::Database &db, long index) {
        const std::string artist = numbered("Artist", (index * 37) % 100);
        const std::int64_t artistID =
            db.prepare("SELECT id FROM artist WHERE name = ?1;")->bind(artist, 1).front<std::int64_t>();
        db.prepare("INSERT INTO album (title, artist_id, artist_name) VALUES (?1, ?2, ?3);")
            ->bind(numbered("Title", (index * 7919) % 1000003), 1)
            .bind(artistID, 2)
            .bind(artist, 3)
            .execute();
        const std::int64_t album = *db.lastInsertRowid();
        db.prepare("INSERT INTO track (url, title, artist_name, album_title, artist_id, album_id, album_artist_id, "
                   "composer_id, genre_id) SELECT ?1, 'Track', ?2, title, ?3, ?4, ?3, "
                   "(SELECT id FROM composer WHERE name = ''), (SELECT id FROM genre WHERE name = '') "
                   "FROM album WHERE id = ?4;")
            ->bind("file:///bench/" + std::to_string(index) + ".wav", 1)
            .bind(artist, 2)
            .bind(artistID, 3)
            .bind(album, 4)
            .execute();
    }

    template <typename Block>
    void write(Block &&block) {
        collection->performSynchronousTransaction([&](vantordb::Database &db) {
            block(db);
            return vantordb::Database::TransactionCompletion::commit;
        });
    }

    std::vector<std::int64_t> sortedAlbums() {
        return library->databaseQueue()->sync(
            [&](vantordb::Database &db) { return library->albumLibrary()->sortedAlbums(db); });
    }

    // 100 albums in, 100 out, 100 retitled to the other end of the order; none of the kept ones.
    void change(int round, const std::set<std::int64_t> &kept) {
        std::vector<std::int64_t> albums = sortedAlbums();
        std::vector<std::int64_t> candidates;
        for (std::size_t index = static_cast<std::size_t>(round) * 7; index < albums.size(); index += 31) {
            if (!kept.contains(albums[index]))
                candidates.push_back(albums[index]);
        }
        write([&](vantordb::Database &db) {
            for (int added = 0; added < kChanged; ++added)
                insertAlbum(db, kAlbums + round * kChanged + added);
            for (int removed = 0; removed < kChanged; ++removed)
                db.prepare("DELETE FROM track WHERE album_id = ?1;")
                    ->bind(candidates[static_cast<std::size_t>(removed)], 1)
                    .execute();
            for (int moved = 0; moved < kChanged; ++moved)
                db.prepare("UPDATE album SET title = ?1 WHERE id = ?2;")
                    ->bind(numbered(moved % 2 == 0 ? "A" : "Z", round * 1000 + moved), 1)
                    .bind(candidates[static_cast<std::size_t>(kChanged + moved)], 2)
                    .execute();
        });
    }

    std::shared_ptr<LXCollection> collection = std::make_shared<LXCollection>();
    std::shared_ptr<LXLibrary> library;
};

// A full reload: a plain data source over the ids, reloaded whole.
class ReloadingSource : public appkit::Object, public appkit::CollectionViewDataSource {
public:
    int numberOfItemsInSection(appkit::CollectionView &, int) override { return static_cast<int>(ids.size()); }
    std::shared_ptr<appkit::CollectionViewItem>
    itemForRepresentedObjectAtIndexPath(appkit::CollectionView &view, const appkit::IndexPath &path) override {
        std::shared_ptr<appkit::CollectionViewItem> item = view.makeItem(LXAlbumViewController::itemIdentifier, path);
        const std::int64_t album = ids[static_cast<std::size_t>(path.item)];
        item->setRepresentedObject(album);
        configure(*item, LXAlbumSummaryCache::shared().cache->value(album));
        return item;
    }
    std::function<void(appkit::CollectionViewItem &, const std::optional<LXAlbumSummary> &)> configure;
    std::vector<std::int64_t> ids;
};

// The index paths of the chosen ids in the list.
std::set<appkit::IndexPath> pathsOf(const std::vector<std::int64_t> &ids, const std::set<std::int64_t> &chosen) {
    std::set<appkit::IndexPath> paths;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (chosen.contains(ids[index]))
            paths.insert({0, static_cast<int>(index)});
    }
    return paths;
}

struct Outcome {
    double mainMilliseconds = 0;
    bool positionKept = false;
    bool selectionKept = false;
};

std::set<std::int64_t> selectedIDs(appkit::CollectionView &view, const std::function<std::int64_t(int)> &idAt) {
    std::set<std::int64_t> ids;
    for (const appkit::IndexPath &path : view.selectionIndexPaths())
        ids.insert(idAt(path.item));
    return ids;
}

// The album at the top of the visible area, and whether it is still visible.
std::int64_t firstVisible(appkit::CollectionView &view, const std::function<std::int64_t(int)> &idAt) {
    const std::set<appkit::IndexPath> visible = view.indexPathsForVisibleItems();
    return visible.empty() ? -1 : idAt(visible.begin()->item);
}

bool stillVisible(appkit::CollectionView &view, std::int64_t album, const std::function<std::int64_t(int)> &idAt) {
    view.layoutIfNeeded();
    for (const appkit::IndexPath &path : view.indexPathsForVisibleItems()) {
        if (idAt(path.item) == album)
            return true;
    }
    return false;
}

constexpr int kRounds = 5;

double median(std::vector<double> times) {
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// The grid's path, alone in the process: the reference view is made only once the grid is gone, so that
// neither times the other's work.
Outcome timeGrid(Library &data, const std::set<std::int64_t> &kept, int &round) {
    auto grid = appkit::InterfaceRegistry::shared().instantiate<LXAlbumViewController>("LXAlbumViewController");
    grid->setLibrary(data.library);
    auto window = std::make_unique<appkit::Window>();
    window->setContentViewController(grid);
    window->resize(kWindowSize);
    window->show();
    const std::vector<std::int64_t> initial = data.sortedAlbums();
    runUntil([&] { return grid->dataSource()->snapshot().itemIdentifiers() == initial; });
    grid->selectAlbums(std::vector<std::int64_t>(kept.begin(), kept.end()), false, false);
    appkit::CollectionView &view = *grid->collectionView();
    view.scrollToItems({{0, static_cast<int>(initial.size() / 2)}},
                       appkit::CollectionViewScrollPosition::centeredVertically);
    settle();
    const auto idAt = [&](int item) { return *grid->dataSource()->itemIdentifier({0, item}); };

    // The grid posts its selection once the change is on screen.
    bool updated = false;
    foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
        LXAlbumViewControllerSelectionDidChange(), static_cast<const appkit::ViewController *>(grid.get()),
        [&](const foundation::Notification &) { updated = true; });
    Outcome outcome{0, true, true};
    std::vector<double> times;
    for (int turn = 0; turn < kRounds; ++turn) {
        settle();
        const std::int64_t top = firstVisible(view, idAt);
        data.change(round++, kept);
        updated = false;
        const double start = threadCPUMilliseconds();
        // Waits without spinning: only the blocks that run count.
        dispatch::runMainQueueUntil([&] { return updated; }, dispatch::DispatchTimeInterval::seconds(60));
        view.layoutIfNeeded();
        times.push_back(threadCPUMilliseconds() - start);
        if (grid->dataSource()->snapshot().itemIdentifiers() != data.sortedAlbums())
            std::fprintf(stderr, "the grid does not show the sorted albums\n");
        outcome.positionKept = outcome.positionKept && stillVisible(view, top, idAt);
        outcome.selectionKept = outcome.selectionKept && selectedIDs(view, idAt) == kept;
    }
    outcome.mainMilliseconds = median(times);
    window.reset();
    grid.reset();
    settle();
    return outcome;
}

// The reference: a plain collection view with the grid's item class, reloaded whole on each change.
Outcome timeReload(Library &data, const std::set<std::int64_t> &kept, int &round) {
    auto *view = new appkit::CollectionView;
    auto window = std::make_unique<appkit::Window>();
    window->setContentView(view);
    window->resize(kWindowSize);
    view->setCollectionViewLayout(LXAlbumViewController::makeLayout());
    // The grid's items, made as the grid makes them.
    auto maker = std::make_shared<LXAlbumViewController>();
    maker->setLibrary(data.library);
    appkit::CollectionView &makerView = *maker->collectionView();
    maker->view();
    view->registerItem(LXAlbumViewController::itemIdentifier, [&makerView] {
        return makerView.makeItem(LXAlbumViewController::itemIdentifier, {0, 0});
    });
    ReloadingSource source;
    source.configure = [](appkit::CollectionViewItem &, const std::optional<LXAlbumSummary> &) {};
    source.ids = data.sortedAlbums();
    view->setDataSource(&source);
    window->show();
    settle();
    view->layoutIfNeeded();
    view->setSelectionIndexPaths(pathsOf(source.ids, kept));
    view->scrollToItems({{0, static_cast<int>(source.ids.size() / 2)}},
                        appkit::CollectionViewScrollPosition::centeredVertically);
    settle();
    const auto idAt = [&](int item) { return source.ids[static_cast<std::size_t>(item)]; };

    bool updated = false;
    foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
        LXLibraryChanged(), data.library.get(), [&](const foundation::Notification &) {
            const std::set<std::int64_t> selected = selectedIDs(*view, idAt);
            const std::int64_t top = firstVisible(*view, idAt);
            // Read off the main thread, as the grid reads.
            std::promise<std::vector<std::int64_t>> read;
            dispatch::DispatchQueue::global()->async([&] { read.set_value(data.sortedAlbums()); });
            source.ids = read.get_future().get();
            view->reloadData();
            view->layoutIfNeeded();
            view->setSelectionIndexPaths(pathsOf(source.ids, selected));
            if (const auto at = std::ranges::find(source.ids, top); at != source.ids.end())
                view->scrollToItems({{0, static_cast<int>(at - source.ids.begin())}},
                                    appkit::CollectionViewScrollPosition::top);
            view->layoutIfNeeded();
            updated = true;
        });

    Outcome outcome{0, true, true};
    std::vector<double> times;
    for (int turn = 0; turn < kRounds; ++turn) {
        settle();
        const std::int64_t top = firstVisible(*view, idAt);
        data.change(round++, kept);
        updated = false;
        const double start = threadCPUMilliseconds();
        dispatch::runMainQueueUntil([&] { return updated; }, dispatch::DispatchTimeInterval::seconds(60));
        times.push_back(threadCPUMilliseconds() - start);
        outcome.positionKept = outcome.positionKept && stillVisible(*view, top, idAt);
        outcome.selectionKept = outcome.selectionKept && selectedIDs(*view, idAt) == kept;
    }
    outcome.mainMilliseconds = median(times);
    view->setDataSource(nullptr);
    window.reset();
    settle();
    return outcome;
}

void BM_AlbumGridLibraryChange(benchmark::State &state) {
    const auto began = std::chrono::steady_clock::now();
    static Library data;
    std::fprintf(stderr, "library of %d albums made in %.1f s\n", kAlbums,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    registerAlbumInterfaces(appkit::InterfaceRegistry::shared());
    const std::vector<std::int64_t> initial = data.sortedAlbums();
    std::set<std::int64_t> kept;
    for (int index = 0; index < kSelected; ++index)
        kept.insert(initial[static_cast<std::size_t>(index) * (initial.size() / kSelected)]);
    // Every summary cached, as after a first scroll through the grid.
    data.library->databaseQueue()->sync(
        [&](vantordb::Database &db) { loadAlbumSummaries(db, albumSummaryStatementKeys(*data.library), initial); });
    int round = 0;
    for (auto _ : state) {
        const Outcome diff = timeGrid(data, kept, round);
        std::fprintf(stderr, "differences timed\n");
        const Outcome reload = timeReload(data, kept, round);
        state.SetIterationTime(diff.mainMilliseconds / 1e3);
        state.counters["diff_main_ms"] = diff.mainMilliseconds;
        state.counters["reload_main_ms"] = reload.mainMilliseconds;
        state.counters["ratio"] = reload.mainMilliseconds > 0 ? diff.mainMilliseconds / reload.mainMilliseconds : 0;
        state.counters["diff_kept_position"] = diff.positionKept;
        state.counters["diff_kept_selection"] = diff.selectionKept;
        state.counters["reload_kept_position"] = reload.positionKept;
        state.counters["reload_kept_selection"] = reload.selectionKept;
    }
}

BENCHMARK(BM_AlbumGridLibraryChange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

QtMessageHandler defaultMessageHandler = nullptr;

void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")) ||
        message.contains(QLatin1String("does not support raise")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "lyrafon-bench-albums-home";
    std::filesystem::create_directories(home);
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(variable, home.c_str(), 1);
    bench_support::initializeSQLite();
    defaultMessageHandler = qInstallMessageHandler(filterQtMessages);
    QApplication application(argc, argv);
    appkit::Application::shared();
    appkit::MainQueuePump::uninstall();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
