/*
 * Listens for player notifications and writes listening statistics asynchronously to the library
 * database. The constructor registers three observers with no object filter. State changes open
 * and close timed stretches, keyed by player serial number in a map guarded by a mutex.
 * Completions and skips each add one row through insertCountRow. The mutex covers only the map:
 * the clock is read outside it, and database work is queued. The destructor drops the observations
 * before the members they use are destroyed.
 */
#include "playback/LXStatisticsRecorder.h"

#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "library/LXCollection.h"
#include "library/LXPlayableItem.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchQoS.h"
#include "platform/foundation/Result.h"
#include "platform/log/Logger.h"

#include <optional>
#include <string>
#include <utility>

using vantordb::Database;

namespace {

// Every fault and error of the recorder goes to the process's default log.
const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// The value of the key in the notification's user info, or null.
const foundation::Value *userInfoValue(const foundation::Notification &notification, const std::string &key) {
    // A notification without user info counts as lacking the key, so both callers log a fault
    // instead of dereferencing null.
    if (!notification.userInfo) {
        return nullptr;
    }
    const auto found = notification.userInfo->find(key);
    return found == notification.userInfo->end() ? nullptr : &found->second;
}

} // namespace

void LXStatisticsRecorder::install() {
    // The factory captures nothing, so each recorder it makes times with the default steady clock.
    LXCollection::setStatisticsRecorderFactory([](const std::shared_ptr<LXCollection> &collection) {
        return std::make_shared<LXStatisticsRecorder>(collection);
    });
}

LXStatisticsRecorder::LXStatisticsRecorder(const std::shared_ptr<LXCollection> &collection, Clock clock)
    : databaseQueue_(collection->databaseQueue()), clock_(std::move(clock)) {
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // The handler is a member pointer, so the three registrations share one wrapper; `this` is
    // captured, which is why the tokens must be cleared before the recorder is gone.
    const auto observe = [&](const std::string &name,
                             void (LXStatisticsRecorder::*handler)(const foundation::Notification &)) {
        // No object: every window's player is heard.
        observations_.push_back(
            center.addObserver(name, nullptr, [this, handler](const foundation::Notification &notification) {
                (this->*handler)(notification);
            }));
    };
    observe(LXPlayerPlaybackStateChanged(), &LXStatisticsRecorder::playbackStateDidChange);
    observe(LXPlayerPlaybackComplete(), &LXStatisticsRecorder::playbackDidComplete);
    observe(LXPlayerPlaybackSkipped(), &LXStatisticsRecorder::playbackDidSkip);
}

LXStatisticsRecorder::~LXStatisticsRecorder() {
    // The handlers use the recorder: none runs once the observations are gone.
    observations_.clear();
}

void LXStatisticsRecorder::playbackStateDidChange(const foundation::Notification &notification) {
    // Both the posting player and an integer state are required; if either is missing, one fault
    // is logged and the notification is ignored.
    const auto *player = notification.objectAs<const LXPlayer>();
    const foundation::Value *value = userInfoValue(notification, LXPlaybackStateKey());
    const std::optional<std::int64_t> state = value ? value->asInt64() : std::nullopt;
    if (!player || !state) {
        log().fault("Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification");
        return;
    }
    // Example: playing stamped at 10 s, paused at 25 s adds 15 seconds; a stop after that pause
    // finds no entry and adds nothing.
    const std::uint64_t serialNumber = player->serialNumber();
    if (*state == static_cast<std::int64_t>(KMRAudioPlayerPlaybackState::playing)) {
        // The clock is read before taking the lock, keeping the critical section to the map write.
        const TimePoint now = clock_();
        std::lock_guard guard(mutex_);
        // A second report of playing restarts the stretch; the time before it is not counted.
        startTimes_[serialNumber] = now;
        return;
    }
    // Any other state leaves an open stretch running, so its time counts until the next paused or
    // stopped report.
    if (*state != static_cast<std::int64_t>(KMRAudioPlayerPlaybackState::stopped) &&
        *state != static_cast<std::int64_t>(KMRAudioPlayerPlaybackState::paused)) {
        return;
    }
    std::optional<TimePoint> start;
    {
        std::lock_guard guard(mutex_);
        // Taking and erasing the entry under one lock means two simultaneous end reports from the
        // same player add the stretch only once.
        if (const auto found = startTimes_.find(serialNumber); found != startTimes_.end()) {
            start = found->second;
            startTimes_.erase(found);
        }
    }
    // A pause followed by a stop ends one stretch.
    if (!start) {
        return;
    }
    // The length is measured outside the lock, in fractional seconds, at the moment the end report
    // is handled.
    const double seconds = std::chrono::duration<double>(clock_() - *start).count();
    // Only the number of seconds is captured; the map entry is already gone, so a failed update
    // loses the stretch for good. An UPDATE that matches no play_time row changes nothing and
    // reports no error.
    databaseQueue_->async(
        nullptr, dispatch::DispatchQoS::default_,
        [seconds](Database &db) {
            // In the connection's automatic transaction.
            db.prepare("UPDATE lyrafon SET value = value + ?1 WHERE key = ?2;")
                ->bind(seconds, 1)
                .bind(std::string("play_time"), 2)
                .execute();
        },
        [](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                log().error("Error updating play time: %{public}@", result.error());
            }
        });
}

void LXStatisticsRecorder::playbackDidComplete(const foundation::Notification &notification) {
    insertCountRow(notification, "INSERT INTO play_count (track_id) VALUES (?1);",
                   "Missing LXPlayableItemKey in LXPlayerPlaybackComplete notification",
                   "Error updating play statistics: %{public}@");
}

void LXStatisticsRecorder::playbackDidSkip(const foundation::Notification &notification) {
    insertCountRow(notification, "INSERT INTO skip_count (track_id) VALUES (?1);",
                   "Missing LXPlayableItemKey in LXPlayerPlaybackSkipped notification",
                   "Error updating skip statistics: %{public}@");
}

// Shared by the complete and skip handlers: same item key, but a different table, fault text and
// error format.
void LXStatisticsRecorder::insertCountRow(const foundation::Notification &notification, const char *sql,
                                          const char *faultLine, const char *errorFormat) {
    const foundation::Value *value = userInfoValue(notification, LXPlayableItemKey());
    const std::shared_ptr<const LXPlayableItem> item = value ? value->asObject<const LXPlayableItem>() : nullptr;
    if (!item) {
        log().fault(faultLine);
        return;
    }
    databaseQueue_->asyncTransaction(
        Database::TransactionType::deferred, nullptr, dispatch::DispatchQoS::default_,
        [sql, track = item->track](Database &db) {
            db.prepare(sql)->bind(track, 1).execute();
            // The transaction commits whenever the insert returns.
            return Database::TransactionCompletion::commit;
        },
        [errorFormat](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                // errorFormat is one of the two literals from the public handlers, each with a
                // single %{public}@ slot for the error.
                log().error(errorFormat, result.error());
            }
        });
}
