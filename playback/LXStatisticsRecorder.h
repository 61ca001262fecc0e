#pragma once

#include "database/DatabaseQueue.h"

#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class LXCollection;

// Turns the notifications of every player of the process into listening statistics in the library
// database: the total time played (the key "play_time" of the lyrafon table), one play_count row for each
// item heard to its end and one skip_count row for each item cut off early. The collection makes the one
// recorder when it opens the library (install() provides the factory). The handlers run on the posting
// player's event queue, so several at once; they never wait for the database: every write goes
// asynchronously to the collection's database queue, and a failed one is logged and lost.
class LXStatisticsRecorder {
public:
    // Playing stretches are timed on a monotonic clock: setting the system's clock while something plays
    // must not add to the play time or take from it.
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Installs the collection's factory of the recorder, timing with the steady clock. The application calls
    // it at start-up, so that the library store does not depend on playback.
    static void install();

    // Observes every player. Holds the collection's database queue, not the collection, which owns the
    // recorder; the collection must be open.
    explicit LXStatisticsRecorder(const std::shared_ptr<LXCollection> &collection,
                                  Clock clock = &std::chrono::steady_clock::now);
    ~LXStatisticsRecorder();
    LXStatisticsRecorder(const LXStatisticsRecorder &) = delete;
    LXStatisticsRecorder &operator=(const LXStatisticsRecorder &) = delete;

    // A stretch begins when a player reports playing and ends, adding its length to the play time, at the
    // next report of paused or stopped from the same player.
    void playbackStateDidChange(const foundation::Notification &notification);
    // Inserts a play_count row for the item.
    void playbackDidComplete(const foundation::Notification &notification);
    // Inserts a skip_count row for the item.
    void playbackDidSkip(const foundation::Notification &notification);

private:
    // Inserts a row for the notification's item with the statement, in a transaction of its own.
    void insertCountRow(const foundation::Notification &notification, const char *sql, const char *faultLine,
                        const char *errorFormat);

    const std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    const Clock clock_;
    // Guards startTimes_: the players' event queues report at the same time.
    std::mutex mutex_;
    // When the current playing stretch of each player began, by the player's serial number: an address
    // could be reused by a later player while a stretch of the earlier one is still open.
    std::map<std::uint64_t, TimePoint> startTimes_;
    std::vector<foundation::ObserverToken> observations_;
};
