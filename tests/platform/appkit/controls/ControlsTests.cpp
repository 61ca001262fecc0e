/*
 * Tests appkit controls inside one shown window, each checking what a user action changes and
 * which action the control sends to whom. The ControlsTest fixture builds the window with a
 * vertical layout and a Target that answers "act:" and "other:" by recording the selector and the
 * sender. add() places a control in the layout and points its target and action at that recorder,
 * so target.received shows every send in order. Most tests pair a user-like input (a click, a key
 * or an emitted signal) with a change made by code, and expect only the user input to send. The
 * open panel is answered through appkit::TestAnswers in place of a real dialog.
 */
#include "platform/appkit/BusyIndicator.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ComboBox.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/LevelIndicator.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/PathControl.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/SearchField.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/Slider.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "tests/support/ShownText.h"
#include "tests/support/UITest.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using appkit::ControlStateValue;

// A target that records each action with its sender.
class Target : public appkit::Object {
public:
    // The selector is captured by value, so each registered handler records its own name; senders
    // are kept as raw pointers and only compared.
    void answer(const appkit::Selector &action) {
        setActionHandler(action, [this, action](appkit::Object *sender) { received.push_back({action, sender}); });
    }
    // Every send in arrival order; tests compare its size and entries, and clear it when one case
    // must not see another's sends.
    std::vector<std::pair<appkit::Selector, appkit::Object *>> received;
};

// A window that holds the controls under test.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        window.setCentralWidget(new QWidget);
        // The layout hangs off the central widget, so every control added to it sits inside this
        // window under one parent, which the radio grouping test relies on.
        layout = new QVBoxLayout(window.centralWidget());
        // The tests send only these two selectors; any other one, such as "nobody:", has no
        // answerer, and that is what validation disables.
        target.answer("act:");
        target.answer("other:");
        // The keyboard tests need an active window; a failed activation ends the test here.
        ASSERT_TRUE(test_support::activate(&window));
    }
    template <typename T>
    T *add(T *control) {
        layout->addWidget(control);
        control->setTarget(&target);
        control->setAction("act:");
        control->show();
        return control;
    }
    void click(QWidget *widget, QPoint at = {}) {
        // A null point means the centre, so a click exactly at 0, 0 cannot be asked for; QTest
        // takes the point in the widget's own coordinates.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    appkit::Window window;
    QVBoxLayout *layout = nullptr;
    Target target;
};

} // namespace

TEST_F(ControlsTest, AButtonsClickMovesItsStateOnAsItsTypeSaysThenSendsTheAction) {
    struct Case {
        appkit::Button::Type type;
        bool allowsMixed;
        std::vector<ControlStateValue> states;
    };
    // Each case lists the state after each click, starting from off: a switch allowing mixed
    // cycles mixed, on, off, mixed; without mixed it toggles on and off; push-on-push-off toggles;
    // momentary push-in always comes back to off.
    const std::vector<Case> cases = {
        {appkit::Button::Type::switchButton,
         true,
         {ControlStateValue::mixed, ControlStateValue::on, ControlStateValue::off, ControlStateValue::mixed}},
        {appkit::Button::Type::switchButton,
         false,
         {ControlStateValue::on, ControlStateValue::off, ControlStateValue::on}},
        {appkit::Button::Type::pushOnPushOff, false, {ControlStateValue::on, ControlStateValue::off}},
        {appkit::Button::Type::momentaryPushIn, false, {ControlStateValue::off, ControlStateValue::off}},
    };
    for (const Case &entry : cases) {
        // A fresh button per case, so each starts from its initial state, and target.received is
        // cleared for it.
        auto *button = add(appkit::Button::withTitle("Button", nullptr, {}));
        button->setButtonType(entry.type);
        button->setAllowsMixedState(entry.allowsMixed);
        target.received.clear();
        for (ControlStateValue expected : entry.states) {
            click(button);
            EXPECT_EQ(button->state(), expected) << "type " << int(entry.type) << (entry.allowsMixed ? " mixed" : "");
        }
        // Every click sends once, whatever the state does, and the button itself is the sender.
        EXPECT_EQ(target.received.size(), entry.states.size());
        EXPECT_EQ(target.received.front().second, button);
    }

    // The state a subclass chooses wins: mixed and off both go on.
    struct SemiMixed : appkit::Button {
        // Mixed and off both lead to on and only on leads to off, so the mixed state is left at
        // the first click and never returns.
        ControlStateValue nextState() const override {
            return state() == ControlStateValue::on ? ControlStateValue::off : ControlStateValue::on;
        }
    };
    auto *semi = add(new SemiMixed);
    semi->setButtonType(appkit::Button::Type::switchButton);
    semi->setAllowsMixedState(true);
    // Set by code, so the first click starts from mixed.
    semi->setState(ControlStateValue::mixed);
    click(semi);
    EXPECT_EQ(semi->state(), ControlStateValue::on);
    click(semi);
    EXPECT_EQ(semi->state(), ControlStateValue::off);
    click(semi);
    EXPECT_EQ(semi->state(), ControlStateValue::on);
}

TEST_F(ControlsTest, RadioButtonsWithOneActionInOneViewAreOneGroup) {
    auto *first = add(appkit::Button::radioButtonWithTitle("One", nullptr, {}));
    auto *second = add(appkit::Button::radioButtonWithTitle("Two", nullptr, {}));
    auto *unrelated = add(appkit::Button::radioButtonWithTitle("Other", nullptr, {}));
    // A different action puts this button outside the group of the first two, even though it
    // shares their parent.
    unrelated->setAction("other:");
    click(first);
    click(unrelated);
    click(second);
    // Clicking second turned first off, while unrelated, clicked in between, keeps its on state.
    EXPECT_EQ(first->state(), ControlStateValue::off);
    EXPECT_EQ(second->state(), ControlStateValue::on);
    EXPECT_EQ(unrelated->state(), ControlStateValue::on);
}

TEST_F(ControlsTest, RawMouseHandlersReplaceTheButtonsOwnTracking) {
    // As the repeating button does: highlight while pressed, its own action on release.
    struct Tracking : appkit::Button {
        bool downWhilePressed = false;
        // Overriding mouseDown and mouseUp takes over the whole click: the push-on-push-off state
        // stays off and "act:" is never sent, as the checks below confirm.
        void mouseDown(const appkit::Event &) override {
            highlight(true);
            // Read during the press, so it shows that highlight(true) sets the down state that is
            // found cleared after the release.
            downWhilePressed = isDown();
        }
        void mouseUp(const appkit::Event &) override {
            highlight(false);
            // The only send of the click: one "other:" to the button's target.
            sendAction("other:", target());
        }
    };
    auto *button = add(new Tracking);
    button->setButtonType(appkit::Button::Type::pushOnPushOff);
    click(button);
    EXPECT_TRUE(button->downWhilePressed);
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(button->state(), ControlStateValue::off);
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received[0].first, "other:");
}

TEST_F(ControlsTest, AControlHearsWhenItMovesIntoAndOutOfAWindow) {
    struct Watching : appkit::Button {
        std::vector<appkit::Window *> windows;
        void viewWillMoveToWindow(appkit::Window *window) override { windows.push_back(window); }
    };
    // Not added through add(): it needs no target, and once taken out of the layout nothing
    // parents it, so it is deleted by hand.
    auto *button = new Watching;
    layout->addWidget(button);
    // Unparenting calls viewWillMoveToWindow with null, after the earlier call with the window
    // when the layout took the button.
    button->setParent(nullptr);
    EXPECT_EQ(button->windows, (std::vector<appkit::Window *>{&window, nullptr}));
    delete button;
}

TEST_F(ControlsTest, ASliderSendsWhileMovingOnlyWhenContinuousAndNeverForValuesSetByCode) {
    auto *slider = add(new appkit::Slider);
    slider->setMinValue(0);
    slider->setMaxValue(100);
    // A value set by code sends nothing.
    slider->setDoubleValue(25);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 25);
    EXPECT_TRUE(target.received.empty());

    // Without continuous sending, changes made while the knob is held send nothing, and releasing
    // it sends once.
    slider->setSliderDown(true);
    slider->setValue(slider->value() + 1000);
    EXPECT_TRUE(target.received.empty());
    slider->setSliderDown(false);
    EXPECT_EQ(target.received.size(), 1u);

    // Continuous: each change while held sends, so 1 + 2 = 3, and the release adds none.
    slider->setContinuous(true);
    slider->setSliderDown(true);
    slider->setValue(slider->value() + 1000);
    slider->setValue(slider->value() + 1000);
    EXPECT_EQ(target.received.size(), 3u);
    slider->setSliderDown(false);
    EXPECT_EQ(target.received.size(), 3u);
}

TEST_F(ControlsTest, SegmentsFollowTheTrackingMode) {
    auto *control = add(new appkit::SegmentedControl);
    control->setSegmentCount(3);
    // Selecting by code sends nothing; in the starting tracking mode, clicking segment 2 drops
    // segment 0.
    control->setSelected(true, 0);
    EXPECT_TRUE(target.received.empty());

    click(control->segmentButton(2));
    EXPECT_EQ(control->selectedSegment(), 2);
    EXPECT_FALSE(control->isSelectedForSegment(0));
    EXPECT_TRUE(control->isSelectedForSegment(2));

    // Select-any toggles each clicked segment on its own: 0 turns on, 2 turns off, and
    // selectedSegment still reports the last one clicked, 2.
    control->setTrackingMode(appkit::SegmentedControl::TrackingMode::selectAny);
    click(control->segmentButton(0));
    click(control->segmentButton(2));
    EXPECT_TRUE(control->isSelectedForSegment(0));
    EXPECT_FALSE(control->isSelectedForSegment(2));
    EXPECT_EQ(control->selectedSegment(), 2);

    // Momentary leaves the clicked segment unselected; the four sends are the clicks on 2, 0, 2
    // and 1.
    control->setTrackingMode(appkit::SegmentedControl::TrackingMode::momentary);
    click(control->segmentButton(1));
    EXPECT_FALSE(control->isSelectedForSegment(1));
    EXPECT_EQ(target.received.size(), 4u);

    auto menu = appkit::Menu::make();
    menu->addItemWithTitle("Shuffle By Album", "shuffleByAlbum:");
    // A segment's menu is shown through its button's QMenu.
    control->setMenu(menu, 0);
    EXPECT_EQ(control->segmentButton(0)->menu(), menu->qmenu());
}

TEST_F(ControlsTest, APopUpButtonSendsTheChosenItemsActionElseItsOwn) {
    auto *popUp = add(new appkit::PopUpButton);
    popUp->addItemsWithTitles({"Low", "Medium", "High"});
    popUp->itemAtIndex(2)->setAction("other:");
    popUp->itemAtIndex(2)->setTarget(&target);
    popUp->itemAtIndex(1)->setTag(44);
    // Selecting by tag from code sends nothing; tag 44 is on item 1, "Medium".
    EXPECT_TRUE(popUp->selectItemWithTag(44));
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Medium");
    EXPECT_TRUE(target.received.empty());

    // Emitting activated stands in for a user's pick: item 0 has no action, so the pop-up sends
    // its own "act:" as sender; item 2 has its own action and target, so it sends "other:" with
    // the item as sender.
    Q_EMIT popUp->activated(0);
    Q_EMIT popUp->activated(2);
    ASSERT_EQ(target.received.size(), 2u);
    EXPECT_EQ(target.received[0], (std::pair<appkit::Selector, appkit::Object *>{"act:", popUp}));
    EXPECT_EQ(target.received[1],
              (std::pair<appkit::Selector, appkit::Object *>{"other:", popUp->itemAtIndex(2).get()}));

    // Opening the list validates the items: an action nobody answers is disabled.
    popUp->itemAtIndex(0)->setAction("nobody:");
    // Showing the list validates each item against its target: "nobody:" has no answerer and is
    // disabled, while Target answers "other:".
    popUp->showPopup();
    EXPECT_FALSE(popUp->itemAtIndex(0)->isEnabled());
    EXPECT_TRUE(popUp->itemAtIndex(2)->isEnabled());
    popUp->hidePopup();
}

TEST_F(ControlsTest, AComboBoxSendsItsActionForAPickAndForAnEditButNotForCode) {
    auto *combo = add(new appkit::ComboBox);
    combo->addItemsWithObjectValues({"Alpha", "Beta"});
    // Text set by code sends nothing and reads back as set.
    combo->setStringValue("typed earlier");
    EXPECT_EQ(combo->stringValue(), "typed earlier");
    EXPECT_TRUE(target.received.empty());

    // A pick replaces the text with the chosen item's and sends once, with the combo box rather
    // than its text field as sender.
    Q_EMIT combo->activated(1);
    EXPECT_EQ(combo->stringValue(), "Beta");
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received[0].second, combo);

    ASSERT_TRUE(window.makeFirstResponder(combo->textField()));
    QTest::keyClick(window.windowHandle(), Qt::Key_X);
    // Typing and then Return in the inner text field ends the edit and sends once more, still from
    // the combo box.
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(target.received.size(), 2u);
    EXPECT_EQ(target.received[1].second, combo);
}

TEST_F(ControlsTest, ASearchFieldSendsAtEachChangeAndEscapeClearsIt) {
    auto *field = add(new appkit::SearchField);
    ASSERT_TRUE(window.makeFirstResponder(field));
    // Each typed letter sends, so three keys give three sends.
    for (char key : std::string("abc"))
        QTest::keyClick(window.windowHandle(), key);
    EXPECT_EQ(target.received.size(), 3u);
    // Escape empties the field and counts as a change, so it sends a fourth time.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_EQ(target.received.size(), 4u);
    // Text set by code sends nothing.
    field->setStringValue("set by code");
    EXPECT_EQ(target.received.size(), 4u);
}

TEST_F(ControlsTest, AnImageViewsClickRecogniserSendsItsActionWhileTheViewIsEnabled) {
    // Not added through add(), so the view has no target or action; every send here comes from the
    // recogniser.
    auto *image = new appkit::ImageView;
    image->setFixedSize(44, 44);
    layout->addWidget(image);
    // The recogniser holds the target and action, acts as the sender, and learns its view when it
    // is added.
    auto recogniser = std::make_shared<appkit::ClickGestureRecognizer>(&target, "act:");
    image->addGestureRecognizer(recogniser);
    click(image);
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received[0].second, recogniser.get());
    EXPECT_EQ(recogniser->view(), image);
    // While the view is disabled, a click sends nothing.
    image->setEnabled(false);
    click(image);
    EXPECT_EQ(target.received.size(), 1u);
}

TEST_F(ControlsTest, AnOpenPanelHandsOverItsChoiceLater) {
    // Clears queued answers and recorded presentations left by earlier tests; the call at the end
    // does the same for the tests after this one.
    appkit::TestAnswers::reset();
    const foundation::URL folder = foundation::URL::fileURL("/music/new", true);
    // Queues the answer the next panel gets: OK with the one folder URL.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::ok, {folder}, false});
    auto panel = appkit::OpenPanel::make();
    panel->setCanChooseDirectories(true);
    panel->setAllowsMultipleSelection(true);
    panel->setTitle("Add to Library");
    std::optional<appkit::ModalResponse> response;
    panel->beginSheetModalForWindow(&window, [&](appkit::ModalResponse answer) { response = answer; });
    // The handler is not called inside beginSheetModalForWindow; it arrives later through the
    // event loop, so the test waits for it.
    EXPECT_FALSE(response);
    ASSERT_TRUE(test_support::runUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, appkit::ModalResponses::ok);
    EXPECT_EQ(panel->urls(), std::vector<foundation::URL>{folder});
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].kind, appkit::TestAnswers::Presentation::Kind::openPanel);
    // The panel's title is recorded as the presentation's messageText.
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].messageText, "Add to Library");
    appkit::TestAnswers::reset();
}

TEST_F(ControlsTest, APathControlShowsEachFolderOfItsURLAndTellsWhichWasClicked) {
    auto *path = add(new appkit::PathControl);
    path->setURL(foundation::URL::fileURL("/music/Watch Folder", true));
    // /music/Watch Folder splits into "/", "music" and "Watch Folder", one button each.
    ASSERT_EQ(path->pathItems().size(), 3u);
    EXPECT_EQ(path->pathItems()[0].title, "/");
    EXPECT_EQ(path->pathItems()[2].title, "Watch Folder");
    const auto buttons = path->findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 3);
    // buttons[1] is the music folder, so the clicked item's URL is /music, and the click sends the
    // control's action once.
    click(buttons[1]);
    ASSERT_TRUE(path->clickedPathItem());
    EXPECT_EQ(path->clickedPathItem()->url, foundation::URL::fileURL("/music", true));
    EXPECT_EQ(target.received.size(), 1u);
}

// Narrowed, a path control keeps its components within its width: those after the first give way to an
// ellipsis one by one, nearest the root first, until only the first and the last are left; then the last is
// elided in its middle. Widened again, they come back. Its minimum size is the same for every path, so that a
// deep folder cannot widen its window.
TEST_F(ControlsTest, APathControlFitsItsWidthByCollapsingItsMiddleThenElidingItsLast) {
    // Not in the layout, so only the test's own resize calls set the control's width.
    auto *path = new appkit::PathControl(window.centralWidget());
    path->setTarget(&target);
    path->setAction("act:");
    path->show();
    path->setURL(foundation::URL::fileURL("/aa/bb/cc/Last Folder", true));
    const QList<QToolButton *> buttons = path->findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 5);
    // What shows at a width: the visible components' texts, the last only as "elided" when it is cut.
    const auto shownAt = [&](int width) {
        // Each call resizes first, so the returned texts describe this width alone.
        path->resize(width, path->sizeHint().height());
        std::vector<std::string> shown;
        int right = 0;
        for (QToolButton *button : buttons) {
            if (!button->isVisibleTo(path))
                continue;
            // Every shown component must lie inside the control and run left to right without
            // overlap, right being one past the previous button's right edge.
            EXPECT_TRUE(path->rect().contains(button->geometry())) << width << " " << button->text().toStdString();
            EXPECT_GE(button->x(), right) << width << ": components overlap";
            right = button->geometry().right() + 1;
            const std::string text = test_support::shownText(*button);
            // Only the last component gets elided; its cut text must keep "L" and "r", the first
            // and last letters of "Last Folder", around the ellipsis.
            if (button == buttons.back() && text != "Last Folder") {
                // Its first and last letters kept about the ellipsis.
                EXPECT_NE(text.find("\u2026"), std::string::npos) << text;
                EXPECT_EQ(text.front(), 'L') << text;
                EXPECT_EQ(text.back(), 'r') << text;
                shown.push_back("elided");
            } else {
                shown.push_back(text);
            }
        }
        return shown;
    };
    const std::vector<std::vector<std::string>> narrowing = {
        {"/", "aa", "bb", "cc", "Last Folder"}, // everything fits
        {"/", "bb", "cc", "Last Folder"},       // the middle collapses from the root's side
        {"/", "cc", "Last Folder"},
        {"/", "Last Folder"}, // only the first and the last
        {"/", "elided"},      // the last elided
    };
    std::vector<std::vector<std::string>> seen;
    // Steps down one point at a time from the preferred to the minimum width, keeping each
    // distinct arrangement once, in the order seen.
    for (int width = path->sizeHint().width(); width >= path->minimumSizeHint().width(); --width) {
        std::vector<std::string> shown = shownAt(width);
        if (seen.empty() || seen.back() != shown)
            seen.push_back(std::move(shown));
    }
    EXPECT_EQ(seen, narrowing);

    // Collapsed components are skipped, not renumbered: a shown one still names its own folder.
    for (int width = path->sizeHint().width(); shownAt(width) != narrowing[2]; --width)
        ASSERT_GT(width, path->minimumSizeHint().width());
    // buttons[3] is the cc folder's own button, so clicking it at this width gives /aa/bb/cc.
    click(buttons[3]);
    ASSERT_TRUE(path->clickedPathItem());
    EXPECT_EQ(path->clickedPathItem()->url, foundation::URL::fileURL("/aa/bb/cc", true));

    // Widening back to the preferred width shows every component again.
    EXPECT_EQ(shownAt(path->sizeHint().width()), narrowing.front());

    const QSize minimum = path->minimumSizeHint();
    std::string deep;
    // Ten levels, each name over 25 characters, so the preferred width passes ten times the
    // minimum while the minimum itself stays put.
    for (int level = 0; level < 10; ++level)
        deep += "/a rather long folder name " + std::to_string(level);
    path->setURL(foundation::URL::fileURL(deep, true));
    EXPECT_EQ(path->minimumSizeHint(), minimum);
    EXPECT_GT(path->sizeHint().width(), 10 * minimum.width());
}

TEST_F(ControlsTest, ABusyIndicatorShowsOnlyWhileItSpins) {
    auto *spinner = new appkit::BusyIndicator;
    layout->addWidget(spinner);
    // Not spinning yet, so hidden even inside a shown window.
    EXPECT_FALSE(spinner->isVisible());
    spinner->startAnimation();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isAnimating());
    spinner->stopAnimation();
    EXPECT_FALSE(spinner->isVisible());
    // Asking to be displayed when stopped shows it without spinning.
    spinner->setDisplayedWhenStopped(true);
    EXPECT_TRUE(spinner->isVisible());
}

TEST_F(ControlsTest, ALevelIndicatorColoursItsLevelByTheThresholds) {
    // Unparented and never shown: it is only drawn into an image, and is deleted by hand at the
    // end.
    auto *level = new appkit::LevelIndicator;
    level->resize(100, 10);
    level->setMaxValue(10);
    level->setWarningValue(6);
    level->setCriticalValue(9);
    // Sets the value, renders the widget onto a transparent image of its size and reads one pixel
    // on the middle row, y = 5 of a height of 10.
    auto colourAt = [&](double value, int x) {
        level->setDoubleValue(value);
        QImage image(level->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        level->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(x, 5);
    };
    // Over a width of 100 and a maximum of 10, a value of 3 fills roughly the first 30 points, so
    // x = 10 lies in the fill and x = 90 past it; 3 is below warning 6, 7 lies between 6 and 9,
    // and 9.5 is above critical 9.
    const QColor low = colourAt(3, 10);
    const QColor warning = colourAt(7, 10);
    const QColor critical = colourAt(9.5, 10);
    EXPECT_GT(low.green(), low.red());
    EXPECT_GT(warning.red(), 200);
    EXPECT_GT(warning.green(), 150);
    EXPECT_GT(critical.red(), 200);
    EXPECT_LT(critical.green(), 100);
    // Above the value the track shows.
    EXPECT_NE(colourAt(3, 90), low);
    delete level;
}

TEST_F(ControlsTest, ATextFieldShowsValuesThroughItsFormatterAndItsAttributedStringAsSet) {
    // Whole seconds shown as "N s".
    struct Seconds : appkit::Formatter {
        // Only integer values format; anything else gives no string.
        std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override {
            const std::optional<std::int64_t> seconds = value.asInt64();
            return seconds ? std::optional<std::string>(std::to_string(*seconds) + " s") : std::nullopt;
        }
        std::optional<foundation::Value> objectValueForString(const std::string &string) const override {
            std::size_t used = 0;
            try {
                // stoll reads a leading integer and reports how many characters it used, and the
                // rest must be exactly " s": "42 s" gives 42 with used = 2 and rest " s", while
                // "soon" holds no number, so stoll throws and the catch turns that into nullopt.
                const long long seconds = std::stoll(string, &used);
                if (string.substr(used) == " s")
                    return foundation::Value(std::int64_t(seconds));
            } catch (const std::exception &) {
            }
            return std::nullopt;
        }
    };
    auto *field = add(new appkit::TextField);
    field->setFormatter(std::make_shared<Seconds>());
    field->setObjectValue(foundation::Value(std::int64_t(42)));
    EXPECT_EQ(field->stringValue(), "42 s");
    EXPECT_EQ(field->objectValue(), foundation::Value(std::int64_t(42)));
    // The formatter cannot read "soon", so the object value becomes null.
    field->setStringValue("soon");
    EXPECT_TRUE(field->objectValue().isNull());

    const appkit::AttributedString title{"Song", appkit::Font::systemFont(11, appkit::FontWeight::medium),
                                         appkit::Color::labelColor(), appkit::TextAlignment::center};
    // Setting an attributed string applies its parts to the field: the checks below read back the
    // string by equality, the colour through the palette, and the alignment.
    field->setAttributedStringValue(title);
    EXPECT_EQ(field->attributedStringValue(), title);
    appkit::AttributedString italic = title;
    italic.font = title.font->italic();
    // Equality covers the font, so an italic variant of the same text differs.
    EXPECT_NE(field->attributedStringValue(), italic);
    EXPECT_EQ(field->palette().color(QPalette::Text), appkit::Color::labelColor().resolved(field));
    EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // None of these setters sends the action.
    EXPECT_TRUE(target.received.empty());
}

TEST_F(ControlsTest, AFieldEditorExistsWhileTheFieldEditsAndMovesItsInsertionPoint) {
    auto *field = add(new appkit::TextField);
    field->setStringValue("beat");
    // No field editor exists until the field becomes first responder.
    EXPECT_FALSE(field->fieldEditor());
    ASSERT_TRUE(window.makeFirstResponder(field));
    std::optional<appkit::FieldEditor> editor = field->fieldEditor();
    ASSERT_TRUE(editor);
    // Range {4, 0} is an empty selection after the fourth character, the end of "beat", so a typed
    // S appends to give "beats".
    editor->setSelectedRange({4, 0});
    EXPECT_EQ(editor->selectedRange(), (appkit::FieldEditor::Range{4, 0}));
    QTest::keyClick(window.windowHandle(), Qt::Key_S);
    // The editor taken before typing still reads the text typed afterwards.
    EXPECT_EQ(editor->string(), "beats");
}
