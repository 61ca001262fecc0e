/*
 * Tests of the album grid's commands: making and appending playlists from the selection, opening
 * the metadata editor, reloading files, ReplayGain analysis, and editing from the contextual menu.
 * The fixture puts recording doubles in place: an analyzer factory that hands out analyzers which
 * only log their calls and are kept for inspection, and a metadata editor, registered under the
 * editor's interface name, that logs every track SQL fragment it receives. SetUp installs both
 * after the base fixture has set up; TearDown restores the previous factory and clears the track
 * reimporter before the base fixture tears down. Results are read straight from the database
 * through sync, and data is planted through write.
 */
#include "ui/albums/LXAlbumViewController.h"

#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "tests/ui/albums/LXAlbumGridFixture.h"

#include "app/LXReplayGainAnalyzerFactory.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXCollection.h"
#include "library/LXLibraryNames.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using album_tests::AlbumGridTest;
using Change = vantordb::Database::RowChangeType;

// Records what the grid asks of an analyzer, and measures nothing.
class RecordingAnalyzer : public LXReplayGainAnalyzer {
public:
    explicit RecordingAnalyzer(const std::shared_ptr<LXLibrary> &library) : LXReplayGainAnalyzer(library) {}
    // Each override appends its name and any album ids to calls, in the order the grid makes them.
    void analyzeAlbum(std::vector<std::int64_t> albums) override { calls.push_back({"analyzeAlbum", albums}); }
    void analyzeAlbumsContainingSelectedTracks() override {
        calls.push_back({"analyzeAlbumsContainingSelectedTracks", {}});
    }
    void analyzeSelectedTracks() override { calls.push_back({"analyzeSelectedTracks", {}}); }
    void analyzeSelectedTracksAsAlbum() override { calls.push_back({"analyzeSelectedTracksAsAlbum", {}}); }
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> calls;
};

// The metadata editor with its records, presented without its panes.
class RecordingEditor : public LXTrackMetadataEditorViewController {
public:
    // An empty widget stands in for the editor's view, so no panes load and no appearance hooks
    // run.
    void loadView() override { setView(new QWidget); }
    void viewDidLoad() override {}
    void viewWillAppear() override {}
    // The fragment is recorded, then passed on so the editor's own state is still set.
    void setTrackIDsSQLFragment(std::string fragment) override {
        fragments.push_back(fragment);
        LXTrackMetadataEditorViewController::setTrackIDsSQLFragment(std::move(fragment));
    }
    // Static because the registry makes the editor instances; SetUp clears it before each test.
    static inline std::vector<std::string> fragments;
};

class CommandsTest : public AlbumGridTest {
protected:
    CommandsTest() : AlbumGridTest(40) {}

    void SetUp() override {
        AlbumGridTest::SetUp();
        RecordingEditor::fragments.clear();
        // The standard editor interfaces are registered first and the recording editor after them,
        // so the registry builds RecordingEditor for the editor's name.
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        appkit::InterfaceRegistry::shared().registerClass(LXTrackMetadataEditorViewController::interfaceName,
                                                          [] { return std::make_shared<RecordingEditor>(); });
        // The previous factory is kept so that TearDown can restore it; each analyzer made here is
        // also stored in analyzers.
        previousFactory_ = setReplayGainAnalyzerFactory([this](const std::shared_ptr<LXLibrary> &over) {
            auto analyzer = std::make_shared<RecordingAnalyzer>(over);
            analyzers.push_back(analyzer);
            return analyzer;
        });
    }

    void TearDown() override {
        setReplayGainAnalyzerFactory(previousFactory_);
        // Clears the reimporter the reload test installs, since that callback captures the test's
        // local variables.
        LXCollection::setTrackReimporter(nullptr);
        AlbumGridTest::TearDown();
    }

    // A playlist's track ids in position order.
    std::vector<std::int64_t> entries(std::int64_t playlist) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT track_id FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position;")
                ->bind(playlist, 1)
                .column<std::int64_t>(0);
        });
    }
    std::vector<std::int64_t> positions(std::int64_t playlist) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT position FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position;")
                ->bind(playlist, 1)
                .column<std::int64_t>(0);
        });
    }
    // The album's tracks by track number.
    const album_tests::GeneratedAlbum &album(std::int64_t id) const {
        // Finds the generated album with the given id.
        return *std::ranges::find_if(albums, [&](const auto &a) { return a.id == id; });
    }
    std::vector<std::int64_t> byNumber(std::int64_t id) const {
        const auto &tracks = album(id).tracks;
        // Returns the second listed track before the first, which the comment above calls
        // track-number order; each album here has two tracks, as the four playlist positions for
        // two albums show.
        return {tracks[1], tracks[0]};
    }

    std::vector<std::shared_ptr<RecordingAnalyzer>> analyzers;

private:
    LXReplayGainAnalyzerFactory previousFactory_;
};

// Two windows sorted differently, the first attached one filtered down to a single album: each window's
// playlists follow its own order and keep every album it shows.
TEST_F(CommandsTest, PlaylistsOfTheSelectionFollowTheirOwnWindowsOrder) {
    const std::int64_t kept = albums[1].id;
    // The first window is filtered down to the kept album only, while the second window sorts by
    // title.
    library->setFilter(album(kept).title);
    settle(*library);
    std::shared_ptr<LXLibrary> other = makeLibrary();
    other->setAlbumSortOrder({LXAlbumSortColumn::title, false});
    settle(*other);
    auto grid = showGrid(other);
    const std::vector<std::int64_t> order = sortedAlbums(*other);
    // Two albums in the other window's order; the later one is the first window's only album.
    const auto keptAt = std::ranges::find(order, kept) - order.begin();
    // Takes the album just before kept in the other window's order, or the one after it when kept
    // comes first; for kept at index 3, first is order[2], and expected is order[2]'s tracks
    // followed by kept's.
    const std::int64_t first = order[keptAt == 0 ? 1 : keptAt - 1];
    const std::vector<std::int64_t> expected = [&] {
        std::vector<std::int64_t> tracks = keptAt == 0 ? byNumber(kept) : byNumber(first);
        for (std::int64_t track : keptAt == 0 ? byNumber(first) : byNumber(kept))
            tracks.push_back(track);
        return tracks;
    }();
    grid->selectAlbums({kept, first}, false, false);

    send(*grid, "createPlaylistWithSelection:");
    settleAll(*other);
    // The new playlist is taken to be the one with the highest id.
    const std::int64_t made =
        sync([](vantordb::Database &db) { return db.prepare("SELECT max(id) FROM playlist;")->front<std::int64_t>(); });
    EXPECT_EQ(entries(made), expected);
    // A new playlist numbers its entries from 1.
    EXPECT_EQ(positions(made), (std::vector<std::int64_t>{1, 2, 3, 4}));

    // Appended after the highest position, 7 here.
    write([&](vantordb::Database &db) {
        db.execute("INSERT INTO playlist (id, title) VALUES (500, 'Seven');");
        db.execute("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (" +
                   std::to_string(albums[5].tracks[0]) + ", 7, 500);");
    });
    const std::shared_ptr<appkit::MenuItem> sender = appkit::MenuItem::make("Seven", "addSelectionToPlaylist:");
    // The menu item carries the playlist id that the command adds to.
    sender->setRepresentedObject(std::int64_t{500});
    send(*grid, "addSelectionToPlaylist:", sender.get());
    settleAll(*other);
    std::vector<std::int64_t> appended = {albums[5].tracks[0]};
    appended.insert(appended.end(), expected.begin(), expected.end());
    EXPECT_EQ(entries(500), appended);
    EXPECT_EQ(positions(500), (std::vector<std::int64_t>{7, 8, 9, 10, 11}));
}

// The editor names its tracks by the ids read when the command ran: a filter change while the sheet is
// open leaves the edit on those tracks.
TEST_F(CommandsTest, TheEditorKeepsTheTracksReadWhenTheCommandRan) {
    auto grid = showGrid(library);
    const std::int64_t chosen = albums[3].id;
    grid->selectAlbums({chosen}, false, false);
    send(*grid, "editMetadata:");
    // Waits until the editor has received its fragment, since the command may finish after send
    // returns.
    ASSERT_TRUE(test_support::runUntil([] { return !RecordingEditor::fragments.empty(); }));
    const std::string fragment = RecordingEditor::fragments.back();

    // Filters the window to a different album while the editor is open; the fragment must still
    // name the chosen album's tracks.
    library->setFilter(albums[7].title);
    settle(*library);
    const std::vector<std::int64_t> named = sync([&](vantordb::Database &db) {
        return db.prepare("SELECT id FROM track WHERE id IN (" + fragment + ") ORDER BY id;")->column<std::int64_t>(0);
    });
    std::vector<std::int64_t> expected = album(chosen).tracks;
    std::ranges::sort(expected);
    EXPECT_EQ(named, expected);
}

TEST_F(CommandsTest, ReloadReadsTheFilesOfTheAlbumsFilteredTracksAgain) {
    std::mutex mutex;
    std::vector<std::string> reloaded;
    // The reimporter may be called from another thread, hence the mutex around the list of paths.
    LXCollection::setTrackReimporter(
        [&](const std::shared_ptr<LXCollection> &, const std::vector<foundation::URL> &urls) {
            std::lock_guard guard(mutex);
            for (const foundation::URL &url : urls)
                reloaded.push_back(url.path());
        });
    auto grid = showGrid(library);
    grid->selectAlbums({albums[2].id, albums[9].id}, false, false);
    send(*grid, "reloadMetadata:");
    ASSERT_TRUE(test_support::runUntil([&] {
        std::lock_guard guard(mutex);
        // Two albums of two tracks each give four files.
        return reloaded.size() == 4;
    }));
    std::ranges::sort(reloaded);
    // After sorting, the first path is album 2's first file and the last is album 9's second file.
    EXPECT_EQ(reloaded.front(), (directory.path() / "album002-1.wav").string());
    EXPECT_EQ(reloaded.back(), (directory.path() / "album009-2.wav").string());
}

// The grid never writes the window's selection table: the analysis gets the grid's albums, in grid order,
// not those of the tracks selected elsewhere.
TEST_F(CommandsTest, AnalyzeAlbumAnalysesTheGridsAlbums) {
    // Selects a track of another album in the window's selection, which the grid's analysis must
    // ignore.
    library->selectTracks({albums[0].tracks[0]});
    settle(*library);
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    // The albums are selected as 6 then 2, but the analyzer receives them in grid order, order[2]
    // before order[6].
    grid->selectAlbums({order[6], order[2]}, false, false);
    EXPECT_EQ(validate(*grid, "analyzeReplayGainForAlbumsContainingSelectedTracks:").title, "Analyze Albums");
    send(*grid, "analyzeReplayGainForAlbumsContainingSelectedTracks:");
    // One analyzer is made each time the command runs.
    ASSERT_EQ(analyzers.size(), 1u);
    EXPECT_EQ(analyzers[0]->calls,
              (std::vector<std::pair<std::string, std::vector<std::int64_t>>>{{"analyzeAlbum", {order[2], order[6]}}}));

    grid->selectAlbums({order[4]}, false, false);
    // The menu title is singular for one album and plural for several.
    EXPECT_EQ(validate(*grid, "analyzeReplayGainForAlbumsContainingSelectedTracks:").title, "Analyze Album");
    send(*grid, "analyzeReplayGainForAlbumsContainingSelectedTracks:");
    ASSERT_EQ(analyzers.size(), 2u);
    EXPECT_EQ(analyzers[1]->calls.at(0).second, std::vector{order[4]});
}

} // namespace

namespace {

// Editing from the contextual menu: an album outside the selection alone, else every selected album.
TEST_F(CommandsTest, EditingTheClickedAlbumOrTheSelection) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    grid->selectAlbums({order[0], order[2]}, false, false);
    const auto sorted = [](std::vector<std::int64_t> ids) {
        std::ranges::sort(ids);
        return ids;
    };
    const auto idsOf = [&](const std::string &fragment) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT id FROM track WHERE id IN (" + fragment + ") ORDER BY id;")
                ->column<std::int64_t>(0);
        });
    };

    // Album 4 is outside the selection {0, 2}, so the editor gets only album 4's tracks.
    rightClick(*grid, order[4]);
    choose(*grid, contextItem(*grid, "editMetadata:"));
    ASSERT_TRUE(test_support::runUntil([] { return RecordingEditor::fragments.size() == 1; }));
    EXPECT_EQ(idsOf(RecordingEditor::fragments[0]), sorted(album(order[4]).tracks));

    // Album 2 is inside the selection, so the editor gets the tracks of every selected album,
    // compared sorted because the query orders by id.
    rightClick(*grid, order[2]);
    choose(*grid, contextItem(*grid, "editMetadata:"));
    ASSERT_TRUE(test_support::runUntil([] { return RecordingEditor::fragments.size() == 2; }));
    std::vector<std::int64_t> both = album(order[0]).tracks;
    both.insert(both.end(), album(order[2]).tracks.begin(), album(order[2]).tracks.end());
    EXPECT_EQ(idsOf(RecordingEditor::fragments[1]), sorted(both));
}

} // namespace
