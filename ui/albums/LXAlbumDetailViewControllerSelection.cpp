/*
 * Handles the album detail's drags, drops, type-select, context menu and double-click. A drag puts
 * each dragged row's track id on the pasteboard. A drop that comes from outside the application is
 * turned into file URLs and handed to the library's importer. Type-select asks the library's
 * database queue, synchronously, for the first matching track among the shown albums, maps it to a
 * row through the data source and flashes the shared bezel with the outcome. A double-click plays
 * the shown albums, starting from the clicked track.
 */
#include "ui/albums/LXAlbumDetailViewController.h"

#include "app/LXBezel.h"
#include "import/LXImporter.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/SymbolImages.h"

namespace {

// Seconds the bezel stays up before hideBezel takes it away.
constexpr double bezelDuration = 0.5;

// What the shared bezel shows for a type-select: the typed text, or a warning for a match whose row is not
// in the list yet.
void showTypeSelectBezel(const std::optional<std::string> &text) {
    const std::shared_ptr<LXBezelWindowController> &controller = LXBezelWindowController::shared();
    LXBezelWindow *window = controller->bezelWindow();
    LXBezelView *bezel = window->bezelView();
    bezel->setText(text);
    // A match with a row shows the typed text in the label colour on a neutral grey tint; nullopt
    // shows an exclamation symbol in dark red on a red tint, with no text.
    if (text) {
        bezel->setIcon(std::nullopt);
        bezel->setTextColor(appkit::Color::labelColor());
        window->setBackgroundTint(appkit::Color::genericGray(0, 1));
    } else {
        bezel->setIcon(appkit::SymbolImages::systemSymbol("exclamationmark.circle", 96, appkit::SymbolScale::medium,
                                                          appkit::FontWeight::medium));
        bezel->setTextColor(appkit::Color::fromRGB(1.0 / 3, 0, 0, 1));
        window->setBackgroundTint(appkit::Color::systemRedColor());
    }
    // Lays the window out first, so that centring uses its size with the new text or icon.
    window->layoutIfNeeded();
    controller->positionBezel(LXBezelWindowController::Position::center);
    // Fades in now and schedules the hide, so a fast typist's repeated calls each restart the
    // bezel.
    controller->orderFrontWithFade(nullptr);
    controller->hideBezel(bezelDuration);
}

} // namespace

bool LXAlbumDetailViewController::canDragItems(appkit::CollectionView &, const std::set<appkit::IndexPath> &,
                                               const appkit::Event &) {
    return true;
}

std::optional<appkit::PasteboardItem>
LXAlbumDetailViewController::pasteboardWriterForItem(appkit::CollectionView &, const appkit::IndexPath &path) {
    // A path that maps to no track writes nothing for that row.
    const std::optional<std::int64_t> track = dataSource_->itemIdentifier(path);
    if (!track) {
        return std::nullopt;
    }
    appkit::PasteboardItem item;
    // Each dragged row becomes its own pasteboard item carrying a one-element array under the
    // tracks type.
    item.setInt64Array({*track}, LXTracksPasteboardType());
    return item;
}

void LXAlbumDetailViewController::draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &,
                                                           QPointF, const std::set<appkit::IndexPath> &paths) {
    // The dragged rows stay where they are while the drag runs.
    for (const appkit::IndexPath &path : paths) {
        if (const std::shared_ptr<appkit::CollectionViewItem> item = view.itemAtIndexPath(path)) {
            item->view()->setVisible(true);
        }
    }
}

appkit::DragOperation LXAlbumDetailViewController::validateDrop(appkit::CollectionView &,
                                                                const appkit::DraggingInfo &info, appkit::IndexPath &,
                                                                appkit::CollectionViewDropOperation &) {
    // Only files from other applications are imported; tracks dragged inside this one are not.
    return info.draggingSource() == nullptr ? appkit::DragOperations::copy : appkit::DragOperations::none;
}

bool LXAlbumDetailViewController::acceptDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                             const appkit::IndexPath &, appkit::CollectionViewDropOperation) {
    // Checked again here, because validateDrop's answer does not stop this call from being made.
    if (info.draggingSource() != nullptr) {
        return false;
    }
    std::vector<foundation::URL> urls;
    for (const appkit::PasteboardItem &item : info.draggingPasteboard().pasteboardItems()) {
        // Items without a file URL string, or whose string does not parse, are skipped, so the
        // list may be empty.
        const std::optional<std::string> text = item.stringForType(appkit::PasteboardTypes::fileURL);
        if (!text) {
            continue;
        }
        if (std::optional<foundation::URL> url = foundation::URL::fromString(*text)) {
            urls.push_back(std::move(*url));
        }
    }
    // Without an importer the URLs are dropped, but the drop is still reported as accepted.
    if (const std::shared_ptr<LXImporter> &importer = library_->collection()->importer()) {
        importer->importUserURLs(std::move(urls));
    }
    return true;
}

std::optional<appkit::IndexPath> LXAlbumDetailViewController::typeSelect(LXCollectionView &,
                                                                         const std::string &typedText) {
    // With no albums shown, there is nothing to search.
    const std::optional<std::vector<std::int64_t>> albums = shownAlbums();
    if (!albums) {
        return std::nullopt;
    }
    // Blocks the main thread until the query on the database queue returns; albumDetailTypeSelect
    // logs its own errors and answers nullopt.
    const std::optional<std::int64_t> track = library_->databaseQueue()->sync(
        [&](vantordb::Database &db) { return albumDetailTypeSelect(db, keys_, *albums, typedText); });
    if (!track) {
        return std::nullopt;
    }
    // The matching track can be missing from the rows if the snapshot has not been applied yet;
    // the warning bezel shows and nullopt leaves the selection where it was.
    const std::optional<appkit::IndexPath> path = dataSource_->indexPath(*track);
    showTypeSelectBezel(path ? std::optional<std::string>(typedText) : std::nullopt);
    return path;
}

std::shared_ptr<appkit::Menu> LXAlbumDetailViewController::menuForItem(LXCollectionView &view,
                                                                       const std::optional<appkit::IndexPath> &path) {
    // A menu only over a row; a click on empty space gets none.
    return path ? view.menu() : nullptr;
}

void LXAlbumDetailViewController::doubleClickedItem(LXCollectionView &, const appkit::IndexPath &path) {
    const std::optional<std::vector<std::int64_t>> albums = shownAlbums();
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    if (!albums || !playerController) {
        return;
    }
    // A path with no track passes nullopt, so the albums play without a chosen start track.
    playerController->playAlbums(*albums, dataSource_->itemIdentifier(path));
}
