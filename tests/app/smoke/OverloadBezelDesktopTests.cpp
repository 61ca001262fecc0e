// The overload bezel as it appears over a playing library window on the desktop, measured on the screen.

#include "app/LXBezel.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace desktop_tests {
namespace {

// WCAG's relative luminance and contrast ratio of two colours.
double luminance(const QColor &colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

using OverloadBezel = DesktopApplicationTest;

// An overload of the output device while the window's track plays: the bezel that shows is at most three
// quarters of the window's screen in each direction, lies on that screen, is cut to its rounded shape, and its
// text stands out from the panel as WCAG asks of text (at least 4.5:1). It used to be dark red on the dark
// panel, in a rectangle with black corners. The window with the bezel over it is left as overload-bezel.png.
TEST_F(OverloadBezel, FitsTheWindowsScreenAndItsTextIsReadable) {
    const std::filesystem::path track = folder.path() / "track.wav";
    audio_fixtures::WriteFile(track, audio_fixtures::WAVEFile(audio_fixtures::Signal(44100 * 30, 2, 16), 2, 16, 44100));

    QRect screen;
    QRect windowClient;
    QRect windowFrame;
    std::optional<ServerGeometry> bezelGeometry;
    QImage before;
    QImage shot;
    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            const std::shared_ptr<LXLibraryWindowController> controller = delegate->windowControllers().front();
            const std::shared_ptr<LXPlayerController> &playerController = controller->library()->playerController();
            ASSERT_TRUE(test_support::runUntil([&] {
                return collection->databaseQueue()->sync([](vantordb::Database &db) {
                    return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
                }) == 1;
            }));
            const std::int64_t trackID = collection->databaseQueue()->sync(
                [](vantordb::Database &db) { return db.prepare("SELECT id FROM track;")->front<std::int64_t>(); });
            playerController->playTrack(trackID);
            ASSERT_TRUE(test_support::runUntil([&] { return playerController->player()->isPlaying(); }));

            ASSERT_TRUE(test_support::runUntilIdle());
            before = window->screen()->grabWindow(0).toImage();
            outputDevice()->raiseOverload();
            LXBezelWindow *bezel = LXBezelWindowController::shared()->bezelWindow();
            ASSERT_TRUE(test_support::runUntil([&] {
                return bezel->isVisible() && bezel->alphaValue() == 1.0 && bezel->windowHandle()->isExposed();
            })) << "no bezel was shown";
            test_support::runUntilIdle();
            screen = window->screen()->geometry();
            windowClient = serverGeometry(window)->client;
            windowFrame = serverGeometry(window)->frame;
            bezelGeometry = serverGeometry(bezel);
            shot = window->screen()->grabWindow(0).toImage();
        },
        {foundation::URL::fileURL(track.string())});

    ASSERT_TRUE(bezelGeometry.has_value());
    test_support::saveTestArtefact(shot.copy(windowFrame.united(bezelGeometry->client)), "overload-bezel");
    const QRect bezel = bezelGeometry->client;
    EXPECT_EQ(windowClient.size(), QSize(960, 720));
    EXPECT_LE(bezel.width(), static_cast<int>(0.75 * screen.width())) << "on a screen of " << screen.width();
    EXPECT_LE(bezel.height(), static_cast<int>(0.75 * screen.height())) << "on a screen of " << screen.height();
    EXPECT_GE(bezel.width(), 200);
    EXPECT_GE(bezel.height(), 200);
    EXPECT_TRUE(screen.contains(bezel)) << "the bezel at " << bezel.x() << ", " << bezel.y() << " leaves the screen";

    // Its rounded corners let what lies beneath show (no compositor draws the translucent corners here).
    for (const QPoint corner : {bezel.topLeft(), bezel.topRight(), bezel.bottomLeft(), bezel.bottomRight()})
        EXPECT_EQ(shot.pixelColor(corner), before.pixelColor(corner)) << corner.x() << ", " << corner.y();

    // The panel's colour in the margin beside the text; the text's own colour, inside the margins, is the one
    // that differs most from it.
    const QColor background = shot.pixelColor(bezel.left() + 10, bezel.center().y());
    const QRect inset = bezel.adjusted(20, 20, -20, -20);
    double best = 1;
    for (int y = inset.top(); y <= inset.bottom(); ++y) {
        for (int x = inset.left(); x <= inset.right(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), background));
    }
    EXPECT_GE(best, 4.5) << "text against the panel's " << background.name().toStdString();
}

} // namespace
} // namespace desktop_tests
