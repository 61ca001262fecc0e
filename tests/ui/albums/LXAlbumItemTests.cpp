/*
 * Tests of the album grid's item and of the album header: their layout, what configuring them
 * shows, thumbnail cycling on a manual clock, the hover overlay (a visible play button over dimmed
 * artwork), the drag image, and the colour of the secondary line under selection and focus. Two
 * helpers read the artwork's shown colour from its top-left pixel and record each colour change
 * while the manual timers advance one second at a time. The item fixture puts one item in a
 * 400×400 window and moves the pointer off it before each test, while the collection tests lay out
 * whole grids of items. Hover tests drive either real mouse moves or directly sent enter events,
 * then poll with runUntil until the overlay has settled.
 */
#include "tests/ui/albums/LXCollectionFixture.h"

#include "ui/albums/LXAlbumAlbumHeader.h"
#include "ui/albums/LXAlbumViewItem.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ManualTimers.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <functional>
#include <set>
#include <vector>

namespace albums_tests {
namespace {

using dispatch::DispatchTimeInterval;

// Yields the colour at pixel (0, 0) of the shown image, or no value when no image is shown, as
// with the placeholder; for single-coloured thumbnails that one pixel stands for the whole image.
std::optional<QColor> shownColour(const appkit::ArtworkView &art) {
    if (art.image().isNull())
        return std::nullopt;
    return art.image().qimage().pixelColor(0, 0);
}

// The colours an artwork view shows, each change once, while the manual clock runs for the seconds.
std::vector<QColor> cycle(appkit::ManualTimers &timers, const appkit::ArtworkView &art, int seconds) {
    // The list starts with the colour shown before any time passes, with transparent standing for
    // no image; for thumbnails red and green alternating every 5 s, 10 seconds give red, then
    // green at 5 s, then red at 10 s, so {red, green, red}.
    std::vector<QColor> seen{shownColour(art).value_or(Qt::transparent)};
    for (int second = 0; second < seconds; ++second) {
        timers.advance(DispatchTimeInterval::seconds(1));
        const QColor now = shownColour(art).value_or(Qt::transparent);
        // Only changes are recorded, so a colour held for five ticks appears once rather than five
        // times.
        if (now != seen.back())
            seen.push_back(now);
    }
    return seen;
}

// The placeholder is recognised by having no image together with an outline two points wide;
// artwork that shows an image has outline width 0.
bool showsPlaceholder(const appkit::ArtworkView &art) {
    return art.image().isNull() && art.outlineWidth() == 2;
}

// An item of the grid's item size in a larger window, shown, so that it is laid out and takes the pointer.
class LXAlbumViewItemTest : public ::testing::Test {
protected:
    // Runs for each item test: the item gets the grid's item size, is shown in an active window,
    // and starts with no hover.
    void SetUp() override {
        window.resize(400, 400);
        // Calls view() once before the play button is read, so the button is checked as hidden
        // before the view has a parent.
        item->view();
        EXPECT_TRUE(item->playButton()->isHidden());
        item->view()->setParent(&window);
        // 168 by 204 is the same item size the collection tests pass to the column layout.
        item->view()->setGeometry(0, 0, 168, 204);
        ASSERT_TRUE(test_support::activate(&window));
        // Waits until the artwork view has been laid out; the geometry checks depend on a nonzero
        // width.
        ASSERT_TRUE(test_support::runUntil([&] { return art().width() > 0; }));
        // Away from the item, wherever an earlier test left the pointer.
        QTest::mouseMove(handle(), QPoint(290, 290));
        QTest::mouseMove(handle(), QPoint(300, 300));
        ASSERT_TRUE(test_support::runUntil([&] { return !item->playButton()->isVisible(); }));
    }
    // Lets queued events finish while the window and item still exist.
    void TearDown() override { test_support::runUntilIdle(); }

    appkit::ArtworkView &art() { return *item->artView(); }
    QWindow *handle() { return window.windowHandle(); }

    // The item's repeating timers appear here by name and only move forward when the test calls
    // advance, so cycling is measured in exact seconds.
    appkit::ManualTimers timers;
    QWidget window;
    std::shared_ptr<LXAlbumViewItem> item = std::make_shared<LXAlbumViewItem>();
};

// The artwork square has side min(204 − height of the two text lines, 168), is centred in the
// space above the text, and is inset by 4 on each side; with 36 points of text, for example, the
// side is 168 and the artwork lies at (4, 4, 160, 160), with the title at y 168.
TEST_F(LXAlbumViewItemTest, TheSquareSitsAboveTheTwoLinesInsetByFourPoints) {
    const int texts = item->textField()->sizeHint().height() + item->secondaryTextField()->sizeHint().height();
    const int side = std::min(204 - texts, 168);
    EXPECT_EQ(art().geometry(), QRect((168 - side) / 2 + 4, (204 - texts - side) / 2 + 4, side - 8, side - 8));
    EXPECT_EQ(item->textField()->y(), 204 - texts);
}

TEST_F(LXAlbumViewItemTest, ConfigurationShowsTheTextsAndTheArtworkOrThePlaceholder) {
    item->configure(std::nullopt);
    EXPECT_EQ(item->textField()->stringValue(), "");
    EXPECT_EQ(item->secondaryTextField()->stringValue(), "");
    EXPECT_TRUE(showsPlaceholder(art()));
    // A summary with no thumbnails still shows the placeholder; its rendering is saved as an
    // artefact for inspection.
    item->configure(LXAlbumSummary{"Court and Spark", "Joni Mitchell", {}});
    test_support::saveTestArtefact(item->view()->grab().toImage(), "LXAlbumViewItem-placeholder");
    item->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::blue)}});
    EXPECT_EQ(item->textField()->stringValue(), "Blue");
    EXPECT_EQ(item->secondaryTextField()->stringValue(), "Joni");
    EXPECT_EQ(shownColour(art()), QColor(Qt::blue));
    EXPECT_EQ(art().outlineWidth(), 0);
    // A single thumbnail starts no timer, so configuration alone decides whether the item cycles.
    EXPECT_FALSE(timers.isRunning("LXAlbumViewItem")) << "one thumbnail does not cycle";

    // Edge cases for the texts: an empty title, a missing artist and an empty artist. A missing
    // artist shows as an empty line, and with no thumbnails each case goes back to the
    // placeholder, even after the blue image.
    const struct {
        LXAlbumSummary summary;
        std::string title;
        std::string artist;
    } cases[] = {
        {{"", "Joni", {}}, "", "Joni"},
        {{"Blue", std::nullopt, {}}, "Blue", ""},
        {{"Blue", "", {}}, "Blue", ""},
    };
    for (const auto &[summary, title, artist] : cases) {
        item->configure(summary);
        EXPECT_EQ(item->textField()->stringValue(), title);
        EXPECT_EQ(item->secondaryTextField()->stringValue(), artist);
        EXPECT_TRUE(showsPlaceholder(art()));
    }
}

TEST_F(LXAlbumViewItemTest, TwoThumbnailsAlternateEveryFiveSecondsUntilReuse) {
    item->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::red), filled(Qt::green)}});
    // Exactly one timer is running; it first fires in 5 s with 250 ms of leeway.
    ASSERT_EQ(timers.running().size(), 1u);
    EXPECT_EQ(timers.running()[0].nextFireIn, DispatchTimeInterval::seconds(5));
    EXPECT_EQ(timers.running()[0].leeway, DispatchTimeInterval::milliseconds(250));
    EXPECT_EQ(cycle(timers, art(), 10), (std::vector<QColor>{Qt::red, Qt::green, Qt::red}));

    // Changes the text colour and shows the button so that prepareForReuse can be seen putting
    // both back.
    item->secondaryTextField()->setTextColor(appkit::Color::labelColor());
    item->playButton()->show();
    item->prepareForReuse();
    EXPECT_FALSE(item->isCycling());
    // After reuse, ten seconds of the clock yield a single colour, so no timer is left driving the
    // artwork.
    EXPECT_EQ(cycle(timers, art(), 10).size(), 1u);
    EXPECT_EQ(item->secondaryTextField()->textColor(), appkit::Color::secondaryLabelColor());
    EXPECT_FALSE(item->playButton()->isVisible());
}

TEST_F(LXAlbumViewItemTest, AReconfiguredItemCyclesOnlyItsOwnThumbnails) {
    item->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::red), filled(Qt::green), filled(Qt::blue)}});
    // Three seconds into the first album's five-second period, the item is handed another album.
    timers.advance(DispatchTimeInterval::seconds(3));
    // The grid hands the item another album without a reuse in between: first empty, then loaded.
    item->configure(std::nullopt);
    item->configure(LXAlbumSummary{"Court and Spark", "Joni", {filled(Qt::yellow), filled(Qt::cyan)}});
    // Only one timer remains. Twelve seconds from the new configuration give yellow, then cyan at
    // 5 s, then yellow at 10 s; a leftover timer from the first album would change colour at other
    // times or bring back blue.
    EXPECT_EQ(timers.runningCount("LXAlbumViewItem"), 1u);
    EXPECT_EQ(cycle(timers, art(), 12), (std::vector<QColor>{Qt::yellow, Qt::cyan, Qt::yellow}));
}

TEST_F(LXAlbumViewItemTest, ThePointerShowsThePlayButtonAndDimsArtworkOnly) {
    // (84, 80) lies inside the inset artwork square, which spans roughly 4 to 164 in both
    // directions.
    QTest::mouseMove(handle(), QPoint(84, 80));
    ASSERT_TRUE(test_support::runUntil([&] { return item->playButton()->isVisible(); }));
    EXPECT_FALSE(art().isDimmed()) << "the placeholder is not dimmed";
    QTest::mouseMove(handle(), QPoint(300, 300));
    ASSERT_TRUE(test_support::runUntil([&] { return !item->playButton()->isVisible(); }));

    item->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::blue)}});
    QTest::mouseMove(handle(), QPoint(84, 80));
    ASSERT_TRUE(test_support::runUntil([&] { return item->playButton()->isVisible(); }));
    EXPECT_TRUE(art().isDimmed());
    // The hovered artwork is both dimmed and blurred with radius 2.
    EXPECT_EQ(art().blurRadius(), 2);
    test_support::saveTestArtefact(item->view()->grab().toImage(), "LXAlbumViewItem-hovered");
    // Onto the button, still inside the item.
    QTest::mouseMove(handle(), item->playButton()->geometry().center());
    test_support::runUntilIdle();
    EXPECT_TRUE(art().isDimmed());
    QTest::mouseMove(handle(), QPoint(300, 300));
    ASSERT_TRUE(test_support::runUntil([&] { return !item->playButton()->isVisible(); }));
    EXPECT_FALSE(art().isDimmed());

    // Without an album id or a player controller the button does nothing.
    item->setRepresentedObject(foundation::Value("not an album"));
    item->playButton()->performClick(nullptr);
}

TEST_F(LXAlbumViewItemTest, TheDragImageAddsTheArtworkAsDrawn) {
    item->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::blue)}});
    // The last component of the drag image is the artwork: its frame equals the artwork view's
    // geometry, and its centre pixel has the thumbnail's colour.
    const std::vector<appkit::DraggingImageComponent> components = item->draggingImageComponents();
    ASSERT_FALSE(components.empty());
    EXPECT_EQ(components.back().frame, QRectF(art().geometry()));
    const QImage &pixels = components.back().contents.qimage();
    EXPECT_EQ(pixels.pixelColor(pixels.width() / 2, pixels.height() / 2), QColor(Qt::blue));
}

TEST_F(LXCollectionViewTest, ASelectedAlbumsArtistLineFollowsTheGridsFocus) {
    // Three items, each 168 by 204, in a 600 by 300 view; the second item is selected while the
    // grid is first responder.
    show(appkit::GridLayout::columns(168, 204), numbered(1, 3), QSize(600, 300),
         [] { return std::make_shared<LXAlbumViewItem>(); });
    view().setSelectionIndexPaths({{0, 1}});
    auto album = std::dynamic_pointer_cast<LXAlbumViewItem>(view().itemAtIndexPath({0, 1}));
    ASSERT_TRUE(album);
    EXPECT_EQ(album->secondaryTextField()->textColor(), appkit::Color::alternateSelectedControlTextColor());
    // Clearing the first responder takes focus from the grid; the selected item's artist line then
    // drops back to the ordinary secondary colour.
    ASSERT_TRUE(window()->makeFirstResponder(nullptr));
    EXPECT_EQ(album->secondaryTextField()->textColor(), appkit::Color::secondaryLabelColor());
    auto other = std::dynamic_pointer_cast<LXAlbumViewItem>(view().itemAtIndexPath({0, 0}));
    // An unselected item keeps the secondary colour in either state.
    EXPECT_EQ(other->secondaryTextField()->textColor(), appkit::Color::secondaryLabelColor());
}

// The play button of a hovered tile stands out from what lies under it, on the emphasised selection too: the
// largest colour distance between the button's pixels and the background around the artwork, as drawn.
TEST_F(LXCollectionViewTest, APlayButtonReadsOverASelectedTile) {
    show(appkit::GridLayout::columns(168, 204), numbered(1, 2), QSize(600, 300),
         [] { return std::make_shared<LXAlbumViewItem>(); });
    const auto albumAt = [&](int item) {
        return std::dynamic_pointer_cast<LXAlbumViewItem>(view().itemAtIndexPath({0, item}));
    };
    albumAt(1)->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::darkBlue)}});
    // Background is the pixel at x 2, half-way down, which lies in the item's margin outside the
    // inset artwork. The score is the largest sum of absolute RGB differences over the button's
    // pixels. White over a background of (0, 0, 128), for instance, scores 255 + 255 + 127 = 637;
    // the threshold below is 300 of a possible 765.
    const auto contrast = [](const QImage &image, const QRect &button) {
        const QColor background = image.pixelColor(2, image.height() / 2);
        int largest = 0;
        for (int y = button.top(); y <= button.bottom(); ++y) {
            for (int x = button.left(); x <= button.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                largest = std::max(largest, std::abs(pixel.red() - background.red()) +
                                                std::abs(pixel.green() - background.green()) +
                                                std::abs(pixel.blue() - background.blue()));
            }
        }
        return largest;
    };
    const struct {
        int item;
        bool selected;
        bool focused;
        const char *artefact;
    } cases[] = {
        {0, true, true, "LXAlbumViewItem-selected-hovered-placeholder"},
        {1, true, true, "LXAlbumViewItem-selected-hovered"},
        {1, true, false, "LXAlbumViewItem-selected-unfocused-hovered"},
        {1, false, true, nullptr},
    };
    for (const auto &[item, selected, focused, artefact] : cases) {
        SCOPED_TRACE(testing::Message() << "item " << item << (selected ? ", selected" : "")
                                        << (focused ? ", focused" : ""));
        // An empty Paths clears the selection for the unselected case.
        view().setSelectionIndexPaths(selected ? Paths{{0, item}} : Paths{});
        ASSERT_TRUE(window()->makeFirstResponder(focused ? &view() : nullptr));
        const std::shared_ptr<LXAlbumViewItem> album = albumAt(item);
        // (20, 20) in the item's coordinates lies inside its artwork square, mapped into window
        // coordinates for the move.
        QTest::mouseMove(window()->windowHandle(), album->view()->mapTo(window(), QPoint(20, 20)));
        ASSERT_TRUE(test_support::runUntil([&] { return album->playButton()->isVisible(); }));
        const QImage drawn = album->view()->grab().toImage();
        if (artefact != nullptr)
            test_support::saveTestArtefact(drawn, artefact);
        EXPECT_GT(contrast(drawn, album->playButton()->geometry()), 300);
        // (590, 290) lies to the right of the two 168-wide columns, away from every tile, so the
        // hover ends before the next case begins.
        QTest::mouseMove(window()->windowHandle(), QPoint(590, 290));
        ASSERT_TRUE(test_support::runUntil([&] { return !album->playButton()->isVisible(); }));
    }
}

// A tile's hover ends without its leave event, which Qt does not send to a tile that the pointer left while a
// popup (a contextual menu) held it, nor always before another tile's entry: the entries below come as Qt
// delivers them, each without a leave to the tile entered before, and at most one tile shows the overlay.
TEST_F(LXCollectionViewTest, AHoverEndsWithoutItsLeaveOnTheNextEntryOrOnceAPopupHasClosed) {
    show(appkit::GridLayout::columns(168, 204), numbered(1, 3), QSize(600, 300),
         [] { return std::make_shared<LXAlbumViewItem>(); });
    std::vector<std::shared_ptr<LXAlbumViewItem>> tiles;
    for (int item = 0; item < 3; ++item) {
        tiles.push_back(std::dynamic_pointer_cast<LXAlbumViewItem>(view().itemAtIndexPath({0, item})));
        ASSERT_NE(tiles.back(), nullptr);
        tiles.back()->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::darkBlue)}});
    }
    // Lists the tiles that show any part of the overlay; the button and the dimming are checked
    // separately, so either one left behind counts.
    const auto overlaid = [&] {
        std::set<int> showing;
        for (int item = 0; item < 3; ++item) {
            if (tiles[item]->playButton()->isVisible() || tiles[item]->artView()->isDimmed())
                showing.insert(item);
        }
        return showing;
    };
    // Sends an enter event straight to a tile at its (20, 20), with no leave to the tile entered
    // before, just as the heading comment describes Qt doing.
    const auto enter = [&](int item) {
        QWidget &tile = *tiles[item]->view();
        const QPointF local(20, 20);
        QEnterEvent entry(local, tile.mapTo(window(), local), tile.mapToGlobal(local));
        QApplication::sendEvent(&tile, &entry);
    };
    // A global point beyond the 504 points of three columns, away from every tile.
    const QPoint awayFromTheTiles = window()->mapToGlobal(QPoint(590, 290));

    enter(0);
    ASSERT_EQ(overlaid(), std::set{0});
    enter(1);
    // Entering tile 1 without a leave to tile 0 must end tile 0's hover.
    EXPECT_EQ(overlaid(), std::set{1}) << "two tiles show the overlay at once";

    // A menu opens over the tile; the pointer goes away from every tile while the menu holds it; the menu
    // closes (as Escape closes it) with no leave to the tile.
    QMenu menu;
    menu.addAction("Play");
    menu.popup(tiles[1]->view()->mapToGlobal(QPoint(20, 20)));
    // Waits until the menu is really the active popup, so that it holds the pointer while the
    // cursor is moved.
    ASSERT_TRUE(test_support::runUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // Moves the real pointer while the popup holds it, so no tile receives a leave.
    QCursor::setPos(awayFromTheTiles);
    test_support::runUntilIdle();
    // Confirms the platform actually moved the cursor; without that, the next checks would test
    // nothing.
    ASSERT_EQ(QCursor::pos(), awayFromTheTiles);
    EXPECT_EQ(overlaid(), std::set{1}) << "the hover ended while the menu held the pointer";
    menu.close();
    // Once the menu has closed, the pointer is over no tile, so the overlay must disappear without
    // any leave event.
    EXPECT_TRUE(test_support::runUntil([&] { return overlaid().empty(); }))
        << overlaid().size() << " tiles keep the overlay once the menu has closed";

    // A menu that closes with the pointer still on the tile leaves its hover as it was.
    enter(2);
    // The real pointer is put on tile 2 first, so that after the menu closes it is still over that
    // tile.
    QCursor::setPos(tiles[2]->view()->mapToGlobal(QPoint(30, 30)));
    menu.popup(tiles[2]->view()->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(test_support::runUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    menu.close();
    ASSERT_TRUE(test_support::runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    test_support::runUntilIdle();
    // A menu that closes over the hovered tile leaves that tile's hover as it was.
    EXPECT_EQ(overlaid(), std::set{2});
}

// A hovered tile scrolled away, its hover not ended by a leave: hidden, it is no longer under the pointer, and
// its item comes back for other albums without the overlay.
TEST_F(LXCollectionViewTest, AHoveredTileScrolledAwayIsPlacedAgainWithoutTheOverlay) {
    // Sixty albums, far more than the 600 by 300 view shows, so scrolling puts items back for
    // other albums.
    show(appkit::GridLayout::columns(168, 204), numbered(1, 60), QSize(600, 300),
         [] { return std::make_shared<LXAlbumViewItem>(); });
    const auto placed = [&] {
        std::vector<std::shared_ptr<LXAlbumViewItem>> items;
        for (const IndexPath &path : view().indexPathsForVisibleItems())
            items.push_back(std::dynamic_pointer_cast<LXAlbumViewItem>(view().itemAtIndexPath(path)));
        return items;
    };
    for (const std::shared_ptr<LXAlbumViewItem> &item : placed())
        item->configure(LXAlbumSummary{"Blue", "Joni", {filled(Qt::darkBlue)}});
    // The pointer away from the tiles, where Qt last saw it.
    QCursor::setPos(window()->mapToGlobal(QPoint(590, 290)));
    // The real cursor and Qt's record of the pointer are both placed away from the tiles, so
    // nothing enters a tile by accident.
    QTest::mouseMove(handle(), QPoint(590, 290));
    test_support::runUntilIdle();
    const auto hovered = std::dynamic_pointer_cast<LXAlbumViewItem>(view().itemAtIndexPath({0, 0}));
    const QPointF local(20, 20);
    QEnterEvent entry(local, hovered->view()->mapTo(window(), local), hovered->view()->mapToGlobal(local));
    QApplication::sendEvent(hovered->view(), &entry);
    // The entered tile is hovered before the scroll, with no leave to come.
    ASSERT_TRUE(hovered->artView()->isDimmed());

    // Scrolls to the middle and then to the last album, taking the first row well out of view and
    // placing its items again.
    for (const IndexPath &path : {IndexPath{0, 30}, IndexPath{0, 59}}) {
        view().scrollToItems({path}, appkit::CollectionViewScrollPosition::centeredVertically);
        view().layoutIfNeeded();
        test_support::runUntilIdle();
    }
    // The item that was hovered, whatever album it now shows, carries no overlay.
    EXPECT_FALSE(hovered->playButton()->isVisible() || hovered->artView()->isDimmed());
    for (const std::shared_ptr<LXAlbumViewItem> &item : placed())
        EXPECT_FALSE(item->playButton()->isVisible() || item->artView()->isDimmed())
            << "album " << item->representedObject().asInt64().value_or(-1);
}

// The header fills the top 100 points of a 600 by 200 window; the window, as its Qt parent,
// deletes it.
class LXAlbumAlbumHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 200);
        header->setParent(&window);
        header->setGeometry(0, 0, 600, 100);
        ASSERT_TRUE(test_support::activate(&window));
    }
    void TearDown() override { test_support::runUntilIdle(); }

    appkit::ArtworkView &art() { return *header->artView(); }
    QWindow *handle() { return window.windowHandle(); }
    // Moves the pointer, lets events run, and asserts the button's visibility, printing the point
    // on failure.
    void hover(QPoint point, bool expected) {
        QTest::mouseMove(handle(), point);
        test_support::runUntilIdle();
        ASSERT_EQ(header->playButton()->isVisible(), expected) << point.x() << ", " << point.y();
    }

    appkit::ManualTimers timers;
    QWidget window;
    LXAlbumAlbumHeader *header = new LXAlbumAlbumHeader;
};

// Disc counts appear only from two discs; "track" is singular for one, and parts are joined by two
// spaces, a bar, two spaces. 2843 s gives 47 minutes, 23 seconds; 5000 s, which is 1 h 23 min 20
// s, shows as "1 hour, 23 minutes" with the seconds left off. With no duration only the counts
// show, down to "0 tracks".
TEST(LXAlbumAlbumHeaderLine, DiscsFromTwoOnTheTrackWordAndTheDurationWhenKnown) {
    const struct {
        std::int64_t discs;
        std::int64_t tracks;
        std::optional<double> duration;
        const char *line;
    } cases[] = {
        {1, 12, 2843, "12 tracks  |  47 minutes, 23 seconds"},
        {2, 25, 5000, "2 discs  |  25 tracks  |  1 hour, 23 minutes"},
        {1, 1, std::nullopt, "1 track"},
        {3, 30, std::nullopt, "3 discs  |  30 tracks"},
        {0, 0, std::nullopt, "0 tracks"},
    };
    for (const auto &[discs, tracks, duration, line] : cases)
        EXPECT_EQ(LXAlbumAlbumHeader::summaryLine({"A", "B", duration, discs, tracks, {}}), line);
}

TEST_F(LXAlbumAlbumHeaderTest, ConfigurationWithAndWithoutArtwork) {
    // 2208 s is 36 minutes, 48 seconds; the disc count of 1 is not shown.
    header->configure(LXArtistAlbumSummary{"Court and Spark", "Joni Mitchell", 2208, 1, 11, {}});
    EXPECT_EQ(header->albumTextField()->stringValue(), "Court and Spark");
    EXPECT_EQ(header->artistTextField()->stringValue(), "Joni Mitchell");
    EXPECT_EQ(header->summaryTextField()->stringValue(), "11 tracks  |  36 minutes, 48 seconds");
    EXPECT_TRUE(showsPlaceholder(art()));
    // The artwork square is 80 points, inset 10 from the corner of the 100-point-high header.
    EXPECT_EQ(art().geometry(), QRect(10, 10, 80, 80));
    test_support::saveTestArtefact(header->grab().toImage(), "LXAlbumAlbumHeader-without-artwork");

    // A blue cover with a yellow square in its centre, given as the single thumbnail, so no header
    // timer starts.
    QImage cover(200, 200, QImage::Format_ARGB32);
    cover.fill(QColor(30, 90, 160));
    QPainter(&cover).fillRect(40, 40, 120, 120, QColor(240, 200, 60));
    header->configure(LXArtistAlbumSummary{"Blue", "Joni Mitchell", 5000, 2, 25, {cover}});
    EXPECT_EQ(art().outlineWidth(), 0);
    EXPECT_FALSE(timers.isRunning("LXAlbumAlbumHeader"));
    test_support::saveTestArtefact(header->grab().toImage(), "LXAlbumAlbumHeader-with-artwork");
    // Saves a dark-appearance rendering, then sets the appearance back to the default so later
    // grabs are unaffected.
    appkit::Appearance::setForWidget(header, appkit::Appearance::darkAqua());
    test_support::saveTestArtefact(header->grab().toImage(), "LXAlbumAlbumHeader-with-artwork-dark");
    appkit::Appearance::setForWidget(header, std::nullopt);

    // Configuring with nothing clears all three lines and brings back the placeholder.
    header->configure(std::nullopt);
    EXPECT_EQ(header->albumTextField()->stringValue(), "");
    EXPECT_EQ(header->artistTextField()->stringValue(), "");
    EXPECT_EQ(header->summaryTextField()->stringValue(), "");
    EXPECT_TRUE(showsPlaceholder(art()));
}

TEST_F(LXAlbumAlbumHeaderTest, ThumbnailsCycleAndAReconfiguredHeaderCyclesOnlyItsOwn) {
    header->configure(LXArtistAlbumSummary{"A", "B", {}, 1, 1, {filled(Qt::red), filled(Qt::green)}});
    EXPECT_EQ(cycle(timers, art(), 10), (std::vector<QColor>{Qt::red, Qt::green, Qt::red}));
    // Two seconds into a period the header is reconfigured; exactly one header timer must remain,
    // and the new thumbnails start a fresh five-second cycle.
    timers.advance(DispatchTimeInterval::seconds(2));
    header->configure(LXArtistAlbumSummary{"C", "D", {}, 1, 1, {filled(Qt::yellow), filled(Qt::cyan)}});
    EXPECT_EQ(timers.runningCount("LXAlbumAlbumHeader"), 1u);
    EXPECT_EQ(cycle(timers, art(), 12), (std::vector<QColor>{Qt::yellow, Qt::cyan, Qt::yellow}));
    // A single thumbnail stops cycling: twelve seconds show magenta only.
    header->showThumbnails({filled(Qt::magenta)});
    EXPECT_EQ(cycle(timers, art(), 12), (std::vector<QColor>{Qt::magenta}));

    // prepareForReuse drops both the album and the library, after which play has nothing to play
    // and must simply return.
    header->setAlbum(7);
    header->prepareForReuse();
    EXPECT_EQ(header->album(), std::nullopt);
    EXPECT_EQ(header->library(), nullptr);
    header->play(nullptr);
}

TEST_F(LXAlbumAlbumHeaderTest, OnlyTheArtworkSquareTakesTheHoverAlsoAfterAMove) {
    // Only the artwork square, about 10 to 90 on both axes, takes the hover; (300, 50) and (150,
    // 80) lie outside it, (50, 50) inside.
    hover({300, 50}, false);
    hover({50, 50}, true);
    EXPECT_FALSE(art().isDimmed()) << "the placeholder is not dimmed";
    hover({300, 50}, false);

    header->showThumbnails({filled(Qt::blue)});
    hover({50, 50}, true);
    EXPECT_TRUE(art().isDimmed());
    EXPECT_EQ(art().blurRadius(), 2);
    // The button's centre, mapped into window coordinates, still counts as inside the square.
    hover(header->playButton()->mapTo(&window, header->playButton()->rect().center()), true);
    EXPECT_TRUE(art().isDimmed());
    hover({150, 80}, false);
    EXPECT_FALSE(art().isDimmed());

    // Out of its superview and back.
    header->setParent(nullptr);
    header->setParent(&window);
    header->setGeometry(0, 0, 600, 100);
    header->show();
    hover({50, 50}, true);
    EXPECT_TRUE(art().isDimmed());
}

} // namespace
} // namespace albums_tests
