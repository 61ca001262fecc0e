/*
 * Runs the device model against the default device-layer backend over a private PulseAudio server
 * whose null sinks become output devices. SetUp skips the test when the server cannot start, waits
 * for the two standard sinks, and only then installs the backend. TearDownTestSuite stops the
 * server after the suite and waits for the sinks to go. Tests read names, UIDs, rates and streams,
 * and write volume and mute and compare them with pactl output. They also watch listeners fire on
 * pactl changes, on a sink being loaded and unloaded, and on the server being killed and
 * restarted.
 */
#include "hardware/AudioDevice.h"
#include "hardware/AudioStream.h"
#include "hardware/AudioSystem.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "tests/hardware/ListenerRecorder.h"
#include "tests/hardware/VirtualHAL.h"
#include "tests/support/PulseTestSupport.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

using namespace halvoria;
using namespace std::chrono_literals;
using oslog::Level;
using pulse_tests::Server;
using test_support::hex;

namespace {

// The model over the default backend, with the process's private server running and its sinks listed
// (lyrafon_a "Lyrafon-A" at 48 kHz, the server's default, and lyrafon_b "Lyrafon-B" at 44.1 kHz).
class PulseDeviceModel : public test_support::HALModelTest {
protected:
    void SetUp() override {
        START_PULSEAUDIO_OR_SKIP();
        ASSERT_TRUE(pulse_tests::WaitForStandardSinks(true));
        install(std::make_shared<hal::DeviceLayerBackend>());
    }
    // Stops the server only if it is still running; the result of waiting for the sinks to
    // disappear is ignored.
    static void TearDownTestSuite() {
        if (Server().isRunning()) {
            Server().stop();
            pulse_tests::WaitForStandardSinks(false);
        }
    }

    // An unknown UID gives nullptr and records a non-fatal failure, so callers still guard with
    // ASSERT before using the result.
    static std::shared_ptr<AudioDevice> deviceNamed(const std::string &uid) {
        const auto device = AudioDevice::makeDevice(uid);
        EXPECT_NE(device, nullptr) << uid;
        return device;
    }

    // What pactl prints for the sink's volume or mute ("get-sink-volume", "get-sink-mute").
    static std::string pactl(const std::string &command, const std::string &sink) {
        // A failed pactl yields the text "pactl failed", so content checks fail with readable
        // output rather than on an empty optional.
        return Server().pactl(command + " " + sink).value_or("pactl failed");
    }

    static bool contains(const std::string &text, const std::string &part) {
        return text.find(part) != std::string::npos;
    }
};

// Devices come back in the order the sinks are listed, and every one is output only.
TEST_F(PulseDeviceModel, SinksAreDevicesWithTheirNamesUIDsStreamsAndRates) {
    std::vector<std::string> names, uids;
    for (const auto &device : AudioDevice::devices()) {
        names.push_back(device->name());
        uids.push_back(device->deviceUID());
        EXPECT_TRUE(device->supportsOutput());
        EXPECT_FALSE(device->supportsInput());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lyrafon-A", "Lyrafon-B"}));
    EXPECT_EQ(uids, (std::vector<std::string>{"lyrafon_a", "lyrafon_b"}));

    const auto a = deviceNamed("lyrafon_a");
    const auto b = deviceNamed("lyrafon_b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->debugDescription(), "<AudioDevice: 0x" + hex(a->objectID()) + " \"Lyrafon-A\">");
    // An unknown UID gives nullptr without logging an error, as the later check of the error log
    // confirms.
    EXPECT_EQ(AudioDevice::makeDevice("lyrafon_unknown"), nullptr);
    const auto defaultDevice = AudioDevice::defaultOutputDevice();
    ASSERT_NE(defaultDevice, nullptr);
    EXPECT_EQ(*defaultDevice, *a);
    // Channels are numbered from one, so the stereo pair is 1 and 2.
    EXPECT_EQ(a->preferredOutputStereoChannels(), (AudioDevice::ChannelPair{1, 2}));

    EXPECT_EQ(a->nominalSampleRate(), 48000.0);
    EXPECT_EQ(b->nominalSampleRate(), 44100.0);
    // The only rate offered is the current one, as a closed range of width zero.
    EXPECT_EQ(a->availableNominalSampleRates(), (std::vector<ClosedRange<Float64>>{{48000, 48000}}));
    const auto streams = a->streams(PropertyScope::output);
    ASSERT_EQ(streams.size(), 1U);
    EXPECT_TRUE(contains(streams[0]->debugDescription(), "virtual format = 2 ch @ 48000 Hz, Float32, interleaved"))
        << streams[0]->debugDescription();
    EXPECT_TRUE(lines(Level::error).empty());

    // The server picks a sink's rate: the write is refused, after its line.
    EXPECT_FALSE(a->isSelectorSettable(AudioDevice::Selector::nominalSampleRate));
    // The write is attempted even though the property is not settable. The info line is logged
    // first, then the refusal is logged with its status code and thrown, and the rate stays at 48
    // kHz.
    const auto error = thrownBy([&] { a->setNominalSampleRate(96000); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioHardwareIllegalOperationError);
    const std::string id = hex(a->objectID());
    EXPECT_EQ(lines(Level::info),
              std::vector<std::string>{"Setting device 0x" + id + " nominal sample rate to 96000.00 Hz"});
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectSetPropertyData (0x" + id +
                                                            ", ('nsrt', global, main)) failed: 'nope'"});
    EXPECT_EQ(a->nominalSampleRate(), 48000.0);
}

// Each set-default-sink must raise one more defaultOutputDevice notification before the new
// default is read back.
TEST_F(PulseDeviceModel, TheDefaultOutputDeviceFollowsTheServer) {
    const auto a = deviceNamed("lyrafon_a");
    const auto b = deviceNamed("lyrafon_b");
    ASSERT_TRUE(a && b);
    test_support::ListenerRecorder listeners;
    AudioSystem::instance()->whenSelectorChanges(AudioSystem::Selector::defaultOutputDevice, listeners.queue,
                                                 listeners.counting());
    ASSERT_TRUE(Server().pactl("set-default-sink lyrafon_b"));
    ASSERT_TRUE(listeners.waitForCalls(1));
    EXPECT_EQ(*AudioDevice::defaultOutputDevice(), *b);
    ASSERT_TRUE(Server().pactl("set-default-sink lyrafon_a"));
    ASSERT_TRUE(listeners.waitForCalls(2));
    EXPECT_EQ(*AudioDevice::defaultOutputDevice(), *a);
    // Unregistering keeps notifications from reaching the local recorder after this scope ends.
    AudioSystem::instance()->whenSelectorChanges(AudioSystem::Selector::defaultOutputDevice, listeners.queue, nullptr);
}

TEST_F(PulseDeviceModel, VolumeAndMuteAreTheSinksAsTheServerHoldsThem) {
    const auto a = deviceNamed("lyrafon_a");
    ASSERT_TRUE(a);
    const auto output = PropertyScope::output;
    // The main element and both channels take a volume. A third channel does not exist on a stereo
    // sink, and mute exists only on the main element.
    for (const PropertyElement element : {PropertyElement::main, PropertyElement(1), PropertyElement(2)})
        EXPECT_TRUE(a->isSelectorSettable(AudioDevice::Selector::volumeScalar, output, element));
    EXPECT_FALSE(a->hasSelector(AudioDevice::Selector::volumeScalar, output, PropertyElement(3)));
    EXPECT_FALSE(a->hasSelector(AudioDevice::Selector::mute, output, PropertyElement(1)));

    a->setVolumeScalar(0.5f, PropertyElement::main, output);
    // Half the scalar is 32768 out of PulseAudio's normal volume of 65536 on both channels, which
    // pactl shows as about -18.06 dB.
    EXPECT_TRUE(contains(pactl("get-sink-volume", "lyrafon_a"), "front-left: 32768 /  50% / -18.06 dB,   "
                                                                "front-right: 32768 /  50% / -18.06 dB"))
        << pactl("get-sink-volume", "lyrafon_a");
    EXPECT_EQ(a->volumeScalar(PropertyElement::main, output), 0.5f);
    EXPECT_NEAR(a->volumeDb(PropertyElement::main, output), -18.06f, 0.01f);

    // One channel alone; the main element is the louder one.
    a->setVolumeScalar(0.25f, PropertyElement(2), output);
    EXPECT_TRUE(contains(pactl("get-sink-volume", "lyrafon_a"), "front-left: 32768 /  50% / -18.06 dB,   "
                                                                "front-right: 16384 /  25% / -36.12 dB"))
        << pactl("get-sink-volume", "lyrafon_a");
    EXPECT_EQ(a->volumeScalar(PropertyElement(2), output), 0.25f);
    EXPECT_EQ(a->volumeScalar(PropertyElement::main, output), 0.5f);

    // The main element scales both, keeping the balance.
    a->setVolumeDb(0, PropertyElement::main, output);
    EXPECT_EQ(a->volumeScalar(PropertyElement(1), output), 1.0f);
    EXPECT_EQ(a->volumeScalar(PropertyElement(2), output), 0.5f);

    EXPECT_FALSE(a->mute(output, PropertyElement::main));
    a->setMute(true, output, PropertyElement::main);
    // pactl's mute output is compared exactly, including the trailing newline.
    EXPECT_EQ(pactl("get-sink-mute", "lyrafon_a"), "Mute: yes\n");
    EXPECT_TRUE(a->mute(output, PropertyElement::main));
    a->setMute(false, output, PropertyElement::main);
    EXPECT_EQ(pactl("get-sink-mute", "lyrafon_a"), "Mute: no\n");

    // A volume that is no number changes nothing.
    const auto error = thrownBy([&] { a->setVolumeScalar(std::nanf(""), PropertyElement::main, output); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(a->volumeScalar(PropertyElement::main, output), 1.0f);
}

// Changes made by pactl, not by the model, must reach the listener. The recorder samples the value
// inside each call, so the first call records 13107 of 65536, about 0.2.
TEST_F(PulseDeviceModel, ChangesMadeOutsideFireTheListeners) {
    const auto a = deviceNamed("lyrafon_a");
    ASSERT_TRUE(a);
    test_support::ListenerRecorder listeners;
    const auto output = PropertyScope::output;
    a->whenSelectorChanges(AudioDevice::Selector::volumeScalar, output, PropertyElement::main, listeners.queue,
                           listeners.counting([&] { return a->volumeScalar(PropertyElement::main, output); }));
    ASSERT_TRUE(Server().pactl("set-sink-volume lyrafon_a 13107"));
    ASSERT_TRUE(listeners.waitForCalls(1, 2s));
    EXPECT_EQ(listeners.calls(), std::vector<double>{13107.0 / 65536.0});
    a->whenSelectorChanges(AudioDevice::Selector::volumeScalar, output, PropertyElement::main, listeners.queue,
                           nullptr);

    a->whenSelectorChanges(AudioDevice::Selector::mute, output, PropertyElement::main, listeners.queue,
                           listeners.counting([&] { return a->mute(output, PropertyElement::main); }));
    ASSERT_TRUE(Server().pactl("set-sink-mute lyrafon_a 1"));
    ASSERT_TRUE(listeners.waitForCalls(2, 2s));
    // Mute is recorded as a number, with true read back as 1.0.
    EXPECT_EQ(listeners.calls().back(), 1.0);
    a->whenSelectorChanges(AudioDevice::Selector::mute, output, PropertyElement::main, listeners.queue, nullptr);
    // The server is shared by the whole suite, so the sink is put back to unmuted and full volume
    // for the tests that follow.
    ASSERT_TRUE(Server().pactl("set-sink-mute lyrafon_a 0"));
    ASSERT_TRUE(Server().pactl("set-sink-volume lyrafon_a 65536"));
}

// Loading a one-channel null sink raises one devices notification and adds a third device. A mono
// device has no stereo-pair property and a volume on element 1 only, which follows the main
// element.
TEST_F(PulseDeviceModel, AMonoSinkComesAndGoes) {
    const auto system = AudioSystem::instance();
    test_support::ListenerRecorder listeners;
    system->whenSelectorChanges(AudioSystem::Selector::devices, listeners.queue, listeners.counting());
    const auto module = Server().pactl("load-module module-null-sink sink_name=lyrafon_m channels=1");
    ASSERT_TRUE(module);
    ASSERT_TRUE(listeners.waitForCalls(1));
    EXPECT_EQ(AudioDevice::devices().size(), 3U);
    const auto mono = deviceNamed("lyrafon_m");
    ASSERT_TRUE(mono);
    const auto output = PropertyScope::output;
    EXPECT_FALSE(mono->hasSelector(AudioDevice::Selector::preferredChannelsForStereo, output));
    EXPECT_TRUE(mono->hasSelector(AudioDevice::Selector::volumeScalar, output, PropertyElement(1)));
    EXPECT_FALSE(mono->hasSelector(AudioDevice::Selector::volumeScalar, output, PropertyElement(2)));
    mono->setVolumeScalar(0.5f, PropertyElement::main, output);
    EXPECT_EQ(mono->volumeScalar(PropertyElement(1), output), 0.5f);

    // After the unload, the old device object still exists, but reading its name throws a
    // bad-object error.
    ASSERT_TRUE(Server().pactl("unload-module " + *module));
    ASSERT_TRUE(listeners.waitForCalls(2));
    EXPECT_EQ(AudioDevice::devices().size(), 2U);
    const auto error = thrownBy([&] { (void)mono->name(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), kAudioHardwareBadObjectError);
    system->whenSelectorChanges(AudioSystem::Selector::devices, listeners.queue, nullptr);
}

TEST_F(PulseDeviceModel, AServerThatDiesTakesItsDevicesAndTheNextBringsThemBackUnderNewIds) {
    std::vector<AudioObjectID> ids;
    std::vector<std::string> uids;
    for (const auto &device : AudioDevice::devices()) {
        ids.push_back(device->objectID());
        uids.push_back(device->deviceUID());
    }
    ASSERT_EQ(uids, (std::vector<std::string>{"lyrafon_a", "lyrafon_b"}));
    const auto system = AudioSystem::instance();
    test_support::ListenerRecorder listeners;
    system->whenSelectorChanges(AudioSystem::Selector::devices, listeners.queue, listeners.counting());

    // SIGKILL gives the server no chance to clean up. Two devices notifications are awaited before
    // the list is checked as empty with no default output.
    Server().stop(SIGKILL);
    ASSERT_TRUE(listeners.waitForCalls(2));
    EXPECT_TRUE(AudioDevice::devices().empty());
    EXPECT_EQ(AudioDevice::defaultOutputDevice(), nullptr);

    // The restart can still skip the test. When it runs, the same UIDs come back and no new object
    // ID repeats an old one.
    START_PULSEAUDIO_OR_SKIP();
    ASSERT_TRUE(pulse_tests::WaitForStandardSinks(true));
    std::vector<std::string> uidsAfter;
    for (const auto &device : AudioDevice::devices()) {
        uidsAfter.push_back(device->deviceUID());
        EXPECT_EQ(std::find(ids.begin(), ids.end(), device->objectID()), ids.end()) << device->deviceUID();
    }
    EXPECT_EQ(uidsAfter, uids);
    system->whenSelectorChanges(AudioSystem::Selector::devices, listeners.queue, nullptr);
}

} // namespace
