#include "app/LXMainMenu.h"

#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/foundation/Bundle.h"

#include <initializer_list>
#include <string>

namespace {

using appkit::Menu;
using appkit::MenuItem;

std::string localized(const char *key) {
    return foundation::Bundle::localizedString(key);
}

struct Entry {
    const char *title;
    const char *action;
    const char *keyEquivalent = "";
    appkit::EventModifierFlags modifiers = appkit::EventModifier::command;
    int tag = 0;
};

std::shared_ptr<Menu> addSubmenu(Menu &parent, const char *title) {
    auto submenu = Menu::make(localized(title));
    auto item = parent.addItemWithTitle(localized(title));
    item->setSubmenu(submenu);
    return submenu;
}

// Empty titles stand for separators.
void addItems(Menu &menu, std::initializer_list<Entry> entries) {
    for (const Entry &entry : entries) {
        if (*entry.title == '\0') {
            menu.addItem(MenuItem::separatorItem());
            continue;
        }
        auto item = menu.addItemWithTitle(localized(entry.title), entry.action, entry.keyEquivalent);
        if (*entry.keyEquivalent != '\0')
            item->setKeyEquivalentModifierMask(entry.modifiers);
        item->setTag(entry.tag);
    }
}

} // namespace

LXMainMenu LXMainMenu::make(appkit::MenuDelegate *playlistSubmenuDelegate) {
    using namespace appkit::EventModifier;
    LXMainMenu result;
    result.menu = Menu::make();

    auto application = addSubmenu(*result.menu, "Lyrafon");
    addItems(*application,
             {{"Preferences…", "showPreferencesWindow:", ","}, {"", ""}, {"Quit Lyrafon", "terminate:", "q"}});

    auto file = addSubmenu(*result.menu, "File");
    addItems(*file, {{"New Window", "newDocument:", "n"}, {"Add to Library…", "openDocument:", "o"}, {"", ""}});
    result.addSelectionToPlaylistSubmenu = addSubmenu(*file, "Add to Playlist");
    result.addSelectionToPlaylistSubmenu->setDelegate(playlistSubmenuDelegate);

    auto edit = addSubmenu(*result.menu, "Edit");
    addItems(*edit, {{"Find", "performFindPanelAction:", "f", command, 1}, {"", ""}});
    result.sortByMenuItem = edit->addItemWithTitle(localized("Sort By"));
    result.sortByMenuItem->setSubmenu(Menu::make(localized("Sort By")));

    auto view = addSubmenu(*result.menu, "View");
    addItems(*view, {{"Albums", "selectAlbumViewMode:", "1"},
                     {"Tracks", "selectTrackViewMode:", "2"},
                     {"Artists", "selectArtistViewMode:", "3"},
                     {"Playlists", "selectPlaylistViewMode:", "4"},
                     {"", ""},
                     {"Show Now Playing", "showPlaySequenceOriginAndSelectNowPlaying:", "l"}});

    auto controls = addSubmenu(*result.menu, "Controls");
    addItems(*controls, {{"Play", "playPause:", " ", 0},
                         {"Stop", "stop:", "."},
                         {"Next", "playNextTrack:", "\xef\x9c\x83"},
                         {"Previous", "playPreviousTrack:", "\xef\x9c\x82"},
                         {"Seek Forward", "seekForward:", "\xef\x9c\x83", command | option},
                         {"Seek Backward", "seekBackward:", "\xef\x9c\x82", command | option},
                         {"", ""},
                         {"Shuffle", "enableShuffle:"},
                         {"Don't Shuffle", "disableShuffle:"},
                         {"Shuffle By Track", "shuffleByTrack:"},
                         {"Shuffle By Album", "shuffleByAlbum:"},
                         {"Shuffle By Artist", "shuffleByArtist:"},
                         {"", ""},
                         {"Repeat Off", "repeatOff:"},
                         {"Repeat All", "repeatAll:"},
                         {"Repeat One", "repeatOne:"},
                         {"", ""},
                         {"Increase Volume", "increaseDigitalVolume:", "\xef\x9c\x80"},
                         {"Decrease Volume", "decreaseDigitalVolume:", "\xef\x9c\x81"},
                         {"Mute", "toggleDigitalVolumeMute:"},
                         {"Increase Device Volume", "increaseDeviceVolume:", "\xef\x9c\x80", command | option},
                         {"Decrease Device Volume", "decreaseDeviceVolume:", "\xef\x9c\x81", command | option},
                         {"Mute Device", "toggleDeviceVolumeMute:"},
                         {"", ""},
                         {"Volume…", "displayVolumeControls:"},
                         {"Output…", "displayPlayerSettings:"},
                         {"Equalizer…", "displayEqualizerControls:"},
                         {"Now Playing…", "displayNowPlaying:"}});
    return result;
}
