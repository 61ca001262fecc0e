#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The notifications of the activity tracker, posted on the default centre with the shared tracker as
// object and no user info: LXActivityStarted when the count goes from 0 to 1, LXActivityComplete when it
// returns to 0. Each name is made once on first use and never released.
const std::string &LXActivityStarted();
const std::string &LXActivityComplete();

// Counts the long-running background activities of the process (imports, folder synchronisation,
// ReplayGain analysis), so that the windows can show that something is busy. begin() and end() must pair;
// both may be called from any thread and post on the calling thread after the lock is released, so an
// observer may itself begin or end an activity.
class LXActivityTracker {
public:
    // The one tracker of the process, made on first use and never released.
    static LXActivityTracker &shared();

    LXActivityTracker(const LXActivityTracker &) = delete;
    LXActivityTracker &operator=(const LXActivityTracker &) = delete;

    void begin();
    void end();

    // The number of activities begun and not yet ended.
    std::int64_t count() const;

private:
    LXActivityTracker() = default;

    mutable std::mutex lock_;
    std::int64_t count_ = 0;
};
