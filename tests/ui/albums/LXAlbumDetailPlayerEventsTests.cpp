#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "playback/player/LXPlayerNotifications.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Records on which threads the player's announcements are handled.
class AnnouncementThreads : public LXAlbumDetailViewController {
public:
    void playbackStateDidChange(const foundation::Notification &notification) override {
        record("playback state");
        LXAlbumDetailViewController::playbackStateDidChange(notification);
    }
    void nowPlayingDidChange(const foundation::Notification &notification) override {
        record("now playing");
        LXAlbumDetailViewController::nowPlayingDidChange(notification);
    }
    std::vector<std::pair<std::string, bool>> handled() {
        const std::lock_guard guard(mutex_);
        return handled_;
    }

private:
    void record(const std::string &what) {
        const std::lock_guard guard(mutex_);
        handled_.emplace_back(what, std::this_thread::get_id() == mainThread_);
    }

    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> handled_;
};

// The player posts on its event thread. A handler that held the detail there could hold the last reference
// to it, once the window has let go, and destroy it and its views off the main thread: the handlers run on
// the main queue, where the detail is looked up.
TEST_F(AlbumDetailViewTest, ThePlayersAnnouncementsAreHandledOnTheMainThread) {
    const auto recording = std::make_shared<AnnouncementThreads>();
    detail = recording;
    detail->setLibrary(library);
    showWindow();
    show({albumA});
    std::thread([&] {
        player->postNotification(LXPlayerPlaybackStateChanged(),
                                 {{LXPlaybackStateKey(), foundation::Value(std::int64_t{0})}});
        player->postNotification(LXPlayerNowPlayingChanged(),
                                 {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(
                                                          LXPlayableItem{a1, LXTrackContainerType::none()}))}});
    }).join();
    ASSERT_TRUE(test_support::runUntil([&] { return recording->handled().size() == 2; }));
    EXPECT_EQ(recording->handled(),
              (std::vector<std::pair<std::string, bool>>{{"playback state", true}, {"now playing", true}}));
}

} // namespace
