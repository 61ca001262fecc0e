/*
 * Drives the artist list. The constructor makes the user-initiated snapshot queue and the menus.
 * viewDidLoad builds the collection view and the diffable data source, loads the first snapshot
 * and subscribes to the library's change, filter and sort-order notifications. Snapshots are built
 * on the queue from ids read synchronously on the library's database queue, then applied. Rows are
 * filled from cached summaries or by a later asynchronous read. Each selection change is posted as
 * the selected ids, and on appearing the list restores the library's stored selection once the
 * first snapshot has landed, with group_ ordering the two.
 */
#include "ui/artists-playlists/LXArtistViewController.h"

#include "ui/albums/LXArtistViewItem.h"
#include "ui/albums/LXCollectionViewIndexPaths.h"
#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXArtistBrowserShared.h"
#include "ui/artists-playlists/LXArtistDetailData.h"

#include "app/LXAppDelegate.h"
#include "library/LXArtistLibrary.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSummaryLoading.h"

#include "platform/appkit/GridLayout.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <QVBoxLayout>

namespace {

using vantordb::Database;

// Gives the completion blocks a weak handle, so a closed list is not kept alive and late callbacks
// find nothing. It needs the controller to be owned by a shared_ptr already, as shared_from_this
// requires.
std::weak_ptr<LXArtistViewController> weakController(LXArtistViewController &controller) {
    return std::static_pointer_cast<LXArtistViewController>(controller.shared_from_this());
}

} // namespace

LXArtistViewController::LXArtistViewController()
    : appkit::ViewController(className),
      queue_(dispatch::DispatchQueue::create(
          foundation::Bundle::identifierWithSuffix("ArtistViewController.SnapshotQueue"),
          dispatch::DispatchQoS::userInitiated)) {
    // Actions and menus are set up at construction, before any view exists.
    registerActions();
    makeMenus();
}

LXArtistViewController::~LXArtistViewController() = default;

std::shared_ptr<appkit::GridLayout> LXArtistViewController::makeLayout() {
    // One row of rowHeight (48) per artist.
    return appkit::GridLayout::list(rowHeight);
}

void LXArtistViewController::makeMenus() {
    using foundation::Bundle;
    sortBySubmenu_ = appkit::Menu::make(Bundle::localizedString("Sort By"));
    // Each pair is a title to localize and the selector its item sends to this controller.
    for (const auto &[title, action] : {std::pair{"Name", "sortArtistsByName:"},
                                        {"Ascending", "sortArtistsAscending:"},
                                        {"Descending", "sortArtistsDescending:"}}) {
        sortBySubmenu_->addItemWithTitle(Bundle::localizedString(title), action)->setTarget(this);
    }
    contextMenu_ = appkit::Menu::make();
    contextMenu_->addItemWithTitle(Bundle::localizedString("Play Artist"), "playArtist:");
    auto playlists = contextMenu_->addItemWithTitle(Bundle::localizedString("Add to Playlist"));
    // The tag lets menuNeedsUpdate find this item again and refill its playlist submenu each time
    // the menu opens.
    playlists->setTag(addToPlaylistItemTag);
    playlists->setSubmenu(appkit::Menu::make(Bundle::localizedString("Add to Playlist")));
    contextMenu_->addItem(appkit::MenuItem::separatorItem());
    contextMenu_->addItemWithTitle(Bundle::localizedString("Edit Artist Tracks…"), "editMetadata:");
    contextMenu_->addItemWithTitle(Bundle::localizedString("Reload Metadata"), "reloadMetadata:");
    contextMenu_->addItem(appkit::MenuItem::separatorItem());
    contextMenu_->addItemWithTitle(Bundle::localizedString("Remove from Library"), "deleteArtist:");
    // Every item, separators included, targets this controller, so the actions reach its handlers;
    // the delegate role lets the playlist submenu be rebuilt on opening.
    for (const std::shared_ptr<appkit::MenuItem> &item : contextMenu_->items())
        item->setTarget(this);
    contextMenu_->setDelegate(this);
}

void LXArtistViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // The collection view is held by a QPointer, so it reads as null once the widget is destroyed;
    // the layout parents it to the view.
    collectionView_ = new LXCollectionView;
    layout->addWidget(collectionView_);
    setView(view);
}

void LXArtistViewController::configureCollectionView() {
    collectionView_->registerItem(LXArtistViewItem::itemIdentifier(),
                                  [] { return std::make_shared<LXArtistViewItem>(); });
    collectionView_->setCollectionViewLayout(makeLayout());
    collectionView_->setDelegate(this);
    collectionView_->setPrefetchDataSource(this);
    // Accepts dropped file URLs, which validateDrop and acceptDrop hand to the import code, and
    // allows every drag operation as a drag source.
    collectionView_->registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    collectionView_->setDraggingSourceOperationMask(appkit::DragOperations::every, false);
    collectionView_->setMenu(contextMenu_);
}

void LXArtistViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    configureCollectionView();
    // The cell provider routes each row to makeItem with the artist id the snapshot holds at that
    // path.
    dataSource_ = std::make_shared<DataSource>(*collectionView_,
                                               [this](appkit::CollectionView &view, const appkit::IndexPath &path,
                                                      std::int64_t artist) { return makeItem(view, path, artist); });
    // The group is entered before the first load and left in its completion, so viewWillAppear's
    // notify waits for the first snapshot before restoring the selection.
    group_->enter();
    reloadSnapshot(false, [group = group_] { group->leave(); });

    const auto controller = std::static_pointer_cast<LXArtistViewController>(shared_from_this());
    // Each observation holds the controller weakly and is kept in libraryObservations_.
    // LXLibraryChanged goes through libraryDidChange, which rebuilds only when the change calls
    // for it; a filter change always reloads with animation.
    libraryObservations_.push_back(observeWeakly<LXArtistViewController>(
        LXLibraryChanged(), library_.get(), controller,
        [](LXArtistViewController &list, const foundation::Notification &notification) {
            list.libraryDidChange(notification);
        }));
    libraryObservations_.push_back(observeWeakly<LXArtistViewController>(
        LXLibraryFilterChanged(), library_.get(), controller,
        [](LXArtistViewController &list, const foundation::Notification &) { list.reloadSnapshot(true); }));
    libraryObservations_.push_back(observeWeakly<LXArtistViewController>(
        LXLibraryArtistSortOrderChanged(), library_.get(), controller,
        [](LXArtistViewController &list, const foundation::Notification &) {
            // After a sort-order change, the selected rows are scrolled back to the centre once
            // the new order is shown, since their positions have moved.
            const std::weak_ptr<LXArtistViewController> weak = weakController(list);
            list.reloadSnapshot(true, [weak] {
                if (const auto self = weak.lock())
                    self->collectionView_->scrollToItems(self->collectionView_->selectionIndexPaths(),
                                                         appkit::CollectionViewScrollPosition::centeredVertically);
            });
        }));
}

void LXArtistViewController::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    // Installs this list's Sort By submenu into the app's menu item each time the list appears.
    if (LXAppDelegate *delegate = LXAppDelegate::shared()) {
        if (appkit::MenuItem *sortBy = delegate->sortByMenuItem()) {
            sortBy->setSubmenu(sortBySubmenu_);
            sortBy->setEnabled(true);
        }
    }
    const std::weak_ptr<LXArtistViewController> weak = weakController(*this);
    // Runs on the main queue once the group is empty, which is at once if the first snapshot is
    // already applied; the weak capture lets a closed list skip it.
    group_->notify(dispatch::DispatchQueue::main(), [weak] {
        if (const auto self = weak.lock())
            self->reselectLibrarySelection();
    });
    // The selection observer lives only while the list is shown; viewWillDisappear drops the
    // token, so the user's selection changes post nothing while the list is hidden.
    observation_ = collectionView_->observeSelection([weak] {
        if (const auto self = weak.lock())
            self->postSelectionDidChange();
    });
}

void LXArtistViewController::viewWillDisappear() {
    appkit::ViewController::viewWillDisappear();
    observation_ = {};
}

std::shared_ptr<appkit::CollectionViewItem>
LXArtistViewController::makeItem(appkit::CollectionView &view, const appkit::IndexPath &path, std::int64_t artist) {
    // Reuses a row of the registered type; the represented object records which artist it shows,
    // for the late-summary check below.
    auto item = std::dynamic_pointer_cast<LXArtistViewItem>(view.makeItem(LXArtistViewItem::itemIdentifier(), path));
    item->setRepresentedObject(foundation::Value(artist));
    // A cached summary fills the row at once; otherwise the row is configured empty and filled
    // when the read below finishes.
    if (const std::optional<LXArtistSummary> summary = LXArtistSummaryCache::cachedSummary(artist)) {
        item->configure(summary);
        return item;
    }
    item->configure(std::nullopt);
    // A late summary lands only on an item that still shows its artist: rows are
    // reused.
    const std::weak_ptr<appkit::ViewController> weakItem = item;
    // The statement keys are taken here and copied into the block that runs on the database queue.
    const LXSummaryStatementKeys keys = artistSummaryStatementKeys(*library_);
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [keys, artist](Database &db) { return loadArtistSummary(db, keys, artist); },
        [weakItem, artist](const foundation::Result<std::optional<LXArtistSummary>> &result) {
            // A failed read is logged and the row stays empty; a read that finds no summary also
            // leaves it empty.
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error retrieving artist %d summary: %{public}@", artist,
                                                  result.error());
                return;
            }
            if (!result.get())
                return;
            // Configuring is posted to the main queue, where items are touched.
            dispatch::DispatchQueue::main()->async([weakItem, artist, summary = *result.get()] {
                const auto item = std::static_pointer_cast<LXArtistViewItem>(weakItem.lock());
                // Example: if the row was reused for artist 12 before artist 7's summary arrived,
                // its represented object is 12, not 7, and the late summary is dropped.
                if (item && item->representedObject().asInt64() == artist)
                    item->configure(summary);
            });
        });
    return item;
}

void LXArtistViewController::reloadSnapshot(bool animatingDifferences, std::function<void()> completion,
                                            std::vector<std::int64_t> reloaded) {
    // Copies of the shared pointers go into the block, so the library and the data source stay
    // alive while the snapshot is built, even if the controller goes.
    std::shared_ptr<LXLibrary> library = library_;
    std::shared_ptr<DataSource> dataSource = dataSource_;
    queue_->async([library, dataSource, animatingDifferences, completion = std::move(completion),
                   reloaded = std::move(reloaded)] {
        const std::shared_ptr<LXArtistLibrary> &artists = library->artistLibrary();
        std::vector<std::int64_t> ids;
        try {
            // The ids are read synchronously on the database queue from the snapshot queue. On
            // failure the error is logged and ids stays empty, so the applied snapshot holds the
            // section with no rows.
            ids = library->databaseQueue()->sync([&](Database &db) { return artists->sortedArtists(db); });
        } catch (...) {
            oslog::Logger::defaultLog().error("Error retrieving sorted artists: %{public}@", std::current_exception());
        }
        Snapshot snapshot;
        snapshot.appendSections({Section::artists});
        snapshot.appendItems(uniqueArtists(ids));
        // Rows of the reloaded artists are configured again even when their id keeps its place.
        snapshot.reloadItems(reloaded);
        dataSource->apply(std::move(snapshot), animatingDifferences, completion);
    });
}

std::vector<std::int64_t> LXArtistViewController::artistsAt(const std::vector<appkit::IndexPath> &paths) const {
    std::vector<std::int64_t> artists;
    for (const appkit::IndexPath &path : paths) {
        if (const std::optional<std::int64_t> artist = dataSource_->itemIdentifier(path))
            artists.push_back(*artist);
    }
    return artists;
}

std::vector<std::int64_t> LXArtistViewController::selectedArtists() {
    // The index paths are sorted first, so the ids follow the rows' display order.
    return artistsAt(sortedIndexPaths(collectionView_->selectionIndexPaths()));
}

void LXArtistViewController::postSelectionDidChange() {
    foundation::Array ids;
    for (const std::int64_t artist : selectedArtists())
        ids.push_back(foundation::Value(artist));
    // userInfo carries the ids under LXArtistIDsKey; an empty selection posts an empty array.
    foundation::NotificationCenter::defaultCenter().post(
        LXArtistViewControllerSelectionDidChange(), static_cast<appkit::ViewController *>(this),
        foundation::Dictionary{{LXArtistIDsKey, foundation::Value(std::move(ids))}});
}

void LXArtistViewController::selectArtists(const std::vector<std::int64_t> &artists, bool animated, bool scroll) {
    (void)animated;
    std::set<appkit::IndexPath> paths;
    for (const std::int64_t artist : artists) {
        // An artist not in the current snapshot has no index path and is skipped, so an artist
        // that has been filtered out is left unselected.
        if (const std::optional<appkit::IndexPath> path = dataSource_->indexPath(artist))
            paths.insert(*path);
    }
    // An unchanged selection means no scroll and no notification. For example, selecting the same
    // two artists again returns here.
    if (paths == collectionView_->selectionIndexPaths())
        return;
    collectionView_->setSelectionIndexPaths(paths);
    if (scroll) {
        // Scrolls to the first path in order, centred.
        if (const std::optional<appkit::IndexPath> first = firstIndexPath(paths))
            collectionView_->scrollToItems({*first}, appkit::CollectionViewScrollPosition::centeredVertically);
    }
    // Posted here as well as by the selection observer, so a selection set in code is announced
    // even while that observer is not installed.
    postSelectionDidChange();
}

void LXArtistViewController::reselectLibrarySelection() {
    // A selection the user already has wins over the library's stored one.
    if (!collectionView_->selectionIndexPaths().empty())
        return;
    selectArtists(library_->selectedArtists(), false, true);
}

void LXArtistViewController::libraryDidChange(const foundation::Notification &notification) {
    // A notification without userInfo, or whose userInfo yields no change info, is logged and
    // ignored.
    const std::optional<LXChangeInfo> changeInfo =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changeInfo) {
        oslog::Logger::defaultLog().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    const LXArtistListChange change = artistListChange(*changeInfo);
    // Changes that do not touch the list skip the rebuild.
    if (!change.rebuild)
        return;
    const std::weak_ptr<LXArtistViewController> weak = weakController(*this);
    // After the rebuild the selection is posted again, because rows may have gone or moved, and
    // the visible summaries are refreshed; the reloaded artists go in as the snapshot's reloaded
    // items.
    reloadSnapshot(
        true,
        [weak] {
            if (const auto self = weak.lock()) {
                self->postSelectionDidChange();
                self->refreshShownSummaries();
            }
        },
        change.reloadedArtists);
}

void LXArtistViewController::refreshShownSummaries() {
    // Only visible rows are checked; rows made later read the cache in makeItem.
    const std::set<appkit::IndexPath> visible = collectionView_->indexPathsForVisibleItems();
    const std::vector<std::int64_t> missing =
        artistsWithoutCachedSummaries(artistsAt(std::vector<appkit::IndexPath>(visible.begin(), visible.end())));
    // When every visible summary is cached, rows are compared against the cache at once, without a
    // database read.
    if (missing.empty()) {
        reconfigureChangedItems();
        return;
    }
    const std::weak_ptr<LXArtistViewController> weak = weakController(*this);
    const LXSummaryStatementKeys keys = artistSummaryStatementKeys(*library_);
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [keys, missing](Database &db) { loadArtistSummaries(db, keys, missing); },
        [weak](const foundation::Result<void> &result) {
            // Hands the read's result to artistSummariesLoaded, then compares rows on the main
            // queue; the weak capture skips this once the list is gone.
            artistSummariesLoaded(result);
            dispatch::DispatchQueue::main()->async([weak] {
                if (const auto self = weak.lock())
                    self->reconfigureChangedItems();
            });
        });
}

void LXArtistViewController::reconfigureChangedItems() {
    // Only the rows whose summary changed, so that the others' artwork keeps cycling.
    for (const appkit::IndexPath &path : collectionView_->indexPathsForVisibleItems()) {
        const auto item = std::dynamic_pointer_cast<LXArtistViewItem>(collectionView_->itemAtIndexPath(path));
        const std::optional<std::int64_t> artist = item ? item->representedObject().asInt64() : std::nullopt;
        const std::optional<LXArtistSummary> summary =
            artist ? LXArtistSummaryCache::cachedSummary(*artist) : std::nullopt;
        // A row is configured again when a cached summary exists and the row has none, or
        // LXSameArtistSummary says the two differ; rows with no cached summary are left as they
        // are.
        if (summary && !(item->summary() && LXSameArtistSummary(*item->summary(), *summary)))
            item->configure(summary);
    }
}

void LXArtistViewController::prefetchItems(appkit::CollectionView &, const std::vector<appkit::IndexPath> &paths) {
    // Only artists missing from the cache are read, in one batch; rows made afterwards find the
    // summaries in the cache.
    const std::vector<std::int64_t> missing = artistsWithoutCachedSummaries(artistsAt(paths));
    if (missing.empty())
        return;
    const LXSummaryStatementKeys keys = artistSummaryStatementKeys(*library_);
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [keys, missing](Database &db) { loadArtistSummaries(db, keys, missing); }, artistSummariesLoaded);
}
