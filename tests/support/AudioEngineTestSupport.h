/*
 * Gives tests seeded two-channel noise and a counter of one engine's configuration-change
 * notifications, which may arrive on any thread and are guarded by a mutex so a test thread can
 * wait for them.
 */
#pragma once

// What tests of the audio-engine graph share: test signals and the engine's notifications.

#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace test_support {

// Two channels of noise in [-1, 1), planar, different for every seed.
inline std::vector<std::vector<float>> Noise(unsigned seed, std::size_t frames) {
    // mt19937 is deterministic, so equal seeds and frame counts give equal noise.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1, 1);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    for (auto &channel : channels)
        for (float &s : channel)
            s = sample(random);
    return channels;
}

// Counts the engine's configuration-change notifications and the threads they came on.
class ConfigurationChanges {
public:
    // token_ is declared last, so the mutex, the counts and caller_ (the constructing thread)
    // exist before the observer is registered; the observer's callback captures this, so the
    // object must stay in place while observed.
    explicit ConfigurationChanges(const avfaudio::AVAudioEngine &engine)
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(
              avfaudio::AVAudioEngineConfigurationChangeNotification, &engine,
              [this](const foundation::Notification &) {
                  std::lock_guard lock(mutex_);
                  ++count_;
                  // Once set this stays true, even if later notifications come on other threads.
                  onCallerThread_ = onCallerThread_ || std::this_thread::get_id() == caller_;
                  changed_.notify_all();
              })) {}

    bool waitForCount(int count) {
        std::unique_lock lock(mutex_);
        // Waits at most ten seconds and returns false on timeout; the predicate covers spurious
        // wake-ups and a count already reached before the call.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    bool cameOnCallerThread() {
        std::lock_guard lock(mutex_);
        return onCallerThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool onCallerThread_ = false;
    std::thread::id caller_ = std::this_thread::get_id();
    foundation::ObserverToken token_;
};

} // namespace test_support
