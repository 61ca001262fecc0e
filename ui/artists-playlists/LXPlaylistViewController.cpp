/*
 * Shows the library's playlists and smart playlists as a two-section collection view, and posts
 * the selected containers whenever the selection changes while the view is visible. viewDidLoad
 * prepares statements, configures the view and data source, and builds the first snapshot inside
 * the shared dispatch group; viewWillAppear waits on that group before reselecting. Snapshots are
 * built on the controller's own queue from id lists read synchronously on the library's database
 * queue. Items are filled from the playlist caches when possible; otherwise loadRecord reads the
 * record on the database queue and applies it on the main queue. Library change notifications
 * first refresh cached records for updated rows, then rebuild the snapshot and select any
 * container recorded as newly inserted.
 */
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistViewItem.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXPlaylistCache.h"
#include "library/LXPlaylistLibrary.h"
#include "library/LXSmartPlaylistCache.h"
#include "library/LXSmartPlaylistLibrary.h"
#include "library/LXTypeSelect.h"

#include "platform/appkit/GridLayout.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <QVBoxLayout>

using vantordb::Database;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// A one-column list with fixed row and header heights; items are inset 20 points on the leading
// side and 10 on the trailing side.
std::shared_ptr<appkit::GridLayout> makeLayout() {
    std::shared_ptr<appkit::GridLayout> layout = appkit::GridLayout::list(LXPlaylistViewController::rowHeight);
    layout->setItemInsets({.top = 0, .leading = 20, .bottom = 0, .trailing = 10});
    layout->setHeaderHeight(LXPlaylistViewController::headerHeight);
    return layout;
}

// Completion for database jobs that catch or log their own failures inside the job, so the job
// result itself carries nothing to act on.
void ignoreResult(const foundation::Result<void> &) {}

} // namespace

// What the blocks on the snapshot queue and the library's queue share with the controller; they hold it
// weakly, so a closed window's late work finds nothing.
struct LXPlaylistViewController::Shared {
    std::shared_ptr<dispatch::DispatchQueue> queue = dispatch::DispatchQueue::create(
        foundation::Bundle::identifierWithSuffix("PlaylistViewController.SnapshotQueue"),
        dispatch::DispatchQoS::userInitiated);
    // Entered in viewDidLoad before the first snapshot and left in that snapshot's completion, so
    // viewWillAppear's notify reselects only once the first snapshot has been applied.
    std::shared_ptr<dispatch::DispatchGroup> group = dispatch::DispatchGroup::create();
    std::weak_ptr<DataSource> dataSource;
};

// Each controller gets fresh statement keys, so its prepared statements never collide with another
// controller's on the same database. The action handlers map selector names to methods; delete:
// and editMetadata: ignore their sender.
LXPlaylistViewController::LXPlaylistViewController()
    : appkit::ViewController("LXPlaylistViewController"), selectPlaylistTitleLikeSQLKey(foundation::UUID::make()),
      selectSmartPlaylistTitleLikeSQLKey(foundation::UUID::make()), shared_(std::make_shared<Shared>()) {
    setActionHandler("playDefault:", [this](appkit::Object *sender) { playDefault(sender); });
    setActionHandler("playSelection:", [this](appkit::Object *sender) { playSelection(sender); });
    setActionHandler("selectNowPlaying:", [this](appkit::Object *sender) { selectNowPlaying(sender); });
    setActionHandler("delete:", [this](appkit::Object *) { deleteSelection(); });
    setActionHandler("newPlaylist:", [this](appkit::Object *sender) { newPlaylist(sender); });
    setActionHandler("newSmartPlaylist:", [this](appkit::Object *sender) { newSmartPlaylist(sender); });
    setActionHandler("editMetadata:", [this](appkit::Object *) { editSmartPlaylist(); });
}

LXPlaylistViewController::~LXPlaylistViewController() = default;

// The factory creates the controller inside a std::shared_ptr, which weakSelf's shared_from_this
// depends on.
void LXPlaylistViewController::registerInterface(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXPlaylistViewController", [] { return std::make_shared<LXPlaylistViewController>(); });
}

// Valid only while the controller is owned by a std::shared_ptr. Blocks capture this weak pointer,
// so work finishing after the controller is gone finds nothing and does nothing.
std::weak_ptr<LXPlaylistViewController> LXPlaylistViewController::weakSelf() {
    return std::static_pointer_cast<LXPlaylistViewController>(shared_from_this());
}

std::shared_ptr<dispatch::DispatchQueue> LXPlaylistViewController::queue() const {
    return shared_->queue;
}

const std::shared_ptr<dispatch::DispatchGroup> &LXPlaylistViewController::group() const {
    return shared_->group;
}

void LXPlaylistViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    // With no margins, the collection view fills the whole view.
    layout->setContentsMargins(0, 0, 0, 0);
    collectionView_ = new LXCollectionView(view);
    collectionView_->setAllowsMultipleSelection(true);
    layout->addWidget(collectionView_);
    setView(view);
}

void LXPlaylistViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    // Made here, so that their tables and statements are set up on the library's queue ahead of the
    // statements below and of the first snapshot.
    library_->playlistLibrary();
    library_->smartPlaylistLibrary();
    prepareStatements();
    configureCollectionView();
    configureDataSource();
    // The completion runs even when reloadSnapshot finds the library or data source gone, so every
    // enter here is always balanced by a leave.
    shared_->group->enter();
    reloadSnapshot(false, [group = shared_->group] { group->leave(); });
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    // Passing the library as sender limits this observer to changes from this controller's own
    // library. The block holds the controller weakly, so a closed controller ignores late
    // notifications.
    libraryChangedObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXLibraryChanged(), library_.get(), [weak](const foundation::Notification &notification) {
            if (const auto self = weak.lock())
                self->libraryDidChange(notification);
        });
}

void LXPlaylistViewController::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    // Runs once the group is empty. Since only the first snapshot enters the group, later
    // appearances reselect right away.
    shared_->group->notify(dispatch::DispatchQueue::main(), [weak] {
        if (const auto self = weak.lock())
            self->reselectFirstSelection();
    });
    // Set on every appearance and cleared in viewWillDisappear, so selection notifications are
    // posted only while the view is visible.
    observation_ = collectionView_->observeSelection([weak] {
        if (const auto self = weak.lock())
            self->postSelectionDidChange();
    });
}

void LXPlaylistViewController::viewWillDisappear() {
    appkit::ViewController::viewWillDisappear();
    observation_ = {};
}

// Both queries escape LIKE wildcards with a backslash, so callers must escape literal % and _ in
// their pattern. Ordering by the sorted table's rowid with LIMIT 1 returns the first match in the
// displayed order, not in id order.
void LXPlaylistViewController::prepareStatements() {
    const std::vector<std::pair<foundation::UUID, std::string>> statements{
        {selectPlaylistTitleLikeSQLKey,
         "SELECT playlist_id FROM sorted_playlist JOIN playlist ON playlist_id = playlist.id WHERE title LIKE ?1 "
         "ESCAPE '\\' ORDER BY sorted_playlist.rowid LIMIT 1;"},
        {selectSmartPlaylistTitleLikeSQLKey,
         "SELECT smart_playlist_id FROM sorted_smart_playlist JOIN smart_playlist ON smart_playlist_id = "
         "smart_playlist.id WHERE title LIKE ?1 ESCAPE '\\' ORDER BY sorted_smart_playlist.rowid LIMIT 1;"},
    };
    // Runs in the library's dispatch group and on its queue, so anything queued there after this
    // job can use the keys. A failure is only logged; later lookups by these keys then find no
    // statement.
    library_->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [statements](Database &db) {
            for (const auto &[key, sql] : statements)
                db.prepareStatement(sql, key);
            return Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure())
                log().error("Error preparing playlist view controller statements: %{public}@", result.error());
        });
}

void LXPlaylistViewController::configureCollectionView() {
    collectionView_->registerItem(LXPlaylistViewItem::itemIdentifier(),
                                  [] { return std::make_shared<LXPlaylistViewItem>(); });
    collectionView_->registerSupplementaryView(appkit::collectionElementKindSectionHeader,
                                               LXPlaylistViewHeader::identifier(),
                                               [] { return new LXPlaylistViewHeader; });
    collectionView_->setCollectionViewLayout(makeLayout());
    collectionView_->setDelegate(this);
    collectionView_->setPrefetchDataSource(this);
    // Only drags that carry one of the two track pasteboard types are offered to the collection
    // view as drops.
    collectionView_->registerForDraggedTypes({LXTrackPasteboardType(), LXTracksPasteboardType()});
    collectionView_->setMenu(makeContextMenu());
}

// Shown over an item (menuForItem); its items go to this controller, which validates them.
std::shared_ptr<appkit::Menu> LXPlaylistViewController::makeContextMenu() {
    // Each title is looked up in the bundle's localized strings, with the English text as the key.
    const auto text = [](const char *english) { return foundation::Bundle::localizedString(english); };
    auto menu = appkit::Menu::make();
    menu->addItem(appkit::MenuItem::make(text("New Playlist"), "newPlaylist:"));
    menu->addItem(appkit::MenuItem::make(text("New Smart Playlist"), "newSmartPlaylist:"));
    menu->addItem(appkit::MenuItem::separatorItem());
    menu->addItem(appkit::MenuItem::make(text("Play"), "playSelection:"));
    menu->addItem(appkit::MenuItem::make(text("Edit Smart Playlist…"), "editMetadata:"));
    menu->addItem(appkit::MenuItem::separatorItem());
    menu->addItem(appkit::MenuItem::make(text("Remove"), "delete:"));
    return menu;
}

void LXPlaylistViewController::configureDataSource() {
    // The item and header providers capture the raw controller pointer and are called by the data
    // source while it lays out the view.
    dataSource_ = std::make_shared<DataSource>(
        *collectionView_, [this](appkit::CollectionView &view, const appkit::IndexPath &path,
                                 const LXPlaylistContainer &container) { return makeItem(view, path, container); });
    shared_->dataSource = dataSource_;
    dataSource_->setSupplementaryViewProvider(
        [this](appkit::CollectionView &view, const std::string &kind, const appkit::IndexPath &path) {
            return makeHeader(view, kind, path);
        });
}

// Returns a configured item right away: from the cache on a hit, or as a placeholder with no
// record and no library, filled in later by loadRecord. A wrong item type means the registration
// is broken, which is fatal.
std::shared_ptr<appkit::CollectionViewItem> LXPlaylistViewController::makeItem(appkit::CollectionView &view,
                                                                               const appkit::IndexPath &path,
                                                                               const LXPlaylistContainer &container) {
    auto item =
        std::dynamic_pointer_cast<LXPlaylistViewItem>(view.makeItem(LXPlaylistViewItem::itemIdentifier(), path));
    if (!item) {
        log().fault("Cannot create new LXPlaylistViewItem");
        std::abort();
    }
    // The container is stored on the item so that loadRecord's late result can check whether the
    // item still shows this row.
    item->setRepresentedObject(foundation::Value::object(std::make_shared<const LXPlaylistContainer>(container)));
    if (container.kind == LXPlaylistContainer::Kind::playlist) {
        if (std::optional<LXPlaylist> playlist = LXPlaylistCache::shared().cache->value(container.id)) {
            item->configure(playlist, library_);
            return item;
        }
        item->configure(std::optional<LXPlaylist>(), nullptr);
    } else {
        if (std::optional<LXSmartPlaylist> smartPlaylist = LXSmartPlaylistCache::shared().cache->value(container.id)) {
            item->configure(smartPlaylist, library_);
            return item;
        }
        item->configure(std::optional<LXSmartPlaylist>(), nullptr);
    }
    loadRecord(item, container);
    return item;
}

void LXPlaylistViewController::loadRecord(const std::shared_ptr<LXPlaylistViewItem> &item,
                                          const LXPlaylistContainer &container) {
    QPointer<QWidget> itemView = item->view();
    std::weak_ptr<LXPlaylistViewItem> weakItem = item;
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    // Applied only to an item that still shows the same row: a reused item must not show another's title.
    auto apply = [weak, weakItem, container](auto record) {
        dispatch::DispatchQueue::main()->async([weak, weakItem, container, record = std::move(record)] {
            const auto self = weak.lock();
            const auto item = weakItem.lock();
            if (!self || !item || item->container() != container)
                return;
            item->configure(record, self->library_);
        });
    };
    if (container.kind == LXPlaylistContainer::Kind::playlist) {
        library_->databaseQueue()->async(
            library_->dispatchGroup(), dispatch::DispatchQoS::default_,
            [key = library_->selectPlaylistForPlaylistIDSQLKey, container, apply](Database &db) {
                try {
                    // The cache generation is read before the query and passed to store with the
                    // result.
                    const LXCacheGeneration generation = LXPlaylistCache::shared().cache->generation();
                    db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
                        statement.bind(container.id, 1);
                        statement.results([&](const vantordb::Row &row) {
                            LXPlaylist playlist(row);
                            LXPlaylistCache::shared().store(playlist, generation);
                            apply(std::optional(std::move(playlist)));
                        });
                    });
                } catch (const std::exception &error) {
                    log().error("Error retrieving playlist %d: %{public}@", container.id, std::string(error.what()));
                }
            },
            ignoreResult);
    } else {
        library_->databaseQueue()->async(
            library_->dispatchGroup(), dispatch::DispatchQoS::default_,
            [key = library_->selectSmartPlaylistForSmartPlaylistIDSQLKey, container, apply](Database &db) {
                // Logs its own failure.
                if (std::optional<LXSmartPlaylist> smartPlaylist = smartPlaylistWithID(db, key, container.id))
                    apply(std::move(smartPlaylist));
            },
            ignoreResult);
    }
}

// Returns a header only for the section-header kind. The title follows the section identifier, not
// the section index: because empty sections are left out, the smart-playlist section can be
// section 0. Any section that is not smartPlaylists, including none, is labelled Playlists.
appkit::CollectionViewElement *LXPlaylistViewController::makeHeader(appkit::CollectionView &view,
                                                                    const std::string &kind,
                                                                    const appkit::IndexPath &path) {
    if (kind != appkit::collectionElementKindSectionHeader)
        return nullptr;
    auto *header = dynamic_cast<LXPlaylistViewHeader *>(
        view.makeSupplementaryView(kind, LXPlaylistViewHeader::identifier(), path));
    if (header == nullptr) {
        log().fault("Cannot create new supplementary view");
        std::abort();
    }
    const std::optional<Section> section = dataSource_->sectionIdentifier(path.section);
    header->textField()->setStringValue(section == Section::smartPlaylists ? "Smart Playlists" : "Playlists");
    return header;
}

// The block holds the library and data source weakly. When either is gone, it still calls the
// completion so waiting callers, such as the dispatch group, are released.
void LXPlaylistViewController::reloadSnapshot(bool animatingDifferences, std::function<void()> completion) {
    std::weak_ptr<LXLibrary> weakLibrary = library_;
    std::weak_ptr<DataSource> weakDataSource = dataSource_;
    shared_->queue->async([weakLibrary, weakDataSource, animatingDifferences, completion = std::move(completion)] {
        const std::shared_ptr<LXLibrary> library = weakLibrary.lock();
        std::shared_ptr<DataSource> dataSource = weakDataSource.lock();
        if (!library || !dataSource) {
            if (completion)
                completion();
            return;
        }
        std::vector<std::int64_t> playlists;
        std::vector<std::int64_t> smartPlaylists;
        // Both id lists are read in one synchronous database job, so they come from the same
        // database state, and the snapshot queue waits for the library's queued work before them.
        library->databaseQueue()->sync([&](Database &db) {
            playlists = library->playlistLibrary()->sortedPlaylists(db);
            smartPlaylists = library->smartPlaylistLibrary()->sortedSmartPlaylists(db);
        });
        Snapshot snapshot;
        // Empty lists add no section. For example, playlists [3, 7] with no smart playlists give
        // one section, playlists, holding two items.
        const auto append = [&](const std::vector<std::int64_t> &ids, Section section, auto make) {
            if (ids.empty())
                return;
            std::vector<LXPlaylistContainer> items;
            items.reserve(ids.size());
            for (const std::int64_t id : ids)
                items.push_back(make(id));
            snapshot.appendSections({section});
            snapshot.appendItems(items, section);
        };
        append(playlists, Section::playlists, &LXPlaylistContainer::playlist);
        append(smartPlaylists, Section::smartPlaylists, &LXPlaylistContainer::smartPlaylist);
        dataSource->apply(std::move(snapshot), animatingDifferences, completion);
        // Should the controller have gone meanwhile, the data source's last reference goes on the main queue.
        dispatch::DispatchQueue::main()->async([dataSource = std::move(dataSource)] {});
    });
}

// Empty before the view and data source exist. Paths without an item identifier are skipped.
// Because selectionIndexPaths is an ordered set, containers come in section order, then item
// order.
std::vector<LXPlaylistContainer> LXPlaylistViewController::selectedContainers() {
    std::vector<LXPlaylistContainer> containers;
    if (!collectionView_ || !dataSource_)
        return containers;
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        if (const std::optional<LXPlaylistContainer> container = dataSource_->itemIdentifier(path))
            containers.push_back(*container);
    }
    return containers;
}

void LXPlaylistViewController::postSelectionDidChange() {
    foundation::NotificationCenter::defaultCenter().post(
        LXPlaylistSelectionDidChange(), this,
        foundation::Dictionary{
            {LXPlaylistContainersKey(),
             foundation::Value::object(std::make_shared<const LXPlaylistContainers>(selectedContainers()))}});
}

// animated is ignored. Returns without changes when the container has no row or is already the
// only selected item, so the same selection is not set again and no scroll happens.
void LXPlaylistViewController::selectPlaylistContainer(const LXPlaylistContainer &container, bool animated,
                                                       bool scroll) {
    (void)animated;
    if (!collectionView_ || !dataSource_)
        return;
    const std::optional<appkit::IndexPath> path = dataSource_->indexPath(container);
    if (!path)
        return;
    if (collectionView_->selectionIndexPaths() == std::set<appkit::IndexPath>{*path})
        return;
    collectionView_->setSelectionIndexPaths({*path});
    if (scroll)
        collectionView_->scrollToItems({*path}, appkit::CollectionViewScrollPosition::centeredVertically);
}

// Narrows a multiple selection to its first container and scrolls it to the vertical centre.
void LXPlaylistViewController::reselectFirstSelection() {
    const std::vector<LXPlaylistContainer> containers = selectedContainers();
    if (!containers.empty())
        selectPlaylistContainer(containers.front(), true, true);
}

// Updated playlist and smart-playlist ids have their cached records refreshed first. The list is
// rebuilt only when the change touches the playlist or smart_playlist table at all, whether by
// insert, delete or update. A change that touches only other tables returns after the refresh.
void LXPlaylistViewController::libraryDidChange(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changeInfo) {
        log().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    // Collects only the update ids of the given table; inserted and deleted rows are not cached
    // here.
    const auto updated = [&](std::string_view table) {
        std::vector<std::int64_t> ids;
        if (const auto found = changeInfo->find(table); found != changeInfo->end()) {
            if (const auto rows = found->second.find(Database::RowChangeType::update); rows != found->second.end())
                ids.assign(rows->second.begin(), rows->second.end());
        }
        return ids;
    };
    refreshCachedRecords(updated("playlist"), updated("smart_playlist"));
    if (!changeInfo->contains("playlist") && !changeInfo->contains("smart_playlist"))
        return;
    std::weak_ptr<LXPlaylistViewController> weak = weakSelf();
    reloadSnapshot(true, [weak] {
        // The selection is posted on to the main queue because it touches the view and data
        // source.
        dispatch::DispatchQueue::main()->async([weak] {
            if (const auto self = weak.lock())
                self->selectInsertedContainers();
        });
    });
}

// Each non-empty list becomes one database job covering all its ids; an empty list queues nothing.
void LXPlaylistViewController::refreshCachedRecords(const std::vector<std::int64_t> &playlists,
                                                    const std::vector<std::int64_t> &smartPlaylists) {
    // Ahead of the rebuild on the same serial queue, so the rebuilt rows show the new records.
    const auto refresh = [this](const std::vector<std::int64_t> &ids, const foundation::UUID &key,
                                LXRowHandler (*handler)()) {
        if (ids.empty())
            return;
        library_->databaseQueue()->async(
            library_->dispatchGroup(), dispatch::DispatchQoS::default_,
            [ids, key, handler](Database &db) { loadRowsForIDs(db, key, ids, handler()); }, playlistsPrefetched);
    };
    refresh(playlists, library_->selectPlaylistsForPlaylistIDsSQLKey, &playlistRowHandler);
    refresh(smartPlaylists, library_->selectSmartPlaylistsForSmartPlaylistIDsSQLKey, &smartPlaylistRowHandler);
}

void LXPlaylistViewController::selectInsertedContainers() {
    // A rebuild for an earlier change may read the list before the new row's commit and end without it: the
    // id then waits for the rebuild that the row's own change brings, instead of being lost to this one.
    const auto take = [this](std::optional<std::int64_t> &inserted, LXPlaylistContainer (*make)(std::int64_t)) {
        if (!inserted || !dataSource_ || !dataSource_->indexPath(make(*inserted)))
            return;
        // std::exchange clears the pending id before selecting, so a later rebuild does not select
        // the same container again; the selection scrolls into view without animation.
        selectPlaylistContainer(make(*std::exchange(inserted, std::nullopt)), false, true);
    };
    take(insertedPlaylist_, &LXPlaylistContainer::playlist);
    take(insertedSmartPlaylist_, &LXPlaylistContainer::smartPlaylist);
}
