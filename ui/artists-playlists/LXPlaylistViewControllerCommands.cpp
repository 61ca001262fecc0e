/*
 * Carries out the playlist sidebar's menu commands, playback, type-select, prefetching and drag
 * and drop. Each command acts on a target: the item a contextual menu was opened over when that
 * item lies outside the selection, and otherwise the selection. clickedOutsideSelection decides
 * which, and targetContainers and firstTargetContainer build on it. Playback goes through the
 * library's player controller, picking the call by the container's kind. Title lookups and the
 * now-playing entry's playlist are read synchronously on the library's database queue. A dragged
 * playlist carries its filtered tracks as an id array, and tracks dropped on a playlist are
 * appended in an asynchronous transaction.
 */
#include "ui/artists-playlists/LXPlaylistContainerOperations.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "app/LXBezel.h"
#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNames.h"
#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"
#include "library/LXTypeSelect.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

using vantordb::Database;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// The delay handed to hideBezel right after the bezel is ordered front.
constexpr double bezelDuration = 0.5;

// The typed text on a black tint for a match; for none, the warning sign on a yellow tint.
void showTypeSelectBezel(const std::optional<std::string> &text) {
    const std::shared_ptr<LXBezelWindowController> &controller = LXBezelWindowController::shared();
    LXBezelWindow *window = controller->bezelWindow();
    LXBezelView *bezel = window->bezelView();
    bezel->setText(text);
    if (text) {
        bezel->setIcon(std::nullopt);
        bezel->setTextColor(appkit::Color::labelColor());
        window->setBackgroundTint(appkit::Color::genericGray(0, 1));
    } else {
        bezel->setIcon(appkit::SymbolImages::systemSymbol("exclamationmark.circle", 96, appkit::SymbolScale::medium,
                                                          appkit::FontWeight::medium));
        bezel->setTextColor(appkit::Color::fromRGB(1.0 / 3, 0, 0, 1));
        window->setBackgroundTint(appkit::Color::fromRGB(1, 1, 0, 1));
    }
    // Lays the window out before positioning, so the bezel is centred at the size its new text and
    // icon give it.
    window->layoutIfNeeded();
    controller->positionBezel(LXBezelWindowController::Position::center);
    controller->orderFrontWithFade(nullptr);
    controller->hideBezel(bezelDuration);
}

} // namespace

// Returns the clicked path only when it is not selected. With {0,1} and {0,2} selected, a
// right-click on {1,0} gives {1,0}, while a right-click on {0,1} gives nullopt. With no click at
// all, as from a key equivalent, it also gives nullopt.
std::optional<appkit::IndexPath> LXPlaylistViewController::clickedOutsideSelection() const {
    if (!collectionView_)
        return std::nullopt;
    const std::optional<appkit::IndexPath> clicked = collectionView_->clickedIndexPath();
    if (!clicked || collectionView_->selectionIndexPaths().contains(*clicked))
        return std::nullopt;
    return clicked;
}

std::vector<LXPlaylistContainer> LXPlaylistViewController::targetContainers() {
    // If the clicked path has no identifier in the data source, the result is empty; it does not
    // fall back to the selection.
    if (const std::optional<appkit::IndexPath> clicked = clickedOutsideSelection()) {
        const std::optional<LXPlaylistContainer> container =
            dataSource_ ? dataSource_->itemIdentifier(*clicked) : std::nullopt;
        return container ? std::vector{*container} : std::vector<LXPlaylistContainer>{};
    }
    return selectedContainers();
}

// Const, so it walks the selection set itself instead of calling selectedContainers. It returns
// the first selected path that still has an identifier.
std::optional<LXPlaylistContainer> LXPlaylistViewController::firstTargetContainer() const {
    if (!collectionView_ || !dataSource_)
        return std::nullopt;
    if (const std::optional<appkit::IndexPath> clicked = clickedOutsideSelection())
        return dataSource_->itemIdentifier(*clicked);
    // In display order: the set is sorted.
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        if (const std::optional<LXPlaylistContainer> container = dataSource_->itemIdentifier(path))
            return container;
    }
    return std::nullopt;
}

bool LXPlaylistViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    // The title follows the kind of the first target; with no target the title is left as it was.
    if (action == "playDefault:" || action == "playSelection:") {
        if (const std::optional<LXPlaylistContainer> first = firstTargetContainer()) {
            item.setTitle(
                first->kind == LXPlaylistContainer::Kind::playlist
                    ? foundation::Bundle::localizedString("Play Playlist", "Play Playlist Menu Command")
                    : foundation::Bundle::localizedString("Play Smart Playlist", "Play Smart Playlist Menu Command"));
        }
        return action == "playDefault:" ? canPlayDefault() : canPlaySelection();
    }
    if (action == "selectNowPlaying:")
        return canSelectNowPlaying();
    // Removal is enabled by the same test as playing the selection: any clicked-outside item or
    // any selected row.
    if (action == "delete:")
        return canPlaySelection();
    if (action == "editMetadata:") {
        // The title is set every time, though the item is enabled only for a selected smart
        // playlist.
        item.setTitle(foundation::Bundle::localizedString("Edit Smart Playlist…", "Edit Smart Playlist Menu Command"));
        return isSmartPlaylistSelected();
    }
    // Other actions are enabled exactly when this controller responds to them.
    return respondsToSelector(action);
}

bool LXPlaylistViewController::canPlayDefault() const {
    // Counts every item in both sections, so the command is enabled even with nothing selected or
    // clicked.
    return dataSource_ && dataSource_->numberOfItems() > 0;
}

bool LXPlaylistViewController::canPlaySelection() const {
    // An item clicked outside the selection counts as a target even when the selection is empty.
    return clickedOutsideSelection() || (collectionView_ && !collectionView_->selectionIndexPaths().empty());
}

bool LXPlaylistViewController::canSelectNowPlaying() const {
    if (!library_ || !library_->playerController())
        return false;
    const std::optional<LXPlayableItem> item = library_->playerController()->player()->nowPlaying();
    // Only an entry whose container type is a playlist item can be located in this list.
    return item && item->containerType.isPlaylistItem();
}

void LXPlaylistViewController::play(const LXPlaylistContainer &container) {
    // Without a library or player controller, nothing is played.
    const std::shared_ptr<LXPlayerController> &player = library_ ? library_->playerController() : nullptr;
    if (!player)
        return;
    if (container.kind == LXPlaylistContainer::Kind::playlist)
        player->playPlaylist(container.id);
    else
        player->playSmartPlaylist(container.id);
}

void LXPlaylistViewController::playDefault(appkit::Object *) {
    if (const std::optional<LXPlaylistContainer> first = firstTargetContainer())
        play(*first);
}

void LXPlaylistViewController::playSelection(appkit::Object *sender) {
    // Plays only the first target container, not each one.
    playDefault(sender);
}

void LXPlaylistViewController::selectNowPlaying(appkit::Object *) {
    if (!canSelectNowPlaying())
        return;
    // The now-playing dereference relies on the canSelectNowPlaying check just above.
    const std::int64_t entry = library_->playerController()->player()->nowPlaying()->containerType.playlistEntry();
    // Maps the entry to its playlist with a blocking read. If the entry no longer belongs to a
    // playlist, nothing is selected.
    const std::optional<std::int64_t> playlist =
        library_->databaseQueue()->sync([&](Database &db) { return library_->playlistID(entry, db); });
    if (playlist)
        selectPlaylistContainer(LXPlaylistContainer::playlist(*playlist), false, true);
}

std::optional<appkit::IndexPath> LXPlaylistViewController::typeSelect(LXCollectionView &, const std::string &string) {
    if (!library_ || !dataSource_)
        return std::nullopt;
    // Playlists come first in the list, so a playlist that matches wins over a smart playlist.
    const std::optional<LXPlaylistContainer> found =
        library_->databaseQueue()->sync([&](Database &db) -> std::optional<LXPlaylistContainer> {
            if (const std::optional<std::int64_t> id = LXTypeSelect(db, selectPlaylistTitleLikeSQLKey, string))
                return LXPlaylistContainer::playlist(*id);
            if (const std::optional<std::int64_t> id = LXTypeSelect(db, selectSmartPlaylistTitleLikeSQLKey, string))
                return LXPlaylistContainer::smartPlaylist(*id);
            return std::nullopt;
        });
    // A title that matches in the database but is absent from the data source gives no path, so
    // the warning bezel is shown.
    const std::optional<appkit::IndexPath> path = found ? dataSource_->indexPath(*found) : std::nullopt;
    showTypeSelectBezel(path ? std::optional(string) : std::nullopt);
    return path;
}

void LXPlaylistViewController::doubleClickedItem(LXCollectionView &, const appkit::IndexPath &path) {
    // A double-click plays the clicked row, whatever the selection.
    if (const std::optional<LXPlaylistContainer> container =
            dataSource_ ? dataSource_->itemIdentifier(path) : std::nullopt)
        play(*container);
}

std::shared_ptr<appkit::Menu> LXPlaylistViewController::menuForItem(LXCollectionView &view,
                                                                    const std::optional<appkit::IndexPath> &path) {
    // Only a click over an item gets the view's menu; empty space gets none.
    return path ? view.menu() : nullptr;
}

void LXPlaylistViewController::prefetchItems(appkit::CollectionView &, const std::vector<appkit::IndexPath> &paths) {
    if (!dataSource_ || !library_)
        return;
    // Collects only ids missing from the process-wide caches, split by kind, and hands both lists
    // to refreshCachedRecords in one call, even when both are empty.
    std::vector<std::int64_t> playlists;
    std::vector<std::int64_t> smartPlaylists;
    for (const appkit::IndexPath &path : paths) {
        const std::optional<LXPlaylistContainer> container = dataSource_->itemIdentifier(path);
        if (!container)
            continue;
        if (container->kind == LXPlaylistContainer::Kind::playlist) {
            if (!LXPlaylistCache::shared().cache->value(container->id))
                playlists.push_back(container->id);
        } else if (!LXSmartPlaylistCache::shared().cache->value(container->id)) {
            smartPlaylists.push_back(container->id);
        }
    }
    refreshCachedRecords(playlists, smartPlaylists);
}

bool LXPlaylistViewController::canDragItems(appkit::CollectionView &, const std::set<appkit::IndexPath> &,
                                            const appkit::Event &) {
    // Every drag is allowed to start. Rows that cannot be written, such as smart playlists, simply
    // yield no pasteboard item.
    return true;
}

std::optional<appkit::PasteboardItem> LXPlaylistViewController::pasteboardWriterForItem(appkit::CollectionView &,
                                                                                        const appkit::IndexPath &path) {
    const std::optional<LXPlaylistContainer> container = dataSource_ ? dataSource_->itemIdentifier(path) : std::nullopt;
    if (!container || container->kind != LXPlaylistContainer::Kind::playlist || !library_)
        return std::nullopt;
    // A failed read is logged, and that row contributes nothing to the drag instead of aborting
    // it.
    try {
        // The dragged playlist's own tracks, whichever playlist the detail shows.
        std::vector<std::int64_t> tracks = library_->databaseQueue()->sync(
            [&](Database &db) { return playlistTracksPassingFilter(container->id, db); });
        appkit::PasteboardItem item;
        // Written as an id array under the multi-track type that acceptDrop also reads.
        item.setInt64Array(std::move(tracks), LXTracksPasteboardType());
        return item;
    } catch (const std::exception &error) {
        log().error("Error reading dragged playlist %d: %{public}@", container->id, std::string(error.what()));
        return std::nullopt;
    }
}

void LXPlaylistViewController::draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &,
                                                        QPointF, const std::set<appkit::IndexPath> &paths) {
    // The dragged rows stay where they are while the drag runs.
    for (const appkit::IndexPath &path : paths) {
        // Forces each dragged row's view visible for the whole drag.
        if (const std::shared_ptr<appkit::CollectionViewItem> item = view.itemAtIndexPath(path))
            item->view()->setVisible(true);
    }
}

appkit::DragOperation LXPlaylistViewController::validateDrop(appkit::CollectionView &, const appkit::DraggingInfo &,
                                                             appkit::IndexPath &proposedPath,
                                                             appkit::CollectionViewDropOperation &) {
    const std::optional<LXPlaylistContainer> container =
        dataSource_ ? dataSource_->itemIdentifier(proposedPath) : std::nullopt;
    // Only a playlist row takes a drop, as a copy. The proposed path and operation are left
    // unchanged.
    return container && container->kind == LXPlaylistContainer::Kind::playlist ? appkit::DragOperations::copy
                                                                               : appkit::DragOperations::none;
}

bool LXPlaylistViewController::acceptDrop(appkit::CollectionView &, const appkit::DraggingInfo &info,
                                          const appkit::IndexPath &path, appkit::CollectionViewDropOperation) {
    const std::optional<LXPlaylistContainer> container = dataSource_ ? dataSource_->itemIdentifier(path) : std::nullopt;
    if (!container || container->kind != LXPlaylistContainer::Kind::playlist || !library_)
        return false;
    std::vector<std::int64_t> tracks;
    // Reads both the single-track and the multi-track types, keeping pasteboard order. Items
    // carrying neither type are skipped, and malformed ones are logged.
    for (const appkit::PasteboardItem &item : info.draggingPasteboard().pasteboardItems()) {
        if (item.hasType(LXTrackPasteboardType())) {
            if (const std::optional<std::int64_t> track = item.int64ForType(LXTrackPasteboardType()))
                tracks.push_back(*track);
            else
                log().error("Missing rowid for LXTrackPasteboardType");
        } else if (item.hasType(LXTracksPasteboardType())) {
            if (const std::optional<std::vector<std::int64_t>> ids = item.int64ArrayForType(LXTracksPasteboardType()))
                tracks.insert(tracks.end(), ids->begin(), ids->end());
            else
                log().error("Missing rowids for LXTracksPasteboardType");
        }
    }
    // Nothing to insert still counts as accepted, and no transaction is started.
    if (tracks.empty())
        return true;
    // The transaction runs asynchronously, so the true returned below does not reflect its
    // outcome; a failure is only logged.
    library_->collection()->performAsynchronousTransaction(
        nullptr,
        [playlist = container->id, tracks = std::move(tracks)](Database &db) {
            const std::shared_ptr<vantordb::Statement> insert =
                db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id)\n"
                           "SELECT ?1, ifnull(max(position) + 1, 0), ?2\n"
                           "  FROM playlist_entry\n"
                           " WHERE playlist_id = ?2;");
            for (const std::int64_t track : tracks) {
                insert->bind(track, 1).bind(playlist, 2).execute();
                // Resets the statement so it can run again with the next track's bindings.
                insert->reset();
            }
            // Commits all the inserts together once the loop ends.
            return Database::TransactionCompletion::commit;
        },
        [](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                log().error("Error receiving dropped tracks: %{public}@", result.error());
        });
    return true;
}
