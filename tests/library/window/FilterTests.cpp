/*
 * Tests how LXLibrary filters a window's tracks. Plain search text becomes one FTS5 phrase whose
 * last word is a prefix. With the user's FTS5 syntax preference set, the text becomes a query, and
 * an invalid one is handled. The tests also cover how a filter change is announced and prunes the
 * selection, which changes count as none, and how the search field's notification sets or clears
 * the filter. The last test checks that updating filtered_collection in place gives the same rows
 * as rebuilding it. SetUp adds tracks whose titles hold quotes, a star and the FTS5 words AND and
 * NEAR, and only then creates the library.
 */
#include "tests/library/window/WindowFixture.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

using vantordb::Database;

namespace {

constexpr std::string_view fts5SyntaxKey = "LXSearchingEnableFTS5Syntax";

// Turns the user's FTS5 syntax preference on for the test's lifetime.
class FTS5Syntax {
public:
    FTS5Syntax() { foundation::UserDefaults::standardUserDefaults().setBool(true, fts5SyntaxKey); }
    // Removing the key rather than setting false leaves the default for later tests; the test
    // holds an instance as a const local, so the preference lasts to the end of its scope.
    ~FTS5Syntax() { foundation::UserDefaults::standardUserDefaults().removeObjectForKey(fts5SyntaxKey); }
};

} // namespace

class FilterTest : public WindowLibraryTest {
protected:
    void SetUp() override {
        WindowLibraryTest::SetUp();
        quoted = addTrack({.url = "file:///1", .title = "say \"hi\" now"});
        starred = addTrack({.url = "file:///2", .title = "a*b"});
        rockAndRoll = addTrack({.url = "file:///3", .title = "rock AND roll"});
        rollOverRock = addTrack({.url = "file:///4", .title = "roll over rock"});
        nearMiss = addTrack({.url = "file:///5", .title = "NEAR miss"});
        help = addTrack({.url = "file:///6", .title = "Help", .artist = "Beatles", .albumTitle = "Help!"});
        // Created after the tracks, so its first filtered table already holds them.
        library = LXLibrary::create(collection);
    }

    std::vector<std::int64_t> filtered(const std::optional<std::string> &filter) {
        library->setFilter(filter);
        return filteredTracks(*library);
    }

    std::int64_t quoted = 0, starred = 0, rockAndRoll = 0, rollOverRock = 0, nearMiss = 0, help = 0;
    std::shared_ptr<LXLibrary> library;
};

// Every case treats operators and quotes as literal words. "roll NEAR rock" finds nothing because
// those words are never adjacent in that order. "ro" matches both titles whose words start with
// it. "Beat" matches through the artist name, and a lone quote gives no rows rather than an error.
TEST_F(FilterTest, SearchTextMatchesAsOnePhraseWhoseLastWordIsAPrefix) {
    const struct {
        std::string filter;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"say \"hi\"", {quoted}},
        {"\"hi\" now", {quoted}},
        {"a*b", {starred}},
        {"rock AND roll", {rockAndRoll}},
        {"roll NEAR rock", {}},
        {"NEAR", {nearMiss}},
        {"Beat", {help}},
        {"help", {help}},
        {"ro", {rockAndRoll, rollOverRock}},
        {"\"", {}},
        {"nothing like it", {}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(filtered(testCase.filter), testCase.expected) << testCase.filter;
    }
    // Traced: each inner quote is doubled, the whole text is wrapped in quotes, and * is appended,
    // so say "hi" becomes "say ""hi"""*.
    EXPECT_EQ(LXLibrary::ftsMatchText("say \"hi\"", false), "\"say \"\"hi\"\"\"*");
    EXPECT_EQ(filtered(std::nullopt), allTracks());
}

TEST_F(FilterTest, WithFTS5SyntaxTheTextIsAQueryAndAnInvalidOneKeepsTheEarlierTable) {
    const FTS5Syntax syntax;
    // Here AND is an operator, so "roll over rock" matches as well as "rock AND roll".
    EXPECT_EQ(filtered("rock AND roll"), (std::vector<std::int64_t>{rockAndRoll, rollOverRock}));

    oslog::CaptureSink log;
    // The invalid query keeps the rows of the previous filter and logs an error, yet the filter
    // text is still recorded.
    EXPECT_EQ(filtered("\"unbalanced AND"), (std::vector<std::int64_t>{rockAndRoll, rollOverRock}));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error creating filtered collection table: "));
    EXPECT_EQ(library->filter(), "\"unbalanced AND");
}

TEST_F(FilterTest, AFilterChangePrunesTheSelectionAndAnnouncesItOnce) {
    library->selectTracks(allTracks());
    NotificationLog log(library.get(), {LXLibraryProcessFilterChange(), LXLibraryFilterChanged()});

    library->setFilter("Help");
    // The process notification is posted during setFilter itself; the changed notification comes
    // later, hence waitFor.
    EXPECT_EQ(log.names(), std::vector<std::string>{LXLibraryProcessFilterChange()});
    ASSERT_TRUE(waitFor(log, LXLibraryFilterChanged()));
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{help});

    // An unchanged filter costs nothing.
    library->setFilter("Help");
    settle(*library);
    EXPECT_EQ(log.count(LXLibraryProcessFilterChange()), 1u);
    EXPECT_EQ(log.count(LXLibraryFilterChanged()), 1u);
    // Entry 1 is LXLibraryFilterChanged, which is delivered on the main thread.
    EXPECT_TRUE(log.entries()[1].onMainThread);
}

TEST_F(FilterTest, CanonicallyEquivalentFiltersAndAbsentOverAbsentAreNoChange) {
    NotificationLog log(library.get(), {LXLibraryProcessFilterChange()});
    library->setFilter(std::nullopt);
    EXPECT_EQ(log.count(LXLibraryProcessFilterChange()), 0u);

    // The NFC and NFD spellings of café are canonically equivalent, so only the first counts; the
    // empty string then differs from café and counts.
    library->setFilter("caf\xC3\xA9");
    library->setFilter("cafe\xCC\x81");
    EXPECT_EQ(log.count(LXLibraryProcessFilterChange()), 1u);
    library->setFilter("");
    EXPECT_EQ(log.count(LXLibraryProcessFilterChange()), 2u);
    settle(*library);
}

TEST_F(FilterTest, TheSearchFieldsNotificationSetsOrClearsTheFilter) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    center.post(LXSearchFilterChanged(), library.get(),
                foundation::Dictionary{{"searchString", foundation::Value(std::string("help"))}});
    EXPECT_EQ(library->filter(), "help");
    EXPECT_EQ(filteredTracks(*library), std::vector<std::int64_t>{help});

    // Another window's search field leaves this one alone.
    int other = 0;
    // The sender is another object, so this library ignores the notification.
    center.post(LXSearchFilterChanged(), &other,
                foundation::Dictionary{{"searchString", foundation::Value(std::string("rock"))}});
    EXPECT_EQ(library->filter(), "help");

    // A searchString that is not a string clears the filter, and so does a notification with no
    // dictionary.
    center.post(LXSearchFilterChanged(), library.get(),
                foundation::Dictionary{{"searchString", foundation::Value(std::int64_t{3})}});
    EXPECT_EQ(library->filter(), std::nullopt);
    library->setFilter("help");
    center.post(LXSearchFilterChanged(), library.get());
    EXPECT_EQ(library->filter(), std::nullopt);
    EXPECT_EQ(filteredTracks(*library), allTracks());
    settle(*library);
}

// A change of some tracks updates the filtered collection in place; a window made afterwards rebuilds it whole.
// Both hold the same rows in the same order, with and without a filter: tracks added, removed, retitled into
// and out of the filter, moved to another album and artist.
TEST_F(FilterTest, AChangeOfSomeTracksLeavesTheRowsThatARebuildMakes) {
    // Reads rowid and ids of every row in stored order, so the comparison also covers row
    // positions.
    const auto rows = [](LXLibrary &window) {
        return onLibrary(window, [](Database &db) {
            std::vector<std::vector<std::int64_t>> rows;
            db.prepare("SELECT rowid, track_id, album_id, artist_id FROM filtered_collection;")
                ->results([&](const vantordb::Row &row) {
                    rows.push_back({row.value<std::int64_t>(0), row.value<std::int64_t>(1), row.value<std::int64_t>(2),
                                    row.value<std::int64_t>(3)});
                });
            return rows;
        });
    };
    // Inserted and moved tracks take the help track's album, artist and other references from this
    // suffix.
    const std::string of = " FROM track WHERE id = " + std::to_string(help);
    int pass = 0;
    for (const std::optional<std::string> &filter :
         {std::optional<std::string>{}, std::optional<std::string>("rock")}) {
        SCOPED_TRACE(filter.value_or("no filter"));
        // The pass number keeps URLs unique, since tracks from the first pass remain.
        const std::string p = std::to_string(++pass);
        const std::string leaving = std::to_string(addTrack({.url = "file:///a" + p, .title = "rock a"}));
        const std::string entering = std::to_string(addTrack({.url = "file:///b" + p, .title = "paper"}));
        const std::string moved =
            std::to_string(addTrack({.url = "file:///c" + p, .title = "rock c", .artist = "Other"}));
        // The steps are: a new "rock" track is added, one track is retitled into the filter and
        // one out of it, a track moves to help's album and artist, and a track is deleted. Because
        // the deleted track has already become "stone", in the "rock" pass its delete removes a
        // row that the filter had already dropped.
        const std::vector<std::string> changes{
            "INSERT INTO track (url, title, artist_id, album_id, album_artist_id, composer_id, genre_id) SELECT "
            "'file:///n" +
                p + "', 'rock on', artist_id, album_id, album_artist_id, composer_id, genre_id" + of + ";",
            "UPDATE track SET title = 'rock me' WHERE id = " + entering + ";",
            "UPDATE track SET title = 'stone' WHERE id = " + leaving + ";",
            "UPDATE track SET album_id = (SELECT album_id" + of + "), artist_id = (SELECT artist_id" + of +
                "), album_artist_id = (SELECT album_artist_id" + of + ") WHERE id = " + moved + ";",
            "DELETE FROM track WHERE id = " + leaving + ";",
        };
        library->setFilter(filter);
        settle(*library);
        for (const std::string &sql : changes) {
            SCOPED_TRACE(sql);
            NotificationLog log(library.get(), {LXLibraryChanged()});
            write([&](Database &db) { db.execute(sql); });
            // The in-place update has to finish before the rows are read, so the test waits for
            // the change notification and then for settling.
            ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
            settle(*library);
            const std::shared_ptr<LXLibrary> rebuilt = LXLibrary::create(collection);
            rebuilt->setFilter(filter);
            settle(*rebuilt);
            const std::vector<std::vector<std::int64_t>> expected = rows(*rebuilt);
            EXPECT_EQ(rows(*library), expected);
            // Keeps the comparison from passing with both tables empty.
            EXPECT_FALSE(expected.empty());
        }
    }
}
