/*
 * A test fixture that shows LXArtistDetailViewController alone in a window over a library of two
 * artists with two tracks each. SetUp resets the scripted alert answers and marks them required.
 * It clears the suppress-removal-alerts default, adds the tracks, opens the library and then shows
 * the controller. Helpers show a list of artist ids and wait for the item count, then reach items
 * by track id through the data source's index paths. Other helpers click items and read the
 * library's selection table and track rows.
 */
#pragma once

#include "tests/support/UITest.h"
#include "tests/ui/artists-playlists/LXArtistClicks.h"
#include "tests/ui/artists-playlists/LXArtistBrowserFixture.h"

#include "ui/artists-playlists/LXArtistDetailViewController.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include <QTest>

// The artist detail in a window of its own over a window library with two artists, A (a1, a2 on album
// "Aa") and B (b1, b2 on album "Bb").
class ArtistDetailTest : public ArtistBrowserTest {
protected:
    void SetUp() override {
        ArtistBrowserTest::SetUp();
        appkit::TestAnswers::reset();
        appkit::TestAnswers::setAnswersRequired(true);
        // Clearing the default means delete: presents the removal alert; the selection test
        // expects exactly one presentation.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            LXArtistDetailViewController::suppressRemovalAlertsKey);
        a1 = addArtistTrack(
            {{.url = "file:///music/a1.flac", .title = "Alpha", .artist = "A", .albumTitle = "Aa"}, 61, 1, 1});
        a2 = addArtistTrack(
            {{.url = "file:///music/a2.flac", .title = "Apex", .artist = "A", .albumTitle = "Aa"}, 62, 1, 2});
        b1 = addArtistTrack(
            {{.url = "file:///music/b1.flac", .title = "Beta", .artist = "B", .albumTitle = "Bb"}, 63, 1, 1});
        b2 = addArtistTrack(
            {{.url = "file:///music/b2.flac", .title = "Bravo", .artist = "B", .albumTitle = "Bb"}, 64, 1, 2});
        // The library is opened only after all four tracks exist, and artist ids are read from the
        // opened library.
        openLibrary();
        artistA = artistOf(a1);
        artistB = artistOf(b1);
        detail = std::make_shared<LXArtistDetailViewController>();
        detail->setLibrary(library);
        window = showInWindow(detail, QSize(600, 700));
        // Stops the test here if showing the window failed, since every helper needs the window.
        ASSERT_FALSE(HasFailure());
    }

    // Closes the window and drops the controller, then drains pending main-loop work. Only then
    // are the alert answers reset and the base fixture's library torn down.
    void TearDown() override {
        closeWindow(window);
        detail.reset();
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
        ArtistBrowserTest::TearDown();
    }

    appkit::CollectionView &view() { return *detail->collectionView(); }

    // Shows the artists and waits until the view shows `items` tracks.
    void show(const std::vector<std::int64_t> &artists, int items) {
        foundation::Array array;
        for (const std::int64_t artist : artists)
            array.push_back(foundation::Value(artist));
        detail->setRepresentedObject(foundation::Value(std::move(array)));
        // items counts tracks across all sections, so {A, B} waits for 4.
        ASSERT_TRUE(test_support::runUntil(
            [&] { return detail->dataSource() && detail->dataSource()->snapshot().numberOfItems() == items; }));
        settle(*library);
    }

    // Settling first lets pending selection writes land; rows come back in insertion order.
    std::vector<std::int64_t> selectionTable() {
        settle(*library);
        return ids(*library, "SELECT track_id FROM selection ORDER BY rowid;");
    }

    // Dereferences the optional path, so the track must be shown.
    appkit::IndexPath pathOf(std::int64_t track) { return *detail->dataSource()->indexPath(track); }

    QWindow *handle() { return window->windowHandle(); }
    QPoint centreOf(std::int64_t track) { return centreOfItem(*window, view(), pathOf(track)); }
    void click(std::int64_t track, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        clickItem(*window, view(), pathOf(track), modifiers);
    }

    // True when exactly one track row has this id, read on the library through sync.
    bool trackExists(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
                   return count(db, "SELECT count(*) FROM track WHERE id = " + std::to_string(track) + ";");
               }) == 1;
    }

    std::int64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0, artistA = 0, artistB = 0;
    std::shared_ptr<LXArtistDetailViewController> detail;
    appkit::Window *window = nullptr;
};
