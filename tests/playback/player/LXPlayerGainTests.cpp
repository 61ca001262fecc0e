#include "playback/player/LXPlayer.h"

#include "tests/playback/PlaybackFixture.h"
#include "tests/library/window/WindowFixture.h"
#include "tests/playback/player/PlayerFixture.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace playback_tests {
namespace {

// The level of a 16-bit sample of 8192 and of one of 4096, as the engine renders them.
constexpr float kLoud = 0.25f;
constexpr float kSoft = 0.125f;
// The length of the items that play on after a play request.
constexpr std::size_t kFrames = 30000;

class PlayerGainTest : public PlayerTest {
protected:
    // A constant signal as the track's WAVE file.
    void constant(std::int64_t track, std::size_t frames, float level) {
        wave(track, 44100, std::vector<std::int32_t>(frames * 2, static_cast<std::int32_t>(level * 32768)));
    }

    // Runs the device until the condition holds.
    bool runUntil(const std::function<bool()> &condition) {
        return eventually([&] {
            if (readyToRender()) {
                device.device->runCycles(1);
            }
            return condition();
        });
    }

    // Plays the item and runs the device until more than 8192 of its frames have been heard. Once the item
    // has started, the graph is not rebuilt for it any more and the recording may be read.
    bool playUntilHeard(const LXPlayableItem &playing) {
        const NotificationLog started(player.get(), {LXPlayerPlaybackStarted()});
        player->play(playing);
        if (!runUntil([&] { return started.count(LXPlayerPlaybackStarted()) > 0; })) {
            return false;
        }
        const std::size_t heard = device.device->recordedFrameCount();
        return runUntil([&] { return device.device->recordedFrameCount() > heard + 8192; });
    }

    std::vector<float> played() const { return device.device->recordedFrames()[0]; }

    // The first frame at or after from that is not silent; the end when there is none.
    static std::size_t soundFrom(const std::vector<float> &samples, std::size_t from) {
        return static_cast<std::size_t>(std::find_if(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                                                     [](float sample) { return sample != 0.0f; }) -
                                        samples.begin());
    }

    // How many of the frames from..to are not at the level.
    static std::size_t offLevel(const std::vector<float> &samples, std::size_t from, std::size_t to, float level) {
        return static_cast<std::size_t>(std::count_if(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                      samples.begin() + static_cast<std::ptrdiff_t>(to),
                                                      [&](float sample) { return sample != level; }));
    }

    // The player's debug lines about the mixer's pre-gain, in order.
    static std::vector<std::string> preGainLines(const oslog::CaptureSink &log) {
        std::vector<std::string> lines;
        for (const oslog::Entry &entry : log.entries()) {
            if (entry.level == oslog::Level::debug && entry.message.find("pre-gain") != std::string::npos) {
                lines.push_back(entry.message);
            }
        }
        return lines;
    }

    static std::string scheduling(float gain, std::size_t sampleTime) {
        char line[96];
        std::snprintf(line, sizeof line, "Scheduling pre-gain to %g at sample time %lld", static_cast<double>(gain),
                      static_cast<long long>(sampleTime));
        return line;
    }
    static std::string setting(float gain) {
        char line[64];
        std::snprintf(line, sizeof line, "Setting pre-gain to %g", static_cast<double>(gain));
        return line;
    }
};

TEST_F(PlayerGainTest, TheLevelChangesExactlyAtTheFirstSampleOfAJoinedItemWithAnotherGain) {
    // About 0.5: -6 dB.
    const float half = 0.501187f;
    constant(1, 20000, kLoud);
    constant(2, 20000, kLoud);
    constant(3, 5000, kLoud);
    provider->sequence = {1, 2, 3};
    provider->gains = {{2, half}, {3, half}};
    oslog::CaptureSink log;
    ASSERT_TRUE(playToTheEnd(item(1)));

    const std::vector<float> samples = played();
    const std::size_t first = soundFrom(samples, 0);
    const std::size_t second = first + 20000, end = second + 25000;
    ASSERT_LE(end, samples.size());
    EXPECT_EQ(offLevel(samples, first, second, kLoud), 0u);
    EXPECT_EQ(offLevel(samples, second, end, kLoud * half), 0u);
    EXPECT_EQ(soundFrom(samples, end), samples.size());
    // The mixer counts the frames the device rendered since the engine started: the item's first sample.
    // The first item keeps the mixer's gain, the third its predecessor's: they schedule nothing.
    EXPECT_EQ(preGainLines(log), std::vector<std::string>{scheduling(half, second)});
}

TEST_F(PlayerGainTest, TheFirstItemAfterAStopSetsItsGainAtOnceAndAnItemPlayedMeanwhileSchedulesIt) {
    constant(1, kFrames, kLoud);
    constant(2, kFrames, kSoft);
    provider->gains = {{2, 0.25f}};
    oslog::CaptureSink log;
    const float soft = kSoft * 0.25f;

    // The player starts stopped.
    ASSERT_TRUE(playUntilHeard(item(2)));
    const std::vector<float> before = played();
    const std::size_t second = soundFrom(before, 0);
    ASSERT_LT(second + 4096, before.size());
    EXPECT_EQ(offLevel(before, second, std::min(before.size(), second + kFrames), soft), 0u);

    // A play request while playing: silence, then the new item from its first sample at its own gain.
    const std::size_t requested = before.size();
    ASSERT_TRUE(playUntilHeard(item(1)));
    std::vector<float> samples = played();
    const std::size_t first = static_cast<std::size_t>(
        std::find(samples.begin() + static_cast<std::ptrdiff_t>(requested), samples.end(), kLoud) - samples.begin());
    ASSERT_LT(first + 4096, samples.size());
    EXPECT_EQ(samples[first - 1], 0.0f);
    EXPECT_EQ(offLevel(samples, first, std::min(samples.size(), first + kFrames), kLoud), 0u);

    player->stop();
    const std::size_t stopped = device.device->recordedFrameCount();
    ASSERT_TRUE(playUntilHeard(item(2)));
    samples = played();
    const std::size_t again = soundFrom(samples, stopped);
    ASSERT_LT(again + 4096, samples.size());
    EXPECT_EQ(offLevel(samples, again, std::min(samples.size(), again + kFrames), soft), 0u);

    EXPECT_EQ(preGainLines(log), (std::vector<std::string>{setting(0.25f), scheduling(1.0f, first), setting(0.25f)}));
}

TEST_F(PlayerGainTest, AGainSetAtOnceIsTheOneTheNextItemIsComparedWith) {
    constant(2, kFrames, kSoft);
    provider->gains = {{2, 0.25f}};
    oslog::CaptureSink log;
    // As the controller applies ReplayGain.
    player->setPreGain(0.25f);
    ASSERT_TRUE(playUntilHeard(item(2)));
    const std::vector<float> samples = played();
    const std::size_t start = soundFrom(samples, 0);
    ASSERT_LT(start + 4096, samples.size());
    EXPECT_EQ(offLevel(samples, start, std::min(samples.size(), start + kFrames), kSoft * 0.25f), 0u);
    EXPECT_EQ(preGainLines(log), std::vector<std::string>{setting(0.25f)});
}

} // namespace
} // namespace playback_tests
