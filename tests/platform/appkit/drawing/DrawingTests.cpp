/*
 * Draws appkit widgets and images offscreen and checks chosen pixels, opaque-pixel counts and
 * contrast ratios against expected values, saving each picture with saveTestArtefact. The helpers
 * count opaque pixels, draw a view alone onto a transparent image, and compare one pixel with a
 * reference within 8 per channel. The Appearance tests switch the shared Application between dark
 * and light and run the event loop until idle before every grab, and each one that changes the
 * appearance sets it back to aqua at the end. Later tests check the desktop colour-scheme reader
 * against a fake portal on a private session bus, font lookup, image decoding limits and how text
 * fields cut long text.
 */
#include "platform/appkit/Application.h"
#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/SearchField.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/detail/DesktopColorScheme.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/UITest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

using test_support::saveTestArtefact;

namespace {

// Counts pixels whose alpha is strictly above 128, so half-transparent pixels at exactly 128 do
// not count; a fully opaque 10 x 10 image gives 100.
int opaquePixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    return count;
}

// The view drawn alone on a transparent picture.
QImage render(QWidget &view) {
    // The transparent fill means any pixel the view leaves unpainted reads as alpha 0, which is
    // what the checks against clear rely on.
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Passing only DrawChildren leaves out DrawWindowBackground, so the palette's window colour is
    // not painted and only what the view itself draws appears.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Within 8 of the reference in each channel.
::testing::AssertionResult near(const QImage &image, QPoint at, QColor reference) {
    const QColor actual = QColor::fromRgba(image.pixel(at));
    // Alpha is compared as well, so a check against clear needs every channel, alpha included, at
    // 8 or below; against red, (250, 5, 0, 255) passes and (240, 0, 0, 255) fails because 15 is
    // more than 8.
    const bool close =
        std::abs(actual.red() - reference.red()) <= 8 && std::abs(actual.green() - reference.green()) <= 8 &&
        std::abs(actual.blue() - reference.blue()) <= 8 && std::abs(actual.alpha() - reference.alpha()) <= 8;
    if (close)
        return ::testing::AssertionSuccess();
    // The message gives both colours as #AARRGGBB hex so a failing pixel can be read straight from
    // the test log.
    return ::testing::AssertionFailure() << "pixel (" << at.x() << ", " << at.y() << ") is "
                                         << actual.name(QColor::HexArgb).toStdString() << ", not "
                                         << reference.name(QColor::HexArgb).toStdString();
}

// The 40 x 30 picture is smaller than the 100 x 100 views it is shown in and of another aspect, so
// checks near all four edges show that the image is made to cover the whole view.
QImage solid(QColor color) {
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Fully transparent: what render leaves wherever the view paints nothing.
const QColor clear(0, 0, 0, 0);
const QColor red(255, 0, 0);

} // namespace

// Needs at least 20 symbols; each one at size 20 must be a template image with more than a
// fiftieth and fewer than all of its pixels opaque, so a 20 x 20 picture needs 9 to 399, and must
// be taller at the large scale.
TEST(SymbolImages, EverySymbolDrawsAShapeThatGrowsWithItsSizeAndWeight) {
    const std::vector<std::string> names = appkit::SymbolImages::names();
    EXPECT_GE(names.size(), 20u);
    QImage sheet(int(names.size()) * 40, 40, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (std::size_t index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index]);
        const std::optional<appkit::Image> symbol = appkit::SymbolImages::systemSymbol(names[index], 20);
        // ASSERT ends the whole test at the first name that gives no image, because the following
        // lines dereference the optional.
        ASSERT_TRUE(symbol);
        EXPECT_TRUE(symbol->isTemplate());
        const QImage &pixels = symbol->qimage();
        const int opaque = opaquePixels(pixels);
        EXPECT_GT(opaque, pixels.width() * pixels.height() / 50);
        EXPECT_LT(opaque, pixels.width() * pixels.height());
        const std::optional<appkit::Image> large =
            appkit::SymbolImages::systemSymbol(names[index], 20, appkit::SymbolScale::large);
        EXPECT_GT(large->size().height(), symbol->size().height());
        // Each symbol is tinted black into its own 40-pixel cell at an 8-pixel inset and 24 pixels
        // square, so 8 + 24 + 8 fills the cell; the sheet is only saved for inspection, not
        // checked.
        painter.drawImage(QRectF(int(index) * 40 + 8, 8, 24, 24), symbol->tinted(Qt::black));
    }
    painter.end();
    saveTestArtefact(sheet, "symbols");

    // Same symbol, size and scale with only the weight changed, so more opaque pixels in the bold
    // one show that the weight thickens the strokes.
    const QImage thin =
        appkit::SymbolImages::systemSymbol("repeat", 20, appkit::SymbolScale::medium, appkit::FontWeight::ultraLight)
            ->qimage();
    const QImage bold =
        appkit::SymbolImages::systemSymbol("repeat", 20, appkit::SymbolScale::medium, appkit::FontWeight::bold)
            ->qimage();
    EXPECT_GT(opaquePixels(bold), opaquePixels(thin));
    // An unknown name gives an empty optional rather than a placeholder picture.
    EXPECT_FALSE(appkit::SymbolImages::systemSymbol("no.such.symbol"));
    EXPECT_TRUE(appkit::Image::named(appkit::ImageName::touchBarPauseTemplate));
}

// Judging by which corners go clear, the first of the four radii rounds the top-left corner and
// the fourth the bottom-left; the zeros keep the right-hand corners square.
TEST(ArtworkView, CornersAndEllipseMaskTheImage) {
    appkit::ArtworkView view;
    view.resize(100, 100);
    view.setImage(appkit::Image(solid(red)));
    view.setCornerRadii({30, 0, 0, 12});
    const QImage corners = render(view);
    saveTestArtefact(corners, "artwork-corners");
    EXPECT_TRUE(near(corners, {2, 2}, clear));
    EXPECT_TRUE(near(corners, {97, 2}, red));
    EXPECT_TRUE(near(corners, {97, 97}, red));
    // With radius 12 the bottom-left arc is centred at (12, 88): (1, 98) lies about 14.9 from it,
    // outside and clear, while (5, 95) lies about 9.9 away, inside and red.
    EXPECT_TRUE(near(corners, {1, 98}, clear));
    EXPECT_TRUE(near(corners, {5, 95}, red));
    EXPECT_TRUE(near(corners, {50, 50}, red));

    // The ellipse fits the 100 x 100 view as a circle of radius 50 at (50, 50): the probes near
    // the corners lie about 59 away and must be clear, while those near the middle of each edge
    // lie at most 48 away and must be red.
    view.setMasksToEllipse(true);
    const QImage ellipse = render(view);
    saveTestArtefact(ellipse, "artwork-ellipse");
    for (QPoint outside : {QPoint(8, 8), QPoint(91, 8), QPoint(8, 91), QPoint(91, 91)})
        EXPECT_TRUE(near(ellipse, outside, clear));
    for (QPoint inside : {QPoint(50, 2), QPoint(2, 50), QPoint(50, 50), QPoint(97, 50)})
        EXPECT_TRUE(near(ellipse, inside, red));
}

// The split at x = 50 gives a sharp red-blue edge, so blurring is visible at (49, 50) and nowhere
// near the middle of either half.
TEST(ArtworkView, DimmedArtworkIsDrawnBlurredAtHalfOpacity) {
    // Red on the left half, blue on the right, drawn 1:1.
    QImage halves(100, 100, QImage::Format_ARGB32);
    halves.fill(red);
    QPainter(&halves).fillRect(50, 0, 50, 100, Qt::blue);
    appkit::ArtworkView view;
    view.resize(100, 100);
    view.setImage(appkit::Image(halves));
    view.setBlurRadius(2);
    // The blur radius is set but the view is not dimmed, so the edge pixel must still be pure red:
    // blurring applies only while dimmed.
    EXPECT_TRUE(near(render(view), {49, 50}, red));

    view.setDimmed(true);
    const QImage dimmed = render(view);
    saveTestArtefact(dimmed, "artwork-dimmed");
    // Far from the edge the colour is unmixed and only the alpha drops to 128, which is half
    // opacity.
    EXPECT_TRUE(near(dimmed, {20, 50}, QColor(255, 0, 0, 128)));
    EXPECT_TRUE(near(dimmed, {80, 50}, QColor(0, 0, 255, 128)));
    // Across the edge the colours run into each other.
    const QColor edge = QColor::fromRgba(dimmed.pixel(49, 50));
    EXPECT_GT(edge.blue(), 60);
    EXPECT_GT(edge.red(), 60);
    // The corner pixel stays full red at half alpha, which shows the blur does not pull
    // transparency in from outside the picture.
    EXPECT_TRUE(near(dimmed, {1, 1}, QColor(255, 0, 0, 128))) << "the edges extend, not darken";

    // Undimmed, the image is sharp again.
    view.setDimmed(false);
    EXPECT_TRUE(near(render(view), {49, 50}, red));
    // A radius of 0 must give back an image equal to its input, pixel for pixel.
    EXPECT_EQ(appkit::gaussianBlurred(halves, 0), halves);
}

// Without an image the view draws only an outline; the width-2 line is centred one pixel inside
// the edge, so the row y = 1 runs along its middle.
TEST(ArtworkView, ThePlaceholderOutlineDashesFifteenOnFiveOffAtWidthTwo) {
    appkit::ArtworkView view;
    view.resize(100, 100);
    view.setCornerRadius(8);
    const QColor gray = QColor::fromRgbF(0.75f, 0.75f, 0.75f);
    view.setOutline(appkit::Color(gray), 2, {15, 5});
    const QImage outline = render(view);
    saveTestArtefact(outline, "artwork-outline");
    // The path starts at the top edge right of the top-left corner (x = 1 + 8) and runs rightwards, so the
    // dashes cover x 9-24, 29-44, 49-64 and the gaps 24-29, 44-49, 64-69 of the row y = 1.
    for (int x : {12, 20, 32, 40, 52, 60})
        EXPECT_TRUE(near(outline, {x, 1}, gray));
    for (int x : {26, 27, 46, 47, 66, 67})
        EXPECT_TRUE(near(outline, {x, 1}, clear));
    // The outline has no fill, so the centre stays transparent.
    EXPECT_TRUE(near(outline, {50, 50}, clear));

    // An image hides the placeholder.
    view.setImage(appkit::Image(solid(red)));
    // (26, 1) fell in a gap of the outline; with an image it is red, because the image now covers
    // that pixel.
    EXPECT_TRUE(near(render(view), {26, 1}, red));
}

// Puts a label, an editable field and a button in one window, grabs it in dark and in light, and
// needs the dark picture's average grey at least 60 levels below the light one's.
TEST(Appearance, DarkAndLightDrawDifferently) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(appkit::TextField::labelWithString("Now Playing"));
    layout->addWidget(appkit::TextField::textFieldWithString("Search"));
    layout->addWidget(appkit::Button::withTitle("Play", nullptr, "playPause:"));
    window.resize(240, 120);
    window.show();
    appkit::Application &application = appkit::Application::shared();
    // The average grey level of the picture, 0 to 255, summed in long long and divided with
    // integer division.
    auto brightness = [](const QImage &image) {
        long long sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        }
        return sum / (image.width() * image.height());
    };

    application.setAppearance(appkit::Appearance::darkAqua());
    // Running until idle lets the restyling and repaints caused by the appearance change finish
    // before the window is grabbed.
    ASSERT_TRUE(test_support::runUntilIdle());
    const QImage dark = window.grab().toImage();
    EXPECT_TRUE(application.effectiveAppearance().isDark());
    // The label colour resolved against the window, which is now dark, must differ from the same
    // colour resolved explicitly against aqua.
    EXPECT_NE(appkit::Color::labelColor().resolved(&window),
              appkit::Color::labelColor().resolved(appkit::Appearance::aqua()));
    application.setAppearance(appkit::Appearance::aqua());
    ASSERT_TRUE(test_support::runUntilIdle());
    const QImage light = window.grab().toImage();
    saveTestArtefact(dark, "appearance-dark");
    saveTestArtefact(light, "appearance-light");
    EXPECT_NE(dark, light);
    EXPECT_LT(brightness(dark) + 60, brightness(light));

    // Without a desktop portal (the tests have no session bus), following the desktop means light.
    application.setAppearance(std::nullopt);
    EXPECT_FALSE(application.effectiveAppearance().isDark());
    // The application object is shared by every test in the process, so the light appearance is
    // put back for the ones that follow.
    application.setAppearance(appkit::Appearance::aqua());
}

// The search field's magnifier is drawn anew for each appearance: made in the dark one, it stays as visible
// once the application follows the (light) desktop as in the light one itself. It used to keep the dark
// appearance's pale grey, which the light field's white hid.
TEST(Appearance, TheSearchFieldsMagnifierFollowsTheAppearance) {
    // Measures the magnifier while dark, after switching to follow the desktop, and in light, and
    // needs each measurement above 60 grey levels.
    appkit::Application &application = appkit::Application::shared();
    application.setAppearance(appkit::Appearance::darkAqua());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new appkit::SearchField;
    layout->addWidget(field);
    window.resize(240, 60);
    window.show();
    ASSERT_TRUE(test_support::runUntilIdle());
    // How far the magnifier's darkest or lightest pixel is from the field's own colour, in grey levels.
    auto magnifierStrength = [&] {
        const QImage image = field->grab().toImage();
        // The field's Base colour is read at each grab, so each measurement compares against the
        // background of the current appearance.
        const int base = qGray(field->palette().color(QPalette::Base).rgb());
        int strongest = 0;
        // The magnifier sits at the leading edge, in a square of the field's height.
        for (int y = 2; y < image.height() - 2; ++y) {
            // The scan stays two pixels inside the frame and only as wide as the field is high,
            // the square at the leading edge where the magnifier is drawn.
            for (int x = 2; x < std::min(image.width(), image.height()); ++x)
                strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - base));
        }
        return strongest;
    };
    const int dark = magnifierStrength();
    application.setAppearance(std::nullopt);
    ASSERT_TRUE(test_support::runUntilIdle());
    ASSERT_FALSE(application.effectiveAppearance().isDark());
    const int followingTheDesktop = magnifierStrength();
    saveTestArtefact(field->grab().toImage(), "search-field-following-the-desktop");
    application.setAppearance(appkit::Appearance::aqua());
    ASSERT_TRUE(test_support::runUntilIdle());
    const int light = magnifierStrength();
    EXPECT_GT(dark, 60);
    EXPECT_GT(followingTheDesktop, 60);
    EXPECT_GT(light, 60);
}

namespace {

// WCAG's contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b) {
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The circle of an unselected radio button and the box of an unselected checkbox stand out from a dark window
// as WCAG asks of a control's outline (at least 3:1), and no less than from a light one; in the dark they used
// to be drawn a shade darker than the window. The pictures are left as unselected-buttons-<appearance>.png.
TEST(Appearance, UnselectedRadioButtonsAndCheckboxesStandOutFromADarkWindow) {
    appkit::Application &application = appkit::Application::shared();
    // The largest contrast of an indicator's pixels with the window, by title and appearance.
    std::map<std::string, double> outlines;
    // Each appearance gets a fresh window and fresh buttons, built after the appearance is set, so
    // each is styled for it from the start.
    for (const auto &[name, appearance] :
         {std::pair{"light", appkit::Appearance::aqua()}, std::pair{"dark", appkit::Appearance::darkAqua()}}) {
        application.setAppearance(appearance);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        appkit::Button *radio = appkit::Button::radioButtonWithTitle("System", nullptr, "setAppearance:");
        appkit::Button *checkbox = appkit::Button::checkboxWithTitle("Mute", nullptr, "mute:");
        layout->addWidget(radio);
        layout->addWidget(checkbox);
        window.resize(200, 80);
        window.show();
        ASSERT_TRUE(test_support::runUntilIdle());
        saveTestArtefact(window.grab().toImage(), std::string("unselected-buttons-") + name);
        // The window colour is the reference each indicator pixel is measured against.
        const QColor background = window.palette().color(QPalette::Window);
        for (const auto &[button, element] :
             {std::pair{radio, QStyle::SE_RadioButtonIndicator}, std::pair{checkbox, QStyle::SE_CheckBoxIndicator}}) {
            // The check only means something for unselected buttons, so a button that starts on
            // ends the test.
            ASSERT_NE(button->state(), appkit::ControlStateValue::on);
            const QImage image = button->grab().toImage();
            QStyleOptionButton option;
            option.initFrom(button);
            // The style's own indicator rectangle for this button, from an option filled by
            // initFrom, bounds the pixels that are measured.
            const QRect indicator = button->style()->subElementRect(element, &option, button);
            ASSERT_FALSE(indicator.isEmpty());
            // Keys are the title followed by the appearance name, such as "System dark", which the
            // checks after the loop look up.
            double &outline = outlines[button->title() + " " + name];
            // Starts at 1, the lowest possible ratio, so the strongest pixel found in the
            // indicator wins.
            outline = 1;
            for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
                for (int x = indicator.left(); x <= indicator.right(); ++x)
                    outline = std::max(outline, contrast(image.pixelColor(x, y), background));
            }
        }
    }
    application.setAppearance(appkit::Appearance::aqua());
    for (const std::string title : {"System", "Mute"}) {
        EXPECT_GE(outlines[title + " dark"], 3.0) << title;
        // The dark indicator must reach 3:1 and do no worse than the light one.
        EXPECT_GE(outlines[title + " dark"], outlines[title + " light"]) << title;
    }
}

namespace {

// The desktop portal's settings, as much as the colour scheme needs.
class FakePortal final : public QDBusVirtualObject {
public:
    // The value returned to every Read call, whatever setting is asked for.
    uint scheme = 0;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.member() != QLatin1String("Read"))
            return false;
        // The scheme is wrapped in two layers of QDBusVariant, so the reader under test must
        // unwrap both to get the number.
        QDBusMessage reply =
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))));
        connection.send(reply);
        return true;
    }
};

} // namespace

// Two named connections on a private bus act as portal and application, so the reader reaches the
// fake portal as a separate peer; the test is skipped where no session bus can be started.
TEST(Appearance, FollowingTheDesktopReadsThePortalAndItsChanges) {
    test_support::PrivateSessionBus bus;
    SKIP_WITHOUT_SESSION_BUS(bus);
    QDBusConnection portalSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "portal");
    QDBusConnection appSide = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "app");
    ASSERT_TRUE(portalSide.isConnected());
    FakePortal portal;
    portal.scheme = 1;
    ASSERT_TRUE(portalSide.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    std::vector<bool> changes;
    appkit::detail::DesktopColorScheme scheme(appSide, [&](bool dark) { changes.push_back(dark); });
    // The callback first fires from the initial Read answered with scheme 1, which the reader
    // takes as preferring dark.
    ASSERT_TRUE(test_support::runUntil([&] { return !changes.empty(); }));
    EXPECT_TRUE(scheme.prefersDark());

    // A SettingChanged signal with namespace, key and a variant value of 2 must call back a second
    // time and turn prefersDark off.
    QDBusMessage changed =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(uint(2)));
    portalSide.send(changed);
    ASSERT_TRUE(test_support::runUntil([&] { return changes.size() == 2; }));
    EXPECT_FALSE(scheme.prefersDark());
    // Both named connections are closed while the private bus they point at still exists, before
    // it goes out of scope.
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("app");
}

// Relies on FontAwesome being installed on the test machine; an unknown family gives an empty
// result instead of a fallback font.
TEST(Font, FontAwesomeIsFoundWhenInstalledAndOtherFontsConvert) {
    EXPECT_TRUE(appkit::Font::named("FontAwesome", 13));
    EXPECT_FALSE(appkit::Font::named("No Such Font Family", 13));
    const appkit::Font medium =
        appkit::Font::systemFont(appkit::Font::smallSystemFontSize(), appkit::FontWeight::medium);
    EXPECT_EQ(medium.weight(), appkit::FontWeight::medium);
    EXPECT_EQ(medium.qfont().pixelSize(), 11);
    EXPECT_TRUE(medium.italic().isItalic());
    // Making the font italic keeps the weight's size, 11 as for the medium system font above.
    EXPECT_EQ(medium.italic().pointSize(), 11);
}

TEST(Image, DecodingRefusesDamagedDataAndImagesTooLargeToHold) {
    QImage small(3, 2, QImage::Format_ARGB32);
    small.fill(Qt::red);
    // A 3 x 2 red picture goes through PNG and back, and must come back with its size unchanged.
    const std::optional<foundation::Data> png = appkit::Image(small).pngData();
    ASSERT_TRUE(png);
    const std::optional<appkit::Image> decoded = appkit::Image::fromData(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSizeF(3, 2));

    // The header of a 30000 x 30000 PNG: 3.6 GB of pixels.
    foundation::Data huge = *png;
    // Offsets 16 and 20 hold the PNG header's width and height, written here most significant byte
    // first; 30000 x 30000 pixels at 4 bytes each is 3.6 billion bytes.
    std::uint8_t *bytes = huge.mutableBytes();
    const std::uint32_t side = 30000;
    for (int offset : {16, 20}) {
        bytes[offset] = std::uint8_t(side >> 24);
        bytes[offset + 1] = std::uint8_t(side >> 16);
        bytes[offset + 2] = std::uint8_t(side >> 8);
        bytes[offset + 3] = std::uint8_t(side);
    }
    // Only the header was changed, and decoding must give nothing rather than try to hold the
    // picture.
    EXPECT_FALSE(appkit::Image::fromData(huge));
    EXPECT_FALSE(appkit::Image::fromData(foundation::Data::fromString("not an image")));
    EXPECT_FALSE(appkit::Image::fromData(foundation::Data()));
    // Data cut to half its length is refused as well, like text and empty data.
    EXPECT_FALSE(appkit::Image::fromData(foundation::Data(png->bytes(), png->size() / 2)));
}

// A field that tells where QLineEdit puts its text.
class ProbeField : public appkit::TextField {
public:
    // With label set, editing, selection, bezel and background are turned off so the reference is
    // drawn like a plain label; otherwise it stays an editable field.
    explicit ProbeField(bool label) {
        if (label) {
            setEditable(false);
            setSelectable(false);
            setBezeled(false);
            setDrawsBackground(false);
        }
    }
    // Asks the style for QLineEdit's contents rectangle using this field's own frame option, so
    // the width matches the room the field lays its text into.
    QRect contentsRect() {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        return style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    }
};

// A text longer than its field shows its beginning and ends in an ellipsis, drawn where QLineEdit draws a
// text that fits: the field looks exactly like one holding the text already cut, in labels and in editable
// fields that are not being edited, at each alignment. Editing shows the text as QLineEdit scrolls it, and
// the value is never cut.
TEST(TextField, ALongTextShowsItsBeginningCutAtTheEnd) {
    const std::string text = "The beginning of a rather long title that might not fit in the field";
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    struct Case {
        bool label;
        appkit::TextAlignment alignment;
    };
    // Three labels, one per explicit alignment, and one editable field with natural alignment;
    // each case adds its two fields to the same window.
    for (const Case &c : {Case{true, appkit::TextAlignment::left}, Case{true, appkit::TextAlignment::right},
                          Case{true, appkit::TextAlignment::center}, Case{false, appkit::TextAlignment::natural}}) {
        SCOPED_TRACE(std::string(c.label ? "label" : "field") + " " + std::to_string(static_cast<int>(c.alignment)));
        // Both fields get the same alignment, the same fixed width of 160 and the same layout, so
        // their pictures can be compared pixel for pixel.
        const auto place = [&](appkit::TextField *field) {
            field->setTextAlignment(c.alignment);
            field->setFixedWidth(160);
            layout->addWidget(field);
        };
        appkit::TextField *cut =
            c.label ? appkit::TextField::labelWithString(text) : appkit::TextField::textFieldWithString(text);
        place(cut);
        auto *reference = new ProbeField(c.label);
        place(reference);
        window.show();
        ASSERT_TRUE(test_support::runUntilIdle());
        // The reference holds the text cut by Qt to the room QLineEdit leaves a text (two pixels of margin
        // either side, and one for the cursor), which it draws without scrolling.
        const QRect contents = reference->contentsRect();
        const QString expected = QFontMetricsF(reference->font())
                                     .elidedText(QString::fromStdString(text), Qt::ElideRight, contents.width() - 5);
        ASSERT_TRUE(expected.startsWith("The beginning")) << expected.toStdString();
        ASSERT_TRUE(expected.endsWith(QChar(0x2026))) << expected.toStdString();
        reference->setStringValue(expected.toStdString());
        ASSERT_TRUE(test_support::runUntilIdle());
        const QImage shown = cut->grab().toImage();
        // The field holding the full text must look exactly like the reference holding the already
        // cut text.
        EXPECT_EQ(shown, reference->grab().toImage());
        EXPECT_EQ(cut->stringValue(), text);
        // Only the editable field takes focus; while edited it shows the text scrolled, so it no
        // longer matches the reference.
        if (!c.label) {
            ASSERT_TRUE(test_support::activate(&window));
            cut->setFocus();
            ASSERT_TRUE(test_support::runUntil([&] { return cut->hasFocus(); }));
            EXPECT_NE(cut->grab().toImage(), reference->grab().toImage());
        }
        // Indexed by the alignment's integer value, so the names follow the enum's order: natural,
        // left, center, right.
        const char *alignments[] = {"natural", "left", "center", "right"};
        saveTestArtefact(shown, std::string(c.label ? "text-field-cut-label-" : "text-field-cut-field-") +
                                    alignments[static_cast<int>(c.alignment)]);
    }
}
