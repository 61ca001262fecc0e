#pragma once

// What the tests of the sound server's devices share: the process's private server, the registry's
// announcements, and the captured audio.

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseAudioServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pulse_tests {

using namespace std::chrono_literals;
using coreaudio::AudioDeviceRegistry;
using coreaudio::DeviceChange;
using coreaudio::DeviceNotification;

// The process's server, made (and PULSE_SERVER set) before the device layer's first use.
inline test_support::PulseAudioServer &Server() {
    static test_support::PulseAudioServer server;
    return server;
}

// Starts the server unless it runs; skips the test when it cannot (fails on CI).
#define START_PULSEAUDIO_OR_SKIP()                                                                                     \
    do {                                                                                                               \
        std::string failure;                                                                                           \
        if (!::pulse_tests::Server().start(&failure))                                                                  \
            SKIP_OR_FAIL_WITHOUT("A private PulseAudio server could not start: " + failure +                           \
                                 "\nThese tests need the packages pulseaudio and pulseaudio-utils (scripts/bootstrap " \
                                 "installs them).");                                                                   \
    } while (0)

inline std::shared_ptr<coreaudio::AudioOutputDevice> DeviceWithUID(const std::string &uid) {
    return AudioDeviceRegistry::shared().deviceWithUID(uid);
}

// The registry's announcements, recorded; waits for a state of the registry to come about.
class Announcements {
public:
    Announcements()
        : token_(AudioDeviceRegistry::shared().addObserver([this](const DeviceNotification &notification) {
              std::lock_guard lock(mutex_);
              received_.push_back(notification);
              changed_.notify_all();
          })) {}
    ~Announcements() { AudioDeviceRegistry::shared().removeObserver(token_); }
    Announcements(const Announcements &) = delete;
    Announcements &operator=(const Announcements &) = delete;

    // How many announcements of the change named the device.
    std::size_t count(DeviceChange change, AudioObjectID device) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), [&](const auto &n) {
            return n.change == change && n.device == device;
        }));
    }

    // The last announcement of the change that named the device.
    std::optional<DeviceNotification> last(DeviceChange change, AudioObjectID device) {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(received_.rbegin(), received_.rend(),
                                        [&](const auto &n) { return n.change == change && n.device == device; });
        return found != received_.rend() ? std::optional(*found) : std::nullopt;
    }

    // Asks the condition after every announcement (and at once) until it holds or 10 s pass.
    bool waitUntil(const std::function<bool()> &condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            lock.unlock();
            const bool holds = condition();
            lock.lock();
            return holds;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DeviceNotification> received_;
    AudioDeviceRegistry::ObserverToken token_;
};

// Waits until the standard sinks are devices, or are all gone.
inline bool WaitForStandardSinks(bool present) {
    Announcements announcements;
    return announcements.waitUntil([present] {
        for (const auto &sink : test_support::PulseAudioServer::standardSinks()) {
            if ((DeviceWithUID(sink.name) != nullptr) != present)
                return false;
        }
        return true;
    });
}

// Tests that play on the server: each starts with the server running and its sinks listed. Between
// two suites the server stops and its devices go, so that tests of other devices that follow in
// the same process find the device layer as without a server.
class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        START_PULSEAUDIO_OR_SKIP();
        // The layer may have been in use before the server started (in a process running other
        // tests first): it connects once it tries again.
        ASSERT_TRUE(WaitForStandardSinks(true));
    }

    static void TearDownTestSuite() {
        if (Server().isRunning()) {
            Server().stop();
            WaitForStandardSinks(false);
        }
    }
};

// A sink loaded for one test and unloaded however the test ends, so that the tests after it find the
// standard sinks alone. Its name is the prefix and a number of its own: when a test is repeated, what the
// run before played into a shared sink can still be on its way into that sink's capture (in the pipe,
// behind a reader that a loaded machine delays) after this run has noted where its sound begins.
class TemporarySink {
public:
    TemporarySink(const std::string &prefix, const std::string &description, unsigned rate, bool captured = true)
        : TemporarySink(prefix, {.name = {}, .description = description, .rate = rate, .captured = captured}) {}
    // The sink as given, but for its name.
    TemporarySink(const std::string &prefix, test_support::PulseAudioServer::Sink sink)
        : name_(prefix + "_" + std::to_string(++loads())), module_(load(std::move(sink), name_)) {}
    ~TemporarySink() {
        if (module_ >= 0)
            Server().pactl("unload-module " + std::to_string(module_));
    }
    TemporarySink(const TemporarySink &) = delete;
    TemporarySink &operator=(const TemporarySink &) = delete;

    bool loaded() const { return module_ >= 0; }
    const std::string &name() const { return name_; }

private:
    static int load(test_support::PulseAudioServer::Sink sink, const std::string &name) {
        sink.name = name;
        return Server().loadSink(sink);
    }
    static int &loads() {
        static int count = 0;
        return count;
    }

    std::string name_;
    int module_;
};

// Whether each of the server's sink inputs is corked, in the order pactl lists them.
inline std::vector<bool> SinkInputsCorked() {
    std::vector<bool> corked;
    std::istringstream lines(Server().pactl("list sink-inputs").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Corked: ");
        if (at != std::string::npos)
            corked.push_back(line.compare(at + 8, 3, "yes") == 0);
    }
    return corked;
}

// Where the first sample that is not silence lies in an interleaved capture, from a sample on.
inline std::optional<std::size_t> FirstSound(const std::vector<float> &captured, std::size_t from = 0) {
    const auto found = std::find_if(captured.begin() + static_cast<std::ptrdiff_t>(std::min(from, captured.size())),
                                    captured.end(), [](float s) { return s != 0.0f; });
    if (found == captured.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - captured.begin());
}

// Whether the capture holds, from its first sound after a sample on, exactly these planar channels.
inline ::testing::AssertionResult HoldsExactly(const std::vector<float> &captured,
                                               const std::vector<std::vector<float>> &channels, std::size_t from = 0) {
    const auto first = FirstSound(captured, from);
    if (!first)
        return ::testing::AssertionFailure() << "the capture is silent";
    const std::size_t count = channels.size();
    const std::size_t frames = channels[0].size();
    if (*first % count != 0)
        return ::testing::AssertionFailure() << "the sound starts within a frame, at sample " << *first;
    if (captured.size() - *first < frames * count)
        return ::testing::AssertionFailure()
               << "only " << (captured.size() - *first) / count << " of " << frames << " frames were captured";
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < count; ++c) {
            const float heard = captured[*first + i * count + c];
            if (heard != channels[c][i])
                return ::testing::AssertionFailure()
                       << "frame " << i << " channel " << c << " is " << heard << " instead of " << channels[c][i];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace pulse_tests
