/*
 * Turns the player's playback-start and now-playing notifications into desktop notifications for
 * the track involved. install() registers a factory with LXCollection, and each manager it builds
 * observes both notifications from any sender for as long as it lives. Both handlers pull an
 * LXPlayableItem out of the notification's userInfo and pass only its track id to
 * postNotification. postNotification reads the title and artist on the collection's database queue
 * and submits the request to the user notification center from that queue.
 */
#include "app/LXNotificationManager.h"

#include "library/LXCollection.h"
#include "library/LXPlayableItem.h"

#include "playback/player/LXPlayerNotifications.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchQoS.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Result.h"
#include "platform/log/Logger.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <optional>
#include <string>
#include <utility>

using vantordb::Database;

namespace {

// Every log line in this file goes to the default log, which is fetched on each call rather than
// stored.
const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Returns null when the notification has no userInfo or the key is not in it; otherwise returns
// the value's asObject result unchanged.
std::shared_ptr<const LXPlayableItem> itemUnder(const foundation::Notification &notification, const std::string &key) {
    if (!notification.userInfo)
        return nullptr;
    const auto found = notification.userInfo->find(key);
    return found == notification.userInfo->end() ? nullptr : found->second.asObject<const LXPlayableItem>();
}

} // namespace

void LXNotificationManager::install() {
    // The lambda captures nothing, so install() can run before any collection exists; each call of
    // the factory builds a separate manager from the collection it is handed.
    LXCollection::setNotificationManagerFactory([](const std::shared_ptr<LXCollection> &collection) {
        return std::make_shared<LXNotificationManager>(collection);
    });
}

LXNotificationManager::LXNotificationManager(const std::shared_ptr<LXCollection> &collection)
    : databaseQueue_(collection->databaseQueue()) {
    // Both observers capture this and keep their tokens in observations_, so the manager must stay
    // at one address; the deleted copy operations keep it there.
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // No object: every window's player is heard.
    observations_.push_back(
        center.addObserver(LXPlayerPlaybackStarted(), nullptr,
                           [this](const foundation::Notification &notification) { playbackDidStart(notification); }));
    observations_.push_back(
        center.addObserver(LXPlayerNowPlayingChanged(), nullptr, [this](const foundation::Notification &notification) {
            nowPlayingDidChange(notification);
        }));
}

LXNotificationManager::~LXNotificationManager() {
    // The handlers use the manager: none runs once the observations are gone.
    observations_.clear();
}

void LXNotificationManager::playbackDidStart(const foundation::Notification &notification) {
    // Every start is expected to carry an item; a start without one is logged as a fault and posts
    // nothing.
    const std::shared_ptr<const LXPlayableItem> item = itemUnder(notification, LXPlayableItemKey());
    if (!item) {
        log().fault("Missing LXPlayableItemKey in LXPlayerPlaybackStarted notification");
        return;
    }
    // Only the track id goes on to the database queue; the item itself is not kept.
    postNotification(item->track);
}

void LXNotificationManager::nowPlayingDidChange(const foundation::Notification &notification) {
    // Unlike playbackDidStart, a missing item logs no fault here.
    if (const std::shared_ptr<const LXPlayableItem> item = itemUnder(notification, LXNowPlayingKey()))
        postNotification(item->track);
}

void LXNotificationManager::postNotification(std::int64_t track) {
    // There is no dispatch group and the QoS is default. The first block runs on the database
    // queue with its Database; the second receives the outcome, so a database error is logged and
    // no notification is posted.
    databaseQueue_->async(
        nullptr, dispatch::DispatchQoS::default_,
        [track](Database &db) {
            std::optional<std::string> title;
            std::optional<std::string> artist;
            // ?1 is bound to the track id. The row callback fills title and artist, so when no row
            // matches, both stay nullopt and the early return below fires.
            db.prepare("SELECT title, artist_name FROM track WHERE id = ?1;")
                ->bind(track, 1)
                .results([&](const vantordb::Row &row) {
                    // The column indices follow the SELECT: 0 is title, 1 is artist_name.
                    title = row.optionalValue<std::string>(std::int64_t{0});
                    artist = row.optionalValue<std::string>(std::int64_t{1});
                });
            // Both missing: the track went before it was read.
            if (!title && !artist)
                return;
            usernotifications::UNNotificationRequest request;
            // Track 42 gives the identifier "42", so two different tracks never share an
            // identifier.
            request.identifier = std::to_string(track);
            // After the early return, at most one of the two can be missing, and a missing one
            // falls back to its localized placeholder.
            request.content.title = title.value_or(foundation::Bundle::localizedString("Unknown Track"));
            request.content.body = artist.value_or(foundation::Bundle::localizedString("Unknown Artist"));
            // The request is added from the database queue, not the main thread; the completion
            // only logs an error.
            usernotifications::UNUserNotificationCenter::currentNotificationCenter()->addNotificationRequest(
                request, [](const foundation::NSErrorPtr &error) {
                    if (error)
                        log().error("Error adding user notification: %{public}@", error);
                });
        },
        [](const foundation::Result<void> &result) {
            if (result.isFailure())
                log().error("Error retrieving track information: %{public}@", result.error());
        });
}
