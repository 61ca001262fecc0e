#include "tests/platform/appkit/responder/ResponderFixture.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ToolbarItem.h"

#include <QKeyEvent>

using namespace responder_tests;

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
    struct CountingItem : appkit::ToolbarItem {
        using ToolbarItem::ToolbarItem;
        int validations = 0;
        void validate() override { ++validations; }
    };
    struct Items : appkit::ToolbarDelegate {
        std::shared_ptr<CountingItem> item = std::make_shared<CountingItem>("counting");
        std::shared_ptr<appkit::ToolbarItem> itemForItemIdentifier(appkit::Toolbar &, const std::string &identifier,
                                                                   bool) override {
            return identifier == "counting" ? item : nullptr;
        }
        std::vector<std::string> allowedItemIdentifiers(appkit::Toolbar &) override { return {"counting"}; }
        std::vector<std::string> defaultItemIdentifiers(appkit::Toolbar &) override { return {"counting"}; }
    };
    // The toolbar's delegate must be an object of the stand-in to be held weakly.
    struct ItemsObject : appkit::Object, Items {};
    ItemsObject items;
    auto toolbar = std::make_shared<appkit::Toolbar>("test");
    toolbar->setDelegate(&items);
    window->setToolbar(toolbar);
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
    window->setToolbar(nullptr);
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
