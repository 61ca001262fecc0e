#include "tests/engine/player/PlayerTestSupport.h"

#include "platform/avfaudio/AVAudioUnit.h"
#include "platform/avfaudio/AVAudioUnitEQ.h"
#include "tests/support/realtime/RealTimeHarness.h"

#include <gtest/gtest.h>

namespace player_tests {
namespace {

class RealTimeTest : public PlayerTest {};

// Every cycle of a run through the player's own paths (a gapless join, resampling, pause, seek,
// immediate enqueue, end of audio) and the application's converter and equalizer: no allocation,
// no lock, no wait.
TEST_F(RealTimeTest, RenderCyclesAllocateNothingAndTakeNoLock) {
    replaceDevice({.format = {48000, 2, kAudioChannelLayoutTag_Stereo}});
    makePlayer();
    std::shared_ptr<avfaudio::AVAudioUnit> converter;
    avfaudio::AVAudioUnit::instantiateWithComponentDescription(
        {kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter, kAudioUnitManufacturer_Apple, 0, 0}, 0,
        [&](std::shared_ptr<avfaudio::AVAudioUnit> made, foundation::NSErrorPtr) { converter = std::move(made); });
    const auto equalizer = avfaudio::AVAudioUnitEQ::initWithNumberOfBands(0);
    ASSERT_TRUE(converter && equalizer);
    player->modifyProcessingGraph([&](const std::shared_ptr<avfaudio::AVAudioEngine> &engine) {
        const auto bus = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(48000, 2);
        engine->attachNode(converter);
        engine->attachNode(equalizer);
        engine->disconnectNodeOutput(player->sourceNode());
        engine->connect(equalizer, engine->mainMixerNode(), bus);
        engine->connect(converter, equalizer, bus);
        engine->connect(player->sourceNode(), converter, player->sourceNode()->outputFormatForBus(0));
    });

    test_support::RealTimeHarness harness;
    device->setCycleObserver(&harness);
    const auto a = TestDecoder::make({.frames = 20000, .seed = 1});
    const auto b = TestDecoder::make({.frames = 60000, .seed = 2});
    play();
    enqueue(a);
    enqueue(b);
    ASSERT_TRUE(stepUntil([&] {
        return !delegate->messagesNamed("renderingStarted").empty() &&
               delegate->messagesNamed("renderingStarted").back().decoder == b;
    }));
    ASSERT_TRUE(player->pause());
    device->runCycles(5);
    ASSERT_TRUE(player->resume());
    step(5);
    ASSERT_TRUE(player->seekToFrame(1000));
    ASSERT_TRUE(WaitUntil([&] { return (flags() & kmr::AudioPlayer::Flags::drainRequired) != 0; }));
    step(20);
    enqueue(TestDecoder::make({.frames = 10000, .seed = 3}), true);
    ASSERT_TRUE(stepUntil([&] { return !delegate->messagesNamed("endOfAudio").empty(); }))
        << delegate->describe() << "; " << whyNotReady();
    device->setCycleObserver(nullptr);

    EXPECT_EQ(delegate->messagesNamed("decoderCanceled").size(), 1U);
    // The harness saw every cycle the device ran; how many those were depends on when the messages
    // stepped for came, but they carried at least the audio of the first and the immediate decoder,
    // resampled to 48 kHz, and the thirty cycles stepped in between.
    const auto counts = harness.counts();
    EXPECT_EQ(counts.cycles * kCycle, device->recordedFrameCount());
    EXPECT_GE(counts.cycles, (20000 + 10000) * 48000 / 44100 / kCycle + 30);
    EXPECT_EQ(counts.locks, 0U);
    EXPECT_EQ(counts.waits, 0U);
    SKIP_WITHOUT_ALLOCATION_COUNTING();
    EXPECT_EQ(counts.allocations, 0U);
    EXPECT_EQ(counts.frees, 0U);
}

} // namespace
} // namespace player_tests
