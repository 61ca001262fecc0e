#include "library/LXLibrary.h"

#include "library/LXLibraryNotifications.h"

#include <mutex>

namespace {

// Columns compare by their raw values, then the directions.
template <typename SortOrder, typename RawValue>
bool differs(const SortOrder &stored, const SortOrder &proposed, RawValue rawValue) {
    if (rawValue(stored.sortColumn) != rawValue(proposed.sortColumn)) {
        return true;
    }
    return stored.ascending != proposed.ascending;
}

} // namespace

LXTrackSortOrder LXLibrary::trackSortOrder() const {
    std::lock_guard guard(lock_);
    return trackSortOrder_;
}

void LXLibrary::setTrackSortOrder(const LXTrackSortOrder &sortOrder) {
    {
        std::lock_guard guard(lock_);
        if (!differs(trackSortOrder_, sortOrder, LXTrackSortColumnRawValue)) {
            return;
        }
    }
    {
        std::lock_guard guard(lock_);
        trackSortOrder_ = sortOrder;
    }
    announce(LXLibraryProcessTrackSortOrderChange(), LXLibraryTrackSortOrderChanged());
}

LXAlbumSortOrder LXLibrary::albumSortOrder() const {
    std::lock_guard guard(lock_);
    return albumSortOrder_;
}

void LXLibrary::setAlbumSortOrder(const LXAlbumSortOrder &sortOrder) {
    {
        std::lock_guard guard(lock_);
        if (!differs(albumSortOrder_, sortOrder, LXAlbumSortColumnRawValue)) {
            return;
        }
    }
    {
        std::lock_guard guard(lock_);
        albumSortOrder_ = sortOrder;
    }
    announce(LXLibraryProcessAlbumSortOrderChange(), LXLibraryAlbumSortOrderChanged());
}

LXArtistSortOrder LXLibrary::artistSortOrder() const {
    std::lock_guard guard(lock_);
    return artistSortOrder_;
}

// The artist list has one column: only the direction can change.
void LXLibrary::setArtistSortOrder(const LXArtistSortOrder &sortOrder) {
    {
        std::lock_guard guard(lock_);
        if (artistSortOrder_.ascending == sortOrder.ascending) {
            return;
        }
    }
    {
        std::lock_guard guard(lock_);
        artistSortOrder_ = sortOrder;
    }
    announce(LXLibraryProcessArtistSortOrderChange(), LXLibraryArtistSortOrderChanged());
}

LXTrackSortOrder LXLibrary::smartPlaylistTrackSortOrder() const {
    std::lock_guard guard(lock_);
    return smartPlaylistTrackSortOrder_;
}

void LXLibrary::setSmartPlaylistTrackSortOrder(const LXTrackSortOrder &sortOrder) {
    {
        std::lock_guard guard(lock_);
        if (!differs(smartPlaylistTrackSortOrder_, sortOrder, LXTrackSortColumnRawValue)) {
            return;
        }
    }
    {
        std::lock_guard guard(lock_);
        smartPlaylistTrackSortOrder_ = sortOrder;
    }
    announce(LXLibraryProcessSmartPlaylistTrackSortOrderChange(), LXLibrarySmartPlaylistSortOrderChanged());
}
