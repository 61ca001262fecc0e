// The album grid's menu validation and the commands on the selection as a whole: play, select the album
// playing, playlists of the selection and ReplayGain analysis.

#include "ui/albums/LXAlbumViewController.h"

#include "app/LXReplayGainAnalyzerFactory.h"

#include "import/LXReplayGainAnalyzer.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"
#include "library/LXTrack.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/MenuItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/log/Logger.h"

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// The tail shared by the two playlist statements. The window's sorted_album is named with the window's
// schema: on the collection's connection, where every open window's working database is attached, the bare
// name would find the first attached window's table and take that window's order and albums.
std::string selectionEntriesSource(const std::string &shortIdentifier) {
    // For a shortIdentifier of w1 this yields "w1".filtered_collection JOIN track JOIN
    // "w1".sorted_album, filtered by ?2. The caller binds the selected album ids to ?2 as an array
    // read through carray, and supplies the SELECT list and ?1.
    return "\"" + shortIdentifier +
           "\".filtered_collection\n"
           "  JOIN track\n"
           "    ON track_id = track.id\n"
           "  JOIN \"" +
           shortIdentifier +
           "\".sorted_album\n"
           "    ON filtered_collection.album_id = sorted_album.album_id\n"
           " WHERE filtered_collection.album_id IN carray(?2);";
}

// The playlist id travels as the sender menu item's represented object. Any other sender, or a
// represented object not stored as an int64, gives none.
std::optional<std::int64_t> playlistOf(appkit::Object *sender) {
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    if (item == nullptr || item->representedObject().type() != foundation::Value::Type::int64)
        return std::nullopt;
    return item->representedObject().asInt64();
}

} // namespace

// Enabled as soon as the grid holds at least one album, selected or not.
bool LXAlbumViewController::canPlayDefault() const {
    return dataSource_ != nullptr && dataSource_->numberOfItems() > 0;
}

// Enabled only while at least one grid item is selected.
bool LXAlbumViewController::canPlaySelection() const {
    return collectionView() != nullptr && !collectionView_->selectionIndexPaths().empty();
}

// Maps the player's current track to its album id on the database queue. No controller, no player,
// nothing playing, or a failed lookup each give none. A failure is logged rather than thrown.
// Nothing here checks that the grid shows that album.
std::optional<std::int64_t> LXAlbumViewController::nowPlayingAlbum() const {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    const std::optional<LXPlayableItem> playing =
        controller != nullptr && controller->player() != nullptr ? controller->player()->nowPlaying() : std::nullopt;
    if (!playing)
        return std::nullopt;
    try {
        return library_->databaseQueue()->sync(
            [track = playing->track](vantordb::Database &db) { return albumIDForTrack(track, db); });
    } catch (...) {
        log().error("Error retrieving album for now playing %d: %{public}@", playing->track, std::current_exception());
        return std::nullopt;
    }
}

bool LXAlbumViewController::canSelectNowPlaying() const {
    // The database lookup runs on every call, including each menu validation.
    return nowPlayingAlbum().has_value();
}

void LXAlbumViewController::playDefault(appkit::Object *) {
    // With several albums selected, play starts at the first of them in grid order.
    const std::vector<std::int64_t> albums = selectedAlbums();
    // With no selection, none is passed; otherwise only the first selected album's id goes to the
    // player controller.
    library_->playerController()->playSortedAlbums(albums.empty() ? std::nullopt
                                                                  : std::optional<std::int64_t>(albums.front()));
}

// Unlike playDefault, this does nothing at all when no album is selected.
void LXAlbumViewController::playSelection(appkit::Object *) {
    const std::vector<std::int64_t> albums = selectedAlbums();
    if (albums.empty())
        return;
    library_->playerController()->playSortedAlbums(albums.front());
}

void LXAlbumViewController::selectNowPlaying(appkit::Object *) {
    if (const std::optional<std::int64_t> album = nowPlayingAlbum())
        selectAlbums({*album}, false, true);
}

void LXAlbumViewController::createPlaylistWithSelection(appkit::Object *) {
    // The check repeats menu validation, because the action can arrive without a validated menu
    // item.
    if (!canCreatePlaylistWithSelection())
        return;
    const std::vector<std::int64_t> albums = selectedAlbums();
    // Every new entry takes the new playlist's id (?1), and positions are numbered from 1 in
    // sorted_album order, then disc and track number. Example: if album A with two tracks sorts
    // before album B with one, A's tracks get positions 1 and 2 and B's track gets 3.
    const std::string sql = "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                            "SELECT track_id,\n"
                            "       row_number() OVER (ORDER BY sorted_album.rowid, disc_number, track_number),\n"
                            "       ?1\n"
                            "  FROM " +
                            selectionEntriesSource(library_->shortIdentifier);
    // The transaction runs later, so the SQL text and the album ids are captured by copy.
    library_->collection()->performAsynchronousTransaction(
        [sql, albums](vantordb::Database &db) {
            // The playlist row is made inside the same transaction, so a failure after it leaves
            // no empty playlist behind once rolled back.
            const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
            if (!playlist) {
                log().error("Missing playlist rowid in createPlaylistWithSelection");
                // Rolling back here means no entries are written.
                return vantordb::Database::TransactionCompletion::rollback;
            }
            db.prepare(sql)->bind(*playlist, 1).bindArray(albums, 2).execute();
            return vantordb::Database::TransactionCompletion::commit;
        },
        [](const LXCollection::TransactionResult &result) {
            // Failures are only logged; the user sees nothing.
            if (result.isFailure())
                log().error("Error creating playlist with selection: %{public}@", result.error());
        });
}

void LXAlbumViewController::addSelectionToPlaylist(appkit::Object *sender) {
    if (!canAddSelectionToPlaylist())
        return;
    const std::vector<std::int64_t> albums = selectedAlbums();
    const std::optional<std::int64_t> playlist = playlistOf(sender);
    if (!playlist) {
        log().error("Missing playlist in addSelectionToPlaylist");
        return;
    }
    // New entries continue after the playlist's highest existing position. Example: with a current
    // maximum of 7 and three selected tracks, they get 8, 9 and 10. An empty playlist has no
    // maximum, so ifnull turns it into 0 and the positions start at 1.
    const std::string sql =
        "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
        "SELECT track_id,\n"
        "       row_number() OVER (ORDER BY sorted_album.rowid, disc_number, track_number) + (SELECT "
        "ifnull(max(position), 0)\n"
        "                                                                                       FROM playlist_entry\n"
        "                                                                                      WHERE playlist_id = "
        "?1),\n"
        "       ?1\n"
        "  FROM " +
        selectionEntriesSource(library_->shortIdentifier);
    library_->collection()->performAsynchronousTransaction(
        [sql, albums, playlist = *playlist](vantordb::Database &db) {
            // The maximum is read by the same statement inside this transaction, so it counts the
            // entries present when the insert runs.
            db.prepare(sql)->bind(playlist, 1).bindArray(albums, 2).execute();
            return vantordb::Database::TransactionCompletion::commit;
        },
        [playlist = *playlist](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                log().error("Error adding selection to playlist %d: %{public}@", playlist, result.error());
        });
}

// The grid never writes the library's selection table, so the analysis is given the grid's own albums
// rather than the albums of whatever tracks were last selected elsewhere. From the contextual menu those are
// the albums its other items act on: the clicked one, or the selection when the clicked album is in it.
void LXAlbumViewController::analyzeReplayGainForAlbumsContainingSelectedTracks(appkit::Object *) {
    // Without target albums, nothing is looked up; an empty result returns before any analyzer is
    // made.
    std::vector<std::int64_t> albums = hasTargetAlbums() ? clickedOrSelectedAlbums() : std::vector<std::int64_t>{};
    if (albums.empty())
        return;
    const std::shared_ptr<LXReplayGainAnalyzer> analyzer = makeReplayGainAnalyzer(library_);
    // If the factory gives no analyzer, the command does nothing and reports nothing.
    if (analyzer == nullptr)
        return;
    // A weak pointer keeps a pending error report from holding the controller alive. presentError
    // is UI work, so the handler moves to the main queue whatever thread calls it.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    analyzer->errorHandler = [weak](std::exception_ptr error) {
        dispatch::DispatchQueue::main()->async([weak, error] {
            if (auto self = weak.lock())
                self->presentError(foundation::errorFromException(error));
        });
    };
    analyzer->analyzeAlbum(std::move(albums));
}

// Sets enablement and, for some items, titles and check states. It matches the action selector
// against each known action in turn. Any action not listed falls back to whether the controller
// responds to it.
bool LXAlbumViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector &action = item.action();
    const auto text = [](const char *english, const char *comment) {
        return foundation::Bundle::localizedString(english, comment);
    };
    // With no collection view the selection count is 0, so delete is disabled.
    const std::size_t selected = collectionView() != nullptr ? collectionView_->selectionIndexPaths().size() : 0;
    if (action == "delete:")
        return selected > 0;
    if (action == "editMetadata:") {
        // The title is set on every validation, so shared menu items read as album commands while
        // this grid validates them.
        item.setTitle(text("Edit Album Tracks…", "Edit Album Tracks Menu Command"));
        return hasTargetAlbums();
    }
    if (action == "reloadMetadata:")
        return hasTargetAlbums();
    if (action == "playAlbum:")
        return hasSingleTargetAlbum();
    const LXAlbumSortOrder order = library_->albumSortOrder();
    // The current choice gets the check mark and is disabled, so the active sort is never chosen
    // again. Example: with artist ascending, By Artist and Ascending are checked and disabled,
    // while By Title and Descending stay enabled.
    const auto sortItem = [&](bool on) {
        item.setState(on ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        return !on;
    };
    if (action == "sortAlbumsByArtist:")
        return sortItem(order.sortColumn == LXAlbumSortColumn::artist);
    if (action == "sortAlbumsByTitle:")
        return sortItem(order.sortColumn == LXAlbumSortColumn::title);
    if (action == "sortAlbumsAscending:")
        return sortItem(order.ascending);
    if (action == "sortAlbumsDescending:")
        return sortItem(!order.ascending);
    if (action == "playDefault:") {
        item.setTitle(text("Play Album", "Play Album Menu Command"));
        return canPlayDefault();
    }
    if (action == "playSelection:") {
        item.setTitle(text("Play Album", "Play Album Menu Command"));
        return canPlaySelection();
    }
    if (action == "selectNowPlaying:")
        return canSelectNowPlaying();
    if (action == "createPlaylistWithSelection:")
        return canCreatePlaylistWithSelection();
    if (action == "addSelectionToPlaylist:")
        return canAddSelectionToPlaylist();
    // The track-level analyses are always disabled here; the grid offers only the album-level one.
    if (action == "analyzeReplayGainForSelectedTracks:" || action == "analyzeReplayGainForSelectedTracksAsAlbum:")
        return false;
    if (action == "analyzeReplayGainForAlbumsContainingSelectedTracks:") {
        // The title is singular only for exactly one target album, and zero targets disables the
        // item.
        const std::size_t targets = hasTargetAlbums() ? clickedOrSelectedAlbums().size() : 0;
        item.setTitle(targets == 1 ? text("Analyze Album", "Analyze Album Menu Command")
                                   : text("Analyze Albums", "Analyze Album Menu Command"));
        return targets > 0;
    }
    return respondsToSelector(action);
}
