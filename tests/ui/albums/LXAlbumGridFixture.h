#pragma once

#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/albums/LXAlbumViewController.h"

#include "import/LXImporter.h"
#include "library/LXAlbumLibrary.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/UserInterfaceValidator.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/library/window/WindowFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/UITest.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace album_tests {

// The album of a generated library: its id, title and album artist.
struct GeneratedAlbum {
    std::int64_t id = 0;
    std::string title;
    std::string artist;
    std::vector<std::int64_t> tracks;
};

inline std::string padded(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

// A library of generated albums of short WAVE files, two tracks each (disc 1, numbers 2 and 1, inserted in
// that order), whose title order and artist order differ; the window's library, its player controller on a
// virtual device, the real importer; and album grids in windows of their own.
class AlbumGridTest : public WindowLibraryTest {
protected:
    explicit AlbumGridTest(int albumCount = 300) : albumCount_(albumCount) {}

    void SetUp() override {
        foundation::UserDefaults::standardUserDefaults().registerDefaults({{LXLoadFilesInMemory, false}});
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            LXAlbumViewController::suppressRemovalAlertsKey);
        appkit::TestAnswers::reset();
        appkit::TestAnswers::setAnswersRequired(true);
        LXImporter::install();
        LXPlayerController::installFactory();
        WindowLibraryTest::SetUp();
        registerAlbumInterfaces(appkit::InterfaceRegistry::shared());
        const std::vector<std::uint8_t> wave =
            audio_fixtures::WAVEFile(audio_fixtures::Signal(441, 2, 16), 2, 16, 44100);
        writeAnnounced([&](vantordb::Database &db) {
            for (int index = 0; index < albumCount_; ++index) {
                GeneratedAlbum album;
                // Titles and artists in two unrelated orders.
                album.title = "Title " + padded((index * 37) % albumCount_);
                album.artist = "Artist " + padded((index * 11) % 97);
                for (const int number : {2, 1}) {
                    const std::filesystem::path path =
                        directory.path() / ("album" + padded(index) + "-" + std::to_string(number) + ".wav");
                    audio_fixtures::WriteFile(path, wave);
                    const foundation::URL url = foundation::URL::fileURL(path.string());
                    const std::int64_t track = insertTrack(db, {.url = url.absoluteString(),
                                                                .title = "Track " + std::to_string(number),
                                                                .artist = album.artist,
                                                                .albumTitle = album.title});
                    db.prepare("UPDATE track SET url_bookmark = ?1, sample_rate = 44100, disc_number = 1, "
                               "track_number = ?2 WHERE id = ?3;")
                        ->bind(foundation::createBookmark(url), 1)
                        .bind(std::int64_t{number}, 2)
                        .bind(track, 3)
                        .execute();
                    album.tracks.push_back(track);
                }
                album.id = db.prepare("SELECT album_id FROM track WHERE id = ?1;")
                               ->bind(album.tracks.front(), 1)
                               .front<std::int64_t>();
                // The album row's copy of its artist's name, as the importer leaves it.
                db.prepare("UPDATE album SET artist_name = ?1 WHERE id = ?2;")
                    ->bind(album.artist, 1)
                    .bind(album.id, 2)
                    .execute();
                albums.push_back(album);
            }
        });
        library = makeLibrary();
        LXLibrary::setPlayerControllerFactory(nullptr);
    }

    void TearDown() override {
        for (appkit::Window *window : windows_) {
            window->close();
            delete window;
        }
        windows_.clear();
        grids_.clear();
        test_support::runUntilIdle();
        if (library != nullptr) {
            settle(*library);
            if (const std::shared_ptr<LXPlayer> player = library->playerController()->player())
                player->stop();
        }
        library.reset();
        otherLibraries_.clear();
        appkit::TestAnswers::reset();
        WindowLibraryTest::TearDown();
    }

    // A window library over the collection, its sorted album list made and current.
    std::shared_ptr<LXLibrary> makeLibrary() {
        std::shared_ptr<LXLibrary> made = LXLibrary::create(collection);
        made->albumLibrary();
        settle(*made);
        return made;
    }

    // A grid over the library in a window of its own, shown and holding its first snapshot.
    std::shared_ptr<LXAlbumViewController> showGrid(const std::shared_ptr<LXLibrary> &over, QSize size = {1280, 800}) {
        auto grid = appkit::InterfaceRegistry::shared().instantiate<LXAlbumViewController>("LXAlbumViewController");
        EXPECT_NE(grid, nullptr);
        grid->setLibrary(over);
        auto *window = new appkit::Window;
        window->setContentViewController(grid);
        window->resize(size);
        EXPECT_TRUE(test_support::activate(window));
        windows_.push_back(window);
        grids_.push_back(grid);
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(
            &grid->dataSource()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        QObject::connect(&grid->dataSource()->model(), &QAbstractItemModel::modelReset, [this] { ++modelResets; });
        EXPECT_TRUE(waitUntilShowing(*grid, sortedAlbums(*over)));
        return grid;
    }

    // The album ids in display order, read fresh from the library.
    static std::vector<std::int64_t> sortedAlbums(LXLibrary &over) {
        return over.databaseQueue()->sync(
            [&](vantordb::Database &db) { return over.albumLibrary()->sortedAlbums(db); });
    }

    // What the grid shows, on the main thread.
    static std::vector<std::int64_t> shown(LXAlbumViewController &grid) {
        return grid.dataSource()->snapshot().itemIdentifiers();
    }

    static bool waitUntilShowing(LXAlbumViewController &grid, const std::vector<std::int64_t> &expected) {
        return test_support::runUntil([&] { return shown(grid) == expected; }, std::chrono::seconds(20));
    }

    // Waits until every queued snapshot of the grid has been applied and replayed.
    static void drain(LXAlbumViewController &grid) {
        grid.queue()->sync([] {});
        test_support::runUntilIdle();
    }

    static std::set<appkit::IndexPath> paths(LXAlbumViewController &grid, const std::vector<std::int64_t> &ids) {
        std::set<appkit::IndexPath> result;
        for (std::int64_t id : ids) {
            if (const std::optional<appkit::IndexPath> path = grid.dataSource()->indexPath(id))
                result.insert(*path);
        }
        return result;
    }

    static appkit::Window *windowOf(LXAlbumViewController &grid) { return grid.window(); }
    static QWindow *handle(LXAlbumViewController &grid) { return grid.window()->windowHandle(); }

    // The centre of an item, in the window's coordinates; scrolls it into view first.
    static QPoint centreOf(LXAlbumViewController &grid, const appkit::IndexPath &path) {
        appkit::CollectionView &view = *grid.collectionView();
        view.scrollToItems({path}, appkit::CollectionViewScrollPosition::centeredVertically);
        view.layoutIfNeeded();
        const QRectF frame = *view.frameForItem(path);
        const QPointF inViewport = frame.center() - view.visibleRect().topLeft();
        return view.viewport()->mapTo(grid.window(), inViewport.toPoint());
    }

    // Right-clicks the album: the contextual menu opens with it as the clicked item.
    static void rightClick(LXAlbumViewController &grid, std::int64_t album) {
        const appkit::IndexPath path = *grid.dataSource()->indexPath(album);
        QTest::mousePress(handle(grid), Qt::RightButton, {}, centreOf(grid, path));
        ASSERT_TRUE(grid.contextMenu()->qmenu()->isVisible());
        ASSERT_EQ(grid.collectionView()->clickedIndexPath(), path);
    }

    // Chooses the item of the open contextual menu whose action is given (a submenu's item when asked),
    // as a person would, and waits for the menu to have closed.
    static void choose(LXAlbumViewController &grid, const std::shared_ptr<appkit::MenuItem> &item) {
        const std::optional<appkit::IndexPath> clicked = grid.collectionView()->clickedIndexPath();
        grid.contextMenu()->qmenu()->hide();
        item->qaction()->trigger();
        ASSERT_TRUE(test_support::runUntil([&] { return !grid.collectionView()->clickedIndexPath(); }));
        ASSERT_TRUE(test_support::activate(grid.window()));
        QTest::mouseRelease(handle(grid), Qt::RightButton, {}, centreOf(grid, *clicked));
    }
    static std::shared_ptr<appkit::MenuItem> contextItem(LXAlbumViewController &grid, const std::string &action) {
        for (const std::shared_ptr<appkit::MenuItem> &item : grid.contextMenu()->items()) {
            if (item->action() == action)
                return item;
        }
        return nullptr;
    }

    // The menu item of the action after validation by the grid.
    struct Validated {
        bool enabled;
        std::string title;
        bool on;
    };
    static Validated validate(LXAlbumViewController &grid, const std::string &action) {
        const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
        item->setTarget(&grid);
        const bool enabled = appkit::UserInterfaceValidator::isEnabled(*item);
        return {enabled, item->title(), item->state() == appkit::ControlStateValue::on};
    }

    // Sends the action to the grid, as a menu item whose target it is.
    static void send(LXAlbumViewController &grid, const std::string &action, appkit::Object *sender = nullptr) {
        EXPECT_TRUE(appkit::ActionRouter::sendAction(action, &grid, sender)) << action;
    }

    // Writes in a committed transaction and waits until the library has announced the change.
    template <typename Block>
    void writeAndWait(Block &&block) {
        const NotificationLog changed(library.get(), {LXLibraryChanged()});
        write(std::forward<Block>(block));
        EXPECT_TRUE(waitFor(changed, LXLibraryChanged()));
    }

    // Runs everything queued on the library's and the collection's queues so far, and the main queue.
    void settleAll(LXLibrary &over) {
        settle(over);
        drainCollection();
        settle(over);
    }

    const int albumCount_;
    std::vector<GeneratedAlbum> albums;
    std::shared_ptr<LXLibrary> library;
    int modelResets = 0;

private:
    std::vector<appkit::Window *> windows_;
    std::vector<std::shared_ptr<LXAlbumViewController>> grids_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
    std::vector<std::shared_ptr<LXLibrary>> otherLibraries_;
    playback_tests::VirtualDevice device_;
};

// Collects the grid's selection notifications.
class SelectionLog {
public:
    explicit SelectionLog(const LXAlbumViewController &grid)
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(
              LXAlbumViewControllerSelectionDidChange(), static_cast<const appkit::ViewController *>(&grid),
              [this](const foundation::Notification &notification) {
                  std::vector<std::int64_t> ids;
                  for (const foundation::Value &value : *notification.userInfo->at(LXAlbumIDsKey).asArray())
                      ids.push_back(*value.asInt64());
                  posts.push_back(ids);
              })) {}

    std::vector<std::vector<std::int64_t>> posts;

private:
    foundation::ObserverToken token_;
};

} // namespace album_tests
