#include "platform/coreaudio/pulse/PulseOutputDevice.h"

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/pulse/SinkFormat.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/os/MachTime.h"
#include "tests/support/PulseTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace pulse_tests;
using coreaudio::DeviceFormat;

// The sink the server takes for its default.
std::string ServerDefaultSink() {
    std::istringstream lines(Server().pactl("info").value_or(""));
    const std::string key = "Default Sink: ";
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key))
            return line.substr(key.size());
    }
    return {};
}

class PulseOutputDeviceTest : public PulseTest {};

TEST(SinkFormatTest, ChannelMapsBecomeLayouts) {
    struct Case {
        const char *map;
        AudioChannelLayoutTag tag;
        std::vector<AudioChannelLabel> labels;
    };
    const AudioChannelLabel unknown = kAudioChannelLabel_Unknown;
    const Case cases[] = {
        {"mono", kAudioChannelLayoutTag_Mono, {}},
        {"front-left,front-right", kAudioChannelLayoutTag_Stereo, {}},
        {"front-right,front-left", kAudioChannelLayoutTag_UseChannelDescriptions, {2, 1}},
        {"front-left,front-right,front-center,lfe,rear-left,rear-right",
         kAudioChannelLayoutTag_UseChannelDescriptions,
         {1, 2, 3, 4, 5, 6}},
        {"front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right",
         kAudioChannelLayoutTag_UseChannelDescriptions,
         {1, 2, 3, 4, 33, 34, 5, 6}},
        {"front-left,front-right,aux0", kAudioChannelLayoutTag_UseChannelDescriptions, {1, 2, unknown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        pa_channel_map map;
        ASSERT_NE(pa_channel_map_parse(&map, c.map), nullptr);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 96000, map.channels};
        const DeviceFormat format = coreaudio::pulse::DeviceFormatOfSink(spec, map);
        EXPECT_EQ(format.sampleRate, 96000);
        EXPECT_EQ(format.channels, map.channels);
        EXPECT_EQ(format.layoutTag, c.tag);
        EXPECT_EQ(format.channelLabels, c.labels);
    }
}

TEST(PulseFirstUseTest, SinksAreListedBeforeTheLayerFirstAnswers) {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "Run alone (as CTest runs it): the device layer's first use must be this test's";
    START_PULSEAUDIO_OR_SKIP();
    // No wait: the first use of the registry has listed the server.
    auto &registry = AudioDeviceRegistry::shared();
    const auto a = registry.deviceWithUID("lyrafon_a");
    const auto b = registry.deviceWithUID("lyrafon_b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name(), "Lyrafon-A");
    EXPECT_EQ(b->name(), "Lyrafon-B");
    EXPECT_EQ(a->format(), (DeviceFormat{48000, 2, kAudioChannelLayoutTag_Stereo}));
    EXPECT_EQ(b->format(), (DeviceFormat{44100, 2, kAudioChannelLayoutTag_Stereo}));
    EXPECT_EQ(registry.defaultOutputDevice(), a->objectID());

    // The sink's rate is the only one.
    EXPECT_EQ(b->nominalSampleRate(), 44100);
    ASSERT_EQ(b->availableNominalSampleRates().size(), 1U);
    EXPECT_EQ(b->availableNominalSampleRates()[0].mMinimum, 44100);
    EXPECT_EQ(b->availableNominalSampleRates()[0].mMaximum, 44100);
    EXPECT_EQ(b->setNominalSampleRate(44100), kAudioHardwareNoError);
    EXPECT_EQ(b->setNominalSampleRate(48000), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(b->nominalSampleRate(), 44100);
}

TEST_F(PulseOutputDeviceTest, HardwareInterfaceNamesTheDeviceAsTheSinksDescription) {
    const auto a = DeviceWithUID("lyrafon_a");
    ASSERT_TRUE(a);
    const AudioObjectPropertyAddress address{kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput,
                                             kAudioObjectPropertyElementMain};
    CFTypeRef value = nullptr;
    UInt32 size = sizeof value;
    ASSERT_EQ(AudioObjectGetPropertyData(a->objectID(), &address, 0, nullptr, &size, &value), kAudioHardwareNoError);
    const auto name = corefoundation::CFReference<CFTypeRef>::adopt(value);
    const CFStringRef string = corefoundation::dynamicCast<CFStringRef>(name.get());
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(corefoundation::toString(string), "Lyrafon-A");
}

TEST_F(PulseOutputDeviceTest, DefaultFollowsTheServer) {
    auto &registry = AudioDeviceRegistry::shared();
    const auto a = DeviceWithUID("lyrafon_a");
    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(a && b);
    Announcements announcements;
    ASSERT_TRUE(Server().pactl("set-default-sink lyrafon_b"));
    // The registry holds the new default before its announcement reaches the listeners.
    ASSERT_TRUE(announcements.waitUntil([&] {
        return registry.defaultOutputDevice() == b->objectID() &&
               announcements.count(DeviceChange::defaultOutput, b->objectID()) > 0;
    }));
    EXPECT_EQ(announcements.count(DeviceChange::defaultOutput, b->objectID()), 1U);

    ASSERT_TRUE(Server().pactl("set-default-sink lyrafon_a"));
    ASSERT_TRUE(announcements.waitUntil([&] { return registry.defaultOutputDevice() == a->objectID(); }));
}

TEST_F(PulseOutputDeviceTest, LoadedSinksComeAndGoWithOneAnnouncementEach) {
    Announcements announcements;
    const auto module = Server().pactl("load-module module-null-sink sink_name=surround rate=96000 channels=6 "
                                       "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right "
                                       "sink_properties=device.description=Surround");
    ASSERT_TRUE(module);
    std::shared_ptr<coreaudio::AudioOutputDevice> surround;
    // The registry holds the new device before its announcement reaches the listeners.
    ASSERT_TRUE(announcements.waitUntil([&] {
        surround = DeviceWithUID("surround");
        return surround && announcements.count(DeviceChange::list, surround->objectID()) > 0;
    }));
    const AudioObjectID id = surround->objectID();
    EXPECT_EQ(surround->name(), "Surround");
    EXPECT_EQ(surround->format(),
              (DeviceFormat{96000, 6, kAudioChannelLayoutTag_UseChannelDescriptions, {1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(announcements.count(DeviceChange::list, id), 1U);
    // Whichever sink the server now takes for its default is the default output device.
    ASSERT_TRUE(announcements.waitUntil([] {
        const auto device = DeviceWithUID(ServerDefaultSink());
        return device && AudioDeviceRegistry::shared().defaultOutputDevice() == device->objectID();
    }));

    ASSERT_TRUE(Server().pactl("unload-module " + *module));
    ASSERT_TRUE(announcements.waitUntil([&] { return announcements.count(DeviceChange::list, id) == 2; }));
    EXPECT_EQ(DeviceWithUID("surround"), nullptr);
    EXPECT_EQ(announcements.count(DeviceChange::removed, id), 1U);
    EXPECT_EQ(surround->start([](void *, const AudioTimeStamp &, UInt32, AudioBufferList &) noexcept { return noErr; },
                              nullptr),
              kAudioHardwareBadDeviceError);

    // A sink of the same name that comes back is another device.
    const auto again = Server().pactl("load-module module-null-sink sink_name=surround");
    ASSERT_TRUE(again);
    ASSERT_TRUE(announcements.waitUntil([&] { return DeviceWithUID("surround") != nullptr; }));
    EXPECT_NE(DeviceWithUID("surround")->objectID(), id);
    ASSERT_TRUE(Server().pactl("unload-module " + *again));
}

// The samples of a capture from a sample on, without its silence.
std::vector<float> HeardOf(const std::vector<float> &captured, std::size_t from) {
    std::vector<float> heard;
    std::copy_if(captured.begin() + static_cast<std::ptrdiff_t>(std::min(from, captured.size())), captured.end(),
                 std::back_inserter(heard), [](float sample) { return sample != 0.0f; });
    return heard;
}

// Writes a ramp that continues across cycles and keeps each cycle's time stamp.
struct Ramp {
    static OSStatus render(void *context, const AudioTimeStamp &time, UInt32 frames, AudioBufferList &output) noexcept {
        auto &ramp = *static_cast<Ramp *>(context);
        const std::uint64_t next = ramp.next.load();
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c) {
            auto *samples = static_cast<float *>(output.mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = float(next + i + 1) / 1'000'000.0f * (c == 0 ? 1.0f : -1.0f);
        }
        ramp.next += frames;
        if (ramp.count < ramp.times.size())
            ramp.times[ramp.count] = {time, frames};
        ramp.count++;
        return noErr;
    }
    std::atomic<std::uint64_t> next{0};
    std::vector<std::pair<AudioTimeStamp, UInt32>> times = std::vector<std::pair<AudioTimeStamp, UInt32>>(1000);
    std::atomic<std::size_t> count{0};
};

TEST_F(PulseOutputDeviceTest, IOPlaysCyclesInOrderAndStopsBeforeReturning) {
    const auto a = DeviceWithUID("lyrafon_a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bufferFrameSize(), 960U);
    EXPECT_EQ(a->latency(), 9600U);
    Ramp ramp;
    const std::size_t before = Server().captured("lyrafon_a").size();
    const UInt64 started = mach_absolute_time();
    ASSERT_EQ(a->start(Ramp::render, &ramp), kAudioHardwareNoError);
    EXPECT_TRUE(a->isRunning());
    EXPECT_EQ(a->start(Ramp::render, &ramp), kAudioHardwareIllegalOperationError);
    // A tenth of a second of the ramp, heard as written. A new stream plays from its first 40 ms on, so
    // a loaded machine can leave it to run dry before it is filled, and the sink plays silence there: the
    // ramp is never silent, so what is heard of it, set apart from that silence, is every frame in order.
    ASSERT_TRUE(Server().waitForCapture("lyrafon_a", [&](const std::vector<float> &captured) {
        return HeardOf(captured, before).size() >= 2 * 4800;
    }));
    ASSERT_EQ(a->stop(&ramp), kAudioHardwareNoError);
    EXPECT_FALSE(a->isRunning());
    const std::size_t cycles = ramp.count.load();
    const std::uint64_t rendered = ramp.next;

    const auto heard = HeardOf(Server().captured("lyrafon_a"), before);
    ASSERT_GE(heard.size(), 2U * 4800);
    for (std::size_t i = 0; i < 4800; ++i) {
        ASSERT_EQ(heard[2 * i], float(i + 1) / 1'000'000.0f) << "frame " << i;
        ASSERT_EQ(heard[2 * i + 1], -float(i + 1) / 1'000'000.0f) << "frame " << i;
    }

    // Sample times follow on from 0; host times lie ahead of the start by the stream's latency at
    // most and a little more, and advance with the frames.
    ASSERT_GE(cycles, 2U);
    Float64 sampleTime = 0;
    for (std::size_t k = 0; k < std::min(cycles, ramp.times.size()); ++k) {
        const auto &[time, frames] = ramp.times[k];
        ASSERT_EQ(time.mSampleTime, sampleTime) << "cycle " << k;
        EXPECT_LE(frames, 4096U);
        EXPECT_EQ(time.mRateScalar, 1.0);
        EXPECT_EQ(time.mFlags,
                  kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid);
        sampleTime += frames;
    }
    const UInt64 firstHeard = ramp.times[0].first.mHostTime;
    EXPECT_GE(firstHeard, started);
    EXPECT_LE(firstHeard, started + 2'000'000'000u);

    // Nothing renders once stop has returned.
    EXPECT_EQ(ramp.count.load(), cycles);
    EXPECT_EQ(ramp.next, rendered);
}

// Waits until the sink has played a tenth of a second of silence since the last sound, so that what a test
// hears next is its own and not the end of what a test before it played.
bool WaitForQuiet(const std::string &sink) {
    return Server().waitForCapture(sink, [](const std::vector<float> &captured) {
        constexpr std::size_t kSamples = 2 * 4800;
        return captured.size() >= kSamples &&
               std::all_of(captured.end() - kSamples, captured.end(), [](float sample) { return sample == 0.0f; });
    });
}

// A new stream plays while it fills: with half its target length written, the cycles after hold until
// the sink has played the first of it (a stream that started only once full would never play then).
TEST_F(PulseOutputDeviceTest, ANewStreamPlaysBeforeItHoldsItsTargetLength) {
    const auto a = DeviceWithUID("lyrafon_a");
    ASSERT_TRUE(a);
    struct Held {
        static OSStatus render(void *context, const AudioTimeStamp &time, UInt32 frames,
                               AudioBufferList &output) noexcept {
            auto &held = *static_cast<Held *>(context);
            if (time.mSampleTime >= held.at && !held.waited) {
                held.waited = true;
                held.heard = Server().waitForCapture(
                    "lyrafon_a", held.before,
                    [](const std::vector<float> &played) { return FirstSound(played).has_value(); }, 5s);
            }
            return Ramp::render(&held.ramp, time, frames, output);
        }
        Float64 at = 0;
        std::size_t before = 0;
        bool waited = false;
        std::atomic<bool> heard{false};
        Ramp ramp;
    } held;
    held.at = Float64(a->latency()) / 2;
    ASSERT_TRUE(WaitForQuiet("lyrafon_a"));
    held.before = Server().captured("lyrafon_a").size();
    ASSERT_EQ(a->start(Held::render, &held), kAudioHardwareNoError);
    EXPECT_TRUE(
        Server().waitForCapture("lyrafon_a", [&](const std::vector<float> &) { return held.ramp.count.load() > 20; }));
    EXPECT_EQ(a->stop(&held), kAudioHardwareNoError);
    EXPECT_TRUE(held.heard.load());
}

// A sink that takes its data in blocks longer than a start length, a request a block apart (a null sink
// that nothing records from takes 80 ms at a time), has the stream filled to its target length once it
// plays, so that a cycle late by less than that is not heard. Filled a start length further at each request
// alone, the stream got less than the sink takes at each request: it never held more than a start length,
// and ran dry at every request.
TEST_F(PulseOutputDeviceTest, ASinkThatTakesLongBlocksHasTheStreamFilledToItsTargetLength) {
    const TemporarySink idle("lyrafon_blocks", "Lyrafon-Blocks", 48000, false);
    ASSERT_TRUE(idle.loaded());
    Announcements announcements;
    ASSERT_TRUE(announcements.waitUntil([&] { return DeviceWithUID(idle.name()) != nullptr; }));
    const auto device = DeviceWithUID(idle.name());
    // How far ahead of its rendering the last frame of a cycle is heard, the most of the cycles from a
    // second's frames on (a null sink just loaded plays a long block of its own first).
    struct Lead {
        static OSStatus render(void *context, const AudioTimeStamp &time, UInt32 frames,
                               AudioBufferList &output) noexcept {
            auto &lead = *static_cast<Lead *>(context);
            if (time.mSampleTime >= 48000) {
                const double ahead = (double(time.mHostTime) - double(mach_absolute_time())) / 1e9 + frames / 48000.0;
                lead.most.store(std::max(lead.most.load(), ahead));
                lead.cycles++;
            }
            return Ramp::render(&lead.ramp, time, frames, output);
        }
        std::atomic<double> most{0};
        std::atomic<int> cycles{0};
        Ramp ramp;
    } lead;
    ASSERT_EQ(device->start(Lead::render, &lead), kAudioHardwareNoError);
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         lead.cycles.load() < 40 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(device->stop(&lead), kAudioHardwareNoError);
    ASSERT_GE(lead.cycles.load(), 40);
    const double target = double(coreaudio::pulse::PulseOutputDevice::kTargetLength) / 1e6;
    EXPECT_GE(lead.most.load(), target) << "seconds held ahead at most";
}

// Pause corks the stream: no cycle runs until resume, and what the stream held is heard after it, the
// ramp going on without a frame lost or played twice.
TEST_F(PulseOutputDeviceTest, PauseCorksTheStreamAndResumeGoesOnWithItsNextFrame) {
    const auto a = DeviceWithUID("lyrafon_a");
    ASSERT_TRUE(a);
    Ramp ramp;
    EXPECT_EQ(a->pause(&ramp), kAudioHardwareNotRunningError);
    ASSERT_TRUE(WaitForQuiet("lyrafon_a"));
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_EQ(a->start(Ramp::render, &ramp), kAudioHardwareNoError);
    ASSERT_TRUE(Server().waitForCapture("lyrafon_a", [&](const std::vector<float> &captured) {
        const auto first = FirstSound(captured, before);
        return first && captured.size() - *first >= 2 * 4800;
    }));
    ASSERT_EQ(a->pause(&ramp), kAudioHardwareNoError);
    EXPECT_TRUE(a->isRunning());
    EXPECT_EQ(SinkInputsCorked(), std::vector<bool>{true});
    const std::size_t cycles = ramp.count.load();
    const std::uint64_t rendered = ramp.next;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ramp.count.load(), cycles);
    ASSERT_EQ(a->resume(&ramp), kAudioHardwareNoError);
    EXPECT_EQ(SinkInputsCorked(), std::vector<bool>{false});

    // Silence aside, the ramp from its first frame to well past where the pause held it.
    const auto ramped = [](const std::vector<float> &played) {
        std::uint64_t frames = 0;
        for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
            if (played[i] == 0.0f && played[i + 1] == 0.0f)
                continue;
            if (played[i] != float(frames + 1) / 1'000'000.0f || played[i + 1] != -float(frames + 1) / 1'000'000.0f)
                break;
            ++frames;
        }
        return frames;
    };
    EXPECT_TRUE(Server().waitForCapture(
        "lyrafon_a", before, [&](const std::vector<float> &played) { return ramped(played) >= rendered + 4800; }))
        << ramped(Server().captured("lyrafon_a", before)) << " frames of the ramp heard in order";
    EXPECT_EQ(a->stop(&ramp), kAudioHardwareNoError);
}

// A ramp on one channel of the stereo sink, the other silent, so that what the server mixes of two of them
// keeps each whole.
struct ChannelRamp {
    static OSStatus render(void *context, const AudioTimeStamp &, UInt32 frames, AudioBufferList &output) noexcept {
        auto &ramp = *static_cast<ChannelRamp *>(context);
        const std::uint64_t next = ramp.next.load();
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c) {
            auto *samples = static_cast<float *>(output.mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = c == ramp.channel ? float(next + i + 1) / 1'000'000.0f : 0.0f;
        }
        ramp.next += frames;
        return noErr;
    }
    // How many frames of the ramp the channel of a stereo capture holds in order, silence aside; a frame
    // out of order ends the count.
    std::uint64_t heardIn(const std::vector<float> &played) const {
        std::uint64_t frames = 0;
        for (std::size_t i = channel; i < played.size(); i += 2) {
            if (played[i] == 0.0f)
                continue;
            if (played[i] != float(frames + 1) / 1'000'000.0f)
                break;
            ++frames;
        }
        return frames;
    }
    explicit ChannelRamp(UInt32 c) : channel(c) {}
    const UInt32 channel;
    std::atomic<std::uint64_t> next{0};
};

// Two clients of one device play at once, each into a stream of its own that the server mixes: each is heard
// whole, and a pause or a stop of one leaves the other playing.
TEST_F(PulseOutputDeviceTest, ClientsPlayAtOnceEachPausedAndStoppedOnItsOwn) {
    const auto a = DeviceWithUID("lyrafon_a");
    ASSERT_TRUE(a);
    ChannelRamp left(0), right(1);
    ASSERT_TRUE(WaitForQuiet("lyrafon_a"));
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_EQ(a->start(ChannelRamp::render, &left), kAudioHardwareNoError);
    ASSERT_EQ(a->start(ChannelRamp::render, &right), kAudioHardwareNoError);
    EXPECT_EQ(a->start(ChannelRamp::render, &right), kAudioHardwareIllegalOperationError);
    EXPECT_TRUE(a->isRunning(&left) && a->isRunning(&right));
    EXPECT_EQ(SinkInputsCorked(), (std::vector<bool>{false, false}));
    const auto heardBoth = [&](std::uint64_t leftFrames, std::uint64_t rightFrames) {
        return Server().waitForCapture("lyrafon_a", before, [&](const std::vector<float> &played) {
            return left.heardIn(played) >= leftFrames && right.heardIn(played) >= rightFrames;
        });
    };
    ASSERT_TRUE(heardBoth(4800, 4800));

    // The right one paused: the left one plays on.
    ASSERT_EQ(a->pause(&right), kAudioHardwareNoError);
    EXPECT_TRUE(a->isRunning(&right));
    const auto corked = SinkInputsCorked();
    EXPECT_EQ(std::count(corked.begin(), corked.end(), true), 1);
    const std::uint64_t leftAtPause = left.next.load();
    const std::uint64_t rightAtPause = right.next.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(right.next.load(), rightAtPause);
    EXPECT_GT(left.next.load(), leftAtPause + 4800);
    EXPECT_TRUE(heardBoth(leftAtPause + 4800, 0));
    ASSERT_EQ(a->resume(&right), kAudioHardwareNoError);
    EXPECT_TRUE(heardBoth(left.next.load(), rightAtPause + 4800))
        << left.heardIn(Server().captured("lyrafon_a", before)) << " and "
        << right.heardIn(Server().captured("lyrafon_a", before)) << " frames of the ramps heard in order";

    // The left one stopped: the right one plays on, alone.
    ASSERT_EQ(a->stop(&left), kAudioHardwareNoError);
    EXPECT_FALSE(a->isRunning(&left));
    EXPECT_TRUE(a->isRunning(&right));
    EXPECT_TRUE(a->isRunning());
    EXPECT_EQ(SinkInputsCorked(), std::vector<bool>{false});
    const std::uint64_t rightAtStop = right.next.load();
    EXPECT_TRUE(heardBoth(0, rightAtStop + 4800));
    EXPECT_EQ(a->stop(&right), kAudioHardwareNoError);
    EXPECT_FALSE(a->isRunning());
}

// The server's sink inputs, by index.
std::vector<std::string> SinkInputs() {
    std::vector<std::string> inputs;
    std::istringstream lines(Server().pactl("list short sink-inputs").value_or(""));
    for (std::string line; std::getline(lines, line);)
        inputs.push_back(line.substr(0, line.find('\t')));
    return inputs;
}

TEST_F(PulseOutputDeviceTest, AKilledStreamIsAConfigurationChangeOfAStayingDevice) {
    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(b);
    Announcements announcements;
    Ramp ramp;
    ASSERT_EQ(b->start(Ramp::render, &ramp), kAudioHardwareNoError);
    const auto inputs = SinkInputs();
    ASSERT_EQ(inputs.size(), 1U);
    ASSERT_TRUE(Server().pacmd("kill-sink-input " + inputs[0]));
    ASSERT_TRUE(
        announcements.waitUntil([&] { return announcements.count(DeviceChange::configuration, b->objectID()) == 1; }));
    EXPECT_FALSE(b->isRunning());
    EXPECT_EQ(DeviceWithUID("lyrafon_b"), b);
    EXPECT_EQ(announcements.count(DeviceChange::removed, b->objectID()), 0U);
    // Its clients start again.
    EXPECT_EQ(b->stop(&ramp), kAudioHardwareNoError);
    ASSERT_EQ(b->start(Ramp::render, &ramp), kAudioHardwareNoError);
    EXPECT_EQ(b->stop(&ramp), kAudioHardwareNoError);
}

} // namespace
