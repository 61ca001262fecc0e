/*
 * Answers each artist-list question by running the artist library's sorted-artist queries
 * synchronously on the window library's database queue, and builds each artist's track source
 * through LXLoadTrackSource on that same queue.
 */
#include "library/sources/LXArtistLibraryArtistSource.h"

#include "library/sources/LXSourceLoading.h"
#include "library/sources/LXSingleArtistTrackSource.h"

#include "library/LXLibrary.h"

#include "platform/foundation/Assertion.h"

#include <utility>

namespace {

// Locks the artist library's weak reference to its window library and asserts the library is still
// alive before taking its queue.
std::shared_ptr<vantordb::DatabaseQueue> databaseQueueOf(const LXArtistLibrary &artistLibrary) {
    const std::shared_ptr<LXLibrary> library = artistLibrary.library().lock();
    NSParameterAssert(library != nullptr);
    return library->databaseQueue();
}

} // namespace

// artistLibrary_ is declared before databaseQueue_, so it is set first and databaseQueueOf reads
// the member; by then the parameter has already been moved from.
LXArtistLibraryArtistSource::LXArtistLibraryArtistSource(std::shared_ptr<LXArtistLibrary> artistLibrary,
                                                         std::optional<std::int64_t> startingArtist,
                                                         std::optional<std::int64_t> startingTrack)
    : artistLibrary_(std::move(artistLibrary)), databaseQueue_(databaseQueueOf(*artistLibrary_)),
      startingArtist_(startingArtist), startingTrack_(startingTrack) {}

std::int64_t LXArtistLibraryArtistSource::count() const {
    // Each call is its own trip through the queue, so a caller that combines calls, as artistAfter
    // does with index, count and artist, gets no single snapshot of the list.
    return databaseQueue_->sync([&](vantordb::Database &db) { return artistLibrary_->sortedArtistCount(db); });
}

std::int64_t LXArtistLibraryArtistSource::artist(std::int64_t position) const {
    return databaseQueue_->sync([&](vantordb::Database &db) { return artistLibrary_->sortedArtist(position, db); });
}

std::optional<std::int64_t> LXArtistLibraryArtistSource::index(std::int64_t artist) const {
    return databaseQueue_->sync(
        [&](vantordb::Database &db) { return artistLibrary_->indexOfSortedArtist(artist, db); });
}

std::unique_ptr<LXTrackSource> LXArtistLibraryArtistSource::trackSource(std::int64_t artist) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingArtist_, artist, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_, [&](vantordb::Database &db) { return LXSingleArtistTrackSource::load(db, artist, start); },
        "Error instantiating track source for artist %d: %{public}@", artist);
}
