/*
 * Checks the album grid's layout and how its data source follows the library: one section of
 * sorted albums, selection changes posted only when they differ, updates applied item by item, and
 * the scroll position kept through sort, filter and insert changes. Most tests change the database
 * or the library's sort and filter, settle the library and wait until the grid shows sortedAlbums.
 * They then check that modelResets stayed at zero, so the grid followed by differences, not by
 * resetting its model. Further tests cover closing a window while a rebuild is blocked on the
 * library's queue, and filling the shared summary cache for visible items.
 */
#include "ui/albums/LXAlbumViewController.h"

#include "tests/ui/albums/LXAlbumGridFixture.h"

#include "platform/appkit/GridLayout.h"
#include "library/LXAlbumSummaryCache.h"

#include <gtest/gtest.h>

#include <QScrollBar>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using album_tests::AlbumGridTest;
using album_tests::SelectionLog;

// Column count is the width divided by 168, rounded down but at least one: 335 gives 1, 336 gives
// 2, 1280 gives 7. Each cell then takes width / columns, so at 1280 a cell is about 182.9 wide,
// and every row is 204 high.
TEST(AlbumGridLayout, SharesEachRowAmongAsManyCellsAs168PointsFit) {
    struct Case {
        double width;
        int columns;
    };
    for (const Case c : {Case{100, 1}, Case{335, 1}, Case{336, 2}, Case{1280, 7}}) {
        const std::shared_ptr<appkit::GridLayout> layout = LXAlbumViewController::makeLayout();
        layout->prepare({20}, QSizeF(c.width, 800));
        EXPECT_EQ(layout->columnCount(), c.columns) << c.width;
        const QRectF first = layout->frameForItem({0, 0});
        EXPECT_DOUBLE_EQ(first.height(), 204) << c.width;
        // Below 168 points the one column is as wide as the view.
        EXPECT_DOUBLE_EQ(first.width(), c.width / c.columns) << c.width;
        // The next row starts 204 points lower.
        EXPECT_DOUBLE_EQ(layout->frameForItem({0, c.columns}).top(), 204) << c.width;
    }
}

class GridTest : public AlbumGridTest {};

TEST_F(GridTest, ShowsTheSortedAlbumsInOneSection) {
    auto grid = showGrid(library);
    EXPECT_EQ(grid->dataSource()->snapshot().numberOfSections(), 1);
    EXPECT_EQ(shown(*grid).size(), albums.size());
    // The fixture counts model resets, and zero shows the first snapshot was applied without one.
    EXPECT_EQ(modelResets, 0);
}

TEST_F(GridTest, SelectAlbumsSelectsWhatTheGridShowsAndPostsOnlyChanges) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    SelectionLog log(*grid);

    // The unknown id 999999 is skipped, and the others are selected and posted in grid order, not
    // argument order.
    grid->selectAlbums({order[10], 999999, order[3]}, false, true);
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths(), paths(*grid, {order[3], order[10]}));
    ASSERT_FALSE(log.posts.empty());
    EXPECT_EQ(log.posts.back(), (std::vector{order[3], order[10]}));

    const std::size_t posted = log.posts.size();
    // Selecting the same albums again changes nothing, so nothing is posted.
    grid->selectAlbums({order[3], order[10]}, false, true);
    EXPECT_EQ(log.posts.size(), posted);

    grid->selectAlbums({}, false, true);
    EXPECT_TRUE(grid->collectionView()->selectionIndexPaths().empty());
    EXPECT_EQ(log.posts.back(), std::vector<std::int64_t>{});
}

TEST_F(GridTest, ALibraryChangePostsTheSelectionAgainUnlessItNamesOtherTables) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    grid->selectAlbums({order[5]}, false, true);
    SelectionLog log(*grid);
    // Posts a library change carrying the given change info and drains the grid so that any repost
    // has arrived.
    const auto post = [&](const LXChangeInfo &changes) {
        foundation::NotificationCenter::defaultCenter().post(LXLibraryChanged(), library.get(),
                                                             changeInfoAsUserInfo(changes));
        drain(*grid);
    };
    // A change naming only the track table leaves the selection unposted.
    post({{"track", {{vantordb::Database::RowChangeType::update, {albums[0].tracks[0]}}}}});
    EXPECT_TRUE(log.posts.empty());
    // A change to the album table that names the selected album posts the selection once; the
    // other id is not one the grid shows.
    post({{"album", {{vantordb::Database::RowChangeType::update, {order[5], 424242}}}}});
    ASSERT_EQ(log.posts.size(), 1u);
    EXPECT_EQ(log.posts.back(), std::vector{order[5]});
    grid->selectAlbums({}, false, false);
    log.posts.clear();
    // An artwork insert also reposts, here the empty selection.
    post({{"artwork", {{vantordb::Database::RowChangeType::insert, {1}}}}});
    ASSERT_EQ(log.posts.size(), 1u);
    EXPECT_EQ(log.posts.back(), std::vector<std::int64_t>{});
    EXPECT_EQ(modelResets, 0);
}

} // namespace

namespace {

// A library change that inserts albums replays as inserts; an update reloads that album's item alone.
TEST_F(GridTest, InsertsReloadNothingAndUpdatesReloadTheirItems) {
    auto grid = showGrid(library);
    std::vector<QModelIndex> changed;
    // Records the top-left index of each dataChanged signal, which marks an item being reloaded.
    QObject::connect(&grid->dataSource()->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changed.push_back(from); });
    writeAndWait([&](vantordb::Database &db) {
        insertTrack(db, {.url = "file:///new", .title = "New", .artist = "Artist 001", .albumTitle = "Title 9999"});
    });
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    drain(*grid);
    // The new album arrived as an insert, so no existing item was reloaded.
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(shown(*grid).size(), albums.size() + 1);

    writeAndWait([&](vantordb::Database &db) {
        db.prepare("UPDATE album SET rating = 5 WHERE id = ?1;")->bind(albums[4].id, 1).execute();
    });
    // A rating change on albums[4] must reload that item and no other.
    ASSERT_TRUE(test_support::runUntil([&] { return !changed.empty(); }));
    drain(*grid);
    // That album's item alone, however many notifications the change took.
    for (const QModelIndex &index : changed)
        EXPECT_EQ(grid->dataSource()->itemIdentifier({0, index.row()}), albums[4].id);
    EXPECT_EQ(modelResets, 0);
}

TEST_F(GridTest, AFilterWithoutAlbumsLeavesTheOneEmptySection) {
    auto grid = showGrid(library);
    library->setFilter("nothing-matches-this");
    settle(*library);
    ASSERT_TRUE(waitUntilShowing(*grid, {}));
    EXPECT_EQ(grid->dataSource()->snapshot().numberOfSections(), 1);
    EXPECT_EQ(modelResets, 0);
}

// A new sort order keeps the selection and scrolls it to the middle; a new filter does neither.
TEST_F(GridTest, ASortOrderChangeKeepsTheSelectionInViewAFilterChangeLeavesTheScrollPosition) {
    // Album 150 is selected and then scrolled off screen to the top, so the sort change must bring
    // it back into view.
    auto grid = showGrid(library, {700, 500});
    const std::int64_t chosen = sortedAlbums(*library)[150];
    grid->selectAlbums({chosen}, false, true);
    appkit::CollectionView &view = *grid->collectionView();
    view.scrollToItems({{0, 0}}, appkit::CollectionViewScrollPosition::top);
    view.layoutIfNeeded();

    library->setAlbumSortOrder({LXAlbumSortColumn::title, false});
    settle(*library);
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    drain(*grid);
    const appkit::IndexPath path = *grid->dataSource()->indexPath(chosen);
    EXPECT_EQ(view.selectionIndexPaths(), std::set{path});
    ASSERT_TRUE(test_support::runUntil([&] { return view.visibleRect().contains(view.frameForItem(path)->center()); }));
    // Within 102 points, half the 204-point row height, of the middle of the visible area.
    EXPECT_NEAR(view.visibleRect().center().y(), view.frameForItem(path)->center().y(), 102);

    const QRectF before = view.visibleRect();
    SelectionLog log(*grid);
    library->setFilter("Track");
    settle(*library);
    drain(*grid);
    // A filter change neither scrolls nor posts the selection.
    EXPECT_EQ(view.visibleRect(), before);
    EXPECT_TRUE(log.posts.empty());
}

// The library's selection is restored once, when the grid first shows with nothing selected.
TEST_F(GridTest, RestoresTheLibrarysSelectionOnlyIntoAnEmptySelection) {
    // Tracks from two albums are selected in the library, so the grid selects those two albums
    // when it first shows.
    library->selectTracks({albums[8].tracks[0], albums[12].tracks[1]});
    settle(*library);
    auto grid = showGrid(library);
    ASSERT_TRUE(test_support::runUntil([&] { return grid->collectionView()->selectionIndexPaths().size() == 2; }));
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths(), paths(*grid, {albums[8].id, albums[12].id}));

    grid->selectAlbums({albums[20].id}, false, false);
    // Hiding and showing again must not replace the selection the grid already has with the
    // library's.
    grid->view()->hide();
    grid->view()->show();
    test_support::runUntilIdle();
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths(), paths(*grid, {albums[20].id}));
}

} // namespace

namespace {

// A scripted run of library changes mixed with sort and filter changes, none waited for one by one: at the
// end the grid shows what a new grid shows, kept its selection by identity, and never reset its model.
TEST_F(GridTest, FollowsTwoHundredChangesByDifferencesAlone) {
    // The selected albums are never deleted and pass every filter of the run.
    std::vector<std::int64_t> kept;
    write([&](vantordb::Database &db) {
        for (const std::size_t index : {std::size_t{17}, std::size_t{120}, std::size_t{250}}) {
            db.prepare("UPDATE album SET title = ?1 WHERE id = ?2;")
                ->bind("Keep " + album_tests::padded(static_cast<int>(index)), 1)
                .bind(albums[index].id, 2)
                .execute();
            kept.push_back(albums[index].id);
        }
    });
    settle(*library);
    library->setFilter(std::nullopt);
    settle(*library);
    auto grid = showGrid(library);
    grid->selectAlbums(kept, false, false);
    std::ranges::sort(kept);

    std::vector<std::int64_t> deletable;
    for (const auto &album : albums) {
        if (std::ranges::find(kept, album.id) == kept.end())
            deletable.push_back(album.id);
    }
    // A linear congruential generator with a fixed seed makes the run the same each time; next
    // drops the low eight bits before taking the remainder.
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const std::optional<std::string> filters[] = {std::nullopt, "Track", "Keep", "Track 1"};
    int inserted = 0;
    for (int step = 0; step < 200; ++step) {
        // Seven outcomes: 0 and 1 insert (two in seven), 2 deletes, 3 retitles, 4 adds artwork, 5
        // changes the sort order, and the rest change the filter.
        switch (next(7)) {
        case 0:
        case 1:
            write([&](vantordb::Database &db) {
                const std::string title = (next(2) == 0 ? "Title " : "Keep New ") + std::to_string(1000 + inserted++);
                insertTrack(db, {.url = "file:///inserted" + std::to_string(inserted),
                                 .title = "Track 1",
                                 .artist = "Artist " + album_tests::padded(static_cast<int>(next(97))),
                                 .albumTitle = title});
            });
            break;
        case 2:
            if (!deletable.empty()) {
                const std::size_t index = next(static_cast<std::uint32_t>(deletable.size()));
                const std::int64_t album = deletable[index];
                // Removed from the candidates so no album is deleted twice.
                deletable.erase(deletable.begin() + static_cast<std::ptrdiff_t>(index));
                collection->performSynchronousTransaction([&](vantordb::Database &db) {
                    const std::vector<std::int64_t> tracks =
                        db.prepare("SELECT id FROM track WHERE album_id = ?1;")->bind(album, 1).column<std::int64_t>(0);
                    return LXCollection::deleteTracks(tracks, db);
                });
            }
            break;
        case 3:
            if (!deletable.empty()) {
                // A retitle that moves the album in title order.
                const std::int64_t album = deletable[next(static_cast<std::uint32_t>(deletable.size()))];
                write([&](vantordb::Database &db) {
                    db.prepare("UPDATE album SET title = ?1 WHERE id = ?2;")
                        ->bind("Title " + std::to_string(next(100000)) + "-" + std::to_string(step), 1)
                        .bind(album, 2)
                        .execute();
                });
            }
            break;
        case 4:
            write([&](vantordb::Database &db) {
                // Each image gets hash step + 1, and its artwork goes to the track at a chosen
                // offset in id order.
                db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (?1, x'00', x'');")
                    ->bind(std::int64_t{step + 1}, 1)
                    .execute();
                db.prepare("INSERT INTO artwork (track_id, image_id) SELECT id, last_insert_rowid() FROM track "
                           "ORDER BY id LIMIT 1 OFFSET ?1;")
                    ->bind(std::int64_t{next(300)}, 1)
                    .execute();
            });
            break;
        case 5:
            library->setAlbumSortOrder(
                {next(2) == 0 ? LXAlbumSortColumn::title : LXAlbumSortColumn::artist, next(2) == 0});
            break;
        default: library->setFilter(filters[next(4)]); break;
        }
        // Every tenth step lets the main queue run, for up to ten seconds, so changes pile up
        // between runs rather than being followed one by one.
        if (step % 10 == 9)
            dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
    }
    // Every change has been announced and every rebuild run.
    drainCollection();
    // Each poll settles the library again until the grid matches the library's sorted list.
    ASSERT_TRUE(test_support::runUntil(
        [&] {
            settle(*library);
            return shown(*grid) == sortedAlbums(*library);
        },
        std::chrono::seconds(30)));
    drain(*grid);

    // A new grid built from the same library is the reference the followed grid must equal.
    auto fresh = showGrid(library);
    EXPECT_EQ(shown(*grid), shown(*fresh));
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths(), paths(*grid, kept));
    EXPECT_EQ(modelResets, 0);
}

} // namespace

namespace {

// Albums inserted above the visible ones leave the album at the top where it was on screen.
TEST_F(GridTest, ALibraryChangeKeepsTheTopAlbumInPlace) {
    auto grid = showGrid(library);
    appkit::CollectionView &view = *grid->collectionView();
    // Scrolling to item 150 at the top makes the inserted albums land above the view.
    view.scrollToItems({{0, 150}}, appkit::CollectionViewScrollPosition::top);
    view.layoutIfNeeded();
    const appkit::IndexPath top = *view.indexPathsForVisibleItems().begin();
    const std::int64_t album = *grid->dataSource()->itemIdentifier(top);
    // Distance from the top album's frame to the top of the visible area, which must be the same
    // after the insert.
    const double offset = view.frameForItem(top)->top() - view.visibleRect().top();
    writeAndWait([&](vantordb::Database &db) {
        // Artists sort first: two rows of albums above.
        for (int index = 0; index < 14; ++index)
            insertTrack(db, {.url = "file:///above" + std::to_string(index),
                             .title = "Track 1",
                             .artist = "Artist",
                             .albumTitle = "Above " + std::to_string(index)});
        db.execute("UPDATE album SET artist_name = 'Artist' WHERE title LIKE 'Above %';");
    });
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    drain(*grid);
    view.layoutIfNeeded();
    const appkit::IndexPath moved = *grid->dataSource()->indexPath(album);
    // All fourteen new albums sort above it, so its index grows by exactly fourteen.
    EXPECT_EQ(moved.item, top.item + 14);
    EXPECT_DOUBLE_EQ(view.frameForItem(moved)->top() - view.visibleRect().top(), offset);
}

// An import into a library shown from its top: albums keep arriving above the first one shown, and the view
// stays at the top of its content, showing them, instead of following the album it first showed downwards.
TEST_F(GridTest, AViewAtTheTopStaysThereAsAlbumsArriveAbove) {
    auto grid = showGrid(library);
    appkit::CollectionView &view = *grid->collectionView();
    view.layoutIfNeeded();
    ASSERT_EQ(view.verticalScrollBar()->value(), 0);
    int inserted = 0;
    // Six writes of nine albums each, fifty-four in all, all sorting before the existing albums.
    for (int batch = 0; batch < 6; ++batch) {
        write([&](vantordb::Database &db) {
            for (int index = 0; index < 9; ++index, ++inserted)
                insertTrack(db, {.url = "file:///above" + std::to_string(inserted),
                                 .title = "Track 1",
                                 .artist = "Artist",
                                 .albumTitle = "Above " + album_tests::padded(inserted)});
            db.execute("UPDATE album SET artist_name = 'Artist' WHERE title LIKE 'Above %';");
        });
    }
    ASSERT_TRUE(
        test_support::runUntil([&] { return shown(*grid).size() == albums.size() + 54; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    drain(*grid);
    view.layoutIfNeeded();
    // Starting at the top, the view stays at offset 0 and shows the newest first album instead of
    // following the old one down.
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(*view.indexPathsForVisibleItems().begin(), (appkit::IndexPath{0, 0}));
    EXPECT_EQ(grid->dataSource()->itemIdentifier({0, 0}), sortedAlbums(*library).front());
}

// Closing a window while its grid rebuilds (behind a long read of the library's queue) lets the grid go at
// once: the rebuild ends on its own afterwards, and the grid's data source is let go on the main thread.
TEST_F(GridTest, ClosingTheWindowDuringARebuildDoesNotWaitForIt) {
    // Built by hand so the test owns the window and can close and delete it mid-rebuild.
    auto grid = appkit::InterfaceRegistry::shared().instantiate<LXAlbumViewController>("LXAlbumViewController");
    grid->setLibrary(library);
    auto *window = new appkit::Window;
    window->setContentViewController(grid);
    window->resize(800, 600);
    ASSERT_TRUE(test_support::activate(window));
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));

    // The library's queue is held until the grid has gone, or for a few seconds when its going waits.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool gone = false;
        bool open = false;
        bool openedByTimeout = false;
    };
    const auto gate = std::make_shared<Gate>();
    // Blocks the library's queue until the gate opens, so any rebuild queued behind it cannot run
    // yet.
    library->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_,
        [gate](vantordb::Database &) {
            std::unique_lock lock(gate->mutex);
            gate->changed.wait(lock, [&] { return gate->open; });
        },
        [](const foundation::Result<void> &) {});
    // Opens the gate when the grid is gone, or after five seconds, marking the timeout, if the
    // teardown is stuck waiting for the blocked queue.
    std::thread watchdog([gate] {
        std::unique_lock lock(gate->mutex);
        if (!gate->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate->gone; }))
            gate->openedByTimeout = true;
        gate->open = true;
        gate->changed.notify_all();
    });
    // Queues a rebuild behind the blocked read.
    grid->reloadSnapshot(false);
    // Kept weak so the test can see when the data source is finally freed.
    const std::weak_ptr<LXAlbumViewController::DataSource> dataSource = grid->dataSource();
    window->close();
    delete window;
    // Must return while the queue is still blocked; if it waited for the rebuild, only the
    // watchdog's timeout would free it.
    grid.reset();
    {
        const std::lock_guard guard(gate->mutex);
        gate->gone = true;
        gate->changed.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(gate->openedByTimeout);
    settle(*library);
    // The data source is freed only after the blocked rebuild has finished.
    ASSERT_TRUE(test_support::runUntil([&] { return dataSource.expired(); }));
}

} // namespace

namespace {

// The items never wait for the database: the summaries of the albums shown arrive in the shared cache.
TEST_F(GridTest, TheShownAlbumsSummariesAreLoadedIntoTheSharedCache) {
    // Emptied first, so every value found afterwards was loaded for this grid.
    LXAlbumSummaryCache::shared().cache->removeAll();
    auto grid = showGrid(library);
    grid->collectionView()->layoutIfNeeded();
    const std::set<appkit::IndexPath> visible = grid->collectionView()->indexPathsForVisibleItems();
    ASSERT_FALSE(visible.empty());
    // Waits until every visible album has a summary in the cache, since items do not load
    // summaries themselves.
    ASSERT_TRUE(test_support::runUntil([&] {
        return std::ranges::all_of(visible, [&](const appkit::IndexPath &path) {
            return LXAlbumSummaryCache::shared().cache->value(*grid->dataSource()->itemIdentifier(path)).has_value();
        });
    }));
    const std::int64_t first = *grid->dataSource()->itemIdentifier(*visible.begin());
    const auto &generated = *std::ranges::find_if(albums, [&](const auto &a) { return a.id == first; });
    const LXAlbumSummary summary = *LXAlbumSummaryCache::shared().cache->value(first);
    EXPECT_EQ(summary.title, generated.title);
    EXPECT_EQ(summary.artistName, generated.artist);
}

} // namespace
