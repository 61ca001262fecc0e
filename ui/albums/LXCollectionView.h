#pragma once

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/IndexPath.h"

#include <memory>
#include <optional>
#include <string>

namespace appkit {
class Menu;
}

class LXCollectionView;

// What every browser's view controller answers besides the collection view's ordinary delegate methods: what
// a typed string selects (none when nothing matches: the controller gives its own feedback), what a
// double-click on an item does, and the contextual menu for the clicked item (none for empty space's press
// when the controller shows no menu there). The view asks only a delegate that adopts it.
class LXCollectionViewDelegate : public appkit::CollectionViewDelegate {
public:
    virtual std::optional<appkit::IndexPath> typeSelect(LXCollectionView &view, const std::string &string) = 0;
    virtual void doubleClickedItem(LXCollectionView &view, const appkit::IndexPath &path) = 0;
    virtual std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &view,
                                                      const std::optional<appkit::IndexPath> &path) = 0;
};

// The collection view of every browser grid and list. The platform's view already gathers type-select text,
// sends Return and Space to the main menu, moves into an empty selection and selects on the user's behalf;
// this one routes type-select, double-clicks and the contextual menu to an LXCollectionViewDelegate, draws
// the contextual outline on the clicked item (or on the visible selection that contains it) while the menu
// is open, and has the selected items follow its focus, since they are drawn emphasised only while it is
// first responder. Main thread only.
class LXCollectionView : public appkit::CollectionView {
public:
    explicit LXCollectionView(QWidget *parent = nullptr);

    bool allowsTypeSelect() const { return allowsTypeSelect_; }
    void setAllowsTypeSelect(bool allows);
    // The text typed since type-select last started, or none.
    std::optional<std::string> typeSelectString();

    // Whether the view is its window's first responder, as its items are drawn.
    bool isFirstResponder() const { return firstResponder_; }

    // The delegate, when it adopts LXCollectionViewDelegate.
    LXCollectionViewDelegate *collectionViewDelegate() const;

    bool insertText(const std::string &text) override;
    void mouseDown(const appkit::Event &event) override;
    std::shared_ptr<appkit::Menu> menuForEvent(const appkit::Event &event) override;
    void willOpenMenu(appkit::Menu &menu, const appkit::Event &event) override;
    void didCloseMenu(appkit::Menu &menu, const appkit::Event &event) override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Switches the contextual outline of the clicked item on or off: of the clicked item alone when it is not
    // selected, else of every visible selected item.
    virtual void updateContextualHighlight(bool show);

private:
    void installTypeSelectHandler();
    void refreshSelectedItems();

    bool allowsTypeSelect_ = true;
    bool firstResponder_ = false;
};
