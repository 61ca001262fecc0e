#pragma once

#include "library/LXPlayableItem.h"
#include "library/LXSortedIDTable.h"

#include "database/Database.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LXAlbumSource;
class LXArtistSource;
class LXLibrary;
class LXTrackSource;

// Every playlist of the collection by sort title, else title (an empty title counts as none and comes
// last), kept as the working table sorted_playlist of a window and rebuilt when playlists change; the
// window's filter does not apply. Refers back to its library without owning it.
class LXPlaylistLibrary {
public:
    using Database = vantordb::Database;

    explicit LXPlaylistLibrary(const std::shared_ptr<LXLibrary> &library);
    LXPlaylistLibrary(const LXPlaylistLibrary &) = delete;
    LXPlaylistLibrary &operator=(const LXPlaylistLibrary &) = delete;

    const std::weak_ptr<LXLibrary> &library() const noexcept { return library_; }

    const foundation::UUID &selectAllSortedPlaylistsSQLKey() const noexcept { return table_->selectAllKey; }
    const foundation::UUID &selectSortedPlaylistCountSQLKey() const noexcept { return table_->selectCountKey; }
    const foundation::UUID &selectSortedPlaylistSQLKey() const noexcept { return table_->selectAtKey; }
    const foundation::UUID &selectSortedPlaylistRowidSQLKey() const noexcept { return table_->selectRowidKey; }

    // On the library's queue; a failure is logged and answered with [], 0, 0 or nothing.
    std::vector<std::int64_t> sortedPlaylists(Database &db) const { return table_->all(db); }
    std::int64_t sortedPlaylistCount(Database &db) const { return table_->count(db); }
    std::int64_t sortedPlaylist(std::int64_t position, Database &db) const { return table_->at(position, db); }
    std::optional<std::int64_t> indexOfSortedPlaylist(std::int64_t playlist, Database &db) const {
        return table_->position(playlist, db);
    }

    void processCollectionChanges(const foundation::Notification &notification);

    static const char *const createSortedPlaylistsSQL;

    // The play sources of a playlist, for playback control: its entries that pass the filter, their albums
    // and their apparent artists, each in list order. The album and artist sources start at the album or
    // apparent artist of the starting item's track. Each waits on the library's queue (never call them from
    // it) and throws the first error.
    std::unique_ptr<LXTrackSource> trackSource(std::int64_t playlist, std::optional<LXPlayableItem> startingItem) const;
    std::unique_ptr<LXAlbumSource> albumSource(std::int64_t playlist, std::optional<LXPlayableItem> startingItem) const;
    std::unique_ptr<LXArtistSource> artistSource(std::int64_t playlist,
                                                 std::optional<LXPlayableItem> startingItem) const;

private:
    std::shared_ptr<LXLibrary> requireLibrary() const;
    void enqueueRebuild(LXLibrary &library) const;

    const std::weak_ptr<LXLibrary> library_;
    const std::shared_ptr<const LXSortedIDTable> table_;
    foundation::ObserverToken collectionChangesObservation_;
};
