#pragma once

#include "platform/foundation/Bundle.h"

#include <string>
#include <string_view>

// The names of a window library's change notifications, each made once on first use and never released.
// A first-phase name ("Library.process-...") is posted synchronously on the thread of the change, for the
// sub-libraries to queue their rebuilds; the matching second-phase name is posted on the main queue once
// every rebuild has run, for the views.
#define LX_LIBRARY_NOTIFICATION(function, suffix)                                                                      \
    inline const std::string &function() {                                                                             \
        static const std::string *const name = new std::string(foundation::Bundle::identifierWithSuffix(suffix));      \
        return *name;                                                                                                  \
    }

// Second phase, posted on the main queue with the library as object.
LX_LIBRARY_NOTIFICATION(LXLibraryFilterChanged, "Library.filter-changed")
LX_LIBRARY_NOTIFICATION(LXLibraryAlbumSortOrderChanged, "Library.album-sort-order-changed")
LX_LIBRARY_NOTIFICATION(LXLibraryTrackSortOrderChanged, "Library.track-sort-order-changed")
LX_LIBRARY_NOTIFICATION(LXLibraryArtistSortOrderChanged, "Library.artist-sort-order-changed")
LX_LIBRARY_NOTIFICATION(LXLibrarySmartPlaylistSortOrderChanged, "Library.smart-playlist-sort-order-changed")
// Carries the collection's change info as user info.
LX_LIBRARY_NOTIFICATION(LXLibraryChanged, "library-changed")

// First phase, posted on the thread of the change with the library as object.
// Carries the collection's change info as user info.
LX_LIBRARY_NOTIFICATION(LXLibraryProcessCollectionChanges, "Library.process-collection-changes")
LX_LIBRARY_NOTIFICATION(LXLibraryProcessFilterChange, "Library.process-filter-change")
LX_LIBRARY_NOTIFICATION(LXLibraryProcessAlbumSortOrderChange, "Library.process-album-sort-order-change")
LX_LIBRARY_NOTIFICATION(LXLibraryProcessTrackSortOrderChange, "Library.process-track-sort-order-change")
LX_LIBRARY_NOTIFICATION(LXLibraryProcessArtistSortOrderChange, "Library.process-artist-sort-order-change")
LX_LIBRARY_NOTIFICATION(LXLibraryProcessSmartPlaylistTrackSortOrderChange,
                        "Library.process-smart-playlist-track-sort-order-change")

// Posted by a window's search field with the library as object and, when the field is not empty, its text
// under "searchString".
LX_LIBRARY_NOTIFICATION(LXSearchFilterChanged, "search-filter-changed")

#undef LX_LIBRARY_NOTIFICATION
