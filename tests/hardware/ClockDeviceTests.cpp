/*
 * Tests the clock device object against the virtual HAL backend. It covers the system's
 * clock-device list and UID lookup, the device's scalar and string properties, setting its nominal
 * sample rate with the logging that goes with it, and its list of controls. The fixture makes the
 * clock through the generic object factory and checks that it came back as an AudioClockDevice. It
 * then clears the journal, so call counts start from the test itself.
 */
#include "hardware/AudioClockDevice.h"
#include "hardware/MuteControl.h"
#include "hardware/VolumeControl.h"
#include "hardware/AudioSystem.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>
#include <typeindex>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

class ClockDevices : public test_support::VirtualHALTest {
protected:
    static constexpr AudioObjectID kClock = 0x4f;

    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kClock, kAudioClockDeviceClassID, kAudioClockDeviceClassID);
        clock = std::dynamic_pointer_cast<AudioClockDevice>(AudioObject::make(kClock));
        ASSERT_TRUE(clock);
        backend->clearJournal();
    }
    void TearDown() override {
        // Releases the fixture's reference to the clock before the base fixture's own teardown
        // runs.
        clock.reset();
        VirtualHALTest::TearDown();
    }

    std::shared_ptr<AudioClockDevice> clock;
};

TEST_F(ClockDevices, TheListAndTheUIDMakeClockDevicesWithoutReadingTheirClass) {
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("clk#"), std::span<const AudioObjectID>());
    EXPECT_TRUE(AudioClockDevice::clockDevices().empty());

    const AudioObjectID ids[] = {0x60, 0, 0x61};
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("clk#"), std::span<const AudioObjectID>(ids));
    backend->clearJournal();
    // As with boxes, 0x60 and 0x61 are not objects in the backend; they are made straight from the
    // list, and the zero entry is skipped.
    const auto clocks = AudioClockDevice::clockDevices();
    ASSERT_EQ(clocks.size(), 2U);
    EXPECT_EQ(clocks[0]->objectID(), 0x60U);
    EXPECT_EQ(clocks[1]->objectID(), 0x61U);
    EXPECT_EQ(backend->journal().size(), 2U); // the size query and the read

    setStringTranslation(kAudioHardwarePropertyTranslateUIDToClockDevice, {{"Clock-UID", 0x60}});
    EXPECT_EQ(AudioClockDevice::makeClockDevice("Clock-UID")->objectID(), 0x60U);
    EXPECT_EQ(AudioClockDevice::makeClockDevice("Other"), nullptr);
    EXPECT_TRUE(log.entries().empty());

    backend->failWith(Function::getPropertyData, kAudioObjectSystemObject, PropertyAddress("clk#"),
                      kAudioHardwareNotRunningError);
    EXPECT_EQ(descriptionOf(thrownBy([] { AudioClockDevice::clockDevices(); })),
              "The property 'clk#' in scope global on audio object 0x1 could not be retrieved.");
}

TEST_F(ClockDevices, PropertiesReadTheClockSelectors) {
    setString(kClock, PropertyAddress("cuid"), "Clock-UID");
    virtualBackend->setValue(kClock, PropertyAddress("tran"), UInt32{kAudioDeviceTransportTypeThunderbolt});
    virtualBackend->setValue(kClock, PropertyAddress("clkd"), UInt32{7});
    virtualBackend->setValue(kClock, PropertyAddress("livn"), UInt32{1});
    virtualBackend->setValue(kClock, PropertyAddress("goin"), UInt32{0});
    // latency is unsigned, so the all-ones value comes back as 4294967295 rather than -1.
    virtualBackend->setValue(kClock, PropertyAddress("ltnc"), UInt32{0xFFFFFFFF});
    virtualBackend->setValue(kClock, PropertyAddress("nsrt"), Float64{48000});
    EXPECT_EQ(clock->deviceUID(), "Clock-UID");
    // The transport type describes itself by name, so the seeded Thunderbolt value prints as
    // "Thunderbolt".
    EXPECT_EQ(clock->transportType().debugDescription(), "Thunderbolt");
    EXPECT_EQ(clock->clockDomain(), 7U);
    EXPECT_TRUE(clock->isAlive());
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(clock->latency(), 4294967295);
    EXPECT_EQ(clock->nominalSampleRate(), 48000);
    EXPECT_TRUE(clock->hasSelector(AudioClockDevice::Selector::deviceUID));
    // hasSelector answers from what the backend holds: the UID was seeded, the control list was
    // not.
    EXPECT_FALSE(clock->hasSelector(AudioClockDevice::Selector::controlList));

    // A device that answers no string has the empty UID.
    hal::VirtualBackend::Accessors noString;
    // The accessor fills the caller's buffer with zero bytes and reports all of it written, so the
    // string reference read back is null.
    noString.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        std::memset(data.data(), 0, data.size());
        *written = static_cast<UInt32>(data.size());
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kClock, PropertyAddress("cuid"), noString);
    // A null reference reads as the empty UID, and no error line is logged for it.
    EXPECT_EQ(clock->deviceUID(), "");
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ClockDevices, SettingTheRateLogsTheClockWordingAndOneRateRangesAreOneRate) {
    virtualBackend->setValue(kClock, PropertyAddress("nsrt"), Float64{48000}, Settable::yes);
    backend->failWith(Function::setPropertyData, kClock, PropertyAddress("nsrt"), kAudioHardwareIllegalOperationError);
    // The backend fails the write, so the call throws after logging first the request and then the
    // failure.
    EXPECT_TRUE(thrownBy([&] { clock->setNominalSampleRate(44100); }));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].level, Level::info);
    // The info line says clock device and prints the rate with two decimals, so 44100 appears as
    // 44100.00.
    EXPECT_EQ(entries[0].message, "Setting clock device 0x4f nominal sample rate to 44100.00 Hz");
    EXPECT_EQ(entries[1].message, "AudioObjectSetPropertyData (0x4f, ('nsrt', global, main)) failed: 'nope'");

    const AudioValueRange ranges[] = {{44100, 44100}, {88200, 96000}};
    virtualBackend->setArray(kClock, PropertyAddress("nsr#"), std::span<const AudioValueRange>(ranges));
    const auto rates = clock->availableNominalSampleRates();
    ASSERT_EQ(rates.size(), 2U);
    // Each AudioValueRange becomes a closed range, so equal ends give a range that holds that one
    // rate only.
    EXPECT_EQ(rates[0], (ClosedRange<Float64>{44100, 44100}));
    EXPECT_TRUE(rates[0].contains(44100));
    EXPECT_FALSE(rates[0].contains(48000));
}

TEST_F(ClockDevices, ControlsAreMadeFromTheirBaseClassAndOneThatCannotBeReadFailsTheList) {
    virtualBackend->setArray(kClock, PropertyAddress("ctrl"), std::span<const AudioObjectID>());
    EXPECT_TRUE(clock->controlList().empty());

    // Each control is made from its base class and class: a Boolean base with the mute class, and
    // a level base with the volume class.
    virtualBackend->addObject(0x70, kAudioBooleanControlClassID, kAudioMuteControlClassID, kClock);
    virtualBackend->addObject(0x71, kAudioLevelControlClassID, kAudioVolumeControlClassID, kClock);
    const AudioObjectID ids[] = {0x70, 0, 0x71};
    virtualBackend->setArray(kClock, PropertyAddress("ctrl"), std::span<const AudioObjectID>(ids));
    // The zero between the two IDs names no object and is skipped, leaving two controls in list
    // order.
    const auto controls = clock->controlList();
    ASSERT_EQ(controls.size(), 2U);
    EXPECT_EQ(std::type_index(typeid(*controls[0])), std::type_index(typeid(MuteControl)));
    EXPECT_EQ(std::type_index(typeid(*controls[1])), std::type_index(typeid(VolumeControl)));

    // Making a control reads its base class, so a failed read for 0x71 fails the whole list
    // instead of dropping that control.
    backend->failWith(Function::getPropertyData, 0x71, PropertyAddress("bcls"), kAudioHardwareBadObjectError);
    EXPECT_EQ(descriptionOf(thrownBy([&] { clock->controlList(); })),
              "The property 'bcls' in scope global on audio object 0x71 could not be retrieved.");
}

} // namespace
