#include "tests/library/lists/ListsFixture.h"

#include "library/LXTrackLibrary.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <tuple>

using vantordb::Database;

class TrackLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        bravo = addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"});
        alpha = addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"});
        untitled = addTrack({.url = "file:///3", .artist = "Moss", .albumTitle = "Alpine"});
        charlie = addTrack({.url = "file:///4", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        library = makeLibrary();
        tracks = std::make_shared<LXTrackLibrary>(library);
        settle(*library);
    }

    std::vector<std::int64_t> sorted(LXLibrary &window, const LXTrackLibrary &list) {
        return onLibrary(window, [&](Database &db) { return list.sortedTracks(db); });
    }
    std::vector<std::int64_t> sorted() { return sorted(*library, *tracks); }

    void sortBy(LXTrackSortColumn column, bool ascending) {
        library->setTrackSortOrder({column, ascending});
        settle(*library);
    }

    // The order that the sort order's own clause gives, read straight from the collection.
    std::vector<std::int64_t> orderOfClause(const LXTrackSortOrder &order) {
        return ids(*library, "SELECT track_id FROM filtered_collection JOIN track ON track_id = track.id\n" +
                                 order.orderByClause() + ";");
    }

    std::int64_t bravo = 0, alpha = 0, untitled = 0, charlie = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXTrackLibrary> tracks;
};

TEST_F(TrackLibraryTest, TitleOrderPutsUntitledTracksLastInBothDirections) {
    sortBy(LXTrackSortColumn::title, true);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{bravo, charlie, alpha, untitled}));
    sortBy(LXTrackSortColumn::title, false);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{alpha, charlie, bravo, untitled}));
}

// Every column that a window's track list can be sorted by, in both directions, lists every track once in
// the order of its clause.
TEST_F(TrackLibraryTest, EveryColumnAndDirectionListsEveryTrackInTheClausesOrder) {
    for (int raw = 0; raw <= static_cast<int>(LXTrackSortColumn::skipCount); ++raw) {
        for (bool ascending : {true, false}) {
            const LXTrackSortOrder order{static_cast<LXTrackSortColumn>(raw), ascending};
            sortBy(order.sortColumn, order.ascending);
            SCOPED_TRACE(std::string(LXTrackSortColumnRawValue(order.sortColumn)) + (ascending ? " ASC" : " DESC"));
            std::vector<std::int64_t> expected = orderOfClause(order);
            EXPECT_EQ(sorted(), expected);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, (std::vector<std::int64_t>{bravo, alpha, untitled, charlie}));
        }
    }
}

TEST_F(TrackLibraryTest, PositionalReadsAnswerByDisplayPositionAndNothingPastTheEnd) {
    sortBy(LXTrackSortColumn::title, true);
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        EXPECT_EQ(tracks->sortedTrackCount(db), 4);
        EXPECT_EQ(tracks->sortedTrack(0, db), bravo);
        EXPECT_EQ(tracks->sortedTrack(3, db), untitled);
        EXPECT_EQ(tracks->indexOfSortedTrack(alpha, db), 2);
        EXPECT_EQ(tracks->indexOfSortedTrack(9999, db), std::nullopt);
        EXPECT_TRUE(sink.messages().empty());
        EXPECT_EQ(tracks->sortedTrack(4, db), 0);
    });
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Error retrieving sorted track at index 4: "), std::string::npos);
    EXPECT_NE(sink.messages()[0].find("Statement returned no rows"), std::string::npos);
}

TEST_F(TrackLibraryTest, AFilterThatMatchesNothingEmptiesTheList) {
    library->setFilter("nothing matches this");
    settle(*library);
    onLibrary(*library, [&](Database &db) {
        EXPECT_TRUE(tracks->sortedTracks(db).empty());
        EXPECT_EQ(tracks->sortedTrackCount(db), 0);
        EXPECT_EQ(tracks->sortedTrack(0, db), 0);
        EXPECT_EQ(tracks->indexOfSortedTrack(alpha, db), std::nullopt);
    });
}

TEST_F(TrackLibraryTest, OnlyChangesOfTracksRebuildTheList) {
    const std::vector<std::tuple<std::string, bool>> cases{
        {"album", false}, {"artist", false}, {"playlist", false}, {"playlist_entry", false}, {"track", true}};
    for (const auto &[table, rebuilds] : cases) {
        SCOPED_TRACE(table);
        mark(*library, "sorted_track");
        postCollectionChanges(*library, {{table, {{RowChangeType::update, {1}}}}});
        EXPECT_EQ(isMarked(*library, "sorted_track"), !rebuilds);
    }
}

TEST_F(TrackLibraryTest, ACollectionChangeReachesTheListBeforeTheLibraryAnnouncesIt) {
    NotificationLog log(library.get(), {LXLibraryChanged()});
    const std::int64_t added = addTrack({.url = "file:///5", .title = "aardvark"});
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return tracks->indexOfSortedTrack(added, db); }),
              std::optional<std::int64_t>(4));
}

TEST_F(TrackLibraryTest, AFailedRebuildKeepsThePreviousOrder) {
    sortBy(LXTrackSortColumn::title, true);
    const std::vector<std::int64_t> before = sorted();
    oslog::CaptureSink sink;
    // The playlist order names playlist_entry, which a window's track list does not join.
    sortBy(LXTrackSortColumn::playlist, true);
    EXPECT_EQ(sorted(), before);
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return tracks->sortedTrack(1, db); }), charlie);
    bool logged = false;
    for (const std::string &message : sink.messages()) {
        logged = logged || message.find("Error creating sorted track table: ") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// The statements are prepared after the first rebuild; when it failed they are prepared after the next
// successful one.
TEST_F(TrackLibraryTest, AListWhoseFirstRebuildFailedRecoversWithTheNextOne) {
    const std::shared_ptr<LXLibrary> window = makeLibrary();
    window->setTrackSortOrder({LXTrackSortColumn::playlist, true});
    settle(*window);
    const auto list = std::make_shared<LXTrackLibrary>(window);
    settle(*window);
    EXPECT_EQ(onLibrary(*window, [&](Database &db) { return list->sortedTrackCount(db); }), 0);

    window->setTrackSortOrder({LXTrackSortColumn::title, false});
    settle(*window);
    onLibrary(*window, [&](Database &db) {
        EXPECT_EQ(list->sortedTracks(db), (std::vector<std::int64_t>{alpha, charlie, bravo, untitled}));
        EXPECT_EQ(list->sortedTrackCount(db), 4);
        EXPECT_EQ(list->sortedTrack(2, db), bravo);
        EXPECT_EQ(list->indexOfSortedTrack(charlie, db), 1);
    });
}

TEST_F(TrackLibraryTest, TwoWindowsSortIndependently) {
    const std::shared_ptr<LXLibrary> other = makeLibrary();
    const auto otherTracks = std::make_shared<LXTrackLibrary>(other);
    sortBy(LXTrackSortColumn::title, true);
    other->setTrackSortOrder({LXTrackSortColumn::title, false});
    settle(*other);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{bravo, charlie, alpha, untitled}));
    EXPECT_EQ(sorted(*other, *otherTracks), (std::vector<std::int64_t>{alpha, charlie, bravo, untitled}));

    other->setFilter("Charlie");
    settle(*other);
    EXPECT_EQ(sorted(*other, *otherTracks), (std::vector<std::int64_t>{charlie}));
    EXPECT_EQ(sorted().size(), 4u);
}
