#pragma once

#include "database/DatabaseQueue.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <memory>
#include <vector>

class LXCollection;

// Posts one desktop notification for each track that starts: its title, with the artist as body, under the
// track's id, so that a second start of the same track replaces the first's notification. The collection
// makes the one manager when it opens (install() provides the factory). The player's handlers only dispatch;
// the track is read on the collection's database queue, which also hands the request to the notification
// centre.
class LXNotificationManager {
public:
    // Installs the collection's factory of the manager.
    static void install();

    // Observes every player. Holds the collection's database queue, not the collection, which owns the
    // manager; the collection must be open.
    explicit LXNotificationManager(const std::shared_ptr<LXCollection> &collection);
    ~LXNotificationManager();
    LXNotificationManager(const LXNotificationManager &) = delete;
    LXNotificationManager &operator=(const LXNotificationManager &) = delete;

    void playbackDidStart(const foundation::Notification &notification);
    // Nothing when the player stopped (no now-playing item).
    void nowPlayingDidChange(const foundation::Notification &notification);

private:
    void postNotification(std::int64_t track);

    const std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::vector<foundation::ObserverToken> observations_;
};
