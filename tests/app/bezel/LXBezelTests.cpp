/*
 * Tests the shared bezel window controller, its window and its view. The cases cover window style,
 * how icon and text are laid out, size limits taken from the screen, positioning, fade timers and
 * the overload preset. Two tests also render pictures and save them as artefacts. The fixture
 * resets the shared controller before and after each test, because its window and view persist
 * between tests. show follows the callers' order: set the text, lay out, centre, fade in and
 * schedule the hide.
 */
#include "app/LXBezel.h"

#include "platform/appkit/SymbolImages.h"
#include "tests/support/UITest.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace app_bezel_tests {
namespace {

// A failed symbol lookup is recorded as a test failure, but a blank 96 by 96 image is returned so
// the test can still run.
appkit::Image warningSymbol() {
    const std::optional<appkit::Image> symbol = appkit::SymbolImages::systemSymbol(
        "exclamationmark.circle", 96, appkit::SymbolScale::medium, appkit::FontWeight::medium);
    EXPECT_TRUE(symbol.has_value());
    return symbol.value_or(appkit::Image(QImage(96, 96, QImage::Format_ARGB32_Premultiplied)));
}

// Lays out first so the image takes the window's current size; the transparent fill keeps pixels
// outside the painted shape at alpha 0.
QImage grabWindow(LXBezelWindow &window) {
    window.layoutIfNeeded();
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The shared bezel, put back to its state at creation (off screen, default content) around each test.
class BezelTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // hideBezel(0) cancels any pending fade timer, as the interval test shows; the 1920 by 1080
    // screen gives the 1440-pixel width limit that later tests expect.
    void reset() {
        controller().hideBezel(0);
        window().orderOut(nullptr);
        window().setAlphaValue(1);
        view().setText(std::nullopt);
        view().setIcon(std::nullopt);
        view().setTextColor(LXBezelWindow::defaultTextColor());
        window().setBackgroundTint(LXBezelWindow::defaultBackgroundTint());
        controller().updateSizeConstraints(QRect(0, 0, 1920, 1080));
    }
    static LXBezelWindowController &controller() { return *LXBezelWindowController::shared(); }
    static LXBezelWindow &window() { return *controller().bezelWindow(); }
    static LXBezelView &view() { return *window().bezelView(); }
    // Shows the bezel as the callers do, with the display time.
    static void show(std::optional<std::string> text, double seconds) {
        view().setText(std::move(text));
        window().layoutIfNeeded();
        controller().positionBezel(LXBezelWindowController::Position::center);
        controller().orderFrontWithFade(nullptr);
        controller().hideBezel(seconds);
    }
};

TEST_F(BezelTest, TheSharedControllerIsOneAndHoldsABorderlessFloatingClickThroughWindow) {
    EXPECT_EQ(LXBezelWindowController::shared().get(), &controller());
    EXPECT_EQ(window().windowStyle(), appkit::Window::Style::borderless);
    EXPECT_EQ(window().level(), appkit::Window::Level::floating);
    EXPECT_TRUE(window().testAttribute(Qt::WA_TransparentForMouseEvents) ||
                window().windowFlags().testFlag(Qt::WindowTransparentForInput));
    // The window's rounded corners leave the top-left pixel transparent in the rendered pictures
    // below.
    EXPECT_EQ(window().cornerRadius(), 18);
}

// Layout with the default margins (20) and spacing (20), by content; the view is sized as the window would
// size it.
TEST_F(BezelTest, LayoutOfTextIconAndBoth) {
    const appkit::Image icon = warningSymbol();
    const QSizeF iconSize = icon.size();
    struct Case {
        const char *name;
        std::optional<std::string> text;
        bool withIcon;
    };
    const Case cases[] = {{"text only", "Overload", false}, {"icon only", std::nullopt, true}, {"both", "Miss", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LXBezelView bezel;
        bezel.setText(c.text);
        if (c.withIcon)
            bezel.setIcon(icon);
        // The natural size is the widest part plus 40 (two margins of 20), and the summed heights
        // plus spacing plus 40; with text only, width is the text's rounded-up advance plus 40.
        const QSize natural = bezel.intrinsicContentSize();
        const QFontMetricsF metrics(bezel.font().qfont());
        const double textWidth = c.text ? std::ceil(metrics.horizontalAdvance(QString::fromStdString(*c.text))) : 0;
        const double textHeight = c.text ? std::ceil(metrics.height()) : 0;
        // Spacing applies only when both icon and text are present.
        const double spacing = c.text && c.withIcon ? 20 : 0;
        const QSizeF iconPart = c.withIcon ? iconSize : QSizeF(0, 0);
        EXPECT_EQ(natural.width(), static_cast<int>(std::ceil(std::max(iconPart.width(), textWidth) + 40)));
        EXPECT_EQ(natural.height(), static_cast<int>(std::ceil(iconPart.height() + textHeight + spacing + 40)));

        // Enlarged to at least 200 by 200 so that centring within the spare space is tested.
        bezel.resize(natural.expandedTo(QSize(200, 200)));
        const QRectF bounds(QPointF(0, 0), QSizeF(bezel.size()));
        const QRectF inset = bounds.adjusted(20, 20, -20, -20);
        const QRectF iconRect = bezel.iconRect();
        const QRectF textRect = bezel.textRect();
        if (!c.withIcon) {
            EXPECT_TRUE(iconRect.isNull());
            EXPECT_NEAR(textRect.center().x(), inset.center().x(), 0.5);
            EXPECT_NEAR(textRect.center().y(), inset.center().y(), 0.5);
        } else if (!c.text) {
            EXPECT_TRUE(textRect.isNull());
            EXPECT_EQ(iconRect.size(), iconSize);
            EXPECT_NEAR(iconRect.center().x(), inset.center().x(), 0.01);
            EXPECT_NEAR(iconRect.center().y(), inset.center().y(), 0.01);
        } else {
            // The text's band at the bottom margin, the spacing above it, the icon centred above that.
            EXPECT_NEAR(textRect.bottom(), bounds.bottom() - 20, 0.01);
            EXPECT_NEAR(textRect.height(), textHeight, 0.01);
            // The region left for the icon: from the top inset down to 20 above the text band.
            const double areaBottom = inset.bottom() - textHeight - 20;
            EXPECT_NEAR(iconRect.center().y(), (inset.top() + areaBottom) / 2, 0.01);
            EXPECT_NEAR(iconRect.center().x(), inset.center().x(), 0.01);
        }
    }
}

// With the 1920-wide screen from reset, the limit is 1440, three quarters of the screen width; 200
// W's are wider than that, so the text is given less than its natural width.
TEST_F(BezelTest, AnIconOnlyBezelIsAtLeast200AndALongLineIsCutAtThreeQuartersOfTheScreen) {
    view().setIcon(warningSymbol());
    window().layoutIfNeeded();
    EXPECT_GE(window().width(), 200);
    EXPECT_GE(window().height(), 200);
    view().setIcon(std::nullopt);

    view().setText(std::string(200, 'W'));
    window().layoutIfNeeded();
    EXPECT_EQ(window().width(), 1440);
    // The text must fit inside the window minus both 20-point margins.
    EXPECT_LE(view().textRect().width(), 1440 - 40);
    EXPECT_LT(view().textRect().width(), view().intrinsicContentSize().width());
}

// The window keeps one size limit, the current screen's: after a smaller screen, a larger one lets a long
// line grow again.
TEST_F(BezelTest, SizeLimitsFollowTheCurrentScreenBothWays) {
    view().setText(std::string(300, 'W'));
    // Each limit is three quarters of the screen width: 1920 gives 1440, 800 gives 600, and 2560
    // gives 1920, so after the small screen the limit grows again.
    const struct {
        QRect screen;
        int width;
    } steps[] = {{QRect(0, 0, 1920, 1080), 1440}, {QRect(0, 0, 800, 600), 600}, {QRect(0, 0, 2560, 1440), 1920}};
    for (const auto &step : steps) {
        controller().updateSizeConstraints(step.screen);
        window().layoutIfNeeded();
        EXPECT_EQ(window().width(), step.width) << step.screen.width();
        // Height is capped at three quarters of the screen height.
        EXPECT_LE(window().height(), static_cast<int>(0.75 * step.screen.height()));
    }
}

TEST_F(BezelTest, PositionsOnTheGivenScreen) {
    view().setText("Hi");
    window().layoutIfNeeded();
    const QRect screen(100, 50, 1000, 800);
    const QSize size = window().frame().size();
    // With the screen at (100, 50) sized 1000 by 800, x is always centred; center puts y at the
    // middle, bottom places the window 140 above the screen's bottom, and top places it 140 below
    // the screen's top.
    const struct {
        LXBezelWindowController::Position position;
        int y;
    } cases[] = {{LXBezelWindowController::Position::center, 50 + (800 - size.height()) / 2},
                 {LXBezelWindowController::Position::bottom, 50 + 800 - 140 - size.height()},
                 {LXBezelWindowController::Position::top, 50 + 140}};
    for (const auto &c : cases) {
        controller().positionBezel(c.position, screen);
        EXPECT_EQ(window().frame().topLeft(), QPoint(100 + (1000 - size.width()) / 2, c.y))
            << static_cast<int>(c.position);
        // Positioning moves the window but must not resize it.
        EXPECT_EQ(window().frame().size(), size);
    }
}

TEST_F(BezelTest, AZeroNegativeOrUnschedulableIntervalCancelsThePendingFadeAndLeavesTheBezelShown) {
    // Zero, negative, infinite, NaN and very large intervals must all cancel the pending 60-second
    // timer.
    for (const double interval :
         {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e17}) {
        SCOPED_TRACE(interval);
        show("Shown", 60);
        const std::shared_ptr<dispatch::DispatchSourceTimer> pending = controller().fadeTimer();
        ASSERT_NE(pending, nullptr);
        controller().hideBezel(interval);
        EXPECT_TRUE(pending->isCancelled());
        // Either no new timer was made or the new one is already cancelled.
        EXPECT_TRUE(controller().fadeTimer() == nullptr || controller().fadeTimer()->isCancelled());
        // Waits for any fade to settle back at full opacity, then checks the window is still
        // shown.
        ASSERT_TRUE(test_support::runUntil([] { return window().alphaValue() == 1.0; }));
        EXPECT_TRUE(window().isVisible());
    }
}

TEST_F(BezelTest, ASecondShowReplacesTheFirstsTimerAndTheBezelFadesOutOnce) {
    show("First", 60);
    const std::shared_ptr<dispatch::DispatchSourceTimer> first = controller().fadeTimer();
    // The 0.05-second timer replaces the 60-second one, so the bezel fades out soon afterwards and
    // only once.
    show("Second", 0.05);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_NE(controller().fadeTimer(), first);
    ASSERT_TRUE(test_support::runUntil([] { return !window().isVisible(); }));
    EXPECT_EQ(window().alphaValue(), 0.0);
    // Fading out leaves the last text in place.
    EXPECT_EQ(view().text(), std::optional<std::string>("Second"));
}

TEST_F(BezelTest, AShowDuringAFadeOutKeepsTheWindowAndFadesBackIn) {
    // A hide interval of 0 leaves the bezel shown with no pending fade.
    show("Shown", 0);
    ASSERT_TRUE(test_support::runUntil([] { return window().alphaValue() == 1.0; }));
    controller().orderOutWithFade(nullptr);
    ASSERT_TRUE(test_support::runUntil([] { return window().alphaValue() < 1.0; }));
    // Ordering front again during the fade-out must bring alpha back to 1 without hiding the
    // window.
    controller().orderFrontWithFade(nullptr);
    ASSERT_TRUE(test_support::runUntil([] { return window().alphaValue() == 1.0; }));
    EXPECT_TRUE(window().isVisible());
}

TEST_F(BezelTest, TheOverloadPresetShowsCentredAndIsGoneAfterItsTime) {
    // The preset sets text, colours and tint, shows the bezel and schedules its own hide.
    LXShowAudioProcessingOverloadBezel();
    EXPECT_EQ(view().text(), std::optional<std::string>("Audio Processing Overload"));
    EXPECT_FALSE(view().icon().has_value());
    EXPECT_EQ(view().textColor(), LXBezelWindowController::errorTextColor());
    EXPECT_EQ(window().backgroundTint(), LXBezelWindowController::errorTint());
    ASSERT_TRUE(window().isVisible());
    ASSERT_NE(controller().fadeTimer(), nullptr);
    EXPECT_FALSE(controller().fadeTimer()->isCancelled());

    const QImage image = grabWindow(window());
    test_support::saveTestArtefact(image, "bezel-overload");
    // Corner pixel transparent, centre pixel painted.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 0);

    // The preset's own timer must hide the window without any help from the test.
    ASSERT_TRUE(test_support::runUntil([] { return !window().isVisible(); }));
}

TEST_F(BezelTest, IconOnlyBezelPicture) {
    view().setIcon(warningSymbol());
    view().setTextColor(LXBezelWindowController::warningTextColor());
    // Warning colours here, error colours in the overload preset, so each saved picture shows a
    // different style.
    window().setBackgroundTint(LXBezelWindowController::warningTint());
    const QImage image = grabWindow(window());
    test_support::saveTestArtefact(image, "bezel-icon-only");
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 0);
}

} // namespace
} // namespace app_bezel_tests
