/*
 * Answers each album-list question by running the album library's sorted-album queries
 * synchronously on the window library's database queue, and builds each album's track source
 * through LXLoadTrackSource on that same queue.
 */
#include "library/sources/LXAlbumLibraryAlbumSource.h"

#include "library/sources/LXSourceLoading.h"
#include "library/sources/LXSingleAlbumTrackSource.h"

#include "library/LXLibrary.h"

#include "platform/foundation/Assertion.h"

#include <utility>

namespace {

// Locks the album library's weak reference to its window library and asserts the library is still
// alive before taking its queue.
std::shared_ptr<vantordb::DatabaseQueue> databaseQueueOf(const LXAlbumLibrary &albumLibrary) {
    const std::shared_ptr<LXLibrary> library = albumLibrary.library().lock();
    NSParameterAssert(library != nullptr);
    return library->databaseQueue();
}

} // namespace

// albumLibrary_ is declared before databaseQueue_, so it is set first and databaseQueueOf reads
// the member; by then the parameter has already been moved from.
LXAlbumLibraryAlbumSource::LXAlbumLibraryAlbumSource(std::shared_ptr<LXAlbumLibrary> albumLibrary,
                                                     std::optional<std::int64_t> startingAlbum,
                                                     std::optional<std::int64_t> startingTrack)
    : albumLibrary_(std::move(albumLibrary)), databaseQueue_(databaseQueueOf(*albumLibrary_)),
      startingAlbum_(startingAlbum), startingTrack_(startingTrack) {}

std::int64_t LXAlbumLibraryAlbumSource::count() const {
    // Each call is its own trip through the queue, so a caller that combines calls, as albumAfter
    // does with index, count and album, gets no single snapshot of the list.
    return databaseQueue_->sync([&](vantordb::Database &db) { return albumLibrary_->sortedAlbumCount(db); });
}

std::int64_t LXAlbumLibraryAlbumSource::album(std::int64_t position) const {
    return databaseQueue_->sync([&](vantordb::Database &db) { return albumLibrary_->sortedAlbum(position, db); });
}

std::optional<std::int64_t> LXAlbumLibraryAlbumSource::index(std::int64_t album) const {
    return databaseQueue_->sync([&](vantordb::Database &db) { return albumLibrary_->indexOfSortedAlbum(album, db); });
}

std::unique_ptr<LXTrackSource> LXAlbumLibraryAlbumSource::trackSource(std::int64_t album) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingAlbum_, album, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_, [&](vantordb::Database &db) { return LXSingleAlbumTrackSource::load(db, album, start); },
        "Error creating track source for album %d: %{public}@", album);
}
