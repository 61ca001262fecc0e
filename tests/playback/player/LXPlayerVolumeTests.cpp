/*
 * Tests LXPlayer's volume, mute and converter settings against a virtual output device reached
 * through an instrumented hardware backend, which journals each call and can inject failures.
 * VolumeTest::start installs the backend, then builds the device and the player, then starts an
 * Announcements recorder that turns each key-value notification into "key:will" or "key:did". Each
 * test drives the player and compares three things with what it expects: the recorded
 * announcements, the application's log lines captured in a sink, and property writes read back
 * from the journal. The digital tests cover 2.5 dB steps with a -50 dB floor and a mute that keeps
 * the volume. The device tests cover which element is read and written, clamping, failures, and
 * listeners on the main queue; the last tests cover how quality and complexity map to a soxr
 * resampler recipe.
 */
#include "playback/player/LXPlayer.h"

#include "tests/playback/PlaybackFixture.h"

#include "hardware/AudioHardwareError.h"
#include "hardware/FourCC.h"

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/coreaudio/hal/VolumeCurve.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/StringFormat.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace playback_tests {
namespace {

// Short alias for the volume scalar selector, used to pick volume writes out of the backend
// journal.
constexpr AudioObjectPropertySelector volm = kAudioDevicePropertyVolumeScalar;

// The player's volume keys as its key-value observers hear them ("deviceVolume:will", then
// "deviceVolume:did"), with whether each came on this (the main) thread.
class Announcements {
public:
    // Records the thread that builds the recorder as the main thread, and every callback is
    // compared against it.
    explicit Announcements(const LXPlayer &player) : main_(std::this_thread::get_id()) {
        for (const char *key :
             {"digitalVolume", "digitalVolumeMuted", "deviceVolume", "deviceVolumeDb", "deviceVolumeMuted"}) {
            // The prior option calls back twice for each change, first with isPrior set before the
            // change and again after it, which gives the ":will" then ":did" pair for one setter
            // call.
            observations_.push_back(player.observe(key, foundation::NSKeyValueObservingOptions::prior,
                                                   [this](const foundation::NSKeyValueObservedChange &change) {
                                                       // Callbacks write the list while the test thread
                                                       // reads it, so every access to heard_ and onMain_
                                                       // takes the mutex.
                                                       std::lock_guard guard(mutex_);
                                                       heard_.push_back(std::string(change.key) +
                                                                        (change.isPrior ? ":will" : ":did"));
                                                       // Once any callback runs off the main thread this
                                                       // stays false for the recorder's whole life, even
                                                       // after take() empties the list.
                                                       onMain_ = onMain_ && std::this_thread::get_id() == main_;
                                                   }));
        }
    }

    // What was heard since the last call.
    std::vector<std::string> take() {
        std::lock_guard guard(mutex_);
        // Swaps in an empty list, so the next call returns only announcements made after this one.
        return std::exchange(heard_, {});
    }
    std::size_t count() const {
        std::lock_guard guard(mutex_);
        // Serves as a wait condition while the main queue runs; unlike take(), it leaves the list
        // intact.
        return heard_.size();
    }
    bool allOnMain() const {
        std::lock_guard guard(mutex_);
        return onMain_;
    }

private:
    const std::thread::id main_;
    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
    bool onMain_ = true;
    // Declared last so it is destroyed first, which ends observation before the mutex and the list
    // that the callbacks use are destroyed.
    std::vector<foundation::NSKeyValueObservation> observations_;
};

// The two announcements that one change of key is expected to produce, the prior notice first.
std::vector<std::string> will(const std::string &key) {
    return {key + ":will", key + ":did"};
}

// A player on a stepped virtual device whose volume and mute sit on the elements given, the hardware
// interface journaled and open to injected faults, the application's log captured.
class VolumeTest : public ::testing::Test {
protected:
    void start(std::vector<AudioObjectPropertyElement> controlElements,
               coreaudio::DeviceFormat format = {44100, 2, 0}) {
        // The instrumented backend wraps the device layer and is installed before the device and
        // the player exist, so every hardware call they make passes through its journal and its
        // fault injection.
        backend = std::make_shared<hal::InstrumentedBackend>(std::make_shared<hal::DeviceLayerBackend>());
        hal::setBackend(backend);
        device.emplace(coreaudio::VirtualOutputDevice::Configuration{.format = format,
                                                                     .controlElements = std::move(controlElements)});
        player = LXPlayer::create();
        ASSERT_NE(player, nullptr);
        announcements.emplace(*player);
        // Clearing the journal here leaves only the calls a test itself causes, which
        // volumesWritten and the stereo-pair check depend on.
        backend->clearJournal();
        // Whatever making the player logged (the sound server found missing, say) is not the tests' concern.
        log.clear();
    }

    // Undoes start in reverse order: observations end while the player still exists, the player
    // goes before the device, and the backend is unset last.
    void TearDown() override {
        announcements.reset();
        release(player);
        device.reset();
        hal::setBackend(nullptr);
    }

    AudioObjectID deviceID() const { return device->device->objectID(); }
    Float32 volumeOf(AudioObjectPropertyElement element) const {
        // Starts as NaN, so a failed read also shows up as NaN in the value returned.
        Float32 volume = NAN;
        EXPECT_EQ(device->device->volume(element, &volume), noErr);
        return volume;
    }
    bool muteOf(AudioObjectPropertyElement element) const {
        bool muted = false;
        EXPECT_EQ(device->device->mute(element, &muted), noErr);
        return muted;
    }

    // The application's own log lines at the level, from the default log.
    std::vector<std::string> lines(oslog::Level level = oslog::Level::info) const {
        std::vector<std::string> found;
        for (const oslog::Entry &entry : log.entries()) {
            // Matches the level exactly, so lines() at info excludes error lines; an empty
            // subsystem marks the application's own lines.
            if (entry.level == level && entry.subsystem.empty()) {
                found.push_back(entry.message);
            }
        }
        return found;
    }

    // The scalars written to the device's volume, in order, as element and value.
    std::vector<std::pair<AudioObjectPropertyElement, Float32>> volumesWritten() const {
        std::vector<std::pair<AudioObjectPropertyElement, Float32>> written;
        for (const hal::InstrumentedBackend::Call &call : backend->calls(hal::Function::setPropertyData)) {
            // Calls without an address are skipped, and the scope is not checked, so a volume
            // write in any scope on this device counts.
            if (call.objectID == deviceID() && call.address && call.address->mSelector == volm) {
                Float32 value = NAN;
                // The journal keeps raw bytes, and memcpy reads the Float32 out without assuming
                // how the buffer is aligned.
                std::memcpy(&value, call.bytesIn.data(), sizeof value);
                written.emplace_back(call.address->mElement, value);
            }
        }
        return written;
    }

    std::shared_ptr<hal::InstrumentedBackend> backend;
    std::optional<VirtualDevice> device;
    std::shared_ptr<LXPlayer> player;
    std::optional<Announcements> announcements;
    oslog::CaptureSink log;
};

// Digital volume.

TEST_F(VolumeTest, DigitalVolumeStepsByTwoAndAHalfDecibelsOverFiftyDecibels) {
    start({});
    struct Case {
        float from;
        std::vector<int> steps; // +1 up, -1 down
        float expected;
        // The step into or out of volume 0, which changes what digitalVolumeMuted reads; -1 for none.
        int mutedChangesAt = -1;
    };
    // Each value is 10^(dB/20). 0.0031622776 is -50 dB, the first step up from 0, and 0.0042169650
    // is -47.5 dB; 0.7498942 is -2.5 dB, one step down from 1. A step down from -50 dB lands on 0,
    // and a step up from 0.9 or from -2.5 dB stops at exactly 1.
    const std::vector<Case> cases{
        {0.0f, {+1}, 0.0031622776f, 0},
        {0.0f, {+1, +1}, 0.0042169650f, 0},
        {1.0f, {-1}, 0.7498942f},
        {0.0031622776f, {-1}, 0.0f, 0},
        {0.0f, {-1}, 0.0f},
        {0.9f, {+1}, 1.0f},
        {0.7498942f, {+1}, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << ", " << c.steps.size() << " steps");
        player->setDigitalVolume(c.from);
        // Discards what setting the start volume announced, so only the steps' announcements are
        // compared.
        announcements->take();
        std::vector<std::string> expectedAnnouncements;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i] > 0 ? player->increaseDigitalVolume() : player->decreaseDigitalVolume();
            // When a step crosses 0, the muted pair sits inside the volume pair: volume will,
            // muted will, muted did, volume did.
            const std::vector<std::string> one =
                static_cast<int>(i) == c.mutedChangesAt
                    ? std::vector<std::string>{"digitalVolume:will", "digitalVolumeMuted:will",
                                               "digitalVolumeMuted:did", "digitalVolume:did"}
                    : will("digitalVolume");
            expectedAnnouncements.insert(expectedAnnouncements.end(), one.begin(), one.end());
        }
        EXPECT_NEAR(player->digitalVolume(), c.expected, 1e-6);
        // At 0 and 1 the value must be exact, not just within 1e-6, so both the clamp at 1 and the
        // drop to silence give exact values.
        if (c.expected == 0.0f || c.expected == 1.0f) {
            EXPECT_EQ(player->digitalVolume(), c.expected);
        }
        EXPECT_EQ(announcements->take(), expectedAnnouncements);
    }
}

TEST_F(VolumeTest, MutingKeepsTheVolumeThatTheStepsThenMove) {
    start({});
    player->setDigitalVolume(0.5f);
    EXPECT_FALSE(player->digitalVolumeMuted());
    announcements->take();

    // Muting reads as 0 but keeps 0.5. The two steps while muted raise the kept volume by 5 dB, so
    // unmuting gives 0.5 × 10^(5/20) ≈ 0.889, while digitalVolume reads 0 throughout.
    player->setDigitalVolumeMuted(true);
    EXPECT_EQ(player->digitalVolume(), 0.0f);
    EXPECT_TRUE(player->digitalVolumeMuted());
    for (int i = 0; i < 2; ++i) {
        player->increaseDigitalVolume();
        EXPECT_EQ(player->digitalVolume(), 0.0f);
    }
    player->setDigitalVolumeMuted(true); // already muted: the kept volume stays
    player->setDigitalVolumeMuted(false);
    EXPECT_NEAR(player->digitalVolume(), 0.5f * std::pow(10.0f, 5.0f / 20.0f), 1e-5);
    EXPECT_FALSE(player->digitalVolumeMuted());
    // Each call announces its own key: the mute, two steps, the repeated mute and the unmute. The
    // unmute announces only digitalVolumeMuted, even though the value read moves from 0 to about
    // 0.889.
    std::vector<std::string> expected;
    for (const char *key :
         {"digitalVolumeMuted", "digitalVolume", "digitalVolume", "digitalVolumeMuted", "digitalVolumeMuted"}) {
        const std::vector<std::string> one = will(key);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(announcements->take(), expected);

    // Setting the volume while muted reaches the engine but leaves the mute, which restores the kept volume.
    player->setDigitalVolume(0.25f);
    player->setDigitalVolumeMuted(true);
    player->setDigitalVolume(0.75f);
    // While muted, a new volume reads back at once and the mute stays on; unmuting then returns
    // 0.25, the volume kept when muting, not 0.75.
    EXPECT_EQ(player->digitalVolume(), 0.75f);
    EXPECT_TRUE(player->digitalVolumeMuted());
    player->setDigitalVolumeMuted(false);
    EXPECT_EQ(player->digitalVolume(), 0.25f);

    // Silence reads as muted without being a mute.
    player->setDigitalVolume(0.0f);
    EXPECT_TRUE(player->digitalVolumeMuted());
    // Volume 0 reads as muted, yet stepping up starts from silence at -50 dB instead of restoring
    // any earlier volume.
    player->increaseDigitalVolume();
    EXPECT_NEAR(player->digitalVolume(), 0.0031622776f, 1e-7);
}

TEST_F(VolumeTest, ADigitalVolumeTheEngineRefusesIsLoggedAndAnnounced) {
    start({});
    player->setDigitalVolume(0.5f);
    announcements->take();
    // The engine refuses a volume above 1, so the value read stays at 0.5.
    player->setDigitalVolume(1.5f);
    EXPECT_EQ(player->digitalVolume(), 0.5f);
    // The error line formats the requested value with %f and the NSError built from the engine's
    // status.
    EXPECT_EQ(lines(oslog::Level::error),
              (std::vector<std::string>{foundation::stringWithFormat(
                  "Unable to set digital volume to %f: %{public}@", 1.5f,
                  foundation::NSError::make(foundation::NSOSStatusErrorDomain, kAudioUnitErr_InvalidParameterValue))}));
    // The key is announced even though the value did not change.
    EXPECT_EQ(announcements->take(), will("digitalVolume"));
}

// What digitalVolumeMuted reads follows the volume at 0, each change of it is announced, and unmuting never
// leaves the volume at 0.

struct MuteStep {
    // 'v' sets the volume, 'm' mutes, 'u' unmutes, '-' steps the volume down.
    char operation;
    // Used only by 'v'.
    float volume = 0;
};

// One parameter: the steps that set up the state, the step under test, then the volume and mute
// read after it and the number of announcement pairs for each key.
struct MuteCase {
    std::string name;
    std::vector<MuteStep> before;
    MuteStep step;
    float volume;
    bool muted;
    // Announcements of the step, each a will-change and a did-change.
    std::size_t volumeAnnounced;
    std::size_t mutedAnnounced;
};

// gtest prints a parameter through PrintTo in failure messages, and the name alone identifies the
// case.
void PrintTo(const MuteCase &c, std::ostream *os) {
    *os << c.name;
}

class MuteTest : public VolumeTest, public ::testing::WithParamInterface<MuteCase> {
protected:
    void perform(const MuteStep &step) {
        switch (step.operation) {
        case 'v': player->setDigitalVolume(step.volume); break;
        case 'm': player->setDigitalVolumeMuted(true); break;
        case 'u': player->setDigitalVolumeMuted(false); break;
        case '-': player->decreaseDigitalVolume(); break;
        // FAIL returns only from perform, so an unknown operation marks the test as failed while
        // the remaining steps still run.
        default: FAIL() << "no operation " << step.operation;
        }
    }
};

TEST_P(MuteTest, ReadsAndAnnouncesTheMuteAtVolumeZero) {
    const MuteCase &c = GetParam();
    start({});
    for (const MuteStep &step : c.before) {
        perform(step);
    }
    // Only the announcements of c.step are counted.
    announcements->take();
    perform(c.step);
    EXPECT_NEAR(player->digitalVolume(), c.volume, 1e-6);
    EXPECT_EQ(player->digitalVolumeMuted(), c.muted);
    const std::vector<std::string> heard = announcements->take();
    const auto count = [&](const std::string &announcement) {
        return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), announcement));
    };
    EXPECT_EQ(count("digitalVolume:will"), c.volumeAnnounced);
    EXPECT_EQ(count("digitalVolume:did"), c.volumeAnnounced);
    EXPECT_EQ(count("digitalVolumeMuted:will"), c.mutedAnnounced);
    EXPECT_EQ(count("digitalVolumeMuted:did"), c.mutedAnnounced);
    // Requiring twice the sum rules out announcements of any other key and any extra pairs.
    EXPECT_EQ(heard.size(), 2 * (c.volumeAnnounced + c.mutedAnnounced));
}

// Setting 0 turns the read mute on. Unmuting restores a kept volume, including one kept by an
// earlier mute that was unmuted before the volume was set to 0. With no kept volume, or a kept -50
// dB stepped down to 0 while muted, unmuting goes to 1.0. Muting at 0 announces only the mute.
INSTANTIATE_TEST_SUITE_P(
    Cases, MuteTest,
    ::testing::Values(
        MuteCase{"VolumeToZero", {{'v', 0.5f}}, {'v', 0.0f}, 0.0f, true, 1, 1},
        MuteCase{"VolumeBackFromZero", {{'v', 0.5f}, {'v', 0.0f}}, {'v', 0.5f}, 0.5f, false, 1, 1},
        MuteCase{"VolumeAboveZero", {{'v', 0.5f}}, {'v', 0.25f}, 0.25f, false, 1, 0},
        MuteCase{"VolumeZeroAgain", {{'v', 0.0f}}, {'v', 0.0f}, 0.0f, true, 1, 0},
        MuteCase{"VolumeToZeroWhileMuted", {{'v', 0.5f}, {'m'}}, {'v', 0.0f}, 0.0f, true, 1, 0},
        MuteCase{"Unmute", {{'v', 0.5f}, {'m'}}, {'u'}, 0.5f, false, 0, 1},
        MuteCase{"UnmuteAboveZero", {{'v', 0.5f}}, {'u'}, 0.5f, false, 0, 1},
        MuteCase{"UnmuteAtZeroWithAKeptVolume", {{'v', 0.5f}, {'m'}, {'u'}, {'v', 0.0f}}, {'u'}, 0.5f, false, 1, 1},
        MuteCase{"UnmuteAtZeroWithoutAKeptVolume", {{'v', 0.5f}, {'v', 0.0f}}, {'u'}, 1.0f, false, 1, 1},
        MuteCase{"MuteAtZeroWithAKeptVolume", {{'v', 0.5f}, {'m'}, {'u'}, {'v', 0.0f}}, {'m'}, 0.0f, true, 0, 1},
        MuteCase{"MuteAtZeroWithoutAKeptVolume", {{'v', 0.0f}}, {'m'}, 0.0f, true, 0, 1},
        MuteCase{"UnmuteAfterAMuteAtZeroWithAKeptVolume",
                 {{'v', 0.5f}, {'m'}, {'u'}, {'v', 0.0f}, {'m'}},
                 {'u'},
                 0.5f,
                 false,
                 1,
                 1},
        MuteCase{"UnmuteAfterAMuteAtZeroWithoutAKeptVolume", {{'v', 0.0f}, {'m'}}, {'u'}, 1.0f, false, 1, 1},
        MuteCase{
            "UnmuteWithTheKeptVolumeSteppedToZero", {{'v', 0.0031622776f}, {'m'}, {'-'}}, {'u'}, 1.0f, false, 1, 1}),
    [](const ::testing::TestParamInfo<MuteCase> &info) { return info.param.name; });

// Device volume and mute: where the device carries them decides where the player acts.

struct DeviceCase {
    std::string name;
    std::vector<AudioObjectPropertyElement> controls;
    // Where the getters read and the setters write.
    std::optional<AudioObjectPropertyElement> read;
    std::vector<AudioObjectPropertyElement> written;
};

void PrintTo(const DeviceCase &c, std::ostream *os) {
    *os << c.name;
}

// Parameterized by which elements carry the volume and mute controls.
class DeviceVolumeTest : public VolumeTest, public ::testing::WithParamInterface<DeviceCase> {};

// The info line expected for a volume write: element 0 is named master, any other element by its
// channel number.
std::string volumeLine(AudioObjectPropertyElement element, const std::string &volume) {
    return element == 0 ? "Setting device master volume to " + volume
                        : "Setting device channel " + std::to_string(element) + " volume to " + volume;
}

// The same for mute, with the action "Muting" or "Unmuting".
std::string muteLine(const std::string &action, AudioObjectPropertyElement element) {
    return element == 0 ? action + " device" : action + " device channel " + std::to_string(element);
}

TEST_P(DeviceVolumeTest, ActsOnTheMainElementElseOnTheStereoPair) {
    const DeviceCase &c = GetParam();
    start(c.controls);
    for (const AudioObjectPropertyElement element : c.controls) {
        // Gives each element its own volume, 0.1 × (element + 2): 0.2 on element 0, 0.3 on 1, 0.4
        // on 2. Only the read element is muted, so the getters' values show which element they
        // read.
        ASSERT_EQ(device->device->setVolume(element, 0.1f * static_cast<float>(element + 2)), noErr);
        ASSERT_EQ(device->device->setMute(element, c.read == element), noErr);
    }
    // Cleared so that the stereo-pair check below sees only the player's reads.
    backend->clearJournal();

    if (c.read) {
        EXPECT_EQ(player->deviceVolume(), volumeOf(*c.read));
        // deviceVolumeDb is the read scalar converted by hal::VolumeScalarToDb.
        EXPECT_FLOAT_EQ(player->deviceVolumeDb(), hal::VolumeScalarToDb(volumeOf(*c.read)));
        EXPECT_TRUE(player->deviceVolumeMuted());
    } else {
        // With no control anywhere, the getters return NaN and unmuted instead of failing.
        EXPECT_TRUE(std::isnan(player->deviceVolume()));
        EXPECT_TRUE(std::isnan(player->deviceVolumeDb()));
        EXPECT_FALSE(player->deviceVolumeMuted());
    }
    // Both queries follow whether anything can be written, since every case puts volume and mute
    // on the same elements.
    EXPECT_EQ(player->hasDeviceVolumeControl(), !c.written.empty());
    EXPECT_EQ(player->hasDeviceMuteControl(), !c.written.empty());
    // Comparing the optional with 0u is true only for MainAndChannels, because nullopt compares
    // unequal.
    if (c.read == 0u) {
        // A device with a main volume is never asked for its stereo pair.
        for (const hal::InstrumentedBackend::Call &call : backend->calls(hal::Function::getPropertyData)) {
            EXPECT_NE(call.address->mSelector, kAudioDevicePropertyPreferredChannelsForStereo);
        }
    }

    // Volumes taken before the set, so elements the player must leave alone can be checked as
    // unchanged.
    const std::vector<float> before = [&] {
        std::vector<float> volumes;
        for (const AudioObjectPropertyElement element : c.controls) {
            volumes.push_back(volumeOf(element));
        }
        return volumes;
    }();
    announcements->take();
    player->setDeviceVolume(0.25f);
    player->setDeviceVolumeMuted(false);
    std::vector<std::string> expectedLines;
    for (const AudioObjectPropertyElement element : c.written) {
        expectedLines.push_back(volumeLine(element, "0.25"));
    }
    for (const AudioObjectPropertyElement element : c.written) {
        expectedLines.push_back(muteLine("Unmuting", element));
    }
    // One line for each written element, with all volume lines before all mute lines, because the
    // two setters run one after the other.
    EXPECT_EQ(lines(), expectedLines);
    for (std::size_t i = 0; i < c.controls.size(); ++i) {
        const AudioObjectPropertyElement element = c.controls[i];
        const bool written = std::find(c.written.begin(), c.written.end(), element) != c.written.end();
        // MainAndChannels writes only element 0, so channels 1 and 2 keep 0.3 and 0.4. Mute is
        // false everywhere, because only the read element was muted and the player unmutes it.
        EXPECT_EQ(volumeOf(element), written ? 0.25f : before[i]) << element;
        EXPECT_FALSE(muteOf(element)) << element;
    }

    log.clear();
    player->setDeviceVolumeDb(-6.0f);
    player->setDeviceVolumeMuted(true);
    expectedLines.clear();
    for (const AudioObjectPropertyElement element : c.written) {
        // The dB setter logs its value with two decimals and a dB suffix.
        expectedLines.push_back(volumeLine(element, "-6.00 dB"));
    }
    for (const AudioObjectPropertyElement element : c.written) {
        expectedLines.push_back(muteLine("Muting", element));
    }
    EXPECT_EQ(lines(), expectedLines);
    for (const AudioObjectPropertyElement element : c.written) {
        EXPECT_FLOAT_EQ(volumeOf(element), hal::VolumeDbToScalar(-6.0f)) << element;
        EXPECT_TRUE(muteOf(element)) << element;
    }

    // Every setter announces its key, with or without a control to act on.
    std::vector<std::string> expected;
    // Listed in call order; the dB setter announces deviceVolumeDb, not deviceVolume.
    for (const char *key : {"deviceVolume", "deviceVolumeMuted", "deviceVolumeDb", "deviceVolumeMuted"}) {
        const std::vector<std::string> one = will(key);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(announcements->take(), expected);
}

// A main element (0) takes precedence over channels. Without one, the player acts on each
// stereo-pair channel that carries a control and reads the first of them. With no controls it only
// announces.
INSTANTIATE_TEST_SUITE_P(Controls, DeviceVolumeTest,
                         ::testing::Values(DeviceCase{"MainAndChannels", {0, 1, 2}, 0, {0}},
                                           DeviceCase{"StereoPair", {1, 2}, 1, {1, 2}},
                                           DeviceCase{"RightChannelOnly", {2}, 2, {2}},
                                           DeviceCase{"None", {}, std::nullopt, {}}),
                         [](const ::testing::TestParamInfo<DeviceCase> &info) { return info.param.name; });

TEST_F(VolumeTest, AdjustingTheDeviceVolumeKeepsItWithinZeroAndOne) {
    start({0});
    struct Case {
        float from;
        float delta;
        float written;
        const char *line;
    };
    // 0.98 + 0.0625 = 1.0425 is clamped to 1, 0.03 − 0.0625 falls below 0 and is clamped to 0, and
    // 0.5 + 0.0625 = 0.5625 is written as it is; the log prints the value without trailing zeros.
    for (const Case &c : {Case{0.98f, 0.0625f, 1.0f, "Setting device master volume to 1"},
                          Case{0.03f, -0.0625f, 0.0f, "Setting device master volume to 0"},
                          Case{0.5f, 0.0625f, 0.5625f, "Setting device master volume to 0.5625"}}) {
        ASSERT_EQ(device->device->setVolume(0, c.from), noErr);
        backend->clearJournal();
        log.clear();
        announcements->take();
        player->adjustDeviceVolume(c.delta);
        // Exactly one write, on element 0.
        EXPECT_EQ(volumesWritten(), (std::vector<std::pair<AudioObjectPropertyElement, Float32>>{{0, c.written}}));
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(announcements->take(), will("deviceVolume"));
    }
}

TEST_F(VolumeTest, AdjustingAStereoPairMovesEachChannelFromItsOwnVolume) {
    start({1, 2});
    ASSERT_EQ(device->device->setVolume(1, 0.98f), noErr);
    ASSERT_EQ(device->device->setVolume(2, 0.5f), noErr);
    backend->clearJournal();
    player->adjustDeviceVolume(0.0625f);
    // Each channel is clamped on its own: 0.98 becomes 1.0 while 0.5 becomes 0.5625, so the gap
    // between the two channels shrinks from 0.48 to 0.4375.
    EXPECT_EQ(volumesWritten(), (std::vector<std::pair<AudioObjectPropertyElement, Float32>>{{1, 1.0f}, {2, 0.5625f}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Setting device channel 1 volume to 1",
                                                 "Setting device channel 2 volume to 0.5625"}));
}

TEST_F(VolumeTest, DeviceFailuresReadAsNoValueAreIgnoredBySettersAndThrownByAdjusting) {
    start({0});
    // Output-scope addresses for element 0; their raw values select which calls the injected
    // faults hit.
    const halvoria::PropertyAddress mainVolume(volm, kAudioObjectPropertyScopeOutput, 0);
    const halvoria::PropertyAddress mainMute(kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0);
    // Times::once makes the fault hit only the next matching call.
    backend->failWith(hal::Function::getPropertyData, deviceID(), mainVolume.rawValue, kAudioHardwareNotRunningError,
                      hal::InstrumentedBackend::Times::once);
    // A failing read gives NaN, not an exception.
    EXPECT_TRUE(std::isnan(player->deviceVolume()));
    backend->failWith(hal::Function::getPropertyData, deviceID(), mainMute.rawValue, kAudioHardwareNotRunningError,
                      hal::InstrumentedBackend::Times::once);
    ASSERT_EQ(device->device->setMute(0, true), noErr);
    // The device is muted, but a failing mute read gives false.
    EXPECT_FALSE(player->deviceVolumeMuted());

    backend->failWith(hal::Function::setPropertyData, deviceID(), mainVolume.rawValue, kAudioHardwareNotRunningError,
                      hal::InstrumentedBackend::Times::once);
    player->setDeviceVolume(0.5f);
    // The failed write is dropped without an error, and the device keeps its starting volume of
    // 1.0.
    EXPECT_EQ(volumeOf(0), 1.0f);

    backend->failWith(hal::Function::getPropertyData, deviceID(), mainVolume.rawValue, kAudioHardwareNotRunningError,
                      hal::InstrumentedBackend::Times::once);
    announcements->take();
    // Adjusting reads the volume before writing it, so the read fault makes it throw an
    // AudioHardwareError that carries the injected status.
    try {
        player->adjustDeviceVolume(-0.0625f);
        ADD_FAILURE() << "no error thrown";
    } catch (const halvoria::AudioHardwareError &error) {
        EXPECT_EQ(error.error()->code(), kAudioHardwareNotRunningError);
    }
    // The key is still announced though adjusting threw, and nothing was written.
    EXPECT_EQ(announcements->take(), will("deviceVolume"));
    EXPECT_EQ(volumeOf(0), 1.0f);
}

TEST_F(VolumeTest, WithoutAStereoPairOrAMainVolumeAdjustingOnlyAnnounces) {
    // A mono device with no controls has no stereo pair, so adjusting has nothing to act on and
    // raises no error.
    start({}, {44100, 1, 0});
    EXPECT_FALSE(player->hasDeviceVolumeControl());
    player->adjustDeviceVolume(0.0625f);
    EXPECT_TRUE(volumesWritten().empty());
    EXPECT_EQ(announcements->take(), will("deviceVolume"));
}

TEST_F(VolumeTest, AdjustingAStereoPairWithoutVolumesThrows) {
    // Unlike the mono case, a two-channel device with no controls makes adjusting throw, with
    // kAudioHardwareUnknownPropertyError as the code.
    start({});
    try {
        player->adjustDeviceVolume(0.0625f);
        ADD_FAILURE() << "no error thrown";
    } catch (const halvoria::AudioHardwareError &error) {
        EXPECT_EQ(error.error()->code(), kAudioHardwareUnknownPropertyError);
    }
    EXPECT_EQ(announcements->take(), will("deviceVolume"));
}

// Changes made on the device itself.

class DeviceListenerTest : public VolumeTest, public ::testing::WithParamInterface<AudioObjectPropertyElement> {};

TEST_P(DeviceListenerTest, ADeviceChangeIsAnnouncedOnTheMainQueue) {
    const AudioObjectPropertyElement changed = GetParam();
    // Element 0 exercises a device with a main control; 1 and 2 exercise each channel of a
    // stereo-pair device.
    start(changed == 0 ? std::vector<AudioObjectPropertyElement>{0} : std::vector<AudioObjectPropertyElement>{1, 2});
    // The change is made on the device directly, not through the player, so only the player's
    // listener can produce the announcement.
    ASSERT_EQ(device->device->setVolume(changed, 0.5f), noErr);
    // Running the main queue lets the notifications queued there fire. Two entries make one
    // will/did pair, and 20 seconds bounds the wait.
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return announcements->count() >= 2; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    ASSERT_EQ(device->device->setMute(changed, true), noErr);
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return announcements->count() >= 4; },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    std::vector<std::string> expected = will("deviceVolume");
    const std::vector<std::string> mute = will("deviceVolumeMuted");
    expected.insert(expected.end(), mute.begin(), mute.end());
    EXPECT_EQ(announcements->take(), expected);
    // Checks that every callback ran on the test thread, which is the thread running the main
    // queue.
    EXPECT_TRUE(announcements->allOnMain());
}

// The main element, and the right channel of a device whose controls sit on its stereo pair.
INSTANTIATE_TEST_SUITE_P(Elements, DeviceListenerTest, ::testing::Values(0u, 1u, 2u),
                         [](const ::testing::TestParamInfo<AudioObjectPropertyElement> &info) {
                             return info.param == 0 ? std::string("Main") : "Channel" + std::to_string(info.param);
                         });

TEST_F(VolumeTest, TheListenersDoNotKeepThePlayer) {
    start({0});
    // If the weak pointer expires after release, nothing else holds the player, its listeners
    // included. The device change afterwards must still let the main queue drain to idle with no
    // player to notify.
    const std::weak_ptr<LXPlayer> weakPlayer = player;
    announcements.reset();
    release(player);
    EXPECT_TRUE(weakPlayer.expired());
    ASSERT_EQ(device->device->setVolume(0, 0.5f), noErr);
    EXPECT_TRUE(dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(20)));
}

// Converter settings.

TEST_F(VolumeTest, ConverterSettingsChooseTheResampler) {
    start({});
    // The defaults are High quality and Normal complexity, which map to soxr's HQ recipe with no
    // flags.
    EXPECT_EQ(player->sampleRateConverterQuality(), kRenderQuality_High);
    EXPECT_EQ(player->sampleRateConverterComplexity(), kAudioUnitSampleRateConverterComplexity_Normal);
    EXPECT_EQ(player->converter()->resamplerRecipe(), (avfaudio::soxr::Recipe{SOXR_HQ, 0}));

    struct Case {
        UInt32 quality;
        UInt32 complexity;
        avfaudio::soxr::Recipe recipe;
    };
    // With Normal complexity, quality picks the recipe: Max gives VHQ and Low gives LQ.
    // MinimumPhase adds the minimum-phase flag to the quality's recipe. Mastering selects VHQ and
    // Linear selects QQ, whatever the quality.
    for (const Case &c : {Case{kRenderQuality_Max, kAudioUnitSampleRateConverterComplexity_Normal, {SOXR_VHQ, 0}},
                          Case{kRenderQuality_Low, kAudioUnitSampleRateConverterComplexity_Normal, {SOXR_LQ, 0}},
                          Case{kRenderQuality_Medium,
                               kAudioUnitSampleRateConverterComplexity_MinimumPhase,
                               {SOXR_MQ, SOXR_MINIMUM_PHASE}},
                          Case{kRenderQuality_Low, kAudioUnitSampleRateConverterComplexity_Mastering, {SOXR_VHQ, 0}},
                          Case{kRenderQuality_Max, kAudioUnitSampleRateConverterComplexity_Linear, {SOXR_QQ, 0}}}) {
        log.clear();
        player->setSampleRateConverterQuality(c.quality);
        player->setSampleRateConverterComplexity(c.complexity);
        EXPECT_EQ(player->sampleRateConverterQuality(), c.quality);
        EXPECT_EQ(player->sampleRateConverterComplexity(), c.complexity);
        EXPECT_EQ(player->converter()->resamplerRecipe(), c.recipe) << c.quality;
        // Each setter logs its value, with the complexity as a quoted four-character code.
        EXPECT_EQ(lines(),
                  (std::vector<std::string>{"Setting sample rate converter quality to " + std::to_string(c.quality),
                                            "Setting sample rate converter complexity to '" +
                                                halvoria::fourCC(c.complexity) + "'"}));
    }
}

TEST_F(VolumeTest, ConverterSettingsItRefusesAreLoggedAndLeaveItsSettings) {
    start({});
    // 0x50 (80) is not one of the quality values used above and 'fast' is not one of the
    // complexities, so the player's settings stay at the defaults.
    player->setSampleRateConverterQuality(0x50);
    player->setSampleRateConverterComplexity(halvoria::fourCC("fast"));
    EXPECT_EQ(player->sampleRateConverterQuality(), kRenderQuality_High);
    EXPECT_EQ(player->sampleRateConverterComplexity(), kAudioUnitSampleRateConverterComplexity_Normal);
    // The info lines are logged for both attempts even though both fail, and each attempt then
    // adds an error line with the AudioUnitSetProperty status.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Setting sample rate converter quality to 80",
                                                 "Setting sample rate converter complexity to 'fast'"}));
    EXPECT_EQ(lines(oslog::Level::error),
              (std::vector<std::string>{
                  "AudioUnitSetProperty (kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global) failed: -10851",
                  "AudioUnitSetProperty (kAudioUnitProperty_SampleRateConverterComplexity, kAudioUnitScope_Global) "
                  "failed: -10851"}));
}

} // namespace
} // namespace playback_tests
