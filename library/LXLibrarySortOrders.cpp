/*
 * Holds four sort orders (tracks, albums, artists and smart playlist tracks). Each getter reads
 * its order under lock_, and each setter replaces it through storeIfNew with a comparator. A pair
 * of notifications is announced only when storeIfNew reports that the stored order was replaced.
 * The track and album orders compare their column's raw value and their direction, while the
 * artist order compares its direction only, so setting an equal order announces nothing.
 */
#include "library/LXLibrary.h"

#include "library/LXLibraryNotifications.h"

#include <mutex>

namespace {

// Columns compare by their raw values, then the directions.
template <typename RawValue>
auto differsIn(RawValue rawValue) {
    // The lambda keeps its own copy of the raw-value function, so it stays usable after differsIn
    // returns. For example, the same column with ascending flipped from true to false counts as a
    // difference.
    return [rawValue](const auto &stored, const auto &proposed) {
        return rawValue(stored.sortColumn) != rawValue(proposed.sortColumn) || stored.ascending != proposed.ascending;
    };
}

} // namespace

LXTrackSortOrder LXLibrary::trackSortOrder() const {
    // The order is copied into the return value while lock_ is held.
    std::lock_guard guard(lock_);
    return trackSortOrder_;
}

void LXLibrary::setTrackSortOrder(const LXTrackSortOrder &sortOrder) {
    if (!storeIfNew(trackSortOrder_, sortOrder, differsIn(LXTrackSortColumnRawValue), [] {})) {
        return;
    }
    announce(LXLibraryProcessTrackSortOrderChange(), LXLibraryTrackSortOrderChanged());
}

LXAlbumSortOrder LXLibrary::albumSortOrder() const {
    std::lock_guard guard(lock_);
    return albumSortOrder_;
}

void LXLibrary::setAlbumSortOrder(const LXAlbumSortOrder &sortOrder) {
    if (!storeIfNew(albumSortOrder_, sortOrder, differsIn(LXAlbumSortColumnRawValue), [] {})) {
        return;
    }
    announce(LXLibraryProcessAlbumSortOrderChange(), LXLibraryAlbumSortOrderChanged());
}

LXArtistSortOrder LXLibrary::artistSortOrder() const {
    std::lock_guard guard(lock_);
    return artistSortOrder_;
}

// The artist list has one column: only the direction can change.
void LXLibrary::setArtistSortOrder(const LXArtistSortOrder &sortOrder) {
    const auto directionDiffers = [](const LXArtistSortOrder &stored, const LXArtistSortOrder &proposed) {
        return stored.ascending != proposed.ascending;
    };
    if (!storeIfNew(artistSortOrder_, sortOrder, directionDiffers, [] {})) {
        return;
    }
    announce(LXLibraryProcessArtistSortOrderChange(), LXLibraryArtistSortOrderChanged());
}

LXTrackSortOrder LXLibrary::smartPlaylistTrackSortOrder() const {
    std::lock_guard guard(lock_);
    return smartPlaylistTrackSortOrder_;
}

void LXLibrary::setSmartPlaylistTrackSortOrder(const LXTrackSortOrder &sortOrder) {
    if (!storeIfNew(smartPlaylistTrackSortOrder_, sortOrder, differsIn(LXTrackSortColumnRawValue), [] {})) {
        return;
    }
    announce(LXLibraryProcessSmartPlaylistTrackSortOrderChange(), LXLibrarySmartPlaylistSortOrderChanged());
}
