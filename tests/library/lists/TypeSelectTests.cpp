/*
 * Tests type-select lookups: LXPrefixLikePattern backslash-escapes %, _ and backslash in the typed
 * text and then appends one trailing %. LXTypeSelect runs a library's keyed statement to return
 * the id of the first album or artist, in display order, whose text starts with the typed text.
 * The fixture's six albums would give the wrong row if wildcards stayed live.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXTypeSelect.h"

#include <tuple>

using vantordb::Database;

TEST(PrefixLikePatternTest, EscapesTheWildcardsAndTheEscapeCharacter) {
    // Each pair is typed text, then pattern: "50%" becomes 50\%%, so the only live wildcard is the
    // final %, and empty text gives "%", which matches everything.
    const std::vector<std::tuple<std::string, std::string>> cases{
        {"", "%"}, {"Ab", "Ab%"}, {"50%", "50\\%%"}, {"a_c", "a\\_c%"}, {"C:\\x", "C:\\\\x%"}, {"%_\\", "\\%\\_\\\\%"},
    };
    for (const auto &[typed, pattern] : cases) {
        EXPECT_EQ(LXPrefixLikePattern(typed), pattern) << typed;
    }
}

// The titles and names are chosen so that the unescaped pattern would match another row first in the
// descending order.
class TypeSelectTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        fiftyPercent = albumOf(addTrack({.url = "file:///1", .artist = "50% Band", .albumTitle = "50% Off"}));
        fiveHundred = albumOf(addTrack({.url = "file:///2", .artist = "500 Club", .albumTitle = "500 Days"}));
        underscore = albumOf(addTrack({.url = "file:///3", .artist = "a_c", .albumTitle = "a_c"}));
        abc = albumOf(addTrack({.url = "file:///4", .artist = "abc", .albumTitle = "abc"}));
        mango = albumOf(addTrack({.url = "file:///5", .artist = "Mango", .albumTitle = "Mango"}));
        mile = albumOf(addTrack({.url = "file:///6", .artist = "mile", .albumTitle = "mile"}));
        // Gives each album its artist's name, which the album-artist lookups below match against.
        change("UPDATE album SET artist_name = (SELECT name FROM artist WHERE artist.id = album.artist_id);");
        library = makeLibrary();
        albums = std::make_shared<LXAlbumLibrary>(library);
        artists = std::make_shared<LXArtistLibrary>(library);
        // Both lists sort descending, so among several matches the one latest in that order wins.
        library->setAlbumSortOrder({LXAlbumSortColumn::title, false});
        library->setArtistSortOrder({LXArtistSortColumn::name, false});
        settle(*library);
    }

    // Runs LXTypeSelect against the library's database and yields the matched id, or nullopt when
    // no row matches.
    std::optional<std::int64_t> select(const foundation::UUID &key, const std::string &typed) {
        return onLibrary(*library, [&](Database &db) { return LXTypeSelect(db, key, typed); });
    }

    std::int64_t fiftyPercent = 0, fiveHundred = 0, underscore = 0, abc = 0, mango = 0, mile = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXAlbumLibrary> albums;
    std::shared_ptr<LXArtistLibrary> artists;
};

TEST_F(TypeSelectTest, AlbumTitlesMatchTheTypedTextLiterallyAndTheFirstInDisplayOrderWins) {
    const foundation::UUID &key = albums->typeSelectSQLKey(LXAlbumSortColumn::title);
    EXPECT_EQ(select(key, "50%"), fiftyPercent);
    // "50" matches "500 Days" and "50% Off", and descending puts "500" ('0') above "50%" ('%'), so
    // fiveHundred wins.
    EXPECT_EQ(select(key, "50"), fiveHundred);
    // Escaped, "a_" matches only "a_c"; a live _ would also match "abc", which comes first
    // descending.
    EXPECT_EQ(select(key, "a_"), underscore);
    EXPECT_EQ(select(key, "A"), abc);
    // Case-insensitive: in descending order "mile" comes before "Mango".
    EXPECT_EQ(select(key, "M"), mile);
    EXPECT_EQ(select(key, "ma"), mango);
    // The % is taken literally and no title begins with it.
    EXPECT_EQ(select(key, "%"), std::nullopt);
    EXPECT_EQ(select(key, "zz"), std::nullopt);
}

TEST_F(TypeSelectTest, AlbumArtistNamesAndArtistNamesMatchLiterally) {
    const foundation::UUID &albumArtistKey = albums->typeSelectSQLKey(LXAlbumSortColumn::artist);
    EXPECT_EQ(select(albumArtistKey, "50%"), fiftyPercent);
    EXPECT_EQ(select(albumArtistKey, "a_"), underscore);
    // As a live wildcard, "_" would match every name.
    EXPECT_EQ(select(albumArtistKey, "_"), std::nullopt);

    EXPECT_EQ(select(artists->selectArtistNameLikeSQLKey, "50%"), artistNamed("50% Band"));
    EXPECT_EQ(select(artists->selectArtistNameLikeSQLKey, "50"), artistNamed("500 Club"));
    EXPECT_EQ(select(artists->selectArtistNameLikeSQLKey, "a_"), artistNamed("a_c"));
    EXPECT_EQ(select(artists->selectArtistNameLikeSQLKey, "M"), artistNamed("mile"));
}
