/*
 * Tests the player status bar against a real library and player. The bar shows the playing track's
 * text lines and artwork, cycles through them on named timers, shows elapsed and remaining times
 * and a seekable progress slider, and opens the artwork in a popover. The fixture writes tracks'
 * files and artwork rows into the library, starts playback or posts now-playing notifications
 * directly, and moves the bar's manual timers by exact intervals. Checks then read the bar's text
 * field, slider, time fields and image view. The bar is created by name through the interface
 * registry, as a window's interface would create it, and is given the library before it is shown.
 */
#include "app/LXPlaybackProgressSlider.h"
#include "app/LXPlayerStatusViewController.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/TextField.h"
#include "platform/log/Logger.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ShownText.h"
#include "tests/support/UITest.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using dispatch::DispatchTimeInterval;

// The status bar of a window 480 points wide, at its bottom, over a real library whose player plays into
// a stepped virtual device; its timers fire only when the test advances them.
class StatusBarTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // A fatal failure in the base setup leaves no library or player, so setup stops there.
        if (HasFatalFailure())
            return;
        registerPlayerStatusViewController(appkit::InterfaceRegistry::shared());
        bar = std::dynamic_pointer_cast<LXPlayerStatusViewController>(
            appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>("LXPlayerStatusViewController"));
        ASSERT_NE(bar, nullptr);
        // The library is given through the LXLibraryClient interface before the view is shown, so
        // the bar can look up tracks from its first appearance.
        std::dynamic_pointer_cast<LXLibraryClient>(bar)->setLibrary(library);
        window.resize(480, 300);
        QWidget *view = bar->view();
        view->setParent(&window);
        // Placed along the bottom 52 points of the 300-point-high window.
        view->setGeometry(0, 248, 480, 52);
        window.show();
    }

    void TearDown() override {
        // Hiding first stops the bar's timers, as the appearing test shows. The bar is then
        // released before the base fixture's teardown.
        window.hide();
        bar.reset();
        ControllerTest::TearDown();
    }

    // A WAVE file of the length at 8 kHz, mono, as the track's file.
    void giveLongFile(std::int64_t track, double seconds, const std::string &name = {}) {
        // 10 seconds gives 80000 frames, and 63.69 seconds gives 509520 frames, the total the
        // seeking test divides by.
        const auto frames = static_cast<std::size_t>(std::llround(seconds * 8000));
        const std::filesystem::path path =
            directory.path() / (name.empty() ? "long" + std::to_string(track) + ".wav" : name);
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(frames, 1, 16), 1, 16, 8000));
        giveFileAt(track, path);
    }

    void giveFileAt(std::int64_t track, const std::filesystem::path &path) {
        const foundation::URL url = foundation::URL::fileURL(path.string());
        write([&](vantordb::Database &db) {
            // Stores both the URL and a bookmark for it on the track's row.
            db.prepare("UPDATE track SET url = ?1, url_bookmark = ?2 WHERE id = ?3;")
                ->bind(url.absoluteString(), 1)
                .bind(foundation::createBookmark(url), 2)
                .bind(track, 3)
                .execute();
        });
    }

    // Square thumbnails of one colour each, stored as the importer stores artwork.
    void addArtwork(std::int64_t track, const std::vector<QColor> &colours) {
        std::vector<foundation::Data> thumbnails;
        for (const QColor &colour : colours)
            thumbnails.push_back(thumbnail(colour));
        addImages(track, thumbnails);
    }

    void addImages(std::int64_t track, const std::vector<foundation::Data> &thumbnails) {
        write([&](vantordb::Database &db) {
            for (const foundation::Data &data : thumbnails) {
                // nextHash++ gives each image a distinct hash, even when two images have the same
                // bytes. The same bytes serve as both the full data and the thumbnail.
                db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (?1, ?2, ?3);")
                    ->bind(nextHash++, 1)
                    .bind(data, 2)
                    .bind(data, 3)
                    .execute();
                // The image row's id links the new artwork row to the track. Images are added in
                // the order given, and the cycling test expects that order on screen.
                const std::int64_t image = *db.lastInsertRowid();
                db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, ?2);")
                    ->bind(track, 1)
                    .bind(image, 2)
                    .execute();
            }
        });
    }

    static foundation::Data thumbnail(const QColor &colour) {
        // 200 x 200 points, the size the artwork popover is later expected to show.
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return foundation::Data(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    static QColor shownColour(const appkit::ImageView &view) {
        const QImage &image = view.image().qimage();
        // With no image this is an invalid QColor, which compares unequal to any real colour.
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    std::string text() const { return bar->textField()->stringValue(); }
    bool showing() const {
        // showing() needs all four parts visible and idle() needs all four hidden, so a bar caught
        // halfway through a change is neither.
        return bar->textField()->isVisible() && bar->playbackPosition()->isVisible() &&
               bar->currentTime()->isVisible() && bar->remainingTime()->isVisible();
    }
    bool idle() const {
        return !bar->textField()->isVisible() && !bar->playbackPosition()->isVisible() &&
               !bar->currentTime()->isVisible() && !bar->remainingTime()->isVisible();
    }
    // Plays the track and waits until the bar shows its first line.
    void playAndShow(std::int64_t track, const std::string &firstLine) {
        // The log is set up before playback starts, so an announcement that arrives quickly is not
        // missed.
        const NotificationLog announced(player.get(), {LXPlayerNowPlayingChanged()});
        ControllerTest::controller->playTrack(track);
        // The player announces the item once the device has rendered its start.
        ASSERT_TRUE(playback_tests::eventually([&] {
            // The virtual device renders only when it is stepped, so it is run one cycle whenever
            // the player is ready.
            if (playback_tests::readyToRender(*player, [] { return true; }))
                device.device->runCycles(1);
            return announced.count(LXPlayerNowPlayingChanged()) > 0;
        }));
        ASSERT_TRUE(test_support::runUntil([&] { return showing() && text() == firstLine; }, std::chrono::seconds(20)))
            << "shows \"" << text() << "\"";
    }
    void postNowPlaying(std::int64_t track) {
        // Announces a track without playing it, so the bar's text and artwork can be tested
        // without the audio path.
        player->postNotification(
            LXPlayerNowPlayingChanged(),
            {{LXNowPlayingKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item(track)))}});
    }
    std::int64_t trackWith(TrackSpec spec) {
        const std::int64_t track = addTrack(std::move(spec));
        // A 5-second file, so the track has a URL and a duration.
        giveLongFile(track, 5);
        return track;
    }

    // Declared before window and bar, so by member destruction order it outlives both.
    appkit::ManualTimers timers;
    QWidget window;
    std::shared_ptr<LXPlayerStatusViewController> bar;
    std::int64_t nextHash = 1;
};

} // namespace

TEST_F(StatusBarTest, StartsIdleWithOnlyThePlaceholderArtworkCentred) {
    EXPECT_TRUE(idle());
    EXPECT_FALSE(bar->playbackPosition()->isEnabled());
    const appkit::ImageView &image = *bar->imageView();
    // Centred in the 480-point bar: (480 - 44) / 2 = 218, 4 points from the top, 44 x 44.
    EXPECT_EQ(image.geometry(), QRect((480 - 44) / 2, 4, 44, 44));
    EXPECT_EQ(image.image(), LXPlayerStatusViewController::placeholderArtwork());
    EXPECT_FALSE(image.image().isNull());
    EXPECT_EQ(image.image().size(), QSizeF(44, 44));
    // An idle bar runs none of its timers.
    EXPECT_TRUE(timers.running().empty());
    test_support::saveTestArtefact(bar->view()->grab().toImage(), "player-status-bar-idle");
}

TEST_F(StatusBarTest, APlayingTrackCyclesItsLinesAndItsArtworkEveryFiveSeconds) {
    giveLongFile(a1, 10);
    addArtwork(a1, {Qt::red, Qt::green, Qt::blue});
    playAndShow(a1, "Two");

    EXPECT_EQ(shownColour(*bar->imageView()), QColor(Qt::red));
    EXPECT_TRUE(timers.isRunning(LXPlayerStatusViewController::updateTimerName));
    EXPECT_TRUE(timers.isRunning(LXPlayerStatusViewController::artTimerName));
    EXPECT_TRUE(timers.isRunning(LXPlayerStatusViewController::textTimerName));
    // Playing moves the artwork to the left edge. The move runs over time, hence the wait.
    ASSERT_TRUE(test_support::runUntil([&] { return bar->imageView()->pos() == QPoint(0, 4); }));
    const appkit::AttributedString title = bar->textField()->attributedStringValue();
    ASSERT_TRUE(title.font.has_value());
    EXPECT_EQ(title.font->weight(), appkit::FontWeight::medium);
    EXPECT_EQ(title.font->pointSize(), appkit::Font::smallSystemFontSize());
    EXPECT_EQ(title.foregroundColor, appkit::Color::labelColor());
    EXPECT_EQ(title.alignment, appkit::TextAlignment::center);

    // Nothing more renders: the position stays where the seek put it.
    ASSERT_TRUE(player->seekToTime(2.5));
    ASSERT_TRUE(playback_tests::eventually([&] { return player->playbackPosition().framePosition == 20000; }));
    // Runs the update timer once, so the times and the slider reflect the seek.
    timers.fireDue();
    EXPECT_EQ(bar->currentTime()->stringValue(), "0:02");
    // Elapsed 2.5 shows as 0:02, and the remaining 7.5 as 0:07: both round down. Progress is 2.5 /
    // 10 = 0.25.
    EXPECT_EQ(bar->remainingTime()->stringValue(), "0:07");
    EXPECT_NEAR(bar->playbackPosition()->doubleValue(), 0.25, 1e-5);
    EXPECT_TRUE(bar->playbackPosition()->isEnabled());
    // Waits until the text's transition effect is gone, so the saved images show the settled bar.
    ASSERT_TRUE(test_support::runUntil([&] { return !bar->textField()->graphicsEffect(); }));
    test_support::saveTestArtefact(bar->view()->grab().toImage(), "player-status-bar-playing-artwork");
    appkit::Appearance::setForWidget(&window, appkit::Appearance::darkAqua());
    test_support::saveTestArtefact(bar->view()->grab().toImage(), "player-status-bar-playing-artwork-dark");
    // Resets the appearance, so the steps below run in the default one.
    appkit::Appearance::setForWidget(&window, std::nullopt);

    struct Step {
        std::string line;
        QColor artwork;
        bool italic;
    };
    // Lines cycle Two, Ann, Alpha and back to Two, and the three artworks cycle red, green, blue
    // in step with them. Only the Alpha line is italic.
    const Step steps[] = {
        {"Ann", Qt::green, false}, {"Alpha", Qt::blue, true}, {"Two", Qt::red, false}, {"Ann", Qt::green, false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line);
        timers.advance(DispatchTimeInterval::milliseconds(4999));
        // At 4999 ms nothing has changed yet. The next millisecond makes exactly five seconds, and
        // the line changes.
        EXPECT_NE(text(), step.line);
        timers.advance(DispatchTimeInterval::milliseconds(1));
        EXPECT_EQ(text(), step.line);
        EXPECT_EQ(shownColour(*bar->imageView()), step.artwork);
        EXPECT_EQ(bar->textField()->attributedStringValue().font->isItalic(), step.italic);
    }
}

TEST_F(StatusBarTest, TheLinesPresentAreTheOnesThatCycleAndOneImageNeverCycles) {
    struct Case {
        const char *name;
        TrackSpec spec;
        std::vector<std::string> lines;
    };
    // A single line starts no text timer. Two lines wrap back to the first. An empty title stays a
    // line of its own rather than being dropped.
    const Case cases[] = {
        {"title alone", {.url = "file:///t", .title = "Solo"}, {"Solo"}},
        {"title and album", {.url = "file:///t", .title = "Song", .albumTitle = "Record"}, {"Song", "Record", "Song"}},
        {"empty title", {.url = "file:///t", .title = "", .artist = "Someone"}, {"", "Someone", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t track = trackWith(c.spec);
        addArtwork(track, {Qt::yellow});
        postNowPlaying(track);
        ASSERT_TRUE(test_support::runUntil(
            [&] { return showing() && text() == c.lines.front() && shownColour(*bar->imageView()) == Qt::yellow; }));
        // One artwork image starts no art timer.
        EXPECT_FALSE(timers.isRunning(LXPlayerStatusViewController::artTimerName));
        EXPECT_EQ(timers.isRunning(LXPlayerStatusViewController::textTimerName), c.lines.size() > 1);
        for (std::size_t i = 1; i < c.lines.size(); ++i) {
            timers.advance(DispatchTimeInterval::seconds(5));
            EXPECT_EQ(text(), c.lines[i]);
        }
        // Twenty more seconds still show the only image.
        timers.advance(DispatchTimeInterval::seconds(20));
        EXPECT_EQ(shownColour(*bar->imageView()), QColor(Qt::yellow));
    }
}

// Tags show as written on each of the three lines, whatever they hold.
TEST_F(StatusBarTest, TagsShowAsWrittenOnEachLine) {
    for (const std::string &written : test_support::hostileTexts()) {
        SCOPED_TRACE(written);
        // The suffixes make the three lines differ, so each change of line is visible even for
        // strings that look alike.
        const std::int64_t track =
            trackWith({.url = "file:///t", .title = written, .artist = written + " by", .albumTitle = written + " on"});
        postNowPlaying(track);
        ASSERT_TRUE(test_support::runUntil([&] { return showing() && text() == written; })) << text();
        timers.advance(DispatchTimeInterval::seconds(5));
        EXPECT_EQ(text(), written + " by");
        timers.advance(DispatchTimeInterval::seconds(5));
        EXPECT_EQ(text(), written + " on");
    }
}

TEST_F(StatusBarTest, WithoutTextTheFileNameOrUnknownShowsInThePlaceholderColour) {
    const std::int64_t nameless = addTrack({.url = "file:///x"});
    // The track has no tags, so the file's name is what the bar shows.
    giveLongFile(nameless, 1, "Nameless Song.wav");
    postNowPlaying(nameless);
    ASSERT_TRUE(test_support::runUntil([&] { return showing() && text() == "Nameless Song.wav"; }));
    const appkit::AttributedString line = bar->textField()->attributedStringValue();
    EXPECT_EQ(line.foregroundColor, appkit::Color::placeholderTextColor());
    // The file name uses the regular system size and weight, unlike a title's small medium font.
    EXPECT_EQ(line.font->pointSize(), appkit::Font::systemFontSize());
    EXPECT_EQ(line.font->weight(), appkit::FontWeight::regular);
    EXPECT_EQ(line.alignment, appkit::TextAlignment::center);
    // A single line starts no text timer. With no artwork the placeholder stays.
    EXPECT_FALSE(timers.isRunning(LXPlayerStatusViewController::textTimerName));
    EXPECT_EQ(bar->imageView()->image(), LXPlayerStatusViewController::placeholderArtwork());
    ASSERT_TRUE(test_support::runUntil([&] { return !bar->textField()->graphicsEffect(); }));
    test_support::saveTestArtefact(bar->view()->grab().toImage(), "player-status-bar-playing-placeholder");

    // No row at all: no URL either.
    postNowPlaying(999999);
    // A track id with no row has no URL either, so the bar falls back to Unknown.
    ASSERT_TRUE(test_support::runUntil([&] { return text() == "Unknown"; }));
    EXPECT_EQ(bar->textField()->attributedStringValue().foregroundColor, appkit::Color::placeholderTextColor());
}

TEST_F(StatusBarTest, TimesAreFlooredAndTheSliderSeeksOnlyForADifferenceOfHalfAPercent) {
    // 63.69 seconds is 509520 frames.
    giveLongFile(a1, 63.69);
    playAndShow(a1, "Two");
    ASSERT_TRUE(player->seekToTime(59.99));
    // 59.99 seconds is frame 479920.
    ASSERT_TRUE(playback_tests::eventually([&] { return player->playbackPosition().framePosition == 479920; }));
    // 200 ms is enough for the update timer to refresh the fields.
    timers.advance(DispatchTimeInterval::milliseconds(200));
    EXPECT_EQ(bar->currentTime()->stringValue(), "0:59");
    // 59.99 is floored to 0:59. The remaining 63.69 - 59.99 = 3.7 seconds is floored to 0:03.
    EXPECT_EQ(bar->remainingTime()->stringValue(), "0:03");
    LXPlaybackProgressSlider &slider = *bar->playbackPosition();
    const double progress = 479920.0 / 509520.0;
    EXPECT_NEAR(slider.doubleValue(), progress, 1e-5);

    // A change of 0.4 % is under the half-percent threshold: the action still reports success, but
    // the player stays at frame 479920.
    slider.setDoubleValue(progress + 0.004);
    EXPECT_TRUE(slider.sendAction());
    EXPECT_EQ(player->playbackPosition().framePosition, 479920);

    slider.setDoubleValue(progress - 0.006);
    // The value is read back after it is set, and the expected frame is worked out from that
    // value.
    const double target = slider.doubleValue();
    EXPECT_TRUE(slider.sendAction());
    // The pending seek is the position the player reports, and the bar shows it at once.
    const auto frame = static_cast<std::int64_t>(509520.0 * target);
    EXPECT_EQ(player->playbackPosition().framePosition, frame);
    EXPECT_NEAR(slider.doubleValue(), target, 1e-5);
    // The new point, about 0.6 % of 63.69 s earlier (about 59.6 s), still floors to 0:59.
    EXPECT_EQ(bar->currentTime()->stringValue(), "0:59");
}

TEST_F(StatusBarTest, ADecoderThatCannotSeekShowsADisabledSlider) {
    // Needs the speexenc tool to make a file the decoder cannot seek in. Without the tool the test
    // is skipped.
    SKIP_WITHOUT_TOOL("speexenc");
    const std::filesystem::path wave = directory.path() / "speech.wav";
    // 16000 frames at 8 kHz is a 2-second source.
    audio_fixtures::WriteFile(wave, audio_fixtures::WAVEFile(audio_fixtures::Signal(16000, 1, 16), 1, 16, 8000));
    const std::filesystem::path speex = directory.path() / "speech.spx";
    ASSERT_TRUE(
        audio_fixtures::RunTool("speexenc " + audio_fixtures::Quote(wave) + " " + audio_fixtures::Quote(speex)));
    giveFileAt(a2, speex);
    playAndShow(a2, "One");
    timers.fireDue();
    EXPECT_FALSE(player->supportsSeeking());
    EXPECT_FALSE(bar->playbackPosition()->isEnabled());
    timers.advance(DispatchTimeInterval::milliseconds(400));
    // Later update ticks leave the slider disabled.
    EXPECT_FALSE(bar->playbackPosition()->isEnabled());
}

TEST_F(StatusBarTest, PausingKeepsTheBarAndStoppingHidesItWithThePlaceholder) {
    giveLongFile(a1, 10);
    addArtwork(a1, {Qt::red, Qt::green});
    playAndShow(a1, "Two");
    timers.fireDue();
    player->pause();
    ASSERT_TRUE(player->seekToTime(3.2));
    ASSERT_TRUE(test_support::runUntilIdle());
    // While paused, 3.2 seconds shows as 0:03, the remaining 6.8 as 0:06, and progress as 3.2 / 10
    // = 0.32. The update timer keeps running.
    timers.advance(DispatchTimeInterval::milliseconds(400));
    EXPECT_TRUE(showing());
    EXPECT_EQ(bar->currentTime()->stringValue(), "0:03");
    EXPECT_EQ(bar->remainingTime()->stringValue(), "0:06");
    EXPECT_NEAR(bar->playbackPosition()->doubleValue(), 0.32, 1e-5);
    EXPECT_TRUE(timers.isRunning(LXPlayerStatusViewController::updateTimerName));

    player->stop();
    ASSERT_TRUE(test_support::runUntil([&] { return idle(); }));
    EXPECT_TRUE(timers.running().empty());
    EXPECT_FALSE(bar->playbackPosition()->isEnabled());
    EXPECT_EQ(bar->imageView()->image(), LXPlayerStatusViewController::placeholderArtwork());
    // Stopping stops every timer and returns the placeholder to the centre position worked out in
    // the idle test.
    ASSERT_TRUE(test_support::runUntil([&] { return bar->imageView()->pos() == QPoint(218, 4); }));
    // The text line keeps its last string.
    EXPECT_EQ(text(), "Two");
}

TEST_F(StatusBarTest, TheArtworkOpensInADarkPopoverOnlyWhilePlayingAndANewTrackClosesIt) {
    // While idle, a click on the artwork opens nothing.
    QTest::mouseClick(bar->imageView(), Qt::LeftButton);
    EXPECT_EQ(bar->imagePopover(), nullptr);

    giveLongFile(a1, 10);
    addArtwork(a1, {Qt::red, Qt::green});
    giveLongFile(a2, 10);
    playAndShow(a1, "Two");
    ASSERT_TRUE(test_support::runUntil([&] { return bar->imageView()->pos() == QPoint(0, 4); }));
    QTest::mouseClick(bar->imageView(), Qt::LeftButton);
    const std::shared_ptr<appkit::Popover> popover = bar->imagePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->behavior(), appkit::PopoverBehavior::transient);
    EXPECT_EQ(popover->appearance(), appkit::Appearance::vibrantDark());
    const auto *content = dynamic_cast<appkit::ImageView *>(popover->contentViewController()->view());
    ASSERT_NE(content, nullptr);
    // The popover shows the thumbnail at its own 200 x 200 size, starting from the first image.
    EXPECT_EQ(content->size(), QSize(200, 200));
    EXPECT_EQ(shownColour(*content), QColor(Qt::red));
    const QRect panel(popover->panel()->mapTo(&window, QPoint(0, 0)), popover->panel()->size());
    // The panel's bottom edge is at or above the artwork's top, so the popover opens upward from
    // the bar.
    EXPECT_LE(panel.bottom(), bar->imageView()->mapTo(&window, QPoint(0, 0)).y());
    test_support::saveTestArtefact(window.grab().toImage(), "player-status-bar-artwork-popover");

    playAndShow(a2, "One");
    // Playing a different track closes the open popover.
    EXPECT_FALSE(popover->isShown());

    // Without artwork the popover shows the placeholder, at its own size; stopping closes it.
    QTest::mouseClick(bar->imageView(), Qt::LeftButton);
    const std::shared_ptr<appkit::Popover> placeholder = bar->imagePopover();
    // A click after the change makes a new popover. This one holds the 44-point placeholder, since
    // the second track has no artwork.
    ASSERT_NE(placeholder, popover);
    ASSERT_TRUE(placeholder->isShown());
    EXPECT_EQ(placeholder->contentViewController()->view()->size(), QSize(44, 44));
    player->stop();
    ASSERT_TRUE(test_support::runUntil([&] { return !placeholder->isShown(); }));
}

TEST_F(StatusBarTest, AppearingAgainShowsWhatPlaysAndDisappearingStopsTheTimers) {
    giveLongFile(a1, 10);
    addArtwork(a1, {Qt::red, Qt::green});
    playAndShow(a1, "Two");
    window.hide();
    // Hiding the window stops every timer, so advancing five seconds leaves the line unchanged.
    EXPECT_TRUE(timers.running().empty());
    timers.advance(DispatchTimeInterval::seconds(5));
    EXPECT_EQ(text(), "Two");

    // A bar made for a window restored while the player plays.
    auto restored = std::dynamic_pointer_cast<LXPlayerStatusViewController>(
        appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>("LXPlayerStatusViewController"));
    restored->setLibrary(library);
    QWidget other;
    other.resize(480, 52);
    restored->view()->setParent(&other);
    restored->view()->setGeometry(0, 0, 480, 52);
    other.show();
    // The restored bar gets no new notification, yet it shows the playing track's first line and
    // first image.
    ASSERT_TRUE(test_support::runUntil([&] { return restored->textField()->isVisible(); }));
    EXPECT_EQ(restored->textField()->stringValue(), "Two");
    EXPECT_EQ(shownColour(*restored->imageView()), QColor(Qt::red));
    other.hide();

    window.show();
    // Showing the window again restarts the text timer. Because the line stayed on Two while
    // hidden, the next line is Ann.
    ASSERT_TRUE(test_support::runUntil([&] { return timers.isRunning(LXPlayerStatusViewController::textTimerName); }));
    timers.advance(DispatchTimeInterval::seconds(5));
    EXPECT_EQ(text(), "Ann");
}

TEST_F(StatusBarTest, AStateNotificationWithoutItsStateIsAFaultAndChangesNothing) {
    giveLongFile(a1, 10);
    playAndShow(a1, "Two");
    for (const foundation::Dictionary &userInfo :
         {foundation::Dictionary{}, foundation::Dictionary{{LXPlaybackStateKey(), foundation::Value("stopped")}}}) {
        const oslog::CaptureSink log;
        player->postNotification(LXPlayerPlaybackStateChanged(), userInfo);
        EXPECT_TRUE(log.contains(oslog::Level::fault,
                                 "Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification"));
        ASSERT_TRUE(test_support::runUntilIdle());
        // After the fault the bar keeps showing the track.
        EXPECT_TRUE(showing());
    }
}

TEST_F(StatusBarTest, TheLaterOfTwoQuickChangesWinsAndUndecodableThumbnailsAreLeftOut) {
    addArtwork(a1, {Qt::red, Qt::green});
    const std::string text = "not an image";
    // The first image's bytes are not an image, so only the blue thumbnail is left for the second
    // track.
    addImages(a2, {foundation::Data(std::vector<std::uint8_t>(text.begin(), text.end())), thumbnail(Qt::blue)});
    postNowPlaying(a1);
    // Posted one after the other, so the first track's lookup may still be running when the second
    // arrives. Only the second track's lines and artwork may end up shown.
    postNowPlaying(a2);
    ASSERT_TRUE(test_support::runUntil([&] { return showing() && this->text() == "One"; }));
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(this->text(), "One");
    EXPECT_EQ(shownColour(*bar->imageView()), QColor(Qt::blue));
    // Each timer replaced, none added: the first track's cycles are gone.
    EXPECT_EQ(timers.runningCount(LXPlayerStatusViewController::updateTimerName), 1u);
    EXPECT_EQ(timers.runningCount(LXPlayerStatusViewController::textTimerName), 1u);
    // A single decodable image starts no art timer, and advancing the text leaves the blue image
    // in place.
    EXPECT_FALSE(timers.isRunning(LXPlayerStatusViewController::artTimerName));
    timers.advance(DispatchTimeInterval::seconds(5));
    EXPECT_EQ(this->text(), "Ann");
    EXPECT_EQ(shownColour(*bar->imageView()), QColor(Qt::blue));
}
