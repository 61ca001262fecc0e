#pragma once

#include "library/LXAlbumSortOrder.h"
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

// The albums of a window's filtered collection in the window's album sort order, kept in memory
// (LXSortedGroupList) and as the working table sorted_album. A change of the filter or of the sort order
// sorts the list anew; a change of some tracks or albums merges the albums those tracks left or joined (a
// track edit can change which albums pass the filter) and the albums changed into the list kept, and
// rewrites the table from its first changed row. Refers back to its library without owning it.
class LXAlbumLibrary : public std::enable_shared_from_this<LXAlbumLibrary> {
public:
    using Database = vantordb::Database;

    explicit LXAlbumLibrary(const std::shared_ptr<LXLibrary> &library);
    LXAlbumLibrary(const LXAlbumLibrary &) = delete;
    LXAlbumLibrary &operator=(const LXAlbumLibrary &) = delete;

    const std::weak_ptr<LXLibrary> &library() const noexcept { return library_; }

    const foundation::UUID &selectAllSortedAlbumsSQLKey() const noexcept { return table_->selectAllKey; }
    const foundation::UUID &selectSortedAlbumCountSQLKey() const noexcept { return table_->selectCountKey; }
    const foundation::UUID &selectSortedAlbumSQLKey() const noexcept { return table_->selectAtKey; }
    const foundation::UUID &selectSortedAlbumRowidSQLKey() const noexcept { return table_->selectRowidKey; }
    // Type-select on the title and on the album artist's name: bind LXPrefixLikePattern of the typed
    // text to ?1 (LXTypeSelect does); the first match in display order.
    const foundation::UUID selectAlbumTitleLikeSQLKey;
    const foundation::UUID selectAlbumArtistNameLikeSQLKey;

    std::vector<std::int64_t> sortedAlbums(Database &db) const { return table_->all(db); }
    std::int64_t sortedAlbumCount(Database &db) const { return table_->count(db); }
    std::int64_t sortedAlbum(std::int64_t position, Database &db) const { return table_->at(position, db); }
    std::optional<std::int64_t> indexOfSortedAlbum(std::int64_t album, Database &db) const {
        return table_->position(album, db);
    }

    // The type-select statement for the sort column: the artist's name when the albums are sorted by
    // artist, the title otherwise.
    const foundation::UUID &typeSelectSQLKey(LXAlbumSortColumn sortColumn) const noexcept {
        return sortColumn == LXAlbumSortColumn::artist ? selectAlbumArtistNameLikeSQLKey : selectAlbumTitleLikeSQLKey;
    }

    void processCollectionChanges(const foundation::Notification &notification);
    void processFilterChange(const foundation::Notification &notification);
    void processSortOrderChange(const foundation::Notification &notification);

    // The one statement that made sorted_album in the sort order, for comparisons with the list kept.
    static std::string createSortedAlbumsSQL(const LXAlbumSortOrder &sortOrder);

    // Sorts the list anew, or merges the changes into it, as the library's notifications queue it; on the
    // library's queue.
    void rebuild(Database &db, const LXAlbumSortOrder &sortOrder,
                 const std::optional<LXSortedGroupList::Changes> &changes) const;

    // Play sources, for playback control. Each runs its look-ups and its loader on the library's queue, one
    // synchronous call each (never call them from that queue), and throws the first error.
    // The album's tracks that pass the filter.
    std::unique_ptr<LXTrackSource> trackSource(std::int64_t album, std::optional<std::int64_t> startingTrack) const;
    // The tracks of the albums in the order given.
    std::unique_ptr<LXTrackSource> trackSource(const std::vector<std::int64_t> &albums,
                                               std::optional<std::int64_t> startingTrack) const;
    // Every track, album by album in the window's order. Without a starting track, play starts at the first
    // track of the starting album.
    std::unique_ptr<LXTrackSource> trackSource(std::optional<std::int64_t> startingAlbum,
                                               std::optional<std::int64_t> startingTrack) const;
    // The window's album list itself, read at every call (hold this album library by shared_ptr). Without a
    // starting track, play starts at the first track of the starting album.
    std::unique_ptr<LXAlbumSource> albumSource(std::optional<std::int64_t> startingAlbum,
                                               std::optional<std::int64_t> startingTrack);
    // The albums' artists in the window's album order, starting at the album artist of the starting album's
    // first track. Without a starting album the given track is kept and no artist starts.
    std::unique_ptr<LXArtistSource> artistSource(std::optional<std::int64_t> startingAlbum,
                                                 std::optional<std::int64_t> startingTrack) const;

    // The album's first track that passes the filter (by disc, number, title, file) and that track's album
    // artist; nothing when none passes. Throw the database's error.
    static std::optional<std::int64_t> firstTrack(std::int64_t album, Database &db);
    static std::optional<std::int64_t> firstAlbumArtist(std::int64_t album, Database &db);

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
