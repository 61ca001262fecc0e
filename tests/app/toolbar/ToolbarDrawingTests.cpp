/*
 * Draws the library window's toolbar while a track plays and while it is paused, in the light and
 * the dark appearance. Each grabbed image must show content and have a background whose lightness
 * fits the appearance, and it is saved as a test artefact named after the appearance and state.
 */
#include "app/LXPlaybackControlsToolbarItem.h"

#include "platform/appkit/Appearance.h"

#include "tests/app/toolbar/ToolbarFixture.h"

#include <QImage>
#include <QToolBar>

namespace toolbar_tests {
namespace {

class ToolbarDrawing : public ToolbarTest {
protected:
    // Clears the appearance the test forced, so later tests start with the default one.
    void TearDown() override {
        appkit::Application::shared().setAppearance(std::nullopt);
        ToolbarTest::TearDown();
    }

    // The toolbar as drawn, after the play button took the player's state.
    QImage toolbarImage() {
        // Validation followed by an idle run lets pending updates be drawn before grab() copies
        // the bar.
        validateToolbar();
        test_support::runUntilIdle();
        auto *bar = window->findChild<QToolBar *>();
        EXPECT_NE(bar, nullptr);
        return bar != nullptr ? bar->grab().toImage() : QImage();
    }

    // How many pixels of the image differ clearly from its top-left corner's colour: something is drawn.
    static int drawnPixels(const QImage &image) {
        const QColor background = image.pixelColor(0, 0);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                // Lightness runs 0 to 255; with a corner at 240, a pixel at 170 counts and one at
                // 200 does not.
                if (std::abs(colour.lightness() - background.lightness()) > 60)
                    ++count;
            }
        }
        return count;
    }
};

TEST_F(ToolbarDrawing, TheToolbarPlayingAndPausedInLightAndDark) {
    playUntilHeard(a1);
    auto *controls = item<LXPlaybackControlsToolbarItem>();
    const struct {
        const char *name;
        appkit::Appearance appearance;
    } appearances[] = {{"light", appkit::Appearance::aqua()}, {"dark", appkit::Appearance::darkAqua()}};
    for (const auto &look : appearances) {
        appkit::Application::shared().setAppearance(look.appearance);
        for (const bool paused : {false, true}) {
            if (paused) {
                player->pause();
                waitUntil(KMRAudioPlayerPlaybackState::paused);
            } else {
                player->resume();
                waitUntil(KMRAudioPlayerPlaybackState::playing);
            }
            // The play button's tool tip names the next action, "Resume" while paused, and waiting
            // for it makes sure the item has caught up with the player before the bar is drawn.
            const char *toolTip = paused ? "Resume" : "Pause";
            ASSERT_TRUE(
                test_support::runUntil([&] { return controls->playButton()->toolTip().toStdString() == toolTip; }));
            const QImage image = toolbarImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_GT(drawnPixels(image), 200) << look.name;
            const QColor background = image.pixelColor(0, 0);
            // A background lightness under 128 is expected exactly in the dark appearance.
            EXPECT_EQ(background.lightness() < 128, std::string(look.name) == "dark") << look.name;
            test_support::saveTestArtefact(image,
                                           std::string("toolbar-") + look.name + (paused ? "-paused" : "-playing"));
        }
    }
}

} // namespace
} // namespace toolbar_tests
