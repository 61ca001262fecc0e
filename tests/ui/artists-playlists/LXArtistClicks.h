#pragma once

#include "tests/support/UITest.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

// Clicks on the items of a browser's collection view, as a person makes them, through the window.

// Places the window away from where the previous test's window was: the platform counts two presses at one
// screen point within the double-click interval as a double-click, whichever test made them.
inline void placeWindowForClicks(appkit::Window &window) {
    static int placed = 0;
    window.move(40 + (placed++ % 8) * 17, 40);
}

// A window of the test's own showing the controller, active, placed apart from the previous test's.
inline appkit::Window *showInWindow(const std::shared_ptr<appkit::ViewController> &controller, QSize size) {
    auto *window = new appkit::Window;
    window->setContentViewController(controller);
    window->resize(size);
    placeWindowForClicks(*window);
    EXPECT_TRUE(test_support::activate(window));
    return window;
}

inline void closeWindow(appkit::Window *&window) {
    if (window == nullptr)
        return;
    window->close();
    delete window;
    window = nullptr;
}

// The centre of the item, in the window's coordinates (the item must be visible).
inline QPoint centreOfItem(appkit::Window &window, appkit::CollectionView &view, const appkit::IndexPath &path) {
    view.layoutIfNeeded();
    const QRectF frame = *view.frameForItem(path);
    const QPointF inViewport = frame.center() - view.visibleRect().topLeft();
    return view.viewport()->mapTo(&window, inViewport.toPoint());
}

// The pointer moves to the item first, as a person's does: two presses in a row at different places are then
// never taken for a double-click.
inline void clickItem(appkit::Window &window, appkit::CollectionView &view, const appkit::IndexPath &path,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPoint centre = centreOfItem(window, view, path);
    QTest::mouseMove(window.windowHandle(), centre);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, modifiers, centre);
}

// Runs the block while the view's contextual menu is open on the item, as the menu's chosen action runs.
template <typename Block>
void withContextualClickOn(appkit::Window &window, appkit::CollectionView &view, const appkit::IndexPath &path,
                           Block &&block) {
    const QPoint centre = centreOfItem(window, view, path);
    QTest::mouseMove(window.windowHandle(), centre);
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, centre);
    ASSERT_TRUE(view.menu() && view.menu()->qmenu()->isVisible());
    block();
    view.menu()->qmenu()->hide();
    ASSERT_TRUE(test_support::runUntil([&] { return !view.clickedIndexPath(); }));
    ASSERT_TRUE(test_support::activate(&window));
    // The release went to the menu; QTest still holds the button down.
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, centre);
}
