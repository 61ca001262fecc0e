// The library view controller's control popovers and the playlist submenu of its track actions menu.

#include "app/LXLibraryViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXPlayableItem.h"
#include "library/LXPlaylist.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"

#include <memory>
#include <vector>

const std::shared_ptr<appkit::ViewController> &
LXLibraryViewController::popoverController(std::shared_ptr<appkit::ViewController> &field, const char *className) {
    if (field == nullptr) {
        field = appkit::InterfaceRegistry::shared().instantiate<appkit::ViewController>(className);
        if (auto *client = dynamic_cast<LXLibraryClient *>(field.get()))
            client->setLibrary(library_);
    }
    return field;
}

void LXLibraryViewController::presentControlPopover(const std::shared_ptr<appkit::ViewController> &controller,
                                                    appkit::Object *sender) {
    if (auto *button = dynamic_cast<appkit::Button *>(sender)) {
        // The anchor is in the button's own coordinates: its bounds, not its frame in the superview.
        presentViewControllerAsPopover(controller, button->rect(), button, appkit::RectEdge::minY,
                                       appkit::PopoverBehavior::transient);
        return;
    }
    if (dynamic_cast<appkit::MenuItem *>(sender) == nullptr)
        return;
    // The key window gives the anchor, which need not be this controller's window.
    appkit::Window *keyWindow = appkit::Application::shared().keyWindow();
    QWidget *contentView = keyWindow != nullptr ? keyWindow->contentView() : nullptr;
    if (contentView == nullptr)
        return;
    // A slice one point high along the content's top edge; the popover opens downward from it, since a
    // popover lies inside its window and would be cut off above that edge.
    const QRect slice(0, 0, contentView->width(), 1);
    presentViewControllerAsPopover(controller, slice, contentView, appkit::RectEdge::minY,
                                   appkit::PopoverBehavior::transient);
}

void LXLibraryViewController::displayControlPopover(std::shared_ptr<appkit::ViewController> &field,
                                                    const char *className, appkit::Object *sender) {
    const std::shared_ptr<appkit::ViewController> &controller = popoverController(field, className);
    if (controller == nullptr || controller->presentingViewController() != nullptr)
        return;
    presentControlPopover(controller, sender);
}

void LXLibraryViewController::displayVolumeControls(appkit::Object *sender) {
    displayControlPopover(volumeControlViewController_, volumeControlClassName, sender);
}

void LXLibraryViewController::displayEqualizerControls(appkit::Object *sender) {
    displayControlPopover(equalizerControlViewController_, equalizerControlClassName, sender);
}

void LXLibraryViewController::displayPlayerSettings(appkit::Object *sender) {
    displayControlPopover(playerSettingsViewController_, playerSettingsClassName, sender);
}

void LXLibraryViewController::displayNowPlaying(appkit::Object *sender) {
    const std::shared_ptr<appkit::ViewController> &controller =
        popoverController(nowPlayingViewController_, nowPlayingClassName);
    if (controller == nullptr || controller->presentingViewController() != nullptr)
        return;
    const LXPlayer &player = this->player();
    if (player.isStopped())
        return;
    const std::optional<LXPlayableItem> item = player.nowPlaying();
    if (!item)
        return;
    // Every opening hands over the item playing at that moment.
    controller->setRepresentedObject(foundation::Value::object(std::make_shared<const LXPlayableItem>(*item)));
    presentControlPopover(controller, sender);
}

void LXLibraryViewController::menuNeedsUpdate(appkit::Menu &menu) {
    if (&menu != trackActionsContextMenu_.get())
        return;
    const std::shared_ptr<appkit::MenuItem> item = menu.itemWithTag(addToPlaylistItemTag);
    if (item == nullptr || item->submenu() == nullptr)
        return;
    appkit::Menu &submenu = *item->submenu();
    submenu.removeAllItems();
    std::vector<LXPlaylist> playlists;
    library_->collection()->databaseQueue()->sync(
        [&](vantordb::Database &db) { LXCollection::allPlaylistsSortedByTitle(db, playlists); });
    for (const LXPlaylist &playlist : playlists) {
        // No target: the browser under the menu adds its clicked track.
        const std::shared_ptr<appkit::MenuItem> entry =
            submenu.addItemWithTitle(playlist.title, "addTrackToPlaylistContextualAction:");
        entry->setRepresentedObject(foundation::Value(playlist.rowid));
    }
}
