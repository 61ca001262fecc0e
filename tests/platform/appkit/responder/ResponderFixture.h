#pragma once

// A window for the responder-chain tests: window controller, content controller, a child controller whose
// view holds a text field and a focusable plain view, a main menu, and an application delegate, each
// answering actions of its own and recording what reaches it.

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "tests/support/UITest.h"

#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace responder_tests {

// Counts the actions it performs; each responder of the fixture is one.
template <typename Base>
class Recording : public Base {
public:
    using Base::Base;

    void answer(const appkit::Selector &action) {
        this->setActionHandler(action, [this, action](appkit::Object *) { ++performed[action]; });
    }
    void forget(const appkit::Selector &action) { this->removeActionHandler(action); }

    std::map<appkit::Selector, int> performed;
};

// A plain focusable view that records becoming and resigning first responder.
class FocusView : public appkit::View {
public:
    FocusView() { setFocusPolicy(Qt::StrongFocus); }
    std::vector<std::string> *log = nullptr;
    std::string name;

    bool becomeFirstResponder() override {
        if (log != nullptr)
            log->push_back("become " + name);
        return true;
    }
    bool resignFirstResponder() override {
        if (log != nullptr)
            log->push_back("resign " + name);
        return true;
    }
};

class ChildController : public Recording<appkit::ViewController> {
public:
    appkit::TextField *field = nullptr;
    FocusView *plain = nullptr;
    bool playing = false;
    bool canPlay = false;

    ChildController() {
        answer("childAction:");
        answer("vetoed:");
        answer("playPause:");
    }

    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        field = new appkit::TextField;
        plain = new FocusView;
        plain->setMinimumSize(100, 40);
        layout->addWidget(field);
        layout->addWidget(plain);
        setView(view);
    }

    bool validateUserInterfaceItem(const appkit::ValidatedUserInterfaceItem &item) override {
        return item.action() != "vetoed:";
    }
    bool validateMenuItem(appkit::MenuItem &item) override {
        if (item.action() == "vetoed:")
            return false;
        if (item.action() == "playPause:") {
            item.setTitle(playing ? "Pause" : "Play");
            return playing || canPlay;
        }
        return true;
    }
};

class ContentController : public Recording<appkit::ViewController> {
public:
    std::shared_ptr<ChildController> child = std::make_shared<ChildController>();

    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        addChild(child);
        layout->addWidget(child->view());
        setView(view);
    }
};

class Delegate : public Recording<appkit::ApplicationDelegate> {
public:
    int updates = 0;
    // Called at each update, after counting it.
    std::function<void()> whenUpdated;
    void applicationDidUpdate() override {
        ++updates;
        if (whenUpdated)
            whenUpdated();
    }
};

class ResponderTest : public ::testing::Test {
protected:
    void SetUp() override {
        appkit::Application::shared().setDelegate(delegate);
        delegate->answer("delegateAction:");
        windowController->answer("windowControllerAction:");
        window = windowController->window();
        windowController->setContentViewController(content);
        window->resize(400, 300);

        auto mainMenu = appkit::Menu::make();
        auto controls = appkit::MenuItem::make("Controls");
        controls->setSubmenu(menu);
        mainMenu->addItem(controls);
        playPause = menu->addItemWithTitle("Play", "playPause:", "p");
        spaceItem = menu->addItemWithTitle("Play or Pause", "playPause:", " ");
        spaceItem->setKeyEquivalentModifierMask(0);
        appkit::Application::shared().setMainMenu(mainMenu);

        ASSERT_TRUE(test_support::activate(window));
    }

    void TearDown() override {
        appkit::Application::shared().setMainMenu(nullptr);
        appkit::Application::shared().setDelegate(nullptr);
        windowController.reset();
        test_support::runUntilIdle();
    }

    // Opens the menu as a person would (Qt's aboutToShow) and closes it again. The offscreen platform
    // activates the menu's popup and leaves it so: the window is made active again.
    void openAndClose(appkit::Menu &target) {
        target.qmenu()->popup(window->geometry().center());
        target.qmenu()->hide();
        ASSERT_TRUE(test_support::activate(window));
    }

    ChildController &child() { return *content->child; }
    QWindow *handle() { return window->windowHandle(); }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<Recording<appkit::WindowController>> windowController =
        std::make_shared<Recording<appkit::WindowController>>();
    std::shared_ptr<ContentController> content = std::make_shared<ContentController>();
    appkit::Window *window = nullptr;
    std::shared_ptr<appkit::Menu> menu = appkit::Menu::make("Controls");
    std::shared_ptr<appkit::MenuItem> playPause;
    std::shared_ptr<appkit::MenuItem> spaceItem;
};

} // namespace responder_tests
