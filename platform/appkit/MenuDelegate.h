#pragma once

namespace appkit {

class Menu;

// Told around the opening of a menu (NSMenuDelegate). Held weakly.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    // Before the menu opens and before its items are validated: the place to rebuild the items.
    virtual void menuNeedsUpdate(Menu &menu) { (void)menu; }
    virtual void menuWillOpen(Menu &menu) { (void)menu; }
    virtual void menuDidClose(Menu &menu) { (void)menu; }
};

} // namespace appkit
