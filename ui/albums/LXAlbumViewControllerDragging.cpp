// The album grid's type-select, contextual menu, prefetching of summaries, and drag and drop.

#include "ui/albums/LXAlbumViewController.h"

#include "app/LXBezel.h"

#include "import/LXImporter.h"
#include "library/LXAlbumLibrary.h"
#include "library/LXSummaryLoading.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "library/LXTypeSelect.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/log/Logger.h"

namespace {

// Every error in this file is written to the process's default log.
const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// How long the bezel stays after the last keystroke.
constexpr double typeSelectBezelSeconds = 0.5;

// Shows the shared bezel, centred, for one type-select keystroke. A match shows the typed text on
// a neutral grey tint; no match shows a warning symbol with the warning text colour and tint
// instead. Each call lays out, fades in and then asks for the hide after typeSelectBezelSeconds.
void showTypeSelectBezel(const std::string &typed, bool found) {
    const std::shared_ptr<LXBezelWindowController> &controller = LXBezelWindowController::shared();
    LXBezelWindow *bezel = controller->bezelWindow();
    LXBezelView *view = bezel->bezelView();
    if (found) {
        view->setText(typed);
        // The icon is cleared so that a warning symbol from an earlier failed keystroke does not
        // stay beside the text.
        view->setIcon(std::nullopt);
        view->setTextColor(appkit::Color::labelColor());
        bezel->setBackgroundTint(appkit::Color::genericGray(0, 1));
    } else {
        // The text is cleared so that only the warning symbol remains.
        view->setText(std::nullopt);
        view->setIcon(appkit::SymbolImages::systemSymbol("exclamationmark.circle", 96));
        view->setTextColor(LXBezelWindowController::warningTextColor());
        bezel->setBackgroundTint(LXBezelWindowController::warningTint());
    }
    // Layout runs before positioning, so the bezel is centred using the size of its new content.
    bezel->layoutIfNeeded();
    controller->positionBezel(LXBezelWindowController::Position::center);
    controller->orderFrontWithFade(nullptr);
    controller->hideBezel(typeSelectBezelSeconds);
}

} // namespace

// Asks LXTypeSelect on the database queue which album the typed text picks, then maps that album
// id to the grid's index path. A database error is logged and treated as no match. In that case
// the bezel shows the warning and no path is returned, and the exception does not escape.
std::optional<appkit::IndexPath> LXAlbumViewController::typeSelect(LXCollectionView &, const std::string &typed) {
    std::optional<std::int64_t> album;
    try {
        // The key follows the current sort column, so the match is looked up in the order the grid
        // shows.
        const LXAlbumSortColumn column = library_->albumSortOrder().sortColumn;
        const foundation::UUID key = library_->albumLibrary()->typeSelectSQLKey(column);
        album = library_->databaseQueue()->sync([&](vantordb::Database &db) { return LXTypeSelect(db, key, typed); });
    } catch (...) {
        log().error("Error selecting row for type select: %{public}@", std::current_exception());
    }
    // An album that the grid does not show yet counts as no match.
    const std::optional<appkit::IndexPath> path = album && dataSource_ ? dataSource_->indexPath(*album) : std::nullopt;
    showTypeSelectBezel(typed, path.has_value());
    return path;
}

// Only a click on an item gets the view's menu; a click on empty space gets none.
std::shared_ptr<appkit::Menu> LXAlbumViewController::menuForItem(LXCollectionView &view,
                                                                 const std::optional<appkit::IndexPath> &path) {
    return path ? view.menu() : nullptr;
}

// Turns the announced paths into album ids and skips paths the data source cannot resolve. It then
// starts a summary load only for albums with no cached summary. When all of them are cached, or
// none resolve, nothing loads.
void LXAlbumViewController::prefetchItems(appkit::CollectionView &, const std::vector<appkit::IndexPath> &paths) {
    if (dataSource_ == nullptr)
        return;
    std::vector<std::int64_t> announced;
    for (const appkit::IndexPath &path : paths) {
        if (const std::optional<std::int64_t> album = dataSource_->itemIdentifier(path))
            announced.push_back(*album);
    }
    std::vector<std::int64_t> missing = albumsWithoutCachedSummaries(announced);
    if (missing.empty())
        return;
    loadSummaries(std::move(missing));
}

bool LXAlbumViewController::canDragItems(appkit::CollectionView &, const std::set<appkit::IndexPath> &,
                                         const appkit::Event &) {
    return true;
}

void LXAlbumViewController::draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &, QPointF,
                                                     const std::set<appkit::IndexPath> &paths) {
    // The albums stay in place in the grid while their images travel.
    for (const appkit::IndexPath &path : paths) {
        // Only items whose views are already loaded are touched; an unloaded item has no view to
        // unhide.
        if (const std::shared_ptr<appkit::CollectionViewItem> item = view.itemAtIndexPath(path);
            item != nullptr && item->isViewLoaded())
            item->view()->setHidden(false);
    }
}

// Each dragged album becomes one pasteboard item holding its track ids under the tracks pasteboard
// type. The tracks are ordered by the album's row in sorted_album, then disc number, then track
// number. The query runs synchronously on the database queue.
std::optional<appkit::PasteboardItem> LXAlbumViewController::pasteboardWriterForItem(appkit::CollectionView &,
                                                                                     const appkit::IndexPath &path) {
    // With no data source, or a path that resolves to no album, no item is written and that album
    // drops out of the drag.
    const std::optional<std::int64_t> album = dataSource_ ? dataSource_->itemIdentifier(path) : std::nullopt;
    if (!album)
        return std::nullopt;
    std::vector<std::int64_t> tracks;
    library_->databaseQueue()->sync([&](vantordb::Database &db) {
        try {
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("  SELECT track_id\n"
                           "    FROM filtered_collection\n"
                           "    JOIN track\n"
                           "      ON track_id = track.id\n"
                           "    JOIN sorted_album\n"
                           "      ON filtered_collection.album_id = sorted_album.album_id\n"
                           "   WHERE filtered_collection.album_id = ?1\n"
                           "ORDER BY sorted_album.rowid, disc_number, track_number;");
            statement->bind(*album, 1);
            // Rows read before a failure stay in the list.
            statement->results([&](const vantordb::Row &row) { tracks.push_back(row.value<std::int64_t>(0)); });
        } catch (...) {
            // After a failure the item is still returned, carrying whatever ids were read before
            // it, possibly none.
            log().error("Error retrieving tracks for album %d: %{public}@", *album, std::current_exception());
        }
    });
    appkit::PasteboardItem item;
    item.setInt64Array(std::move(tracks), LXTracksPasteboardType());
    return item;
}

// A drag with no dragging source is offered as a copy. Any drag that has a source, including this
// grid's own albums, is refused. The proposed index path and drop operation are left as given.
appkit::DragOperation LXAlbumViewController::validateDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                                          appkit::IndexPath &, appkit::CollectionViewDropOperation &) {
    return info.draggingSource() == nullptr ? appkit::DragOperations::copy : appkit::DragOperations::none;
}

bool LXAlbumViewController::acceptDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                       const appkit::IndexPath &, appkit::CollectionViewDropOperation) {
    // The same source test as validateDrop is repeated here, so a drag with a source is never
    // imported even if it reaches this point.
    if (info.draggingSource() != nullptr)
        return false;
    const std::shared_ptr<LXImporter> &importer = library_->collection()->importer();
    // A collection without an importer makes the drop fail visibly to the caller, after logging.
    if (importer == nullptr) {
        log().error("Error importing dropped files: no importer");
        return false;
    }
    // Only local file URLs are handed over. Returning true means the URLs were passed to the
    // importer, not that the import succeeded.
    importer->importUserURLs(info.localFileURLs());
    return true;
}
