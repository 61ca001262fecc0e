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
    // AppKit's characters of the special keys.
    constexpr const char *returnKey = "\r";
    constexpr const char *deleteKey = "\xef\x9c\xa8";
    constexpr const char *upArrow = "\xef\x9c\x80";
    constexpr const char *downArrow = "\xef\x9c\x81";
    constexpr const char *leftArrow = "\xef\x9c\x82";
    constexpr const char *rightArrow = "\xef\x9c\x83";
    LXMainMenu result;
    result.menu = Menu::make();

    auto application = addSubmenu(*result.menu, "Lyrafon");
    addItems(*application,
             {{"Preferences…", "showPreferencesWindow:", ","}, {"", ""}, {"Quit Lyrafon", "terminate:", "q"}});

    // Ctrl with Shift and Alt for the playlists: Ctrl-N alone opens a window, as in every desktop program.
    auto file = addSubmenu(*result.menu, "File");
    addItems(*file, {{"New Window", "newDocument:", "n"},
                     {"New Playlist", "newPlaylist:", "N"},
                     {"New Smart Playlist", "newSmartPlaylist:", "n", command | option},
                     {"New Playlist from Selection", "createPlaylistWithSelection:"},
                     {"", ""},
                     {"Add to Library…", "openDocument:", "o"}});
    result.addSelectionToPlaylistSubmenu = addSubmenu(*file, "Add to Playlist");
    result.addSelectionToPlaylistSubmenu->setDelegate(playlistSubmenuDelegate);
    addItems(*file, {{"", ""}, {"Close Window", "performClose:", "w"}});

    // Text fields take the editing keys themselves (Qt's shortcut override); the items act on a field's text
    // when it has the focus and on the list that has it otherwise. Delete, without a modifier, stays the
    // field's key too: a list gets it (and Backspace) only when no responder took it.
    auto edit = addSubmenu(*result.menu, "Edit");
    addItems(*edit, {{"Cut", "cut:", "x"},
                     {"Copy", "copy:", "c"},
                     {"Paste", "paste:", "v"},
                     {"Delete", "delete:", deleteKey, 0},
                     {"Select All", "selectAll:", "a"},
                     {"", ""},
                     {"Find", "performFindPanelAction:", "f", command, 1},
                     {"", ""},
                     {"Edit Metadata…", "editMetadata:", "i"},
                     {"Reload Metadata", "reloadMetadata:"},
                     {"Show in File Manager", "showSelectedTrackInFinder:", "R"}});
    auto replayGain = addSubmenu(*edit, "ReplayGain");
    addItems(*replayGain,
             {{"Analyze Selected Tracks", "analyzeReplayGainForSelectedTracks:"},
              {"Analyze Selected Tracks as an Album", "analyzeReplayGainForSelectedTracksAsAlbum:"},
              {"Analyze Albums of Selected Tracks", "analyzeReplayGainForAlbumsContainingSelectedTracks:"}});
    addItems(*edit, {{"", ""}});
    result.sortByMenuItem = edit->addItemWithTitle(localized("Sort By"));
    result.sortByMenuItem->setSubmenu(Menu::make(localized("Sort By")));

    auto view = addSubmenu(*result.menu, "View");
    addItems(*view, {{"Albums", "selectAlbumViewMode:", "1"},
                     {"Tracks", "selectTrackViewMode:", "2"},
                     {"Artists", "selectArtistViewMode:", "3"},
                     {"Playlists", "selectPlaylistViewMode:", "4"},
                     {"", ""},
                     {"Show Now Playing", "showPlaySequenceOriginAndSelectNowPlaying:", "l"},
                     {"Select Now Playing", "selectNowPlaying:", "L"},
                     {"Show in Library", "showDetail:"}});

    // Return reaches Play Selection only from a list: a field or a default button takes it first. Ctrl+Alt
    // with an arrow switches workspaces under openbox, GNOME, KDE and Xfce, which never pass it on: seeking
    // is Alt with Left or Right, which no desktop takes and fields leave alone (Ctrl+Shift with them selects
    // words), and the device's volume is the digital volume's Ctrl with Up or Down, plus Shift (Alt with them
    // opens a pop-up button).
    auto controls = addSubmenu(*result.menu, "Controls");
    addItems(*controls, {{"Play Selection", "playSelection:", returnKey, 0},
                         {"", ""},
                         {"Play", "playPause:", " ", 0},
                         {"Stop", "stop:", "."},
                         {"Next", "playNextTrack:", rightArrow},
                         {"Previous", "playPreviousTrack:", leftArrow},
                         {"Seek Forward", "seekForward:", rightArrow, option},
                         {"Seek Backward", "seekBackward:", leftArrow, option},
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
                         {"Increase Volume", "increaseDigitalVolume:", upArrow},
                         {"Decrease Volume", "decreaseDigitalVolume:", downArrow},
                         {"Mute", "toggleDigitalVolumeMute:"},
                         {"Increase Device Volume", "increaseDeviceVolume:", upArrow, command | shift},
                         {"Decrease Device Volume", "decreaseDeviceVolume:", downArrow, command | shift},
                         {"Mute Device", "toggleDeviceVolumeMute:"},
                         {"", ""},
                         {"Volume…", "displayVolumeControls:"},
                         {"Output…", "displayPlayerSettings:"},
                         {"Equalizer…", "displayEqualizerControls:"},
                         {"Now Playing…", "displayNowPlaying:"}});
    return result;
}
