/*
 * Tests appkit::Animation's fade, transition and move on a label inside a shown 200×200 parent
 * that the fixture sets up. Each call takes a completion that gets true when the animation
 * finished and false when it was interrupted, plus a duration in seconds: 0.05 for the quick runs,
 * and 10 for the cross-fade, whose QVariantAnimation ends at 10000 ms. Tests pump events with
 * runUntil until the completion reports, then check the end state. They also check that a second
 * animation interrupts the first, that helper widgets and effects are removed, and that deleting
 * the widget ends its animation.
 */
#include "platform/appkit/Animation.h"
#include "tests/support/UITest.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent.resize(200, 200);
        // The parent owns the label; a QLabel gives transitions text to change and the cross-fade
        // a background to paint.
        child = new QLabel(QStringLiteral("text"), &parent);
        child->setGeometry(10, 10, 80, 20);
        parent.show();
    }
    QWidget parent;
    // Raw pointer owned by parent; the move test deletes it itself, and Qt then takes it off
    // parent's children.
    QLabel *child = nullptr;
};

} // namespace

TEST_F(AnimationTest, AFadeOutEndsHiddenAndTellsItFinishedOrWasInterrupted) {
    std::optional<bool> first;
    std::optional<bool> second;
    appkit::Animation::fade(
        child, 0, [&](bool finished) { first = finished; }, 0.05);
    appkit::Animation::fade(
        child, 0, [&](bool finished) { second = finished; }, 0.05);
    // A second fade on the same widget interrupts the first, whose completion gets false before
    // the second fade call returns.
    EXPECT_EQ(first, false);
    ASSERT_TRUE(test_support::runUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(*second);
    // A fade to opacity 0 ends with the widget hidden.
    EXPECT_FALSE(child->isVisible());

    std::optional<bool> in;
    appkit::Animation::fade(
        child, 1, [&](bool finished) { in = finished; }, 0.05);
    // A fade in shows the widget at once, before any frame runs.
    EXPECT_TRUE(child->isVisible());
    ASSERT_TRUE(test_support::runUntil([&] { return in.has_value(); }));
    EXPECT_TRUE(*in);
    // A finished fade in leaves no graphics effect on the widget.
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST_F(AnimationTest, ATransitionShowsTheNewContentAtOnceAndEndsInPlace) {
    std::optional<bool> done;
    appkit::Animation::transition(
        child, appkit::Animation::Transition::pushFromTop, [&] { child->setText(QStringLiteral("next")); },
        [&](bool finished) { done = finished; }, 0.05);
    // The change callback runs inside transition, before it returns.
    EXPECT_EQ(child->text(), QStringLiteral("next"));
    ASSERT_TRUE(test_support::runUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    // Whatever the push moves along the way, the label ends at its own position.
    EXPECT_EQ(child->pos(), QPoint(10, 10));
    // The picture of the old content is gone.
    EXPECT_TRUE(
        test_support::runUntil([&] { return parent.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size() == 1; }));
}

TEST_F(AnimationTest, ACrossFadeShowsTheOldLookOverTheNewAtTheEasedOpacity) {
    // Auto-fill paints the palette's Window colour across the label, which is the colour the grab
    // reads.
    child->setAutoFillBackground(true);
    const auto paint = [&](QColor colour) {
        QPalette palette = child->palette();
        palette.setColor(QPalette::Window, colour);
        child->setPalette(palette);
    };
    paint(QColor(200, 0, 0));
    std::optional<bool> done;
    appkit::Animation::transition(
        child, appkit::Animation::Transition::fade, [&] { paint(QColor(0, 0, 100)); },
        [&](bool finished) { done = finished; }, 10);
    // The cross-fade's QVariantAnimation is looked for among the label's direct children.
    const auto animation = child->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(animation, nullptr);
    // Ease-in-ease-out is half-way at half the time; the old look starts opaque and ends gone.
    struct Case {
        int milliseconds;
        QColor expected;
    };
    // Worked example: at 5000 of 10000 ms the eased progress is 0.5. The old (200, 0, 0) at
    // opacity 0.5 over the new (0, 0, 100) gives red 200 × 0.5 = 100 and blue 100 × 0.5 = 50. A
    // tolerance of 2 allows for rounding.
    for (const Case &step : {Case{0, QColor(200, 0, 0)}, Case{5000, QColor(100, 0, 50)}}) {
        animation->setCurrentTime(step.milliseconds);
        const QColor shown = parent.grab().toImage().pixelColor(child->geometry().center());
        EXPECT_NEAR(shown.red(), step.expected.red(), 2) << step.milliseconds;
        EXPECT_EQ(shown.green(), 0) << step.milliseconds;
        EXPECT_NEAR(shown.blue(), step.expected.blue(), 2) << step.milliseconds;
    }
    // Setting the time to the full duration makes the animation finish and report.
    animation->setCurrentTime(10000);
    ASSERT_TRUE(test_support::runUntil([&] { return done.has_value(); }));
    EXPECT_EQ(parent.grab().toImage().pixelColor(child->geometry().center()), QColor(0, 0, 100));
}

TEST_F(AnimationTest, AMoveArrivesAndAWidgetThatGoesEndsItsAnimations) {
    std::optional<bool> moved;
    appkit::Animation::move(
        child, QPoint(100, 150), [&](bool finished) { moved = finished; }, 0.05);
    ASSERT_TRUE(test_support::runUntil([&] { return moved.has_value(); }));
    EXPECT_TRUE(*moved);
    EXPECT_EQ(child->pos(), QPoint(100, 150));

    std::optional<bool> ended;
    // No duration is given, so the default one is used.
    appkit::Animation::move(child, QPoint(0, 0), [&](bool finished) { ended = finished; });
    // Deleting the label mid-move must run its completion with false before delete returns.
    delete child;
    EXPECT_EQ(ended, false);
}
