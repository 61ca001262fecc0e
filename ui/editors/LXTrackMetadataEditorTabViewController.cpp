/*
 * Lays out the metadata editor's four panes as tabs and passes the library, tag record and artwork
 * record down to them. Each setter stores its value and, once the view is loaded, forwards it to
 * every child that accepts it. Before the view loads, the stored values reach the panes through
 * viewWillAppear. handTrackMetadataToChildren is the shared hand-down step.
 */
#include "ui/editors/LXTrackMetadataEditorTabViewController.h"

#include "ui/editors/LXTrackMetadataEditorArtworkPane.h"
#include "ui/editors/LXTrackMetadataEditorBasicPane.h"
#include "ui/editors/LXTrackMetadataEditorReplayGainPane.h"
#include "ui/editors/LXTrackMetadataEditorSortingPane.h"

// Only direct children are visited. Each interface is tested on its own with dynamic_cast, so a
// child may take the library, the records, both or neither.
void handTrackMetadataToChildren(const appkit::ViewController &parent, const std::shared_ptr<LXLibrary> &library,
                                 const std::shared_ptr<LXTagMetadata> &metadata,
                                 const std::shared_ptr<LXArtworkMetadata> &artwork) {
    for (const std::shared_ptr<appkit::ViewController> &child : parent.children()) {
        if (auto *client = dynamic_cast<LXLibraryClient *>(child.get())) {
            client->setLibrary(library);
        }
        if (auto *client = dynamic_cast<LXTrackMetadataClient *>(child.get())) {
            client->setMetadata(metadata);
            client->setArtwork(artwork);
        }
    }
}

LXTrackMetadataEditorTabViewController::LXTrackMetadataEditorTabViewController() : TabViewController(interfaceName) {}

void LXTrackMetadataEditorTabViewController::loadView() {
    // The panes are added once the controller is shared, so that they know their parent.
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXTrackMetadataEditorBasicViewController>()));
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXTrackMetadataEditorSortingViewController>()));
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXTrackMetadataEditorReplayGainViewController>()));
    addTabViewItem(appkit::TabViewItem::make(std::make_shared<LXTrackMetadataEditorArtworkViewController>()));
    // The base class builds the tab view only after all four items are added.
    TabViewController::loadView();
}

void LXTrackMetadataEditorTabViewController::setLibrary(std::shared_ptr<LXLibrary> library) {
    library_ = std::move(library);
    // Before the view loads there are no children to reach; the stored value is handed down when
    // the view appears.
    if (!isViewLoaded()) {
        return;
    }
    for (const std::shared_ptr<appkit::ViewController> &child : children()) {
        if (auto *client = dynamic_cast<LXLibraryClient *>(child.get())) {
            client->setLibrary(library_);
        }
    }
}

void LXTrackMetadataEditorTabViewController::setMetadata(std::shared_ptr<LXTagMetadata> metadata) {
    metadata_ = std::move(metadata);
    if (!isViewLoaded()) {
        return;
    }
    for (const std::shared_ptr<appkit::ViewController> &child : children()) {
        if (auto *client = dynamic_cast<LXTrackMetadataClient *>(child.get())) {
            client->setMetadata(metadata_);
        }
    }
}

void LXTrackMetadataEditorTabViewController::setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) {
    artwork_ = std::move(artwork);
    if (!isViewLoaded()) {
        return;
    }
    for (const std::shared_ptr<appkit::ViewController> &child : children()) {
        if (auto *client = dynamic_cast<LXTrackMetadataClient *>(child.get())) {
            client->setArtwork(artwork_);
        }
    }
}

void LXTrackMetadataEditorTabViewController::viewWillAppear() {
    TabViewController::viewWillAppear();
    // Runs after the base class's appear work and passes all three values again, so panes that
    // were added after a setter ran still get the current values.
    handTrackMetadataToChildren(*this, library_, metadata_, artwork_);
}
