/*
 * Tests the audio engine against a PulseAudio server's sinks, comparing what the server captures
 * from a sink with what the engine rendered. A Signal feeds a source node, which goes through the
 * main mixer to the output node. makeEngine builds and prepares this graph and start runs it.
 * After a configuration change, goOnPlayingOn reconnects the mixer to the output in the device's
 * new format and restarts. The tests cover playing out to the last frame, changing device,
 * unloading the sink in use, killing and restarting the server, and a surround sink's layout.
 */
#include "platform/avfaudio/AVAudioEngine.h"

#include "platform/avfaudio/AVAudioSourceNode.h"
#include "tests/support/PulseTestSupport.h"
#include "tests/support/AudioEngineTestSupport.h"

#include <atomic>
#include <csignal>
#include <map>
#include <thread>

namespace {

using namespace pulse_tests;
using namespace avfaudio;
using test_support::ConfigurationChanges;
using test_support::Noise;

// Plays its channels from the start, then silence, or loops them.
struct Signal {
    std::vector<std::vector<float>> channels;
    bool loops = false;
    std::atomic<std::size_t> position{0};

    AVAudioSourceNodeRenderBlock block() {
        return [this](bool *, const AudioTimeStamp *, AVAudioFrameCount frames, AudioBufferList *output) {
            // fetch_add claims this cycle's frame range. The position also tells tests how many
            // frames have been rendered.
            const std::size_t at = position.fetch_add(frames);
            const std::size_t length = channels[0].size();
            for (UInt32 c = 0; c < output->mNumberBuffers; ++c) {
                auto *samples = static_cast<float *>(output->mBuffers[c].mData);
                for (AVAudioFrameCount i = 0; i < frames; ++i) {
                    const std::size_t frame = at + i;
                    // Looping wraps the frame index: with 4800 frames, frame 4801 plays frame 1.
                    // Without looping, frames past the end are silent. There must be no more
                    // output buffers than channels.
                    samples[i] = loops ? channels[c][frame % length] : frame < length ? channels[c][frame] : 0.0f;
                }
            }
            return noErr;
        };
    }
};

class PulseEngineTest : public PulseTest {
protected:
    void TearDown() override {
        // The engine is stopped before the fixture, and with it the signal that the render block
        // points to, is destroyed.
        if (engine)
            engine->stop();
    }

    // source → main mixer → output, the source at 48 kHz stereo.
    void makeEngine() {
        engine = AVAudioEngine::init();
        auto source = AVAudioSourceNode::initWithRenderBlock(signal.block());
        engine->attachNode(source);
        engine->connect(source, engine->mainMixerNode(),
                        AVAudioFormat::initStandardFormatWithSampleRate(
                            48000, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo)));
        engine->prepare();
    }

    // An engine playing noise in a loop, heard on the default sink.
    void playNoiseInALoop(unsigned seed) {
        signal.channels = Noise(seed, 4800);
        signal.loops = true;
        makeEngine();
        ASSERT_TRUE(start());
        // Any sound from the start of the capture counts.
        ASSERT_TRUE(waitForSound("lyrafon_a", 0));
    }

    // As a player does after a configuration change: the mixer feeds the output in the device's
    // format (converting the rate), and the engine starts again, heard on the sink.
    void goOnPlayingOn(const std::string &sink) {
        // The output node's format for bus 0 is now the device's format, for example 44100 Hz for
        // lyrafon_b.
        engine->disconnectNodeInput(engine->outputNode(), 0);
        engine->connect(engine->mainMixerNode(), engine->outputNode(), engine->outputNode()->outputFormatForBus(0));
        engine->prepare();
        // Only sound captured after this point counts as the restarted engine's.
        const std::size_t before = Server().captured(sink).size();
        ASSERT_TRUE(start());
        ASSERT_TRUE(waitForSound(sink, before));
    }

    ::testing::AssertionResult start() {
        foundation::NSErrorPtr error;
        if (engine->startAndReturnError(&error))
            return ::testing::AssertionSuccess();
        // The failure message carries the NSError's description.
        return ::testing::AssertionFailure() << (error ? error->description() : "no error");
    }

    // Whether the sink plays sound after the first `after` samples of its capture.
    bool waitForSound(const std::string &sink, std::size_t after) {
        return Server().waitForCapture(
            sink, [&](const std::vector<float> &captured) { return FirstSound(captured, after).has_value(); });
    }

    Signal signal;
    std::shared_ptr<AVAudioEngine> engine;
};

TEST_F(PulseEngineTest, PlaysIntoTheDefaultSinkBitForBitToTheLastFrameRendered) {
    // 48000 frames is one second at 48 kHz.
    signal.channels = Noise(7, 48000);
    const std::size_t frames = signal.channels[0].size();
    makeEngine();
    // A new engine uses the default device, lyrafon_a.
    EXPECT_EQ(engine->outputDeviceID(), DeviceWithUID("lyrafon_a")->objectID());
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_TRUE(start());
    // Stopped after playing out as soon as the last frame is rendered, up to 200 ms before it is heard: it
    // is heard all the same.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (signal.position.load() < frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Called as soon as the last frame has been rendered, while it may not yet have been heard.
    engine->stopAfterPlayingOut();
    ASSERT_GE(signal.position.load(), frames);
    ASSERT_TRUE(Server().waitForCapture(
        "lyrafon_a",
        [&](const std::vector<float> &captured) {
            const auto first = FirstSound(captured, before);
            // The capture is interleaved stereo, so 2 * frames samples hold the whole signal.
            return first && captured.size() - *first >= 2 * frames;
        },
        2s));
    EXPECT_TRUE(HoldsExactly(Server().captured("lyrafon_a"), signal.channels, before));
}

TEST_F(PulseEngineTest, ChosenDeviceTakesOverWithOneConfigurationChange) {
    ASSERT_NO_FATAL_FAILURE(playNoiseInALoop(8));
    // Created after start, so only changes from here on are counted.
    ConfigurationChanges changes(*engine);

    const auto b = DeviceWithUID("lyrafon_b");
    ASSERT_TRUE(engine->setOutputDeviceID(b->objectID()));
    // The device change brings one configuration change, and the engine stops.
    ASSERT_TRUE(changes.waitForCount(1));
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->outputNode()->outputFormatForBus(0)->sampleRate(), 44100);
    ASSERT_NO_FATAL_FAILURE(goOnPlayingOn("lyrafon_b"));
    engine->stop();
    // Restarting and stopping bring no further change.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(PulseEngineTest, UnloadingTheSinkInUseMovesADefaultFollowingEngineToTheNewDefault) {
    ASSERT_NO_FATAL_FAILURE(playNoiseInALoop(9));
    ConfigurationChanges changes(*engine);

    // A negative module index means the sink was not found.
    const int module = Server().moduleOfSink("lyrafon_a");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(Server().pactl("unload-module " + std::to_string(module)));
    ASSERT_TRUE(changes.waitForCount(1));
    const auto b = DeviceWithUID("lyrafon_b");
    EXPECT_EQ(DeviceWithUID("lyrafon_a"), nullptr);
    // The server's default moves to lyrafon_b, and so does the engine, which follows the default.
    EXPECT_EQ(AudioDeviceRegistry::shared().defaultOutputDevice(), b->objectID());
    EXPECT_EQ(engine->outputDeviceID(), b->objectID());
    ASSERT_NO_FATAL_FAILURE(goOnPlayingOn("lyrafon_b"));
    engine->stop();
    EXPECT_EQ(changes.count(), 1);

    // Lyrafon-A back, and the default again, for the tests that follow in this process.
    Announcements announcements;
    ASSERT_GE(Server().loadSink(test_support::PulseAudioServer::standardSinks()[0]), 0);
    ASSERT_TRUE(Server().pactl("set-default-sink lyrafon_a"));
    ASSERT_TRUE(announcements.waitUntil([] {
        const auto a = DeviceWithUID("lyrafon_a");
        return a && AudioDeviceRegistry::shared().defaultOutputDevice() == a->objectID();
    }));
}

TEST_F(PulseEngineTest, DevicesGoWithTheServerAndComeBackWithTheNextUnderNewIds) {
    std::map<std::string, AudioObjectID> ids;
    for (const char *uid : {"lyrafon_a", "lyrafon_b"})
        ids[uid] = DeviceWithUID(uid)->objectID();
    ASSERT_NO_FATAL_FAILURE(playNoiseInALoop(10));
    ConfigurationChanges changes(*engine);

    Announcements announcements;
    // SIGKILL ends the server without warning, so all its sinks disappear at once.
    Server().stop(SIGKILL);
    // The default goes last, and once.
    ASSERT_TRUE(announcements.waitUntil(
        [&] { return announcements.count(DeviceChange::defaultOutput, kAudioObjectUnknown) == 1; }));
    EXPECT_FALSE(DeviceWithUID("lyrafon_a") || DeviceWithUID("lyrafon_b"));
    EXPECT_EQ(announcements.count(DeviceChange::defaultOutput, ids["lyrafon_b"]), 0U);
    ASSERT_TRUE(changes.waitForCount(1));
    EXPECT_FALSE(engine->isRunning());
    foundation::NSErrorPtr error;
    // Starting fails with a bad-device error because the device is gone.
    EXPECT_FALSE(engine->startAndReturnError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioHardwareBadDeviceError);

    // Restarts the server, or skips the rest of the test if it cannot.
    START_PULSEAUDIO_OR_SKIP();
    ASSERT_TRUE(WaitForStandardSinks(true));
    for (const auto &[uid, id] : ids)
        EXPECT_NE(DeviceWithUID(uid)->objectID(), id) << uid;
    EXPECT_EQ(AudioDeviceRegistry::shared().defaultOutputDevice(), DeviceWithUID("lyrafon_a")->objectID());
    ASSERT_NO_FATAL_FAILURE(goOnPlayingOn("lyrafon_a"));
}

TEST_F(PulseEngineTest, SurroundSinkGivesTheEngineItsChannelLayout) {
    Announcements announcements;
    // pactl returns the module index as text, which is used to unload the module at the end.
    const auto module = Server().pactl("load-module module-null-sink sink_name=surround rate=48000 channels=6 "
                                       "channel_map=front-left,front-right,front-center,lfe,side-left,side-right");
    ASSERT_TRUE(module);
    ASSERT_TRUE(announcements.waitUntil([] { return DeviceWithUID("surround") != nullptr; }));
    signal.channels = Noise(11, 480);
    makeEngine();
    ASSERT_TRUE(engine->setOutputDeviceID(DeviceWithUID("surround")->objectID()));
    const auto format = engine->outputNode()->outputFormatForBus(0);
    ASSERT_EQ(format->channelCount(), 6U);
    ASSERT_TRUE(format->channelLayout());
    const AudioChannelLayout *layout = format->channelLayout()->layout();
    // The layout is given by channel descriptions rather than a single fixed tag.
    ASSERT_EQ(layout->mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
    // The sink's side-left and side-right channels become labels 5 and 6, the left and right
    // surround.
    const AudioChannelLabel expected[] = {1, 2, 3, 4, 5, 6};
    for (UInt32 c = 0; c < 6; ++c)
        EXPECT_EQ(layout->mChannelDescriptions[c].mChannelLabel, expected[c]) << "channel " << c;
    // Unloading the module removes the surround sink so later tests do not see it.
    ASSERT_TRUE(Server().pactl("unload-module " + *module));
}

} // namespace
