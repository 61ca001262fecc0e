/*
 * Tests for key equivalents, context menus, modifier monitors and touch bar buttons. The
 * key-equivalent cases turn a character string and a modifier mask into a Qt key combination. The
 * rest use the responder fixture's window and its focused field. They check where a context menu's
 * action goes, which flag changes a local monitor hears while it exists, and how touch bar buttons
 * are enabled after validation.
 */
#include "tests/platform/appkit/responder/ResponderFixture.h"

#include "platform/appkit/KeyEquivalent.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"

using namespace responder_tests;

// An uppercase letter adds Shift to the combination: "P" with command gives Ctrl+Shift+P, while
// "p" gives Ctrl+P. An empty string or one of two characters yields no combination at all.
TEST(KeyEquivalent, CharactersAndMasksBecomeKeyCombinations) {
    using appkit::EventModifierFlags;
    namespace Modifier = appkit::EventModifier;
    struct Case {
        std::string characters;
        EventModifierFlags mask;
        std::optional<QKeyCombination> expected;
    };
    const std::vector<Case> cases = {
        {"p", Modifier::command, QKeyCombination(Qt::ControlModifier, Qt::Key_P)},
        {"P", Modifier::command, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P)},
        {"f", Modifier::command | Modifier::option, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_F)},
        {" ", 0, QKeyCombination(Qt::Key_Space)},
        {"\r", 0, QKeyCombination(Qt::Key_Return)},
        {"\x1b", 0, QKeyCombination(Qt::Key_Escape)},
        {"\xef\x9c\x83", Modifier::command, QKeyCombination(Qt::ControlModifier, Qt::Key_Right)},
        {"1", Modifier::command, QKeyCombination(Qt::ControlModifier, Qt::Key_1)},
        {"", Modifier::command, std::nullopt},
        {"ab", Modifier::command, std::nullopt},
    };
    // The characters are streamed into the failure message so that a failing case names its input.
    for (const Case &entry : cases)
        EXPECT_EQ(appkit::KeyEquivalent::keyCombination(entry.characters, entry.mask), entry.expected)
            << entry.characters;
}

TEST_F(ResponderTest, AContextMenusItemsActOnTheViewItOpenedFor) {
    // The view logs each menu hook it gets, so the test can check their order: menuForEvent first,
    // then willOpen, and didClose only after the menu is hidden.
    struct MenuView : FocusView {
        std::shared_ptr<appkit::Menu> contextMenu = appkit::Menu::make();
        std::vector<std::string> menuEvents;
        std::shared_ptr<appkit::Menu> menuForEvent(const appkit::Event &event) override {
            // Telling a right-button press apart from other events lets the expected log show that
            // the menu was requested at the press.
            menuEvents.push_back(event.type() == appkit::EventType::rightMouseDown ? "menuFor right" : "menuFor other");
            return contextMenu;
        }
        void willOpenMenu(appkit::Menu &, const appkit::Event &) override { menuEvents.push_back("willOpen"); }
        void didCloseMenu(appkit::Menu &, const appkit::Event &) override { menuEvents.push_back("didClose"); }
    };
    // The view belongs to a controller that is not in the key window's chain: the field has the focus.
    auto other = std::make_shared<Recording<appkit::ViewController>>();
    other->answer("contextAction:");
    auto *view = new MenuView;
    view->setMinimumSize(80, 40);
    other->setView(view);
    content->addChild(other);
    content->view()->layout()->addWidget(view);
    // The item's action is contextAction:, which only `other` answers, so the count in
    // `other->performed` shows where the triggered item was sent.
    auto item = view->contextMenu->addItemWithTitle("Add to Playlist", "contextAction:");
    child().field->setFocus();
    ASSERT_TRUE(test_support::runUntilIdle());

    const QPoint at = view->mapTo(window, view->rect().center());
    // Qt asks for the context menu at the right button's press.
    QTest::mousePress(handle(), Qt::RightButton, {}, at);
    QTest::mouseRelease(handle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(view->contextMenu->qmenu()->isVisible());
    EXPECT_EQ(view->menuEvents, (std::vector<std::string>{"menuFor right", "willOpen"}));
    EXPECT_TRUE(item->isEnabled());

    item->qaction()->trigger();
    view->contextMenu->qmenu()->hide();
    // The close is not checked right after hide(); the event loop is run until a third hook has
    // been logged, and that hook must be didClose.
    ASSERT_TRUE(test_support::runUntil([&] { return view->menuEvents.size() == 3; }));
    EXPECT_EQ(view->menuEvents.back(), "didClose");
    EXPECT_EQ(other->performed["contextAction:"], 1);
    // Once the menu has closed it no longer refers to the view it opened for.
    EXPECT_EQ(view->contextMenu->contextView(), nullptr);
}

TEST_F(ResponderTest, AModifierMonitorHearsOptionComeAndGo) {
    std::vector<appkit::EventModifierFlags> flags;
    {
        // The monitor is scoped to this block, so the Shift click after the block must not reach
        // it. That leaves exactly two entries: option at the press and 0 at the release.
        const appkit::EventMonitor monitor = appkit::Application::shared().addLocalMonitorForEvents(
            appkit::eventMask(appkit::EventType::flagsChanged),
            [&](const appkit::Event &event) { flags.push_back(event.modifierFlags()); });
        QTest::keyPress(handle(), Qt::Key_Alt, Qt::AltModifier);
        // Masking with option keeps any other bits in the current flags out of the comparison.
        EXPECT_EQ(appkit::Application::shared().currentModifierFlags() & appkit::EventModifier::option,
                  appkit::EventModifier::option);
        QTest::keyRelease(handle(), Qt::Key_Alt, Qt::NoModifier);
    }
    QTest::keyClick(handle(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(flags, (std::vector<appkit::EventModifierFlags>{appkit::EventModifier::option, 0}));
}

TEST_F(ResponderTest, TouchBarButtonsFollowTheirTargetsAndKeepTheirStateWithoutOne) {
    struct Bar : appkit::Object, appkit::TouchBarDelegate {
        // Each button is made with its identifier as its action, so each expectation below
        // concerns the chain's answer to that one action while the plain widget has the focus.
        std::shared_ptr<appkit::TouchBarItem> makeItemForIdentifier(appkit::TouchBar &,
                                                                    const std::string &identifier) override {
            auto item = std::make_shared<appkit::ButtonTouchBarItem>(identifier);
            item->setAction(identifier);
            return item;
        }
    } maker;
    auto touchBar = std::make_shared<appkit::TouchBar>();
    touchBar->setDelegate(&maker);
    touchBar->setDefaultItemIdentifiers({"vetoed:", "childAction:", "nobody:"});
    windowController->setTouchBar(touchBar);
    auto button = [&](const std::string &identifier) {
        return std::static_pointer_cast<appkit::ButtonTouchBarItem>(touchBar->itemForIdentifier(identifier));
    };
    child().plain->setFocus();
    touchBar->validateItems();
    EXPECT_FALSE(button("vetoed:")->isEnabled());
    EXPECT_TRUE(button("childAction:")->isEnabled());
    EXPECT_TRUE(button("nobody:")->isEnabled());
}
