/*
 * Exercises the appkit window layer: windows and their controllers, frame autosaving into the
 * standard user defaults, the close, resize and main-window delegate calls, cascading, titles and
 * a delegate-built toolbar. Every window comes from makeWindow, which wraps a fresh
 * RecordingWindowController whose window carries an identifier that shows up in its recorded
 * events. The controller shapes behaviour by snapping proposed sizes and by allowing or refusing a
 * close. It also records its callbacks in order, so tests can compare whole event lists. Several
 * checks poll with test_support::runUntil because geometry changes settle only after the event
 * loop runs.
 */
#include "platform/appkit/Application.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/UITest.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A window controller as the library window's: it snaps sizes near 960 x 720 and records what its window
// tells it.
class RecordingWindowController : public appkit::WindowController {
public:
    // Callbacks in arrival order, as "willClose", "becomeMain <identifier>" or "resignMain
    // <identifier>"; tests compare whole lists, so any extra callback makes them fail.
    std::vector<std::string> events;
    // The answer windowShouldClose gives; the closing test flips it to check that a refusal keeps
    // the window open and posts nothing.
    bool allowClose = true;

    bool windowShouldClose(appkit::Window &) override { return allowClose; }
    void windowWillClose(appkit::Window &) override { events.push_back("willClose"); }
    QSize windowWillResize(appkit::Window &, QSize proposed) override {
        // Each side snaps on its own when it is within 19 points of its target: width 950 gives
        // |960 - 950| = 10 < 20, so 960; width 980 gives 20, not below 20, so it stays 980.
        return QSize(std::abs(960 - proposed.width()) < 20 ? 960 : proposed.width(),
                     std::abs(720 - proposed.height()) < 20 ? 720 : proposed.height());
    }
    void windowDidBecomeMain(appkit::Window &window) override { events.push_back("becomeMain " + window.identifier()); }
    void windowDidResignMain(appkit::Window &window) override { events.push_back("resignMain " + window.identifier()); }
};

std::shared_ptr<RecordingWindowController> makeWindow(const std::string &identifier) {
    auto controller = std::make_shared<RecordingWindowController>();
    // The identifier is what windowDidBecomeMain and windowDidResignMain append to their events.
    controller->window()->setIdentifier(identifier);
    // 500 x 400 is far from 960 x 720 on both sides, so the snapping leaves this starting size as
    // it is.
    controller->window()->resize(500, 400);
    return controller;
}

} // namespace

TEST(Window, TheFrameIsSavedUnderItsAutosaveNameAndComesBackInTheNextWindowOfThatName) {
    const QRect frame(40, 50, 620, 410);
    {
        // The first controller lives only in this block, so it is gone before the second window
        // below takes the same autosave name.
        auto controller = makeWindow("first");
        controller->setWindowFrameAutosaveName("library-window-autosave");
        appkit::Window *window = controller->window();
        window->show();
        window->setGeometry(frame);
        // Waits until the window reports the new frame before anything depends on it.
        ASSERT_TRUE(test_support::runUntil([&] { return window->frame() == frame; }));
        // A second window cannot take a name in use.
        auto other = makeWindow("other");
        EXPECT_FALSE(other->window()->setFrameAutosaveName("library-window-autosave"));
        window->close();
    }
    const std::optional<std::string> saved =
        foundation::UserDefaults::standardUserDefaults().stringForKey("NSWindow Frame library-window-autosave");
    ASSERT_TRUE(saved);
    std::istringstream fields(*saved);
    int x = 0, y = 0, width = 0, height = 0;
    // A missing or non-numeric field stops the reads and leaves the rest at 0, so a malformed
    // entry fails the comparison below.
    fields >> x >> y >> width >> height;
    EXPECT_EQ(QRect(x, y, width, height), frame);

    auto controller = makeWindow("second");
    controller->setWindowFrameAutosaveName("library-window-autosave");
    // Setting the name alone restores the saved 620 x 410 frame at 40, 50 in place of the 500 x
    // 400 that makeWindow gave.
    EXPECT_EQ(controller->window()->frame(), frame);
}

TEST(Window, TheDelegateDecidesTheSizeOfAUsersResize) {
    auto controller = makeWindow("sized");
    appkit::Window *window = controller->window();
    window->show();
    const std::vector<std::pair<QSize, QSize>> cases = {
        {{950, 705}, {960, 720}}, {{975, 701}, {960, 720}}, {{980, 700}, {980, 700}}, {{600, 715}, {600, 720}}};
    for (const auto &[proposed, expected] : cases) {
        window->resize(proposed);
        // The resize reaches the delegate through the event loop, so the size is polled; the
        // message shows what each proposal turned into.
        EXPECT_TRUE(test_support::runUntil([&] { return window->size() == expected; }))
            << proposed.width() << " x " << proposed.height() << " became " << window->width() << " x "
            << window->height();
    }
    // The window's own frame calls are not a user's resize.
    window->setFrame(QRect(window->frame().topLeft(), QSize(955, 715)));
    // 955 x 715 lies within the snap range on both sides, so keeping it shows that setFrame does
    // not go through windowWillResize.
    EXPECT_EQ(window->size(), QSize(955, 715));
}

TEST(Window, ADisabledCloseButtonRefusesAndClosingTellsTheDelegateAndTheCentre) {
    auto controller = makeWindow("closing");
    appkit::Window *window = controller->window();
    ASSERT_TRUE(test_support::activate(window));
    int notified = 0;
    // Counts only willClose notifications whose object is this window.
    const foundation::ObserverToken token = foundation::NotificationCenter::defaultCenter().addObserver(
        appkit::Window::willCloseNotification(), window, [&](const foundation::Notification &) { ++notified; });

    window->setCloseButtonEnabled(false);
    window->performClose(nullptr);
    // Calling close through a QWidget pointer takes the widget's own close path rather than any
    // Window member of that name, so the disabled button has to hold there too.
    QWidget *asWidget = window;
    asWidget->close();
    EXPECT_TRUE(window->isVisible());

    window->setCloseButtonEnabled(true);
    // With the button enabled again, the delegate's refusal alone must keep the window open and
    // must stop the notification.
    controller->allowClose = false;
    window->performClose(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(notified, 0);

    controller->allowClose = true;
    // Only an allowed close notifies the centre and the delegate, each exactly once.
    window->performClose(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(std::count(controller->events.begin(), controller->events.end(), "willClose"), 1);
}

TEST(Window, TheMainWindowIsTheLastActiveOneStillOpen) {
    auto first = makeWindow("one");
    auto second = makeWindow("two");
    ASSERT_TRUE(test_support::activate(first->window()));
    ASSERT_TRUE(test_support::activate(second->window()));
    // Activation order decides: the second window activated is main, and the first records
    // becoming main and then resigning it, in that order.
    EXPECT_EQ(appkit::Application::shared().mainWindow(), second->window());
    EXPECT_EQ(first->events, (std::vector<std::string>{"becomeMain one", "resignMain one"}));
    EXPECT_EQ(second->events, std::vector<std::string>{"becomeMain two"});

    // A panel that cannot be main leaves the main window as it is, also while it is active.
    appkit::Window panel(appkit::Window::Style::borderless);
    panel.show();
    EXPECT_EQ(appkit::Application::shared().mainWindow(), second->window());

    // Closing the main window hands main status back to the last active window still open, which
    // records becomeMain a second time.
    second->window()->close();
    EXPECT_EQ(appkit::Application::shared().mainWindow(), first->window());
    EXPECT_EQ(first->events.back(), "becomeMain one");
}

TEST(Window, CascadingPlacesEachWindowOffsetFromTheLast) {
    auto first = makeWindow("a");
    auto second = makeWindow("b");
    first->window()->setFrame(QRect(30, 40, 300, 200));
    // With a null point the call only returns the next cascade point from this window's own frame;
    // the check below shows the window stays where it was.
    const QPoint next = first->window()->cascadeTopLeftFromPoint(QPoint());
    EXPECT_EQ(first->window()->frame().topLeft(), QPoint(30, 40));
    EXPECT_GT(next.x(), 30);
    EXPECT_GT(next.y(), 40);
    // Given a point, the call moves this window's top-left there and returns the next point.
    const QPoint after = second->window()->cascadeTopLeftFromPoint(next);
    EXPECT_EQ(second->window()->frame().topLeft(), next);
    // Both steps have the same offset, so each further window would continue the same diagonal.
    EXPECT_EQ(after - next, next - QPoint(30, 40));
}

TEST(Window, TitleAndSubtitleMakeOneWindowTitle) {
    auto controller = makeWindow("titled");
    appkit::Window *window = controller->window();
    window->setTitle("Song");
    EXPECT_EQ(window->windowTitle().toStdString(), "Song");
    // The subtitle is joined to the title by a space, an em dash and a space, giving "Song — A —
    // B"; a dash inside the subtitle is kept as it is.
    window->setSubtitle("A \u2014 B");
    EXPECT_EQ(window->windowTitle().toStdString(), "Song \u2014 A \u2014 B");
}

TEST(Toolbar, ShowsTheDefaultItemsInOrderWithSpacesAndValidatesImageItemsByTheirTarget) {
    // Toolbar delegate that builds one item per identifier with a headphones symbol and records
    // each identifier it is asked for, adding " inserted" when the toolbar will insert the item.
    struct Items : appkit::Object, appkit::ToolbarDelegate {
        std::vector<std::string> made;
        std::shared_ptr<appkit::ToolbarItem> itemForItemIdentifier(appkit::Toolbar &, const std::string &identifier,
                                                                   bool willBeInserted) override {
            // Returning null drops the identifier: "unknown" never reaches the toolbar's items and
            // is not recorded in made.
            if (identifier == "unknown")
                return nullptr;
            made.push_back(identifier + (willBeInserted ? " inserted" : ""));
            auto item = std::make_shared<appkit::ToolbarItem>(identifier);
            item->setLabel(identifier);
            item->setImage(*appkit::SymbolImages::systemSymbol("headphones"));
            // Only "displayPlayerSettings:" has an answerer (Content below); "nobodyAnswers:"
            // gives validation an item to disable.
            item->setAction(identifier == "output" ? "displayPlayerSettings:" : "nobodyAnswers:");
            return item;
        }
        // An empty allowed list does not stop the later insertItemWithItemIdentifier call from
        // adding "search".
        std::vector<std::string> allowedItemIdentifiers(appkit::Toolbar &) override { return {}; }
        std::vector<std::string> defaultItemIdentifiers(appkit::Toolbar &) override {
            // The toolbar places the two space identifiers itself: made ends up with only output
            // and volume, so the delegate is never asked for them.
            return {"output", appkit::ToolbarItem::spaceIdentifier, "unknown", "volume",
                    appkit::ToolbarItem::flexibleSpaceIdentifier};
        }
    } items;
    struct Content : appkit::ViewController {
        int shown = 0;
        Content() {
            // The content view controller answers the output item's action; shown counts how often
            // it arrived.
            setActionHandler("displayPlayerSettings:", [this](appkit::Object *) { ++shown; });
        }
    };
    auto content = std::make_shared<Content>();
    auto controller = makeWindow("toolbar");
    controller->setContentViewController(content);
    // This identifier also names the defaults key checked at the end, "NSToolbar Configuration "
    // followed by it.
    auto toolbar = std::make_shared<appkit::Toolbar>("LXLibraryWindowToolbarIdentifier");
    toolbar->setDelegate(&items);
    toolbar->setAllowsUserCustomization(true);
    controller->window()->setToolbar(toolbar);
    ASSERT_TRUE(test_support::activate(controller->window()));

    std::vector<std::string> identifiers;
    for (const auto &item : toolbar->items())
        identifiers.push_back(item->itemIdentifier());
    EXPECT_EQ(identifiers, (std::vector<std::string>{"output", appkit::ToolbarItem::spaceIdentifier, "volume",
                                                     appkit::ToolbarItem::flexibleSpaceIdentifier}));
    EXPECT_EQ(items.made, (std::vector<std::string>{"output inserted", "volume inserted"}));

    // With the content's view holding the focus, the output item finds its action's target; the volume item
    // finds none.
    content->view()->setFocusPolicy(Qt::StrongFocus);
    content->view()->setFocus();
    toolbar->validateVisibleItems();
    EXPECT_TRUE(toolbar->items()[0]->isEnabled());
    // Index 2 is volume: the space sits at 1, and "unknown" was dropped.
    EXPECT_FALSE(toolbar->items()[2]->isEnabled());

    // The item's button acts for the item.
    auto *button = toolbar->items()[0]->widget()->findChild<QAbstractButton *>();
    ASSERT_NE(button, nullptr);
    // The click goes from the item's button through the item's action to Content, counting one
    // showing.
    button->click();
    EXPECT_EQ(content->shown, 1);

    // Index 1 is the space, so removing it and inserting "search" at the front leaves 4 items
    // again.
    toolbar->removeItemAtIndex(1);
    toolbar->insertItemWithItemIdentifier("search", 0);
    EXPECT_EQ(toolbar->items().size(), 4u);
    EXPECT_EQ(toolbar->items()[0]->itemIdentifier(), "search");
    // Nothing of the arrangement is kept.
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().dictionaryRepresentation().count(
                    "NSToolbar Configuration LXLibraryWindowToolbarIdentifier") == 0);
}
