#include "platform/coreaudio/pulse/PulseOutputDevice.h"

#include "tests/support/PulseTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace pulse_tests;
using coreaudio::AudioOutputDevice;

class PulseStalledServerTest : public PulseTest {};

// The process's server stalled, as a server that stops answering: stopped (SIGSTOP) until it is woken
// (SIGCONT), which the scope's end does however the test ends. A watchdog wakes it after 10 s, so that a call
// that waits for the server's answer for ever fails the test instead of hanging it.
class StalledServer {
public:
    explicit StalledServer(pid_t pid) : pid_(pid) {
        ::kill(pid_, SIGSTOP);
        // The server is a child of this process: the wait returns once every thread of it has stopped.
        int status = 0;
        stalled_ = ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!wokenChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return woken_; })) {
                overslept_ = true;
                wakeLocked();
            }
        });
    }
    ~StalledServer() {
        wake();
        watchdog_.join();
    }
    StalledServer(const StalledServer &) = delete;
    StalledServer &operator=(const StalledServer &) = delete;

    // Whether the server stopped.
    bool stalled() const { return stalled_; }
    // Whether the watchdog had to wake it.
    bool overslept() const {
        std::lock_guard lock(mutex_);
        return overslept_;
    }
    void wake() {
        std::lock_guard lock(mutex_);
        wakeLocked();
    }

private:
    void wakeLocked() {
        if (woken_)
            return;
        ::kill(pid_, SIGCONT);
        woken_ = true;
        wokenChanged_.notify_all();
    }

    const pid_t pid_;
    bool stalled_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wokenChanged_;
    bool woken_ = false;
    bool overslept_ = false;
    std::thread watchdog_;
};

// A steady tone, its cycles counted.
struct Tone {
    static OSStatus render(void *context, const AudioTimeStamp &, UInt32 frames, AudioBufferList &output) noexcept {
        auto &tone = *static_cast<Tone *>(context);
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c) {
            auto *samples = static_cast<float *>(output.mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = 0.25f;
        }
        tone.cycles++;
        return noErr;
    }
    std::atomic<std::size_t> cycles{0};
};

// How many sink inputs the server holds.
std::size_t SinkInputCount() {
    std::istringstream lines(Server().pactl("list short sink-inputs").value_or(""));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    return count;
}

// A request that the server does not answer (a cork, an uncork, a drain, a timing update) gives up within its
// bound, and the stream's stop returns at once as well. The stream is then freed, and when the server wakes,
// the answers it gives to what it was asked meanwhile reach no freed stream (the sanitizers report any that
// would); they come, in order, before its answer to a new stream's start on the same connection. Nothing of
// the freed stream is left on the server.
TEST_F(PulseStalledServerTest, AnUnansweredRequestGivesUpAndItsLateAnswerReachesNoFreedStream) {
    const auto a = DeviceWithUID("lyrafon_a");
    ASSERT_TRUE(a);
    struct Case {
        const char *name;
        bool pausedBefore;
        std::function<void(AudioOutputDevice &, const void *)> request;
    };
    const Case cases[] = {
        {"pause", false, [](AudioOutputDevice &device, const void *client) { device.pause(client); }},
        {"resume", true, [](AudioOutputDevice &device, const void *client) { device.resume(client); }},
        {"stop after playing out", false,
         [](AudioOutputDevice &device, const void *client) {
             EXPECT_EQ(device.stopAfterPlayingOut(client), kAudioHardwareNoError);
         }},
        {"played host time", false,
         [](AudioOutputDevice &device, const void *client) { EXPECT_FALSE(device.playedHostTime(client)); }},
        {"stop", false, [](AudioOutputDevice &, const void *) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tone tone;
        const std::size_t before = Server().captured("lyrafon_a").size();
        ASSERT_EQ(a->start(Tone::render, &tone), kAudioHardwareNoError);
        // Playing, so that a drain has something to play out.
        ASSERT_TRUE(Server().waitForCapture(
            "lyrafon_a", before, [](const std::vector<float> &played) { return FirstSound(played).has_value(); }));
        if (c.pausedBefore) {
            ASSERT_EQ(a->pause(&tone), kAudioHardwareNoError);
        }
        {
            StalledServer stalled(Server().pid());
            ASSERT_TRUE(stalled.stalled());
            c.request(*a, &tone);
            EXPECT_FALSE(stalled.overslept()) << "the request waited until the server was woken";
            EXPECT_EQ(a->stop(&tone), kAudioHardwareNoError);
            EXPECT_FALSE(stalled.overslept()) << "the stop waited until the server was woken";
            EXPECT_FALSE(a->isRunning(&tone));
        }
        Tone after;
        ASSERT_EQ(a->start(Tone::render, &after), kAudioHardwareNoError);
        EXPECT_EQ(SinkInputCount(), 1U) << "the freed stream is left on the server";
        EXPECT_EQ(a->stop(&after), kAudioHardwareNoError);
    }
}

} // namespace
