#include "tests/ui/tracks/LXSearchResultsFixture.h"

#include "ui/tracks/LXSearchResultsSectionHeader.h"
#include "ui/tracks/LXSearchResultsTrackViewItem.h"

#include "playback/LXPlayerController.h"

#include "platform/appkit/Color.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace search_tests {
namespace {

TEST_F(SearchResultsTest, TypingOpensThePopoverAndSearchesTheWholeCollection) {
    // The window's filter hides all but one track: the results still cover the collection.
    library->setFilter("Golf");
    settle(*library);
    startSearching();
    type("Alph");
    ASSERT_TRUE(popover().isShown());
    EXPECT_TRUE(fieldHasFocus());
    EXPECT_EQ(caret(), 4u);
    EXPECT_EQ(shownSet(Section::track), (Ids{a1, a2, a3, a4}));
    EXPECT_EQ(shown(Section::album), std::vector<std::int64_t>{alpha});
    EXPECT_EQ(shown(Section::artist), std::vector<std::int64_t>{ann});
    EXPECT_EQ(library->filter(), "Golf") << "searching leaves the filter alone";

    // A double quote is a character of the phrase (which the index's tokens leave out): no failure.
    type("\"");
    EXPECT_EQ(shownSet(Section::track), (Ids{a1, a2, a3, a4}));
    EXPECT_EQ(field()->textColor(), appkit::Color::controlTextColor());
}

TEST_F(SearchResultsTest, AFailedSearchTurnsTheFieldRedAndKeepsTheResults) {
    LXUserDefaults::setLXSearchingEnableFTS5Syntax(true);
    startSearching();
    type("title");
    typeKey(Qt::Key_Backspace);
    type("e");
    const std::vector<std::int64_t> before = shown(Section::track);
    type(":");
    EXPECT_EQ(field()->textColor(), appkit::Color::systemRedColor());
    EXPECT_EQ(shown(Section::track), before);
    type("zed");
    EXPECT_EQ(field()->textColor(), appkit::Color::controlTextColor());
    EXPECT_EQ(shown(Section::track), std::vector<std::int64_t>{a3});
}

TEST_F(SearchResultsTest, ClearingTheFieldEmptiesTheResultsAndTheCacheNotTheFilter) {
    startSearching();
    type("Bravo");
    ASSERT_EQ(shown(Section::track), std::vector<std::int64_t>{b1});
    results()->prefetchTrackResults({b1});
    settle();
    ASSERT_TRUE(results()->trackCache()->value(b1).has_value());
    for (int k = 0; k < 5; ++k)
        typeKey(Qt::Key_Backspace);
    EXPECT_FALSE(popover().isShown());
    const auto snapshot = results()->dataSource()->snapshot();
    EXPECT_EQ(snapshot.numberOfSections(), 3);
    EXPECT_EQ(snapshot.numberOfItems(), 0);
    EXPECT_FALSE(results()->trackCache()->value(b1).has_value());
    EXPECT_EQ(library->filter(), std::nullopt);
}

TEST_F(SearchResultsTest, ReturnPostsTheRawTextAsTheFilterAndLaterEditsFilterWithoutThePopover) {
    startSearching();
    type("bravo");
    ASSERT_TRUE(popover().isShown());
    typeKey(Qt::Key_Return);
    settle(*library);
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(field()->stringValue(), "bravo");
    EXPECT_EQ(caret(), 5u);
    EXPECT_FALSE(fieldHasFocus());
    EXPECT_FALSE(field()->showPopoverOnSearch());
    EXPECT_EQ(library->filter(), "bravo");
    EXPECT_EQ(filteredTracks(*library), std::vector<std::int64_t>{b1});

    search()->beginSearchInteraction();
    test_support::runUntilIdle();
    field()->end(false);
    type(" x");
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(library->filter(), "bravo x");

    // Escape clears text and filter and stays in filter mode; on the empty field, popover mode is back.
    typeKey(Qt::Key_Escape);
    EXPECT_EQ(field()->stringValue(), "");
    EXPECT_EQ(library->filter(), std::nullopt);
    EXPECT_FALSE(field()->showPopoverOnSearch());
    typeKey(Qt::Key_Escape);
    EXPECT_TRUE(field()->showPopoverOnSearch());
    EXPECT_FALSE(fieldHasFocus());
}

TEST_F(SearchResultsTest, TheArrowsMoveBetweenFieldAndResultsAndADoubleClickPlaysAndShowsTheTrack) {
    startSearching();
    type("Zed");
    ASSERT_EQ(shown(Section::track), std::vector<std::int64_t>{a3});
    // Inside the text the arrow moves the caret only.
    field()->setCursorPosition(1);
    typeKey(Qt::Key_Down);
    EXPECT_TRUE(fieldHasFocus());
    EXPECT_TRUE(resultsView()->selectionIndexPaths().empty());
    field()->end(false);
    typeKey(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), resultsView());
    EXPECT_EQ(resultsView()->selectionIndexPaths(), (std::set<appkit::IndexPath>{{0, 0}}));

    typeKey(Qt::Key_Up);
    EXPECT_TRUE(fieldHasFocus());
    EXPECT_EQ(caret(), 3u);
    EXPECT_TRUE(resultsView()->selectionIndexPaths().empty());

    // No contextual menu, no type-select.
    EXPECT_EQ(results()->menuForItem(*resultsView(), appkit::IndexPath{0, 0}), nullptr);
    EXPECT_EQ(results()->typeSelect(*resultsView(), "z"), std::nullopt);

    const std::shared_ptr<appkit::CollectionViewItem> first = resultsView()->itemAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    const QPoint centre = first->view()->geometry().center();
    QTest::mouseClick(resultsView()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(resultsView()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(test_support::runUntil([&] { return !popover().isShown(); }));
    EXPECT_EQ(field()->stringValue(), "");
    ASSERT_TRUE(waitUntilPlaying(item(a3)));
    ASSERT_TRUE(controller->playSequenceOrigin());
    EXPECT_EQ(controller->playSequenceOrigin()->kind, LXPlaySequenceOrigin::Kind::track);
    ASSERT_NE(trackBrowser(), nullptr);
    ASSERT_TRUE(test_support::runUntil([&] { return !trackBrowser()->calls.empty(); }));
    EXPECT_EQ(trackBrowser()->calls.back().operation, "selectTracks");
    EXPECT_EQ(trackBrowser()->calls.back().ids, std::vector<std::int64_t>{a3});
}

TEST_F(SearchResultsTest, TabFromTheResultsClosesThePopoverAndMovesOnPastTheField) {
    startSearching();
    type("Zed");
    typeKey(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), resultsView());
    typeKey(Qt::Key_Tab);
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(field()->stringValue(), "");
    EXPECT_NE(QApplication::focusWidget(), field());
    EXPECT_NE(QApplication::focusWidget(), resultsView());
    // With the popover closed, Tab in the results does nothing.
    resultsView()->insertTab(nullptr);
    EXPECT_FALSE(popover().isShown());

    // Tab in the field while the popover shows: closed, emptied, the filter untouched.
    startSearching();
    type("Zed");
    ASSERT_TRUE(popover().isShown());
    typeKey(Qt::Key_Tab);
    EXPECT_FALSE(popover().isShown());
    EXPECT_EQ(field()->stringValue(), "");
    EXPECT_EQ(library->filter(), std::nullopt);
}

TEST_F(SearchResultsTest, PrefetchingReadsOnlyUncachedResultsInOneBatch) {
    startSearching();
    type("Alph");
    const auto batchRuns = [&] {
        return library->databaseQueue()->sync([&](vantordb::Database &db) {
            return db.preparedStatement(results()->queries().selectTracksForTrackIDsSQLKey)
                ->count(vantordb::Statement::Counter::run);
        });
    };
    const std::vector<std::int64_t> tracks = shown(Section::track);
    ASSERT_EQ(tracks.size(), 4u);
    const std::int64_t before = batchRuns();
    results()->prefetchItems(*resultsView(), {{0, 0}, {0, 1}, {0, 2}, {0, 99}});
    settle();
    EXPECT_EQ(batchRuns(), before + 1);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(results()->trackCache()->value(tracks[k])->title.has_value(), true) << k;
    // All cached: no database work.
    results()->prefetchItems(*resultsView(), {{0, 2}, {0, 0}});
    settle();
    EXPECT_EQ(batchRuns(), before + 1);
}

// Holds the library's queue as a long search would, until released; from its turn on, unless told not to wait.
class QueueHold {
public:
    explicit QueueHold(LXLibrary &library, bool waitForItsTurn = true) {
        library.databaseQueue()->queue()->async([this] {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
        if (waitForItsTurn)
            waitUntilHeld();
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard guard(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

TEST_F(SearchResultsTest, KeystrokesWhileTheQueueIsBusyLeadToOneSearchOfTheLastText) {
    startSearching();
    type("B");
    const auto runs = [&] {
        return library->databaseQueue()->sync([](vantordb::Database &db) {
            return db.preparedStatement(LXCollectionSearch::phraseMatchesSQL)->count(vantordb::Statement::Counter::run);
        });
    };
    const std::int64_t before = runs();
    QueueHold hold(*library);
    for (const QChar character : QString("ravo Che")) {
        QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown, QString(character), Qt::NoModifier);
        test_support::runUntilIdle();
    }
    hold.release();
    settle();
    EXPECT_EQ(runs(), before + 1);
    EXPECT_TRUE(shown(Section::track).empty()) << "\"Bravo Che\" matches nothing";
}

using Lists = std::array<std::vector<std::int64_t>, 3>;
const std::array<Section, 3> sections = {Section::track, Section::album, Section::artist};

// 150 tracks whose titles, artists and albums all begin with "Many": more matches of each kind than the first
// step reads, and fewer for the texts that name one album.
void insertManyTracks(LXCollection &collection) {
    collection.performSynchronousTransaction([](vantordb::Database &db) {
        for (int track = 0; track < 150; ++track) {
            std::string title = "Many";
            for (int word = 0; word < track % 5; ++word)
                title += " song";
            insertTrack(db, {.url = "file:///many/" + std::to_string(track) + ".wav",
                             .title = title,
                             .artist = "Many artist " + std::to_string(track % 70),
                             .albumTitle = "Many album " + std::to_string(track % 90)});
        }
        return vantordb::Database::TransactionCompletion::commit;
    });
}

// What the popover's earlier search answers for the text: three statements that each rank every match.
Lists plainResults(LXLibrary &library, const std::string &text) {
    return library.databaseQueue()->sync([&](vantordb::Database &db) {
        Lists lists;
        const std::string query = LXLibrary::ftsMatchText(text, false);
        for (std::size_t list = 0; list < lists.size(); ++list)
            lists[list] =
                db.prepare(std::array{"SELECT rowid FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rank;",
                                      "SELECT DISTINCT album_id FROM track JOIN track_fts ON track_fts.rowid "
                                      "= track.id WHERE track_fts MATCH ?1 ORDER BY rank;",
                                      "SELECT DISTINCT apparent_artist_id FROM track JOIN track_fts ON "
                                      "track_fts.rowid = track.id WHERE track_fts MATCH ?1 ORDER BY rank;"}[list])
                    ->bind(query, 1)
                    .column<std::int64_t>(0);
        return lists;
    });
}

// More matches than the first step reads: the first results of each kind are shown before the rest is read,
// and are the first of what the plain statements answer; then all of it, in their order, with their counts.
TEST_F(SearchResultsTest, ManyMatchesShowTheirFirstResultsAtOnceAndThenAllOfThem) {
    insertManyTracks(*collection);
    settle(*library);
    const Lists expected = plainResults(*library, "m");
    const std::size_t first = LXSearchResultsQueries::firstResultCount;
    for (const std::vector<std::int64_t> &list : expected)
        ASSERT_GT(list.size(), first);

    startSearching();
    // The search's first step runs between the two holds; the steps it queues wait behind the second.
    QueueHold before(*library);
    QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown, "m", Qt::NoModifier);
    test_support::runUntilIdle();
    QueueHold after(*library, false);
    before.release();
    after.waitUntilHeld();
    results()->snapshotQueue()->sync([] {});
    test_support::runUntilIdle();
    for (std::size_t section = 0; section < sections.size(); ++section)
        EXPECT_EQ(shown(sections[section]),
                  std::vector<std::int64_t>(expected[section].begin(),
                                            expected[section].begin() + static_cast<std::ptrdiff_t>(first)))
            << "section " << section;

    after.release();
    settle();
    for (std::size_t section = 0; section < sections.size(); ++section)
        EXPECT_EQ(shown(sections[section]), expected[section]) << "section " << section;
}

// A keystroke's first results do not wait behind the snapshot queue, where the rest of an earlier search may
// wait to be diffed: all of "m" is replaced by the few results of one album at once, rows and counts, and the
// earlier search's results still waiting there never come back.
TEST_F(SearchResultsTest, AFewResultsReplaceManyAtOnceAndTheEarlierSearchsRestNeverShows) {
    insertManyTracks(*collection);
    settle(*library);
    const std::string text = "many album 1";
    const Lists expected = plainResults(*library, text);
    for (const std::vector<std::int64_t> &list : expected) {
        ASSERT_FALSE(list.empty());
        ASSERT_LE(list.size(), LXSearchResultsQueries::firstResultCount);
    }
    const auto headers = [&] {
        std::vector<std::string> texts;
        for (int section = 0; section < 3; ++section) {
            auto *header = dynamic_cast<LXSearchResultsSectionHeader *>(
                resultsView()->supplementaryView(appkit::collectionElementKindSectionHeader, {section, 0}));
            texts.push_back(header != nullptr ? header->textField()->stringValue() : "no header");
        }
        return texts;
    };
    const auto expectShown = [&](const Lists &lists, const char *when) {
        for (std::size_t section = 0; section < sections.size(); ++section)
            EXPECT_EQ(shown(sections[section]), lists[section]) << when << ", section " << section;
        EXPECT_EQ(headers(),
                  (std::vector<std::string>{LXSearchResultsSectionHeader::text(Section::track, lists[0].size()),
                                            LXSearchResultsSectionHeader::text(Section::album, lists[1].size()),
                                            LXSearchResultsSectionHeader::text(Section::artist, lists[2].size())}))
            << when;
    };
    const auto typeWhileSnapshotsWait = [&](const std::string &typed) {
        for (const char character : typed) {
            QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown, QString(QChar(character)),
                                Qt::NoModifier);
            test_support::runUntilIdle();
        }
        library->dispatchGroup()->wait();
        test_support::runUntilIdle();
    };

    startSearching();
    type("m");
    expectShown(plainResults(*library, "m"), "all of \"m\"");
    app_tests::QueueGate snapshots;
    snapshots.hold(*results()->snapshotQueue());
    // "ma" reads all its matches: the snapshot with all of them waits behind the hold.
    typeWhileSnapshotsWait("a");
    typeWhileSnapshotsWait(text.substr(2));
    expectShown(expected, "while the snapshot queue waits");
    snapshots.open();
    settle();
    expectShown(expected, "once the snapshot queue ran");
}

} // namespace
} // namespace search_tests
