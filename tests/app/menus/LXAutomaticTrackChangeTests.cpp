#include "tests/app/menus/ShellFixture.h"

#include "app/LXPlayerStatusViewController.h"
#include "engine/files/KMRAudioMetadata.h"
#include "library/LXMetadata.h"
#include "playback/player/LXPlayableItemAttachment.h"
#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/albums/LXAlbumTrackItem.h"

#include <chrono>
#include <thread>

namespace {

using namespace shell_tests;

// The first album's three tracks, a few seconds each, so that the player moves on by itself within the test.
constexpr int shortTrackSeconds = 4;
// Longer than the rendering records of the paced device's cycles last in the engine's ring (about a second at
// 512 frames a cycle): the next-item step that waits on the library's queue keeps the engine's event thread
// from reading them for that long.
constexpr auto libraryQueueHeld = std::chrono::milliseconds(shortTrackSeconds * 1000 + 500);

class AutomaticTrackChanges : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (const GeneratedTrack &track : generatedTracks()) {
            if (track.album != firstAlbum)
                continue;
            const std::filesystem::path path = music / track.fileName();
            audio_fixtures::WriteFile(
                path, audio_fixtures::WAVEFile(audio_fixtures::Signal(8000 * shortTrackSeconds, 1, 16), 1, 16, 8000));
            // One artist, so that the three are one album.
            ASSERT_TRUE(retagFile(path, track.title, albumArtist, track.album, track.number)) << track.title;
        }
    }

    // The albums mode on screen, its detail showing the first album; answers the album and its tracks in order.
    std::pair<std::int64_t, std::vector<std::int64_t>> showFirstAlbum() {
        const std::vector<std::int64_t> albums =
            collectionColumn("SELECT id FROM album WHERE title = '" + std::string(firstAlbum) + "';");
        EXPECT_EQ(albums.size(), 1u);
        const std::int64_t album = albums.empty() ? -1 : albums.front();
        const std::vector<std::int64_t> tracks = {trackNamed("Amber"), trackNamed("Birch"), trackNamed("Cedar")};
        libraryViewController->setWindowDisplayMode(0, false);
        EXPECT_TRUE(test_support::runUntil([&] {
            const std::shared_ptr<LXAlbumDetailViewController> shown = detail();
            if (shown == nullptr || !shown->isViewLoaded())
                return false;
            if (shown->shownAlbums() != std::vector{album})
                shown->setRepresentedObject(foundation::Value(foundation::Array{foundation::Value(album)}));
            return shown->dataSource() && shown->dataSource()->itemIdentifiers() == tracks;
        })) << "the album detail never listed the album's tracks";
        return {album, tracks};
    }

    std::shared_ptr<LXAlbumDetailViewController> detail() const {
        const auto albums =
            std::dynamic_pointer_cast<appkit::SplitViewController>(libraryViewController->children().at(0));
        return std::dynamic_pointer_cast<LXAlbumDetailViewController>(albums->splitViewItems().at(1)->viewController());
    }
    // The rows of the detail that show the now-playing speaker.
    std::vector<std::int64_t> speakerRows() const {
        std::vector<std::int64_t> rows;
        const std::shared_ptr<LXAlbumDetailViewController> shown = detail();
        for (const std::int64_t track : shown->dataSource()->itemIdentifiers()) {
            const std::optional<appkit::IndexPath> path = shown->dataSource()->indexPath(track);
            const auto item =
                path ? std::dynamic_pointer_cast<LXAlbumTrackItem>(shown->collectionView()->itemAtIndexPath(*path))
                     : nullptr;
            if (item && (item->trackTextField()->stringValue() == LXAlbumTrackPlayingGlyph ||
                         item->trackTextField()->stringValue() == LXAlbumTrackPausedGlyph))
                rows.push_back(track);
        }
        return rows;
    }
    std::shared_ptr<LXPlayerStatusViewController> statusBar() const {
        for (const std::shared_ptr<appkit::ViewController> &child : libraryViewController->children()) {
            if (auto bar = std::dynamic_pointer_cast<LXPlayerStatusViewController>(child))
                return bar;
        }
        return nullptr;
    }
    // The status bar's text line: a track's title first, for five seconds.
    std::string statusText() const { return statusBar()->textField()->stringValue(); }
    bool statusBarShowsTrack() const { return statusBar()->playbackPosition()->isEnabled(); }

    // The item whose audio is heard: the engine's announced decoder.
    std::optional<std::int64_t> heardTrack() const {
        const std::shared_ptr<KMRPCMDecoding> decoder = player().KMRAudioPlayer::nowPlaying();
        const std::shared_ptr<const LXPlayableItem> item = decoder ? LXAttachedPlayableItem(*decoder) : nullptr;
        return item ? std::optional(item->track) : std::nullopt;
    }
    std::vector<std::int64_t> playCountRows() const {
        return collectionColumn("SELECT track_id FROM play_count ORDER BY rowid;");
    }

    // A genre given to the track, as the editor saves it (its row, then its file); then the library's queue
    // held, as a large library's work after such a change holds it.
    void changeLibrary(std::int64_t track) {
        auto metadata = std::make_shared<LXTagMetadata>();
        metadata->setValue(std::string("Jazz"), KMRAudioMetadataKeyGenre);
        collection->saveMetadataChanges(metadata, std::make_shared<LXArtworkMetadata>(), std::to_string(track),
                                        [](std::exception_ptr error) {
                                            ADD_FAILURE() << "the edit failed";
                                            (void)error;
                                        });
        library->databaseQueue()->async(
            library->dispatchGroup(), dispatch::DispatchQoS::default_,
            [](vantordb::Database &) { std::this_thread::sleep_for(libraryQueueHeld); },
            [](const foundation::Result<void> &) {});
    }

    // Waits for the track to be heard, then for the status bar and the detail to show it while it still is.
    void expectObserversFollow(std::int64_t track, const std::string &title) {
        ASSERT_TRUE(test_support::runUntil([&] { return heardTrack() == track; }, std::chrono::seconds(30)))
            << title << " was never heard";
        test_support::runUntil(
            [&] { return heardTrack() != track || (statusText() == title && speakerRows() == std::vector{track}); });
        EXPECT_EQ(statusText(), title) << "the status bar while " << title << " plays";
        EXPECT_EQ(speakerRows(), std::vector{track}) << "the detail's speaker while " << title << " plays";
    }

    static constexpr const char *firstAlbum = "First Light";
    static constexpr const char *albumArtist = "Delta Band";
};

} // namespace

// The album played from its tile moves on by itself from track to track, the second time with an edit of a
// track and a busy library queue while the first plays: at each change the status bar and the detail's
// speaker show the track heard, each track heard to its end has its one play-count row, and the end of the
// album ends playback.
TEST_F(AutomaticTrackChanges, EveryObserverShowsTheTrackHeardAndEachTrackHeardIsCountedOnce) {
    runWithLibrary([&] {
        const auto [album, tracks] = showFirstAlbum();
        ASSERT_EQ(tracks.size(), 3u);
        const std::vector<std::string> titles = {"Amber", "Birch", "Cedar"};
        for (const bool withLibraryChange : {false, true}) {
            SCOPED_TRACE(withLibraryChange ? "with a library change" : "without a library change");
            const std::vector<std::int64_t> countedBefore = playCountRows();
            library->playerController()->playAlbum(album);
            ASSERT_TRUE(test_support::runUntil([&] { return heardTrack() == tracks[0]; }, std::chrono::seconds(30)));
            if (withLibraryChange)
                changeLibrary(tracks[2]);
            for (std::size_t i = 0; i < tracks.size(); ++i)
                expectObserversFollow(tracks[i], titles[i]);

            ASSERT_TRUE(test_support::runUntil([&] { return player().isStopped(); }, std::chrono::seconds(30)))
                << "the end of the album did not end playback";
            EXPECT_TRUE(test_support::runUntil([&] { return !statusBarShowsTrack(); }));
            EXPECT_TRUE(test_support::runUntil([&] { return speakerRows().empty(); }));
            std::vector<std::int64_t> expected = countedBefore;
            expected.insert(expected.end(), tracks.begin(), tracks.end());
            EXPECT_TRUE(test_support::runUntil([&] { return playCountRows().size() >= expected.size(); }));
            test_support::runUntilIdle();
            EXPECT_EQ(playCountRows(), expected);
        }
    });
}

// The last track of the album, played by a double-click in the detail, has the play sequence marked for
// rebuilding while it plays, as a change of the library or of the settings marks it, and the rebuild waits on
// the library's busy queue: the end of that track still ends playback.
TEST_F(AutomaticTrackChanges, TheEndOfTheSequenceEndsPlaybackWhateverWasRebuiltWhileItPlayed) {
    runWithLibrary([&] {
        const auto [album, tracks] = showFirstAlbum();
        ASSERT_EQ(tracks.size(), 3u);
        library->playerController()->playAlbums({album}, tracks[2]);
        ASSERT_TRUE(test_support::runUntil([&] { return heardTrack() == tracks[2]; }, std::chrono::seconds(30)));
        library->databaseQueue()->async(
            library->dispatchGroup(), dispatch::DispatchQoS::default_,
            [](vantordb::Database &) { std::this_thread::sleep_for(libraryQueueHeld); },
            [](const foundation::Result<void> &) {});
        library->playerController()->setPlaySequenceNeedsUpdating(true);

        ASSERT_TRUE(test_support::runUntil([&] { return player().isStopped(); }, std::chrono::seconds(30)))
            << "playback went on after the last track";
        EXPECT_FALSE(player().nowPlaying());
        EXPECT_FALSE(library->playerController()->playSequenceOrigin());
        EXPECT_TRUE(test_support::runUntil([&] { return !statusBarShowsTrack(); }));
        EXPECT_TRUE(test_support::runUntil([&] { return playCountRows() == std::vector{tracks[2]}; }));
    });
}
