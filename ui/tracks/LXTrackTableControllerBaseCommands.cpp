/*
 * Carries out the track table's commands and keeps its menus in step with them. registerActions
 * maps each selector to a handler; validateMenuItem and validateSortItem enable, title and check
 * menu items from the table's selection, its clicked row and the library's sort order. Play and
 * delete commands go to the library's player controller or its collection. Playlist commands run
 * SQL that reads the library's selection table, submitted behind the pending selection writes. The
 * sort commands only set the table's sort descriptors; sortDescriptorsDidChange turns the
 * resulting descriptors into the library's order, or restores a valid one when they cannot be
 * mapped.
 */
#include "ui/tracks/LXTrackTableControllerBase.h"

#include "app/LXReplayGainAnalyzerFactory.h"

#include "import/LXImporter.h"
#include "import/LXReplayGainAnalyzer.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"

#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/MenuItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/UserDefaults.h"

#include <utility>

namespace {

using Database = vantordb::Database;

const oslog::Logger &logger() {
    return oslog::Logger::defaultLog();
}

std::string localized(const char *key, const char *comment = "") {
    return foundation::Bundle::localizedString(key, comment, "");
}

// The quoted schema under which the collection's connection sees a library's working database.
std::string selectionTable(const LXLibrary &library) {
    // A short identifier abc gives "abc".selection; the quotes keep the identifier whole as a
    // schema name inside the SQL built from it.
    return "\"" + library.shortIdentifier + "\".selection";
}

// The playlist a menu item of a playlist submenu stands for.
std::optional<std::int64_t> playlistOf(appkit::Object *sender) {
    // A sender that is not a menu item, or is null, gives no playlist; otherwise the playlist is
    // whatever int64 the item's represented object holds.
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    return item != nullptr ? item->representedObject().asInt64() : std::nullopt;
}

} // namespace

const std::vector<std::pair<appkit::Selector, LXTrackSortColumn>> &LXTrackTableControllerBase::sortActions() {
    // Built once, on first use. registerActions installs a handler for each pair and
    // validateSortItem checks the item of the current column, so a new sort column needs only a
    // pair here.
    static const std::vector<std::pair<appkit::Selector, LXTrackSortColumn>> actions = {
        {"sortTracksByAlbum:", LXTrackSortColumn::album},
        {"sortTracksByAlbumArtist:", LXTrackSortColumn::albumArtist},
        {"sortTracksByArtist:", LXTrackSortColumn::artist},
        {"sortTracksByBPM:", LXTrackSortColumn::bpm},
        {"sortTracksByComposer:", LXTrackSortColumn::composer},
        {"sortTracksByDisc:", LXTrackSortColumn::disc},
        {"sortTracksByGenre:", LXTrackSortColumn::genre},
        {"sortTracksByRating:", LXTrackSortColumn::rating},
        {"sortTracksByTitle:", LXTrackSortColumn::title},
        {"sortTracksByTrack:", LXTrackSortColumn::track},
        {"sortTracksByDuration:", LXTrackSortColumn::duration},
        {"sortTracksByFormatName:", LXTrackSortColumn::formatName},
        {"sortTracksByChannelCount:", LXTrackSortColumn::channelCount},
        {"sortTracksByBitDepth:", LXTrackSortColumn::bitDepth},
        {"sortTracksByBitrate:", LXTrackSortColumn::bitrate},
        {"sortTracksBySampleRate:", LXTrackSortColumn::sampleRate},
        {"sortTracksByDateAdded:", LXTrackSortColumn::dateAdded},
        {"sortTracksByFirstPlayed:", LXTrackSortColumn::firstPlayed},
        {"sortTracksByLastPlayed:", LXTrackSortColumn::lastPlayed},
        {"sortTracksByLastSkipped:", LXTrackSortColumn::lastSkipped},
        {"sortTracksByPlayCount:", LXTrackSortColumn::playCount},
        {"sortTracksBySkipCount:", LXTrackSortColumn::skipCount},
    };
    return actions;
}

void LXTrackTableControllerBase::registerActions() {
    // Both helpers call through a pointer to member, so a subclass override of a virtual such as
    // editSelectedTrackMetadata is the one that runs.
    const auto on = [this](const char *action, void (LXTrackTableControllerBase::*method)()) {
        setActionHandler(action, [this, method](appkit::Object *) { (this->*method)(); });
    };
    const auto withSender = [this](const char *action, void (LXTrackTableControllerBase::*method)(appkit::Object *)) {
        setActionHandler(action, [this, method](appkit::Object *sender) { (this->*method)(sender); });
    };
    withSender("playDefault:", &LXTrackTableControllerBase::playDefault);
    withSender("playSelection:", &LXTrackTableControllerBase::playSelection);
    withSender("selectNowPlaying:", &LXTrackTableControllerBase::selectNowPlaying);
    on("delete:", &LXTrackTableControllerBase::deleteSelectedTracks);
    on("editMetadata:", &LXTrackTableControllerBase::editSelectedTrackMetadata);
    on("reloadMetadata:", &LXTrackTableControllerBase::reloadSelectedTrackMetadata);
    on("createPlaylistWithSelection:", &LXTrackTableControllerBase::createPlaylistWithSelection);
    withSender("addSelectionToPlaylist:", &LXTrackTableControllerBase::addSelectionToPlaylist);
    withSender("addTrackToPlaylistContextualAction:", &LXTrackTableControllerBase::addTrackToPlaylistContextualAction);
    on("playTrackContextualAction:", &LXTrackTableControllerBase::playTrackContextualAction);
    on("editTrackMetadataContextualAction:", &LXTrackTableControllerBase::editTrackMetadataContextualAction);
    on("reloadTrackMetadataContextualAction:", &LXTrackTableControllerBase::reloadTrackMetadataContextualAction);
    on("showTrackInFinderContextualAction:", &LXTrackTableControllerBase::showTrackInFinderContextualAction);
    on("showSelectedTrackInFinder:", &LXTrackTableControllerBase::showSelectedTrackInFinder);
    on("deleteTrackContextualAction:", &LXTrackTableControllerBase::deleteTrackContextualAction);
    // Each invocation builds a fresh analyzer from the library current at that moment, and sends
    // its errors to the main queue through errorPresenter.
    const auto analysis = [this](const char *action, void (LXReplayGainAnalyzer::*operation)()) {
        setActionHandler(action, [this, operation](appkit::Object *) {
            const std::shared_ptr<LXReplayGainAnalyzer> analyzer = makeReplayGainAnalyzer(library_);
            analyzer->errorHandler = errorPresenter();
            ((*analyzer).*operation)();
        });
    };
    analysis("analyzeReplayGainForSelectedTracks:", &LXReplayGainAnalyzer::analyzeSelectedTracks);
    analysis("analyzeReplayGainForSelectedTracksAsAlbum:", &LXReplayGainAnalyzer::analyzeSelectedTracksAsAlbum);
    analysis("analyzeReplayGainForAlbumsContainingSelectedTracks:",
             &LXReplayGainAnalyzer::analyzeAlbumsContainingSelectedTracks);
    // The column is captured by value, so every handler sorts by its own column.
    for (const auto &[action, column] : sortActions()) {
        setActionHandler(action, [this, column](appkit::Object *) { sortTracksBy(column); });
    }
    setActionHandler("sortTracksAscending:", [this](appkit::Object *) { sortTracks(true); });
    setActionHandler("sortTracksDescending:", [this](appkit::Object *) { sortTracks(false); });
    // The playlist-order handler is pure virtual here; each subclass decides what it does.
    setActionHandler("sortTracksByPlaylistOrder:", [this](appkit::Object *) { sortTracksByPlaylistOrder(); });
    // Left and Right seek in the playing track rather than move in the table.
    setActionHandler("moveLeft:",
                     [this](appkit::Object *) { appkit::ActionRouter::sendAction("seekBackward:", nullptr, this); });
    setActionHandler("moveRight:",
                     [this](appkit::Object *) { appkit::ActionRouter::sendAction("seekForward:", nullptr, this); });
}

// Errors reach the controller on the main queue, while it is there; the callers may outlive it.
std::function<void(std::exception_ptr)> LXTrackTableControllerBase::errorPresenter() {
    // weak_from_this needs the controller to be owned by a shared_ptr, hence make_shared. An error
    // that arrives after the controller is gone is dropped.
    return [weak = weak_from_this()](std::exception_ptr error) {
        dispatch::DispatchQueue::main()->async([weak, error = std::move(error)] {
            if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
                strong->presentError(foundation::errorFromException(error));
            }
        });
    };
}

// MARK: - Conditions

// Without its table (its window closed, a late validation or command) the controller has no selection and
// no clicked row.
appkit::IndexSet LXTrackTableControllerBase::selectedRows() const {
    return tableView_ ? tableView_->selectedRowIndexes() : appkit::IndexSet();
}

bool LXTrackTableControllerBase::hasSelection() const {
    return !selectedRows().empty();
}

// -1 stands for "no clicked row", both without a table and when the table reports no click.
int LXTrackTableControllerBase::clickedRow() const {
    return tableView_ ? tableView_->clickedRow() : -1;
}

bool LXTrackTableControllerBase::selectionContainsClickedRow() const {
    const int clicked = clickedRow();
    // clicked is -1 whenever tableView_ is null, so tableView_ is only dereferenced once clicked
    // >= 0.
    return clicked >= 0 && tableView_->isRowSelected(clicked);
}

bool LXTrackTableControllerBase::canPlayDefault() const {
    // The data source does not exist until makeDataSource has run, and until then the default play
    // command stays disabled.
    return dataSource_ && dataSource_->numberOfItems() > 0;
}

bool LXTrackTableControllerBase::canPlaySelection() const {
    return hasSelection();
}

bool LXTrackTableControllerBase::canSelectNowPlaying() const {
    const std::optional<LXPlayableItem> playing = nowPlaying();
    // A playing track that has no row here, for example because the filter hides it, leaves the
    // command disabled.
    return playing && rowOfTrack(playing->track).has_value();
}

bool LXTrackTableControllerBase::canAnalyzeReplayGainForSelectedTracksAsAlbum() const {
    // Analysing tracks as one album needs at least two selected rows.
    return selectedRows().size() >= 2;
}

// With rows 3 and 5 selected: a click on 5 gives false, because two rows are selected; a click on
// 7 gives true; no click gives -1 and so false.
bool LXTrackTableControllerBase::canPlayTrack() const {
    if (selectionContainsClickedRow()) {
        return selectedRows().size() == 1;
    }
    return clickedRow() != -1;
}

bool LXTrackTableControllerBase::canShowSelectedTrackInFinder() const {
    return selectedRows().size() == 1;
}

bool LXTrackTableControllerBase::canAddTrackToPlaylist() const {
    return clickedRow() != -1;
}

// MARK: - Playing

void LXTrackTableControllerBase::playDefault(appkit::Object *) {
    const appkit::IndexSet rows = selectedRows();
    // The first selected row's track, or none when nothing is selected or that row has no track;
    // either way playSortedTracks is called.
    const std::optional<std::int64_t> track = rows.empty() ? std::nullopt : trackOfRow(*rows.begin());
    library_->playerController()->playSortedTracks(track);
}

void LXTrackTableControllerBase::playSelection(appkit::Object *) {
    const appkit::IndexSet rows = selectedRows();
    if (rows.empty()) {
        return;
    }
    // Unlike playDefault, this does nothing when nothing is selected or the first selected row has
    // no track.
    if (const std::optional<std::int64_t> track = trackOfRow(*rows.begin())) {
        library_->playerController()->playSortedTracks(track);
    }
}

void LXTrackTableControllerBase::selectNowPlaying(appkit::Object *) {
    if (const std::optional<LXPlayableItem> playing = nowPlaying()) {
        // Passing true as the second argument scrolls the now-playing row into view.
        selectTracks({playing->track}, true);
    }
}

void LXTrackTableControllerBase::playTrackContextualAction() {
    // The check is repeated here because the command can arrive without the menu having been
    // validated; a click inside a multi-row selection plays nothing.
    if (!canPlayTrack()) {
        return;
    }
    if (const std::optional<std::int64_t> track = trackOfRow(clickedRow())) {
        library_->playerController()->playTrack(*track);
    }
}

// MARK: - Removal

void LXTrackTableControllerBase::deleteSelectedTracks() {
    // The count only chooses between singular and plural wording; the deletion acts on the
    // library's selection, which tableViewSelectionDidChange keeps in step with the table.
    const std::size_t selected = selectedRows().size();
    if (selected == 0) {
        return;
    }
    // Once the user has suppressed the alert, the tracks are removed at once, with no window
    // needed.
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(suppressTrackRemovalAlertsKey)) {
        library_->deleteSelectedTracks();
        return;
    }
    appkit::Window *window = this->window();
    // Without a window there is nowhere to attach the sheet, so nothing is removed.
    if (window == nullptr) {
        return;
    }
    const bool one = selected == 1;
    const std::shared_ptr<appkit::Alert> alert = appkit::Alert::make();
    alert->setMessageText(one ? localized("Do you want to remove the selected track from the library?")
                              : localized("Do you want to remove the selected tracks from the library?"));
    alert->setInformativeText(one ? localized("The file on disk will not be affected.")
                                  : localized("The files on disk will not be affected."));
    alert->addButtonWithTitle(localized("Remove from Library"));
    // Button order matters: alertFirstButton in the handler below is "Remove from Library".
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    // The closure holds the alert, so its suppression button can still be read when the response
    // arrives. It holds the controller only weakly, so a closed window leaves nothing to do.
    alert->beginSheetModalForWindow(window, [weak = weak_from_this(), alert](appkit::ModalResponse response) {
        const std::shared_ptr<appkit::ViewController> strong = weak.lock();
        if (!strong || response != appkit::ModalResponses::alertFirstButton) {
            return;
        }
        // weak_from_this yields a ViewController pointer, and the cast gets back to this class to
        // reach library_.
        static_cast<LXTrackTableControllerBase &>(*strong).library_->deleteSelectedTracks();
        // The suppression choice is saved only when the user confirms the removal; a cancel leaves
        // the alert enabled.
        if (alert->suppressionButton()->state() == appkit::ControlStateValue::on) {
            foundation::UserDefaults::standardUserDefaults().setBool(true, suppressTrackRemovalAlertsKey);
        }
    });
}

void LXTrackTableControllerBase::deleteTrackContextualAction() {
    if (!canDeleteTrack()) {
        return;
    }
    // A click inside the selection acts on the whole selection; a click outside it removes only
    // the clicked track, directly and without an alert.
    if (selectionContainsClickedRow()) {
        library_->deleteSelectedTracks();
        return;
    }
    const std::optional<std::int64_t> track = trackOfRow(clickedRow());
    if (!track) {
        return;
    }
    library_->collection()->performAsynchronousTransaction(
        [track = *track](Database &db) { return LXCollection::deleteTracks({track}, db); });
}

// MARK: - Playlists

// The selection table is rewritten on the library's queue after each click while these run on the
// collection's: submitted from the library's queue, behind the rewrites, they read the rows last selected.
void LXTrackTableControllerBase::performAfterSelectionWrites(LXCollection::TransactionBlock block,
                                                             LXCollection::TransactionCompletionHandler completion) {
    library_->submitAfterSelectionWrites(
        [collection = library_->collection(), block = std::move(block), completion = std::move(completion)] {
            // The collection is captured when the block is submitted, so the transaction runs on
            // the collection in use at that point.
            collection->performAsynchronousTransaction(block, completion);
        });
}

void LXTrackTableControllerBase::createPlaylistWithSelection() {
    // row_number over rowid numbers the selected tracks in the order their rows were written to
    // the selection table. With rowids 4, 9 and 12 the positions are 1, 2 and 3, and ?1 is the new
    // playlist.
    const std::string sql = "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                            "SELECT track_id,\n"
                            "       row_number() OVER (ORDER BY rowid),\n"
                            "       ?1\n"
                            "  FROM " +
                            selectionTable(*library_) + ";";
    performAfterSelectionWrites(
        [sql, level = parameters_.missingPlaylistLevel](Database &db) {
            const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
            // When no playlist can be created the transaction rolls back, and the failure is
            // logged at the subclass' level.
            if (!playlist) {
                log(level, "Missing playlist rowid in createPlaylistWithSelection");
                return Database::TransactionCompletion::rollback;
            }
            db.prepare(sql)->bind(*playlist, 1).execute();
            return Database::TransactionCompletion::commit;
        },
        [](const LXCollection::TransactionResult &result) {
            // Failures are only logged; the user sees nothing.
            if (result.isFailure()) {
                logger().error("Error creating playlist with selection: %{public}@", result.error());
            }
        });
}

void LXTrackTableControllerBase::addSelectionToPlaylist(appkit::Object *sender) {
    const std::optional<std::int64_t> playlist = playlistOf(sender);
    if (!playlist) {
        log(parameters_.missingPlaylistLevel, "Missing playlist in addSelectionToPlaylist");
        return;
    }
    // The selection is appended after the playlist's highest position. With a maximum of 7 and
    // three selected tracks, the new positions are 8, 9 and 10; an empty playlist falls to
    // ifnull's 0 and starts at 1.
    const std::string sql = "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                            "SELECT track_id,\n"
                            "       row_number() OVER (ORDER BY rowid) + (SELECT ifnull(max(position), 0)\n"
                            "                                               FROM playlist_entry\n"
                            "                                              WHERE playlist_id = ?1),\n"
                            "       ?1\n"
                            "  FROM " +
                            selectionTable(*library_) + ";";
    performAfterSelectionWrites(
        [sql, playlist = *playlist](Database &db) {
            db.prepare(sql)->bind(playlist, 1).execute();
            return Database::TransactionCompletion::commit;
        },
        [playlist = *playlist](const LXCollection::TransactionResult &result) {
            if (result.isFailure()) {
                logger().error("Error adding selection to playlist %d: %{public}@", playlist, result.error());
            }
        });
}

void LXTrackTableControllerBase::addTrackToPlaylistContextualAction(appkit::Object *sender) {
    const std::optional<std::int64_t> playlist = playlistOf(sender);
    if (!playlist) {
        log(parameters_.missingPlaylistLevel, "Missing playlist in addTrackToPlaylist");
        return;
    }
    // A clicked row with no track stops the command even when the click falls inside the
    // selection.
    const std::optional<std::int64_t> track = trackOfRow(clickedRow());
    if (!track) {
        return;
    }
    if (selectionContainsClickedRow()) {
        addSelectionToPlaylist(sender);
        return;
    }
    // A single clicked track does not read the selection table, so it goes straight to the
    // collection without waiting for selection writes. Its position is one past the playlist's
    // maximum, or 1 when the playlist is empty.
    library_->collection()->performAsynchronousTransaction(
        [track = *track, playlist = *playlist](Database &db) {
            db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                       "SELECT ?1, ifnull(max(position), 0) + 1, ?2\n"
                       "  FROM playlist_entry\n"
                       " WHERE playlist_id = ?2;")
                ->bind(track, 1)
                .bind(playlist, 2)
                .execute();
            return Database::TransactionCompletion::commit;
        },
        [track = *track, playlist = *playlist](const LXCollection::TransactionResult &result) {
            if (result.isFailure()) {
                logger().error("Error adding track %d to playlist %d: %{public}@", track, playlist, result.error());
            }
        });
}

// MARK: - Sorting

appkit::SortDescriptor LXTrackTableControllerBase::descriptorForOrder(const LXTrackSortOrder &order) const {
    // The key is the column's raw value, which sortDescriptorsDidChange maps back with
    // LXTrackSortColumnFromRawValue, so the two must stay inverses.
    return {std::string(LXTrackSortColumnRawValue(order.sortColumn)), order.ascending};
}

// Keeps the library's current direction and changes only the column; the library's order is
// written where the changed descriptors are handled, not here.
void LXTrackTableControllerBase::sortTracksBy(const LXTrackSortColumn &column) {
    if (!tableView_) {
        return;
    }
    const bool ascending = librarySortOrder(*library_).ascending;
    tableView_->setSortDescriptors({descriptorForOrder({column, ascending})});
}

// The counterpart of sortTracksBy: keeps the library's current column and changes only the
// direction.
void LXTrackTableControllerBase::sortTracks(bool ascending) {
    if (!tableView_) {
        return;
    }
    const LXTrackSortColumn column = librarySortOrder(*library_).sortColumn;
    tableView_->setSortDescriptors({descriptorForOrder({column, ascending})});
}

void LXTrackTableControllerBase::sortDescriptorsDidChange(appkit::TableView &table,
                                                          const std::vector<appkit::SortDescriptor> &) {
    const std::vector<appkit::SortDescriptor> descriptors = table.sortDescriptors();
    // Only the first descriptor counts. An empty list, or a key that names no column, falls
    // through to the fault below.
    if (!descriptors.empty()) {
        if (const std::optional<LXTrackSortColumn> column = LXTrackSortColumnFromRawValue(descriptors.front().key)) {
            setLibrarySortOrder(*library_, {*column, descriptors.front().ascending});
            return;
        }
    }
    std::string description;
    for (const appkit::SortDescriptor &descriptor : descriptors) {
        // Descriptors are joined with ", " and wrapped in parentheses for the log message.
        description += (description.empty() ? "" : ", ") + descriptor.description();
    }
    logger().fault("Invalid track sort descriptors: %{public}@", "(" + description + ")");
    // The descriptors put back must be valid ones: previous ones that were invalid too would bring the table
    // straight back here.
    table.setSortDescriptors({descriptorForOrder(librarySortOrder(*library_))});
}

bool LXTrackTableControllerBase::validateSortItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    const LXTrackSortOrder order = librarySortOrder(*library_);
    // The item of the current column is checked and disabled, so choosing it again cannot re-sort;
    // every other column's item is enabled and unchecked.
    for (const auto &[sortAction, column] : sortActions()) {
        if (action == sortAction) {
            const bool current = column == order.sortColumn;
            item.setState(current ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
            return !current;
        }
    }
    if (action == "sortTracksAscending:") {
        // The current direction's item is checked and disabled, the same way as the column items.
        item.setState(order.ascending ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        return !order.ascending;
    }
    if (action == "sortTracksDescending:") {
        item.setState(order.ascending ? appkit::ControlStateValue::off : appkit::ControlStateValue::on);
        return order.ascending;
    }
    if (action == "sortTracksByPlaylistOrder:") {
        // Hidden and disabled here; a subclass with a playlist order overrides this to show it.
        item.setHidden(true);
        return false;
    }
    // Any other action is enabled only if the controller responds to it.
    return respondsToSelector(action);
}

// MARK: - Validation

bool LXTrackTableControllerBase::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    // An item without an action is never enabled.
    if (action.empty()) {
        return false;
    }
    if (action == "delete:" || action == "reloadMetadata:") {
        return hasSelection();
    }
    if (action == "editMetadata:") {
        // The title turns plural from two selected rows up; the item is enabled with any
        // selection.
        item.setTitle(selectedRows().size() >= 2
                          ? foundation::Bundle::localizedString("Edit Tracks…", "Edit Track Menu Command", "")
                          : foundation::Bundle::localizedString("Edit Track…", "Edit Track Menu Command", ""));
        return hasSelection();
    }
    if (action == "playDefault:" || action == "playSelection:") {
        // Both play actions share the title "Play Track" but keep their own conditions.
        item.setTitle(foundation::Bundle::localizedString("Play Track", "Play Track Menu Command", ""));
        return action == "playDefault:" ? canPlayDefault() : canPlaySelection();
    }
    // The first selector that matches decides the result. Actions missing from this list go on to
    // validateSortItem, whose last resort is respondsToSelector.
    const std::vector<std::pair<appkit::Selector, bool (LXTrackTableControllerBase::*)() const>> conditions = {
        {"selectNowPlaying:", &LXTrackTableControllerBase::canSelectNowPlaying},
        {"createPlaylistWithSelection:", &LXTrackTableControllerBase::canCreatePlaylistWithSelection},
        {"addSelectionToPlaylist:", &LXTrackTableControllerBase::canAddSelectionToPlaylist},
        {"analyzeReplayGainForSelectedTracks:", &LXTrackTableControllerBase::canAnalyzeReplayGainForSelectedTracks},
        {"analyzeReplayGainForSelectedTracksAsAlbum:",
         &LXTrackTableControllerBase::canAnalyzeReplayGainForSelectedTracksAsAlbum},
        {"analyzeReplayGainForAlbumsContainingSelectedTracks:",
         &LXTrackTableControllerBase::canAnalyzeReplayGainForAlbumsContainingSelectedTracks},
        {"playTrackContextualAction:", &LXTrackTableControllerBase::canPlayTrack},
        {"addTrackToPlaylistContextualAction:", &LXTrackTableControllerBase::canAddTrackToPlaylist},
        {"editTrackMetadataContextualAction:", &LXTrackTableControllerBase::canEditTrackMetadata},
        {"showTrackInFinderContextualAction:", &LXTrackTableControllerBase::canShowTrackInFinder},
        {"deleteTrackContextualAction:", &LXTrackTableControllerBase::canDeleteTrack},
        {"showSelectedTrackInFinder:", &LXTrackTableControllerBase::canShowSelectedTrackInFinder},
    };
    for (const auto &[selector, condition] : conditions) {
        if (action == selector) {
            return (this->*condition)();
        }
    }
    return validateSortItem(item);
}
