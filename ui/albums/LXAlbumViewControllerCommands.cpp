// The album grid's album commands: removal, editing and reloading the albums' tracks, playing an album,
// adding it to a playlist, the sort orders and the contextual menu's playlist submenu.

#include "ui/albums/LXAlbumViewController.h"

#include "ui/editors/LXOpenTrackMetadataEditor.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXPlaylist.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

namespace {

// Every message from these commands goes to the default log.
const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Joins the ids with commas and no spaces, in the given order. For example, {3, 17, 42} gives
// "3,17,42", and an empty vector gives an empty string.
std::string decimalList(const std::vector<std::int64_t> &ids) {
    std::string text;
    for (std::int64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text;
}

} // namespace

// Maps each action selector to the member of the same name by wrapping the member pointer in a
// handler bound to this controller. Menu items made with these selectors then reach these
// commands.
void LXAlbumViewController::registerActions() {
    using Member = void (LXAlbumViewController::*)(appkit::Object *);
    const std::pair<const char *, Member> members[] = {
        {"delete:", &LXAlbumViewController::deleteSelection},
        {"deleteAlbum:", &LXAlbumViewController::deleteAlbum},
        {"editMetadata:", &LXAlbumViewController::editMetadata},
        {"reloadMetadata:", &LXAlbumViewController::reloadMetadata},
        {"playAlbum:", &LXAlbumViewController::playAlbum},
        {"addAlbumToPlaylist:", &LXAlbumViewController::addAlbumToPlaylist},
        {"sortAlbumsByArtist:", &LXAlbumViewController::sortAlbumsByArtist},
        {"sortAlbumsByTitle:", &LXAlbumViewController::sortAlbumsByTitle},
        {"sortAlbumsAscending:", &LXAlbumViewController::sortAlbumsAscending},
        {"sortAlbumsDescending:", &LXAlbumViewController::sortAlbumsDescending},
        {"playDefault:", &LXAlbumViewController::playDefault},
        {"playSelection:", &LXAlbumViewController::playSelection},
        {"selectNowPlaying:", &LXAlbumViewController::selectNowPlaying},
        {"createPlaylistWithSelection:", &LXAlbumViewController::createPlaylistWithSelection},
        {"addSelectionToPlaylist:", &LXAlbumViewController::addSelectionToPlaylist},
        {"analyzeReplayGainForAlbumsContainingSelectedTracks:",
         &LXAlbumViewController::analyzeReplayGainForAlbumsContainingSelectedTracks},
    };
    for (const auto &[selector, member] : members)
        setActionHandler(selector, [this, member](appkit::Object *sender) { (this->*member)(sender); });
    // The per-track analyses have no meaning in the grid; they are answered so that they show disabled.
    setActionHandler("analyzeReplayGainForSelectedTracks:", [](appkit::Object *) {});
    setActionHandler("analyzeReplayGainForSelectedTracksAsAlbum:", [](appkit::Object *) {});
}

// Builds the sort submenu and the contextual menu. Their items carry only selectors, so each item
// reaches the handler registered under that selector in registerActions.
void LXAlbumViewController::makeMenus() {
    using appkit::MenuItem;
    const auto text = [](const char *english) { return foundation::Bundle::localizedString(english); };
    sortBySubmenu_ = appkit::Menu::make(text("Sort By"));
    sortBySubmenu_->addItem(MenuItem::make(text("Artist"), "sortAlbumsByArtist:"));
    sortBySubmenu_->addItem(MenuItem::make(text("Title"), "sortAlbumsByTitle:"));
    sortBySubmenu_->addItem(MenuItem::separatorItem());
    sortBySubmenu_->addItem(MenuItem::make(text("Ascending"), "sortAlbumsAscending:"));
    sortBySubmenu_->addItem(MenuItem::make(text("Descending"), "sortAlbumsDescending:"));

    contextMenu_ = appkit::Menu::make();
    contextMenu_->addItem(MenuItem::make(text("Play Album"), "playAlbum:"));
    const std::shared_ptr<MenuItem> addToPlaylist = MenuItem::make(text("Add to Playlist"));
    // The tag lets menuNeedsUpdate find this item again and refill its submenu, which starts
    // empty.
    addToPlaylist->setTag(addToPlaylistItemTag);
    addToPlaylist->setSubmenu(appkit::Menu::make(text("Add to Playlist")));
    contextMenu_->addItem(addToPlaylist);
    contextMenu_->addItem(MenuItem::separatorItem());
    contextMenu_->addItem(MenuItem::make(text("Edit Album Tracks…"), "editMetadata:"));
    contextMenu_->addItem(MenuItem::make(text("Reload Metadata"), "reloadMetadata:"));
    contextMenu_->addItem(MenuItem::make(text("Analyze Album"), "analyzeReplayGainForAlbumsContainingSelectedTracks:"));
    contextMenu_->addItem(MenuItem::separatorItem());
    contextMenu_->addItem(MenuItem::make(text("Remove from Library"), "deleteAlbum:"));
    // Because this controller is the delegate, menuNeedsUpdate runs before the contextual menu
    // shows.
    contextMenu_->setDelegate(this);
}

// Maps the selected index paths to album ids through albumsOf. The result is empty until both the
// collection view and the data source exist.
std::vector<std::int64_t> LXAlbumViewController::selectedAlbums() {
    if (collectionView() == nullptr || dataSource_ == nullptr)
        return {};
    return albumsOf(collectionView_->selectionIndexPaths());
}

std::optional<std::int64_t> LXAlbumViewController::clickedAlbum() {
    if (collectionView() == nullptr || dataSource_ == nullptr)
        return std::nullopt;
    // With no clicked path there is no album; otherwise the data source maps the path to its album
    // id.
    const std::optional<appkit::IndexPath> clicked = collectionView_->clickedIndexPath();
    return clicked ? dataSource_->itemIdentifier(*clicked) : std::nullopt;
}

// True when there is a clicked path or a selection. This only checks for index paths; it does not
// check that they map to albums.
bool LXAlbumViewController::hasTargetAlbums() {
    if (collectionView() == nullptr)
        return false;
    return collectionView_->clickedIndexPath().has_value() || !collectionView_->selectionIndexPaths().empty();
}

// A click outside the selection targets that one album whatever the selection holds. With
// selection {0, 1, 2}, a click on 5 gives true, while a click on 1 gives false because all three
// selected albums are the target. With no click and one selected album, the result is true.
bool LXAlbumViewController::hasSingleTargetAlbum() {
    if (collectionView() == nullptr)
        return false;
    const std::set<appkit::IndexPath> selection = collectionView_->selectionIndexPaths();
    const std::optional<appkit::IndexPath> clicked = collectionView_->clickedIndexPath();
    if (clicked && !selection.contains(*clicked))
        return true;
    return selection.size() == 1;
}

// Follows the same rule as hasSingleTargetAlbum. A click outside the selection yields that album
// alone; otherwise, including when nothing was clicked, the result is the whole selection.
std::vector<std::int64_t> LXAlbumViewController::clickedOrSelectedAlbums() {
    const std::optional<appkit::IndexPath> clicked = collectionView()->clickedIndexPath();
    if (clicked && !collectionView_->selectionIndexPaths().contains(*clicked)) {
        const std::optional<std::int64_t> album = dataSource_->itemIdentifier(*clicked);
        return album ? std::vector{*album} : std::vector<std::int64_t>{};
    }
    return selectedAlbums();
}

// Acts on the selection only, never on a clicked album. It asks for confirmation unless the user
// earlier ticked the alert's suppression box.
void LXAlbumViewController::deleteSelection(appkit::Object *) {
    if (collectionView() == nullptr || collectionView_->selectionIndexPaths().empty())
        return;
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(suppressRemovalAlertsKey)) {
        deleteSelectedAlbums();
        return;
    }
    const std::shared_ptr<appkit::Alert> alert = appkit::Alert::make();
    // The wording is singular for exactly one selected album and plural otherwise.
    alert->setMessageText(
        collectionView_->selectionIndexPaths().size() == 1
            ? foundation::Bundle::localizedString("Do you want to remove the selected album from the library?")
            : foundation::Bundle::localizedString("Do you want to remove the selected albums from the library?"));
    alert->setInformativeText(foundation::Bundle::localizedString("The files on disk will not be affected."));
    alert->addButtonWithTitle(foundation::Bundle::localizedString("Remove from Library"));
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    appkit::Window *window = this->window();
    if (window == nullptr)
        return;
    // The sheet's handler holds only a weak reference, so if the controller is gone before the
    // user answers, nothing is deleted.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    alert->beginSheetModalForWindow(window, [weak, alert](appkit::ModalResponse response) {
        auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock());
        // Any answer other than the first button cancels. The suppression choice is saved only
        // after a confirmed removal, so ticking the box and then cancelling saves nothing.
        if (self == nullptr || response != appkit::ModalResponses::alertFirstButton)
            return;
        self->deleteSelectedAlbums();
        if (alert->suppressionButton()->state() == appkit::ControlStateValue::on)
            foundation::UserDefaults::standardUserDefaults().setBool(true, suppressRemovalAlertsKey);
    });
}

void LXAlbumViewController::deleteSelectedAlbums() {
    // Reads the selection again at the moment of deletion. On the sheet path this is the selection
    // when the user answers, not when the alert opened.
    std::vector<std::int64_t> albums = selectedAlbums();
    if (!albums.empty())
        library_->deleteAlbums(std::move(albums));
}

void LXAlbumViewController::deleteAlbum(appkit::Object *) {
    // This is the contextual menu's removal, so without a clicked item it does nothing, unlike
    // deleteSelection.
    if (collectionView() == nullptr || !collectionView_->clickedIndexPath())
        return;
    std::vector<std::int64_t> albums = clickedOrSelectedAlbums();
    if (!albums.empty())
        library_->deleteAlbums(std::move(albums));
}

// Queues the read on the library's database queue inside the library's dispatch group, so it runs
// after work queued there earlier. `then` receives either the comma list or the failure.
void LXAlbumViewController::withFilteredTrackIDs(std::vector<std::int64_t> albums,
                                                 std::function<void(const foundation::Result<std::string> &)> then) {
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [albums = std::move(albums)](vantordb::Database &db) {
            // Binds the album ids as one array through carray and returns the tracks ordered by
            // track_id. Albums with no tracks in filtered_collection contribute nothing, so
            // all-empty albums give an empty string.
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("SELECT track_id FROM filtered_collection WHERE album_id IN carray(?1) ORDER BY track_id;");
            statement->bindArray(albums, 1);
            return decimalList(statement->column<std::int64_t>(0));
        },
        std::move(then));
}

// The tracks are fixed when the command runs: read by value on the library's queue behind the rebuilds
// queued before, so that a filter change or an import while the sheet is open cannot move the edit (or the
// reload) onto other tracks, as a sub-select over filtered_collection run again later would.
void LXAlbumViewController::editMetadata(appkit::Object *) {
    // Checking hasTargetAlbums first means clickedOrSelectedAlbums runs only when the collection
    // view exists.
    std::vector<std::int64_t> albums = hasTargetAlbums() ? clickedOrSelectedAlbums() : std::vector<std::int64_t>{};
    if (albums.empty())
        return;
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    withFilteredTrackIDs(std::move(albums), [weak](const foundation::Result<std::string> &result) {
        // A failed read is only logged, and no editor opens.
        if (result.isFailure()) {
            log().error("Error reading metadata and artwork: %{public}@", result.error());
            return;
        }
        // Opens the editor from the main queue, and only if the controller still exists. The track
        // list is captured by value into the block.
        dispatch::DispatchQueue::main()->async([weak, trackIDs = result.get()] {
            if (auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock()))
                self->openEditor(trackIDs);
        });
    });
}

void LXAlbumViewController::reloadMetadata(appkit::Object *) {
    std::vector<std::int64_t> albums = hasTargetAlbums() ? clickedOrSelectedAlbums() : std::vector<std::int64_t>{};
    if (albums.empty())
        return;
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // Called on the main queue: errors are presented in the grid.
    auto errorHandler = [weak](std::exception_ptr error) {
        if (auto self = weak.lock())
            self->presentError(foundation::errorFromException(error));
    };
    // Captures the collection itself, so the reload proceeds even if the grid goes away. Only
    // presenting errors depends on the controller still being alive.
    withFilteredTrackIDs(std::move(albums), [collection = library_->collection(),
                                             errorHandler](const foundation::Result<std::string> &result) {
        if (result.isFailure()) {
            log().error("Error retrieving tracks for reloading metadata: %{public}@", result.error());
            // A failure to read the track list is both logged and presented. It is dispatched to
            // the main queue because errorHandler expects to run there.
            dispatch::DispatchQueue::main()->async([errorHandler, error = result.error()] { errorHandler(error); });
            return;
        }
        // An empty track list means there is nothing to reload, and no error is shown.
        if (result.get().empty())
            return;
        // Second step: turns the comma list into the tracks' URLs on the collection's database
        // queue. reloadMetadataCompleted then takes over with the same error handler.
        collection->databaseQueue()->async(
            [trackIDs = result.get()](vantordb::Database &db) { return LXCollection::trackURLs(trackIDs, db); },
            [collection, errorHandler](const foundation::Result<LXCollection::TrackURLs> &urls) {
                LXCollection::reloadMetadataCompleted(urls, collection, errorHandler);
            });
    });
}

void LXAlbumViewController::playAlbum(appkit::Object *) {
    // Plays only the clicked album. A single target that comes from a one-item selection with no
    // click yields no clicked album, and nothing plays.
    if (!hasSingleTargetAlbum())
        return;
    if (const std::optional<std::int64_t> album = clickedAlbum())
        library_->playerController()->playAlbum(*album);
}

// Plays the album at the double-clicked path, whatever the selection is.
void LXAlbumViewController::doubleClickedItem(LXCollectionView &, const appkit::IndexPath &path) {
    if (dataSource_ == nullptr)
        return;
    if (const std::optional<std::int64_t> album = dataSource_->itemIdentifier(path))
        library_->playerController()->playAlbum(*album);
}

void LXAlbumViewController::addAlbumToPlaylist(appkit::Object *sender) {
    // Reads the playlist id from the submenu item's represented object, which menuNeedsUpdate set.
    // A sender that is not a menu item, or that holds a value other than int64, is logged and
    // ignored.
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    const std::optional<std::int64_t> playlist =
        item != nullptr && item->representedObject().type() == foundation::Value::Type::int64
            ? item->representedObject().asInt64()
            : std::nullopt;
    if (!playlist) {
        log().error("Missing playlist in addAlbumToPlaylist");
        return;
    }
    if (collectionView() == nullptr)
        return;
    const std::optional<appkit::IndexPath> clicked = collectionView_->clickedIndexPath();
    if (!clicked)
        return;
    // A click inside the selection adds the whole selection through addSelectionToPlaylist. Only a
    // click outside it adds the clicked album alone.
    if (collectionView_->selectionIndexPaths().contains(*clicked)) {
        addSelectionToPlaylist(sender);
        return;
    }
    const std::optional<std::int64_t> album = dataSource_->itemIdentifier(*clicked);
    if (!album)
        return;
    // Appends the album's filtered tracks after the playlist's highest position, numbered by disc
    // number, then track number. If the playlist's highest position is 7 and the album has three
    // tracks, they get 8, 9 and 10; an empty playlist starts at 1. filtered_collection is
    // qualified with the library's shortIdentifier as the schema name.
    const std::string sql =
        "INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
        "SELECT track_id,\n"
        "       row_number() OVER (ORDER BY disc_number, track_number) + (SELECT ifnull(max(position), 0)\n"
        "                                                                   FROM playlist_entry\n"
        "                                                                  WHERE playlist_id = ?1),\n"
        "       ?1\n"
        "  FROM \"" +
        library_->shortIdentifier +
        "\".filtered_collection\n"
        "  JOIN track\n"
        "    ON track_id = track.id\n"
        " WHERE filtered_collection.album_id = ?2;";
    // The transaction always commits. A failure is only logged, and nothing in the grid is
    // refreshed here.
    library_->collection()->performAsynchronousTransaction(
        [sql, playlist = *playlist, album = *album](vantordb::Database &db) {
            db.prepare(sql)->bind(playlist, 1).bind(album, 2).execute();
            return vantordb::Database::TransactionCompletion::commit;
        },
        [playlist = *playlist, album = *album](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                log().error("Error adding album %d to playlist %d: %{public}@", album, playlist, result.error());
        });
}

// A nullopt part keeps the library's current value. For example, sorting by title while descending
// stays descending.
void LXAlbumViewController::changeSortOrder(std::optional<bool> byArtist, std::optional<bool> ascending) {
    LXAlbumSortOrder order = library_->albumSortOrder();
    if (byArtist)
        order.sortColumn = *byArtist ? LXAlbumSortColumn::artist : LXAlbumSortColumn::title;
    if (ascending)
        order.ascending = *ascending;
    // The library ignores an unchanged order.
    library_->setAlbumSortOrder(order);
}

void LXAlbumViewController::sortAlbumsByArtist(appkit::Object *) {
    changeSortOrder(true, std::nullopt);
}

void LXAlbumViewController::sortAlbumsByTitle(appkit::Object *) {
    changeSortOrder(false, std::nullopt);
}

void LXAlbumViewController::sortAlbumsAscending(appkit::Object *) {
    changeSortOrder(std::nullopt, true);
}

void LXAlbumViewController::sortAlbumsDescending(appkit::Object *) {
    changeSortOrder(std::nullopt, false);
}

// Rebuilds the playlist submenu each time the contextual menu is about to show, so it lists the
// playlists as they are at that moment. Other menus reaching this delegate are ignored.
void LXAlbumViewController::menuNeedsUpdate(appkit::Menu &menu) {
    if (&menu != contextMenu_.get())
        return;
    const std::shared_ptr<appkit::MenuItem> item = menu.itemWithTag(addToPlaylistItemTag);
    if (item == nullptr || item->submenu() == nullptr)
        return;
    appkit::Menu &submenu = *item->submenu();
    submenu.removeAllItems();
    std::vector<LXPlaylist> playlists;
    // The synchronous call blocks the main thread until the playlists have been read into the
    // local vector that the block fills by reference.
    library_->collection()->databaseQueue()->sync(
        [&](vantordb::Database &db) { LXCollection::allPlaylistsSortedByTitle(db, playlists); });
    for (const LXPlaylist &playlist : playlists) {
        const std::shared_ptr<appkit::MenuItem> entry = appkit::MenuItem::make(playlist.title, "addAlbumToPlaylist:");
        // The rowid travels as the represented object so that addAlbumToPlaylist can read it back.
        entry->setRepresentedObject(playlist.rowid);
        submenu.addItem(entry);
    }
}

// Hands this controller and the library to the editor along with the comma list that
// withFilteredTrackIDs produced.
void LXAlbumViewController::openEditor(const std::string &trackIDs) {
    openTrackMetadataEditor(*this, library_, trackIDs);
}
