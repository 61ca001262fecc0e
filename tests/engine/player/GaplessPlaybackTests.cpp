#include "tests/engine/player/PlayerTestSupport.h"

#include "platform/avfaudio/AVAudioUnit.h"
#include "platform/avfaudio/AVAudioUnitEQ.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace player_tests {
namespace {

// The host time of frame `offset` of a cycle, as the player computes it (rate scalar 1).
std::uint64_t HostTimeWithin(std::uint64_t cycleHostTime, std::size_t offset, double rate = 44100) {
    return cycleHostTime + static_cast<std::uint64_t>(double(offset) / rate * 1e9);
}

class GaplessPlaybackTest : public PlayerTest {};

TEST_F(GaplessPlaybackTest, DecodersOfOneFormatPlayAsTheConcatenationOfTheirSamples) {
    const struct {
        const char *name;
        std::int64_t first, second;
    } cases[] = {
        {"a first decoder shorter than a chunk", 1500, 3000},
        {"the second's first frame 100 frames into a cycle", 3 * 512 + 100, 2000},
        {"a first decoder of whole chunks, longer than the ring", 20480, 1000},
    };
    for (const auto &pair : cases) {
        SCOPED_TRACE(pair.name);
        oslog::CaptureSink log;
        device->stopAllIO();
        device->clearRecording();
        makePlayer();
        const auto a = TestDecoder::make({.frames = pair.first, .seed = 1});
        const auto b = TestDecoder::make({.frames = pair.second, .seed = 2});
        play();
        enqueue(a);
        enqueue(b);
        const std::size_t total = std::size_t(pair.first + pair.second);
        step(total / kCycle + 3);
        ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe() << "; " << whyNotReady();
        // Sent after its timed block was scheduled, which may run first.
        ASSERT_TRUE(delegate->waitFor("renderingWillComplete", b));

        const auto recorded = device->recordedFrames();
        EXPECT_EQ(Slice(recorded, 0, total), Concatenated({a->samples(0, pair.first), b->samples(0, pair.second)}));
        EXPECT_TRUE(IsSilent(recorded, total, recorded[0].size()));
        EXPECT_FALSE(log.contains(oslog::Level::debug, "Non-gapless join"));

        const auto willComplete = delegate->messagesNamed("renderingWillComplete");
        const auto willStart = delegate->messagesNamed("renderingWillStart");
        ASSERT_EQ(willStart.size(), 2U);
        ASSERT_EQ(willComplete.size(), 2U);
        EXPECT_EQ(willStart[0].hostTime, cycleHostTime(0));
        const std::size_t joinCycle = std::size_t(pair.first) / kCycle, joinOffset = std::size_t(pair.first) % kCycle;
        const std::uint64_t join = HostTimeWithin(cycleHostTime(joinCycle), joinOffset);
        // Told ahead of rendering, these are foreseen from an earlier cycle, whose host time the device
        // rounds on its own: within a nanosecond.
        const auto near = [](std::uint64_t told, std::uint64_t expected) {
            return std::max(told, expected) - std::min(told, expected) <= 1;
        };
        EXPECT_PRED2(near, willComplete[0].hostTime, join);
        EXPECT_PRED2(near, willStart[1].hostTime, join);
        EXPECT_PRED2(near, willComplete[1].hostTime, HostTimeWithin(cycleHostTime(total / kCycle), total % kCycle));
        if (joinOffset == 100) {
            EXPECT_EQ(join - cycleHostTime(joinCycle), 2'267'573U);
        }

        // Each context sends its messages in order: sharing the join's cycle, will-complete comes
        // before will-start on the event thread; at their host time the end of the first, then now
        // playing and the start of the second on the events queue.
        const auto names = [&](const std::string &context, const std::string &prefix) {
            std::vector<std::string> found;
            for (const Message &message : delegate->messages()) {
                if (message.context != context || !message.name.starts_with(prefix))
                    continue;
                const auto index = message.decoder == a ? " 0" : message.decoder == b ? " 1" : "";
                found.push_back(message.name + index);
            }
            return found;
        };
        EXPECT_EQ(names("event thread", "decoding"),
                  (std::vector<std::string>{"decodingStarted 0", "decodingComplete 0", "decodingStarted 1",
                                            "decodingComplete 1"}));
        EXPECT_EQ(names("event thread", "rendering"),
                  (std::vector<std::string>{"renderingWillStart 0", "renderingWillComplete 0", "renderingWillStart 1",
                                            "renderingWillComplete 1"}));
        EXPECT_EQ(names("events queue", ""),
                  (std::vector<std::string>{"nowPlayingChanged 0", "renderingStarted 0", "renderingComplete 0",
                                            "nowPlayingChanged 1", "renderingStarted 1", "renderingComplete 1",
                                            "nowPlayingChanged", "endOfAudio"}));
        releasePlayer();
    }
}

TEST_F(GaplessPlaybackTest, ADecoderOfAnotherRateIsHeardAfterOneRebuildOfTheGraph) {
    oslog::CaptureSink log;
    makePlayer();
    const auto a = TestDecoder::make({.frames = 5000, .seed = 1});
    const auto b = TestDecoder::make({.frames = 7000, .seed = 2});
    const auto c = TestDecoder::make({.sampleRate = 48000, .frames = 4800, .seed = 3});
    play();
    enqueue(a);
    enqueue(b);
    enqueue(c);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }));

    const auto recorded = device->recordedFrames();
    EXPECT_EQ(Slice(recorded, 0, 12000), Concatenated({a->samples(0, 5000), b->samples(0, 7000)}));
    // The third plays after the second's last frame, resampled to the device's 44.1 kHz.
    std::size_t first = recorded[0].size(), last = 0;
    for (std::size_t i = 12000; i < recorded[0].size(); ++i) {
        if (std::fabs(recorded[0][i]) > 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    }
    EXPECT_NEAR(double(last + 1 - first), 4800 * 44100.0 / 48000, 64);

    std::size_t rebuilds = 0, nonGapless = 0;
    for (const auto &entry : log.entries()) {
        rebuilds += entry.message.starts_with("Reconfiguring audio processing graph");
        nonGapless += entry.message.starts_with("Non-gapless join");
    }
    EXPECT_EQ(rebuilds, 1U);
    EXPECT_EQ(nonGapless, 1U);
    EXPECT_EQ(player->sourceNode()->outputFormatForBus(0)->sampleRate(), 48000);

    // The third is heard only after the second has been rendered out, as each context tells it: the
    // event thread as it renders, the events queue at the host times. The two run apart, so a message
    // of one is not ordered against a message of the other.
    const auto inOrder = [&](const std::string &context, const std::string &earlier, const std::string &later) {
        std::vector<std::string> names;
        for (const Message &message : delegate->messages())
            if (message.context == context)
                names.push_back(message.name + (message.decoder == b ? " 1" : message.decoder == c ? " 2" : ""));
        const auto first = std::find(names.begin(), names.end(), earlier);
        return first != names.end() && std::find(first, names.end(), later) != names.end();
    };
    EXPECT_TRUE(inOrder("event thread", "renderingWillComplete 1", "renderingWillStart 2")) << delegate->describe();
    EXPECT_TRUE(inOrder("events queue", "renderingComplete 1", "renderingStarted 2")) << delegate->describe();
}

TEST_F(GaplessPlaybackTest, APairResampledTo48kHzJoinsAndLastsItsFrames) {
    replaceDevice({.format = {48000, 2, 0}});
    makePlayer();
    const auto a = TestDecoder::make({.frames = 22050, .seed = 1});
    const auto b = TestDecoder::make({.frames = 22050, .seed = 2});
    play();
    enqueue(a);
    enqueue(b);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }));
    // The end is reported once the resampler has taken the last frames from the ring; they come out
    // of it in the cycles after.
    device->runCycles(4);

    const auto recorded = device->recordedFrames();
    // Past the last frame the resampler's filter rings out below the level counted here.
    std::size_t first = recorded[0].size(), last = 0, longestSilence = 0, silence = 0;
    for (std::size_t i = 0; i < recorded[0].size(); ++i) {
        if (std::fabs(recorded[0][i]) > 0.01f || std::fabs(recorded[1][i]) > 0.01f) {
            first = std::min(first, i);
            last = i;
            if (first < i)
                longestSilence = std::max(longestSilence, silence);
            silence = 0;
        } else {
            ++silence;
        }
    }
    // (A + B) × 48000 / 44100 frames, give or take the resampler's delay, and nothing missing at the join.
    EXPECT_LT(first, 64U);
    EXPECT_NEAR(double(last + 1 - first), 44100 * 48000.0 / 44100, 64);
    EXPECT_LT(longestSilence, 4U);
}

std::shared_ptr<avfaudio::AVAudioUnit> MakeConverterUnit() {
    std::shared_ptr<avfaudio::AVAudioUnit> unit;
    avfaudio::AVAudioUnit::instantiateWithComponentDescription(
        {kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple, 0, 0}, 0,
        [&](std::shared_ptr<avfaudio::AVAudioUnit> made, foundation::NSErrorPtr) { unit = std::move(made); });
    return unit;
}

TEST_F(GaplessPlaybackTest, ANewFormatBehindTheApplicationsNodesAsksTheDelegateForTheNodeToFeed) {
    makePlayer();
    const auto converter = MakeConverterUnit();
    const auto equalizer = avfaudio::AVAudioUnitEQ::initWithNumberOfBands(0);
    ASSERT_TRUE(converter && equalizer);
    const auto bus = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
    player->modifyProcessingGraph([&](const std::shared_ptr<avfaudio::AVAudioEngine> &engine) {
        const auto mixer = engine->mainMixerNode();
        engine->attachNode(converter);
        engine->attachNode(equalizer);
        engine->disconnectNodeOutput(player->sourceNode());
        engine->connect(equalizer, mixer, bus);
        engine->connect(converter, equalizer, bus);
        engine->connect(player->sourceNode(), converter, player->sourceNode()->outputFormatForBus(0));
    });
    delegate->reconfigure = [&](const std::shared_ptr<avfaudio::AVAudioEngine> &,
                                const std::shared_ptr<avfaudio::AVAudioFormat> &) { return converter; };

    const auto a = TestDecoder::make({.frames = 3000, .seed = 1});
    const auto b = TestDecoder::make({.sampleRate = 48000, .frames = 4800, .seed = 2});
    play();
    enqueue(a);
    enqueue(b);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }));

    const auto reconfigured = delegate->messagesNamed("reconfigureProcessingGraph");
    ASSERT_EQ(reconfigured.size(), 1U);
    EXPECT_EQ(reconfigured[0].context, "decoding thread");
    const auto engine = player->sourceNode()->engine();
    const auto fed = engine->outputConnectionPointsForNode(player->sourceNode(), 0);
    ASSERT_EQ(fed.size(), 1U);
    EXPECT_EQ(fed[0].node, converter);
    EXPECT_EQ(converter->inputFormatForBus(0)->sampleRate(), 48000);
    EXPECT_EQ(Slice(device->recordedFrames(), 0, 3000), a->samples(0, 3000));
    EXPECT_FALSE(IsSilent(device->recordedFrames(), 3000, device->recordedFrameCount()));
}

} // namespace
} // namespace player_tests
