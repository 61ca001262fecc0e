/*
 * Runs the album detail view's menu and context-menu commands: checking which menu items are
 * enabled, deleting tracks, reloading or editing metadata, playing, selecting the playing track,
 * adding tracks to playlists, ReplayGain analysis and revealing a track's file.
 * registerCommandActions binds each action name to a handler, and validateMenuItem enables most of
 * the same names. A command on a clicked row acts on the whole selection when that row is
 * selected, and on the clicked track alone otherwise. Selection-based writes read the library's
 * selection table and are queued after pending selection writes; single-track writes run their own
 * collection transaction. Errors are either logged or shown on the window through
 * presentingErrors, which returns to the main queue and holds the controller weakly.
 */
#include "ui/albums/LXAlbumDetailViewController.h"

#include "app/LXReplayGainAnalyzerFactory.h"
#include "app/LXShowInFileManager.h"
#include "import/LXReplayGainAnalyzer.h"
#include "ui/editors/LXOpenTrackMetadataEditor.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"
#include "library/sources/LXMultipleAlbumTrackSource.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "database/Statement.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <map>

namespace {

using foundation::Bundle;
using vantordb::Database;

// User-defaults key that, when true, makes deleteSelectedTracks remove tracks without the
// confirmation alert; only the alert's suppression button sets it.
constexpr std::string_view suppressTrackRemovalAlertsKey = "Suppress Track Removal Alerts";

// The short identifier is wrapped in double quotes so it is read as a quoted SQL schema name, e.g.
// lib1 gives "lib1".selection.
std::string selectionTable(const LXLibrary &library) {
    return "\"" + library.shortIdentifier + "\".selection";
}

// A collection write that reads the selection table: submitted after the selection writes of the clicks
// before it, so that it reads the tracks the user selected last. Its failure is logged with the message.
void performOnSelection(LXLibrary &library, LXCollection::TransactionBlock block, std::string failureMessage,
                        std::optional<std::int64_t> playlist = std::nullopt) {
    // The block and message are moved into this closure, so the transaction only starts when
    // submitAfterSelectionWrites runs it.
    library.submitAfterSelectionWrites([collection = library.collection(), block = std::move(block),
                                        failureMessage = std::move(failureMessage), playlist] {
        collection->performAsynchronousTransaction(
            block, [failureMessage, playlist](const LXCollection::TransactionResult &result) {
                // With a playlist id, the message must take that id before the error (e.g. "%d:
                // %{public}@"); without one, it takes only the error.
                if (result.isFailure() && playlist) {
                    oslog::Logger::defaultLog().error(failureMessage, *playlist, result.error());
                } else if (result.isFailure()) {
                    oslog::Logger::defaultLog().error(failureMessage, result.error());
                }
            });
    });
}

} // namespace

// Returns nullopt when there is no collection view, no clicked row, or no item identifier at the
// clicked path.
std::optional<std::int64_t> LXAlbumDetailViewController::clickedTrack() {
    const std::optional<appkit::IndexPath> path = collectionView_ ? collectionView_->clickedIndexPath() : std::nullopt;
    return path ? dataSource_->itemIdentifier(*path) : std::nullopt;
}

// True only for a clicked row that is also among the selected index paths; unlike clickedTrack,
// this needs collectionView_ to be non-null.
bool LXAlbumDetailViewController::isClickedTrackSelected() {
    const std::optional<appkit::IndexPath> path = collectionView_->clickedIndexPath();
    return path && collectionView_->selectionIndexPaths().contains(*path);
}

// Editing is enabled by either a clicked row or a non-empty selection, so a right-click on an
// unselected row also counts.
bool LXAlbumDetailViewController::canEditMetadata() {
    return collectionView_->clickedIndexPath() || !collectionView_->selectionIndexPaths().empty();
}

// Reloading uses the same rule as editing; a change to canEditMetadata also changes this.
bool LXAlbumDetailViewController::canReloadMetadata() {
    return canEditMetadata();
}

// Returns whether the item is enabled, checked by action name, and sets the shared title where
// several views reuse one menu item. Names not listed here fall back to respondsToSelector.
// Example for clickedAlone: with 3 rows selected, clicking one of them gives false; clicking an
// unselected row, or the only selected row, gives true.
bool LXAlbumDetailViewController::validateMenuItem(appkit::MenuItem &item) {
    const std::size_t selected = collectionView_ ? collectionView_->selectionIndexPaths().size() : 0;
    const bool clicked = collectionView_ && collectionView_->clickedIndexPath().has_value();
    // A clicked track that is one of several selected tracks plays or reveals nothing by itself.
    const bool clickedAlone = clicked && (!isClickedTrackSelected() || selected == 1);
    const std::string &action = item.action();
    if (action == "delete:") {
        return selected > 0;
    }
    if (action == "editMetadata:") {
        item.setTitle(Bundle::localizedString("Edit Track…", "Edit Track Menu Command"));
        return canEditMetadata();
    }
    if (action == "reloadMetadata:") {
        return canReloadMetadata();
    }
    if (action == "playDefault:") {
        item.setTitle(Bundle::localizedString("Play Track", "Play Track Menu Command"));
        return canPlayDefault();
    }
    if (action == "playSelection:") {
        item.setTitle(Bundle::localizedString("Play Track", "Play Track Menu Command"));
        return canPlaySelection();
    }
    if (action == "selectNowPlaying:") {
        return canSelectNowPlaying();
    }
    if (action == "createPlaylistWithSelection:" || action == "addSelectionToPlaylist:" ||
        action == "analyzeReplayGainForSelectedTracks:") {
        return selected > 0;
    }
    if (action == "analyzeReplayGainForSelectedTracksAsAlbum:") {
        // Analysing tracks as one album needs at least two selected tracks; one or none disables
        // the item.
        return selected >= 2;
    }
    if (action == "analyzeReplayGainForAlbumsContainingSelectedTracks:") {
        item.setTitle(Bundle::localizedString("Analyze Album", "Analyze Album Menu Command"));
        return selected > 0;
    }
    // These match the checks in the playTrackContextualAction: handler and in showTrackInFinder,
    // so a disabled item and a direct send do the same thing.
    if (action == "playTrackContextualAction:" || action == "showTrackInFinderContextualAction:") {
        return clickedAlone;
    }
    if (action == "addTrackToPlaylistContextualAction:" || action == "editTrackMetadataContextualAction:" ||
        action == "deleteTrackContextualAction:") {
        return clicked;
    }
    // Covers actions such as reloadTrackMetadataContextualAction:, which has no case above.
    return respondsToSelector(action);
}

// Does nothing when the selection is empty. With the suppression default set, tracks are removed
// at once. Otherwise a sheet asks first; with no window, nothing is removed and nothing is asked.
void LXAlbumDetailViewController::deleteSelectedTracks() {
    const std::size_t selected = collectionView_->selectionIndexPaths().size();
    if (selected == 0) {
        return;
    }
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(suppressTrackRemovalAlertsKey)) {
        library_->deleteSelectedTracks();
        return;
    }
    appkit::Window *window = this->window();
    if (window == nullptr) {
        return;
    }
    const std::shared_ptr<appkit::Alert> alert = appkit::Alert::make();
    alert->setMessageText(selected == 1
                              ? Bundle::localizedString("Do you want to remove the selected track from the library?")
                              : Bundle::localizedString("Do you want to remove the selected tracks from the library?"));
    alert->setInformativeText(selected == 1 ? Bundle::localizedString("The file on disk will not be affected.")
                                            : Bundle::localizedString("The files on disk will not be affected."));
    alert->addButtonWithTitle(Bundle::localizedString("Remove from Library"));
    // Remove is added first, so it is the button the handler checks as alertFirstButton; Cancel
    // and any other response remove nothing.
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    // Both the controller and the alert are held weakly. If the controller is gone, the response
    // is ignored. If only the alert is gone, tracks are still removed but the suppression choice
    // is not saved.
    alert->beginSheetModalForWindow(
        window, [weak, alert = std::weak_ptr<appkit::Alert>(alert)](appkit::ModalResponse response) {
            const auto self = weak.lock();
            if (!self || response != appkit::ModalResponses::alertFirstButton) {
                return;
            }
            // Removal happens before the checkbox is read, so saving the suppression choice never
            // depends on whether removal succeeded.
            self->library_->deleteSelectedTracks();
            const auto shown = alert.lock();
            if (shown && shown->suppressionButton()->state() == appkit::ControlStateValue::on) {
                foundation::UserDefaults::standardUserDefaults().setBool(true, suppressTrackRemovalAlertsKey);
            }
        });
}

namespace {

// The reload's errors reach the window's error presentation.
LXCollection::MetadataErrorHandler presentingErrors(std::weak_ptr<LXAlbumDetailViewController> weak) {
    // The handler may run on any queue. It posts to the main queue, and errors that arrive after
    // the controller is freed are dropped.
    return [weak](std::exception_ptr error) {
        dispatch::DispatchQueue::main()->async([weak, error] {
            if (const auto self = weak.lock()) {
                self->presentError(foundation::errorFromException(error));
            }
        });
    };
}

// Reloads the tracks in trackIDs without the selection table. URLs are read on the database queue,
// and the result is passed to reloadMetadataCompleted with the given error handler.
void reloadTracks(const std::shared_ptr<LXLibrary> &library, std::string trackIDs,
                  LXCollection::MetadataErrorHandler errorHandler) {
    const std::shared_ptr<LXCollection> &collection = library->collection();
    collection->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_,
        [trackIDs = std::move(trackIDs)](Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection, errorHandler](const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, errorHandler);
        });
}

} // namespace

// Reloads the selected tracks. The library supplies the ID string built from the selection, and
// the completion path is the same one reloadTracks uses, with errors shown on this window.
void LXAlbumDetailViewController::reloadMetadata() {
    if (!canReloadMetadata()) {
        return;
    }
    const std::shared_ptr<LXCollection> collection = library_->collection();
    const LXCollection::MetadataErrorHandler errorHandler = presentingErrors(weakSelf());
    library_->reloadMetadataForSelectedTracks<LXCollection::TrackURLs>(
        [](const std::string &trackIDs, Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection, errorHandler](const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, errorHandler);
        });
}

// The action names here must match the cases in validateMenuItem for those items to be enabled
// correctly.
void LXAlbumDetailViewController::registerCommandActions() {
    setActionHandler("delete:", [this](appkit::Object *) { deleteSelectedTracks(); });
    setActionHandler("reloadMetadata:", [this](appkit::Object *) { reloadMetadata(); });
    setActionHandler("editMetadata:", [this](appkit::Object *) { editMetadata(); });
    // A clicked row inside the selection edits the whole selection. Otherwise the editor opens on
    // that track alone, starting at it, with track-source errors not logged.
    setActionHandler("editTrackMetadataContextualAction:", [this](appkit::Object *) {
        actOnClickedTrack([this] { editMetadata(); },
                          [this](std::int64_t track) { openEditor(std::to_string(track), track, false); });
    });
    setActionHandler("showTrackInFinderContextualAction:", [this](appkit::Object *) { showTrackInFinder(); });
    setActionHandler("playDefault:", [this](appkit::Object *sender) { playDefault(sender); });
    setActionHandler("playSelection:", [this](appkit::Object *sender) { playSelection(sender); });
    setActionHandler("selectNowPlaying:", [this](appkit::Object *sender) { selectNowPlaying(sender); });
    setActionHandler("createPlaylistWithSelection:", [this](appkit::Object *) { createPlaylistWithSelection(); });
    setActionHandler("addSelectionToPlaylist:", [this](appkit::Object *sender) { addSelectionToPlaylist(sender); });
    setActionHandler("analyzeReplayGainForSelectedTracks:",
                     [this](appkit::Object *) { makeAnalyzer()->analyzeSelectedTracks(); });
    setActionHandler("analyzeReplayGainForSelectedTracksAsAlbum:",
                     [this](appkit::Object *) { makeAnalyzer()->analyzeSelectedTracksAsAlbum(); });
    setActionHandler("analyzeReplayGainForAlbumsContainingSelectedTracks:",
                     [this](appkit::Object *) { makeAnalyzer()->analyzeAlbumsContainingSelectedTracks(); });
    setActionHandler("playTrackContextualAction:", [this](appkit::Object *) {
        const std::optional<std::int64_t> track = clickedTrack();
        const std::size_t selected = collectionView_->selectionIndexPaths().size();
        // Repeats validateMenuItem's clickedAlone test and also needs a player controller; if
        // either fails, the command does nothing.
        if (track && (!isClickedTrackSelected() || selected == 1) && library_->playerController()) {
            library_->playerController()->playTrack(*track);
        }
    });
    setActionHandler("addTrackToPlaylistContextualAction:",
                     [this](appkit::Object *sender) { addTrackToPlaylist(sender); });
    setActionHandler("reloadTrackMetadataContextualAction:", [this](appkit::Object *) {
        actOnClickedTrack([this] { reloadMetadata(); },
                          [this](std::int64_t track) {
                              reloadTracks(library_, std::to_string(track), presentingErrors(weakSelf()));
                          });
    });
    // On the selection path, tracks are removed without the confirmation alert. An unselected
    // clicked track is removed in its own transaction, which has no completion handler, so a
    // failure there is not logged here.
    setActionHandler("deleteTrackContextualAction:", [this](appkit::Object *) {
        actOnClickedTrack([this] { library_->deleteSelectedTracks(); },
                          [this](std::int64_t track) {
                              library_->collection()->performAsynchronousTransaction(
                                  [tracks = std::vector<std::int64_t>{track}](Database &db) {
                                      return LXCollection::deleteTracks(tracks, db);
                                  });
                          });
    });
}

// Does nothing without a clicked row. A selected clicked row runs onSelection. Otherwise onTrack
// gets the clicked id, and it is skipped if the data source has none.
void LXAlbumDetailViewController::actOnClickedTrack(const std::function<void()> &onSelection,
                                                    const std::function<void(std::int64_t track)> &onTrack) {
    if (!collectionView_->clickedIndexPath()) {
        return;
    }
    if (isClickedTrackSelected()) {
        onSelection();
    } else if (const std::optional<std::int64_t> track = clickedTrack()) {
        onTrack(*track);
    }
}

// Each command gets a new analyzer whose errors are shown on this window.
std::shared_ptr<LXReplayGainAnalyzer> LXAlbumDetailViewController::makeAnalyzer() {
    const std::shared_ptr<LXReplayGainAnalyzer> analyzer = makeReplayGainAnalyzer(library_);
    analyzer->errorHandler = presentingErrors(weakSelf());
    return analyzer;
}

// Playing needs at least one item in the data source; selection does not matter.
bool LXAlbumDetailViewController::canPlayDefault() const {
    return dataSource_ && dataSource_->numberOfItems() > 0;
}

// Exactly one selected track; zero or several disable it.
bool LXAlbumDetailViewController::canPlaySelection() const {
    return collectionView_ && collectionView_->selectionIndexPaths().size() == 1;
}

// Enabled only when the playing track is one of the items the data source currently shows.
bool LXAlbumDetailViewController::canSelectNowPlaying() const {
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    const std::optional<LXPlayableItem> nowPlaying =
        playerController ? playerController->player()->nowPlaying() : std::nullopt;
    return nowPlaying && dataSource_ && dataSource_->indexPath(nowPlaying->track).has_value();
}

// Same playback as playDefault, but only when exactly one track is selected, which then becomes
// the starting track.
void LXAlbumDetailViewController::playSelection(appkit::Object *sender) {
    if (canPlaySelection()) {
        playDefault(sender);
    }
}

// Plays the shown albums: a single album through playAlbum, several through playAlbums. It starts
// at a track only when exactly one is selected; e.g. with two selected, start is nullopt.
void LXAlbumDetailViewController::playDefault(appkit::Object *) {
    const std::optional<std::vector<std::int64_t>> albums = shownAlbums();
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    if (!albums || !playerController || !canPlayDefault()) {
        return;
    }
    const std::vector<std::int64_t> selected = selectedTrackIDs();
    const std::optional<std::int64_t> start =
        selected.size() == 1 ? std::optional<std::int64_t>(selected.front()) : std::nullopt;
    if (albums->size() == 1) {
        playerController->playAlbum(albums->front(), start);
    } else {
        playerController->playAlbums(*albums, start);
    }
}

void LXAlbumDetailViewController::selectNowPlaying(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    const std::optional<LXPlayableItem> nowPlaying =
        playerController ? playerController->player()->nowPlaying() : std::nullopt;
    if (!nowPlaying) {
        return;
    }
    // The view first: selecting writes the view's selection into the library, and a track that is not shown
    // leaves the view without one. The library's selection is written after that write, so that it ends
    // holding the playing track either way.
    selectTracks({nowPlaying->track}, false, true);
    library_->selectTracks({nowPlaying->track}, true);
}

// Row numbers ordered by the selection table's rowid give positions 1 to n; e.g. three selected
// tracks become positions 1, 2 and 3 in the new playlist.
void LXAlbumDetailViewController::createPlaylistWithSelection() {
    const std::string sql = "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                            "SELECT track_id,\n"
                            "       row_number() OVER (ORDER BY rowid),\n"
                            "       ?1\n"
                            "  FROM " +
                            selectionTable(*library_) + ";";
    performOnSelection(
        *library_,
        [sql](Database &db) {
            // The playlist is created in the same transaction as its entries, so a rollback leaves
            // no playlist and no entries.
            const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
            if (!playlist) {
                oslog::Logger::defaultLog().error("Missing playlist rowid in createPlaylistWithSelection");
                return Database::TransactionCompletion::rollback;
            }
            db.prepare(sql)->bind(*playlist, 1).execute();
            return Database::TransactionCompletion::commit;
        },
        "Error creating playlist with selection: %{public}@");
}

// The target playlist id comes from the menu item's represented object; a sender that is not a
// menu item, or holds no integer, is logged and ignored.
void LXAlbumDetailViewController::addSelectionToPlaylist(appkit::Object *sender) {
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    const std::optional<std::int64_t> playlist = item ? item->representedObject().asInt64() : std::nullopt;
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist in addSelectionToPlaylist");
        return;
    }
    // New entries continue after the playlist's highest position: with a maximum of 5 and three
    // selected tracks, they get 6, 7 and 8; an empty playlist gives 0 + 1 to 3.
    const std::string sql = "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                            "SELECT track_id,\n"
                            "       row_number() OVER (ORDER BY rowid) + (SELECT ifnull(max(position), 0)\n"
                            "                                               FROM playlist_entry\n"
                            "                                              WHERE playlist_id = ?1),\n"
                            "       ?1\n"
                            "  FROM " +
                            selectionTable(*library_) + ";";
    performOnSelection(
        *library_,
        [sql, playlist = *playlist](Database &db) {
            db.prepare(sql)->bind(playlist, 1).execute();
            return Database::TransactionCompletion::commit;
        },
        "Error adding selection to playlist %d: %{public}@", playlist);
}

// The playlist id is checked before the clicked row, so a missing id is logged even when no row
// was clicked. A clicked row inside the selection hands over to addSelectionToPlaylist with the
// same sender.
void LXAlbumDetailViewController::addTrackToPlaylist(appkit::Object *sender) {
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    const std::optional<std::int64_t> playlist = item ? item->representedObject().asInt64() : std::nullopt;
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist in addTrackToPlaylist");
        return;
    }
    if (!collectionView_->clickedIndexPath()) {
        return;
    }
    if (isClickedTrackSelected()) {
        addSelectionToPlaylist(sender);
        return;
    }
    const std::optional<std::int64_t> track = clickedTrack();
    if (!track) {
        return;
    }
    library_->collection()->performAsynchronousTransaction(
        [track = *track, playlist = *playlist](Database &db) {
            // An aggregate with no GROUP BY always returns one row, so the insert happens even for
            // an empty playlist: max is NULL, ifnull makes it 0, and the track gets position 1.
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
                oslog::Logger::defaultLog().error("Error adding track %d to playlist %d: %{public}@", track, playlist,
                                                  result.error());
            }
        });
}

// Does nothing when no albums are shown. The editor callback only builds a track source when there
// is a starting track. With logSourceErrors false, a failed load still returns true and logs
// nothing.
void LXAlbumDetailViewController::openEditor(std::string trackIDs, std::optional<std::int64_t> startingTrack,
                                             bool logSourceErrors) {
    const std::optional<std::vector<std::int64_t>> albums = shownAlbums();
    if (!albums) {
        return;
    }
    const std::shared_ptr<LXLibrary> library = library_;
    openTrackMetadataEditor(
        *this, library_, std::move(trackIDs),
        [library, albums = *albums, startingTrack, logSourceErrors](LXTrackMetadataEditorViewController &editor) {
            if (!startingTrack) {
                return true;
            }
            // Previous and next step through the filtered tracks of all shown albums.
            try {
                // Loads the source synchronously on the library's database queue, so the callback
                // waits until the load ends or throws.
                auto source = library->databaseQueue()->sync([&](Database &db) {
                    return std::make_shared<LXMultipleAlbumTrackSource>(
                        LXMultipleAlbumTrackSource::load(db, albums, startingTrack));
                });
                editor.setTrackSource(std::move(source));
                return true;
            } catch (...) {
                if (!logSourceErrors) {
                    return true;
                }
                std::string albumList;
                for (const std::int64_t album : albums) {
                    // Builds a comma-separated list for the log, e.g. albums 3 and 7 give "(3,
                    // 7)".
                    albumList += (albumList.empty() ? "" : ", ") + std::to_string(album);
                }
                oslog::Logger::defaultLog().error("Error instantiating track source for albums %{public}@: %{public}@",
                                                  "(" + albumList + ")", std::current_exception());
                return false;
            }
        });
}

// A starting track is set only when exactly one track is selected.
void LXAlbumDetailViewController::editMetadata() {
    if (!canEditMetadata() || !shownAlbums()) {
        return;
    }
    const std::vector<std::int64_t> selected = selectedTrackIDs();
    const std::optional<std::int64_t> startingTrack =
        selected.size() == 1 ? std::optional<std::int64_t>(selected.front()) : std::nullopt;
    // The editor names its tracks by the ids read here, not by the selection table, which later clicks
    // rewrite: a save edits the tracks it was opened on.
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    // The read step just returns the selection's ID string. The result callback posts to the main
    // queue before opening the editor, and drops it if the controller has been freed.
    library_->metadataForSelectedTracks<std::string>(
        [](const std::string &trackIDs, Database &) { return trackIDs; },
        [weak, startingTrack](const foundation::Result<std::string> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error reading metadata and artwork: %{public}@", result.error());
                return;
            }
            dispatch::DispatchQueue::main()->async([weak, startingTrack, trackIDs = result.get()] {
                if (const auto self = weak.lock()) {
                    self->openEditor(trackIDs, startingTrack, true);
                }
            });
        });
}

// Uses the same clicked-alone rule as validateMenuItem: nothing happens for a clicked row that is
// one of several selected rows.
void LXAlbumDetailViewController::showTrackInFinder() {
    const std::optional<std::int64_t> track = clickedTrack();
    const std::size_t selected = collectionView_->selectionIndexPaths().size();
    if (!track || (isClickedTrackSelected() && selected != 1)) {
        return;
    }
    LXShowTrackInFileManager(library_, *track, weak_from_this());
}
