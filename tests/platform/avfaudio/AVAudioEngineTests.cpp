/*
 * Plays engine graphs into virtual output devices held in a shared registry and checks what the
 * devices record. The fixture adds a 48 kHz stereo device before each test and removes every
 * device it added afterwards. Tests build source → mixer → output graphs, start the engine, and
 * drive rendering with runCycles; recordedFrames gives the played samples per channel, and
 * recordedTimeStamps gives each cycle's time stamp. The tests cover exact pass-through,
 * resampling, downmixing, sample-accurate parameter events, output volume, converter and equalizer
 * units, real-time rules inside a cycle, and the engine stopping on device changes.
 */
#include "platform/avfaudio/AVAudioEngine.h"

#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/avfaudio/AVAudioUnit.h"
#include "platform/avfaudio/AVAudioUnitEQ.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/AudioEngineTestSupport.h"
#include "tests/support/realtime/RealTimeHarness.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace avfaudio;
using coreaudio::AudioDeviceRegistry;
using coreaudio::VirtualOutputDevice;
using namespace std::chrono_literals;
using test_support::ConfigurationChanges;
using test_support::Noise;

// Plays its channels from the start, then silence; counts the frames asked for.
struct Signal {
    std::vector<std::vector<float>> channels;
    // Atomic because the render thread advances the position while the test thread may reset it.
    std::atomic<std::size_t> position{0};

    AVAudioSourceNodeRenderBlock block() {
        return [this](bool *, const AudioTimeStamp *, AVAudioFrameCount frames, AudioBufferList *output) {
            // fetch_add reserves this render's frames, so each render continues where the last one
            // stopped, and frames past a channel's end are zero. Each output buffer is treated as
            // one float channel. Channels repeat by c % size, so one mono vector feeds both stereo
            // buffers.
            const std::size_t at = position.fetch_add(frames);
            for (UInt32 c = 0; c < output->mNumberBuffers; ++c) {
                auto *samples = static_cast<float *>(output->mBuffers[c].mData);
                for (AVAudioFrameCount i = 0; i < frames; ++i) {
                    const auto &channel = channels[c % channels.size()];
                    samples[i] = at + i < channel.size() ? channel[at + i] : 0.0f;
                }
            }
            return noErr;
        };
    }
};

std::vector<float> Tone(double frequency, double rate, std::size_t frames, float amplitude = 0.5f) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

std::shared_ptr<AVAudioFormat> Standard(double rate, UInt32 channels) {
    return AVAudioFormat::initStandardFormatWithSampleRate(rate, channels);
}

std::shared_ptr<AVAudioFormat> WithLayout(double rate, AudioChannelLayoutTag tag) {
    return AVAudioFormat::initStandardFormatWithSampleRate(rate, AVAudioChannelLayout::layoutWithLayoutTag(tag));
}

std::shared_ptr<AVAudioUnit> MakeConverterUnit() {
    // The handler writes the local by reference, so the result stays null unless the handler ran
    // before instantiation returned.
    std::shared_ptr<AVAudioUnit> unit;
    AVAudioUnit::instantiateWithComponentDescription(
        {kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple, 0, 0}, 0,
        [&](std::shared_ptr<AVAudioUnit> made, foundation::NSErrorPtr) { unit = std::move(made); });
    return unit;
}

class AVAudioEngineTest : public ::testing::Test {
protected:
    // Every added device is remembered, so TearDown removes it from the shared registry.
    std::shared_ptr<VirtualOutputDevice> addDevice(VirtualOutputDevice::Configuration configuration = {}) {
        auto device = VirtualOutputDevice::make(std::move(configuration));
        AudioDeviceRegistry::shared().addDevice(device);
        devices_.push_back(device->objectID());
        return device;
    }

    void SetUp() override { device = addDevice({.format = {48000, 2, kAudioChannelLayoutTag_Stereo}}); }

    void TearDown() override {
        // The engine is stopped before its devices are removed.
        if (engine)
            engine->stop();
        for (const AudioObjectID id : devices_)
            AudioDeviceRegistry::shared().removeDevice(id);
    }

    // source → mixer → output, the source in the given format.
    std::shared_ptr<AVAudioSourceNode> playThroughMixer(const std::shared_ptr<AVAudioFormat> &format) {
        engine = AVAudioEngine::init();
        source = AVAudioSourceNode::initWithRenderBlock(signal.block());
        engine->attachNode(source);
        engine->connect(source, engine->mainMixerNode(), format);
        engine->prepare();
        return source;
    }

    void start() {
        foundation::NSErrorPtr error;
        ASSERT_TRUE(engine->startAndReturnError(&error)) << (error ? error->description() : "");
    }

    std::shared_ptr<VirtualOutputDevice> device;
    std::shared_ptr<AVAudioEngine> engine;
    std::shared_ptr<AVAudioSourceNode> source;
    Signal signal;

private:
    std::vector<AudioObjectID> devices_;
};

TEST_F(AVAudioEngineTest, EqualFormatsPlayBitForBit) {
    // Four 512-frame cycles play exactly the 2048 frames of noise.
    signal.channels = Noise(3, 2048);
    playThroughMixer(WithLayout(48000, kAudioChannelLayoutTag_Stereo));
    start();
    ASSERT_EQ(device->runCycles(4), 4U);
    const auto played = device->recordedFrames();
    ASSERT_EQ(played.size(), 2U);
    // Exact equality: with matching formats, the mixer at unity gain neither resamples nor
    // rescales.
    EXPECT_EQ(played[0], signal.channels[0]);
    EXPECT_EQ(played[1], signal.channels[1]);
}

TEST_F(AVAudioEngineTest, ResampledToneKeepsItsFrequencyAndLength) {
    // Half a second at 44.1 kHz becomes 24000 frames at 48 kHz.
    const std::size_t frames = 44100 / 2;
    signal.channels = {Tone(1000, 44100, frames)};
    playThroughMixer(Standard(44100, 1));
    start();
    // 60 × 512 frames / 48000 = 0.64 s, enough for the whole tone plus silence.
    device->runCycles(60); // 0.64 s
    const auto played = device->recordedFrames();
    // Mono reaches both channels.
    EXPECT_EQ(played[0], played[1]);
    const auto &left = played[0];
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The 0.05 threshold finds where the tone is clearly audible. A first of 0 can mean "not
        // found" because sample 0 of the sine is 0.
        if (std::fabs(left[i]) > 0.05f) {
            if (first == 0)
                first = i;
            last = i;
        }
    }
    // Half a second at 48 kHz, from the start.
    EXPECT_NEAR(double(last - first), 24000, 4);
    EXPECT_LT(first, 4U);
    int changes = 0;
    for (std::size_t i = first + 1000; i < first + 22000; ++i)
        changes += (left[i - 1] < 0) != (left[i] < 0);
    // 21000 frames at 48 kHz last 0.4375 s, giving 875 crossings at 1 kHz.
    EXPECT_NEAR(changes, 2 * 1000 * 21000 / 48000.0, 2);
    float peak = 0;
    for (std::size_t i = first + 1000; i < first + 22000; ++i)
        peak = std::max(peak, std::fabs(left[i]));
    EXPECT_NEAR(peak, 0.5f, 0.005f);
}

// A source that leaves a record per render (the player does) must not be asked for a few frames at
// a time while the resampler fills a block of its own.
TEST_F(AVAudioEngineTest, AResamplingMixerPullsItsSourceAFewTimesPerCycle) {
    std::size_t pulls = 0, most = 0;
    engine = AVAudioEngine::init();
    source = AVAudioSourceNode::initWithRenderBlock(
        [&](bool *, const AudioTimeStamp *, AVAudioFrameCount frames, AudioBufferList *output) {
            ++pulls;
            for (UInt32 c = 0; c < output->mNumberBuffers; ++c)
                std::memset(output->mBuffers[c].mData, 0, frames * sizeof(float));
            return noErr;
        });
    engine->attachNode(source);
    engine->connect(source, engine->mainMixerNode(), Standard(44100, 2));
    start();
    // 2000 cycles let the resampler's pattern of pulls cycle through; no single cycle may pull the
    // source more than three times.
    for (int cycle = 0; cycle < 2000; ++cycle) {
        pulls = 0;
        device->runCycles(1);
        most = std::max(most, pulls);
    }
    EXPECT_LE(most, 3U);
}

TEST_F(AVAudioEngineTest, SurroundIsDownmixedToTheDevicesStereo) {
    const std::vector<float> levels{0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.06f}; // L R C LFE Ls Rs
    for (float level : levels)
        signal.channels.emplace_back(1024, level);
    playThroughMixer(WithLayout(48000, kAudioChannelLayoutTag_MPEG_5_1_A));
    start();
    device->runCycles(1);
    const auto played = device->recordedFrames();
    const float g = 0.70710678f;
    // Same coefficients as the converter downmix: L + g·C + g·Ls, with the LFE dropped.
    EXPECT_NEAR(played[0][100], 0.1f + g * 0.3f + g * 0.05f, 1e-6);
    EXPECT_NEAR(played[1][100], 0.2f + g * 0.3f + g * 0.06f, 1e-6);
}

TEST_F(AVAudioEngineTest, MixerEventsChangeExactlyTheFramesFromTheirSampleOn) {
    signal.channels = {std::vector<float>(4096, 0.5f)};
    playThroughMixer(Standard(48000, 2));
    const auto mixer = engine->mainMixerNode();
    const auto &unit = mixer->auAudioUnit();
    // The mixer's volume is parameter 0 on output scope, element 0.
    const auto volume = unit->parameterTree()->parameterWithID(0, kAudioUnitScope_Output, 0);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->value(), 1.0f);
    // Scheduled before start and placed by sample time: a 100-frame ramp back to 1.0 at frame
    // 1500, and a jump to 0.25 at frame 700. The later event is scheduled first, so the result
    // must not depend on the order of the calls.
    unit->scheduleParameterBlock()(1500, 100, volume->address(), 1.0f);
    unit->scheduleParameterBlock()(700, 0, volume->address(), 0.25f);
    start();
    device->runCycles(4);
    const auto played = device->recordedFrames()[0];
    EXPECT_EQ(played[699], 0.5f);
    EXPECT_EQ(played[700], 0.125f);
    EXPECT_EQ(played[1499], 0.125f);
    // Ramp step k, at frame 1500 + k − 1, gives volume 0.25 + 0.75·k/100: k = 1 at frame 1500 and
    // k = 50 at frame 1549, each times the 0.5 signal.
    EXPECT_FLOAT_EQ(played[1500], 0.5f * (0.25f + 0.75f / 100));
    EXPECT_FLOAT_EQ(played[1549], 0.5f * (0.25f + 0.75f * 50 / 100));
    EXPECT_EQ(played[1599], 0.5f); // the ramp ends on its value
    EXPECT_EQ(played[2047], 0.5f);
    // value still reads 1.0, the value the ramp ended on.
    EXPECT_EQ(volume->value(), 1.0f);

    // A time already past applies at the next cycle's start; a stop drops what still waits.
    unit->scheduleParameterBlock()(0, 0, volume->address(), 0.5f);
    unit->scheduleParameterBlock()(1'000'000, 0, volume->address(), 0.0f);
    device->runCycles(1);
    // Frame 2048 starts the fifth cycle; the past-due event makes it 0.5 × 0.5 = 0.25.
    EXPECT_EQ(device->recordedFrames()[0][2048], 0.25f);
    engine->stop();
    start();
    device->clearRecording();
    // Resets the signal so the next cycle again reads the constant 0.5 from its start.
    signal.position = 0;
    device->runCycles(1);
    EXPECT_EQ(mixer->outputVolume(), 0.5f);
    // The far-future event to 0 was dropped by the stop, so the volume stays 0.5 and gives 0.25
    // rather than silence.
    EXPECT_EQ(device->recordedFrames()[0][511], 0.25f);
}

TEST_F(AVAudioEngineTest, LastRenderTimeIsTheDevicesTimeOnceRendered) {
    // A device with a 48-frame latency and a fixed starting host time, so the stamps can be
    // predicted.
    device = addDevice({.format = {48000, 2, 0}, .latency = 48, .steppedStartHostTime = 7'000'000'000});
    signal.channels = {std::vector<float>(16, 0.0f)};
    playThroughMixer(Standard(48000, 2));
    ASSERT_TRUE(engine->setOutputDeviceID(device->objectID()));
    const auto mixer = engine->mainMixerNode();
    EXPECT_EQ(mixer->lastRenderTime(), nullptr);
    start();
    // Starting alone gives no render time; one appears only after a cycle has rendered.
    EXPECT_EQ(mixer->lastRenderTime(), nullptr);
    device->runCycles(2);
    const auto time = mixer->lastRenderTime();
    ASSERT_TRUE(time);
    const auto stamps = device->recordedTimeStamps();
    ASSERT_EQ(stamps.size(), 2U);
    EXPECT_TRUE(time->isSampleTimeValid() && time->isHostTimeValid());
    // The second cycle starts 512 frames in.
    EXPECT_EQ(time->sampleTime(), 512);
    EXPECT_EQ(time->hostTime(), stamps[1].mHostTime);
    // Matches 512 frames at 48 kHz, 10,666,667 in host-time units after the start, plus 1,000,000
    // for the 48-frame latency.
    EXPECT_EQ(stamps[1].mHostTime, 7'000'000'000u + 10'666'667u + 1'000'000u);
    EXPECT_EQ(time->sampleRate(), 48000);
    EXPECT_EQ(source->lastRenderTime()->hostTime(), stamps[1].mHostTime);
}

TEST_F(AVAudioEngineTest, OutputNodeVolumeScalesAllOrOneChannel) {
    signal.channels = {std::vector<float>(4096, 0.5f)};
    playThroughMixer(Standard(48000, 2));
    const AudioUnit unit = engine->outputNode()->audioUnit();
    AudioUnitParameterValue value = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 1.0f);
    // Element 0 scales every channel and element 2 scales only the second.
    EXPECT_EQ(AudioUnitSetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    EXPECT_EQ(AudioUnitSetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 2, 0.5f, 0), noErr);
    // Element 3 does not exist for stereo, and values that are NaN or outside 0…1 are refused.
    const struct {
        AudioUnitElement element;
        float value;
        OSStatus status;
    } failures[] = {
        {3, 0.5f, kAudioUnitErr_InvalidElement},
        {0, NAN, kAudioUnitErr_InvalidParameterValue},
        {1, 1.5f, kAudioUnitErr_InvalidParameterValue},
        {1, -0.1f, kAudioUnitErr_InvalidParameterValue},
    };
    for (const auto &failure : failures)
        EXPECT_EQ(AudioUnitSetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, failure.element,
                                        failure.value, 0),
                  failure.status);
    EXPECT_EQ(AudioUnitGetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 3, &value),
              kAudioUnitErr_InvalidElement);
    ASSERT_EQ(AudioUnitGetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 2, &value), noErr);
    EXPECT_EQ(value, 0.5f);
    start();
    device->runCycles(1);
    const auto played = device->recordedFrames();
    // Left: 0.5 × 0.5 = 0.25. Right: the 0.5 of element 2 applies on top, giving 0.125.
    EXPECT_EQ(played[0][10], 0.25f);
    EXPECT_EQ(played[1][10], 0.125f);
}

TEST_F(AVAudioEngineTest, ConverterUnitPropertiesChooseTheResampler) {
    const auto converter = MakeConverterUnit();
    ASSERT_TRUE(converter);
    const AudioUnit unit = converter->audioUnit();
    UInt32 value = 0, size = sizeof value;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0, &value, &size),
              noErr);
    // Defaults: high render quality and normal complexity.
    EXPECT_EQ(value, kRenderQuality_High);
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRateConverterComplexity, kAudioUnitScope_Global, 0,
                                   &value, &size),
              noErr);
    EXPECT_EQ(value, kAudioUnitSampleRateConverterComplexity_Normal);

    auto set = [&](AudioUnitPropertyID id, UInt32 v, UInt32 bytes = 4, AudioUnitElement element = 0) {
        return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, element, &v, bytes);
    };
    // An unknown value, a 2-byte size, an unknown property and element 1 of global scope are each
    // refused.
    EXPECT_EQ(set(kAudioUnitProperty_RenderQuality, 0x10), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(set(kAudioUnitProperty_SampleRateConverterComplexity, FourCC("fast")),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(set(kAudioUnitProperty_RenderQuality, kRenderQuality_Max, 2), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(set(27, 0), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(set(kAudioUnitProperty_RenderQuality, kRenderQuality_Max, 4, 1), kAudioUnitErr_InvalidElement);

    // Each row sets the complexity before the quality. With "norm", the quality picks the grade
    // from SOXR_LQ (for both Min and Low) up to SOXR_VHQ. "line" with Max still gives SOXR_QQ,
    // "bats" with Min still gives SOXR_VHQ, and "minp" adds the minimum-phase flag.
    const struct {
        UInt32 complexity, quality;
        unsigned long recipe, flags;
    } recipes[] = {
        {FourCC("line"), kRenderQuality_Max, SOXR_QQ, 0},
        {FourCC("norm"), kRenderQuality_Min, SOXR_LQ, 0},
        {FourCC("norm"), kRenderQuality_Low, SOXR_LQ, 0},
        {FourCC("norm"), kRenderQuality_Medium, SOXR_MQ, 0},
        {FourCC("norm"), kRenderQuality_High, SOXR_HQ, 0},
        {FourCC("norm"), kRenderQuality_Max, SOXR_VHQ, 0},
        {FourCC("bats"), kRenderQuality_Min, SOXR_VHQ, 0},
        {FourCC("minp"), kRenderQuality_Medium, SOXR_MQ, SOXR_MINIMUM_PHASE},
    };
    for (const auto &r : recipes) {
        ASSERT_EQ(set(kAudioUnitProperty_SampleRateConverterComplexity, r.complexity), noErr);
        ASSERT_EQ(set(kAudioUnitProperty_RenderQuality, r.quality), noErr);
        EXPECT_EQ(converter->resamplerRecipe(), (soxr::Recipe{r.recipe, r.flags})) << r.quality;
    }

    // An unsupported effect is reported through the handler as a null unit and an error.
    AVAudioUnit::instantiateWithComponentDescription(
        {kAudioUnitType_Effect, FourCC("dely"), kAudioUnitManufacturer_Apple, 0, 0}, 0,
        [](std::shared_ptr<AVAudioUnit> made, foundation::NSErrorPtr error) {
            EXPECT_FALSE(made);
            EXPECT_TRUE(error);
        });
}

// source (44.1 kHz) → converter → zero-band EQ → mixer → output (48 kHz), as the player builds it.
TEST_F(AVAudioEngineTest, ConverterAndEqualizerPlayOnThroughChangesWhileRunning) {
    // Two seconds of tone outlast the 50 cycles, about 0.53 s at 48 kHz.
    signal.channels = {Tone(1000, 44100, 44100 * 2)};
    playThroughMixer(Standard(44100, 1));
    const auto mixer = engine->mainMixerNode();
    const auto converter = MakeConverterUnit();
    const auto equalizer = AVAudioUnitEQ::initWithNumberOfBands(0);
    ASSERT_TRUE(equalizer);
    // Only an equalizer with zero bands can be made.
    EXPECT_FALSE(AVAudioUnitEQ::initWithNumberOfBands(2));
    test_support::RealTimeHarness harness;
    // The harness observes every cycle, counting locks, waits, allocations and frees made inside
    // it.
    device->setCycleObserver(&harness);
    start();
    device->runCycles(10); // the mixer resamples

    // Rewiring while running: the converter and the equalizer go in between.
    engine->disconnectNodeInput(mixer);
    engine->attachNode(converter);
    engine->attachNode(equalizer);
    const auto bus = Standard(48000, 2);
    engine->connect(equalizer, mixer, bus);
    engine->connect(converter, equalizer, bus);
    engine->connect(source, converter, Standard(44100, 1));
    EXPECT_EQ(engine->inputConnectionPointForNode(mixer, 0)->node, equalizer);
    device->runCycles(20);
    // A quality change while running, and volume events.
    const UInt32 quality = kRenderQuality_Max;
    ASSERT_EQ(AudioUnitSetProperty(converter->audioUnit(), kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0,
                                   &quality, sizeof quality),
              noErr);
    const auto &unit = mixer->auAudioUnit();
    const auto time = mixer->lastRenderTime();
    // A 300-frame ramp to 0.5, 2000 frames after the last render. At half volume the 0.5 tone
    // still peaks above the 0.2 checked below.
    unit->scheduleParameterBlock()(time->sampleTime() + 2000, 300, 0, 0.5f);
    device->runCycles(20);
    device->setCycleObserver(nullptr);

    // The tone went on: every cycle holds it, but the one that the new resampler's start shares.
    const auto played = device->recordedFrames()[0];
    // Cycle 10 is the first after the rewiring, where the new resampler starts.
    for (std::size_t cycle = 1; cycle < 50; ++cycle) {
        if (cycle == 10)
            continue;
        float peak = 0;
        for (std::size_t i = cycle * 512; i < (cycle + 1) * 512; ++i)
            peak = std::max(peak, std::fabs(played[i]));
        EXPECT_GT(peak, 0.2f) << cycle;
    }
    const auto counts = harness.counts();
    EXPECT_EQ(counts.cycles, 50U);
    // Nothing on the render path may take a lock or wait, even while the graph and quality change.
    EXPECT_EQ(counts.locks, 0U);
    EXPECT_EQ(counts.waits, 0U);
    // The allocation checks below are skipped where allocations cannot be counted.
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    EXPECT_EQ(counts.allocations, 0U);
    EXPECT_EQ(counts.frees, 0U);
}

TEST_F(AVAudioEngineTest, HarnessCountsWhatACycleDoes) {
    std::mutex mutex;
    engine = AVAudioEngine::init();
    source = AVAudioSourceNode::initWithRenderBlock(
        [&](bool *, const AudioTimeStamp *, AVAudioFrameCount frames, AudioBufferList *output) {
            // The lock and the vector are there on purpose, so each cycle has one lock, one
            // allocation and one free to count.
            std::lock_guard lock(mutex);
            const std::vector<float> silence(frames);
            for (UInt32 c = 0; c < output->mNumberBuffers; ++c)
                std::memcpy(output->mBuffers[c].mData, silence.data(), frames * sizeof(float));
            return noErr;
        });
    engine->attachNode(source);
    engine->connect(source, engine->mainMixerNode(), Standard(48000, 2));
    start();
    test_support::RealTimeHarness harness;
    device->setCycleObserver(&harness);
    device->runCycles(3);
    device->setCycleObserver(nullptr);
    // Taken after observing stopped, so the harness must not count it.
    std::lock_guard outside(mutex); // not counted: no cycle runs
    const auto counts = harness.counts();
    EXPECT_EQ(counts.cycles, 3U);
    EXPECT_EQ(counts.locks, 3U);
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    EXPECT_EQ(counts.allocations, 3U);
    EXPECT_EQ(counts.frees, 3U);
}

TEST_F(AVAudioEngineTest, ZeroBandEqualizerAppliesItsGlobalGainUnlessBypassed) {
    struct Case {
        const char *name;
        float gain;
        bool bypass;
        float factor;
    };
    // Factor = 10^(dB/20): −6.0206 gives 0.5 and 12 gives 3.98107. 100 is clamped to 24 (15.8489)
    // and −200 to −96 (1.58489e-5).
    const std::vector<Case> cases{
        {"0 dB is bit for bit", 0, false, 1},
        {"-6 dB halves", -6.0206F, false, 0.5F},
        {"+12 dB", 12, false, 3.98107F},
        {"bypassed ignores the gain", -20, true, 1},
        {"clamped to +24 dB", 100, false, 15.8489F},
        {"clamped to -96 dB", -200, false, 1.58489e-5F},
    };
    signal.channels = Noise(2, 48000);
    engine = AVAudioEngine::init();
    source = AVAudioSourceNode::initWithRenderBlock(signal.block());
    const auto equalizer = AVAudioUnitEQ::initWithNumberOfBands(0);
    engine->attachNode(source);
    engine->attachNode(equalizer);
    engine->connect(equalizer, engine->mainMixerNode(), Standard(48000, 2));
    engine->connect(source, equalizer, Standard(48000, 2));
    start();
    // One cycle per case: each setting holds from the next cycle on.
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        equalizer->setGlobalGain(entry.gain);
        equalizer->setBypass(entry.bypass);
        // Signal and recording both begin at frame 0, so recorded frame i is compared with signal
        // frame i.
        const std::size_t from = device->recordedFrames()[0].size();
        device->runCycles(1);
        for (UInt32 c = 0; c < 2; ++c) {
            const std::vector<float> played = device->recordedFrames()[c];
            ASSERT_GT(played.size(), from);
            for (std::size_t i = from; i < played.size(); ++i) {
                const float expected = signal.channels[c][i] * entry.factor;
                // Unity factors must match bit for bit; other factors must match within a relative
                // 1e-4.
                if (entry.factor == 1)
                    ASSERT_EQ(played[i], expected) << "frame " << i;
                else
                    ASSERT_NEAR(played[i], expected, std::fabs(expected) * 1e-4F) << "frame " << i;
            }
        }
    }
}

TEST(AVAudioUnitEQ, TheGlobalGainIsAParameterAndTheFullState) {
    const auto equalizer = AVAudioUnitEQ::initWithNumberOfBands(0);
    const auto &unit = equalizer->auAudioUnit();
    ASSERT_TRUE(unit && unit->parameterTree());
    // The global gain sits at address 0, ranging from −96 to +24 dB.
    const auto gain = unit->parameterTree()->parameterWithAddress(0);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->displayName(), "Global Gain");
    EXPECT_EQ(gain->minValue(), -96);
    EXPECT_EQ(gain->maxValue(), 24);
    EXPECT_EQ(gain->unit(), kAudioUnitParameterUnit_Decibels);
    EXPECT_EQ(gain->defaultValue(), 0);
    EXPECT_EQ(gain->value(), 0);
    gain->setValue(-3);
    EXPECT_EQ(equalizer->globalGain(), -3);
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(
        AudioUnitGetParameter(equalizer->audioUnit(), kAUNBandEQParam_GlobalGain, kAudioUnitScope_Global, 0, &value),
        noErr);
    EXPECT_EQ(value, -3);
    // 30 dB lies above the +24 dB maximum, so it is refused.
    EXPECT_EQ(
        AudioUnitSetParameter(equalizer->audioUnit(), kAUNBandEQParam_GlobalGain, kAudioUnitScope_Global, 0, 30, 0),
        kAudioUnitErr_InvalidParameterValue);

    EXPECT_EQ(unit->fullState(), (foundation::Dictionary{{"globalGain", -3.0}}));
    // Keys other than globalGain are ignored.
    EXPECT_TRUE(unit->setFullState({{"globalGain", 4.5}, {"somethingElse", "ignored"}}));
    EXPECT_EQ(equalizer->globalGain(), 4.5F);
    // A damaged state changes nothing.
    for (const foundation::Value &bad : {foundation::Value("loud"), foundation::Value(25.0),
                                         foundation::Value(std::nan("")), foundation::Value(-96.5)}) {
        foundation::NSErrorPtr error;
        EXPECT_FALSE(unit->setFullState({{"globalGain", bad}}, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_EQ(equalizer->globalGain(), 4.5F);
    }
    bool answered = false;
    // The handler runs before the request returns, with no view controller.
    unit->requestViewControllerWithCompletionHandler([&](std::shared_ptr<void> viewController) {
        answered = true;
        EXPECT_FALSE(viewController);
    });
    EXPECT_TRUE(answered);
}

TEST_F(AVAudioEngineTest, DeviceChangesStopTheEngineAndPostOneNotificationEach) {
    auto other = addDevice({.uid = "other"});
    signal.channels = {std::vector<float>(16, 0.0f)};
    playThroughMixer(Standard(48000, 2));
    // Counts the configuration-change notifications the engine posts.
    ConfigurationChanges changes(*engine);
    auto restart = [&] {
        start();
        EXPECT_TRUE(engine->isRunning());
    };
    int expected = 0;
    // Each change must post exactly one more notification and leave the engine stopped.
    auto expectChange = [&](const char *what) {
        SCOPED_TRACE(what);
        ++expected;
        ASSERT_TRUE(changes.waitForCount(expected));
        EXPECT_FALSE(engine->isRunning());
    };

    restart();
    device->setSampleRate(96000);
    expectChange("a rate change");
    // The rate change reaches the output node's format.
    EXPECT_EQ(engine->outputNode()->outputFormatForBus(0)->sampleRate(), 96000);

    restart();
    ASSERT_TRUE(engine->setOutputDeviceID(other->objectID()));
    expectChange("a new device id");
    EXPECT_EQ(engine->outputDeviceID(), other->objectID());
    foundation::NSErrorPtr error;
    // An unknown device id is refused with a bad-device error.
    EXPECT_FALSE(engine->outputNode()->auAudioUnit()->setDeviceID(12345678, &error));
    EXPECT_EQ(error->code(), kAudioHardwareBadDeviceError);

    restart();
    AudioDeviceRegistry::shared().removeDevice(other->objectID());
    expectChange("the removal of its device");
    // When its device is removed, the engine falls back to the default device.
    EXPECT_EQ(engine->outputDeviceID(), device->objectID()); // back to the default

    auto third = addDevice({.uid = "third"});
    restart();
    ASSERT_EQ(AudioDeviceRegistry::shared().setDefaultOutputDevice(third->objectID()), noErr);
    expectChange("a new default");
    EXPECT_EQ(engine->outputDeviceID(), third->objectID());

    restart();
    third->raiseConfigurationChange();
    expectChange("a configuration change");

    // A change stops only an engine started before it.
    ASSERT_TRUE(engine->setOutputDeviceID(device->objectID()));
    restart();
    ASSERT_TRUE(changes.waitForCount(++expected));
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(changes.count(), expected);
    // Notifications arrive on a thread other than the one that made the change.
    EXPECT_FALSE(changes.cameOnCallerThread());
}

TEST_F(AVAudioEngineTest, StartFailsWithoutADeviceAndWithTheDevicesStatus) {
    signal.channels = {std::vector<float>(16, 0.0f)};
    playThroughMixer(Standard(48000, 2));
    // The next start fails with this status, reported in the OSStatus domain.
    device->failNextStart(kAudioDevicePermissionsError);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(engine->startAndReturnError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), kAudioDevicePermissionsError);

    // With no device left, the output id is unknown and the output format falls back to 44.1 kHz.
    AudioDeviceRegistry::shared().removeDevice(device->objectID());
    EXPECT_EQ(engine->outputDeviceID(), kAudioObjectUnknown);
    EXPECT_EQ(engine->outputNode()->outputFormatForBus(0)->sampleRate(), 44100);
    EXPECT_FALSE(engine->startAndReturnError(&error));
    EXPECT_EQ(error->code(), kAudioHardwareBadDeviceError);
}

TEST_F(AVAudioEngineTest, PacedStopReturnsAfterTheRunningCycle) {
    // A paced device runs cycles in real time, each 128 frames, about 2.67 ms at 48 kHz.
    device = addDevice({.format = {48000, 2, 0}, .bufferFrameSize = 128, .paced = true});
    std::atomic<int> rendering{0};
    std::atomic<int> cycles{0};
    engine = AVAudioEngine::init();
    ASSERT_TRUE(engine->setOutputDeviceID(device->objectID()));
    source = AVAudioSourceNode::initWithRenderBlock(
        [&](bool *, const AudioTimeStamp *, AVAudioFrameCount, AudioBufferList *output) {
            ++rendering;
            for (UInt32 c = 0; c < output->mNumberBuffers; ++c)
                std::memset(output->mBuffers[c].mData, 0, output->mBuffers[c].mDataByteSize);
            // The sleep widens the window in which the stop can land mid-render.
            std::this_thread::sleep_for(500us);
            ++cycles;
            --rendering;
            return noErr;
        });
    engine->attachNode(source);
    engine->connect(source, engine->mainMixerNode(), Standard(48000, 2));
    start();
    // Waits up to about 2 s for five cycles to render.
    for (int i = 0; i < 2000 && cycles < 5; ++i)
        std::this_thread::sleep_for(1ms);
    engine->stop();
    // Stop must wait for the render in flight, so no render is left half done.
    EXPECT_EQ(rendering.load(), 0);
    const int stopped = cycles.load();
    EXPECT_GE(stopped, 5);
    std::this_thread::sleep_for(10ms);
    // No cycle may start after stop returns.
    EXPECT_EQ(cycles.load(), stopped);
}

} // namespace
