/*
 * Carries out the smart-playlist detail table's commands: playing from the selection, keeping the
 * library's selection in step with the rows, opening the metadata editor over the smart playlist,
 * sorting, and validating menu items. Playing and editing read the represented rowid and the
 * table's selected rows, then hand off to the library's player controller or to the editor.
 * Editing first reads the selected ids through the library and opens the editor on the main queue.
 * Sorting reads and writes the library's smart-playlist track sort order, not the table's
 * descriptors alone.
 */
#include "ui/tracks/LXSmartPlaylistDetailViewController.h"

#include "ui/editors/LXOpenTrackMetadataEditor.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSingleSmartPlaylistLibrary.h"
#include "library/LXSmartPlaylistLibrary.h"
#include "library/sources/LXTrackSource.h"

#include "playback/LXPlayerController.h"

#include "platform/appkit/MenuItem.h"
#include "platform/foundation/Bundle.h"

#include <string>
#include <utility>

namespace {

using Database = vantordb::Database;

const oslog::Logger &logger() {
    return oslog::Logger::defaultLog();
}

} // namespace

// MARK: - Playing

// One selected row starts the smart playlist there; none or several start it from its beginning.
void LXSmartPlaylistDetailViewController::playDefault(appkit::Object *) {
    if (!canPlayDefault()) {
        return;
    }
    const std::optional<std::int64_t> smartPlaylist = this->smartPlaylist();
    if (!smartPlaylist) {
        return;
    }
    const appkit::IndexSet rows = tableView()->selectedRowIndexes();
    // A single row whose track cannot be found also plays from the beginning. For example, rows
    // {3} start at row 3's track, while rows {3, 7} or none start the playlist at its first track.
    const std::optional<std::int64_t> track = rows.size() == 1 ? trackOfRow(*rows.begin()) : std::nullopt;
    library()->playerController()->playSmartPlaylist(*smartPlaylist, track);
}

void LXSmartPlaylistDetailViewController::playSelection(appkit::Object *) {
    const std::optional<std::int64_t> smartPlaylist = this->smartPlaylist();
    const appkit::IndexSet rows = tableView()->selectedRowIndexes();
    if (!smartPlaylist || rows.empty()) {
        return;
    }
    // Unlike playDefault, several selected rows start at the lowest selected row's track. A row
    // without a track plays nothing.
    if (const std::optional<std::int64_t> track = trackOfRow(*rows.begin())) {
        library()->playerController()->playSmartPlaylist(*smartPlaylist, track);
    }
}

// MARK: - Selection

void LXSmartPlaylistDetailViewController::selectTracks(const std::vector<std::int64_t> &tracks, bool scroll) {
    LXTrackTableView *table = tableView();
    if (table == nullptr) {
        return;
    }
    // Read before the base call, so that a selection the base left unchanged can be detected
    // below.
    const appkit::IndexSet before = table->selectedRowIndexes();
    LXTrackTableControllerBase::selectTracks(tracks, scroll);
    // An unchanged selection wrote nothing, while the library's may hold other tracks by now.
    if (table->selectedRowIndexes() == before) {
        writeSelection(before);
    }
}

// The tracks are those of the rows shown, as in the library's table: the smart playlist's own table may
// already hold another order or filter that the rows do not show yet.
void LXSmartPlaylistDetailViewController::writeSelection(const appkit::IndexSet &rows) {
    // Without a stored smart-playlist library, nothing is written. This happens when no smart
    // playlist is represented, or when its store is still queued on the snapshot queue.
    if (!smartPlaylistLibrary()) {
        return;
    }
    LXTrackTableControllerBase::writeSelection(rows);
}

// MARK: - Editing

// The editor is bound to the ids that the read found selected, as in the library's table, and steps
// through the smart playlist from the lowest selected row's track whatever the number selected.
void LXSmartPlaylistDetailViewController::editSelectedTrackMetadata() {
    const std::optional<std::int64_t> smartPlaylist = this->smartPlaylist();
    if (!smartPlaylist) {
        return;
    }
    const appkit::IndexSet rows = tableView()->selectedRowIndexes();
    if (rows.empty()) {
        return;
    }
    const std::optional<std::int64_t> track = trackOfRow(*rows.begin());
    if (!track) {
        return;
    }
    // The read passes the selected ids through unchanged. Its result is taken to the main queue
    // before the editor opens, and the weak reference drops it if the controller has gone by then.
    library()->metadataForSelectedTracks<std::string>(
        [](const std::string &trackIDs, Database &) { return trackIDs; },
        [weak = weak_from_this(), smartPlaylist = *smartPlaylist,
         track = *track](const foundation::Result<std::string> &result) {
            if (result.isFailure()) {
                logger().error("Error reading metadata and artwork: %{public}@", result.error());
                return;
            }
            dispatch::DispatchQueue::main()->async([weak, trackIDs = result.get(), smartPlaylist, track] {
                if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
                    static_cast<LXSmartPlaylistDetailViewController &>(*strong).openSmartPlaylistEditor(
                        trackIDs, smartPlaylist, track);
                }
            });
        });
}

void LXSmartPlaylistDetailViewController::openSmartPlaylistEditor(std::string trackIDs, std::int64_t smartPlaylist,
                                                                  std::int64_t startingTrack) {
    std::shared_ptr<LXTrackSource> source;
    // The source steps from startingTrack. If making it throws, the error is logged and no editor
    // opens.
    try {
        source = library()->smartPlaylistLibrary()->trackSource(smartPlaylist, startingTrack);
    } catch (...) {
        logger().error("Error instantiating track source for smart playlist %d: %{public}@", smartPlaylist,
                       std::current_exception());
        return;
    }
    openTrackMetadataEditor(*this, library(), std::move(trackIDs),
                            [source](LXTrackMetadataEditorViewController &editor) {
                                editor.setTrackSource(source);
                                return true;
                            });
}

// MARK: - Sorting

LXTrackSortOrder LXSmartPlaylistDetailViewController::librarySortOrder(LXLibrary &library) const {
    return library.smartPlaylistTrackSortOrder();
}

void LXSmartPlaylistDetailViewController::setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) {
    library.setSmartPlaylistTrackSortOrder(order);
}

const std::string &LXSmartPlaylistDetailViewController::sortOrderChangedNotification() const {
    return LXLibrarySmartPlaylistSortOrderChanged();
}

// No descriptor, or one that names no sort column, is the smart playlist's own order.
void LXSmartPlaylistDetailViewController::sortDescriptorsDidChange(appkit::TableView &table,
                                                                   const std::vector<appkit::SortDescriptor> &) {
    // The table's current descriptors are read, and the old ones passed in are ignored. For
    // example, a first descriptor naming a column with ascending false gives {column, false},
    // while an empty list, an empty key or an unmapped key gives {smartPlaylist, true}.
    const std::vector<appkit::SortDescriptor> descriptors = table.sortDescriptors();
    std::optional<LXTrackSortColumn> column;
    if (!descriptors.empty() && !descriptors.front().key.empty()) {
        column = LXTrackSortColumnFromRawValue(descriptors.front().key);
    }
    setLibrarySortOrder(*library(), column ? LXTrackSortOrder{*column, descriptors.front().ascending}
                                           : LXTrackSortOrder{LXTrackSortColumn::smartPlaylist, true});
}

void LXSmartPlaylistDetailViewController::sortTracksByPlaylistOrder() {
    // An empty descriptor list is what sortDescriptorsDidChange maps to the smart playlist's own
    // order.
    tableView()->setSortDescriptors({});
}

bool LXSmartPlaylistDetailViewController::validateSortItem(appkit::MenuItem &item) {
    // The playlist-order item is always shown here. It is checked when that order is current and
    // enabled only when it is not.
    if (item.action() == "sortTracksByPlaylistOrder:") {
        item.setHidden(false);
        const bool current = librarySortOrder(*library()).sortColumn == LXTrackSortColumn::smartPlaylist;
        item.setState(current ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        return !current;
    }
    return LXTrackTableControllerBase::validateSortItem(item);
}

// MARK: - Validation

bool LXSmartPlaylistDetailViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    // Delete follows whether the controller responds to the selector; the constructor removes its
    // handler.
    if (action == "delete:") {
        return respondsToSelector(action);
    }
    if (action == "editMetadata:") {
        // The title is set on every validation, and any selection enables the item, although the
        // editor starts from the lowest selected row.
        item.setTitle(foundation::Bundle::localizedString("Edit Track…", "Edit Track Menu Command", ""));
        return hasSelection();
    }
    return LXTrackTableControllerBase::validateMenuItem(item);
}
