#include "platform/appkit/Animation.h"
#include "tests/support/UITest.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent.resize(200, 200);
        child = new QLabel(QStringLiteral("text"), &parent);
        child->setGeometry(10, 10, 80, 20);
        parent.show();
    }
    QWidget parent;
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
    EXPECT_EQ(first, false);
    ASSERT_TRUE(test_support::runUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(*second);
    EXPECT_FALSE(child->isVisible());

    std::optional<bool> in;
    appkit::Animation::fade(
        child, 1, [&](bool finished) { in = finished; }, 0.05);
    EXPECT_TRUE(child->isVisible());
    ASSERT_TRUE(test_support::runUntil([&] { return in.has_value(); }));
    EXPECT_TRUE(*in);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST_F(AnimationTest, ATransitionShowsTheNewContentAtOnceAndEndsInPlace) {
    std::optional<bool> done;
    appkit::Animation::transition(
        child, appkit::Animation::Transition::pushFromTop, [&] { child->setText(QStringLiteral("next")); },
        [&](bool finished) { done = finished; }, 0.05);
    EXPECT_EQ(child->text(), QStringLiteral("next"));
    ASSERT_TRUE(test_support::runUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_EQ(child->pos(), QPoint(10, 10));
    // The picture of the old content is gone.
    EXPECT_EQ(parent.findChildren<QLabel *>().size(), 1);
}

TEST_F(AnimationTest, AMoveArrivesAndAWidgetThatGoesEndsItsAnimations) {
    std::optional<bool> moved;
    appkit::Animation::move(
        child, QPoint(100, 150), [&](bool finished) { moved = finished; }, 0.05);
    ASSERT_TRUE(test_support::runUntil([&] { return moved.has_value(); }));
    EXPECT_TRUE(*moved);
    EXPECT_EQ(child->pos(), QPoint(100, 150));

    std::optional<bool> ended;
    appkit::Animation::move(child, QPoint(0, 0), [&](bool finished) { ended = finished; });
    delete child;
    EXPECT_EQ(ended, false);
}
