#pragma once

#include "library/LXArtistSortOrder.h"
#include "library/LXSortedGroupList.h"
#include "library/LXSortedIDTable.h"

#include "database/Database.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXAlbumSource;
class LXArtistSource;
class LXLibrary;
class LXTrackSource;

// The apparent artists of a window's filtered collection by sort name, else name, in the window's
// direction, kept in memory (LXSortedGroupList) and as the working table sorted_artist; artists with neither
// come last both ways. A change of the filter or of the direction sorts the list anew; a change of some tracks
// or artists merges the artists those tracks left or joined (a track edit can change which artists pass the
// filter or which artist is a track's apparent one) and the artists changed into the list kept, and rewrites
// the table from its first changed row. Refers back to its library without owning it.
class LXArtistLibrary : public std::enable_shared_from_this<LXArtistLibrary> {
public:
    using Database = vantordb::Database;

    explicit LXArtistLibrary(const std::shared_ptr<LXLibrary> &library);
    LXArtistLibrary(const LXArtistLibrary &) = delete;
    LXArtistLibrary &operator=(const LXArtistLibrary &) = delete;

    const std::weak_ptr<LXLibrary> &library() const noexcept { return library_; }

    const foundation::UUID &selectAllSortedArtistsSQLKey() const noexcept { return table_->selectAllKey; }
    const foundation::UUID &selectSortedArtistCountSQLKey() const noexcept { return table_->selectCountKey; }
    const foundation::UUID &selectSortedArtistSQLKey() const noexcept { return table_->selectAtKey; }
    const foundation::UUID &selectSortedArtistRowidSQLKey() const noexcept { return table_->selectRowidKey; }
    // Type-select on the name: bind LXPrefixLikePattern of the typed text to ?1 (LXTypeSelect does).
    const foundation::UUID selectArtistNameLikeSQLKey;

    std::vector<std::int64_t> sortedArtists(Database &db) const { return table_->all(db); }
    std::int64_t sortedArtistCount(Database &db) const { return table_->count(db); }
    std::int64_t sortedArtist(std::int64_t position, Database &db) const { return table_->at(position, db); }
    std::optional<std::int64_t> indexOfSortedArtist(std::int64_t artist, Database &db) const {
        return table_->position(artist, db);
    }

    void processCollectionChanges(const foundation::Notification &notification);
    void processFilterChange(const foundation::Notification &notification);
    void processSortOrderChange(const foundation::Notification &notification);

    // The one statement that made sorted_artist in the direction, for comparisons with the list kept.
    static std::string createSortedArtistsSQL(bool ascending);

    // Sorts the list anew, or merges the changes into it, as the library's notifications queue it; on the
    // library's queue.
    void rebuild(Database &db, const LXArtistSortOrder &sortOrder,
                 const std::optional<LXSortedGroupList::Changes> &changes) const;

    // Play sources, for playback control. Each runs its look-ups and its loader on the library's queue, one
    // synchronous call each (never call them from that queue), and throws the first error.
    // The artist's tracks that pass the filter.
    std::unique_ptr<LXTrackSource> trackSource(std::int64_t artist, std::optional<std::int64_t> startingTrack) const;
    // The tracks of the artists in the order given.
    std::unique_ptr<LXTrackSource> trackSource(const std::vector<std::int64_t> &artists,
                                               std::optional<std::int64_t> startingTrack) const;
    // Every track, artist by artist in the window's order. Without a starting track, play starts at the
    // first track of the starting artist.
    std::unique_ptr<LXTrackSource> trackSource(std::optional<std::int64_t> startingArtist,
                                               std::optional<std::int64_t> startingTrack) const;
    // The albums, artist by artist in the window's order, starting at the album of the starting artist's
    // first track. Without a starting artist the given track is kept and no album starts.
    std::unique_ptr<LXAlbumSource> albumSource(std::optional<std::int64_t> startingArtist,
                                               std::optional<std::int64_t> startingTrack) const;

    // The window's artist list itself, read at every call (hold this artist library by shared_ptr). Without
    // a starting track, play starts at the first track of the starting artist.
    std::unique_ptr<LXArtistSource> artistSource(std::optional<std::int64_t> startingArtist,
                                                 std::optional<std::int64_t> startingTrack);

    // The artist's first track that passes the filter (by album, artist, disc, number, title, file) and that
    // track's album; nothing when none passes. Throw the database's error.
    static std::optional<std::int64_t> firstTrack(std::int64_t artist, Database &db);
    static std::optional<std::int64_t> firstAlbum(std::int64_t artist, Database &db);

private:
    std::shared_ptr<LXLibrary> requireLibrary() const;
    void enqueueRebuild(LXLibrary &library, std::optional<LXSortedGroupList::Changes> changes = std::nullopt,
                        bool tracksKept = false) const;

    const std::weak_ptr<LXLibrary> library_;
    const std::shared_ptr<const LXSortedIDTable> table_;
    // Used by the rebuilds, which run one at a time on the library's queue.
    const std::shared_ptr<LXSortedGroupList> list_ = std::make_shared<LXSortedGroupList>();
    foundation::ObserverToken collectionChangesObservation_;
    foundation::ObserverToken filterChangeObservation_;
    foundation::ObserverToken sortOrderChangeObservation_;
};
