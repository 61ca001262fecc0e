// The track actions menu and the track sorting submenu of the library view controller.

#include "app/LXLibraryViewController.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/foundation/Bundle.h"

namespace {

using appkit::Menu;
using appkit::MenuItem;

std::string localized(const char *key) {
    return foundation::Bundle::localizedString(key);
}

void addItem(Menu &menu, const char *title, const char *action) {
    menu.addItem(MenuItem::make(localized(title), action));
}

} // namespace

const std::vector<std::pair<std::string, appkit::Selector>> &LXLibraryViewController::trackSortingActions() {
    // The columns of the track tables that sort, in the tables' order.
    static const std::vector<std::pair<std::string, appkit::Selector>> actions = {
        {"Title", "sortTracksByTitle:"},
        {"Artist", "sortTracksByArtist:"},
        {"Album", "sortTracksByAlbum:"},
        {"Album Artist", "sortTracksByAlbumArtist:"},
        {"Track Number", "sortTracksByTrack:"},
        {"Disc Number", "sortTracksByDisc:"},
        {"Time", "sortTracksByDuration:"},
        {"Format", "sortTracksByFormatName:"},
        {"Date Added", "sortTracksByDateAdded:"},
        {"First Played", "sortTracksByFirstPlayed:"},
        {"Last Played", "sortTracksByLastPlayed:"},
        {"Plays", "sortTracksByPlayCount:"},
        {"Last Skipped", "sortTracksByLastSkipped:"},
        {"Skips", "sortTracksBySkipCount:"},
        {"Genre", "sortTracksByGenre:"},
        {"Composer", "sortTracksByComposer:"},
        {"Channels", "sortTracksByChannelCount:"},
        {"Bit Depth", "sortTracksByBitDepth:"},
        {"Sample Rate", "sortTracksBySampleRate:"},
        {"Bitrate", "sortTracksByBitrate:"},
        {"BPM", "sortTracksByBPM:"},
        {"Rating", "sortTracksByRating:"},
    };
    return actions;
}

// Every item carries no target: it acts on the list under the menu, which answers for the clicked row (or
// the selection that holds it) and validates the item.
void LXLibraryViewController::makeTrackMenus() {
    trackActionsContextMenu_ = Menu::make();
    Menu &actions = *trackActionsContextMenu_;
    addItem(actions, "Play", "playTrackContextualAction:");
    // The playlist submenu is filled each time the menu opens (menuNeedsUpdate).
    const std::shared_ptr<MenuItem> addToPlaylist = MenuItem::make(localized("Add to Playlist"));
    addToPlaylist->setTag(addToPlaylistItemTag);
    addToPlaylist->setSubmenu(Menu::make(localized("Add to Playlist")));
    actions.addItem(addToPlaylist);
    actions.addItem(MenuItem::separatorItem());
    addItem(actions, "Edit Metadata…", "editTrackMetadataContextualAction:");
    addItem(actions, "Reload Metadata", "reloadTrackMetadataContextualAction:");
    addItem(actions, "Show in File Manager", "showTrackInFinderContextualAction:");
    actions.addItem(MenuItem::separatorItem());
    addItem(actions, "Remove from Library", "deleteTrackContextualAction:");
    actions.setDelegate(this);

    // The playlist order shows only where a list validates it (a smart playlist's tracks).
    trackSortingActionsSubmenu_ = Menu::make(localized("Sort By"));
    Menu &sorting = *trackSortingActionsSubmenu_;
    addItem(sorting, "Playlist Order", "sortTracksByPlaylistOrder:");
    for (const auto &[title, action] : trackSortingActions())
        addItem(sorting, title.c_str(), action.c_str());
    sorting.addItem(MenuItem::separatorItem());
    addItem(sorting, "Ascending", "sortTracksAscending:");
    addItem(sorting, "Descending", "sortTracksDescending:");
}
