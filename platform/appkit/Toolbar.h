#pragma once

#include "platform/appkit/Object.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QToolBar;

namespace appkit {

class Toolbar;
class ToolbarItem;
class Window;

// Supplies a toolbar's items (NSToolbarDelegate). Held weakly.
class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    // The item for an identifier (null for an unknown one); willBeInserted is true when it goes into the
    // toolbar rather than a palette.
    virtual std::shared_ptr<ToolbarItem> itemForItemIdentifier(Toolbar &toolbar, const std::string &identifier,
                                                               bool willBeInserted) = 0;
    virtual std::vector<std::string> allowedItemIdentifiers(Toolbar &toolbar) = 0;
    virtual std::vector<std::string> defaultItemIdentifiers(Toolbar &toolbar) = 0;
    virtual std::vector<std::string> selectableItemIdentifiers(Toolbar &toolbar) {
        (void)toolbar;
        return {};
    }
};

// A window's toolbar (NSToolbar) over a QToolBar. It shows the delegate's default items in their default
// order when it goes into a window; the space and flexible-space identifiers give fixed and stretching
// gaps. Linux has no toolbar customisation: the configuration is never saved or restored, and the
// customisation flags are kept only for the code to read. Main thread only.
class Toolbar : public Object, public std::enable_shared_from_this<Toolbar> {
public:
    enum class DisplayMode : int { defaultMode = 0, iconAndLabel = 1, iconOnly = 2, labelOnly = 3 };

    explicit Toolbar(std::string identifier);
    ~Toolbar() override;

    const std::string &identifier() const { return identifier_; }
    ToolbarDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(ToolbarDelegate *delegate) { delegate_ = delegate; }
    DisplayMode displayMode() const { return displayMode_; }
    void setDisplayMode(DisplayMode mode);
    bool allowsUserCustomization() const { return allowsUserCustomization_; }
    void setAllowsUserCustomization(bool allows) { allowsUserCustomization_ = allows; }
    bool autosavesConfiguration() const { return autosavesConfiguration_; }
    void setAutosavesConfiguration(bool autosaves) { autosavesConfiguration_ = autosaves; }

    const std::vector<std::shared_ptr<ToolbarItem>> &items() const { return items_; }
    // The items shown (with a window): all of them.
    std::vector<std::shared_ptr<ToolbarItem>> visibleItems() const;
    void insertItemWithItemIdentifier(const std::string &identifier, int index);
    void removeItemAtIndex(int index);

    void validateVisibleItems();

    Window *window() const;
    QToolBar *qtoolbar() const;

    // Called by Window::setToolbar.
    void attachToWindow(Window *window);
    void detachFromWindow();

private:
    std::shared_ptr<ToolbarItem> makeItem(const std::string &identifier);
    void insertWidget(ToolbarItem &item, int index);

    std::string identifier_;
    Weak<ToolbarDelegate> delegate_;
    DisplayMode displayMode_ = DisplayMode::defaultMode;
    bool allowsUserCustomization_ = false;
    bool autosavesConfiguration_ = false;
    std::vector<std::shared_ptr<ToolbarItem>> items_;
    std::vector<QPointer<QAction>> actions_;
    QPointer<Window> window_;
    QPointer<QToolBar> toolbar_;
};

} // namespace appkit
