/*
 * Implements the artist list's commands. Action selectors are mapped to methods at construction,
 * and validateMenuItem enables and titles items from the selection, the clicked row and the sort
 * order. Each command acts on the clicked row, or on the whole selection when there is no click or
 * the clicked row is part of it. Playlist edits run as asynchronous collection transactions that
 * only log failures, while reads a menu or a drag needs at once run synchronously on the database
 * queue. Dragging out writes the artist's track ids, and drops from outside go to the import code.
 */
#include "ui/artists-playlists/LXArtistViewController.h"

#include "ui/albums/LXCollectionViewIndexPaths.h"
#include "ui/artists-playlists/LXArtistBrowserShared.h"
#include "ui/artists-playlists/LXArtistCommandData.h"

#include "app/LXBezel.h"
#include "app/LXReplayGainAnalyzerFactory.h"
#include "import/LXImporter.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXArtistLibrary.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "library/LXPlayableItem.h"
#include "library/LXPlaylist.h"
#include "library/LXTrack.h"
#include "library/LXTypeSelect.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "ui/editors/LXOpenTrackMetadataEditor.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

namespace {

using foundation::Bundle;
using vantordb::Database;

// The same weak handle as in the list's other file, for the alert and database callbacks.
std::weak_ptr<LXArtistViewController> weakController(LXArtistViewController &controller) {
    return std::static_pointer_cast<LXArtistViewController>(controller.shared_from_this());
}

} // namespace

void LXArtistViewController::registerActions() {
    // Wraps a member function into an action handler; the handlers are stored on the controller
    // itself and capture this.
    const auto action = [this](const char *selector, void (LXArtistViewController::*method)(appkit::Object *)) {
        setActionHandler(selector, [this, method](appkit::Object *sender) { (this->*method)(sender); });
    };
    action("delete:", &LXArtistViewController::deleteSelection);
    action("deleteArtist:", &LXArtistViewController::deleteArtist);
    action("editMetadata:", &LXArtistViewController::editMetadata);
    action("reloadMetadata:", &LXArtistViewController::reloadMetadata);
    action("playArtist:", &LXArtistViewController::playArtist);
    action("addArtistToPlaylist:", &LXArtistViewController::addArtistToPlaylist);
    action("playDefault:", &LXArtistViewController::playDefault);
    action("playSelection:", &LXArtistViewController::playSelection);
    action("selectNowPlaying:", &LXArtistViewController::selectNowPlaying);
    action("createPlaylistWithSelection:", &LXArtistViewController::createPlaylistWithSelection);
    action("addSelectionToPlaylist:", &LXArtistViewController::addSelectionToPlaylist);
    setActionHandler("analyzeReplayGainForSelectedTracks:", [this](appkit::Object *) { analyzeReplayGain(false); });
    // Registered with an empty handler; validateMenuItem keeps its item disabled.
    setActionHandler("analyzeReplayGainForSelectedTracksAsAlbum:", [](appkit::Object *) {});
    setActionHandler("analyzeReplayGainForAlbumsContainingSelectedTracks:",
                     [this](appkit::Object *) { analyzeReplayGain(true); });
    setActionHandler("sortArtistsByName:", [this](appkit::Object *) { changeSortDirection(std::nullopt); });
    setActionHandler("sortArtistsAscending:", [this](appkit::Object *) { changeSortDirection(true); });
    setActionHandler("sortArtistsDescending:", [this](appkit::Object *) { changeSortDirection(false); });
}

std::optional<appkit::IndexPath> LXArtistViewController::clickedIndexPath() const {
    // Null before the view is loaded or after the widget is destroyed, which gives no clicked row.
    return collectionView_ ? collectionView_->clickedIndexPath() : std::nullopt;
}

bool LXArtistViewController::clickedIsSelected() {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    return clicked && collectionView_->selectionIndexPaths().contains(*clicked);
}

std::string LXArtistViewController::selectedArtistsTrackIDsSQL() {
    return ::selectedArtistsTrackIDsSQL(library_->shortIdentifier, selectedArtists());
}

std::string LXArtistViewController::targetTrackIDsSQL() {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    // With no clicked row, or a clicked row inside the selection, the command acts on the whole
    // selection; a click outside it acts on that artist alone. Example: with rows 2 and 5
    // selected, a right-click on row 7 gives only row 7's artist.
    if (!clicked || clickedIsSelected())
        return selectedArtistsTrackIDsSQL();
    const std::optional<std::int64_t> artist = dataSource_->itemIdentifier(*clicked);
    // A clicked path the data source no longer knows gives an empty string, which the callers
    // treat as nothing to do.
    return artist ? clickedArtistTrackIDsSQL(library_->shortIdentifier, *artist) : std::string();
}

bool LXArtistViewController::canPlayDefault() const {
    return dataSource_ && dataSource_->numberOfItems() > 0;
}

bool LXArtistViewController::canPlaySelection() const {
    return collectionView_ && !collectionView_->selectionIndexPaths().empty();
}

std::optional<std::int64_t> LXArtistViewController::nowPlayingArtist() const {
    // No library, no player controller or nothing playing each give no artist.
    const std::shared_ptr<LXPlayerController> &controller = library_ ? library_->playerController() : nullptr;
    const std::optional<LXPlayableItem> item = controller ? controller->player()->nowPlaying() : std::nullopt;
    if (!item)
        return std::nullopt;
    try {
        // This read runs synchronously on the database queue, and menu validation calls it every
        // time it checks selectNowPlaying:.
        return library_->databaseQueue()->sync([&](Database &db) { return apparentArtistIDForTrack(item->track, db); });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error retrieving artist for now playing %d: %{public}@", item->track,
                                          std::current_exception());
        return std::nullopt;
    }
}

bool LXArtistViewController::canSelectNowPlaying() const {
    return nowPlayingArtist().has_value();
}

bool LXArtistViewController::canReloadMetadata() const {
    return clickedIndexPath().has_value() || canPlaySelection();
}

bool LXArtistViewController::canPlayArtist() const {
    const std::set<appkit::IndexPath> selection =
        collectionView_ ? collectionView_->selectionIndexPaths() : std::set<appkit::IndexPath>();
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    // Without a click, exactly one selected artist is playable. With a click, a row outside the
    // selection plays that artist, while a row inside needs the selection to be that one row.
    // Example: with two rows selected, a right-click on one of them disables Play Artist.
    if (!clicked)
        return selection.size() == 1;
    return !selection.contains(*clicked) || selection.size() == 1;
}

bool LXArtistViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    const bool selected = canPlaySelection();
    if (action == "delete:")
        return selected;
    // The title is set at each validation, so the item reads in the artist wording while this list
    // validates it.
    if (action == "editMetadata:") {
        item.setTitle(Bundle::localizedString("Edit Artist Tracks…", "Edit Artist Tracks Menu Command"));
        return selected;
    }
    if (action == "reloadMetadata:")
        return canReloadMetadata();
    if (action == "playArtist:")
        return canPlayArtist();
    // Read only after the earlier returns, since only the sort items need it; library_ must be set
    // by then, because it is dereferenced.
    const bool ascending = library_->artistSortOrder().ascending;
    if (action == "sortArtistsByName:") {
        // Name is the only sort key, so its item is always checked and disabled.
        item.setState(appkit::ControlStateValue::on);
        return false;
    }
    if (action == "sortArtistsAscending:") {
        item.setState(ascending ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        // The current direction's item is checked and disabled, so only the other direction can be
        // chosen. Example: when ascending, Ascending is on and disabled, and Descending is off and
        // enabled.
        return !ascending;
    }
    if (action == "sortArtistsDescending:") {
        item.setState(ascending ? appkit::ControlStateValue::off : appkit::ControlStateValue::on);
        return ascending;
    }
    if (action == "playDefault:" || action == "playSelection:") {
        item.setTitle(Bundle::localizedString("Play Artist", "Play Artist Menu Command"));
        return action == "playDefault:" ? canPlayDefault() : selected;
    }
    if (action == "selectNowPlaying:")
        return canSelectNowPlaying();
    if (action == "createPlaylistWithSelection:" || action == "addSelectionToPlaylist:" ||
        action == "analyzeReplayGainForSelectedTracks:" ||
        action == "analyzeReplayGainForAlbumsContainingSelectedTracks:")
        return selected;
    if (action == "analyzeReplayGainForSelectedTracksAsAlbum:")
        return false;
    // Any other action is enabled when this controller answers it; an empty selector never is.
    return !action.empty() && respondsToSelector(action);
}

void LXArtistViewController::playDefault(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    std::optional<std::int64_t> start;
    // Play of all the sorted artists starts at the first selected artist, or with no start when
    // nothing is selected.
    if (const std::optional<appkit::IndexPath> first = firstIndexPath(collectionView_->selectionIndexPaths()))
        start = dataSource_->itemIdentifier(*first);
    controller->playSortedArtists(start);
}

void LXArtistViewController::playSelection(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    const std::optional<appkit::IndexPath> first = firstIndexPath(collectionView_->selectionIndexPaths());
    const std::optional<std::int64_t> start = first ? dataSource_->itemIdentifier(*first) : std::nullopt;
    // Unlike playDefault, nothing plays when there is no selection or its first row has no artist.
    if (start)
        controller->playSortedArtists(start);
}

void LXArtistViewController::selectNowPlaying(appkit::Object *) {
    if (const std::optional<std::int64_t> artist = nowPlayingArtist())
        selectArtists({*artist}, false, true);
}

void LXArtistViewController::createPlaylistWithSelection(appkit::Object *) {
    if (!canPlaySelection())
        return;
    library_->collection()->performAsynchronousTransaction(
        [shortIdentifier = library_->shortIdentifier, artists = selectedArtists()](Database &db) {
            return createPlaylistWithArtists(db, shortIdentifier, artists);
        },
        [](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error creating playlist with selection: %{public}@", result.error());
        });
}

void LXArtistViewController::addSelectionToPlaylist(appkit::Object *sender) {
    // Without a playlist id from the sender, the command logs the problem and does nothing.
    const std::optional<std::int64_t> playlist = playlistOfMenuItem(sender);
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist in addSelectionToPlaylist");
        return;
    }
    library_->collection()->performAsynchronousTransaction(
        [shortIdentifier = library_->shortIdentifier, artists = selectedArtists(), playlist = *playlist](Database &db) {
            return addArtistsToPlaylist(db, shortIdentifier, playlist, artists);
        },
        [playlist = *playlist](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error adding selection to playlist %d: %{public}@", playlist,
                                                  result.error());
        });
}

void LXArtistViewController::analyzeReplayGain(bool albums) {
    if (!canPlaySelection())
        return;
    const std::shared_ptr<LXReplayGainAnalyzer> analyzer = makeReplayGainAnalyzer(library_);
    // Errors from the analysis are presented from this controller.
    analyzer->errorHandler = presentingErrorHandler(shared_from_this());
    if (albums)
        analyzer->analyzeAlbumsContainingSelectedTracks();
    else
        analyzer->analyzeSelectedTracks();
}

void LXArtistViewController::removeArtists(std::vector<std::int64_t> artists) {
    // An empty list never reaches the library.
    if (!artists.empty())
        library_->deleteArtists(std::move(artists));
}

void LXArtistViewController::deleteSelection(appkit::Object *) {
    const std::size_t selected = collectionView_->selectionIndexPaths().size();
    if (selected == 0)
        return;
    // Once the user has suppressed the alert, removal happens at once with no confirmation.
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(suppressRemovalAlertsKey)) {
        removeArtists(selectedArtists());
        return;
    }
    appkit::Window *window = this->window();
    // Without a window to hold the sheet, nothing is removed.
    if (window == nullptr)
        return;
    auto alert = appkit::Alert::make();
    alert->setMessageText(
        Bundle::localizedString(selected == 1 ? "Do you want to remove the selected artist from the library?"
                                              : "Do you want to remove the selected artists from the library?"));
    alert->setInformativeText(Bundle::localizedString("The files on disk will not be affected."));
    alert->addButtonWithTitle(Bundle::localizedString("Remove from Library"));
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    const std::weak_ptr<LXArtistViewController> weak = weakController(*this);
    // The alert is captured so its suppression checkbox can be read after it closes. The selection
    // is read when the first button is chosen, not when the alert opened.
    alert->beginSheetModalForWindow(window, [weak, alert](appkit::ModalResponse response) {
        const auto self = weak.lock();
        if (!self || response != appkit::ModalResponses::alertFirstButton)
            return;
        self->removeArtists(self->selectedArtists());
        // The preference is saved only when the user removed; cancelling with the box ticked saves
        // nothing.
        if (alert->suppressionButton()->state() == appkit::ControlStateValue::on)
            foundation::UserDefaults::standardUserDefaults().setBool(true, suppressRemovalAlertsKey);
    });
}

void LXArtistViewController::deleteArtist(appkit::Object *) {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return;
    // A clicked row inside the selection removes the whole selection, and a row outside it removes
    // only that artist; unlike deleteSelection, no confirmation is asked.
    removeArtists(clickedIsSelected() ? selectedArtists() : artistsAt({*clicked}));
}

void LXArtistViewController::editMetadata(appkit::Object *) {
    if (!canPlaySelection())
        return;
    const std::string subquery = targetTrackIDsSQL();
    // An empty subquery, meaning no artist was resolved, opens nothing.
    if (subquery.empty())
        return;
    // The editor names its tracks by their ids, read now behind the rebuilds
    // queued before: the filter and the artists the subquery names may change
    // while it is open.
    const std::weak_ptr<LXArtistViewController> weak = weakController(*this);
    library_->collection()->databaseQueue()->async(
        [subquery](Database &db) {
            std::string ids;
            // The subquery is run as a full statement and its first column is joined with commas.
            // For example, ids 4, 9 and 12 give "4,9,12", and no rows give an empty string.
            db.prepare(subquery + ";")->results([&](const vantordb::Row &row) {
                if (!ids.empty())
                    ids += ',';
                ids += std::to_string(row.value<std::int64_t>(0));
            });
            return ids;
        },
        [weak](const foundation::Result<std::string> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error reading metadata and artwork: %{public}@", result.error());
                return;
            }
            // The editor is opened on the main queue with the joined ids, if the list still
            // exists.
            dispatch::DispatchQueue::main()->async([weak, ids = result.get()] {
                if (const auto self = weak.lock())
                    openTrackMetadataEditor(*self, self->library_, ids);
            });
        });
}

void LXArtistViewController::reloadMetadata(appkit::Object *) {
    if (!canReloadMetadata())
        return;
    const std::string subquery = targetTrackIDsSQL();
    if (!subquery.empty())
        reloadTrackMetadata(shared_from_this(), library_, subquery);
}

void LXArtistViewController::playArtist(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    if (!canPlayArtist())
        return;
    // Without a clicked item the one selected artist plays, as validation
    // promised.
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    const std::optional<appkit::IndexPath> path =
        clicked ? clicked : firstIndexPath(collectionView_->selectionIndexPaths());
    // A path the data source no longer knows plays nothing.
    const std::optional<std::int64_t> artist = path ? dataSource_->itemIdentifier(*path) : std::nullopt;
    if (artist)
        controller->playArtist(*artist);
}

void LXArtistViewController::addArtistToPlaylist(appkit::Object *sender) {
    const std::optional<std::int64_t> playlist = playlistOfMenuItem(sender);
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist in addArtistToPlaylist");
        return;
    }
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return;
    // A clicked row inside the selection adds the whole selection, through addSelectionToPlaylist
    // with the same sender.
    if (clickedIsSelected()) {
        addSelectionToPlaylist(sender);
        return;
    }
    const std::optional<std::int64_t> artist = dataSource_->itemIdentifier(*clicked);
    if (!artist)
        return;
    library_->collection()->performAsynchronousTransaction(
        [shortIdentifier = library_->shortIdentifier, playlist = *playlist, artist = *artist](Database &db) {
            return insertArtistTracksIntoPlaylist(db, shortIdentifier, playlist, artist);
        },
        [playlist = *playlist, artist = *artist](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error adding artist %d to playlist %d: %{public}@", artist, playlist,
                                                  result.error());
        });
}

void LXArtistViewController::changeSortDirection(std::optional<bool> ascending) {
    // sortArtistsByName: passes nullopt, which writes the current order back unchanged.
    LXArtistSortOrder order = library_->artistSortOrder();
    if (ascending)
        order.ascending = *ascending;
    library_->setArtistSortOrder(order);
}

void LXArtistViewController::menuNeedsUpdate(appkit::Menu &menu) {
    if (&menu != contextMenu_.get())
        return;
    // The submenu is found by its tag and refilled each time the context menu opens, so it lists
    // the playlists as they are now.
    const std::shared_ptr<appkit::MenuItem> item = menu.itemWithTag(addToPlaylistItemTag);
    if (!item || !item->submenu())
        return;
    const std::shared_ptr<appkit::Menu> submenu = item->submenu();
    submenu->removeAllItems();
    std::vector<LXPlaylist> playlists;
    // The playlists are read synchronously on the collection's database queue, and the main thread
    // waits until the menu can be built.
    library_->collection()->databaseQueue()->sync(
        [&](Database &db) { LXCollection::allPlaylistsSortedByTitle(db, playlists); });
    for (const LXPlaylist &playlist : playlists) {
        auto entry = appkit::MenuItem::make(playlist.title, "addArtistToPlaylist:");
        // The playlist's row id rides on the item, so the chosen entry's sender can name its
        // playlist.
        entry->setRepresentedObject(foundation::Value(playlist.rowid));
        entry->setTarget(this);
        submenu->addItem(entry);
    }
}

std::optional<appkit::IndexPath> LXArtistViewController::typeSelect(LXCollectionView &, const std::string &text) {
    const std::shared_ptr<LXArtistLibrary> &artists = library_->artistLibrary();
    const std::optional<std::int64_t> artist = library_->databaseQueue()->sync(
        [&](Database &db) { return LXTypeSelect(db, artists->selectArtistNameLikeSQLKey, text); });
    const std::optional<appkit::IndexPath> path = artist ? dataSource_->indexPath(*artist) : std::nullopt;
    // The bezel is given the text only when a row was found, and nullopt otherwise.
    showTypeSelectBezel(path ? std::optional<std::string>(text) : std::nullopt);
    return path;
}

void LXArtistViewController::doubleClickedItem(LXCollectionView &, const appkit::IndexPath &path) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    if (const std::optional<std::int64_t> artist = dataSource_->itemIdentifier(path))
        controller->playArtist(*artist);
}

std::shared_ptr<appkit::Menu> LXArtistViewController::menuForItem(LXCollectionView &view,
                                                                  const std::optional<appkit::IndexPath> &path) {
    // The context menu appears only over a row; a click on empty space gets none.
    return path ? view.menu() : nullptr;
}

bool LXArtistViewController::canDragItems(appkit::CollectionView &, const std::set<appkit::IndexPath> &,
                                          const appkit::Event &) {
    return true;
}

std::optional<appkit::PasteboardItem> LXArtistViewController::pasteboardWriterForItem(appkit::CollectionView &,
                                                                                      const appkit::IndexPath &path) {
    const std::optional<std::int64_t> artist = dataSource_->itemIdentifier(path);
    if (!artist)
        return std::nullopt;
    appkit::PasteboardItem item;
    // The artist's track ids are read synchronously and written as an int64 array of
    // LXTracksPasteboardType; a path without an artist gives no pasteboard item.
    item.setInt64Array(library_->databaseQueue()->sync([&](Database &db) { return artistTracksForDrag(db, *artist); }),
                       LXTracksPasteboardType());
    return item;
}

void LXArtistViewController::draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &, QPointF,
                                                      const std::set<appkit::IndexPath> &paths) {
    keepDraggedItemsVisible(view, paths);
}

appkit::DragOperation LXArtistViewController::validateDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                                           appkit::IndexPath &, appkit::CollectionViewDropOperation &) {
    // A drop is judged by the dragging info alone; the proposed path and operation are left as
    // given.
    return outsideDropOperation(info);
}

bool LXArtistViewController::acceptDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                        const appkit::IndexPath &, appkit::CollectionViewDropOperation) {
    // The whole drop goes to the import code; the target row plays no part.
    return importOutsideDrop(library_, info);
}
