#pragma once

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

// Every smart playlist of the collection by sort title, else title (an empty title counts as none and
// comes last), kept as the working table sorted_smart_playlist of a window and rebuilt when smart playlists
// change; the window's filter does not apply. Also makes the play sources of a smart playlist. Refers back
// to its library without owning it.
class LXSmartPlaylistLibrary {
public:
    using Database = vantordb::Database;

    explicit LXSmartPlaylistLibrary(const std::shared_ptr<LXLibrary> &library);
    LXSmartPlaylistLibrary(const LXSmartPlaylistLibrary &) = delete;
    LXSmartPlaylistLibrary &operator=(const LXSmartPlaylistLibrary &) = delete;

    const std::weak_ptr<LXLibrary> &library() const noexcept { return library_; }

    const foundation::UUID &selectAllSortedSmartPlaylistsSQLKey() const noexcept { return table_->selectAllKey; }
    const foundation::UUID &selectSortedSmartPlaylistCountSQLKey() const noexcept { return table_->selectCountKey; }
    const foundation::UUID &selectSortedSmartPlaylistSQLKey() const noexcept { return table_->selectAtKey; }
    const foundation::UUID &selectSortedSmartPlaylistRowidSQLKey() const noexcept { return table_->selectRowidKey; }

    // On the library's queue; a failure is logged and answered with [], 0, 0 or nothing.
    std::vector<std::int64_t> sortedSmartPlaylists(Database &db) const { return table_->all(db); }
    std::int64_t sortedSmartPlaylistCount(Database &db) const { return table_->count(db); }
    std::int64_t sortedSmartPlaylist(std::int64_t position, Database &db) const { return table_->at(position, db); }
    std::optional<std::int64_t> indexOfSortedSmartPlaylist(std::int64_t smartPlaylist, Database &db) const {
        return table_->position(smartPlaylist, db);
    }

    void processCollectionChanges(const foundation::Notification &notification);

    static const char *const createSortedSmartPlaylistsSQL;

    // The play sources of a smart playlist, for playback control and the smart playlist's detail view: its
    // tracks that pass the filter, their albums and their apparent artists. Each takes the window's
    // smart-playlist track sort order as it is now; the album and artist sources start at the album or
    // apparent artist of the starting track. Each waits on the library's queue (never call them from it)
    // and throws the first error.
    std::unique_ptr<LXTrackSource> trackSource(std::int64_t smartPlaylist,
                                               std::optional<std::int64_t> startingTrack) const;
    std::unique_ptr<LXAlbumSource> albumSource(std::int64_t smartPlaylist,
                                               std::optional<std::int64_t> startingTrack) const;
    std::unique_ptr<LXArtistSource> artistSource(std::int64_t smartPlaylist,
                                                 std::optional<std::int64_t> startingTrack) const;

private:
    std::shared_ptr<LXLibrary> requireLibrary() const;
    void enqueueRebuild(LXLibrary &library) const;

    const std::weak_ptr<LXLibrary> library_;
    const std::shared_ptr<const LXSortedIDTable> table_;
    foundation::ObserverToken collectionChangesObservation_;
};
