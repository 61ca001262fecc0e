#include "tests/platform/appkit/responder/ResponderFixture.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QKeyEvent>

using namespace responder_tests;

namespace {

// A toolbar in the window with one item that counts its validations and, as an item's validation does, shows
// what it reads.
class CountingToolbar {
public:
    struct Item : appkit::ToolbarItem {
        using ToolbarItem::ToolbarItem;
        int validations = 0;
        int source = 0;
        int shown = 0;
        void validate() override {
            ++validations;
            shown = source;
        }
    };

    explicit CountingToolbar(appkit::Window &window) : window_(window) {
        toolbar_->setDelegate(&items_);
        window_.setToolbar(toolbar_);
    }
    ~CountingToolbar() { window_.setToolbar(nullptr); }
    CountingToolbar(const CountingToolbar &) = delete;
    CountingToolbar &operator=(const CountingToolbar &) = delete;

    std::shared_ptr<Item> item = std::make_shared<Item>("counting");

private:
    // The toolbar's delegate must be an object of the stand-in to be held weakly.
    struct Items : appkit::Object, appkit::ToolbarDelegate {
        explicit Items(CountingToolbar &owner) : owner(owner) {}
        CountingToolbar &owner;
        std::shared_ptr<appkit::ToolbarItem> itemForItemIdentifier(appkit::Toolbar &, const std::string &identifier,
                                                                   bool) override {
            return identifier == "counting" ? owner.item : nullptr;
        }
        std::vector<std::string> allowedItemIdentifiers(appkit::Toolbar &) override { return {"counting"}; }
        std::vector<std::string> defaultItemIdentifiers(appkit::Toolbar &) override { return {"counting"}; }
    };

    appkit::Window &window_;
    Items items_{*this};
    std::shared_ptr<appkit::Toolbar> toolbar_ = std::make_shared<appkit::Toolbar>("test");
};

} // namespace

TEST_F(ResponderTest, ValidationFindsEachActionWhereTheChainAnswersIt) {
    struct Case {
        appkit::Selector action;
        bool enabled;
        appkit::Object *target;
    };
    const std::vector<Case> cases = {
        {"childAction:", true, &child()},          {"windowControllerAction:", true, windowController.get()},
        {"delegateAction:", true, delegate.get()}, {"vetoed:", false, &child()},
        {"nobodyAction:", false, nullptr},         {"", false, nullptr},
    };
    child().plain->setFocus();
    std::vector<std::shared_ptr<appkit::MenuItem>> items;
    for (const Case &entry : cases) {
        items.push_back(menu->addItemWithTitle(entry.action, entry.action));
        items.back()->setEnabled(!entry.enabled);
    }
    openAndClose(*menu);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].action);
        EXPECT_EQ(items[index]->isEnabled(), cases[index].enabled);
        EXPECT_EQ(appkit::Application::shared().targetForAction(cases[index].action, nullptr, nullptr),
                  cases[index].target);
    }
}

TEST_F(ResponderTest, WithoutFocusTheChainStartsAtTheKeyWindow) {
    window->makeFirstResponder(nullptr);
    EXPECT_EQ(window->firstResponder(), window);
    const std::vector<appkit::Responder *> chain = appkit::ActionRouter::defaultChain();
    ASSERT_GE(chain.size(), 4u);
    EXPECT_EQ(chain[0], window);
    EXPECT_EQ(chain[1], windowController.get());
    EXPECT_EQ(chain[2], &appkit::Application::shared());
    EXPECT_EQ(chain[3], delegate.get());
    // The content's controllers are not above the window; the window controller offers its content view
    // controller, but not that controller's children.
    EXPECT_EQ(appkit::Application::shared().targetForAction("childAction:", nullptr, nullptr), nullptr);
    content->answer("contentAction:");
    EXPECT_EQ(appkit::Application::shared().targetForAction("contentAction:", nullptr, nullptr), content.get());
    // The chain itself comes first.
    content->answer("windowControllerAction:");
    EXPECT_EQ(appkit::Application::shared().targetForAction("windowControllerAction:", nullptr, nullptr),
              windowController.get());
}

TEST_F(ResponderTest, PlayPauseRunsByItsKeysOnceTheStateAllowsItEvenIfTheMenuLastShowedItDisabled) {
    child().plain->setFocus();
    openAndClose(*menu);
    EXPECT_FALSE(playPause->isEnabled());
    EXPECT_EQ(playPause->title(), "Play");

    // Nothing validates between here and the keys but the keys themselves.
    child().canPlay = true;
    QTest::keyClick(handle(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(child().performed["playPause:"], 1);

    // Space that no responder takes reaches the main menu's key equivalent.
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(child().performed["playPause:"], 2);

    // A view may forward it there itself.
    const QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(appkit::Application::shared().mainMenu()->performKeyEquivalent(appkit::Event::fromKeyEvent(space)));
    EXPECT_EQ(child().performed["playPause:"], 3);

    child().playing = true;
    openAndClose(*menu);
    EXPECT_EQ(playPause->title(), "Pause");
    EXPECT_TRUE(playPause->isEnabled());
}

TEST_F(ResponderTest, SpaceInATextFieldTypesASpace) {
    child().canPlay = true;
    child().field->setFocus();
    QTest::keyClick(handle(), Qt::Key_A);
    QTest::keyClick(handle(), Qt::Key_Space);
    QTest::keyClick(handle(), Qt::Key_B);
    EXPECT_EQ(child().field->stringValue(), "a b");
    EXPECT_EQ(child().performed["playPause:"], 0);
}

TEST_F(ResponderTest, AfterABurstOfKeysToolbarItemsAndTheDelegateAreUpdatedOnce) {
    CountingToolbar items(*window);
    child().field->setFocus();
    ASSERT_TRUE(test_support::runUntilIdle());
    items.item->validations = 0;
    delegate->updates = 0;

    // Queued together, as keys typed quickly arrive (QTest would turn the loop after each key).
    for (char key : std::string("burst of keys")) {
        const QString text(QLatin1Char{key});
        const int code = QKeySequence(text)[0].key();
        QCoreApplication::postEvent(handle(), new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, text));
        QCoreApplication::postEvent(handle(), new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, text));
    }
    EXPECT_EQ(items.item->validations, 0);
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(child().field->stringValue(), "burst of keys");
    EXPECT_EQ(items.item->validations, 1);
    EXPECT_EQ(delegate->updates, 1);
}

// What a toolbar item's validation reads changes with no input: while the window was hidden or another window was
// key, or in a block of the main queue, queued on the main thread or on another (as a library that finished
// loading, or a failed command, lands). The window shown again, made key again, or the block's turn over, the
// toolbar shows it. It used to wait for the next input event.
TEST_F(ResponderTest, ToolbarsFollowWithoutInputTheirWindowShownOrMadeKeyAndTheMainQueuesWork) {
    CountingToolbar items(*window);
    appkit::Window other;
    other.resize(200, 100);
    struct Case {
        const char *name;
        std::function<void()> before;
        std::function<void(int value)> change;
    };
    int &source = items.item->source;
    const std::shared_ptr<dispatch::DispatchQueue> main = dispatch::DispatchQueue::main();
    const Case cases[] = {
        {"window shown again", [&] { window->hide(); },
         [&](int value) {
             source = value;
             window->show();
         }},
        {"window made key again", [&] { ASSERT_TRUE(test_support::activate(&other)); },
         [&](int value) {
             source = value;
             window->activateWindow();
         }},
        {"block queued on the main thread", [] {}, [&](int value) { main->async([&, value] { source = value; }); }},
        {"block queued on another thread", [] {},
         [&](int value) {
             dispatch::DispatchQueue::global()->async(
                 [&, main, value] { main->async([&, value] { source = value; }); });
         }},
    };
    int value = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        each.before();
        ASSERT_TRUE(test_support::runUntilIdle());
        each.change(++value);
        EXPECT_TRUE(test_support::runUntil([&] { return items.item->shown == value; }));
        EXPECT_TRUE(test_support::runUntilIdle());
    }
    other.close();
}

// The delegate's update queues work on the main queue, at once and a moment later, as a throttled validation of its
// own does. After a key, the delegate is updated once, and the turns of its work have the toolbar validated but
// bring no update; once they are over, nothing is validated any more.
TEST_F(ResponderTest, WorkThatTheDelegatesUpdateQueuesBringsNoFurtherUpdate) {
    CountingToolbar items(*window);
    child().plain->setFocus();
    ASSERT_TRUE(test_support::runUntilIdle());
    items.item->validations = 0;
    delegate->updates = 0;
    // Shared with the blocks, which may outlive a failed test.
    const auto queuedRun = std::make_shared<int>(0);
    delegate->whenUpdated = [queuedRun] {
        const std::shared_ptr<dispatch::DispatchQueue> main = dispatch::DispatchQueue::main();
        main->async([queuedRun] { ++*queuedRun; });
        main->asyncAfter(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(20),
                         [queuedRun] { ++*queuedRun; });
    };

    // Both in one turn, for one update.
    QCoreApplication::postEvent(handle(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(handle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
    ASSERT_TRUE(test_support::runUntil([&] { return *queuedRun >= 2; }));
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(delegate->updates, 1);
    const int validations = items.item->validations;
    EXPECT_GE(validations, 2) << "the turns of the queued work validated nothing";
    // A while of the event loop with nothing queued.
    test_support::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(items.item->validations, validations);
    EXPECT_EQ(delegate->updates, 1);
    EXPECT_EQ(*queuedRun, 2);
}

TEST_F(ResponderTest, UnhandledKeysBecomeCommandsUpTheChainAndAnUntakenTabMovesTheFocus) {
    child().answer("moveDown:");
    child().plain->setFocus();
    QTest::keyClick(handle(), Qt::Key_Down);
    EXPECT_EQ(child().performed["moveDown:"], 1);

    // Tab goes up the chain before Qt would move the focus.
    child().answer("insertTab:");
    child().field->setFocus();
    QTest::keyClick(handle(), Qt::Key_Tab);
    EXPECT_EQ(child().performed["insertTab:"], 1);
    EXPECT_EQ(QApplication::focusWidget(), child().field);

    // When nobody takes it, the focus moves on to the next key view.
    child().forget("insertTab:");
    EXPECT_EQ(appkit::nextValidKeyView(child().field), child().plain);
    QTest::keyClick(handle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child().plain);
}
