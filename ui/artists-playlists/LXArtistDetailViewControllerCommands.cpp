/*
 * Carries out the artist detail's commands: menu validation, playback, playlists, replay gain,
 * metadata editing and reloading, removal, the contextual actions on a clicked item, type select,
 * dragging and dropping, and summary prefetching. registerActions binds each selector to its
 * method, and validateMenuItem enables it from the selection count and the clicked index path.
 * Commands on the whole selection do not pass the tracks along; they go through the library, and
 * those that read its selection table are queued behind the selection writes made before. A
 * contextual action acts on the clicked track alone unless that track is selected, and then it
 * runs the matching selection command instead.
 */
#include "ui/artists-playlists/LXArtistDetailViewController.h"

#include "ui/artists-playlists/LXArtistBrowserShared.h"
#include "ui/artists-playlists/LXArtistCommandData.h"

#include "app/LXBezel.h"
#include "app/LXReplayGainAnalyzerFactory.h"
#include "app/LXShowInFileManager.h"
#include "import/LXImporter.h"
#include "import/LXReplayGainAnalyzer.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNames.h"
#include "library/LXPlayableItem.h"
#include "library/LXTrackSummaryCache.h"
#include "library/sources/LXMultipleArtistTrackSource.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "ui/editors/LXOpenTrackMetadataEditor.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

namespace {

using foundation::Bundle;
using vantordb::Database;

// shared_from_this yields a pointer to the base, which is cast back to the controller and returned
// as a weak pointer; this needs the controller to already be owned by a shared_ptr.
std::weak_ptr<LXArtistDetailViewController> weakController(LXArtistDetailViewController &controller) {
    return std::static_pointer_cast<LXArtistDetailViewController>(controller.shared_from_this());
}

// Joins the ids with commas and no spaces, for log text: {3, 17, 42} gives "3,17,42", and an empty
// vector gives an empty string.
std::string decimalList(const std::vector<std::int64_t> &ids) {
    std::string list;
    for (const std::int64_t id : ids) {
        if (!list.empty())
            list += ',';
        list += std::to_string(id);
    }
    return list;
}

} // namespace

// The handlers capture the raw controller pointer. The three replay gain selectors map to the
// codes 0, 1 and 2 that analyzeReplayGain switches on.
void LXArtistDetailViewController::registerActions() {
    // Wraps a member function that takes the sender into an action handler, so each selector maps
    // to the method of the same purpose.
    const auto action = [this](const char *selector, void (LXArtistDetailViewController::*method)(appkit::Object *)) {
        setActionHandler(selector, [this, method](appkit::Object *sender) { (this->*method)(sender); });
    };
    setActionHandler("delete:", [this](appkit::Object *) { deleteSelectedTracks(); });
    setActionHandler("editMetadata:", [this](appkit::Object *) { editSelectedTracksMetadata(); });
    setActionHandler("reloadMetadata:", [this](appkit::Object *) { reloadSelectedTracksMetadata(); });
    // The left and right arrow keys are resent as seek actions with no target and this controller
    // as sender.
    setActionHandler("moveLeft:", [this](appkit::Object *) {
        appkit::Application::shared().sendAction("seekBackward:", nullptr, this);
    });
    setActionHandler("moveRight:", [this](appkit::Object *) {
        appkit::Application::shared().sendAction("seekForward:", nullptr, this);
    });
    action("playDefault:", &LXArtistDetailViewController::playDefault);
    action("playSelection:", &LXArtistDetailViewController::playSelection);
    action("selectNowPlaying:", &LXArtistDetailViewController::selectNowPlaying);
    action("createPlaylistWithSelection:", &LXArtistDetailViewController::createPlaylistWithSelection);
    action("addSelectionToPlaylist:", &LXArtistDetailViewController::addSelectionToPlaylist);
    setActionHandler("analyzeReplayGainForSelectedTracks:", [this](appkit::Object *) { analyzeReplayGain(0); });
    setActionHandler("analyzeReplayGainForSelectedTracksAsAlbum:", [this](appkit::Object *) { analyzeReplayGain(1); });
    setActionHandler("analyzeReplayGainForAlbumsContainingSelectedTracks:",
                     [this](appkit::Object *) { analyzeReplayGain(2); });
    action("playTrackContextualAction:", &LXArtistDetailViewController::playTrackContextualAction);
    action("addTrackToPlaylistContextualAction:", &LXArtistDetailViewController::addTrackToPlaylistContextualAction);
    action("editTrackMetadataContextualAction:", &LXArtistDetailViewController::editTrackMetadataContextualAction);
    action("reloadTrackMetadataContextualAction:", &LXArtistDetailViewController::reloadTrackMetadataContextualAction);
    action("showTrackInFinderContextualAction:", &LXArtistDetailViewController::showTrackInFinderContextualAction);
    action("deleteTrackContextualAction:", &LXArtistDetailViewController::deleteTrackContextualAction);
}

std::size_t LXArtistDetailViewController::selectionCount() const {
    // Reads zero once the collection view is gone, because the QPointer has become null.
    return collectionView_ ? collectionView_->selectionIndexPaths().size() : 0;
}

std::optional<appkit::IndexPath> LXArtistDetailViewController::clickedIndexPath() const {
    return collectionView_ ? collectionView_->clickedIndexPath() : std::nullopt;
}

// A click on an empty area or a gone view gives false; when clicked has a value the view exists,
// so the dereference below is reached only with a live view.
bool LXArtistDetailViewController::clickedIsSelected() {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    return clicked && collectionView_->selectionIndexPaths().contains(*clicked);
}

// Enabled when at least one track is shown, whatever is selected.
bool LXArtistDetailViewController::canPlayDefault() const {
    return dataSource_ && dataSource_->numberOfItems() > 0;
}

bool LXArtistDetailViewController::canPlaySelection() const {
    return selectionCount() == 1;
}

// Needs a library, a player controller, a now-playing item and that track present in the data
// source; any missing link disables the command.
bool LXArtistDetailViewController::canSelectNowPlaying() const {
    const std::shared_ptr<LXPlayerController> &controller = library_ ? library_->playerController() : nullptr;
    const std::optional<LXPlayableItem> item = controller ? controller->player()->nowPlaying() : std::nullopt;
    return item && dataSource_ && dataSource_->indexPath(item->track).has_value();
}

bool LXArtistDetailViewController::canEditMetadata() const {
    return clickedIndexPath().has_value() || selectionCount() > 0;
}

bool LXArtistDetailViewController::canReloadMetadata() const {
    return canEditMetadata();
}

// Enabled when the click lands outside the selection, or when the selection is just the clicked
// track. Example: with three tracks selected, a right-click on one of them disables it, and a
// right-click on an unselected track enables it.
bool LXArtistDetailViewController::canPlayTrack() const {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return false;
    const std::set<appkit::IndexPath> selection = collectionView_->selectionIndexPaths();
    return !selection.contains(*clicked) || selection.size() == 1;
}

// Besides the enabled state, the edit and play items get their titles set here. Applying replay
// gain as an album needs at least two selected tracks. Unlisted actions are enabled when the
// controller responds to them.
bool LXArtistDetailViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    const std::size_t selected = selectionCount();
    if (action == "delete:")
        return selected > 0;
    if (action == "editMetadata:") {
        item.setTitle(Bundle::localizedString("Edit Track…", "Edit Track Menu Command"));
        return canEditMetadata();
    }
    if (action == "reloadMetadata:")
        return canReloadMetadata();
    if (action == "playDefault:") {
        item.setTitle(Bundle::localizedString("Play Track", "Play Track Menu Command"));
        return canPlayDefault();
    }
    if (action == "playSelection:") {
        item.setTitle(Bundle::localizedString("Play Track", "Play Track Menu Command"));
        return canPlaySelection();
    }
    if (action == "selectNowPlaying:")
        return canSelectNowPlaying();
    if (action == "createPlaylistWithSelection:" || action == "addSelectionToPlaylist:" ||
        action == "analyzeReplayGainForSelectedTracks:" ||
        action == "analyzeReplayGainForAlbumsContainingSelectedTracks:")
        return selected > 0;
    if (action == "analyzeReplayGainForSelectedTracksAsAlbum:")
        return selected >= 2;
    if (action == "playTrackContextualAction:" || action == "showTrackInFinderContextualAction:")
        return canPlayTrack();
    if (action == "addTrackToPlaylistContextualAction:" || action == "editTrackMetadataContextualAction:" ||
        action == "deleteTrackContextualAction:")
        return clickedIndexPath().has_value();
    return respondsToSelector(action);
}

// Playback starts at the selected track only when exactly one is selected; otherwise no start
// track is given. One represented artist uses playArtist, several use playArtists in the
// represented order.
void LXArtistDetailViewController::playDefault(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    const std::optional<std::vector<std::int64_t>> artists = representedArtists();
    if (!canPlayDefault() || !artists)
        return;
    std::optional<std::int64_t> start;
    if (const std::set<appkit::IndexPath> selection = collectionView_->selectionIndexPaths(); selection.size() == 1)
        start = trackAt(*selection.begin());
    if (artists->size() == 1)
        controller->playArtist(artists->front(), start);
    else
        controller->playArtists(*artists, start);
}

// Unlike playDefault, this does nothing unless exactly one track is selected, and that track is
// the start.
void LXArtistDetailViewController::playSelection(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    const std::optional<std::vector<std::int64_t>> artists = representedArtists();
    const std::set<appkit::IndexPath> selection = collectionView_->selectionIndexPaths();
    if (selection.size() != 1 || !artists)
        return;
    const std::optional<std::int64_t> start = trackAt(*selection.begin());
    if (artists->size() == 1)
        controller->playArtist(artists->front(), start);
    else
        controller->playArtists(*artists, start);
}

void LXArtistDetailViewController::selectNowPlaying(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    const std::optional<LXPlayableItem> item = controller ? controller->player()->nowPlaying() : std::nullopt;
    if (!item)
        return;
    // The view's selection change writes the table, with no track when the playing one is not shown; the
    // table is written after that, so that it ends holding the playing track either way.
    selectTracks({item->track}, false, true);
    library_->selectTracks({item->track});
}

// Hands the work to the library, which runs it after the selection table writes already queued.
void LXArtistDetailViewController::afterSelectionWrites(std::function<void()> submit) {
    library_->submitAfterSelectionWrites(std::move(submit));
}

// Only the collection and the library's short identifier are captured. The transaction is passed
// no track ids, and because it is queued behind the selection writes it sees the selection as it
// stands now. A failure is only logged.
void LXArtistDetailViewController::createPlaylistWithSelection(appkit::Object *) {
    if (selectionCount() == 0)
        return;
    std::shared_ptr<LXCollection> collection = library_->collection();
    afterSelectionWrites([collection, shortIdentifier = library_->shortIdentifier] {
        collection->performAsynchronousTransaction(
            [shortIdentifier](Database &db) { return createPlaylistWithSelectedTracks(db, shortIdentifier); },
            [](const LXCollection::TransactionResult &result) {
                if (result.isFailure())
                    oslog::Logger::defaultLog().error("Error creating playlist with selection: %{public}@",
                                                      result.error());
            });
    });
}

// The playlist comes from the menu item; without one, the command logs and stops. It also serves
// addTrackToPlaylistContextualAction when the clicked track is selected, with the same sender.
void LXArtistDetailViewController::addSelectionToPlaylist(appkit::Object *sender) {
    const std::optional<std::int64_t> playlist = playlistOfMenuItem(sender);
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist in addSelectionToPlaylist");
        return;
    }
    std::shared_ptr<LXCollection> collection = library_->collection();
    afterSelectionWrites([collection, shortIdentifier = library_->shortIdentifier, playlist = *playlist] {
        collection->performAsynchronousTransaction(
            [shortIdentifier, playlist](Database &db) {
                return addSelectedTracksToPlaylist(db, shortIdentifier, playlist);
            },
            [playlist](const LXCollection::TransactionResult &result) {
                if (result.isFailure())
                    oslog::Logger::defaultLog().error("Error adding selection to playlist %d: %{public}@", playlist,
                                                      result.error());
            });
    });
}

// which is 0 for the selected tracks, 1 for the selected tracks as one album and any other value
// for the albums that contain them. Example: one selected track with which 1 returns early, since
// an album needs two. Errors are shown through a handler tied to this controller.
void LXArtistDetailViewController::analyzeReplayGain(int which) {
    const std::size_t selected = selectionCount();
    if (which == 1 ? selected < 2 : selected == 0)
        return;
    const std::shared_ptr<LXReplayGainAnalyzer> analyzer = makeReplayGainAnalyzer(library_);
    analyzer->errorHandler = presentingErrorHandler(shared_from_this());
    if (which == 0)
        analyzer->analyzeSelectedTracks();
    else if (which == 1)
        analyzer->analyzeSelectedTracksAsAlbum();
    else
        analyzer->analyzeAlbumsContainingSelectedTracks();
}

// When the suppression default is set, the tracks are removed at once. With no window the alert
// cannot show and nothing is removed.
void LXArtistDetailViewController::deleteSelectedTracks() {
    const std::size_t selected = selectionCount();
    if (selected == 0)
        return;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(suppressRemovalAlertsKey)) {
        library_->deleteSelectedTracks();
        return;
    }
    appkit::Window *window = this->window();
    if (window == nullptr)
        return;
    auto alert = appkit::Alert::make();
    alert->setMessageText(Bundle::localizedString(selected == 1
                                                      ? "Do you want to remove the selected track from the library?"
                                                      : "Do you want to remove the selected tracks from the library?"));
    alert->setInformativeText(Bundle::localizedString(selected == 1 ? "The file on disk will not be affected."
                                                                    : "The files on disk will not be affected."));
    alert->addButtonWithTitle(Bundle::localizedString("Remove from Library"));
    alert->addButtonWithTitle("Cancel");
    alert->setShowsSuppressionButton(true);
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    // The handler keeps a weak pointer to the controller, so a response that comes after the
    // controller is gone does nothing. It holds the alert so it can read the suppression checkbox
    // once the sheet ends.
    alert->beginSheetModalForWindow(window, [weak, alert](appkit::ModalResponse response) {
        const auto self = weak.lock();
        if (!self || response != appkit::ModalResponses::alertFirstButton)
            return;
        // The suppression choice is stored only when the user confirms; Cancel leaves the alert on
        // for next time.
        self->library_->deleteSelectedTracks();
        if (alert->suppressionButton()->state() == appkit::ControlStateValue::on)
            foundation::UserDefaults::standardUserDefaults().setBool(true, suppressRemovalAlertsKey);
    });
}

// The represented artists are read now and captured. The configuration callback loads a
// multiple-artist track source only when both a starting track and artists are known; it returns
// true when none is needed.
void LXArtistDetailViewController::openEditor(std::string trackIDs, std::optional<std::int64_t> startingTrack) {
    const std::optional<std::vector<std::int64_t>> artists = representedArtists();
    std::shared_ptr<LXLibrary> library = library_;
    openTrackMetadataEditor(*this, library_, std::move(trackIDs),
                            [library, artists, startingTrack](LXTrackMetadataEditorViewController &editor) {
                                if (!startingTrack || !artists)
                                    return true;
                                try {
                                    // Loads synchronously on the database queue; any exception is
                                    // logged with the comma-joined artist ids and makes the
                                    // callback return false.
                                    auto source = library->databaseQueue()->sync([&](Database &db) {
                                        return std::make_shared<LXMultipleArtistTrackSource>(
                                            LXMultipleArtistTrackSource::load(db, *artists, startingTrack));
                                    });
                                    editor.setTrackSource(std::move(source));
                                } catch (...) {
                                    oslog::Logger::defaultLog().error(
                                        "Error instantiating track source for artists %{public}@: %{public}@",
                                        decimalList(*artists), std::current_exception());
                                    return false;
                                }
                                return true;
                            });
}

// canEditMetadata can be true for a clicked track while nothing is selected. A starting track is
// set only when exactly one track is selected.
void LXArtistDetailViewController::editSelectedTracksMetadata() {
    if (!canEditMetadata() || !representedArtists())
        return;
    const std::set<appkit::IndexPath> selection = collectionView_->selectionIndexPaths();
    const std::optional<std::int64_t> startingTrack =
        selection.size() == 1 ? trackAt(*selection.begin()) : std::nullopt;
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    // The editor names its tracks by the list the runner read behind the selection writes.
    library_->metadataForSelectedTracks<std::string>(
        [](const std::string &trackIDs, Database &) { return trackIDs; },
        [weak, startingTrack](const foundation::Result<std::string> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error reading metadata and artwork: %{public}@", result.error());
                return;
            }
            dispatch::DispatchQueue::main()->async([weak, startingTrack, trackIDs = result.get()] {
                if (const auto self = weak.lock())
                    self->openEditor(trackIDs, startingTrack);
            });
        });
}

// The selected ids are turned into track URLs inside a database call, and the result, together
// with the collection and an error handler tied to this controller, goes to
// reloadMetadataCompleted.
void LXArtistDetailViewController::reloadSelectedTracksMetadata() {
    if (!canReloadMetadata())
        return;
    library_->reloadMetadataForSelectedTracks<LXCollection::TrackURLs>(
        [](const std::string &trackIDs, Database &db) { return LXCollection::trackURLs(trackIDs, db); },
        [collection = library_->collection(), handler = presentingErrorHandler(shared_from_this())](
            const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, handler);
        });
}

// Plays only the clicked track. canPlayTrack has already ensured a clicked path, so it can be
// dereferenced.
void LXArtistDetailViewController::playTrackContextualAction(appkit::Object *) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    if (!canPlayTrack())
        return;
    if (const std::optional<std::int64_t> track = trackAt(*clickedIndexPath()))
        controller->playTrack(*track);
}

// The playlist is checked before the click, so a menu item without one is logged even when nothing
// was clicked.
void LXArtistDetailViewController::addTrackToPlaylistContextualAction(appkit::Object *sender) {
    const std::optional<std::int64_t> playlist = playlistOfMenuItem(sender);
    if (!playlist) {
        oslog::Logger::defaultLog().error("Missing playlist in addTrackToPlaylist");
        return;
    }
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return;
    if (clickedIsSelected()) {
        addSelectionToPlaylist(sender);
        return;
    }
    const std::optional<std::int64_t> track = trackAt(*clicked);
    if (!track)
        return;
    // The clicked track is passed directly, so this transaction does not wait behind the selection
    // writes.
    library_->collection()->performAsynchronousTransaction(
        [track = *track, playlist = *playlist](Database &db) { return addTrackToPlaylist(db, track, playlist); },
        [track = *track, playlist = *playlist](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error adding track %d to playlist %d: %{public}@", track, playlist,
                                                  result.error());
        });
}

// A clicked track outside the selection opens the editor on that track alone, and it is also the
// starting track.
void LXArtistDetailViewController::editTrackMetadataContextualAction(appkit::Object *) {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return;
    if (clickedIsSelected()) {
        editSelectedTracksMetadata();
        return;
    }
    const std::optional<std::int64_t> track = trackAt(*clicked);
    if (!representedArtists() || !track)
        return;
    openEditor(std::to_string(*track), track);
}

// A clicked selected track reloads the whole selection; otherwise only the clicked track's id is
// reloaded.
void LXArtistDetailViewController::reloadTrackMetadataContextualAction(appkit::Object *) {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return;
    if (clickedIsSelected()) {
        reloadSelectedTracksMetadata();
        return;
    }
    if (const std::optional<std::int64_t> track = trackAt(*clicked))
        reloadTrackMetadata(shared_from_this(), library_, std::to_string(*track));
}

// Gated by canPlayTrack, so it is disabled when the click falls inside a selection of several
// tracks.
void LXArtistDetailViewController::showTrackInFinderContextualAction(appkit::Object *) {
    if (!canPlayTrack())
        return;
    const std::optional<std::int64_t> track = trackAt(*clickedIndexPath());
    if (!track)
        return;
    LXShowTrackInFileManager(library_, *track, weak_from_this());
}

// A clicked selected track removes the selection through the library, and a clicked unselected
// track is removed in its own transaction with no completion. Neither path shows the alert that
// delete: uses.
void LXArtistDetailViewController::deleteTrackContextualAction(appkit::Object *) {
    const std::optional<appkit::IndexPath> clicked = clickedIndexPath();
    if (!clicked)
        return;
    if (clickedIsSelected()) {
        library_->deleteSelectedTracks();
        return;
    }
    const std::optional<std::int64_t> track = trackAt(*clicked);
    if (!track)
        return;
    library_->collection()->performAsynchronousTransaction(
        [track = *track](Database &db) { return LXCollection::deleteTracks({track}, db); });
}

// The match is searched synchronously on the database queue, among the represented artists'
// tracks. It becomes a result, and the bezel shows the typed text, only when the matching track is
// in the data source.
std::optional<appkit::IndexPath> LXArtistDetailViewController::typeSelect(const std::string &text) {
    const std::optional<std::vector<std::int64_t>> artists = representedArtists();
    if (!artists)
        return std::nullopt;
    const std::optional<std::int64_t> track = library_->databaseQueue()->sync(
        [&](Database &db) { return artistDetailTypeSelect(db, statements_, *artists, text); });
    const std::optional<appkit::IndexPath> path = track ? dataSource_->indexPath(*track) : std::nullopt;
    if (!path)
        return std::nullopt;
    showTypeSelectBezel(text);
    return path;
}

// Always uses playArtists, even for a single artist, and starts at the double-clicked track; a
// path with no track passes no start track.
void LXArtistDetailViewController::doubleClickedItem(const appkit::IndexPath &path) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return;
    const std::optional<std::vector<std::int64_t>> artists = representedArtists();
    if (!artists)
        return;
    controller->playArtists(*artists, trackAt(path));
}

// The view's menu is offered only when the click is on an item; empty space gets no menu.
std::shared_ptr<appkit::Menu> LXArtistDetailViewController::menuForItem(const std::optional<appkit::IndexPath> &path) {
    return path ? collectionView_->menu() : nullptr;
}

bool LXArtistDetailViewController::canDragItems(appkit::CollectionView &, const std::set<appkit::IndexPath> &,
                                                const appkit::Event &) {
    return true;
}

// Each dragged item writes a one-element array holding its own track id under the tracks
// pasteboard type; paths with no track write nothing.
std::optional<appkit::PasteboardItem>
LXArtistDetailViewController::pasteboardWriterForItem(appkit::CollectionView &, const appkit::IndexPath &path) {
    const std::optional<std::int64_t> track = trackAt(path);
    if (!track)
        return std::nullopt;
    appkit::PasteboardItem item;
    item.setInt64Array({*track}, LXTracksPasteboardType());
    return item;
}

// Keeps the dragged items visible while the drag runs.
void LXArtistDetailViewController::draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &,
                                                            QPointF, const std::set<appkit::IndexPath> &paths) {
    keepDraggedItemsVisible(view, paths);
}

// Drops are judged only by what comes from outside; the proposed path and operation are left
// unchanged.
appkit::DragOperation LXArtistDetailViewController::validateDrop(appkit::CollectionView &,
                                                                 const appkit::DraggingInfo &info, appkit::IndexPath &,
                                                                 appkit::CollectionViewDropOperation &) {
    return outsideDropOperation(info);
}

// Accepting a drop imports its contents into the library; the drop path and operation are ignored.
bool LXArtistDetailViewController::acceptDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                              const appkit::IndexPath &, appkit::CollectionViewDropOperation) {
    return importOutsideDrop(library_, info);
}

// Only tracks whose summaries are missing from the shared cache are loaded. Example: five paths
// with three cached summaries load two rows, and when all are cached no work is queued.
void LXArtistDetailViewController::prefetchItems(appkit::CollectionView &,
                                                 const std::vector<appkit::IndexPath> &paths) {
    std::vector<std::int64_t> missing;
    for (const appkit::IndexPath &path : paths) {
        const std::optional<std::int64_t> track = trackAt(path);
        if (track && !LXTrackSummaryCache::shared().cache->value(*track))
            missing.push_back(*track);
    }
    if (missing.empty())
        return;
    const foundation::UUID key = library_->selectTrackSummariesForTrackIDsSQLKey;
    // The load runs on the database queue in the library's dispatch group at default QoS, and
    // trackSummariesPrefetched runs when it ends.
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [key, missing](Database &db) { loadRowsForIDs(db, key, missing, trackSummaryRowHandler()); },
        trackSummariesPrefetched);
}
