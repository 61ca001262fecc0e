/*
 * Runs a scripted series of library writes, filter changes and a track insert against a shown
 * album detail, and after each one compares the detail with a fresh snapshot build from the
 * library: its rows, its sections, every header and row view it has made, and the summary line.
 * firstDifference returns a short description of the first mismatch, or an empty string, and
 * expectCurrent polls it before and after the library settles. A second fixture builds the albums
 * split view from the interface registry, selects two albums, plays and pauses a track and saves a
 * screenshot. Its TearDown stops the player and settles before closing and deleting the window it
 * owns.
 */
#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "ui/albums/LXAlbumAlbumHeader.h"
#include "ui/albums/LXAlbumAndDetailSplitViewController.h"
#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/albums/LXAlbumViewController.h"

#include "library/LXLibraryCaching.h"

#include "platform/appkit/InterfaceRegistry.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

namespace {

// The detail after each step of a run of library changes: its sections and rows are those a fresh build
// finds, and every made row, header and the summary line show what the library holds now.
class AlbumDetailScriptedChangesTest : public AlbumDetailViewTest {
protected:
    // What a row of the track shows, from the library as it is.
    LXAlbumTrackItemContent expectedRow(std::int64_t track) {
        // Reads the track's summary straight from the database and builds the content a row would
        // show if the track were not now playing and the player were stopped, as it stays through
        // the scripted test.
        const std::optional<LXTrackSummary> summary = onLibrary(*library, [&](vantordb::Database &db) {
            return trackSummaryForTrack(db, library->selectTrackSummaryForTrackIDSQLKey, track);
        });
        return LXAlbumTrackItemContentFor(summary, false, KMRAudioPlayerPlaybackState::stopped);
    }

    // Album, artist and summary texts, in that order; the mismatch message below uses entries 0
    // and 2.
    static std::vector<std::string> headerTexts(const LXAlbumAlbumHeader &header) {
        return {header.albumTextField()->stringValue(), header.artistTextField()->stringValue(),
                header.summaryTextField()->stringValue()};
    }

    // The first difference between what the detail shows and what the library holds for the albums: the
    // sections and rows of a fresh build, the made headers and rows, the summary line. Empty when none.
    std::string firstDifference(const std::vector<std::int64_t> &albums) {
        const LXAlbumDetailSnapshot expected = freshBuild(albums);
        // Rows are compared as one flat list in display order, before sections, so any change in
        // track order is reported as "rows".
        if (rows() != expected.itemIdentifiers()) {
            return "rows";
        }
        const std::vector<LXAlbumDetailSection> sections = expected.sectionIdentifiers();
        // Sections are read from the shown snapshot rather than from views, so sections scrolled
        // out of view are checked here too.
        if (detail->dataSource()->snapshot().sectionIdentifiers() != sections) {
            return "sections";
        }
        appkit::CollectionView &view = *detail->collectionView();
        // Layout first makes the views for the visible area, so the header and item lookups below
        // can find them.
        view.layoutIfNeeded();
        int headersSeen = 0;
        for (int index = 0; index < static_cast<int>(sections.size()); ++index) {
            auto *header = dynamic_cast<LXAlbumAlbumHeader *>(
                view.supplementaryView(appkit::collectionElementKindSectionHeader, {index, 0}));
            // Only headers the view has made are checked; a section out of view has none and is
            // skipped.
            if (header == nullptr) {
                continue;
            }
            ++headersSeen;
            // A fresh header configured from the expected section's summary gives the texts a
            // correct header shows, so the format is not repeated in the test.
            LXAlbumAlbumHeader reference;
            reference.configure(sections[static_cast<std::size_t>(index)].summary);
            if (headerTexts(*header) != headerTexts(reference)) {
                return "header of section " + std::to_string(index) + ": " + headerTexts(*header)[0] + " / " +
                       headerTexts(*header)[2];
            }
        }
        // At least one header must have been made, or the loop above would pass without checking
        // anything.
        if (headersSeen == 0) {
            return "no header";
        }
        int rowsSeen = 0;
        for (const std::int64_t track : expected.itemIdentifiers()) {
            const std::optional<appkit::IndexPath> path = detail->dataSource()->indexPath(track);
            // A track missing from the shown snapshot has no index path, and an item off screen is
            // not made; both are skipped here.
            const auto item = path ? std::dynamic_pointer_cast<LXAlbumTrackItem>(view.itemAtIndexPath(*path)) : nullptr;
            if (!item) {
                continue;
            }
            ++rowsSeen;
            const LXAlbumTrackItemContent content = expectedRow(track);
            if (item->textField()->stringValue() != content.title ||
                item->trackTextField()->stringValue() != content.number ||
                item->durationTextField()->stringValue() != content.duration) {
                return "row of track " + std::to_string(track) + ": " + item->trackTextField()->stringValue() + " " +
                       item->textField()->stringValue() + " " + item->durationTextField()->stringValue();
            }
        }
        // The rows checked must match the number of visible positions; fewer means a visible
        // position had no made track item for an expected track.
        if (rowsSeen != static_cast<int>(view.indexPathsForVisibleItems().size())) {
            return "visible rows not made";
        }
        // Totals are read for every given album, including any with no section, so the summary
        // line counts those too.
        const LXAlbumDetailTotals totals =
            onLibrary(*library, [&](vantordb::Database &db) { return albumDetailTotals(db, albums); });
        if (detail->textField()->stringValue() != albumDetailSummaryLine(totals)) {
            return "summary line: " + detail->textField()->stringValue();
        }
        return {};
    }

    // Waits until the detail shows the library as it is now, and again once the library's work has settled
    // (a first match may come from a window library that had not yet heard of the change).
    void expectCurrent(const std::vector<std::int64_t> &albums, const std::string &step) {
        // Holds the last mismatch, so that a timed-out wait reports what still differed.
        std::string difference;
        const auto current = [&] {
            difference = firstDifference(albums);
            return difference.empty();
        };
        EXPECT_TRUE(test_support::runUntil(current)) << step << ": " << difference;
        // The second wait catches a detail that matched early and was then changed by late library
        // work.
        ASSERT_TRUE(settled());
        EXPECT_TRUE(test_support::runUntil(current)) << step << ": " << difference;
    }

    void change(const std::string &sql, const std::vector<vantordb::DatabaseValue> &values) {
        // The detail is never told of the write; it must notice the change through the library on
        // its own.
        write([&](vantordb::Database &db) { db.execute(sql, values); });
    }
};

using Value = vantordb::DatabaseValue;

TEST_F(AlbumDetailScriptedChangesTest, AfterEachChangeTheRowsHeadersAndSummaryLineAreCurrent) {
    showWindow();
    // A taller window makes more rows visible, so the row checks cover more tracks.
    window->resize(600, 900);
    // Fatal mode makes any inconsistent signal from the detail's item model fail the test at once,
    // during any of the changes below.
    const QAbstractItemModelTester tester(&detail->dataSource()->model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::vector<std::int64_t> albums = {albumA, albumB, albumC};
    show(albums);
    expectCurrent(albums, "shown");

    struct Step {
        const char *name;
        std::function<void()> run;
    };
    // Set by the insert step and read by a later step and the final check, hence captured by
    // reference.
    std::int64_t inserted = 0;
    // Steps run in order and build on each other, so reordering them changes what each one tests.
    const Step steps[] = {
        {"retitle a track", [&] { change("UPDATE track SET title = 'Retitled' WHERE id = ?1;", {Value(a1)}); }},
        {"retitle and renumber another",
         [&] { change("UPDATE track SET title = NULL, track_number = 7 WHERE id = ?1;", {Value(a4)}); }},
        {"move a track to the other album",
         [&] {
             // After this step b2 belongs to albumA, which a later step relies on.
             change("UPDATE track SET album_id = ?1 WHERE id = ?2;", {Value(albumA), Value(b2)});
         }},
        {"rename an album", [&] { change("UPDATE album SET title = 'Beta Renamed' WHERE id = ?1;", {Value(albumB)}); }},
        {"change a duration", [&] { change("UPDATE track SET duration = 321.5 WHERE id = ?1;", {Value(c1)}); }},
        {"delete a track", [&] { change("DELETE FROM track WHERE id = ?1;", {Value(a3)}); }},
        {"insert a track",
         [&] {
             // The final check expects this track to end up in albumC.
             inserted = addTrack({.url = "file:///c3",
                                  .title = "Foxtrot",
                                  .artist = "Cat",
                                  .albumTitle = "Comp",
                                  .albumArtist = "Various",
                                  .compilation = true});
         }},
        {"filter", [&] { library->setFilter("o"); }},
        {"retitle under the filter",
         [&] { change("UPDATE track SET title = 'Bravo Two' WHERE id = ?1;", {Value(b1)}); }},
        {"move the last track out of an album",
         [&] {
             // b2 left albumB earlier, so this empties albumB: its section must go while the
             // summary line still counts it among the given albums.
             change("UPDATE track SET album_id = ?1 WHERE id = ?2;", {Value(albumC), Value(b1)});
         }},
        {"clear the filter", [&] { library->setFilter(std::nullopt); }},
        {"retitle the inserted track",
         [&] { change("UPDATE track SET title = 'Golf Two' WHERE id = ?1;", {Value(inserted)}); }},
    };
    // A failed ASSERT inside expectCurrent returns only from that call, so the later steps still
    // run and each failure names its step.
    for (const Step &step : steps) {
        step.run();
        expectCurrent(albums, step.name);
    }
    EXPECT_EQ(albumContaining(inserted), albumC);
}

// The albums view as a window shows it: the grid with two albums selected beside their tracks in the detail,
// one of them paused.
class AlbumDetailSplitViewScreenshotTest : public AlbumDetailViewTest {
protected:
    void SetUp() override {
        AlbumDetailViewTest::SetUp();
        // Registering lets the split controller be instantiated by name in the test.
        registerAlbumInterfaces(appkit::InterfaceRegistry::shared());
    }
    void TearDown() override {
        // The player's last notifications are handled while the detail still has its view.
        player->stop();
        settled();
        // The window is closed and deleted before the split controller is released and the base
        // fixture tears down.
        if (splitWindow_ != nullptr) {
            splitWindow_->close();
            delete splitWindow_;
        }
        split_.reset();
        AlbumDetailViewTest::TearDown();
    }

    // Created raw in the test and deleted only in TearDown.
    appkit::Window *splitWindow_ = nullptr;
    std::shared_ptr<LXAlbumAndDetailSplitViewController> split_;
};

TEST_F(AlbumDetailSplitViewScreenshotTest, Screenshot) {
    split_ = appkit::InterfaceRegistry::shared().instantiate<LXAlbumAndDetailSplitViewController>(
        "LXAlbumAndDetailSplitViewController");
    split_->setLibrary(library);
    // Without animations, the layout after a selection is final once the test stops waiting.
    split_->setAnimateTransitions(false);
    splitWindow_ = new appkit::Window;
    splitWindow_->setContentViewController(split_);
    splitWindow_->resize(1000, 640);
    ASSERT_TRUE(test_support::activate(splitWindow_));
    test_support::runUntilIdle();
    const auto grid = std::dynamic_pointer_cast<LXAlbumViewController>(split_->gridController());
    detail = std::dynamic_pointer_cast<LXAlbumDetailViewController>(split_->detailController());
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(detail, nullptr);
    // The grid must hold albums before selectAlbums can select any.
    ASSERT_TRUE(test_support::runUntil([&] { return grid->dataSource()->snapshot().numberOfItems() > 0; }));

    grid->selectAlbums({albumA, albumB}, false, false);
    ASSERT_TRUE(waitForRowsOf({albumA, albumB}));
    // The track is paused only after it is heard, and the paused glyph is awaited, so the
    // screenshot shows the paused state.
    playUntilHeard(a2);
    ASSERT_TRUE(player->pause());
    ASSERT_TRUE(rowShows(a2, LXAlbumTrackPausedGlyph));
    ASSERT_TRUE(settled());
    // Scrolling to the first item puts the top of the first section at the top of the screenshot.
    detail->collectionView()->scrollToItems({{0, 0}}, appkit::CollectionViewScrollPosition::top);
    detail->collectionView()->layoutIfNeeded();
    test_support::runUntilIdle();
    // The grid must still hold both albums selected after playback, or the screenshot would not
    // show two albums.
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths().size(), 2u);
    test_support::saveTestArtefact(splitWindow_->grab().toImage(), "album-split-view-two-albums-paused");
}

} // namespace
