/*
 * Checks that each track and album sort column converts to and from its raw text and hashes like
 * it, that sort orders compare by column and direction, and that their clauses are bare ORDER BY
 * text. The fixture builds a library schema, inserts tracks labelled by URL, rebuilds
 * filtered_collection from every track on each query, and appends an order's clause to the
 * statements for the track list, a smart playlist, a playlist and the album grid. Each statement's
 * result order is then read back as labels and compared with the expected list.
 */
#include "library/LXAlbumSortOrder.h"
#include "library/LXTrackSortOrder.h"

#include "tests/library/support/LibraryFixture.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseValue;

namespace {

using Column = LXTrackSortColumn;
using Labels = std::vector<std::string>;

// Each track column paired with its raw text. The first test checks every pair in both directions,
// and the clause test builds an order from every column in both directions.
const std::vector<std::pair<Column, std::string>> trackColumns = {
    {Column::title, "title"},
    {Column::track, "track_number"},
    {Column::disc, "disc_number"},
    {Column::artist, "artist_name"},
    {Column::albumArtist, "album_artist_name"},
    {Column::album, "album_title"},
    {Column::composer, "composer_name"},
    {Column::genre, "genre_name"},
    {Column::bpm, "beats_per_minute"},
    {Column::duration, "duration"},
    {Column::formatName, "format_name"},
    {Column::channelCount, "channel_count"},
    {Column::bitDepth, "bit_depth"},
    {Column::sampleRate, "sample_rate"},
    {Column::bitrate, "bitrate"},
    {Column::rating, "rating"},
    {Column::dateAdded, "date_added"},
    {Column::firstPlayed, "first_played"},
    {Column::lastPlayed, "last_played"},
    {Column::playCount, "play_count"},
    {Column::lastSkipped, "last_skipped"},
    {Column::skipCount, "skip_count"},
    {Column::playlist, "playlist_entry_id"},
    {Column::smartPlaylist, "smart_playlist_entry_id"},
};

TEST(SortColumnTest, RawValuesMatchExactlyAndHashAsTheirText) {
    // Stops the test if the table no longer has 24 entries, so an added or dropped row is noticed
    // here instead of silently shrinking the loops below.
    ASSERT_EQ(trackColumns.size(), 24U);
    for (const auto &[column, rawValue] : trackColumns) {
        EXPECT_EQ(LXTrackSortColumnRawValue(column), rawValue);
        EXPECT_EQ(LXTrackSortColumnFromRawValue(rawValue), column) << rawValue;
        // A column hashes exactly as its raw text does when hashed as a string_view.
        EXPECT_EQ(std::hash<Column>{}(column), std::hash<std::string_view>{}(rawValue));
    }
    EXPECT_EQ(LXTrackSortColumnFromRawValue("channel_count"), Column::channelCount);
    // Lookup is exact: a case change, a trailing space, the empty string, the prefix "track" of
    // "track_number" and the enumerator-style spelling "smartPlaylist" all give nullopt.
    for (const char *other : {"Title", "title ", "", "track", "smartPlaylist"}) {
        EXPECT_EQ(LXTrackSortColumnFromRawValue(other), std::nullopt) << '"' << other << '"';
    }

    EXPECT_EQ(LXAlbumSortColumnRawValue(LXAlbumSortColumn::title), "title");
    EXPECT_EQ(LXAlbumSortColumnRawValue(LXAlbumSortColumn::artist), "artist_name");
    EXPECT_EQ(LXAlbumSortColumnFromRawValue("title"), LXAlbumSortColumn::title);
    EXPECT_EQ(LXAlbumSortColumnFromRawValue("artist_name"), LXAlbumSortColumn::artist);
    // The album artist column's raw text is "artist_name", so the short form "artist" is rejected.
    EXPECT_EQ(LXAlbumSortColumnFromRawValue("artist"), std::nullopt);
    EXPECT_EQ(LXAlbumSortColumnFromRawValue("Title"), std::nullopt);
    EXPECT_EQ(std::hash<LXAlbumSortColumn>{}(LXAlbumSortColumn::artist), std::hash<std::string_view>{}("artist_name"));
}

// Equality takes both the column and the direction into account; changing either one makes two
// orders unequal.
TEST(SortColumnTest, SortOrdersAreEqualOnlyInColumnAndDirection) {
    EXPECT_EQ((LXTrackSortOrder{Column::rating, false}), (LXTrackSortOrder{Column::rating, false}));
    EXPECT_NE((LXTrackSortOrder{Column::rating, false}), (LXTrackSortOrder{Column::rating, true}));
    EXPECT_NE((LXTrackSortOrder{Column::rating, true}), (LXTrackSortOrder{Column::bpm, true}));
    EXPECT_EQ((LXAlbumSortOrder{LXAlbumSortColumn::title, true}), (LXAlbumSortOrder{LXAlbumSortColumn::title, true}));
    EXPECT_NE((LXAlbumSortOrder{LXAlbumSortColumn::title, true}), (LXAlbumSortOrder{LXAlbumSortColumn::title, false}));
    EXPECT_NE((LXAlbumSortOrder{LXAlbumSortColumn::title, true}), (LXAlbumSortOrder{LXAlbumSortColumn::artist, true}));
}

// Every clause must start with "ORDER BY " and end without ";" or a newline, because the fixture
// splices it after its own FROM and WHERE text and then appends ";" itself.
TEST(SortColumnTest, ClausesAreBareOrderByClauses) {
    for (const auto &[column, rawValue] : trackColumns) {
        for (bool ascending : {true, false}) {
            const std::string clause = LXTrackSortOrder{column, ascending}.orderByClause();
            EXPECT_TRUE(clause.starts_with("ORDER BY ")) << clause;
            EXPECT_FALSE(clause.ends_with(";") || clause.ends_with("\n")) << clause;
        }
    }
    // The album clauses that the album grid's statement is written for.
    EXPECT_EQ((LXAlbumSortOrder{LXAlbumSortColumn::title, false}.orderByClause()),
              "ORDER BY ifnull(album.sort_title, iif(length(album.title) == 0, NULL, album.title)) DESC NULLS LAST,\n"
              "         ifnull(album.artist_sort_name, album.artist_name) ASC NULLS LAST");
    // The direction applies only to the first term; the second term breaks ties ascending. In the
    // title clause, iif turns an empty title into NULL, so NULLS LAST puts untitled albums at the
    // end.
    EXPECT_EQ((LXAlbumSortOrder{LXAlbumSortColumn::artist, true}.orderByClause()),
              "ORDER BY ifnull(album.artist_sort_name, album.artist_name) ASC NULLS LAST,\n"
              "         ifnull(album.sort_title, iif(length(album.title) == 0, NULL, album.title)) ASC NULLS LAST");
}

// A library database in memory, with a window's filtered_collection over every track, and the statements
// that append the clauses: the track list's, a smart playlist's, a playlist's and the album grid's.
class SortOrderTest : public ::testing::Test {
protected:
    // Foreign keys are switched on before the schema is created, and the whole schema is built
    // inside one transaction.
    void SetUp() override {
        db.execute("PRAGMA foreign_keys = ON;");
        db.transaction(&LXCollection::createSchema);
    }

    // Inserts a track named by its URL "file:///<label>", then sets the given columns of its row.
    std::int64_t track(const std::string &label, TrackSpec spec,
                       const std::vector<std::pair<std::string, DatabaseValue>> &columns = {}) {
        // The label becomes the track's URL, and it is recorded in labels so result ids can be
        // turned back into labels.
        spec.url = "file:///" + label;
        const std::int64_t id = insertTrack(db, spec);
        for (const auto &[column, value] : columns) {
            set(id, column, value);
        }
        labels[id] = label;
        return id;
    }

    void set(std::int64_t id, const std::string &column, const DatabaseValue &value) {
        // SQL cannot bind an identifier, so the column name is spliced into the text; the value
        // and the id are bound as ?1 and ?2.
        db.execute("UPDATE track SET " + column + " = ?1 WHERE id = ?2;", {value, DatabaseValue(id)});
    }

    void filter() {
        // The table is rebuilt on every query, so it reflects any set() calls made since the
        // tracks were inserted, including their album and apparent artist ids.
        db.execute("DROP TABLE IF EXISTS filtered_collection;");
        db.execute("CREATE TABLE filtered_collection AS "
                   "SELECT id track_id, album_id, apparent_artist_id artist_id FROM track;");
    }

    Labels labelled(const std::vector<std::int64_t> &ids) {
        Labels result;
        for (std::int64_t id : ids) {
            // at() throws for an id that was not inserted through track().
            result.push_back(labels.at(id));
        }
        return result;
    }

    // The window's track list in the order.
    Labels sortedTracks(const LXTrackSortOrder &order) {
        filter();
        db.execute("DROP TABLE IF EXISTS sorted_track;");
        // CREATE TABLE AS inserts the rows in the clause's order, and the test relies on rowid
        // following that insertion order when it reads the table back.
        db.prepare("CREATE TABLE sorted_track AS\nSELECT track_id\n  FROM filtered_collection\n  JOIN track\n"
                   "    ON track_id = track.id\n" +
                   order.orderByClause() + ";")
            ->execute();
        return labelled(db.prepare("SELECT track_id FROM sorted_track ORDER BY rowid;")->column<std::int64_t>(0));
    }

    // The tracks of a smart playlist holding every track, its entries stored in the reverse of the ids.
    Labels smartPlaylistTracks(const LXTrackSortOrder &order) {
        filter();
        // Clears any earlier smart playlist so that id 7 can be inserted again on every call.
        db.execute("DELETE FROM smart_playlist;");
        db.execute(
            "INSERT INTO smart_playlist (id, title, maximum_results, selection_criterion) VALUES (7, 'S', 5, 1);");
        // Entries are inserted for the highest track id first. With p1, p2 and p3 inserted in that
        // order, p3's entry is stored first, so the smartPlaylist column ascending gives p3, p2,
        // p1.
        db.execute("INSERT INTO smart_playlist_entry (track_id, smart_playlist_id) "
                   "SELECT id, 7 FROM track ORDER BY id DESC;");
        db.execute("DROP TABLE IF EXISTS smart_playlist_tracks;");
        const std::shared_ptr<vantordb::Statement> create =
            db.prepare("CREATE TABLE smart_playlist_tracks AS\n  SELECT smart_playlist_entry.track_id\n"
                       "    FROM smart_playlist_entry\n    JOIN filtered_collection\n"
                       "      ON smart_playlist_entry.track_id = filtered_collection.track_id\n    JOIN track\n"
                       "      ON filtered_collection.track_id = track.id\n   WHERE smart_playlist_id = ?1\n" +
                       order.orderByClause() + ";");
        create->bind(std::int64_t{7}, 1);
        create->execute();
        return labelled(
            db.prepare("SELECT track_id FROM smart_playlist_tracks ORDER BY rowid;")->column<std::int64_t>(0));
    }

    // A playlist's tracks, entry by entry.
    Labels playlistTracks(const std::vector<std::int64_t> &entries, const LXTrackSortOrder &order) {
        filter();
        // Playlist id 3 is inserted on each call, so callers delete it between calls.
        db.execute("INSERT INTO playlist (id, title) VALUES (3, 'P');");
        for (std::int64_t entry : entries) {
            // Each entry is its own row, so a track listed twice comes back twice.
            db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (?1, 3);", {DatabaseValue(entry)});
        }
        const std::shared_ptr<vantordb::Statement> select =
            db.prepare("  SELECT track.id\n    FROM playlist_entry\n    JOIN filtered_collection\n"
                       "      ON playlist_entry.track_id = filtered_collection.track_id\n    JOIN track\n"
                       "      ON filtered_collection.track_id = track.id\n   WHERE playlist_id = ?1\n" +
                       order.orderByClause() + ";");
        select->bind(std::int64_t{3}, 1);
        return labelled(select->column<std::int64_t>(0));
    }

    // The album grid in the order; albums are labelled by the label of their first track.
    Labels sortedAlbums(const LXAlbumSortOrder &order) {
        filter();
        db.execute("DROP TABLE IF EXISTS sorted_album;");
        // DISTINCT is needed because filtered_collection holds one row per track, so an album
        // appears once for each of its tracks.
        db.prepare("CREATE TABLE sorted_album AS\n   SELECT DISTINCT album_id\n    FROM filtered_collection\n"
                   "    JOIN album\n      ON album_id = album.id\n" +
                   order.orderByClause() + ";")
            ->execute();
        // An album is labelled by its track with the smallest id.
        return labelled(db.prepare("SELECT (SELECT min(id) FROM track WHERE album_id = sorted_album.album_id) "
                                   "FROM sorted_album ORDER BY rowid;")
                            ->column<std::int64_t>(0));
    }

    // Both statements that take every track column give the same order.
    Labels sorted(Column column, bool ascending) {
        // Both statements must agree. EXPECT rather than ASSERT reports a mismatch and still
        // returns the track list's order for the caller to check.
        const Labels tracks = sortedTracks({column, ascending});
        EXPECT_EQ(smartPlaylistTracks({column, ascending}), tracks) << LXTrackSortColumnRawValue(column);
        return tracks;
    }

    Database db;
    // Maps each inserted track id to its label.
    std::map<std::int64_t, std::string> labels;
};

TEST_F(SortOrderTest, TitlesSortBySortTitleWithMissingTitlesLastAndTheFileInTheChosenDirection) {
    track("t5", {.title = "b", .albumTitle = "M"});
    track("t1", {.title = "b", .albumTitle = "M"});
    track("t2", {.albumTitle = "Z"});
    track("t6", {.albumTitle = "A"});
    track("t3", {.albumTitle = "A"});
    // t4's sort_title "a" outranks its title "Zed", so t4 sorts first ascending.
    track("t4", {.title = "Zed", .albumTitle = "M"}, {{"sort_title", DatabaseValue("a")}});

    // The tied "b" titles are ordered by file, t1 before t5. The untitled tracks stay last,
    // ordered by album (A before Z) and then by file.
    EXPECT_EQ(sorted(Column::title, true), (Labels{"t4", "t1", "t5", "t3", "t6", "t2"}));
    // Descending flips the files within a tie (t5 before t1, t6 before t3), but the untitled
    // tracks stay last and album A still precedes Z.
    EXPECT_EQ(sorted(Column::title, false), (Labels{"t5", "t1", "t4", "t6", "t3", "t2"}));
}

// Every column holding one value per track: missing values last both ways, ties album by album, disc by
// disc, track by track, then by file ascending whatever the direction.
TEST_F(SortOrderTest, ValueColumnsPutMissingValuesLastAndReadTiesAlbumByAlbum) {
    struct Case {
        Column column;
        std::string sqlColumn;
        bool nullable;
    };
    const std::vector<Case> cases = {
        {Column::composer, "composer_name", true},   {Column::genre, "genre_name", true},
        {Column::bpm, "beats_per_minute", true},     {Column::duration, "duration", true},
        {Column::formatName, "format_name", true},   {Column::channelCount, "channel_count", true},
        {Column::bitDepth, "bit_depth", true},       {Column::sampleRate, "sample_rate", true},
        {Column::bitrate, "bitrate", true},          {Column::rating, "rating", true},
        {Column::dateAdded, "date_added", false},    {Column::firstPlayed, "first_played", true},
        {Column::lastPlayed, "last_played", true},   {Column::playCount, "play_count", false},
        {Column::lastSkipped, "last_skipped", true}, {Column::skipCount, "skip_count", false},
    };
    struct Row {
        const char *label;
        const char *album;
        int disc;
        int number;
        std::optional<int> value;
    };
    // Ordering the value-2 ties: v3 (album A, disc 1, track 1) comes before v2 (A, 1, 2), and both
    // come before album B. v0 and v1 tie completely and fall back to their files, v0 then v1.
    const std::vector<Row> rows = {
        {"v1", "B", 1, 1, 2}, {"v2", "A", 1, 2, 2}, {"v3", "A", 1, 1, 2}, {"v4", "A", 2, 1, std::nullopt},
        {"v5", "C", 1, 1, 5}, {"v6", "A", 1, 1, 1}, {"v0", "B", 1, 1, 2},
    };
    std::vector<std::int64_t> ids;
    for (const Row &row : rows) {
        ids.push_back(track(row.label, {.title = "Same", .albumTitle = row.album},
                            {{"disc_number", DatabaseValue(row.disc)}, {"track_number", DatabaseValue(row.number)}}));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqlColumn);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            // A row without a value gets NULL in a nullable column but 0 in the others.
            const std::optional<int> value =
                rows[index].value ? rows[index].value : (c.nullable ? std::nullopt : std::optional(0));
            set(ids[index], c.sqlColumn, value ? DatabaseValue(*value) : DatabaseValue());
        }
        if (c.nullable) {
            // The nullable order is v6 (1), then the value-2 group, then v5 (5), with v4's NULL
            // last.
            EXPECT_EQ(sorted(c.column, true), (Labels{"v6", "v3", "v2", "v0", "v1", "v5", "v4"}));
        } else {
            // Here v4 holds 0, so it comes first instead of last.
            EXPECT_EQ(sorted(c.column, true), (Labels{"v4", "v6", "v3", "v2", "v0", "v1", "v5"}));
        }
        // Descending, the ties keep the same ascending order, v3, v2, v0, v1. v4 ends up last in
        // both cases, as NULL or as the smallest value 0.
        EXPECT_EQ(sorted(c.column, false), (Labels{"v5", "v3", "v2", "v0", "v1", "v6", "v4"}));
        set(ids[0], c.sqlColumn, c.nullable ? DatabaseValue() : DatabaseValue(0));
    }
}

// Ties on album fall back to disc and then track, with a missing disc or track last. n5 (disc 2)
// precedes n4 (no disc) in Alpha, and n2 precedes n3 on file since both are disc 1, track 1.
TEST_F(SortOrderTest, NameAndNumberColumnsUseSortNamesAndKeepCompilationsTogether) {
    track("n1", {.title = "One", .artist = "The Zoo", .albumTitle = "Hits"},
          {{"artist_sort_name", DatabaseValue("Zoo")},
           {"album_artist_name", DatabaseValue("Band")},
           {"album_artist_sort_name", DatabaseValue("Band")},
           {"disc_number", DatabaseValue(1)},
           {"track_number", DatabaseValue(2)}});
    // n2 and n5 share the artist Abe, so they tie in the artist orders and fall back to album:
    // Alpha (n5) comes before Hits (n2) in both directions.
    track("n2", {.title = "Two", .artist = "Abe", .albumTitle = "Hits"},
          {{"disc_number", DatabaseValue(1)}, {"track_number", DatabaseValue(1)}});
    // Listed under its own artist, grouped under the compilation's album artist.
    track("n3",
          {.title = "Three", .artist = "Aaron", .albumTitle = "Hits", .albumArtist = "Various", .compilation = true},
          {{"disc_number", DatabaseValue(1)}, {"track_number", DatabaseValue(1)}});
    // n4's empty artist name sorts last in both artist orders, like a missing value.
    track("n4", {.title = "Four", .artist = "", .albumTitle = "Alpha"});
    track("n5", {.title = "Five", .artist = "Abe", .albumTitle = "Alpha"},
          {{"disc_number", DatabaseValue(2)}, {"track_number", DatabaseValue(1)}});

    EXPECT_EQ(sorted(Column::album, true), (Labels{"n5", "n4", "n2", "n3", "n1"}));
    EXPECT_EQ(sorted(Column::album, false), (Labels{"n2", "n3", "n1", "n5", "n4"}));
    EXPECT_EQ(sorted(Column::artist, true), (Labels{"n3", "n5", "n2", "n1", "n4"}));
    EXPECT_EQ(sorted(Column::artist, false), (Labels{"n1", "n5", "n2", "n3", "n4"}));
    // Only n1 (Band) and n3 (Various) have an album artist. The other three come last in both
    // directions, Alpha's n5 and n4 before Hits' n2.
    EXPECT_EQ(sorted(Column::albumArtist, true), (Labels{"n1", "n3", "n5", "n4", "n2"}));
    EXPECT_EQ(sorted(Column::albumArtist, false), (Labels{"n3", "n1", "n5", "n4", "n2"}));
    // n5, n2 and n3 all have track 1 and are ordered by album and then by file; n1 (track 2)
    // follows them, and n4, with no track number, comes last.
    EXPECT_EQ(sorted(Column::track, true), (Labels{"n5", "n2", "n3", "n1", "n4"}));
    EXPECT_EQ(sorted(Column::track, false), (Labels{"n1", "n5", "n2", "n3", "n4"}));
    EXPECT_EQ(sorted(Column::disc, true), (Labels{"n2", "n3", "n1", "n5", "n4"}));
    EXPECT_EQ(sorted(Column::disc, false), (Labels{"n5", "n2", "n3", "n1", "n4"}));
}

TEST_F(SortOrderTest, PlaylistOrdersFollowTheStoredEntries) {
    const std::int64_t p1 = track("p1", {.title = "A"});
    const std::int64_t p2 = track("p2", {.title = "B"});
    track("p3", {.title = "C"});

    EXPECT_EQ(smartPlaylistTracks({Column::smartPlaylist, true}), (Labels{"p3", "p2", "p1"}));
    EXPECT_EQ(smartPlaylistTracks({Column::smartPlaylist, false}), (Labels{"p1", "p2", "p3"}));
    // The entries p2, p1, p2 read the same reversed, so both directions expect the same list.
    EXPECT_EQ(playlistTracks({p2, p1, p2}, {Column::playlist, true}), (Labels{"p2", "p1", "p2"}));
    // Removes playlist 3 so the next call can insert it again.
    db.execute("DELETE FROM playlist;");
    EXPECT_EQ(playlistTracks({p2, p1, p2}, {Column::playlist, false}), (Labels{"p2", "p1", "p2"}));
    db.execute("DELETE FROM playlist;");
    // With the unsymmetric entries p1, p2, descending gives the reverse, p2 then p1.
    EXPECT_EQ(playlistTracks({p1, p2}, {Column::playlist, false}), (Labels{"p2", "p1"}));
}

TEST_F(SortOrderTest, AlbumsSortBySortTitleOrArtistWithUntitledAlbumsLast) {
    // Sets the track's album sort title, artist and artist sort name, storing an empty artist as
    // NULL.
    const auto album = [&](const std::string &label, const std::string &title, const std::string &artist,
                           std::optional<std::string> sortTitle, std::optional<std::string> artistSortName) {
        const std::int64_t id = track(label, {.artist = artist, .albumTitle = title});
        db.execute("UPDATE album SET sort_title = ?1, artist_name = ?2, artist_sort_name = ?3 "
                   "WHERE id = (SELECT album_id FROM track WHERE id = ?4);",
                   {sortTitle ? DatabaseValue(*sortTitle) : DatabaseValue(),
                    artist.empty() ? DatabaseValue() : DatabaseValue(artist),
                    artistSortName ? DatabaseValue(*artistSortName) : DatabaseValue(), DatabaseValue(id)});
    };
    album("a1", "B", "X", std::nullopt, std::nullopt);
    album("a2", "", "A", std::nullopt, std::nullopt);
    album("a3", "Zed", "Y", "A", std::nullopt);
    album("a4", "B", "W", std::nullopt, "Z");
    album("a5", "C", "", std::nullopt, std::nullopt);

    // a3 sorts by its sort title "A". a1 and a4 tie on "B" and are ordered by artist, X before the
    // sort name Z. a2's empty title counts as missing and goes last.
    EXPECT_EQ(sortedAlbums({LXAlbumSortColumn::title, true}), (Labels{"a3", "a1", "a4", "a5", "a2"}));
    // Descending reverses only the titles: a1 still precedes a4, and untitled a2 stays last.
    EXPECT_EQ(sortedAlbums({LXAlbumSortColumn::title, false}), (Labels{"a5", "a1", "a4", "a3", "a2"}));
    // a4 sorts under its artist sort name Z rather than W, and a5, which has no artist, goes last
    // in both directions.
    EXPECT_EQ(sortedAlbums({LXAlbumSortColumn::artist, true}), (Labels{"a2", "a1", "a3", "a4", "a5"}));
    EXPECT_EQ(sortedAlbums({LXAlbumSortColumn::artist, false}), (Labels{"a4", "a3", "a1", "a2", "a5"}));
}

} // namespace
