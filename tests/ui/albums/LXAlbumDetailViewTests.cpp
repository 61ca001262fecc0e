#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "library/LXLibraryNames.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace {

using State = KMRAudioPlayerPlaybackState;

TEST_F(AlbumDetailViewTest, ShowsTheAlbumsTracksInSectionsWithTheSummaryLine) {
    showWindow();
    show({albumB, albumA});
    const std::vector<LXAlbumDetailSection> sections = detail->dataSource()->snapshot().sectionIdentifiers();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].album, albumB);
    EXPECT_EQ(sections[1].album, albumA);
    const LXAlbumDetailTotals totals = onLibrary(*library, [&](vantordb::Database &db) {
        return albumDetailTotals(db, {albumB, albumA});
    });
    EXPECT_TRUE(
        test_support::runUntil([&] { return detail->textField()->stringValue() == albumDetailSummaryLine(totals); }));

    for (const foundation::Value &value : {foundation::Value(), foundation::Value("text"), albumsValue({})}) {
        detail->setRepresentedObject(value);
        EXPECT_TRUE(test_support::runUntil([&] { return rows().empty(); }));
        EXPECT_TRUE(settled());
        EXPECT_EQ(detail->textField()->stringValue(), "");
        EXPECT_EQ(detail->dataSource()->snapshot().numberOfSections(), 0);
    }
}

TEST_F(AlbumDetailViewTest, TheSelectionTableHoldsExactlyWhatIsShownSelected) {
    showWindow();
    show({albumA, albumB});
    click(b1);
    click(a1, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    // Display order, whichever was clicked first.
    EXPECT_EQ(selectionTable(), (std::vector<std::int64_t>{a1, b1}));

    // Album A deselected in the grid: its rows go, and with them a1 from the table.
    show({albumB});
    EXPECT_EQ(detail->selectedTrackIDs(), std::vector<std::int64_t>{b1});
    EXPECT_EQ(selectionTable(), std::vector<std::int64_t>{b1});

    foundation::UserDefaults::standardUserDefaults().setBool(true, "Suppress Track Removal Alerts");
    EXPECT_TRUE(perform("delete:"));
    ASSERT_TRUE(test_support::runUntil([&] { return allTracks().size() == 8; }));
    const std::vector<std::int64_t> left = allTracks();
    EXPECT_EQ(std::count(left.begin(), left.end(), b1), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), a1), 1);
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Track Removal Alerts");
}

TEST_F(AlbumDetailViewTest, PlaylistCommandsSentRightAfterAClickActOnTheClickedTracks) {
    showWindow();
    show({albumA, albumB});
    click(a2);
    ASSERT_TRUE(settled());

    app_tests::QueueGate gate;
    gate.hold(*library->databaseQueue()->queue());
    click(a1);
    click(b1, Qt::ControlModifier);
    EXPECT_TRUE(perform("createPlaylistWithSelection:"));
    // Whatever the command gave the collection's queue has run by now, with the clicks' writes still held.
    drainCollection();
    gate.open();
    ASSERT_TRUE(settled());
    std::vector<std::int64_t> entries;
    ASSERT_TRUE(test_support::runUntil([&] {
        entries = sync([](vantordb::Database &db) {
            return db
                .prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = (SELECT max(id) FROM playlist) "
                         "AND playlist_id > 2 ORDER BY position;")
                ->column<std::int64_t>(0);
        });
        return !entries.empty();
    }));
    EXPECT_EQ(entries, (std::vector<std::int64_t>{a1, b1}));
}

TEST_F(AlbumDetailViewTest, AnEditedTitleIsRedrawn) {
    showWindow();
    show({albumA});
    const std::shared_ptr<LXAlbumTrackItem> item = itemOf(a1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->textField()->stringValue(), "Two");
    write([&](vantordb::Database &db) {
        db.prepare("UPDATE track SET title = 'Retitled' WHERE id = ?1;")->bind(a1, 1).execute();
    });
    EXPECT_TRUE(test_support::runUntil([&] {
        const std::shared_ptr<LXAlbumTrackItem> shown = itemOf(a1);
        return shown && shown->textField()->stringValue() == "Retitled";
    }));
}

} // namespace
