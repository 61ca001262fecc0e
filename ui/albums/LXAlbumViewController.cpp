// The album grid's layout, data, snapshots, selection notification and life cycle.

#include "ui/albums/LXAlbumViewController.h"

#include "ui/albums/LXCollectionViewIndexPaths.h"
#include "ui/albums/LXAlbumViewItem.h"

#include "app/LXAppDelegate.h"

#include "library/LXAlbumLibrary.h"
#include "library/LXAlbumSummaryCache.h"
#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSummaryLoading.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Logger.h"

#include <QApplication>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// A programming error: the grid cannot go on.
[[noreturn]] void fail(const char *message) {
    // The message is logged as a fault before the abort, so it reaches the log.
    log().fault("%{public}s", message);
    std::abort();
}

bool onMainThread() {
    // False before a QApplication exists as well as on other threads.
    return QApplication::instance() != nullptr && QThread::currentThread() == QApplication::instance()->thread();
}

// The album ids in display order; none after the library store has logged its error.
std::vector<std::int64_t> readSortedAlbums(LXLibrary &library) {
    const std::shared_ptr<LXAlbumLibrary> &albums = library.albumLibrary();
    // Errors are caught here, so that a failed read empties the grid instead of throwing on the
    // snapshot queue.
    try {
        return library.databaseQueue()->sync([&](vantordb::Database &db) { return albums->sortedAlbums(db); });
    } catch (...) {
        log().error("Error retrieving sorted albums: %{public}@", std::current_exception());
        return {};
    }
}

foundation::Dictionary selectionUserInfo(const std::vector<std::int64_t> &albums) {
    foundation::Array ids(albums.begin(), albums.end());
    return {{LXAlbumIDsKey, foundation::Value(std::move(ids))}};
}

} // namespace

// Snapshots are built on this private queue at user-initiated priority, away from the main thread.
LXAlbumViewController::LXAlbumViewController()
    : appkit::ViewController("LXAlbumViewController"),
      queue_(
          dispatch::DispatchQueue::create(foundation::Bundle::identifierWithSuffix("AlbumViewController.SnapshotQueue"),
                                          dispatch::DispatchQoS::userInitiated)) {
    registerActions();
}

LXAlbumViewController::~LXAlbumViewController() {
    // Observers go first, so that no notification or selection callback reaches a controller being
    // destroyed.
    libraryObservations_.clear();
    observation_.reset();
}

std::shared_ptr<appkit::GridLayout> LXAlbumViewController::makeLayout() {
    // A grid of fixed-size cells, itemWidth by itemHeight.
    return appkit::GridLayout::columns(itemWidth, itemHeight);
}

LXCollectionView *LXAlbumViewController::collectionView() const {
    // view() loads the view on first use, and loadView sets collectionView_, so this never returns
    // the pointer before loading.
    const_cast<LXAlbumViewController *>(this)->view();
    return collectionView_;
}

void LXAlbumViewController::loadView() {
    // The collection view is the controller's root view.
    collectionView_ = new LXCollectionView;
    collectionView_->setObjectName("LXAlbumViewController.collectionView");
    setView(collectionView_);
}

void LXAlbumViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    // library_ has to be assigned before the view loads; everything below reads it.
    if (library_ == nullptr)
        fail("LXAlbumViewController: the library must be set before the view loads");
    makeMenus();
    configureCollectionView();
    // The data source makes every cell through makeItem; it captures this directly and lives only
    // as long as the controller holds it.
    dataSource_ = std::make_shared<DataSource>(
        *collectionView_, [this](appkit::CollectionView &view, const appkit::IndexPath &path,
                                 const std::int64_t &album) { return makeItem(view, path, album); });
    // The group is entered before the first rebuild and left in its completion; viewWillAppear
    // waits on it before applying the library's selection to the rows.
    group_->enter();
    reloadSnapshot(false, [group = group_] { group->leave(); });

    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // Each observer holds only a weak pointer and only listens to this library's notifications;
    // the handlers must be captureless to convert to the function pointer. The tokens are kept in
    // libraryObservations_ until destruction.
    auto observe = [&](const std::string &name,
                       void (*handle)(LXAlbumViewController &, const foundation::Notification &)) {
        libraryObservations_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            name, library_.get(), [weak, handle](const foundation::Notification &notification) {
                if (auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock()))
                    handle(*self, notification);
            }));
    };
    observe(LXLibraryChanged(), [](LXAlbumViewController &self, const foundation::Notification &notification) {
        self.libraryDidChange(notification);
    });
    // A filter change rebuilds the grid with animation.
    observe(LXLibraryFilterChanged(),
            [](LXAlbumViewController &self, const foundation::Notification &) { self.reloadSnapshot(true); });
    // A new sort order moves the selected albums, so they are scrolled back into view once the
    // rebuild is applied.
    observe(LXLibraryAlbumSortOrderChanged(), [](LXAlbumViewController &self, const foundation::Notification &) {
        std::weak_ptr<appkit::ViewController> weak = self.weak_from_this();
        self.reloadSnapshot(true, [weak] {
            if (auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock()))
                self->scrollSelectionToVisible();
        });
    });
}

void LXAlbumViewController::configureCollectionView() {
    collectionView_->registerItem(itemIdentifier, [] { return std::make_shared<LXAlbumViewItem>(); });
    collectionView_->setCollectionViewLayout(makeLayout());
    collectionView_->setDelegate(this);
    collectionView_->setPrefetchDataSource(this);
    // Accepts dragged file URLs, and allows every operation for drags that leave the application.
    collectionView_->registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    collectionView_->setDraggingSourceOperationMask(appkit::DragOperations::every, false);
    collectionView_->setMenu(contextMenu_);
}

std::shared_ptr<appkit::CollectionViewItem>
LXAlbumViewController::makeItem(appkit::CollectionView &view, const appkit::IndexPath &path, std::int64_t album) {
    // The view reuses or creates a cell through the factory registered under itemIdentifier.
    std::shared_ptr<LXAlbumViewItem> item =
        std::dynamic_pointer_cast<LXAlbumViewItem>(view.makeItem(itemIdentifier, path));
    if (item == nullptr)
        fail("LXAlbumViewController: the item is not an LXAlbumViewItem");
    item->setRepresentedObject(album);
    item->setPlayerController(library_->playerController());
    // A cached summary configures the cell at once, with no database work.
    if (std::optional<LXAlbumSummary> summary = LXAlbumSummaryCache::shared().cache->value(album)) {
        configureItem(*item, summary);
        return item;
    }
    // Never waits for the database: the placeholder now, the summary when it has been read, unless the item
    // shows another album by then (the summary stays cached for it).
    configureItem(*item, std::nullopt);
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [keys = albumSummaryStatementKeys(*library_), album](vantordb::Database &db) {
            return loadAlbumSummary(db, keys, album);
        },
        [weakItem = std::weak_ptr<LXAlbumViewItem>(item), weak = weak_from_this(),
         album](const foundation::Result<std::optional<LXAlbumSummary>> &result) {
            // A failure or a missing summary leaves the placeholder in place.
            if (result.isFailure() || !result.get())
                return;
            // Configuring happens on the main queue, with both the cell and the controller checked
            // for still being alive.
            dispatch::DispatchQueue::main()->async([weakItem, weak, album, summary = *result.get()] {
                const std::shared_ptr<LXAlbumViewItem> item = weakItem.lock();
                auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock());
                if (item != nullptr && self != nullptr && item->representedObject().asInt64() == album)
                    self->configureItem(*item, summary);
            });
        });
    return item;
}

void LXAlbumViewController::configureItem(appkit::CollectionViewItem &item,
                                          const std::optional<LXAlbumSummary> &summary) {
    // Items of any other class are left untouched.
    if (auto *albumItem = dynamic_cast<LXAlbumViewItem *>(&item))
        albumItem->configure(summary);
}

void LXAlbumViewController::reloadSnapshot(bool animatingDifferences, std::function<void()> completion) {
    // A plain rebuild reloads no items.
    applySortedAlbums(animatingDifferences, {}, std::move(completion));
}

void LXAlbumViewController::applySortedAlbums(bool animatingDifferences, std::vector<std::int64_t> reloaded,
                                              std::function<void()> completion) {
    // Neither the controller nor the library is kept alive by the block: a closed window builds nothing.
    queue_->async([weakSource = std::weak_ptr<DataSource>(dataSource_),
                   weakLibrary = std::weak_ptr<LXLibrary>(library_), animatingDifferences,
                   reloaded = std::move(reloaded), completion = std::move(completion)]() mutable {
        std::shared_ptr<LXLibrary> library = weakLibrary.lock();
        std::shared_ptr<DataSource> dataSource = weakSource.lock();
        if (library != nullptr && dataSource != nullptr) {
            // One section holding the whole sorted list; the data source works out the differences
            // from what is shown.
            Snapshot snapshot;
            snapshot.appendSections({Section::albums});
            snapshot.appendItems(readSortedAlbums(*library), Section::albums);
            // Ids that the snapshot lacks are passed over.
            snapshot.reloadItems(reloaded);
            dataSource->apply(std::move(snapshot), animatingDifferences, std::move(completion));
        }
        // Once the window has closed these may be the last references: the main thread lets go of them, as
        // the controller would have, so that closing a window never waits for a rebuild.
        if (library != nullptr || dataSource != nullptr)
            dispatch::DispatchQueue::main()->async(
                [dataSource = std::move(dataSource), library = std::move(library)] {});
    });
}

void LXAlbumViewController::libraryDidChange(const foundation::Notification &notification) {
    // A notification without userInfo, or one whose change info cannot be read, is logged and
    // ignored.
    if (!notification.userInfo) {
        log().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    const std::optional<LXChangeInfo> changes = changeInfoFromUserInfo(*notification.userInfo);
    if (!changes) {
        log().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    if (changes->empty())
        return;
    const auto albums = changes->find("album");
    // Only album or artwork changes matter; an artwork-only change still rebuilds, with no items
    // reloaded.
    if (albums == changes->end() && !changes->contains("artwork"))
        return;
    // The updated albums are reloaded by the same snapshot that moves them: one replay on the main thread.
    std::vector<std::int64_t> updatedAlbums;
    if (albums != changes->end()) {
        // Only updated albums are reloaded; inserts and deletes come through the new list itself.
        if (const auto updated = albums->second.find(vantordb::Database::RowChangeType::update);
            updated != albums->second.end())
            updatedAlbums.assign(updated->second.begin(), updated->second.end());
    }
    // Albums inserted or removed above the visible ones would move them: the album at the top stays where it
    // was on screen. A view at the top of its content stays there, so that albums arriving above (an import
    // into an empty library) show rather than push the view down.
    std::optional<std::pair<std::int64_t, double>> anchor;
    // At scroll value 0 there is no anchor, so the view stays at the top.
    if (collectionView_ != nullptr && dataSource_ != nullptr && collectionView_->verticalScrollBar()->value() > 0) {
        // The anchor is the first visible path in the set's order. For example, a cell top at 1200
        // with the visible top at 1180 records an offset of 20.
        if (const std::set<appkit::IndexPath> visible = collectionView_->indexPathsForVisibleItems();
            !visible.empty()) {
            const std::optional<std::int64_t> album = dataSource_->itemIdentifier(*visible.begin());
            const std::optional<QRectF> frame = collectionView_->frameForItem(*visible.begin());
            if (album && frame)
                anchor = {*album, frame->top() - collectionView_->visibleRect().top()};
        }
    }
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    applySortedAlbums(true, std::move(updatedAlbums), [weak, anchor] {
        if (auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock())) {
            if (anchor)
                self->keepOnScreen(anchor->first, anchor->second);
            // Posted after every rebuild, because selected albums may have moved or gone.
            self->postSelectionDidChange();
        }
    });
}

void LXAlbumViewController::keepOnScreen(std::int64_t album, double offset) {
    const std::optional<appkit::IndexPath> path = dataSource_->indexPath(album);
    // An album that is no longer in the grid leaves the scroll position as it is.
    if (collectionView_ == nullptr || !path)
        return;
    // The items are placed once, where the view scrolls to, not first where the change left it.
    collectionView_->prepareLayout();
    if (collectionView_->collectionViewLayout() == nullptr)
        return;
    const QRectF frame = collectionView_->collectionViewLayout()->frameForItem(*path);
    // For example, a new cell top of 1500 with an offset of 20 scrolls to 1480; the rounding
    // matches the scroll bar's integer value, and an equal value skips a redundant scroll.
    const int top = static_cast<int>(std::lround(frame.top() - offset));
    if (top != static_cast<int>(std::lround(collectionView_->visibleRect().top())))
        collectionView_->verticalScrollBar()->setValue(top);
}

std::vector<std::int64_t> LXAlbumViewController::albumsOf(const std::set<appkit::IndexPath> &paths) const {
    std::vector<std::int64_t> albums;
    albums.reserve(paths.size());
    for (const appkit::IndexPath &path : paths) {
        // Paths that map to no album are skipped, so the result can be shorter than the input.
        if (const std::optional<std::int64_t> album = dataSource_->itemIdentifier(path))
            albums.push_back(*album);
    }
    return albums;
}

void LXAlbumViewController::postSelectionDidChange() {
    if (collectionView_ == nullptr || dataSource_ == nullptr)
        return;
    std::vector<std::int64_t> albums;
    // Sorted so that the notification lists albums in grid order rather than in the set's order.
    for (const appkit::IndexPath &path : sortedIndexPaths(collectionView_->selectionIndexPaths())) {
        if (const std::optional<std::int64_t> album = dataSource_->itemIdentifier(path))
            albums.push_back(*album);
    }
    foundation::NotificationCenter::defaultCenter().post(LXAlbumViewControllerSelectionDidChange(),
                                                         static_cast<const appkit::ViewController *>(this),
                                                         selectionUserInfo(albums));
}

void LXAlbumViewController::scrollSelectionToVisible() {
    if (collectionView_ != nullptr)
        collectionView_->scrollToItems(collectionView_->selectionIndexPaths(),
                                       appkit::CollectionViewScrollPosition::centeredVertically);
}

void LXAlbumViewController::selectAlbums(const std::vector<std::int64_t> &albums, bool animated, bool scroll) {
    (void)animated;
    // Callers must be on the main thread; otherwise this aborts.
    if (!onMainThread())
        fail("LXAlbumViewController::selectAlbums called off the main queue");
    // Loads the view, so that the data source and the collection view exist.
    view();
    std::set<appkit::IndexPath> paths;
    for (std::int64_t album : albums) {
        // Albums that are not in the current snapshot are dropped.
        if (const std::optional<appkit::IndexPath> path = dataSource_->indexPath(album))
            paths.insert(*path);
    }
    // An unchanged selection posts nothing and does not scroll.
    if (paths == collectionView_->selectionIndexPaths())
        return;
    collectionView_->setSelectionIndexPaths(paths);
    if (scroll && !paths.empty())
        collectionView_->scrollToItems({*paths.begin()}, appkit::CollectionViewScrollPosition::centeredVertically);
    // Lists the albums the paths resolve to, which can be fewer than the albums asked for.
    foundation::NotificationCenter::defaultCenter().post(LXAlbumViewControllerSelectionDidChange(),
                                                         static_cast<const appkit::ViewController *>(this),
                                                         selectionUserInfo(albumsOf(paths)));
}

void LXAlbumViewController::selectLibrarySelection() {
    // Only when nothing is selected, so that a selection already on screen is kept.
    if (collectionView_ == nullptr || !collectionView_->selectionIndexPaths().empty())
        return;
    selectAlbums(library_->selectedAlbums(), false, true);
}

void LXAlbumViewController::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    // While the grid is visible, the application's sort-by menu item shows this controller's
    // submenu.
    if (LXAppDelegate *delegate = LXAppDelegate::shared();
        delegate != nullptr && delegate->sortByMenuItem() != nullptr) {
        delegate->sortByMenuItem()->setSubmenu(sortBySubmenu_);
        delegate->sortByMenuItem()->setEnabled(true);
    }
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    // Runs once the group is empty, that is after the first rebuild has been applied, so that the
    // library's selection can find its rows.
    group_->notify(dispatch::DispatchQueue::main(), [weak] {
        if (auto self = std::static_pointer_cast<LXAlbumViewController>(weak.lock()))
            self->selectLibrarySelection();
    });
    // Selection changes are observed only while the grid is visible; the observation captures this
    // directly and is reset on disappearing and in the destructor.
    observation_ = collectionView_->observeSelection([this] { postSelectionDidChange(); });
}

void LXAlbumViewController::viewWillDisappear() {
    appkit::ViewController::viewWillDisappear();
    observation_.reset();
}

void LXAlbumViewController::loadSummaries(std::vector<std::int64_t> albums) {
    // A failure leaves the rest uncached: the items load their own summaries when shown.
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [keys = albumSummaryStatementKeys(*library_), albums = std::move(albums)](vantordb::Database &db) {
            loadAlbumSummaries(db, keys, albums);
        },
        [](const foundation::Result<void> &) {});
}
