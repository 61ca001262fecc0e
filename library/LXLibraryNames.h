#pragma once

#include "platform/foundation/Bundle.h"

#include <string>

// Names shared by the library store and the browsers, each made once on first use and never released: a
// notification may still be posted on a worker thread while the process exits.

// The notification that the collection posts after committed changes, with the change info as user info.
inline const std::string &LXCollectionChanged() {
    static const std::string *name = new std::string(foundation::Bundle::identifierWithSuffix("collection-changed"));
    return *name;
}

// Pasteboard types of the drags between the browsers. One item of LXTrackPasteboardType holds one 64-bit
// track id; one of LXTracksPasteboardType an array of 64-bit track ids; one of LXPlaylistEntryPasteboardType
// the dragged entry's row index in the playlist detail view, together with the entry's track id under
// LXTrackPasteboardType on the same item.
inline const std::string &LXTrackPasteboardType() {
    static const std::string *type = new std::string(foundation::Bundle::identifierWithSuffix("track"));
    return *type;
}

inline const std::string &LXTracksPasteboardType() {
    static const std::string *type = new std::string(foundation::Bundle::identifierWithSuffix("tracks"));
    return *type;
}

inline const std::string &LXPlaylistEntryPasteboardType() {
    static const std::string *type = new std::string(foundation::Bundle::identifierWithSuffix("playlist-entry"));
    return *type;
}

// The key characters that the keyboard handling of the grids and the track table hands to the main menu.
inline const std::string &carriageReturnCharacter() {
    static const std::string *character = new std::string(1, '\r');
    return *character;
}

inline const std::string &spaceCharacter() {
    static const std::string *character = new std::string(1, ' ');
    return *character;
}
