/*
 * Provides two fixtures for the album detail tests. AlbumDetailTest writes tracks straight into a
 * collection through add(), and only then makes a window library with makeLibrary().
 * AlbumDetailViewTest puts an LXAlbumDetailViewController over the playback fixture's library and
 * gives the tests helpers. show() sets albums and waits until the rows equal a snapshot built on
 * its own. click(), press() and release() drive the mouse at a row's computed centre, and
 * playUntilHeard() steps the virtual device until a track is announced. Most helpers poll with
 * runUntil and return false, or assert, when the wait fails.
 */
#pragma once

#include "tests/library/window/WindowFixture.h"

#include "library/LXLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline std::int64_t albumOfTrack(vantordb::Database &db, std::int64_t track) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare("SELECT album_id FROM track WHERE id = ?1;");
    statement->bind(track, 1);
    // Returns the album id of the track's first row.
    return statement->front<std::int64_t>();
}

// A track of the album detail's tests: the columns the detail shows and sorts by.
struct DetailTrack {
    std::string album;
    std::optional<std::string> title;
    std::optional<std::int64_t> disc = std::nullopt;
    std::optional<std::int64_t> number = std::nullopt;
    std::optional<double> duration = std::nullopt;
    // Empty means add() makes a file URL of its own.
    std::string url = {};
    // Defaults to "Artist"; nullopt leaves the album's artist NULL.
    std::optional<std::string> albumArtist = std::string("Artist");
};

// A collection with a window library over it, filled by the tests before the library is made.
class AlbumDetailTest : public WindowLibraryTest {
protected:
    void TearDown() override {
        // Pending library work is settled before the library is released.
        if (library) {
            settle(*library);
        }
        library.reset();
        WindowLibraryTest::TearDown();
    }

    std::int64_t add(const DetailTrack &track) {
        const std::string url =
            track.url.empty() ? "file:///music/track" + std::to_string(++tracksAdded_) + ".wav" : track.url;
        std::int64_t id = 0;
        write([&](vantordb::Database &db) {
            TrackSpec spec;
            spec.url = url;
            spec.title = track.title;
            spec.artist = "Artist";
            spec.albumTitle = track.album;
            spec.albumArtist = track.albumArtist;
            id = insertTrack(db, spec);
            // Each missing optional is written as NULL.
            db.execute("UPDATE track SET disc_number = ?1, track_number = ?2, duration = ?3 WHERE id = ?4;",
                       {track.disc ? vantordb::DatabaseValue(*track.disc) : vantordb::DatabaseValue(),
                        track.number ? vantordb::DatabaseValue(*track.number) : vantordb::DatabaseValue(),
                        track.duration ? vantordb::DatabaseValue(*track.duration) : vantordb::DatabaseValue(),
                        vantordb::DatabaseValue(id)});
            // The importer names the album's artist on the album row; a missing name stays NULL.
            db.execute("UPDATE album SET artist_name = ?1 WHERE id = (SELECT album_id FROM track WHERE id = ?2);",
                       {track.albumArtist ? vantordb::DatabaseValue(*track.albumArtist) : vantordb::DatabaseValue(),
                        vantordb::DatabaseValue(id)});
        });
        return id;
    }

    std::int64_t albumOf(std::int64_t track) {
        return sync([&](vantordb::Database &db) { return albumOfTrack(db, track); });
    }

    LXLibrary &makeLibrary() {
        // Made only after the tests have filled the collection, then settled so its first load is
        // done.
        library = LXLibrary::create(collection);
        settle(*library);
        return *library;
    }

    std::shared_ptr<LXLibrary> library;

private:
    int tracksAdded_ = 0;
};

#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/albums/LXAlbumTrackItem.h"

#include "import/LXImporter.h"

#include "tests/app/LXLibraryViewControllerFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/Window.h"

#include <QTest>
#include <QVBoxLayout>

// The album detail in a window of its own over the playback fixture's library (albums Alpha, Beta, Comp and
// Aardvark with WAVE files), with the window's real player controller on the stepped virtual device.
class AlbumDetailViewTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        // The importer is installed before the base SetUp builds the fixture library.
        LXImporter::install();
        ControllerTest::SetUp();
        appkit::TestAnswers::reset();
        // The album ids are read from the fixture tracks a1, b1 and c1.
        albumA = albumContaining(a1);
        albumB = albumContaining(b1);
        albumC = albumContaining(c1);
        detail = std::make_shared<LXAlbumDetailViewController>();
        detail->setLibrary(library);
    }

    void TearDown() override {
        // The fixture owns the raw window: closed and deleted before the library and the detail
        // go.
        if (window != nullptr) {
            window->close();
            delete window;
        }
        if (library) {
            settle(*library);
        }
        detail.reset();
        // Runs queued work left by the detail's release before the base tear-down.
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
    }

    std::int64_t albumContaining(std::int64_t track) {
        return sync([&](vantordb::Database &db) { return albumOfTrack(db, track); });
    }

    void showWindow() {
        window = new appkit::Window;
        // The detail becomes the window's content and is sized to 600 by 700.
        window->setContentViewController(detail);
        window->resize(600, 700);
        ASSERT_TRUE(test_support::activate(window));
        test_support::runUntilIdle();
    }

    static foundation::Value albumsValue(const std::vector<std::int64_t> &albums) {
        foundation::Array array;
        for (const std::int64_t album : albums) {
            array.emplace_back(album);
        }
        return foundation::Value(std::move(array));
    }

    // Shows the albums and waits until their rows are applied.
    void show(const std::vector<std::int64_t> &albums) {
        detail->setRepresentedObject(albumsValue(albums));
        // An assertion in a void helper returns only from the helper; the test carries on unless
        // it checks for failures.
        ASSERT_TRUE(waitForRowsOf(albums));
    }

    bool waitForRowsOf(const std::vector<std::int64_t> &albums) {
        const LXAlbumDetailSnapshot expected = freshBuild(albums);
        // Rows must equal the fresh snapshot's identifiers before the library is settled and the
        // loop drained; both waits must succeed.
        return test_support::runUntil([&] { return rows() == expected.itemIdentifiers(); }) && settled();
    }

    bool settled() {
        settle(*library);
        return test_support::runUntilIdle();
    }

    LXAlbumDetailSnapshot freshBuild(const std::vector<std::int64_t> &albums) {
        return onLibrary(*library, [&](vantordb::Database &db) {
            // Built with the detail's own statement keys, so the expected rows follow the same
            // queries the detail runs.
            return buildAlbumDetailSnapshot(db, library->selectTracksOnAlbumsSQLKey,
                                            library->selectArtworkThumbnailsForAlbumIDSQLKey, detail->statementKeys(),
                                            albums);
        });
    }

    std::vector<std::int64_t> rows() const { return detail->dataSource()->snapshot().itemIdentifiers(); }

    std::vector<std::int64_t> selectionTable() {
        return ids(*library, "SELECT track_id FROM selection ORDER BY rowid;");
    }

    std::shared_ptr<LXAlbumTrackItem> itemOf(std::int64_t track) {
        const std::optional<appkit::IndexPath> path = detail->dataSource()->indexPath(track);
        // Null when the track is not among the rows.
        if (!path) {
            return nullptr;
        }
        // Layout first, since the item may not exist until the view has laid out.
        detail->collectionView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<LXAlbumTrackItem>(detail->collectionView()->itemAtIndexPath(*path));
    }

    // The row's centre in the viewport, scrolled into view.
    QPoint rowCentre(std::int64_t track) {
        appkit::CollectionView &view = *detail->collectionView();
        const std::optional<appkit::IndexPath> path = detail->dataSource()->indexPath(track);
        EXPECT_TRUE(path.has_value()) << track;
        view.scrollToItems({*path}, appkit::CollectionViewScrollPosition::centeredVertically);
        view.layoutIfNeeded();
        // A row with no frame falls back to an empty rectangle, whose centre is the origin.
        const QRectF frame = view.frameForItem(*path).value_or(QRectF());
        // Example: a frame centred at (300, 1250) in a view scrolled to (0, 1000) gives (300,
        // 250).
        return (frame.center() - view.visibleRect().topLeft()).toPoint();
    }

    void click(std::int64_t track, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(detail->collectionView()->viewport(), Qt::LeftButton, modifiers, rowCentre(track));
    }

    // Presses on the row and keeps the button down: the row is the clicked one until release().
    void press(std::int64_t track) {
        // Kept so release() lets go at the point that was pressed.
        pressed_ = rowCentre(track);
        QTest::mousePress(detail->collectionView()->viewport(), Qt::LeftButton, Qt::NoModifier, pressed_);
    }
    void release() {
        QTest::mouseRelease(detail->collectionView()->viewport(), Qt::LeftButton, Qt::NoModifier, pressed_);
    }

    // Plays the track on the stepped device until the player has announced it (the files are a tenth of a
    // second long: the device stops stepping once the announcement is out and the player plays).
    void playUntilHeard(std::int64_t track) {
        // Logs the player's now-playing notifications from here on, so only announcements made
        // after this call are seen.
        const NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged()});
        controller->playTrack(track);
        ASSERT_TRUE(test_support::runUntil([&] {
            const std::vector<std::int64_t> announced = playback_tests::announcedTracks(posted);
            // Done once the last announcement is the track and the player is playing.
            if (!announced.empty() && announced.back() == track &&
                player->playbackState() == KMRAudioPlayerPlaybackState::playing) {
                return true;
            }
            // Steps the device one cycle at a time, and only when the player is ready to render;
            // otherwise it just polls again.
            if (playback_tests::readyToRender(*player, [] { return true; })) {
                device.device->runCycles(1);
            }
            return false;
        }));
    }

    // What the row's number field shows, once it shows it.
    bool rowShows(std::int64_t track, const std::string &number) {
        return test_support::runUntil([&] {
            const std::shared_ptr<LXAlbumTrackItem> item = itemOf(track);
            // Polls until the row's item exists and its field shows the number.
            return item && item->trackTextField()->stringValue() == number;
        });
    }

    bool perform(const std::string &action, appkit::Object *sender = nullptr) {
        // True when some responder handled the action.
        return detail->tryToPerform(action, sender);
    }

    std::int64_t albumA = 0;
    std::int64_t albumB = 0;
    std::int64_t albumC = 0;
    std::shared_ptr<LXAlbumDetailViewController> detail;
    appkit::Window *window = nullptr;

private:
    QPoint pressed_;
};
