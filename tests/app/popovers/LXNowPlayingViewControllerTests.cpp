#include "app/LXNowPlayingViewController.h"

#include "library/LXPlayableItem.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/TextFieldShown.h"
#include "tests/support/UITest.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using dispatch::DispatchTimeInterval;

// The now-playing popover presented in a window of its own, over a real library and its player; the
// player's now-playing changes are posted as the player posts them, and the artwork timer fires only when
// the test advances it.
class NowPlayingPopover : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        registerNowPlayingViewController(appkit::InterfaceRegistry::shared());
        nowPlaying = std::dynamic_pointer_cast<LXNowPlayingViewController>(
            appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>("LXNowPlayingView"));
        ASSERT_NE(nowPlaying, nullptr);
        EXPECT_EQ(nowPlaying->interfaceName(), "LXNowPlayingView");
        nowPlaying->setLibrary(library);
        window = new appkit::Window;
        window->setContentViewController(presenter);
        window->resize(440, 200);
        ASSERT_TRUE(test_support::activate(window));
    }

    void TearDown() override {
        if (window != nullptr) {
            window->close();
            delete window;
        }
        nowPlaying.reset();
        test_support::runUntilIdle();
        ControllerTest::TearDown();
    }

    // Presents the popover for the item, as the library view controller does, and waits for its load.
    void present(std::int64_t track) {
        const std::size_t loaded = nowPlaying->loadedTrackCount();
        nowPlaying->setRepresentedObject(
            foundation::Value::object(std::make_shared<const LXPlayableItem>(item(track))));
        QWidget *anchor = presenter->view();
        presenter->presentViewControllerAsPopover(nowPlaying, QRect(0, 0, anchor->width(), 1), anchor,
                                                  appkit::RectEdge::minY, appkit::PopoverBehavior::transient);
        ASSERT_TRUE(test_support::runUntil([&] { return nowPlaying->loadedTrackCount() == loaded + 1; }));
    }

    void close() {
        presenter->dismissViewController(nowPlaying);
        ASSERT_TRUE(test_support::runUntil([&] { return nowPlaying->presentingViewController() == nullptr; }));
    }

    // Posts the change as the player does (no track: nothing plays any more) and turns the main queue.
    void nowPlayingChanges(std::optional<std::int64_t> track) {
        foundation::Dictionary userInfo;
        if (track)
            userInfo[LXNowPlayingKey()] =
                foundation::Value::object(std::make_shared<const LXPlayableItem>(item(*track)));
        player->postNotification(LXPlayerNowPlayingChanged(), userInfo);
        settle();
    }

    // Lets the reads queued on the library's queue run and their results reach the popover.
    void settle() {
        library->databaseQueue()->sync([](vantordb::Database &) {});
        test_support::runUntilIdle();
    }

    // Square PNG thumbnails of one colour each, as the importer stores artwork.
    void giveArtwork(std::int64_t track, const std::vector<QColor> &colours) {
        write([&](vantordb::Database &db) {
            for (const QColor &colour : colours) {
                QImage image(64, 64, QImage::Format_ARGB32);
                image.fill(colour);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                const foundation::Data png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (?1, ?2, ?3);")
                    ->bind(nextImageHash++, 1)
                    .bind(png, 2)
                    .bind(png, 3)
                    .execute();
                db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, ?2);")
                    ->bind(track, 1)
                    .bind(*db.lastInsertRowid(), 2)
                    .execute();
            }
        });
    }

    QColor shownColour() const {
        const QImage &image = nowPlaying->artworkView()->image().qimage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    std::vector<std::string> lines() const {
        return {nowPlaying->textField()->stringValue(), nowPlaying->secondaryTextField()->stringValue(),
                nowPlaying->tertiaryTextField()->stringValue()};
    }
    void advance(int seconds) { timers.advance(DispatchTimeInterval::seconds(seconds)); }

    appkit::ManualTimers timers;
    std::shared_ptr<appkit::ViewController> presenter = std::make_shared<appkit::ViewController>();
    std::shared_ptr<LXNowPlayingViewController> nowPlaying;
    appkit::Window *window = nullptr;
    std::int64_t nextImageHash = 1;
};

TEST_F(NowPlayingPopover, ShowsTheTitleAlbumAndArtistElseTheFileNameAndClearsWhatIsMissing) {
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET title = NULL, url = 'file:///music/Untitled%20Song.flac' WHERE id = " +
                   std::to_string(a2) + ";");
        db.execute("UPDATE track SET title = NULL, url = '', album_title = NULL, artist_name = NULL WHERE id = " +
                   std::to_string(a3) + ";");
    });
    struct Case {
        std::int64_t track;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {b1, {"Bravo", "Beta", "Ann"}},
        {a2, {"Untitled Song.flac", "Alpha", "Ann"}},
        {a3, {"", "", ""}},
    };
    present(b1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        nowPlayingChanges(c.track);
        EXPECT_EQ(lines(), c.lines);
    }
}

TEST_F(NowPlayingPopover, ArtworkShowsTheOutlineOneImageOrCyclesSeveral) {
    giveArtwork(b1, {Qt::red});
    giveArtwork(c1, {Qt::red, Qt::green, Qt::blue});
    giveArtwork(c2, {Qt::yellow});

    // No artwork: the dashed grey outline, no image.
    present(a1);
    EXPECT_TRUE(nowPlaying->artworkView()->image().isNull());
    EXPECT_EQ(nowPlaying->artworkView()->outlineWidth(), 2.0);
    EXPECT_FALSE(nowPlaying->isCyclingArtwork());

    nowPlayingChanges(b1);
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    EXPECT_FALSE(nowPlaying->isCyclingArtwork());

    // Three images: the second, third, first and second again, 5 s apart.
    nowPlayingChanges(c1);
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    std::vector<QColor> shown;
    for (int step = 0; step < 4; ++step) {
        advance(4);
        EXPECT_EQ(shownColour(), step == 0 ? QColor(Qt::red) : shown.back());
        advance(1);
        shown.push_back(shownColour());
    }
    EXPECT_EQ(shown, (std::vector<QColor>{Qt::green, Qt::blue, Qt::red, Qt::green}));

    // Moving on to a track with one image: it stays, and the earlier track's images never come back.
    nowPlayingChanges(c2);
    EXPECT_EQ(shownColour(), QColor(Qt::yellow));
    EXPECT_FALSE(nowPlaying->isCyclingArtwork());
    advance(20);
    EXPECT_EQ(shownColour(), QColor(Qt::yellow));

    // Nothing playing any more keeps the last track.
    nowPlayingChanges(std::nullopt);
    EXPECT_EQ(shownColour(), QColor(Qt::yellow));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Echo", "Comp", "Dan"}));
}

TEST_F(NowPlayingPopover, ShownManyTimesEachChangeLoadsOnceAndClosingStopsFollowing) {
    giveArtwork(c1, {Qt::red, Qt::green, Qt::blue});
    for (int time = 0; time < 3; ++time) {
        present(c1);
        close();
    }
    EXPECT_FALSE(nowPlaying->isCyclingArtwork());
    const std::size_t loaded = nowPlaying->loadedTrackCount();
    nowPlayingChanges(b1);
    EXPECT_EQ(nowPlaying->loadedTrackCount(), loaded);

    present(c1);
    EXPECT_TRUE(nowPlaying->isCyclingArtwork());
    nowPlayingChanges(b1);
    EXPECT_EQ(nowPlaying->loadedTrackCount(), loaded + 2);
    EXPECT_EQ(lines().front(), "Bravo");
}

// The library's queue busy with a search or a rebuild: showing the popover and a track change return to the
// main thread at once, and the popover fills once the queue has done its work.
TEST_F(NowPlayingPopover, ABusyLibraryNeverHoldsUpTheMainThread) {
    present(a1);
    ASSERT_EQ(lines().front(), "Two");
    // The latch is opened by the test once the main thread is back; a main thread waiting for the queue never
    // gets there, and a generous limit then ends the wait so that the test fails instead of hanging.
    std::promise<void> latch;
    std::promise<bool> openedByTheTest;
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [opened = latch.get_future().share(), &openedByTheTest](vantordb::Database &) {
            openedByTheTest.set_value(opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        },
        [](const foundation::Result<void> &) {});

    const std::size_t loaded = nowPlaying->loadedTrackCount();
    player->postNotification(
        LXPlayerNowPlayingChanged(),
        {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item(b1)))}});
    close();
    nowPlaying->setRepresentedObject(foundation::Value::object(std::make_shared<const LXPlayableItem>(item(c1))));
    QWidget *anchor = presenter->view();
    presenter->presentViewControllerAsPopover(nowPlaying, QRect(0, 0, anchor->width(), 1), anchor,
                                              appkit::RectEdge::minY, appkit::PopoverBehavior::transient);
    test_support::runUntilIdle();
    const std::size_t loadedWhileBusy = nowPlaying->loadedTrackCount();
    const std::vector<std::string> shownWhileBusy = lines();
    latch.set_value();
    EXPECT_TRUE(openedByTheTest.get_future().get()) << "the main thread waited for the library's queue";
    EXPECT_EQ(loadedWhileBusy, loaded);
    EXPECT_EQ(shownWhileBusy.front(), "Two");

    ASSERT_TRUE(test_support::runUntil([&] { return nowPlaying->loadedTrackCount() == loaded + 2; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Delta", "Comp", "Cat"}));
}

TEST_F(NowPlayingPopover, DrawsInLightAndDarkAppearance) {
    giveArtwork(b1, {QColor(200, 60, 40)});
    present(b1);
    QWidget *view = nowPlaying->view();
    EXPECT_EQ(view->size(), QSize(LXNowPlayingViewController::contentWidth, LXNowPlayingViewController::contentHeight));
    // The artwork: a square 4 points inside the left, top and bottom edges; the text 12 points right of it.
    const QRect artwork = nowPlaying->artworkView()->geometry();
    EXPECT_EQ(artwork, QRect(4, 4, view->height() - 8, view->height() - 8));
    EXPECT_EQ(nowPlaying->textField()->mapTo(view, QPoint(0, 0)).x(), artwork.right() + 1 + 12);
    test_support::saveTestArtefact(window->grab().toImage(), "now-playing-popover-light");
    appkit::Appearance::setForWidget(window, appkit::Appearance::darkAqua());
    test_support::runUntilIdle();
    test_support::saveTestArtefact(window->grab().toImage(), "now-playing-popover-dark");
    appkit::Appearance::setForWidget(window, std::nullopt);

    // Without artwork: the placeholder outline.
    nowPlayingChanges(a1);
    test_support::saveTestArtefact(window->grab().toImage(), "now-playing-popover-no-artwork");
}

} // namespace

namespace {

// Lines too long for the popover show their beginnings.
TEST_F(NowPlayingPopover, LongLinesShowTheirBeginnings) {
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET title = 'A rather long title that might not fit into the popover at all', "
                   "album_title = 'An album whose title goes on and on and on beyond the edge', "
                   "artist_name = 'An artist with a name longer than the popover is wide' WHERE id = " +
                   std::to_string(b1) + ";");
    });
    present(b1);
    EXPECT_TRUE(test_support::showsBeginning(*nowPlaying->textField(), "A rather long title"));
    EXPECT_TRUE(test_support::showsBeginning(*nowPlaying->secondaryTextField(), "An album whose"));
    EXPECT_TRUE(test_support::showsBeginning(*nowPlaying->tertiaryTextField(), "An artist with"));
}

} // namespace
