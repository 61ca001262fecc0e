/*
 * Tests the press-and-hold button, a checkbox cell that skips the mixed state on clicks, and how
 * touch bar items report their control's action and tag. The repeating-button fixture places a
 * 60-point button in a window and points its click: and repeat: actions at a Recorder. It drives
 * time through manual timers and keeps its own millisecond count in step, so each action is
 * stamped with the time it arrived. Presses and releases go through the window; drags are sent
 * straight to the button as move events.
 */
#include "app/LXRepeatingButton.h"
#include "app/LXSemiMixedButtonCell.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/appkit/TouchBarItem.h"

#include "tests/support/UITest.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using dispatch::DispatchTimeInterval;

// Records the actions that reach it, with the time of the manual clock at which each came.
class Recorder : public appkit::Object {
public:
    // Holds now by reference, so each action is stamped with the fixture's clock at the moment it
    // arrives; the clock must outlive the recorder.
    explicit Recorder(const std::int64_t &now) {
        for (const char *action : {"click:", "repeat:"})
            setActionHandler(action, [this, &now, action](appkit::Object *) { heard.push_back({action, now}); });
    }
    struct Heard {
        std::string action;
        std::int64_t atMilliseconds;
        friend bool operator==(const Heard &, const Heard &) = default;
    };
    std::vector<Heard> heard;
};

// Prints a record as action@milliseconds, for example repeat:@330, in failure messages.
void PrintTo(const Recorder::Heard &heard, std::ostream *os) {
    *os << heard.action << "@" << heard.atMilliseconds;
}

// A repeating button 60 points wide in a window, whose timers fire only when the test moves the clock on.
class RepeatingButtonTest : public ::testing::Test {
protected:
    // The button is created as a child of the window, so the window deletes it. Its target is the
    // recorder, with click: for a click and repeat: for a hold.
    void SetUp() override {
        window.resize(200, 100);
        button = new LXRepeatingButton(&window);
        button->setTitle("Hold");
        button->setGeometry(20, 20, 60, 30);
        button->setTarget(&recorder);
        button->setAction("click:");
        button->setRepeatingAction("repeat:");
        // ASSERT in SetUp stops the test before its body runs if the window cannot be activated.
        ASSERT_TRUE(test_support::activate(&window));
    }

    // In steps of 10 ms, each action heard at the end of its step.
    void advance(std::int64_t milliseconds) {
        // Moves in 10 ms steps, so a timer firing midway is stamped at the end of its step. 1000
        // ms is 100 steps; an amount that is not a multiple of 10 rounds up, so 15 gives two steps
        // and 20 ms.
        for (std::int64_t step = 0; step < milliseconds; step += 10) {
            now += 10;
            timers.advance(DispatchTimeInterval::milliseconds(10));
        }
    }
    // The point (150, 80), given next, lies inside the 200 by 100 window but right of and below
    // the button, which spans x 20 to 80 and y 20 to 50.
    QPoint inside() const { return button->geometry().center(); }
    static QPoint outside() { return {150, 80}; }

    void press() { QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, inside()); }
    void release(QPoint at) { QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at); }
    // The point is mapped into button coordinates for the local position and onto the screen for
    // the global one. The event's own button is none while the held buttons are LeftButton, as in
    // a drag.
    void drag(QPoint to) {
        // A move with the button held, as QTest::mouseMove sends none with a button down on every platform.
        QMouseEvent move(QEvent::MouseMove, QPointF(button->mapFrom(&window, to)), QPointF(to),
                         QPointF(window.mapToGlobal(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }

    // Declared before recorder, which keeps a reference to it. The window comes after both, so the
    // window and its button are destroyed before the recorder they target.
    std::int64_t now = 0;
    appkit::ManualTimers timers;
    Recorder recorder{now};
    QWidget window;
    LXRepeatingButton *button = nullptr;
};

TEST_F(RepeatingButtonTest, AShortClickSendsTheActionOnceAndNeverTheRepeatingOne) {
    EXPECT_DOUBLE_EQ(button->initialDelay(), 0.33);
    EXPECT_DOUBLE_EQ(button->repeatInterval(), 0.15);
    press();
    EXPECT_TRUE(button->isDown());
    // Released at 320 ms, 10 ms short of the 330 ms initial delay, so only the click is sent,
    // stamped at release. The extra second then shows that no timer outlives the release.
    advance(320);
    release(inside());
    EXPECT_FALSE(button->isDown());
    advance(1000);
    EXPECT_EQ(recorder.heard, (std::vector<Recorder::Heard>{{"click:", 320}}));
    EXPECT_TRUE(timers.running().empty());
}

TEST_F(RepeatingButtonTest, HoldingOneSecondRepeatsFiveTimesAndSendsNoClick) {
    press();
    // With a 330 ms delay and a 150 ms interval, repeats land at 330, 480, 630, 780 and 930. The
    // next would fall at 1080, after the release at 1000, and a hold that repeated sends no click.
    advance(1000);
    release(inside());
    EXPECT_EQ(recorder.heard,
              (std::vector<Recorder::Heard>{
                  {"repeat:", 330}, {"repeat:", 480}, {"repeat:", 630}, {"repeat:", 780}, {"repeat:", 930}}));
    EXPECT_TRUE(timers.running().empty());
}

TEST_F(RepeatingButtonTest, DraggingOutWhileWaitingAndBackRestartsTheDelayAndReleasingOutsideSendsNothing) {
    press();
    advance(200);
    // Leaving at 200 ms cancels the wait and coming back at 700 ms starts it anew. So at 1020
    // nothing has fired yet, and the first repeat comes at 700 + 330 = 1030.
    drag(outside());
    EXPECT_FALSE(button->isDown());
    EXPECT_TRUE(timers.running().empty());
    advance(500);
    drag(inside());
    EXPECT_TRUE(button->isDown());
    advance(320);
    EXPECT_TRUE(recorder.heard.empty());
    advance(10);
    EXPECT_EQ(recorder.heard, (std::vector<Recorder::Heard>{{"repeat:", 1030}}));

    recorder.heard.clear();
    // Releasing outside sends nothing, both after repeating and straight after a fresh press that
    // was dragged out.
    drag(outside());
    release(outside());
    press();
    drag(outside());
    release(outside());
    advance(1000);
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(RepeatingButtonTest, DraggingOutWhileRepeatingStopsAndComingBackSendsOneAtOnce) {
    press();
    advance(400);
    // The repeat at 330 ms is the only one before the button is left at 400, and nothing fires
    // while outside. Coming back at 1400 sends one at once, and the next follows a full 150 ms
    // later at 1550. The release adds no click, leaving three.
    drag(outside());
    advance(1000);
    EXPECT_EQ(recorder.heard, (std::vector<Recorder::Heard>{{"repeat:", 330}}));
    drag(inside());
    EXPECT_EQ(recorder.heard.back(), (Recorder::Heard{"repeat:", 1400}));
    advance(150);
    EXPECT_EQ(recorder.heard.back(), (Recorder::Heard{"repeat:", 1550}));
    release(inside());
    EXPECT_EQ(recorder.heard.size(), 3U);
}

TEST_F(RepeatingButtonTest, ADisabledButtonIgnoresThePress) {
    // A disabled button neither goes down nor starts a timer, so nothing is heard even when the
    // mouse is released inside it.
    button->setEnabled(false);
    press();
    EXPECT_FALSE(button->isDown());
    EXPECT_TRUE(timers.running().empty());
    advance(1000);
    release(inside());
    EXPECT_TRUE(recorder.heard.empty());
}

TEST_F(RepeatingButtonTest, LeavingTheWindowStopsTheTimer) {
    press();
    advance(400);
    ASSERT_FALSE(timers.running().empty());
    QWidget other;
    // Moving the button under another widget while its timer runs must stop that timer.
    button->setParent(&other);
    EXPECT_TRUE(timers.running().empty());
    // Puts the button back under the fixture's window; otherwise other, a parent going out of
    // scope, would delete it.
    button->setParent(&window);
}

// A checkbox clicked through its window, each click's resulting state.
TEST(SemiMixedButtonCell, AClickNeverLeadsIntoTheMixedState) {
    // Each case picks the cell kind, whether mixed is allowed and the starting state, then lists
    // the state expected after each of three clicks.
    struct Case {
        const char *name;
        bool semiMixed;
        bool allowsMixed;
        appkit::ControlStateValue start;
        std::vector<appkit::ControlStateValue> afterClicks;
    };
    using appkit::ControlStateValue;
    const Case cases[] = {
        {"mixed set by code",
         true,
         true,
         ControlStateValue::mixed,
         {ControlStateValue::on, ControlStateValue::off, ControlStateValue::on}},
        {"off with mixed allowed",
         true,
         true,
         ControlStateValue::off,
         {ControlStateValue::on, ControlStateValue::off, ControlStateValue::on}},
        {"without the mixed state",
         true,
         false,
         ControlStateValue::off,
         {ControlStateValue::on, ControlStateValue::off, ControlStateValue::on}},
        // What the plain checkbox does, for contrast.
        {"plain checkbox",
         false,
         true,
         ControlStateValue::off,
         {ControlStateValue::mixed, ControlStateValue::on, ControlStateValue::off}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window and checkbox for each case, so no state carries between cases; the window
        // deletes the box when it goes out of scope.
        QWidget window;
        window.resize(200, 60);
        appkit::Button *box = c.semiMixed ? LXSemiMixedButtonCell::checkboxWithTitle("Box", nullptr, {})
                                          : appkit::Button::checkboxWithTitle("Box", nullptr, {});
        box->setParent(&window);
        box->setGeometry(10, 10, 120, 24);
        box->setAllowsMixedState(c.allowsMixed);
        box->setState(c.start);
        ASSERT_TRUE(test_support::activate(&window));
        for (const ControlStateValue expected : c.afterClicks) {
            // Clicks land at the box's centre through the window. The semi-mixed cell alternates
            // on and off and never reaches mixed, even when starting mixed; the plain checkbox
            // passes through mixed.
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, box->geometry().center());
            EXPECT_EQ(box->state(), expected);
        }
    }
}

TEST(TouchBarItemValidation, ItemsAnswerTheActionAndTagOfTheirControl) {
    // The control has no parent and is deleted by hand at the end, after every item that used it
    // as its view is gone.
    auto *control = appkit::Button::withTitle("Play", nullptr, "playPause:");
    control->setTag(7);
    QWidget plain;
    struct Case {
        const char *name;
        QWidget *view;
        const char *action;
        int tag;
    };
    const Case cases[] = {
        {"a control", control, "playPause:", 7},
        {"a view that is no control", &plain, "", 0},
        {"no view", nullptr, "", 0},
    };
    // A custom item reports its view's action and tag only when that view is a control; otherwise
    // it reports an empty action and tag 0.
    for (const Case &c : cases) {
        appkit::CustomTouchBarItem item("custom");
        item.setView(c.view);
        EXPECT_EQ(item.action(), c.action) << c.name;
        EXPECT_EQ(item.tag(), c.tag) << c.name;
    }
    // A button item has no view, so no tag, whatever its action.
    appkit::ButtonTouchBarItem button("button");
    button.setAction("playPause:");
    EXPECT_EQ(button.tag(), 0);
    EXPECT_EQ(button.action(), "playPause:");
    delete control;
}

} // namespace
