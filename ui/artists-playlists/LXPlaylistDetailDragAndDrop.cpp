/*
 * Provides the playlist table's drag-and-drop data source. Dragged rows go on the pasteboard as a
 * row index plus a track id. When a drag starts, the source records the entries being dragged.
 * validateDrop then picks the operation from where the drag came from. acceptDrop imports files
 * from other applications, reorders entries for drags within this table, and inserts tracks from
 * other in-app sources. Every database write goes through performDrop, which presents failures on
 * the main queue.
 */
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"

#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"

#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/DraggingSession.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableRowView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/log/Logger.h"

#include <algorithm>

using vantordb::Database;

LXPlaylistDetailViewController::DataSource::DataSource(appkit::TableView &table, CellProvider provider,
                                                       LXPlaylistDetailViewController &controller)
    : TableDiffableDataSource(table, std::move(provider)), controller_(controller), table_(&table) {}

std::optional<appkit::PasteboardItem>
LXPlaylistDetailViewController::DataSource::pasteboardWriterForRow(appkit::TableView &, int row) {
    appkit::PasteboardItem item;
    // The row index is always written. The track id is added only when the row's entry resolves to
    // a track, via a blocking database lookup for each row.
    item.setInt64(row, LXPlaylistEntryPasteboardType());
    if (const std::optional<std::int64_t> entry = itemIdentifier(row)) {
        if (const std::optional<std::int64_t> track = controller_.trackOfEntry(*entry))
            item.setInt64(*track, LXTrackPasteboardType());
    }
    return item;
}

void LXPlaylistDetailViewController::DataSource::draggingSessionWillBegin(appkit::TableView &table,
                                                                          appkit::DraggingSession &session, QPointF,
                                                                          const appkit::IndexSet &rows) {
    // The rows may show other entries by the time of the drop: the drag moves the entries it started with.
    draggedEntries_.clear();
    // Entries are recorded in the index set's order; rows without an entry are skipped.
    for (int row : rows) {
        if (const std::optional<std::int64_t> entry = itemIdentifier(row))
            draggedEntries_.push_back(*entry);
    }
    session.setDraggingFormation(appkit::DraggingFormation::defaultFormation);
    // Copied into a vector so that each dragging item can find its row by position; items past the
    // last row keep their default image.
    const std::vector<int> ordered(rows.begin(), rows.end());
    const int titleColumn = table.columnWithIdentifier(LXTitleTrackTableColumn);
    session.enumerateDraggingItems([&](appkit::DraggingItem &item, std::size_t index, bool &) {
        if (index >= ordered.size())
            return;
        const int row = ordered[index];
        // Rows with no loaded row view keep the default dragging image.
        if (table.rowViewAtRow(row, false) == nullptr)
            return;
        appkit::TableCellView *cell = titleColumn >= 0 ? table.viewAtColumn(titleColumn, row, false) : nullptr;
        // The title cell's snapshot is preferred; the whole row is used when there is no title
        // column or no cell view.
        const appkit::Image image = cell != nullptr ? table.snapshotImageOfCell(*cell) : table.snapshotImageOfRow(row);
        item.setDraggingFrame(QRectF(item.frame.topLeft(), image.size()), image);
    });
}

appkit::DragOperation
LXPlaylistDetailViewController::DataSource::validateDrop(appkit::TableView &table, const appkit::DraggingInfo &info,
                                                         int proposedRow,
                                                         appkit::TableViewDropOperation proposedOperation) {
    // From another application only files are taken, to be imported.
    if (info.draggingSource() == nullptr)
        return info.localFileURLs().empty() ? appkit::DragOperations::none : appkit::DragOperations::copy;
    // A drag from this table moves; one from any other source in the app copies.
    const appkit::DragOperation operation = info.draggingSource() == static_cast<appkit::Object *>(&table)
                                                ? appkit::DragOperations::move
                                                : appkit::DragOperations::copy;
    if (proposedOperation == appkit::TableViewDropOperation::on)
        table.setDropRow(proposedRow, appkit::TableViewDropOperation::above);
    return operation;
}

bool LXPlaylistDetailViewController::DataSource::acceptDrop(appkit::TableView &, const appkit::DraggingInfo &info,
                                                            int row, appkit::TableViewDropOperation) {
    return acceptDrop(info.draggingSource(), info.draggingPasteboard().pasteboardItems(), row);
}

bool LXPlaylistDetailViewController::DataSource::acceptDrop(const appkit::Object *draggingSource,
                                                            const std::vector<appkit::PasteboardItem> &items, int row) {
    const std::optional<std::int64_t> playlist = controller_.playlist();
    if (!playlist)
        return false;
    // No dragging source means another application, so the drop can only import files.
    if (draggingSource == nullptr)
        return importFiles(items);
    // Compared by pointer identity with this table.
    if (draggingSource == static_cast<const appkit::Object *>(table_))
        reorder(*playlist, items, row);
    else
        insertTracks(*playlist, items, row);
    // Reports success as soon as the write is queued; a later failure is presented by performDrop.
    return true;
}

bool LXPlaylistDetailViewController::DataSource::importFiles(const std::vector<appkit::PasteboardItem> &items) {
    std::vector<foundation::URL> urls;
    for (const appkit::PasteboardItem &item : items) {
        const std::optional<std::string> text = item.stringForType(appkit::PasteboardTypes::fileURL);
        if (!text)
            continue;
        // Text that does not parse as a URL, or a URL that is not a file URL, is skipped.
        if (std::optional<foundation::URL> url = foundation::URL::fromString(*text); url && url->isFileURL())
            urls.push_back(std::move(*url));
    }
    // Returns false only when no usable file URL was found.
    if (urls.empty())
        return false;
    // With no importer the failure is logged, yet the drop still reports success.
    if (const std::shared_ptr<LXImporter> &importer = controller_.library_->collection()->importer())
        importer->importUserURLs(std::move(urls));
    else
        oslog::Logger::defaultLog().error("Missing importer for dropped files");
    return true;
}

void LXPlaylistDetailViewController::DataSource::reorder(std::int64_t playlist,
                                                         const std::vector<appkit::PasteboardItem> &items, int row) {
    const std::vector<std::int64_t> shown = itemIdentifiers();
    // The entries the drag began with; a drag whose start this table did not see names its rows, which are
    // taken from what the table shows now, rows past its end skipped.
    std::vector<std::int64_t> dragged = draggedEntries_;
    if (dragged.empty()) {
        for (const appkit::PasteboardItem &item : items) {
            const std::optional<std::int64_t> index = item.int64ForType(LXPlaylistEntryPasteboardType());
            // Out-of-range indexes are skipped: with 4 rows shown, index 6 adds nothing.
            if (index && *index >= 0 && *index < static_cast<std::int64_t>(shown.size()))
                dragged.push_back(shown[static_cast<std::size_t>(*index)]);
        }
    }
    // Cleared so that the next drag never reuses these entries.
    draggedEntries_.clear();
    if (dragged.empty())
        return;
    const std::optional<std::int64_t> anchor =
        playlistDropAnchor(shown, static_cast<std::size_t>(std::max(row, 0)), dragged);
    performDrop([playlist, dragged, anchor](Database &db) { movePlaylistEntries(playlist, dragged, anchor, db); });
}

void LXPlaylistDetailViewController::DataSource::insertTracks(std::int64_t playlist,
                                                              const std::vector<appkit::PasteboardItem> &items,
                                                              int row) {
    std::vector<std::int64_t> tracks;
    for (const appkit::PasteboardItem &item : items) {
        // The single-track type is checked first, so an item carrying both types adds only its
        // single track.
        if (item.hasType(LXTrackPasteboardType())) {
            if (const std::optional<std::int64_t> track = item.int64ForType(LXTrackPasteboardType()))
                tracks.push_back(*track);
            else
                oslog::Logger::defaultLog().error("Missing rowid for LXTrackPasteboardType");
        } else if (item.hasType(LXTracksPasteboardType())) {
            if (const auto ids = item.int64ArrayForType(LXTracksPasteboardType()))
                tracks.insert(tracks.end(), ids->begin(), ids->end());
            else
                oslog::Logger::defaultLog().error("Missing rowids for LXTracksPasteboardType");
        }
    }
    if (tracks.empty())
        return;
    const std::optional<std::int64_t> anchor =
        playlistDropAnchor(itemIdentifiers(), static_cast<std::size_t>(std::max(row, 0)));
    performDrop([playlist, tracks, anchor](Database &db) { insertPlaylistEntries(playlist, tracks, anchor, db); });
}

// A failed drop leaves the playlist as it was (the transaction rolls back) and says so.
void LXPlaylistDetailViewController::DataSource::performDrop(std::function<void(Database &)> write) {
    std::weak_ptr<LXPlaylistDetailViewController> weak = controller_.weakSelf();
    controller_.library_->collection()->performAsynchronousTransaction(
        [write = std::move(write)](Database &db) {
            write(db);
            // Returns commit only after write returns without throwing.
            return Database::TransactionCompletion::commit;
        },
        [weak](const LXCollection::TransactionResult &result) {
            // Success is silent. A failure is presented on the main queue, and only while the
            // controller is alive.
            if (!result.isFailure())
                return;
            dispatch::DispatchQueue::main()->async([weak, error = result.error()] {
                if (const auto self = weak.lock())
                    self->presentError(foundation::errorFromException(error));
            });
        });
}
