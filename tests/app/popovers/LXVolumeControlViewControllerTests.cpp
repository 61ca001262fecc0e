#include "app/LXVolumeControlViewController.h"

#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"
#include "platform/coreaudio/hal/Backend.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "tests/app/popovers/PopoverFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using popover_tests::PopoverTest;

// The volume popover over a player whose output device carries a volume and a mute on the elements given
// (none: a device without them), on the device layer's hardware interface with fault injection.
class VolumeControlTest : public PopoverTest {
protected:
    explicit VolumeControlTest(std::vector<AudioObjectPropertyElement> controlElements = {0})
        : controlled(coreaudio::VirtualOutputDevice::Configuration{
              .name = "Controlled", .uid = "org.lyrafon.Controlled", .controlElements = std::move(controlElements)}) {}

    void SetUp() override {
        backend = std::make_shared<hal::InstrumentedBackend>(std::make_shared<hal::DeviceLayerBackend>());
        hal::setBackend(backend);
        PopoverTest::SetUp();
        if (HasFatalFailure())
            return;
        registerVolumeControlViewController(appkit::InterfaceRegistry::shared());
        popover = present<LXVolumeControlViewController>("LXVolumeControlView", library);
        ASSERT_NE(popover, nullptr);
    }

    void TearDown() override {
        popover.reset();
        PopoverTest::TearDown();
        hal::setBackend(nullptr);
    }

    // The slider's position, the two fields' texts and the checkbox of one group.
    struct Shown {
        double position;
        std::string first;
        std::string decibels;
        bool muted;
        friend bool operator==(const Shown &, const Shown &) = default;
        friend std::ostream &operator<<(std::ostream &os, const Shown &shown) {
            return os << "{" << shown.position << ", \"" << shown.first << "\", \"" << shown.decibels << "\", "
                      << shown.muted << "}";
        }
    };
    Shown digital() const {
        return {std::round(popover->digitalVolumeSlider()->doubleValue() * 1000) / 1000,
                popover->digitalVolumeLinearTextField()->stringValue(),
                popover->digitalVolumeDbTextField()->stringValue(),
                popover->digitalVolumeIsMutedCheckbox()->state() == appkit::ControlStateValue::on};
    }
    Shown device() const {
        return {std::round(popover->deviceVolumeSlider()->doubleValue() * 1000) / 1000,
                popover->deviceVolumeScalarTextField()->stringValue(),
                popover->deviceVolumeDbTextField()->stringValue(),
                popover->deviceVolumeIsMutedCheckbox()->state() == appkit::ControlStateValue::on};
    }

    // Moves the slider as a drag ending at the position would.
    static void slide(appkit::Slider *slider, double position) {
        slider->setDoubleValue(position);
        slider->sendAction();
    }

    // Made before the controlled device, which stays the default device that the player plays on: a device
    // without controls to switch to.
    playback_tests::VirtualDevice bare{coreaudio::VirtualOutputDevice::Configuration{
        .name = "Bare", .uid = "org.lyrafon.Bare", .controlElements = {}}};
    playback_tests::VirtualDevice controlled;
    std::shared_ptr<hal::InstrumentedBackend> backend;
    std::shared_ptr<LXVolumeControlViewController> popover;
};

TEST_F(VolumeControlTest, TheDigitalControlsShowAndSetTheGainOnFiftyDecibels) {
    EXPECT_TRUE(popover->isDigitalVolumeEnabled());
    EXPECT_EQ(digital(), (Shown{1, "1.000", "0.0", false}));
    saveArtefacts("volume-popover");

    struct Case {
        std::string what;
        std::function<void()> act;
        float gain;
        Shown shown;
    };
    const std::vector<Case> cases = {
        {"slider at its middle",
         [&] { slide(popover->digitalVolumeSlider(), 0.5); },
         0.0562341f,
         {0.5, "0.056", "-25.0", false}},
        {"slider at three quarters",
         [&] { slide(popover->digitalVolumeSlider(), 0.75); },
         0.2371374f,
         {0.75, "0.237", "-12.5", false}},
        // Exactly nothing, not -50 dB; the player reads a gain of 0 as muted.
        {"slider at its left end",
         [&] { slide(popover->digitalVolumeSlider(), 0); },
         0.0f,
         {0, "0.000", "\u2212\u221e", true}},
        {"1 typed as the gain",
         [&] { type(popover->digitalVolumeLinearTextField(), "1"); },
         1.0f,
         {1, "1.000", "0.0", false}},
        {"-50 typed in dB",
         [&] { type(popover->digitalVolumeDbTextField(), "-50"); },
         0.0031623f,
         {0, "0.003", "-50.0", false}},
        {"-6 typed in dB",
         [&] { type(popover->digitalVolumeDbTextField(), "-6"); },
         0.5011872f,
         {0.88, "0.501", "-6.0", false}},
        {"0.25 typed as the gain",
         [&] { type(popover->digitalVolumeLinearTextField(), "0.25"); },
         0.25f,
         {0.759, "0.250", "-12.0", false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_NEAR(player->digitalVolume(), c.gain, 1e-6);
        EXPECT_EQ(digital(), c.shown);
    }

    // Muting and unmuting go to the player, and back into the checkbox through its announcements.
    click(popover->digitalVolumeIsMutedCheckbox());
    EXPECT_TRUE(player->digitalVolumeMuted());
    EXPECT_TRUE(digital().muted);
    click(popover->digitalVolumeIsMutedCheckbox());
    EXPECT_FALSE(player->digitalVolumeMuted());
    EXPECT_NEAR(player->digitalVolume(), 0.25f, 1e-6);

    // Changes made elsewhere (a menu command, the remote) show in the open popover.
    player->setDigitalVolume(0.5011872f);
    EXPECT_EQ(digital(), (Shown{0.88, "0.501", "-6.0", false}));

    // Another window's player does not reach this popover.
    std::shared_ptr<LXPlayer> other = LXPlayer::create();
    ASSERT_NE(other, nullptr);
    other->setDigitalVolume(0.1f);
    other->setDigitalVolumeMuted(true);
    test_support::runUntilIdle();
    EXPECT_EQ(digital(), (Shown{0.88, "0.501", "-6.0", false}));
    playback_tests::release(other);
}

// A click in a volume slider's track beside the knob moves the knob a tenth of the way towards the click, as
// a page step; it used to move it by a ten-thousandth, which no one could hear or see.
TEST_F(VolumeControlTest, AClickInTheTrackMovesTheSliderByATenth) {
    for (appkit::Slider *slider : {popover->digitalVolumeSlider(), popover->deviceVolumeSlider()}) {
        slide(slider, 0.5);
        clickSlider(slider, 0.95);
        EXPECT_NEAR(slider->doubleValue(), 0.6, 1e-3);
        clickSlider(slider, 0.05);
        clickSlider(slider, 0.05);
        EXPECT_NEAR(slider->doubleValue(), 0.4, 1e-3);
    }
    EXPECT_NEAR(player->deviceVolume(), 0.4, 1e-3);
}

TEST_F(VolumeControlTest, AGainAboveOneGoesToThePlayerWithTheSliderAtItsMaximum) {
    type(popover->digitalVolumeLinearTextField(), "2");
    EXPECT_EQ(popover->digitalVolumeSlider()->doubleValue(), 1.0);
    EXPECT_FALSE(std::isnan(popover->digitalVolumeSlider()->doubleValue()));
}

TEST_F(VolumeControlTest, FieldsTakeNumbersOnlyAndShowTheCurrentValueAgainForAnythingElse) {
    type(popover->digitalVolumeLinearTextField(), "0.5");
    type(popover->deviceVolumeScalarTextField(), "0.5");
    const float gain = player->digitalVolume();
    const float volume = player->deviceVolume();
    const Shown digitalBefore = digital();
    const Shown deviceBefore = device();
    ASSERT_NEAR(gain, 0.5f, 1e-6);

    struct Entry {
        std::string text;
        // Where the entry is a number the field's quantity takes: the digital gain, or the device volume.
        std::optional<float> digitalLinear, digitalDb, deviceScalar, deviceDb;
    };
    const std::vector<Entry> entries = {
        {"loud", {}, {}, {}, {}},
        {"-", {}, {}, {}, {}},
        {"1e40", {}, {}, {}, {}},
        {"-3", {}, 0.7079458f, {}, std::nullopt},
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.text);
        struct Field {
            std::string name;
            appkit::TextField *field;
            std::optional<float> expected;
        };
        for (const Field &field :
             std::vector<Field>{{"digital linear", popover->digitalVolumeLinearTextField(), entry.digitalLinear},
                                {"digital dB", popover->digitalVolumeDbTextField(), entry.digitalDb},
                                {"device scalar", popover->deviceVolumeScalarTextField(), entry.deviceScalar}}) {
            SCOPED_TRACE(field.name);
            type(field.field, entry.text);
            if (field.expected) {
                EXPECT_NEAR(player->digitalVolume(), *field.expected, 1e-6);
                type(popover->digitalVolumeLinearTextField(), "0.5");
                continue;
            }
            // Refused: nothing reaches the player and the field shows what it showed before.
            EXPECT_NEAR(player->digitalVolume(), gain, 1e-6);
            EXPECT_FALSE(std::isnan(player->digitalVolume()));
            EXPECT_NEAR(player->deviceVolume(), volume, 1e-6);
            EXPECT_EQ(digital(), digitalBefore);
            EXPECT_EQ(device(), deviceBefore);
        }
    }

    // The device's dB field takes any finite number of decibels, and refuses the rest.
    for (const std::string text : {"loud", "-", "1e40"}) {
        SCOPED_TRACE(text);
        type(popover->deviceVolumeDbTextField(), text);
        EXPECT_NEAR(player->deviceVolume(), volume, 1e-6);
        EXPECT_EQ(device(), deviceBefore);
    }
    type(popover->deviceVolumeDbTextField(), "-3");
    EXPECT_NEAR(player->deviceVolumeDb(), -3.0f, 0.05f);
    EXPECT_EQ(device().decibels, "-3.0");
}

TEST_F(VolumeControlTest, TheDeviceControlsWriteAndShowWhatTheDeviceTook) {
    EXPECT_TRUE(popover->isDeviceVolumeEnabled());
    EXPECT_TRUE(popover->deviceVolumeSlider()->isEnabled());
    EXPECT_TRUE(popover->deviceVolumeIsMutedCheckbox()->isEnabled());

    slide(popover->deviceVolumeSlider(), 0.5);
    EXPECT_NEAR(player->deviceVolume(), 0.5f, 1e-6);
    EXPECT_EQ(device().first, "0.500");
    EXPECT_EQ(device().decibels, "-18.1");

    // The device takes no volume above 1: the field shows what it took.
    type(popover->deviceVolumeDbTextField(), "6");
    EXPECT_EQ(device(), (Shown{1, "1.000", "0.0", false}));

    click(popover->deviceVolumeIsMutedCheckbox());
    EXPECT_TRUE(player->deviceVolumeMuted());
    EXPECT_TRUE(device().muted);

    // The device's own controls (hardware keys, another program) move the open popover.
    ASSERT_EQ(controlled.device->setVolume(0, 0.25f), noErr);
    ASSERT_TRUE(test_support::runUntil([&] { return device().first == "0.250"; }));
    ASSERT_EQ(controlled.device->setMute(0, false), noErr);
    ASSERT_TRUE(test_support::runUntil([&] { return !device().muted; }));
}

TEST_F(VolumeControlTest, AnOutputDeviceChangeReevaluatesTheDeviceControls) {
    // The device loses its controls (as a device that the player switched to would have none), and the player
    // announces the change on its event queue.
    const AudioObjectPropertyAddress anyProperty{
        kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard};
    backend->failWith(hal::Function::hasProperty, controlled.device->objectID(), anyProperty,
                      kAudioHardwareUnknownPropertyError);
    const auto announce = [&] {
        player->eventQueue()->async([player = player] {
            foundation::NotificationCenter::defaultCenter().post(LXPlayerOutputDeviceChanged(), player.get());
        });
    };
    announce();
    ASSERT_TRUE(test_support::runUntil([&] { return !popover->deviceVolumeSlider()->isEnabled(); }));
    EXPECT_FALSE(popover->isDeviceVolumeEnabled());
    EXPECT_FALSE(popover->isDeviceVolumeMuteEnabled());
    EXPECT_FALSE(popover->deviceVolumeScalarTextField()->isEnabled());
    EXPECT_FALSE(popover->deviceVolumeDbTextField()->isEnabled());
    EXPECT_FALSE(popover->deviceVolumeIsMutedCheckbox()->isEnabled());
    EXPECT_EQ(device().first, "");
    // The digital group stays.
    EXPECT_TRUE(popover->digitalVolumeSlider()->isEnabled());

    // Another player's device changes leave this popover alone.
    backend->clearFaults();
    std::shared_ptr<LXPlayer> other = LXPlayer::create();
    ASSERT_NE(other, nullptr);
    foundation::NotificationCenter::defaultCenter().post(LXPlayerOutputDeviceChanged(), other.get());
    test_support::runUntilIdle();
    EXPECT_FALSE(popover->deviceVolumeSlider()->isEnabled());
    playback_tests::release(other);

    announce();
    ASSERT_TRUE(test_support::runUntil([&] { return popover->deviceVolumeSlider()->isEnabled(); }));
    EXPECT_TRUE(popover->deviceVolumeIsMutedCheckbox()->isEnabled());
    EXPECT_EQ(device().first, "1.000");
}

// Devices whose controls are missing or cannot be read.
class DeviceControlsTest : public VolumeControlTest,
                           public ::testing::WithParamInterface<std::vector<AudioObjectPropertyElement>> {
protected:
    DeviceControlsTest() : VolumeControlTest(GetParam()) {}
};

TEST_P(DeviceControlsTest, AreDisabledAndShowNothing) {
    EXPECT_FALSE(popover->isDeviceVolumeEnabled());
    EXPECT_FALSE(popover->deviceVolumeSlider()->isEnabled());
    EXPECT_FALSE(popover->deviceVolumeScalarTextField()->isEnabled());
    EXPECT_FALSE(popover->deviceVolumeDbTextField()->isEnabled());
    EXPECT_FALSE(popover->deviceVolumeIsMutedCheckbox()->isEnabled());
    EXPECT_EQ(device(), (Shown{0, "", "", false}));
    saveArtefacts("volume-popover-without-device-volume");
}

INSTANTIATE_TEST_SUITE_P(Volume, DeviceControlsTest, ::testing::Values(std::vector<AudioObjectPropertyElement>{}));

TEST_F(VolumeControlTest, ADeviceVolumeThatCannotBeReadShowsNothing) {
    backend->failWith(hal::Function::getPropertyData, controlled.device->objectID(),
                      AudioObjectPropertyAddress{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput,
                                                 kAudioObjectPropertyElementWildcard},
                      kAudioHardwareNotRunningError);
    popover->updateDeviceVolume();
    EXPECT_EQ(device().first, "");
    EXPECT_EQ(device().position, 0);
}

} // namespace
