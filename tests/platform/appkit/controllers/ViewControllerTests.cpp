/*
 * Checks view-controller lifecycles: lazy loading of a view, the order of appear and disappear
 * calls in tab and split containers, and when views are deleted. It also checks split-pane minimum
 * widths, saved divider positions, and building controllers and views by name through
 * InterfaceRegistry. Tracked appends "name load", "name appear" and "name disappear" entries to a
 * shared log, so a test can compare the whole sequence of events across several controllers.
 * Tracked counts layouts separately from the log. Shown puts a content controller in a new window,
 * sizes the window and shows it, and showing is what triggers loading and appearing.
 */
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TabViewController.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records its view's life: loading, appearing, disappearing, laying out.
class Tracked : public appkit::ViewController {
public:
    // The log pointer is borrowed, so the vector must outlive every callback from the controller.
    explicit Tracked(std::string name, std::vector<std::string> *log) : name_(std::move(name)), log_(log) {}

    void viewDidLoad() override { log_->push_back(name_ + " load"); }
    void viewWillAppear() override { log_->push_back(name_ + " appear"); }
    void viewWillDisappear() override { log_->push_back(name_ + " disappear"); }
    // Layouts are counted rather than logged, because how many occur depends on resize events,
    // while the log comparisons expect exact sequences.
    void viewDidLayout() override {
        ++layouts;
        // The view width at the last layout, which tells a layout at the new size apart from
        // earlier ones.
        lastLayoutWidth = view()->width();
    }

    int layouts = 0;
    int lastLayoutWidth = 0;

private:
    std::string name_;
    std::vector<std::string> *log_;
};

struct Shown {
    std::shared_ptr<appkit::WindowController> controller = std::make_shared<appkit::WindowController>();

    // The window is resized before it is shown, so its first appearance already has the requested
    // size.
    explicit Shown(std::shared_ptr<appkit::ViewController> content, QSize size = QSize(600, 400)) {
        controller->setContentViewController(std::move(content));
        controller->window()->resize(size);
        controller->window()->show();
    }
    appkit::Window *window() { return controller->window(); }
};

} // namespace

TEST(ViewController, TheViewLoadsOnceOnDemandAndLaysOutAfterEachResize) {
    std::vector<std::string> log;
    auto content = std::make_shared<Tracked>("content", &log);
    EXPECT_FALSE(content->isViewLoaded());
    Shown shown(content);
    // Showing the window both loads and appears the view, in that order.
    EXPECT_EQ(log, (std::vector<std::string>{"content load", "content appear"}));
    // controllerOfView maps a view back to the controller that owns it.
    EXPECT_EQ(appkit::ViewController::controllerOfView(content->view()), content.get());

    const int before = content->layouts;
    // Layout follows the resize through the event loop, so the test waits for a layout at the new
    // width.
    shown.window()->resize(700, 500);
    ASSERT_TRUE(test_support::runUntil([&] { return content->layouts > before && content->lastLayoutWidth == 700; }));
}

TEST(ViewController, AControllerDeletesOnlyAViewThatNothingElseHolds) {
    QPointer<QWidget> loose;
    // holder is declared outside the block, so it outlives both controllers and deletes held
    // itself at the end of the test.
    QWidget holder;
    QPointer<QWidget> held;
    {
        auto unparented = std::make_shared<appkit::ViewController>();
        loose = unparented->view();
        auto parented = std::make_shared<appkit::ViewController>();
        held = parented->view();
        held->setParent(&holder);
    }
    EXPECT_EQ(loose, nullptr);
    EXPECT_NE(held, nullptr);
}

TEST(TabViewController, SwitchingTabsTellsBothControllersAndLoadsATabWhenFirstShown) {
    std::vector<std::string> log;
    auto tabs = std::make_shared<appkit::TabViewController>();
    auto first = std::make_shared<Tracked>("first", &log);
    auto second = std::make_shared<Tracked>("second", &log);
    tabs->addTabViewItem(appkit::TabViewItem::make(first));
    tabs->addTabViewItem(appkit::TabViewItem::make(second));
    // Each tab item's controller becomes a child of the tab controller.
    EXPECT_EQ(tabs->children().size(), 2u);
    Shown shown(tabs);
    // Only the selected first tab loads when the window is shown.
    EXPECT_EQ(log, (std::vector<std::string>{"first load", "first appear"}));
    EXPECT_FALSE(second->isViewLoaded());

    log.clear();
    tabs->setSelectedTabViewItemIndex(1);
    // The new tab loads before the old one is told it will disappear, and the new tab appears
    // last.
    EXPECT_EQ(log, (std::vector<std::string>{"second load", "first disappear", "second appear"}));
    log.clear();
    tabs->setSelectedTabViewItemIndex(0);
    // The second tab's view stays loaded, so switching back logs no load.
    EXPECT_EQ(log, (std::vector<std::string>{"second disappear", "first appear"}));
}

TEST(SplitViewController, ASwappedItemAppearsAndTheOldOneDisappearsWhileItsControllerLives) {
    std::vector<std::string> log;
    auto split = std::make_shared<appkit::SplitViewController>();
    auto sidebar = std::make_shared<Tracked>("sidebar", &log);
    auto playlist = std::make_shared<Tracked>("playlist", &log);
    auto smart = std::make_shared<Tracked>("smart", &log);
    split->addSplitViewItem(appkit::SplitViewItem::sidebarWithViewController(sidebar));
    auto playlistItem = appkit::SplitViewItem::splitViewItemWithViewController(playlist);
    auto smartItem = appkit::SplitViewItem::splitViewItemWithViewController(smart);
    split->addSplitViewItem(playlistItem);
    Shown shown(split);
    log.clear();

    // The removed item's controller only disappears; its view stays loaded, and the test keeps the
    // controller alive.
    split->removeSplitViewItem(playlistItem);
    split->addSplitViewItem(smartItem);
    EXPECT_EQ(log, (std::vector<std::string>{"playlist disappear", "smart load", "smart appear"}));
    EXPECT_EQ(split->splitViewItems()[1], smartItem);
    // The children are the sidebar and smart; the removed playlist is no longer a child.
    EXPECT_EQ(split->children().size(), 2u);
    EXPECT_TRUE(playlist->isViewLoaded());

    log.clear();
    split->removeSplitViewItem(smartItem);
    split->addSplitViewItem(playlistItem);
    // Re-adding the kept item makes it appear without loading again.
    EXPECT_EQ(log, (std::vector<std::string>{"smart disappear", "playlist appear"}));
}

TEST(SplitViewController, PanesKeepTheirMinimumFractionAsTheWindowResizes) {
    std::vector<std::string> log;
    auto split = std::make_shared<appkit::SplitViewController>();
    auto grid = appkit::SplitViewItem::splitViewItemWithViewController(std::make_shared<Tracked>("grid", &log));
    auto detail = appkit::SplitViewItem::contentListWithViewController(std::make_shared<Tracked>("detail", &log));
    grid->setMinimumWidthFraction(0.33);
    detail->setMinimumWidthFraction(0.33);
    split->addSplitViewItem(grid);
    split->addSplitViewItem(detail);
    Shown shown(split, QSize(900, 500));
    appkit::SplitView *view = split->splitView();
    // Waits for the initial layout to give the split view the full window width.
    ASSERT_TRUE(test_support::runUntil([&] { return view->width() == 900; }));

    for (int width : {1200, 700, 1000}) {
        // The divider dragged to one end, then the window resized.
        view->setSizes({5000, 1});
        shown.window()->resize(width, 500);
        ASSERT_TRUE(test_support::runUntil([&] { return view->width() == width; }));
        const QList<int> sizes = view->sizes();
        // Each pane keeps 33% of the width, less one point for rounding; at a width of 700 that is
        // at least 230.
        EXPECT_GE(sizes[0], 0.33 * width - 1) << "width " << width;
        EXPECT_GE(sizes[1], 0.33 * width - 1) << "width " << width;
    }
}

TEST(SplitViewController, DividersAreSavedOnlyUnderANameAndComeBack) {
    std::vector<std::string> log;
    auto make = [&](const std::string &name) {
        auto split = std::make_shared<appkit::SplitViewController>();
        split->splitView()->setAutosaveName(name);
        split->addSplitViewItem(appkit::SplitViewItem::sidebarWithViewController(std::make_shared<Tracked>("a", &log)));
        split->addSplitViewItem(
            appkit::SplitViewItem::splitViewItemWithViewController(std::make_shared<Tracked>("b", &log)));
        return split;
    };
    {
        // The first window lives only in this block, so its split is gone before the second split
        // is created under the same name.
        auto split = make("window-1-split");
        Shown shown(split, QSize(800, 400));
        ASSERT_TRUE(test_support::runUntil([&] { return split->splitView()->width() == 800; }));
        split->splitView()->setSizes({300, 500});
        // As a person's drag of the divider ends.
        Q_EMIT split->splitView()->splitterMoved(300, 1);
    }
    EXPECT_TRUE(
        foundation::UserDefaults::standardUserDefaults().arrayForKey(appkit::SplitView::defaultsKey("window-1-split")));
    auto again = make("window-1-split");
    Shown shown(again, QSize(800, 400));
    ASSERT_TRUE(test_support::runUntil([&] { return again->splitView()->width() == 800; }));
    // A new split under the same name, at the same width, takes back 300 for its first pane.
    EXPECT_EQ(again->splitView()->sizes().front(), 300);

    // With an empty autosave name, moving a divider writes nothing.
    auto unnamed = make("");
    Shown other(unnamed, QSize(800, 400));
    Q_EMIT unnamed->splitView()->splitterMoved(100, 1);
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().arrayForKey(appkit::SplitView::defaultsKey("")));
}

TEST(InterfaceRegistry, ControllersLoadTheirViewsAndStoryboardsTheirInitialControllersByName) {
    class Editor : public appkit::ViewController {
    public:
        Editor() : ViewController("TestEditorView") {}
        QWidget *okButton = nullptr;
    };
    appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
    // Registrations go into the shared registry and stay there for the rest of the process.
    registry.registerView("TestEditorView", [](appkit::ViewController &owner) {
        auto *view = new QWidget;
        // The builder connects the outlets, as a nib does.
        dynamic_cast<Editor &>(owner).okButton = new QWidget(view);
        return view;
    });
    // The storyboard factory builds the initial controller.
    registry.registerStoryboard("TestEditor", [] { return std::make_shared<Editor>(); });

    auto editor = registry.instantiateInitialController<Editor>("TestEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->interfaceName(), "TestEditorView");
    ASSERT_NE(editor->view(), nullptr);
    EXPECT_EQ(editor->okButton->parentWidget(), editor->view());
    // The requested type must match the initial controller, otherwise the result is null; an
    // unknown storyboard name also gives null.
    EXPECT_EQ(registry.instantiateInitialController<appkit::TabViewController>("TestEditor"), nullptr);
    EXPECT_EQ(registry.instantiateInitialController<Editor>("NoSuchStoryboard"), nullptr);

    // Without a registered view, a plain one.
    auto plain = std::make_shared<appkit::ViewController>("UnregisteredView");
    // An unregistered name still yields a plain view, and the controller keeps the name.
    EXPECT_NE(plain->view(), nullptr);
    EXPECT_EQ(plain->interfaceName(), "UnregisteredView");
}
