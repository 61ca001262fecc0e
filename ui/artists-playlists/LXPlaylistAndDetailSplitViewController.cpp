/*
 * Builds the playlist browser as a split view with the sidebar as item 0 and one of two detail
 * items as item 1, each child made by class name and handed the library. While the view is
 * visible, the sidebar's selection notification drives showDetailFor. That call swaps item 1 and
 * sets the detail's represented object to the first selected container's id. The detail items
 * exist only after viewDidLoad, so selection handling returns early before then. The new-playlist
 * actions are forwarded to the sidebar.
 */
#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"

#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Window.h"
#include "platform/log/Logger.h"

LXPlaylistAndDetailSplitViewController::LXPlaylistAndDetailSplitViewController()
    : appkit::SplitViewController("LXPlaylistAndDetailSplitViewController") {
    // Maps the action selectors to the methods that forward them to the sidebar.
    setActionHandler("newPlaylist:", [this](appkit::Object *sender) { newPlaylist(sender); });
    setActionHandler("newSmartPlaylist:", [this](appkit::Object *sender) { newSmartPlaylist(sender); });
}

void LXPlaylistAndDetailSplitViewController::registerInterface(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXPlaylistAndDetailSplitViewController",
                           [] { return std::make_shared<LXPlaylistAndDetailSplitViewController>(); });
}

std::shared_ptr<appkit::ViewController>
LXPlaylistAndDetailSplitViewController::makeChild(const std::string &className) {
    std::shared_ptr<appkit::ViewController> child =
        appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>(className);
    if (!child) {
        // The pane stays empty rather than the whole browser missing.
        oslog::Logger::defaultLog().error("Missing %{public}@ for the playlist browser", className);
        child = std::make_shared<appkit::ViewController>();
    }
    // Only children that take a library get one, and they get whatever library_ held when the view
    // loaded, which may be null.
    if (auto client = std::dynamic_pointer_cast<LXLibraryClient>(child))
        client->setLibrary(library_);
    return child;
}

void LXPlaylistAndDetailSplitViewController::viewDidLoad() {
    appkit::SplitViewController::viewDidLoad();
    // The divider position is autosaved per window. For a window identified "main", the name
    // becomes "main-playlist-browser-split-view". Without a loaded parent or a window identifier,
    // nothing is autosaved.
    if (const std::shared_ptr<appkit::ViewController> parent = this->parent(); parent && parent->isViewLoaded()) {
        if (appkit::Window *window = parent->window(); window != nullptr && !window->identifier().empty()) {
            const std::string name = window->identifier() + "-playlist-browser-split-view";
            splitView()->setIdentifier(name);
            splitView()->setAutosaveName(name);
        }
    }
    // The sidebar must stay at index 0, because every other method looks it up there.
    addSplitViewItem(appkit::SplitViewItem::sidebarWithViewController(makeChild("LXPlaylistViewController")));
    // Both details are made now, but only the playlist detail is added. The smart-playlist detail
    // waits in its member until a smart playlist is selected.
    playlistDetailItem_ =
        appkit::SplitViewItem::splitViewItemWithViewController(makeChild("LXPlaylistDetailViewController"));
    smartPlaylistDetailItem_ =
        appkit::SplitViewItem::splitViewItemWithViewController(makeChild("LXSmartPlaylistDetailViewController"));
    addSplitViewItem(playlistDetailItem_);
}

void LXPlaylistAndDetailSplitViewController::viewWillAppear() {
    appkit::SplitViewController::viewWillAppear();
    if (splitViewItems().empty())
        return;
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // Only notifications posted by the sidebar's controller are delivered. The weak pointer makes
    // a late notification do nothing once the controller is gone.
    selectionObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlaylistSelectionDidChange(), splitViewItems()[0]->viewController().get(),
        [weak, this](const foundation::Notification &notification) {
            if (!weak.expired())
                playlistSelectionDidChange(notification);
        });
    // The sidebar's selection may have changed while the browser was hidden (a playlist made, or removed from
    // another window): the detail catches up with it.
    auto *sidebar = dynamic_cast<LXPlaylistViewController *>(splitViewItems()[0]->viewController().get());
    if (sidebar == nullptr || !playlistDetailItem_ || !smartPlaylistDetailItem_)
        return;
    const LXPlaylistContainers containers = sidebar->selectedContainers();
    const auto represented = [](const std::shared_ptr<appkit::SplitViewItem> &item) {
        return item->viewController()->representedObject().asInt64();
    };
    // With no selection, "in step" means neither detail represents a nonzero id. Otherwise item 1
    // must be the right detail and represent the first id. For example, selecting smart playlist 7
    // needs item 1 to be the smart detail representing 7.
    const bool inStep = containers.empty()
                            ? !represented(playlistDetailItem_) && !represented(smartPlaylistDetailItem_)
                            : splitViewItems().size() > 1 && splitViewItems()[1] == detailItemFor(containers) &&
                                  represented(splitViewItems()[1]) == containers.front().id;
    if (!inStep)
        showDetailFor(containers);
}

void LXPlaylistAndDetailSplitViewController::viewWillDisappear() {
    appkit::SplitViewController::viewWillDisappear();
    // Selection changes are ignored until the next viewWillAppear, which catches up with them.
    selectionObservation_ = {};
}

void LXPlaylistAndDetailSplitViewController::newPlaylist(appkit::Object *sender) {
    if (splitViewItems().empty())
        return;
    // The action is forwarded only when the sidebar implements LXPlaylistListing; otherwise it is
    // dropped.
    if (auto *sidebar = dynamic_cast<LXPlaylistListing *>(splitViewItems()[0]->viewController().get()))
        sidebar->newPlaylist(sender);
}

void LXPlaylistAndDetailSplitViewController::newSmartPlaylist(appkit::Object *sender) {
    if (splitViewItems().empty())
        return;
    if (auto *sidebar = dynamic_cast<LXPlaylistListing *>(splitViewItems()[0]->viewController().get()))
        sidebar->newSmartPlaylist(sender);
}

void LXPlaylistAndDetailSplitViewController::showDetail(const std::shared_ptr<appkit::SplitViewItem> &item) {
    const std::vector<std::shared_ptr<appkit::SplitViewItem>> &items = splitViewItems();
    // Showing the detail already at index 1 does nothing. Any other detail is removed before the
    // new one is appended, so at most one detail is ever shown.
    if (items.size() > 1 && items[1] == item)
        return;
    if (items.size() > 1)
        removeSplitViewItem(items[1]);
    addSplitViewItem(item);
}

void LXPlaylistAndDetailSplitViewController::playlistSelectionDidChange(const foundation::Notification &notification) {
    if (!playlistDetailItem_ || !smartPlaylistDetailItem_)
        return;
    std::shared_ptr<const LXPlaylistContainers> containers;
    // A notification without user info or without the key counts as an empty selection, which
    // clears both details.
    if (notification.userInfo) {
        if (const auto found = notification.userInfo->find(LXPlaylistContainersKey());
            found != notification.userInfo->end())
            containers = found->second.asObject<const LXPlaylistContainers>();
    }
    showDetailFor(containers ? *containers : LXPlaylistContainers{});
}

const std::shared_ptr<appkit::SplitViewItem> &
LXPlaylistAndDetailSplitViewController::detailItemFor(const LXPlaylistContainers &containers) const {
    // Only the first container decides, so a mixed selection that starts with a playlist shows the
    // playlist detail.
    return !containers.empty() && containers.front().kind == LXPlaylistContainer::Kind::smartPlaylist
               ? smartPlaylistDetailItem_
               : playlistDetailItem_;
}

void LXPlaylistAndDetailSplitViewController::showDetailFor(const LXPlaylistContainers &containers) {
    if (containers.empty()) {
        // Both details are cleared, not only the shown one, so the hidden detail keeps no stale
        // playlist. The split items stay as they are.
        playlistDetailItem_->viewController()->setRepresentedObject(foundation::Value());
        smartPlaylistDetailItem_->viewController()->setRepresentedObject(foundation::Value());
        return;
    }
    const std::shared_ptr<appkit::SplitViewItem> &item = detailItemFor(containers);
    showDetail(item);
    item->viewController()->setRepresentedObject(foundation::Value(containers.front().id));
}
