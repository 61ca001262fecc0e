/*
 * Answers each question with a synchronous query of the track library on the window library's
 * database queue, so no list is held. The queue is taken from the library once, at construction.
 * Only startingItem answers without the database.
 */
#include "library/sources/LXTrackLibraryTrackSource.h"

#include "library/LXLibrary.h"

#include "platform/foundation/Assertion.h"

#include <utility>

namespace {

std::shared_ptr<vantordb::DatabaseQueue> databaseQueueOf(const LXTrackLibrary &trackLibrary) {
    // The track library holds its library weakly. That library must still be alive here, or the
    // assertion fires. Its queue is kept so that later calls do not need the library.
    const std::shared_ptr<LXLibrary> library = trackLibrary.library().lock();
    NSParameterAssert(library != nullptr);
    return library->databaseQueue();
}

} // namespace

LXTrackLibraryTrackSource::LXTrackLibraryTrackSource(std::shared_ptr<LXTrackLibrary> trackLibrary,
                                                     std::optional<std::int64_t> startingTrack)
    : trackLibrary_(std::move(trackLibrary)), databaseQueue_(databaseQueueOf(*trackLibrary_)),
      startingTrack_(startingTrack) {}

std::int64_t LXTrackLibraryTrackSource::count() const {
    return databaseQueue_->sync([&](vantordb::Database &db) { return trackLibrary_->sortedTrackCount(db); });
}

std::optional<LXPlayableItem> LXTrackLibraryTrackSource::startingItem() const {
    if (!startingTrack_) {
        return std::nullopt;
    }
    return LXPlayableItem{*startingTrack_, LXTrackContainerType::none()};
}

LXPlayableItem LXTrackLibraryTrackSource::item(std::int64_t position) const {
    const std::int64_t track =
        databaseQueue_->sync([&](vantordb::Database &db) { return trackLibrary_->sortedTrack(position, db); });
    return LXPlayableItem{track, LXTrackContainerType::none()};
}

std::optional<std::int64_t> LXTrackLibraryTrackSource::index(const LXPlayableItem &item) const {
    return databaseQueue_->sync(
        [&](vantordb::Database &db) { return trackLibrary_->indexOfSortedTrack(item.track, db); });
}
