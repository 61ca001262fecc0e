/*
 * Routes the platform collection view's type-select, double-click and contextual-menu events to an
 * LXCollectionViewDelegate, found by dynamic_cast on each call. A delegate that does not adopt
 * that protocol leaves the platform's own behaviour in place. Type-select is switched on and off
 * by installing or removing the handler closure. While a menu is open, the clicked item, or the
 * visible selection holding it, draws the outline. Focus changes redraw the selected items so that
 * their emphasis follows first-responder status.
 */
#include "ui/albums/LXCollectionView.h"

#include "ui/albums/LXCollectionViewItem.h"

#include "platform/appkit/Menu.h"

LXCollectionView::LXCollectionView(QWidget *parent) : appkit::CollectionView(parent) {
    // allowsTypeSelect_ starts true, so the handler must be installed here.
    // setAllowsTypeSelect(true) on a new view returns early and would never install it.
    installTypeSelectHandler();
}

void LXCollectionView::setAllowsTypeSelect(bool allows) {
    // Setting the current value again returns here and keeps any text already gathered.
    if (allows == allowsTypeSelect_)
        return;
    allowsTypeSelect_ = allows;
    // Text gathered under the old setting is dropped before the handler changes.
    typeSelect().reset();
    if (!allows) {
        // Without a handler the platform neither gathers typing nor takes Space into it.
        setTypeSelectHandler(nullptr);
        return;
    }
    installTypeSelectHandler();
}

void LXCollectionView::installTypeSelectHandler() {
    // The closure looks up the delegate on every string instead of capturing it, so a delegate set
    // or replaced later is the one asked. With no delegate nothing is selected.
    setTypeSelectHandler([this](const std::string &string) -> std::optional<appkit::IndexPath> {
        LXCollectionViewDelegate *delegate = collectionViewDelegate();
        return delegate != nullptr ? delegate->typeSelect(*this, string) : std::nullopt;
    });
}

std::optional<std::string> LXCollectionView::typeSelectString() {
    // None while type-select is off, even if the platform still holds text from before.
    return allowsTypeSelect_ ? typeSelect().string() : std::nullopt;
}

LXCollectionViewDelegate *LXCollectionView::collectionViewDelegate() const {
    // Null when no delegate is set or when it adopts only the platform's delegate protocol. The
    // routing methods below then fall back to the platform or do nothing.
    return dynamic_cast<LXCollectionViewDelegate *>(delegate());
}

bool LXCollectionView::insertText(const std::string &text) {
    if (!allowsTypeSelect_)
        return appkit::CollectionView::insertText(text);
    // Without a delegate to ask, the keystroke is dropped rather than starting a string nobody reads.
    if (collectionViewDelegate() == nullptr)
        return true;
    // With type-select on and a delegate present, the platform gathers the text and calls the
    // handler installed above.
    return appkit::CollectionView::insertText(text);
}

void LXCollectionView::mouseDown(const appkit::Event &event) {
    // The second press of a double-click is the delegate's, or nobody's: the platform would take it for one
    // more click (a Command-click toggling the item again, a press that may start a drag).
    if (event.clickCount() == 2) {
        LXCollectionViewDelegate *delegate = collectionViewDelegate();
        // The press is swallowed even without a clicked item or a delegate. Other click counts,
        // such as a triple click, still reach the platform.
        if (const std::optional<appkit::IndexPath> path = clickedIndexPath(); path && delegate != nullptr)
            delegate->doubleClickedItem(*this, *path);
        return;
    }
    appkit::CollectionView::mouseDown(event);
}

std::shared_ptr<appkit::Menu> LXCollectionView::menuForEvent(const appkit::Event &event) {
    // The delegate decides the menu for every press, including one on empty space, where the path
    // is none. The platform's menu applies only when there is no such delegate.
    if (LXCollectionViewDelegate *delegate = collectionViewDelegate())
        return delegate->menuForItem(*this, clickedIndexPath());
    return appkit::CollectionView::menuForEvent(event);
}

void LXCollectionView::willOpenMenu(appkit::Menu &menu, const appkit::Event &event) {
    appkit::CollectionView::willOpenMenu(menu, event);
    // Turns the outline on as the menu opens. didCloseMenu turns it off through the same routine.
    updateContextualHighlight(true);
}

void LXCollectionView::didCloseMenu(appkit::Menu &menu, const appkit::Event &event) {
    appkit::CollectionView::didCloseMenu(menu, event);
    updateContextualHighlight(false);
}

void LXCollectionView::updateContextualHighlight(bool show) {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    // Without a clicked item, as for a menu on empty space, nothing is outlined.
    if (!clicked)
        return;
    auto highlight = [show](const std::shared_ptr<appkit::CollectionViewItem> &item) {
        if (auto *collectionItem = dynamic_cast<LXCollectionViewItem *>(item.get())) {
            collectionItem->setDrawsContextualHighlight(show);
            collectionItem->updateContextualHighlight();
        }
    };
    const std::set<appkit::IndexPath> selection = selectionIndexPaths();
    // An unselected clicked item is outlined alone. A click inside the selection outlines every
    // selected item.
    if (!selection.contains(*clicked)) {
        highlight(itemAtIndexPath(*clicked));
        return;
    }
    // Selected items outside the visible set are skipped.
    const std::set<appkit::IndexPath> visible = indexPathsForVisibleItems();
    for (const appkit::IndexPath &path : selection) {
        if (visible.contains(path))
            highlight(itemAtIndexPath(path));
    }
}

bool LXCollectionView::becomeFirstResponder() {
    if (!appkit::CollectionView::becomeFirstResponder())
        return false;
    // The flag is set only after the platform accepts focus, and before the refresh. Items read it
    // through collectionViewIsFirstResponder to choose emphasised or unemphasised colours.
    firstResponder_ = true;
    refreshSelectedItems();
    return true;
}

bool LXCollectionView::resignFirstResponder() {
    if (!appkit::CollectionView::resignFirstResponder())
        return false;
    // Cleared before the refresh, so that selected items switch to the unemphasised background.
    firstResponder_ = false;
    refreshSelectedItems();
    return true;
}

void LXCollectionView::refreshSelectedItems() {
    // Unselected items look the same focused or not, so only the selection is redrawn.
    for (const appkit::IndexPath &path : selectionIndexPaths()) {
        if (auto *item = dynamic_cast<LXCollectionViewItem *>(itemAtIndexPath(path).get()))
            item->updateSelectionAppearance();
    }
}
