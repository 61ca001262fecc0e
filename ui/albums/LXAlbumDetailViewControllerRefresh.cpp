/*
 * Keeps the album detail view in step with library, filter and playback changes. A library change
 * that touches tracks refreshes the cached summaries of updated tracks and then rebuilds; album,
 * artist or artwork changes reload the snapshot; a filter change reloads it and restores the
 * selection by track id. Playback notifications queue summary refreshes in the library's dispatch
 * group and reconfigure the visible items once that group drains. Prefetching and reconfiguring
 * both use the shared track summary cache, reading from the database only for tracks it lacks.
 */
#include "ui/albums/LXAlbumDetailViewController.h"

#include "ui/albums/LXAlbumTrackItem.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXPlayableItem.h"
#include "library/LXTrackSummaryCache.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/CollectionView.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Logger.h"

#include <algorithm>

// Missing or unreadable change info is logged. An empty change set is ignored. Any track change
// rebuilds the view; only update changes are passed along as updated ids, so inserts and deletes
// rebuild with an empty list.
void LXAlbumDetailViewController::libraryDidChange(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changes =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changes) {
        oslog::Logger::defaultLog().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    if (changes->empty()) {
        return;
    }
    if (const auto tracks = changes->find("track"); tracks != changes->end()) {
        std::vector<std::int64_t> updated;
        if (const auto found = tracks->second.find(vantordb::Database::RowChangeType::update);
            found != tracks->second.end()) {
            updated.assign(found->second.begin(), found->second.end());
            // Queued first: the serial queue runs it before the rebuild reads.
            refreshTrackSummaries(updated);
        }
        rebuild(true, {}, std::move(updated));
        return;
    }
    // Reached only when the track table did not change; changes to other tables leave the view as
    // it is.
    for (const char *table : {"album", "artist", "artwork"}) {
        if (changes->contains(table)) {
            reloadSnapshot(true);
            return;
        }
    }
}

// Selected tracks are recorded by id, not index path, so they can be found again in the reloaded
// snapshot. The view then selects them and scrolls them to the vertical centre.
void LXAlbumDetailViewController::libraryFilterDidChange(const foundation::Notification &) {
    std::vector<std::int64_t> selected;
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        if (const std::optional<std::int64_t> track = dataSource_->itemIdentifier(path)) {
            selected.push_back(*track);
        }
    }
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    reloadSnapshot(true, [weak, selected] {
        const auto self = weak.lock();
        if (!self || selected.empty()) {
            return;
        }
        self->selectTracks(selected, true, true);
        self->collectionView_->scrollToItems(self->collectionView_->selectionIndexPaths(),
                                             appkit::CollectionViewScrollPosition::centeredVertically);
    });
}

// Runs in the library's dispatch group so that refreshAndReconfigure's notify waits for it. Rows
// are passed to trackSummaryRowHandler, and trackSummariesPrefetched runs when the load ends.
void LXAlbumDetailViewController::refreshTrackSummaries(std::vector<std::int64_t> tracks) {
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [key = library_->selectTrackSummariesForTrackIDsSQLKey, tracks = std::move(tracks)](vantordb::Database &db) {
            loadRowsForIDs(db, key, tracks, trackSummaryRowHandler());
        },
        trackSummariesPrefetched);
}

void LXAlbumDetailViewController::refreshAndReconfigure(std::vector<std::int64_t> tracks) {
    refreshTrackSummaries(tracks);
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    // notify runs on the main queue only after all of the group's pending work, including the
    // refresh queued above, has finished.
    library_->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak, tracks = std::move(tracks)] {
        if (const auto self = weak.lock()) {
            self->reconfigureTrackItems(tracks);
        }
    });
}

// Collects both the now-playing and previously-playing tracks so that both rows are redrawn;
// missing keys and values that are not playable items are skipped.
void LXAlbumDetailViewController::nowPlayingDidChange(const foundation::Notification &notification) {
    if (!notification.userInfo) {
        return;
    }
    std::vector<std::int64_t> tracks;
    for (const std::string &key : {LXNowPlayingKey(), LXPreviouslyPlayingKey()}) {
        if (const auto found = notification.userInfo->find(key); found != notification.userInfo->end()) {
            if (const auto item = found->second.asObject<const LXPlayableItem>()) {
                tracks.push_back(item->track);
            }
        }
    }
    if (!tracks.empty()) {
        refreshAndReconfigure(std::move(tracks));
    }
}

// Redraws only the current track's row; it does nothing without a player controller or a playing
// item.
void LXAlbumDetailViewController::playbackStateDidChange(const foundation::Notification &) {
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    if (!playerController) {
        return;
    }
    if (const std::optional<LXPlayableItem> nowPlaying = playerController->player()->nowPlaying()) {
        refreshAndReconfigure({nowPlaying->track});
    }
}

// Only tracks with no cached summary are queued, and nothing is queued when all are cached.
void LXAlbumDetailViewController::prefetchItems(appkit::CollectionView &, const std::vector<appkit::IndexPath> &paths) {
    std::vector<std::int64_t> missing;
    for (const appkit::IndexPath &path : paths) {
        const std::optional<std::int64_t> track = dataSource_->itemIdentifier(path);
        if (track && !LXTrackSummaryCache::shared().cache->value(*track)) {
            missing.push_back(*track);
        }
    }
    if (!missing.empty()) {
        refreshTrackSummaries(std::move(missing));
    }
}

void LXAlbumDetailViewController::reconfigureTrackItems(const std::vector<std::int64_t> &tracks) {
    // Player notifications may still arrive while the window tears the view down.
    if (!collectionView_) {
        return;
    }
    for (const std::int64_t track : tracks) {
        const std::optional<appkit::IndexPath> path = dataSource_->indexPath(track);
        if (!path) {
            continue;
        }
        const auto item = std::dynamic_pointer_cast<LXAlbumTrackItem>(collectionView_->itemAtIndexPath(*path));
        if (!item) {
            continue;
        }
        // On a cache miss, the summary is read synchronously on the database queue; if that read
        // also finds nothing, configureItem receives nullopt.
        std::optional<LXTrackSummary> summary = LXTrackSummaryCache::shared().cache->value(track);
        if (!summary) {
            summary = library_->databaseQueue()->sync(
                [key = library_->selectTrackSummaryForTrackIDSQLKey, track](vantordb::Database &db) {
                    return trackSummaryForTrack(db, key, track);
                });
        }
        configureItem(*item, summary, track);
    }
}

// Binds the arrow keys and then the command actions; registerCommandActions must run here for the
// menu commands to have handlers.
void LXAlbumDetailViewController::registerActions() {
    // The list passes the side arrows up the chain: they seek in the playing track.
    setActionHandler("moveLeft:",
                     [this](appkit::Object *) { appkit::ActionRouter::sendAction("seekBackward:", nullptr, this); });
    setActionHandler("moveRight:",
                     [this](appkit::Object *) { appkit::ActionRouter::sendAction("seekForward:", nullptr, this); });
    registerCommandActions();
}
