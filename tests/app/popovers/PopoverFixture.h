#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace popover_tests {

// A library window's stand-in: a window with an anchor at its top, under which a popover shows a controller
// made from the interface registry by name, over a real library whose player plays into a virtual device.
// Clicks and keys go to the window, as a user's would.
class PopoverTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        window.resize(640, 520);
        anchor = new QWidget(&window);
        anchor->setGeometry(300, 8, 40, 24);
        ASSERT_TRUE(test_support::activate(&window));
    }

    void TearDown() override {
        for (const std::shared_ptr<appkit::Popover> &popover : popovers)
            popover->close();
        popovers.clear();
        window.hide();
        ControllerTest::TearDown();
    }

    // A new controller of the registered name with the library, shown in a popover below the anchor.
    template <typename T>
    std::shared_ptr<T> present(const std::string &name, const std::shared_ptr<LXLibrary> &library) {
        std::shared_ptr<T> controller =
            std::dynamic_pointer_cast<T>(appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>(name));
        EXPECT_NE(controller, nullptr) << name;
        if (controller == nullptr)
            return nullptr;
        std::dynamic_pointer_cast<LXLibraryClient>(controller)->setLibrary(library);
        std::shared_ptr<appkit::Popover> popover = appkit::Popover::make();
        popover->setContentViewController(controller);
        popover->showRelativeToRect(anchor->rect(), anchor, appkit::RectEdge::minY);
        EXPECT_TRUE(popover->isShown());
        popovers.push_back(popover);
        test_support::runUntilIdle();
        return controller;
    }

    QPoint inWindow(const QWidget *widget, QPoint at) const { return widget->mapTo(&window, at); }

    void click(QWidget *widget) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow(widget, widget->rect().center()));
        test_support::runUntilIdle();
    }

    // A click at a fraction of the slider's width, on its groove's line.
    void clickSlider(QWidget *slider, double fraction) {
        const int x = static_cast<int>(fraction * (slider->width() - 1));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inWindow(slider, QPoint(x, slider->height() / 2)));
        test_support::runUntilIdle();
    }

    // Clicks into the field, replaces its text with the characters typed and presses Return.
    void type(appkit::TextField *field, const std::string &text) {
        click(field);
        QWindow *handle = window.windowHandle();
        QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(handle, Qt::Key_Backspace);
        for (const char character : text)
            QTest::keyClick(handle, character);
        QTest::keyClick(handle, Qt::Key_Return);
        test_support::runUntilIdle();
    }

    // The window with its popover, in the light and the dark appearance.
    void saveArtefacts(const std::string &name) {
        test_support::runUntilIdle();
        test_support::saveTestArtefact(window.grab().toImage(), name);
        appkit::Appearance::setForWidget(&window, appkit::Appearance::darkAqua());
        test_support::runUntilIdle();
        test_support::saveTestArtefact(window.grab().toImage(), name + "-dark");
        appkit::Appearance::setForWidget(&window, std::nullopt);
        test_support::runUntilIdle();
    }

    QWidget window;
    QWidget *anchor = nullptr;
    std::vector<std::shared_ptr<appkit::Popover>> popovers;
};

} // namespace popover_tests
