#include "ui/tracks/LXSmartPlaylistDetailViewController.h"

#include "ui/tracks/LXTrackViewController.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSingleSmartPlaylistLibrary.h"
#include "library/LXSmartPlaylistLibrary.h"
#include "library/sources/LXTrackSource.h"

#include "playback/LXPlayerController.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/dispatch/DispatchGroup.h"

namespace {

using Database = vantordb::Database;

const oslog::Logger &logger() {
    return oslog::Logger::defaultLog();
}

} // namespace

LXSmartPlaylistDetailViewController::LXSmartPlaylistDetailViewController()
    : LXTrackTableControllerBase(
          {.nibName = className,
           .queueName = "SmartPlaylistDetailViewController",
           .autosaveSuffix = "-smart-playlist-detail",
           .prepareStatementsFailure = "Error preparing smart playlist detail view controller statements: %{public}@",
           .missingChangeInfoLevel = oslog::Level::error,
           .missingPlaylistLevel = oslog::Level::error}) {
    // Tracks leave a smart playlist through its rules, not through this table.
    removeActionHandler("delete:");
}

std::shared_ptr<LXSingleSmartPlaylistLibrary> LXSmartPlaylistDetailViewController::smartPlaylistLibrary() const {
    std::lock_guard guard(holder_->mutex);
    return holder_->library;
}

void LXSmartPlaylistDetailViewController::setRepresentedObject(foundation::Value value) {
    const std::optional<std::int64_t> previous = smartPlaylist();
    LXTrackTableControllerBase::setRepresentedObject(std::move(value));
    const std::optional<std::int64_t> next = smartPlaylist();
    if (next && previous == next)
        return;
    // Every store, the clear included, on the snapshot queue in the order of the changes: a change's block
    // that runs late can no longer bring back a smart playlist the user has left.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    snapshotQueue()->async([holder = holder_, library = library(), next, weak] {
        std::shared_ptr<LXSingleSmartPlaylistLibrary> made =
            next ? std::make_shared<LXSingleSmartPlaylistLibrary>(library, *next) : nullptr;
        {
            std::lock_guard guard(holder->mutex);
            holder->library.swap(made);
        }
        // The one replaced goes here, outside the lock.
        made.reset();
        if (next) {
            library->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak] {
                if (const std::shared_ptr<appkit::ViewController> strong = weak.lock();
                    strong && strong->isViewLoaded())
                    static_cast<LXSmartPlaylistDetailViewController &>(*strong).reloadSnapshot(false);
            });
        }
    });
    // Queued behind the clear, this reload finds no smart playlist.
    if (!next && isViewLoaded())
        reloadSnapshot(false);
}

void LXSmartPlaylistDetailViewController::viewDidLoad() {
    LXTrackTableControllerBase::viewDidLoad();
    // Nothing is dropped on a smart playlist's tracks.
    tableView()->registerForDraggedTypes({});
    smartPlaylistObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXLibraryChanged(), library().get(),
        [this](const foundation::Notification &notification) { smartPlaylistDidChange(notification); });
}

// An update of the smart playlist's own row (its rules) recomputes its entries, then the rows reload.
void LXSmartPlaylistDetailViewController::smartPlaylistDidChange(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changes =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changes)
        return;
    const auto rows = changes->find("smart_playlist");
    const std::shared_ptr<LXSingleSmartPlaylistLibrary> smart = smartPlaylistLibrary();
    if (rows == changes->end() || smart == nullptr)
        return;
    const auto updated = rows->second.find(Database::RowChangeType::update);
    if (updated == rows->second.end() || !updated->second.contains(smart->smartPlaylist))
        return;
    smart->updateAsync(true);
    // A change with track rows reloads through the base already.
    if (!changes->contains("track"))
        reloadWhenLibraryIsIdle();
}

void LXSmartPlaylistDetailViewController::reloadWhenLibraryIsIdle() {
    library()->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak = weak_from_this()] {
        if (const std::shared_ptr<appkit::ViewController> strong = weak.lock())
            static_cast<LXSmartPlaylistDetailViewController &>(*strong).reloadSnapshot(false);
    });
}

// The smart-playlist library rebuilds its table for the new filter or order in the library's group: the rows
// reload after it, and the library's selection is not put back.
void LXSmartPlaylistDetailViewController::libraryFilterDidChange() {
    reloadWhenLibraryIsIdle();
}

void LXSmartPlaylistDetailViewController::sortOrderDidChange() {
    reloadWhenLibraryIsIdle();
}

std::vector<std::int64_t> LXSmartPlaylistDetailViewController::snapshotTracks(LXLibrary &library) {
    const std::shared_ptr<LXSingleSmartPlaylistLibrary> smart = smartPlaylistLibrary();
    if (smart == nullptr)
        return {};
    return library.databaseQueue()->sync([&](Database &db) { return smart->tracks(db); });
}

LXTrackSortOrder LXSmartPlaylistDetailViewController::librarySortOrder(LXLibrary &library) const {
    return library.smartPlaylistTrackSortOrder();
}

void LXSmartPlaylistDetailViewController::setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) {
    library.setSmartPlaylistTrackSortOrder(order);
}

const std::string &LXSmartPlaylistDetailViewController::sortOrderChangedNotification() const {
    return LXLibrarySmartPlaylistSortOrderChanged();
}

void LXSmartPlaylistDetailViewController::sortTracksByPlaylistOrder() {
    library()->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::smartPlaylist, true});
}

std::shared_ptr<LXTrackSource> LXSmartPlaylistDetailViewController::trackSourceStartingAt(std::int64_t track) {
    const std::optional<std::int64_t> smartPlaylist = this->smartPlaylist();
    if (!smartPlaylist)
        return nullptr;
    try {
        return library()->smartPlaylistLibrary()->trackSource(*smartPlaylist, track);
    } catch (...) {
        logger().error("Error instantiating track source for smart playlist %d: %{public}@", *smartPlaylist,
                       std::current_exception());
        return nullptr;
    }
}

void LXSmartPlaylistDetailViewController::playDefault(appkit::Object *) {
    const std::optional<std::int64_t> smartPlaylist = this->smartPlaylist();
    if (!smartPlaylist)
        return;
    const appkit::IndexSet rows = tableView()->selectedRowIndexes();
    library()->playerController()->playSmartPlaylist(*smartPlaylist,
                                                     rows.empty() ? std::nullopt : trackOfRow(*rows.begin()));
}

void LXSmartPlaylistDetailViewController::playSelection(appkit::Object *) {
    const std::optional<std::int64_t> smartPlaylist = this->smartPlaylist();
    const appkit::IndexSet rows = tableView()->selectedRowIndexes();
    if (!smartPlaylist || rows.empty())
        return;
    if (const std::optional<std::int64_t> track = trackOfRow(*rows.begin()))
        library()->playerController()->playSmartPlaylist(*smartPlaylist, track);
}

void registerSmartPlaylistDetailViewController(appkit::InterfaceRegistry &registry) {
    // The same table as the library's track table.
    registry.registerView(LXSmartPlaylistDetailViewController::className, [](appkit::ViewController &owner) {
        const appkit::InterfaceRegistry::ViewBuilder *table =
            appkit::InterfaceRegistry::shared().viewBuilder(LXTrackViewController::className);
        return table != nullptr ? (*table)(owner) : nullptr;
    });
    registry.registerClass(LXSmartPlaylistDetailViewController::className,
                           [] { return std::make_shared<LXSmartPlaylistDetailViewController>(); });
}
