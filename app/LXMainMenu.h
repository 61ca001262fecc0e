#pragma once

#include <memory>

namespace appkit {
class Menu;
class MenuDelegate;
class MenuItem;
} // namespace appkit

// The application's main menu. Its items carry no target: each action goes up the responder chain of the
// key window (the library view controller for the player's commands) or to the application's delegate.
struct LXMainMenu {
    std::shared_ptr<appkit::Menu> menu;
    // Enabled and disabled by the browsers as they appear.
    std::shared_ptr<appkit::MenuItem> sortByMenuItem;
    // Rebuilt by its delegate each time it opens.
    std::shared_ptr<appkit::Menu> addSelectionToPlaylistSubmenu;

    static LXMainMenu make(appkit::MenuDelegate *playlistSubmenuDelegate);
};
