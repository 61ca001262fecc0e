/*
 * Tests the equalizer popover's controller over a player fixture: the generic parameter editor it
 * builds for the player's equalizer audio unit, the enable checkbox that drives the unit's bypass,
 * and the empty panel shown when no library is passed. Each test presents the controller by its
 * interface name, then works the controls as a user would. Results are read back both from the
 * equalizer and from the unit's full saved state.
 */
#include "app/LXEqualizerControlViewController.h"

#include "playback/player/LXPlayer.h"
#include "platform/appkit/Slider.h"
#include "platform/appkit/TextField.h"
#include "platform/coreaudiokit/AUGenericView.h"
#include "tests/app/popovers/PopoverFixture.h"

#include <gtest/gtest.h>

#include <QLayout>

namespace {

using popover_tests::PopoverTest;

class EqualizerControlTest : public PopoverTest {
protected:
    void SetUp() override {
        PopoverTest::SetUp();
        if (HasFatalFailure())
            return;
        // Registered before any test presents the controller, so the interface name given to
        // present can resolve to it.
        registerEqualizerControlViewController(appkit::InterfaceRegistry::shared());
        // Every test uses player->equalizer() without checking it, so a missing equalizer stops
        // the test here.
        ASSERT_NE(player->equalizer(), nullptr);
    }

    std::shared_ptr<LXEqualizerControlViewController> show(const std::shared_ptr<LXLibrary> &library) {
        return present<LXEqualizerControlViewController>("LXEqualizerControlView", library);
    }

    // Reads the gain from the unit's full state instead of the equalizer's accessor, so the tests
    // check the value that is saved; dereferencing asDouble assumes the "globalGain" key is
    // present and numeric.
    float savedGlobalGain() const {
        const foundation::Dictionary state = player->equalizer()->auAudioUnit()->fullState();
        return static_cast<float>(*state.at("globalGain").asDouble());
    }
};

TEST_F(EqualizerControlTest, TheGenericViewEditsTheGlobalGainThatTheWindowSaves) {
    const std::shared_ptr<LXEqualizerControlViewController> popover = show(library);
    ASSERT_NE(popover, nullptr);
    coreaudiokit::AUGenericView *editor = popover->genericView();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->displayFlags(), 6u);
    EXPECT_EQ(editor->audioUnit(), player->equalizer()->auAudioUnit());
    ASSERT_EQ(editor->numberOfParameters(), 1u);
    // The editor fills the panel, which leaves the checkbox's strip at the bottom of the popover.
    EXPECT_EQ(editor->parentWidget(), popover->effectView());
    EXPECT_EQ(editor->geometry(), popover->effectView()->rect());
    const QWidget *checkbox = popover->equalizerIsEnabledCheckbox();
    // The view's height minus the panel's height must equal exactly the checkbox plus its two
    // margins, so nothing else may sit in that strip.
    EXPECT_EQ(popover->view()->height() - popover->effectView()->height(),
              checkbox->height() + LXEqualizerControlViewController::checkboxTopMargin +
                  LXEqualizerControlViewController::checkboxBottomMargin);
    EXPECT_GT(checkbox->y(), popover->effectView()->geometry().bottom());
    EXPECT_EQ(popover->equalizerIsEnabledCheckbox()->state(), appkit::ControlStateValue::on);
    EXPECT_EQ(editor->valueFieldAtIndex(0)->stringValue(), "0.00");
    saveArtefacts("equalizer-popover");

    appkit::Slider *slider = editor->sliderAtIndex(0);
    EXPECT_EQ(slider->minValue(), -96.0);
    EXPECT_EQ(slider->maxValue(), 24.0);
    // Setting the value alone does not reach the unit; sendAction pushes it through as a user's
    // drag would.
    slider->setDoubleValue(-12.0);
    slider->sendAction();
    EXPECT_FLOAT_EQ(player->equalizer()->globalGain(), -12.0f);
    EXPECT_FLOAT_EQ(savedGlobalGain(), -12.0f);
    EXPECT_EQ(editor->valueFieldAtIndex(0)->stringValue(), "-12.00");

    // The value field takes numbers within the range only.
    type(editor->valueFieldAtIndex(0), "6");
    EXPECT_FLOAT_EQ(savedGlobalGain(), 6.0f);
    EXPECT_EQ(slider->doubleValue(), 6.0);
    // A word, a lone sign, a value beyond float's range and one below the -96 minimum must each
    // leave the saved gain at 6 and the field showing "6.00" again.
    for (const std::string text : {"loud", "-", "1e40", "-100"}) {
        SCOPED_TRACE(text);
        type(editor->valueFieldAtIndex(0), text);
        EXPECT_FLOAT_EQ(savedGlobalGain(), 6.0f);
        EXPECT_EQ(editor->valueFieldAtIndex(0)->stringValue(), "6.00");
    }
}

TEST_F(EqualizerControlTest, TheCheckboxShowsAndSwitchesTheBypass) {
    // A bypass restored from the window's saved state shows as off.
    player->equalizer()->setBypass(true);
    const std::shared_ptr<LXEqualizerControlViewController> popover = show(library);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->equalizerIsEnabledCheckbox()->state(), appkit::ControlStateValue::off);
    click(popover->equalizerIsEnabledCheckbox());
    EXPECT_FALSE(player->equalizer()->bypass());
    click(popover->equalizerIsEnabledCheckbox());
    EXPECT_TRUE(player->equalizer()->bypass());
    // A mixed state makes it active too.
    popover->equalizerIsEnabledCheckbox()->setState(appkit::ControlStateValue::mixed);
    popover->enableEqualizer(popover->equalizerIsEnabledCheckbox());
    EXPECT_FALSE(player->equalizer()->bypass());
}

TEST_F(EqualizerControlTest, WithoutAPlayerThePanelIsEmptyAndTheCheckboxDoesNothing) {
    const std::shared_ptr<LXEqualizerControlViewController> popover = show(nullptr);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->genericView(), nullptr);
    ASSERT_NE(popover->effectView(), nullptr);
    // With no library there is no generic view, and the panel's layout holds no widgets at all.
    EXPECT_EQ(popover->effectView()->layout()->count(), 0);
    click(popover->equalizerIsEnabledCheckbox());
    // The bypass stays false after the click because nothing is connected to change it.
    EXPECT_FALSE(player->equalizer()->bypass());
    saveArtefacts("equalizer-popover-empty");
}

} // namespace
