/*
 * Helpers that the artist list and the artist detail controllers share. They read a playlist id
 * off a menu item, turn background failures into errors presented on the main queue, re-read track
 * tags on the collection's database queue, flash the type-select bezel and decide drag and drop.
 * reloadTrackMetadata builds its failure path from presentingErrorHandler, so an error raised off
 * the main thread is moved to the main queue and shown only while the controller still exists.
 * outsideDropOperation answers a drag's proposal and importOutsideDrop performs the drop, and both
 * use the same source test.
 */
#include "ui/artists-playlists/LXArtistBrowserShared.h"

#include "app/LXBezel.h"
#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ErrorFromException.h"

// A sender that is not a menu item, or whose represented object is not a 64-bit integer, yields
// nothing, so callers can pass any action sender.
std::optional<std::int64_t> playlistOfMenuItem(appkit::Object *sender) {
    auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    if (item == nullptr || item->representedObject().type() != foundation::Value::Type::int64)
        return std::nullopt;
    return item->representedObject().asInt64();
}

std::function<void(std::exception_ptr error)>
presentingErrorHandler(const std::shared_ptr<appkit::ViewController> &controller) {
    // The controller is held weakly so a pending handler does not keep a closed controller alive;
    // once it is gone, errors are dropped without being shown.
    std::weak_ptr<appkit::ViewController> weak = controller;
    return [weak](std::exception_ptr error) {
        // The handler may be called on the database queue, so presenting is moved to the main
        // queue, where the controller's views are used.
        dispatch::DispatchQueue::main()->async([weak, error] {
            if (const std::shared_ptr<appkit::ViewController> controller = weak.lock())
                controller->presentError(foundation::errorFromException(error));
        });
    };
}

void reloadTrackMetadata(const std::shared_ptr<appkit::ViewController> &controller,
                         const std::shared_ptr<LXLibrary> &library, std::string trackIDs) {
    std::shared_ptr<LXCollection> collection = library->collection();
    // The first closure gets the moved trackIDs (which is why the parameter is taken by value) and
    // looks up the tracks' file URLs on the database queue. The second closure receives that
    // result, success or failure, and hands it to LXCollection along with the collection and the
    // presenting handler.
    collection->databaseQueue()->async(
        [trackIDs = std::move(trackIDs)](vantordb::Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection,
         handler = presentingErrorHandler(controller)](const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, handler);
        });
}

void showTypeSelectBezel(const std::optional<std::string> &hit) {
    const std::shared_ptr<LXBezelWindowController> &bezel = LXBezelWindowController::shared();
    LXBezelWindow *window = bezel->bezelWindow();
    LXBezelView *view = window->bezelView();
    // A hit shows the text with no icon, in the label color, over an opaque black tint (gray 0,
    // alpha 1). A miss clears the text, shows the warning symbol and uses the warning colors.
    if (hit) {
        view->setText(*hit);
        view->setIcon(std::nullopt);
        view->setTextColor(appkit::Color::labelColor());
        window->setBackgroundTint(appkit::Color::genericGray(0, 1));
    } else {
        view->setText(std::nullopt);
        view->setIcon(appkit::SymbolImages::systemSymbol("exclamationmark.circle", 96, appkit::SymbolScale::medium,
                                                         appkit::FontWeight::medium));
        view->setTextColor(LXBezelWindowController::warningTextColor());
        window->setBackgroundTint(LXBezelWindowController::warningTint());
    }
    // The new text or icon is laid out before the bezel is centered and faded in, and the fade-out
    // is scheduled right after it is shown.
    window->layoutIfNeeded();
    bezel->positionBezel(LXBezelWindowController::Position::center);
    bezel->orderFrontWithFade(nullptr);
    bezel->hideBezel(0.5);
}

void keepDraggedItemsVisible(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths) {
    // Paths for which the view currently has no item are skipped.
    for (const appkit::IndexPath &path : paths) {
        if (const std::shared_ptr<appkit::CollectionViewItem> item = view.itemAtIndexPath(path))
            item->view()->setHidden(false);
    }
}

// A drag that has a source in this application is refused; only drags without one are offered, as
// a copy.
appkit::DragOperation outsideDropOperation(const appkit::DraggingInfo &info) {
    return info.draggingSource() != nullptr ? appkit::DragOperations::none : appkit::DragOperations::copy;
}

bool importOutsideDrop(const std::shared_ptr<LXLibrary> &library, const appkit::DraggingInfo &info) {
    // The drop is refused on the same test that outsideDropOperation uses, so a drag the proposal
    // rejected is never imported.
    if (info.draggingSource() != nullptr)
        return false;
    // With no importer the drop is still answered as accepted; the URLs are simply not imported.
    if (const std::shared_ptr<LXImporter> &importer = library->collection()->importer())
        importer->importUserURLs(info.localFileURLs());
    return true;
}
