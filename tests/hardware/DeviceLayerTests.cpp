/*
 * Runs the AudioDevice model against the device-layer backend rather than the virtual HAL, using
 * VirtualOutputDevice objects registered in the shared AudioDeviceRegistry. DeviceLayerModel
 * installs the backend in SetUp. Its add helper records each device's object id, and TearDown
 * removes every recorded id from the registry before the base teardown runs. The tests cover
 * listing and lookup by UID, a nominal rate that changes only once the device takes it, volume and
 * mute on the main element or a stereo pair, listeners fired by device-side changes, removal, and
 * failures injected by the instrumented backend.
 */
#include "hardware/AudioDevice.h"
#include "hardware/AudioStream.h"
#include "hardware/AudioSystem.h"
#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/hardware/ListenerRecorder.h"
#include "tests/hardware/VirtualHAL.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace halvoria;
using namespace std::chrono_literals;
using coreaudio::AudioDeviceRegistry;
using coreaudio::VirtualOutputDevice;
using hal::Function;
using oslog::Level;
using test_support::hex;

namespace {

// The model over the default backend (the device layer's), with virtual devices of the layer added for the
// test and removed after.
class DeviceLayerModel : public test_support::HALModelTest {
protected:
    void SetUp() override { install(std::make_shared<hal::DeviceLayerBackend>()); }
    void TearDown() override {
        // Each device this fixture registered is removed from the shared registry before the base
        // teardown runs.
        for (const AudioObjectID id : added_)
            AudioDeviceRegistry::shared().removeDevice(id);
        HALModelTest::TearDown();
    }

    std::shared_ptr<VirtualOutputDevice> add(VirtualOutputDevice::Configuration configuration) {
        auto device = VirtualOutputDevice::make(std::move(configuration));
        AudioDeviceRegistry::shared().addDevice(device);
        // Recording the id here means a test needs no cleanup of its own.
        added_.push_back(device->objectID());
        return device;
    }

private:
    // Object ids of devices added through add, in the order they were added.
    std::vector<AudioObjectID> added_;
};

TEST_F(DeviceLayerModel, DevicesAreListedWithTheirNamesUIDsAndStreams) {
    const auto virtualDevice = add({.name = "Virtual Monitors", .uid = "org.lyrafon.tests.monitors"});
    std::shared_ptr<AudioDevice> device;
    // The device is picked out of the full list by object id, since other devices may be listed
    // too.
    for (const auto &listed : AudioDevice::devices()) {
        if (listed->objectID() == virtualDevice->objectID())
            device = listed;
    }
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name(), "Virtual Monitors");
    EXPECT_EQ(device->deviceUID(), "org.lyrafon.tests.monitors");
    EXPECT_TRUE(device->supportsOutput());
    EXPECT_FALSE(device->supportsInput());
    EXPECT_TRUE(device->isAlive());
    EXPECT_EQ(device->debugDescription(), "<AudioDevice: 0x" + hex(device->objectID()) + " \"Virtual Monitors\">");

    // Lookup by UID yields an equal model object, while an unknown UID yields null rather than
    // throwing.
    const auto found = AudioDevice::makeDevice("org.lyrafon.tests.monitors");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, *device);
    EXPECT_EQ(AudioDevice::makeDevice("org.lyrafon.tests.unknown"), nullptr);
    // Once the device is made the default output, defaultOutputDevice must equal it; the default
    // input lookup is expected to be null.
    ASSERT_EQ(AudioDeviceRegistry::shared().setDefaultOutputDevice(device->objectID()), noErr);
    const auto defaultDevice = AudioDevice::defaultOutputDevice();
    ASSERT_NE(defaultDevice, nullptr);
    EXPECT_EQ(*defaultDevice, *device);
    EXPECT_EQ(AudioDevice::defaultInputDevice(), nullptr);

    // With no format given, the device has one output stream whose id matches streamID, and its
    // description shows 2 channels at 44100 Hz.
    const auto streams = device->streams(PropertyScope::output);
    ASSERT_EQ(streams.size(), 1U);
    EXPECT_EQ(streams[0]->objectID(), virtualDevice->streamID());
    EXPECT_NE(streams[0]->debugDescription().find(
                  ", starting channel = 1, virtual format = 2 ch @ 44100 Hz, Float32, interleaved"),
              std::string::npos)
        << streams[0]->debugDescription();
    EXPECT_TRUE(device->streams(PropertyScope::input).empty());
    EXPECT_TRUE(lines(Level::error).empty());
}

TEST_F(DeviceLayerModel, TheNominalRateChangesOnceTheDeviceTakesIt) {
    const auto virtualDevice = add({});
    ASSERT_EQ(AudioDeviceRegistry::shared().setDefaultOutputDevice(virtualDevice->objectID()), noErr);
    // The engine exists so that its configuration-change notification can be counted.
    const auto engine = avfaudio::AVAudioEngine::init();
    std::mutex mutex;
    std::condition_variable changed;
    int configurationChanges = 0;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        avfaudio::AVAudioEngineConfigurationChangeNotification, engine.get(), [&](const foundation::Notification &) {
            // The counter changes under the mutex and waiters are notified, so the test thread can
            // wait on a predicate.
            std::lock_guard lock(mutex);
            ++configurationChanges;
            changed.notify_all();
        });

    const auto device = AudioDevice::make(virtualDevice->objectID());
    test_support::ListenerRecorder listeners;
    EXPECT_TRUE(device->isSelectorSettable(AudioDevice::Selector::nominalSampleRate));
    // The virtual device offers four nominal rates.
    EXPECT_EQ(device->availableNominalSampleRates().size(), 4U);
    // The listener records the rate read each time it fires.
    device->whenSelectorChanges(AudioDevice::Selector::nominalSampleRate, PropertyScope::global, PropertyElement::main,
                                listeners.queue, listeners.counting([&] { return device->nominalSampleRate(); }));

    // In delayed mode, the device applies a requested rate 30 ms after the request.
    virtualDevice->setNominalRateChange(VirtualOutputDevice::NominalRateChange::delayed, 30ms);
    const auto asked = std::chrono::steady_clock::now();
    // The call returns after logging. The old 44100 is still read until the device takes the rate,
    // and the listener sees 96000 no sooner than 30 ms after the request.
    device->setNominalSampleRate(96000);
    EXPECT_EQ(lines(Level::info), std::vector<std::string>{"Setting device 0x" + hex(device->objectID()) +
                                                           " nominal sample rate to 96000.00 Hz"});
    EXPECT_EQ(device->nominalSampleRate(), 44100.0);
    ASSERT_TRUE(listeners.waitForCalls(1));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 30ms);
    EXPECT_EQ(listeners.calls(), std::vector<double>{96000.0});
    // The engine tells of the new rate too, from its own queue.
    {
        std::unique_lock lock(mutex);
        // Waits up to 10 s for exactly one configuration change.
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return configurationChanges == 1; }));
    }

    // A device that never takes the rate: the call succeeds, and nothing changes.
    virtualDevice->setNominalRateChange(VirtualOutputDevice::NominalRateChange::never);
    device->setNominalSampleRate(48000);
    // The second request still logs an info line, yet no listener fires and the rate stays at
    // 96000.
    EXPECT_EQ(lines(Level::info).size(), 2U);
    EXPECT_EQ(listeners.calls().size(), 1U);
    EXPECT_EQ(device->nominalSampleRate(), 96000.0);

    // A rate the device does not offer fails as the device answers.
    const auto error = thrownBy([&] { device->setNominalSampleRate(12345); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioDeviceUnsupportedFormatError);
    // The engine reported only the one change, from 44100 to 96000.
    std::lock_guard lock(mutex);
    EXPECT_EQ(configurationChanges, 1);
}

TEST_F(DeviceLayerModel, VolumeAndMuteOnTheMainElementOrOnTheStereoPair) {
    struct Case {
        const char *name;
        std::vector<AudioObjectPropertyElement> elements;
        AudioChannelLayoutTag layout;
    };
    // In the first case, volume and mute exist only on element 0; in the second, only on elements
    // 1 and 2 with a stereo layout. hasSelector on main tells the cases apart.
    for (const Case &c : {Case{"main", {0}, 0}, Case{"pair", {1, 2}, kAudioChannelLayoutTag_Stereo}}) {
        SCOPED_TRACE(c.name);
        const auto virtualDevice = add({.format = {44100, 2, c.layout}, .controlElements = c.elements});
        const auto device = AudioDevice::make(virtualDevice->objectID());
        const bool onMain = c.elements.front() == 0;
        EXPECT_EQ(
            device->hasSelector(AudioDevice::Selector::volumeScalar, PropertyScope::output, PropertyElement::main),
            onMain);
        EXPECT_EQ(device->hasSelector(AudioDevice::Selector::mute, PropertyScope::output, PropertyElement::main),
                  onMain);
        // Both cases report channels 1 and 2 as the preferred stereo pair.
        EXPECT_EQ(device->preferredOutputStereoChannels(), (AudioDevice::ChannelPair{1, 2}));
        for (const AudioObjectPropertyElement element : c.elements) {
            EXPECT_TRUE(
                device->isSelectorSettable(AudioDevice::Selector::volumeScalar, PropertyScope::output, element));
            device->setVolumeScalar(0.5f, element, PropertyScope::output);
            // A scalar of 0.5 reads back as about -18.06 dB within the -96 to 0 dB range, and
            // converting -18.0618 dB yields 0.5 again.
            EXPECT_EQ(device->volumeScalar(element, PropertyScope::output), 0.5f);
            EXPECT_NEAR(device->volumeDb(element, PropertyScope::output), -18.06f, 0.01f);
            EXPECT_EQ(device->volumeRangeDb(element, PropertyScope::output), (ClosedRange<Float32>{-96, 0}));
            EXPECT_NEAR(device->convertVolumeToScalar(-18.0618f, element, PropertyScope::output), 0.5f, 1e-5f);
            // -120 dB lies below the -96 dB floor and reads back as scalar 0.
            device->setVolumeDb(-120, element, PropertyScope::output);
            EXPECT_EQ(device->volumeScalar(element, PropertyScope::output), 0.0f);
            EXPECT_FALSE(device->mute(PropertyScope::output, element));
            device->setMute(true, PropertyScope::output, element);
            EXPECT_TRUE(device->mute(PropertyScope::output, element));
        }
        // With controls only on the pair, the main element has no volume, and reading it fails
        // with the unknown-property status.
        if (!onMain) {
            const auto error = thrownBy([&] { device->volumeScalar(PropertyElement::main, PropertyScope::output); });
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), kAudioHardwareUnknownPropertyError);
        }
    }
}

TEST_F(DeviceLayerModel, OutsideChangesAndOverloadsFireTheListenersOnTheirQueue) {
    const auto virtualDevice = add({.controlElements = {0}});
    const auto device = AudioDevice::make(virtualDevice->objectID());
    test_support::ListenerRecorder listeners;
    // Three listeners share one queue. The expected values show volume recorded as read, mute as
    // 1.0, and the overload listener, which has no reader, as 0.0.
    device->whenSelectorChanges(
        AudioDevice::Selector::volumeScalar, PropertyScope::output, PropertyElement::main, listeners.queue,
        listeners.counting([&] { return device->volumeScalar(PropertyElement::main, PropertyScope::output); }));
    device->whenSelectorChanges(
        AudioDevice::Selector::mute, PropertyScope::output, PropertyElement::main, listeners.queue,
        listeners.counting([&] { return device->mute(PropertyScope::output, PropertyElement::main); }));
    device->whenSelectorChanges(AudioDevice::Selector::processorOverload, PropertyScope::global, PropertyElement::main,
                                listeners.queue, listeners.counting());
    EXPECT_TRUE(device->hasSelector(AudioDevice::Selector::processorOverload));

    // As the device's own controls would change them.
    ASSERT_EQ(virtualDevice->setVolume(0, 0.25f), noErr);
    ASSERT_EQ(virtualDevice->setMute(0, true), noErr);
    virtualDevice->raiseOverload();
    // The three calls arrive in the order the changes were made.
    ASSERT_TRUE(listeners.waitForCalls(3));
    EXPECT_EQ(listeners.calls(), (std::vector<double>{0.25, 1.0, 0.0}));
}

TEST_F(DeviceLayerModel, ARemovedDeviceIsGoneForTheModel) {
    const auto virtualDevice = add({.name = "Leaving"});
    const AudioObjectID id = virtualDevice->objectID();
    const auto device = AudioDevice::make(id);
    test_support::ListenerRecorder listeners;
    device->whenSelectorChanges(AudioDevice::Selector::deviceIsAlive, PropertyScope::global, PropertyElement::main,
                                listeners.queue, listeners.counting());
    AudioSystem::instance()->whenSelectorChanges(AudioSystem::Selector::devices, listeners.queue, listeners.counting());

    ASSERT_TRUE(AudioDeviceRegistry::shared().removeDevice(id));
    // Removal must fire both the device's deviceIsAlive listener and the system's devices
    // listener.
    ASSERT_TRUE(listeners.waitForCalls(2));
    // The model object outlives the device, and calls on it then fail with the bad-object status.
    const auto error = thrownBy([&] { (void)device->name(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioHardwareBadObjectError);
    for (const auto &listed : AudioDevice::devices())
        EXPECT_NE(listed->objectID(), id);
    // A nullptr listener is passed for the devices selector before the recorder goes out of scope.
    AudioSystem::instance()->whenSelectorChanges(AudioSystem::Selector::devices, listeners.queue, nullptr);
}

TEST_F(DeviceLayerModel, TheJournalWrapperInjectsRateFailures) {
    const auto virtualDevice = add({});
    const auto device = AudioDevice::make(virtualDevice->objectID());
    const AudioObjectID id = device->objectID();
    // With Times::once, only the next nominal-rate read fails with the not-running status. The
    // size query for available rates is given no Times and fails below.
    backend->failWith(Function::getPropertyData, id, PropertyAddress(kAudioDevicePropertyNominalSampleRate),
                      kAudioHardwareNotRunningError, hal::InstrumentedBackend::Times::once);
    backend->failWith(Function::getPropertyDataSize, id,
                      PropertyAddress(kAudioDevicePropertyAvailableNominalSampleRates), kAudioHardwareBadDeviceError);

    auto error = thrownBy([&] { (void)device->nominalSampleRate(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioHardwareNotRunningError);
    EXPECT_EQ(device->nominalSampleRate(), 44100.0); // once only
    error = thrownBy([&] { (void)device->availableNominalSampleRates(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioHardwareBadDeviceError);
    // Both failures are logged, each with its status shown as four characters.
    EXPECT_EQ(lines(Level::error),
              (std::vector<std::string>{
                  "AudioObjectGetPropertyData (0x" + hex(id) + ", ('nsrt', global, main)) failed: 'stop'",
                  "AudioObjectGetPropertyDataSize (0x" + hex(id) + ", ('nsr#', global, main)) failed: '!dev'"}));
    // The journal holds two reads, the injected failure and the success, so an injected failure
    // still counts as a call.
    EXPECT_EQ(callsTo(Function::getPropertyData, id, kAudioDevicePropertyNominalSampleRate).size(), 2U);
}

} // namespace
