#include "tests/engine/player/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace player_tests {
namespace {

using namespace std::chrono_literals;

// How often a thread of this process gave up the processor of its own accord so far: each sleep and
// each wait that did not end at once.
std::uint64_t VoluntarySwitches(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stoull(line.substr(line.find(':') + 1));
    }
    return 0;
}

// The player's threads on a paced device, as hardware plays: each wakes only when something is due, so
// that a playing or paused player costs little more than a stopped one. A wait that ends at its timeout
// and a signal that ends it are one switch each, however loaded the machine.
class SleepTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        replaceDevice({.format = {44100, 2, 0}, .latency = 4410, .paced = true});
        makePlayer();
        // The event thread's own id, as it sends its first message.
        delegate->setOnMessage([this](const Message &message) {
            if (message.context == "event thread")
                eventThread = ::gettid();
        });
        decoder = TestDecoder::make({.frames = 60 * 44100});
        enqueue(decoder);
        ASSERT_TRUE(delegate->waitFor("decodingStarted", decoder));
        ASSERT_NE(eventThread.load(), 0);
        play();
        ASSERT_TRUE(delegate->waitFor("renderingStarted", decoder));
    }

    // The switches of the thread over a second, once what the last change set going has settled.
    static std::uint64_t switchesOverASecond(pid_t thread) {
        std::this_thread::sleep_for(300ms);
        const std::uint64_t before = VoluntarySwitches(thread);
        std::this_thread::sleep_for(1s);
        return VoluntarySwitches(thread) - before;
    }

    std::shared_ptr<TestDecoder> decoder;
    std::atomic<pid_t> eventThread{0};
};

// Nothing is to be told in the middle of a long decoder: the event thread takes in what was rendered a
// few times a second, not every few milliseconds.
TEST_F(SleepTest, WhilePlayingTheEventThreadWakesOnlyAFewTimesASecond) {
    EXPECT_LE(switchesOverASecond(eventThread), 12U);
    // What it took in is current.
    const auto position = player->playbackPosition();
    EXPECT_GT(position.framePosition, 44100);
}

// Paused, the device runs no cycles and neither thread has anything to do until the resume.
TEST_F(SleepTest, WhilePausedTheDeviceRunsNoCycleAndTheThreadsSleep) {
    ASSERT_TRUE(player->pause());
    const std::size_t cycles = device->cyclesRendered();
    EXPECT_LE(switchesOverASecond(eventThread), 4U);
    EXPECT_EQ(device->cyclesRendered(), cycles);

    pid_t decodingThread = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "AudioPlayer.Dec")
            decodingThread = static_cast<pid_t>(std::stoi(task.path().filename().string()));
    }
    ASSERT_NE(decodingThread, 0);
    EXPECT_LE(switchesOverASecond(decodingThread), 4U);

    ASSERT_TRUE(player->resume());
    ASSERT_TRUE(WaitUntil([&] { return device->cyclesRendered() > cycles + 10; }));
}

} // namespace
} // namespace player_tests
