/*
 * Implements the menu, context-menu and selection commands of a playlist's detail table.
 * validateMenuItem enables each action either inline or through a table of can… predicates. The
 * action methods then work on either the clicked row or the whole selection, and defer to the
 * selection variant when the clicked row is part of it. Work that reads the playlist's selection
 * table is queued through submitAfterSelectionWrites so that it sees the latest selection. Single
 * clicked rows are resolved to tracks synchronously with trackOfEntry. Removing entries asks first
 * through a sheet alert, unless the user defaults flag below says not to.
 */
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"

#include "ui/editors/LXOpenTrackMetadataEditor.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "app/LXShowInFileManager.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"
#include "library/LXPlaylistLibrary.h"
#include "library/LXSinglePlaylistLibrary.h"
#include "library/sources/LXSingleTrackTrackSource.h"
#include "library/sources/LXTrackSource.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/MenuItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <map>
#include <set>

namespace {

using vantordb::Database;

// User-defaults key: when it is true, removeSelectedPlaylistEntries removes without asking. Only
// the alert's suppression checkbox sets it, and only after a confirmed removal.
constexpr const char *suppressPlaylistItemRemovalAlertsKey = "Suppress Playlist Item Removal Alerts";

// Takes the target playlist id from the menu item's represented object. Returns nullopt when the
// sender is not a menu item or its object yields no int64.
std::optional<std::int64_t> playlistOfMenuItem(appkit::Object *sender) {
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    return item != nullptr ? item->representedObject().asInt64() : std::nullopt;
}

// Adds to playlist ?1 the tracks of the selected entries, in the order the entries were made, at the
// positions the expression numbers them.
std::string insertSelectedEntriesSQL(const std::string &position, const std::string &selectionTable) {
    // Both arguments are spliced into the text unquoted, and callers bind ?1. In the SELECT, rowid
    // is playlist_entry's, so row_number numbers the copies 1, 2, 3 in source-entry creation
    // order, before any offset the position expression adds.
    return "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
           "SELECT track_id,\n"
           "       " +
           position +
           ",\n"
           "       ?1\n"
           "  FROM playlist_entry\n"
           " WHERE id IN (SELECT playlist_entry_id\n"
           "                FROM " +
           selectionTable +
           "\n"
           "               ORDER BY rowid);";
}

// Joins ids with bare commas: {4, 17, 9} gives "4,17,9", and an empty vector gives an empty
// string.
std::string decimalList(const std::vector<std::int64_t> &ids) {
    std::string list;
    for (std::int64_t id : ids)
        list += (list.empty() ? "" : ",") + std::to_string(id);
    return list;
}

} // namespace

// Validation.

bool LXPlaylistDetailViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    const bool selection = tableView_ && !tableView_->selectedRowIndexes().empty();
    // These two need only a non-empty selection. Whether the clicked row is selected does not
    // matter here.
    if (action == "delete:" || action == "reloadMetadata:")
        return selection;
    if (action == "editMetadata:") {
        // The title is reset on every validation, so the item shows this text whatever title it
        // was built with.
        item.setTitle("Edit Track…");
        return selection;
    }
    if (action == "playDefault:") {
        item.setTitle("Play Track");
        return canPlayDefault();
    }
    if (action == "playSelection:") {
        item.setTitle("Play Track");
        return canPlaySelection();
    }
    using Rule = bool (LXPlaylistDetailViewController::*)() const;
    // Built once, on the first validation. std::less<> makes the lookup transparent, so find
    // compares the action against the string keys without building a key.
    static const std::map<std::string, Rule, std::less<>> rules{
        {"selectNowPlaying:", &LXPlaylistDetailViewController::canSelectNowPlaying},
        {"createPlaylistWithSelection:", &LXPlaylistDetailViewController::canCreatePlaylistWithSelection},
        {"addSelectionToPlaylist:", &LXPlaylistDetailViewController::canAddSelectionToPlaylist},
        {"playTrackContextualAction:", &LXPlaylistDetailViewController::canPlayTrack},
        {"addTrackToPlaylistContextualAction:", &LXPlaylistDetailViewController::canAddTrackToPlaylist},
        {"editTrackMetadataContextualAction:", &LXPlaylistDetailViewController::canEditTrackMetadata},
        {"showTrackInFinderContextualAction:", &LXPlaylistDetailViewController::canShowTrackInFinder},
        {"deleteTrackContextualAction:", &LXPlaylistDetailViewController::canDeleteTrack},
    };
    if (const auto rule = rules.find(action); rule != rules.end())
        return (this->*rule->second)();
    // Actions in neither list are enabled whenever the controller responds to them.
    return respondsToSelector(action);
}

bool LXPlaylistDetailViewController::canPlayDefault() const {
    // Needs any rows at all; the selection may be empty, and playback then starts wherever
    // playPlaylist chooses.
    return dataSource_ && dataSource_->numberOfItems() > 0;
}

bool LXPlaylistDetailViewController::canPlaySelection() const {
    return tableView_ && !tableView_->selectedRowIndexes().empty();
}

bool LXPlaylistDetailViewController::canSelectNowPlaying() const {
    if (!library_ || !library_->playerController() || !dataSource_)
        return false;
    const std::optional<LXPlayableItem> item = library_->playerController()->player()->nowPlaying();
    // True only when the playing item came from a playlist entry that this data source shows now.
    // A track playing outside any playlist, or an entry this table does not show, disables it.
    return item && item->containerType.isPlaylistItem() &&
           dataSource_->row(item->containerType.playlistEntry()).has_value();
}

bool LXPlaylistDetailViewController::canCreatePlaylistWithSelection() const {
    return canPlaySelection();
}

bool LXPlaylistDetailViewController::canAddSelectionToPlaylist() const {
    return canPlaySelection();
}

bool LXPlaylistDetailViewController::canPlayTrack() const {
    if (!tableView_ || tableView_->clickedRow() < 0)
        return false;
    // When the clicked row belongs to the selection, it must be the only selected row. With rows
    // 2, 3 and 4 selected, a click on 3 gives false and a click on 7 gives true.
    return !tableView_->isRowSelected(tableView_->clickedRow()) || tableView_->numberOfSelectedRows() == 1;
}

bool LXPlaylistDetailViewController::canAddTrackToPlaylist() const {
    // Any clicked row enables the command. Edit, reload and delete share this rule because each
    // later picks the selection or the single row.
    return tableView_ && tableView_->clickedRow() >= 0;
}

bool LXPlaylistDetailViewController::canEditTrackMetadata() const {
    return canAddTrackToPlaylist();
}

bool LXPlaylistDetailViewController::canReloadTrackMetadata() const {
    return canAddTrackToPlaylist();
}

bool LXPlaylistDetailViewController::canShowTrackInFinder() const {
    // Revealing a file follows the single-track rule, so a click inside a multi-row selection
    // disables it.
    return canPlayTrack();
}

bool LXPlaylistDetailViewController::canDeleteTrack() const {
    return canAddTrackToPlaylist();
}

// Helpers.

std::optional<std::int64_t> LXPlaylistDetailViewController::trackOfEntry(std::int64_t entry) const {
    // Blocks the caller until the library's database queue has run the lookup; nullopt when the
    // library finds no track for the entry.
    return library_->databaseQueue()->sync([&](Database &db) { return library_->trackID(entry, db); });
}

std::optional<std::int64_t> LXPlaylistDetailViewController::clickedEntry() const {
    return tableView_ ? entryOfRow(tableView_->clickedRow()) : std::nullopt;
}

bool LXPlaylistDetailViewController::clickedRowIsSelected() const {
    // False when nothing was clicked (row below 0). Commands use it to choose between acting on
    // the selection and on the clicked row alone.
    return tableView_ && tableView_->clickedRow() >= 0 && tableView_->isRowSelected(tableView_->clickedRow());
}

void LXPlaylistDetailViewController::submitCollectionTransaction(
    std::function<Database::TransactionCompletion(Database &)> block,
    std::function<void(const std::exception_ptr &error)> completion) {
    // Captured by shared_ptr, so the collection stays alive until the deferred transaction has
    // been submitted.
    std::shared_ptr<LXCollection> collection = library_->collection();
    // The block reads the playlist's selection table on the collection's connection: it must run after the
    // selection writes that the library's queue holds, or it reads the selection before the last click.
    library_->submitAfterSelectionWrites([collection, block = std::move(block), completion = std::move(completion)] {
        // The completion runs only on failure and only if one was given; success is silent.
        collection->performAsynchronousTransaction(block, [completion](const LXCollection::TransactionResult &result) {
            if (completion && result.isFailure())
                completion(result.error());
        });
    });
}

// The table's selection, mirrored into the playlist's and the window's selection tables. The rows are mapped
// through the data source, which is what the user sees; the entry table may already hold a newer order.
void LXPlaylistDetailViewController::tableViewSelectionDidChange(appkit::TableView &) {
    const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    // Without a single-playlist library neither selection table is touched.
    if (!playlistLibrary)
        return;
    std::vector<std::int64_t> entries = selectedEntries();
    // The playlist's table is written first, and then the same entries are moved into the
    // library-wide call.
    playlistLibrary->selectPlaylistEntries(entries);
    library_->selectTracksForPlaylistEntries(std::move(entries));
}

std::optional<std::string> LXPlaylistDetailViewController::typeSelectStringForTableColumn(appkit::TableView &,
                                                                                          appkit::TableColumn &column,
                                                                                          int row) {
    const std::optional<std::int64_t> entry = entryOfRow(row);
    if (!entry)
        return std::nullopt;
    const std::string &identifier = column.identifier();
    // Only these four text columns take part in type-select; any other column returns nullopt, so
    // the table skips it.
    if (identifier != LXTitleTrackTableColumn && identifier != LXArtistNameTrackTableColumn &&
        identifier != LXAlbumTitleTrackTableColumn && identifier != LXFormatNameTrackTableColumn)
        return std::nullopt;
    // A missing row, a missing column value or a non-text value each yield nullopt.
    const std::optional<Row> values = rowValues(*entry);
    if (!values)
        return std::nullopt;
    const auto found = values->find(identifier);
    if (found == values->end())
        return std::nullopt;
    const std::string *text = found->second.text();
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

void LXPlaylistDetailViewController::tableColumnVisibilityChanged(LXTrackTableView &table,
                                                                  appkit::TableColumn &column) {
    // Hiding a column needs no reload; only a column that has just become visible lacks values.
    if (column.isHidden())
        return;
    // The statements and the cached row values match the previous set of columns, so both are
    // rebuilt before reloading.
    prepareStatements();
    cache_->removeAll();
    const int index = table.columnWithIdentifier(column.identifier());
    // Only the visible rows of this one column are reloaded. A column not found gives -1 and
    // nothing is reloaded.
    if (index >= 0)
        table.reloadDataForRowIndexes(table.rowsInRect(table.visibleRect()), {index});
}

// Playing.

void LXPlaylistDetailViewController::playDefault(appkit::Object *) {
    const std::optional<std::int64_t> playlist = this->playlist();
    if (!canPlayDefault() || !playlist || !library_->playerController())
        return;
    std::optional<std::int64_t> start;
    // With exactly one selected row, play starts at its entry. With none or several, start stays
    // nullopt and the choice is playPlaylist's.
    if (tableView_->numberOfSelectedRows() == 1)
        start = entryOfRow(tableView_->selectedRow());
    library_->playerController()->playPlaylist(*playlist, start);
}

void LXPlaylistDetailViewController::playSelection(appkit::Object *) {
    const std::optional<std::int64_t> playlist = this->playlist();
    if (!playlist || !tableView_ || !library_->playerController())
        return;
    const appkit::IndexSet rows = tableView_->selectedRowIndexes();
    if (rows.empty())
        return;
    // Starts at the first index in the selected set; the other selected rows do not limit what
    // plays.
    if (const std::optional<std::int64_t> entry = entryOfRow(*rows.begin()))
        library_->playerController()->playPlaylist(*playlist, entry);
}

void LXPlaylistDetailViewController::selectNowPlaying(appkit::Object *) {
    if (!library_->playerController())
        return;
    const std::optional<LXPlayableItem> item = library_->playerController()->player()->nowPlaying();
    // Does nothing when nothing plays or the item did not come from a playlist entry.
    if (item && item->containerType.isPlaylistItem())
        selectPlaylistEntries({item->containerType.playlistEntry()}, true);
}

void LXPlaylistDetailViewController::playTrackContextualAction(appkit::Object *) {
    if (!canPlayTrack() || !library_->playerController())
        return;
    const std::optional<std::int64_t> entry = clickedEntry();
    const std::optional<std::int64_t> track = entry ? trackOfEntry(*entry) : std::nullopt;
    // Plays the single track, not the playlist from this entry onward.
    if (track)
        library_->playerController()->playTrack(*track);
}

// Playlists.

void LXPlaylistDetailViewController::createPlaylistWithSelection(appkit::Object *) {
    const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    if (!playlistLibrary)
        return;
    const std::string sql =
        insertSelectedEntriesSQL("row_number() OVER (ORDER BY rowid)", playlistLibrary->selectionTable);
    submitCollectionTransaction(
        [sql](Database &db) {
            // The playlist is created inside the same transaction as the insert. Returning
            // rollback when no id comes back ends the transaction without committing.
            const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
            if (!playlist) {
                oslog::Logger::defaultLog().error("Missing playlist rowid in createPlaylistWithSelection");
                return Database::TransactionCompletion::rollback;
            }
            // The new playlist's id fills ?1.
            db.prepare(sql)->bind(*playlist, 1).execute();
            return Database::TransactionCompletion::commit;
        },
        [](const std::exception_ptr &error) {
            oslog::Logger::defaultLog().error("Error creating playlist with selection: %{public}@", error);
        });
}

void LXPlaylistDetailViewController::addSelectionToPlaylist(appkit::Object *sender) {
    const std::optional<std::int64_t> target = playlistOfMenuItem(sender);
    if (!target) {
        oslog::Logger::defaultLog().error("Missing playlist in addSelectionToPlaylist");
        return;
    }
    const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    if (!playlistLibrary)
        return;
    const std::string sql =
        insertSelectedEntriesSQL("row_number() OVER (ORDER BY rowid) + (SELECT ifnull(max(position), 0)\n"
                                 "                                               FROM playlist_entry\n"
                                 "                                              WHERE playlist_id = ?1)",
                                 playlistLibrary->selectionTable);
    submitCollectionTransaction(
        [sql, target = *target](Database &db) {
            db.prepare(sql)->bind(target, 1).execute();
            return Database::TransactionCompletion::commit;
        },
        [target = *target](const std::exception_ptr &error) {
            oslog::Logger::defaultLog().error("Error adding selection to playlist %d: %{public}@", target, error);
        });
}

void LXPlaylistDetailViewController::addTrackToPlaylistContextualAction(appkit::Object *sender) {
    const std::optional<std::int64_t> target = playlistOfMenuItem(sender);
    if (!target) {
        oslog::Logger::defaultLog().error("Missing playlist in addTrackToPlaylist");
        return;
    }
    const std::optional<std::int64_t> entry = clickedEntry();
    // The clicked entry's track is resolved before the selection check, so a clicked row with no
    // track ends the command even when it is selected.
    const std::optional<std::int64_t> track = entry ? trackOfEntry(*entry) : std::nullopt;
    if (!track)
        return;
    if (clickedRowIsSelected()) {
        // A click inside the selection adds every selected entry, as the selection command does.
        addSelectionToPlaylist(sender);
        return;
    }
    // Submitted directly rather than through submitAfterSelectionWrites, since this statement does
    // not read the selection table.
    library_->collection()->performAsynchronousTransaction(
        [track = *track, target = *target](Database &db) {
            // An aggregate SELECT without GROUP BY always returns one row, so the track is
            // inserted even into an empty playlist, at position 1 (ifnull(max, 0) + 1).
            db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                       "SELECT ?1,\n"
                       "       ifnull(max(position), 0) + 1,\n"
                       "       ?2\n"
                       "  FROM playlist_entry\n"
                       " WHERE playlist_id = ?2;")
                ->bind(track, 1)
                .bind(target, 2)
                .execute();
            return Database::TransactionCompletion::commit;
        },
        [track = *track, target = *target](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error adding track %d to playlist %d: %{public}@", track, target,
                                                  result.error());
        });
}

// Metadata.

// The first entry's track and the tracks of every selected entry are read on the library's queue, behind the
// selection writes queued before, in two statements: never one per entry, never on the main thread. The editor
// gets the tracks read by their ids, so that a selection changed while it is open never changes what it edits.
void LXPlaylistDetailViewController::openEditor(std::vector<std::int64_t> entries) {
    const std::optional<std::int64_t> playlist = this->playlist();
    const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    // An empty entry list, or no current playlist, opens nothing.
    if (!playlist || !playlistLibrary || entries.empty())
        return;
    struct Tracks {
        std::optional<std::int64_t> first;
        std::vector<std::int64_t> all;
    };
    // In the order of the rows, as the selection table holds them.
    const std::string &selection = playlistLibrary->selectionTable;
    const std::string selectedTracksSQL =
        "SELECT track.id FROM " + selection + " JOIN playlist_entry ON " + "playlist_entry.id = " + selection +
        ".playlist_entry_id JOIN track ON track.id = playlist_entry.track_id " + "ORDER BY " + selection + ".rowid;";
    // Weak pointers keep the queued work from holding the library or the controller alive.
    std::weak_ptr<LXLibrary> weakLibrary = library_;
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // Only the first entry is carried into the queued work; it chooses the editor's starting
    // track.
    const std::int64_t first = entries.front();
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [weakLibrary, first, selectedTracksSQL](Database &db) {
            Tracks tracks;
            const std::shared_ptr<LXLibrary> library = weakLibrary.lock();
            if (!library)
                return tracks;
            // A failed read of the first entry's track is logged by the library and ends the command.
            tracks.first = library->trackID(first, db);
            if (!tracks.first)
                return tracks;
            // Keeps the first occurrence of each track in row order: 5, 8, 5, 2 becomes 5, 8, 2.
            std::set<std::int64_t> seen;
            db.prepare(selectedTracksSQL)->results([&](const vantordb::Row &row) {
                const std::int64_t track = row.value<std::int64_t>(0);
                if (seen.insert(track).second)
                    tracks.all.push_back(track);
            });
            return tracks;
        },
        [weak, first, playlist = *playlist](const foundation::Result<Tracks> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error reading metadata and artwork: %{public}@", result.error());
                return;
            }
            // An empty first means the library was gone or the first entry had no track; the
            // command ends without an editor.
            if (!result.get().first)
                return;
            // The editor is opened on the main queue, and only if the controller still exists by
            // then.
            dispatch::DispatchQueue::main()->async([weak, first, playlist, tracks = result.get()] {
                const auto self = std::static_pointer_cast<LXPlaylistDetailViewController>(weak.lock());
                if (!self)
                    return;
                // Starting item: the first track inside its playlist-entry container, so the track
                // source starts at that entry.
                const LXPlayableItem start{*tracks.first, LXTrackContainerType::playlistItem(first)};
                std::shared_ptr<LXLibrary> library = self->library_;
                // The editor receives the tracks as a comma list of ids. The callback hands it a
                // playlist track source and returns false if building the source throws.
                openTrackMetadataEditor(*self, library, decimalList(tracks.all),
                                        [library, playlist, start](LXTrackMetadataEditorViewController &editor) {
                                            try {
                                                std::unique_ptr<LXTrackSource> source =
                                                    library->playlistLibrary()->trackSource(playlist, start);
                                                editor.setTrackSource(std::move(source));
                                                return true;
                                            } catch (...) {
                                                oslog::Logger::defaultLog().error(
                                                    "Error instantiating track source for playlist %d: %{public}@",
                                                    playlist, std::current_exception());
                                                return false;
                                            }
                                        });
            });
        });
}

void LXPlaylistDetailViewController::editSelectedTrackMetadata() {
    if (!playlistLibrary())
        return;
    openEditor(selectedEntries());
}

void LXPlaylistDetailViewController::editTrackMetadataContextualAction(appkit::Object *) {
    if (!canEditTrackMetadata())
        return;
    // A click inside the selection edits the selection. Otherwise only the clicked track is
    // edited, with no container and a single-track source.
    if (clickedRowIsSelected()) {
        editSelectedTrackMetadata();
        return;
    }
    const std::optional<std::int64_t> entry = clickedEntry();
    const std::optional<std::int64_t> track = entry ? trackOfEntry(*entry) : std::nullopt;
    if (!track)
        return;
    openTrackMetadataEditor(
        *this, library_, std::to_string(*track),
        [item = LXPlayableItem{*track, LXTrackContainerType::none()}](LXTrackMetadataEditorViewController &editor) {
            editor.setTrackSource(std::make_shared<LXSingleTrackTrackSource>(item));
            return true;
        });
}

std::string LXPlaylistDetailViewController::selectedEntriesTracksSQL() const {
    const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    // The selection table is qualified by the library's short identifier in double quotes. This
    // dereferences playlistLibrary, so callers check it first.
    return "SELECT track_id FROM playlist_entry WHERE id IN (SELECT playlist_entry_id FROM \"" +
           library_->shortIdentifier + "\"." + playlistLibrary->selectionTable + " ORDER BY rowid)";
}

namespace {

// Re-reads the files of the tracks that the SQL names, once the selection writes queued before have run;
// errors are presented on the controller.
void reloadTracks(LXLibrary &library, std::string trackIDs, std::weak_ptr<appkit::ViewController> presenter) {
    // The ids string is handed to LXCollection::trackURLs as given: the callers pass either the
    // selection subquery or one decimal track id.
    std::shared_ptr<LXCollection> collection = library.collection();
    // Deferred behind the queued selection writes, with the collection held strongly until it
    // runs.
    library.submitAfterSelectionWrites([collection, trackIDs = std::move(trackIDs), presenter] {
        // The completion holds the collection weakly; if it has been released by then, the
        // completion does nothing.
        std::weak_ptr<LXCollection> weakCollection = collection;
        collection->databaseQueue()->async(
            nullptr, dispatch::DispatchQoS::default_,
            [trackIDs](Database &db) { return LXCollection::trackURLs(trackIDs, db); },
            [weakCollection, presenter](const foundation::Result<LXCollection::TrackURLs> &result) {
                const std::shared_ptr<LXCollection> collection = weakCollection.lock();
                if (!collection)
                    return;
                // Errors are presented only while the controller is still alive.
                LXCollection::reloadMetadataCompleted(result, collection, [presenter](std::exception_ptr error) {
                    if (const auto controller = presenter.lock())
                        controller->presentError(foundation::errorFromException(error));
                });
            });
    });
}

} // namespace

void LXPlaylistDetailViewController::reloadSelectedTrackMetadata() {
    // Needs a non-empty selection and a playlist library, because selectedEntriesTracksSQL
    // dereferences it.
    if (!tableView_ || tableView_->selectedRowIndexes().empty() || !playlistLibrary())
        return;
    reloadTracks(*library_, selectedEntriesTracksSQL(), weak_from_this());
}

void LXPlaylistDetailViewController::reloadTrackMetadataContextualAction(appkit::Object *) {
    if (!canReloadTrackMetadata())
        return;
    if (clickedRowIsSelected()) {
        // selectedEntriesTracksSQL dereferences the playlist library, so the command ends without
        // one.
        if (!playlistLibrary())
            return;
        reloadTracks(*library_, selectedEntriesTracksSQL(), weak_from_this());
        return;
    }
    const std::optional<std::int64_t> entry = clickedEntry();
    const std::optional<std::int64_t> track = entry ? trackOfEntry(*entry) : std::nullopt;
    // A single clicked row passes its track id as text in place of SQL.
    if (track)
        reloadTracks(*library_, std::to_string(*track), weak_from_this());
}

// The file manager.

void LXPlaylistDetailViewController::showTrackInFinderContextualAction(appkit::Object *) {
    if (!canShowTrackInFinder())
        return;
    const std::optional<std::int64_t> entry = clickedEntry();
    const std::optional<std::int64_t> track = entry ? trackOfEntry(*entry) : std::nullopt;
    if (!track)
        return;
    // Uses the clicked row only, even inside a selection; canShowTrackInFinder already rules out
    // multi-row selections.
    LXShowTrackInFileManager(library_, *track, weak_from_this());
}

// Deleting.

void LXPlaylistDetailViewController::deleteTrackContextualAction(appkit::Object *) {
    if (!canDeleteTrack())
        return;
    if (clickedRowIsSelected()) {
        const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
        if (!playlistLibrary)
            return;
        // Deletes the tracks of every selected entry from the collection, through this subquery on
        // the selection table.
        const std::string list = "SELECT track_id FROM playlist_entry WHERE id IN (SELECT playlist_entry_id FROM " +
                                 playlistLibrary->selectionTable + " ORDER BY rowid)";
        std::weak_ptr<LXSinglePlaylistLibrary> weakPlaylistLibrary = playlistLibrary;
        std::shared_ptr<LXCollection> collection = library_->collection();
        // Queued behind the selection writes, so the subquery reads the latest selection.
        library_->submitAfterSelectionWrites([collection, list, weakPlaylistLibrary] {
            collection->performAsynchronousTransaction(
                [list](Database &db) { return LXCollection::deleteTracksInList(list, db); },
                [weakPlaylistLibrary](const LXCollection::TransactionResult &) {
                    // The playlist selection is cleared whatever the transaction's result, and
                    // only while the playlist library exists.
                    if (const auto playlistLibrary = weakPlaylistLibrary.lock())
                        playlistLibrary->clearSelection();
                });
        });
        return;
    }
    const std::optional<std::int64_t> entry = clickedEntry();
    const std::optional<std::int64_t> track = entry ? trackOfEntry(*entry) : std::nullopt;
    if (!track)
        return;
    // The single clicked track is deleted with no completion, so a failure has no handler here.
    library_->collection()->performAsynchronousTransaction(
        [track = *track](Database &db) { return LXCollection::deleteTracks({track}, db); });
}

// Removing entries from the playlist.

void LXPlaylistDetailViewController::removeSelectedPlaylistEntries() {
    // The entries are taken now: while the alert is up the rows may come to show other entries.
    std::vector<std::int64_t> entries = selectedEntries();
    // Nothing selected: no alert, no write.
    if (entries.empty())
        return;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
    // With the alert suppressed, the entries are removed at once.
    if (defaults.boolForKey(suppressPlaylistItemRemovalAlertsKey)) {
        removePlaylistEntries(std::move(entries));
        return;
    }
    appkit::Window *window = this->window();
    // Without a window no alert can be shown, and nothing is removed.
    if (window == nullptr)
        return;
    std::shared_ptr<appkit::Alert> alert = appkit::Alert::make();
    alert->setMessageText("Do you want to remove the selected items from the playlist?");
    alert->setInformativeText("Any files on disk will not be affected.");
    alert->addButtonWithTitle("Remove from Playlist");
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    // Weak pointers so the pending sheet keeps neither the controller nor the alert alive.
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    std::weak_ptr<appkit::Alert> weakAlert = alert;
    alert->beginSheetModalForWindow(
        window, [weak, weakAlert, entries = std::move(entries)](appkit::ModalResponse response) {
            const auto self = weak.lock();
            // Only the first button, "Remove from Playlist", removes. Cancel, or a controller
            // already gone, leaves the playlist unchanged.
            if (!self || response != appkit::ModalResponses::alertFirstButton)
                return;
            self->removePlaylistEntries(entries);
            // The suppression choice is stored only after a confirmed removal; cancelling with the
            // box checked stores nothing.
            if (const auto alert = weakAlert.lock();
                alert && alert->suppressionButton()->state() == appkit::ControlStateValue::on)
                foundation::UserDefaults::standardUserDefaults().setBool(true, suppressPlaylistItemRemovalAlertsKey);
        });
}

void LXPlaylistDetailViewController::removePlaylistEntries(std::vector<std::int64_t> entries) {
    // Queued with no completion; the selection is cleared right after queuing, not when the delete
    // finishes.
    library_->collection()->performAsynchronousTransaction(
        [entries = std::move(entries)](Database &db) { return LXCollection::deletePlaylistEntries(entries, db); });
    // Queued on the library's queue in its group; a failure is logged there.
    library_->clearSelection();
}
