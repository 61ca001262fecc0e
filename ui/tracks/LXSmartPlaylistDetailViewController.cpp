#include "ui/tracks/LXSmartPlaylistDetailViewController.h"

#include "ui/tracks/LXTrackViewController.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSingleSmartPlaylistLibrary.h"

#include "platform/appkit/InterfaceRegistry.h"

#include <utility>

namespace {

using Database = vantordb::Database;
using RowChangeType = Database::RowChangeType;

// Lets the last reference that a queue's block locked go on the main queue, where views are taken down.
void releaseOnMainQueue(std::shared_ptr<appkit::ViewController> &&object) {
    if (object) {
        dispatch::DispatchQueue::main()->async([object = std::move(object)]() mutable { object.reset(); });
    }
}

} // namespace

LXSmartPlaylistDetailViewController::LXSmartPlaylistDetailViewController()
    : LXTrackTableControllerBase(
          {.nibName = className,
           .queueName = "SmartPlaylistDetailViewController",
           .autosaveSuffix = "-smart-playlist-detail",
           .prepareStatementsFailure = "Error preparing smart playlist detail view controller statements: %{public}@",
           .missingChangeInfoLevel = oslog::Level::error,
           .missingPlaylistLevel = oslog::Level::error,
           .acceptsFileDrops = false}) {
    // Tracks leave this table only through the contextual command.
    removeActionHandler("delete:");
}

LXSmartPlaylistDetailViewController::~LXSmartPlaylistDetailViewController() = default;

// MARK: - The represented smart playlist

void LXSmartPlaylistDetailViewController::setRepresentedObject(foundation::Value value) {
    const std::optional<std::int64_t> previous = smartPlaylist();
    LXTrackTableControllerBase::setRepresentedObject(std::move(value));
    const std::optional<std::int64_t> current = smartPlaylist();
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    if (!current) {
        snapshotQueue()->async([weak] {
            std::shared_ptr<appkit::ViewController> strong = weak.lock();
            if (strong) {
                static_cast<LXSmartPlaylistDetailViewController &>(*strong).storeSmartPlaylistLibrary(nullptr);
            }
            releaseOnMainQueue(std::move(strong));
        });
        // Queued behind the clear on the same serial queue, so it shows no rows.
        if (isViewLoaded()) {
            reloadSnapshot(false);
        }
        return;
    }
    if (previous == current) {
        return;
    }
    snapshotQueue()->async([weak, library = library(), smartPlaylist = *current] {
        std::shared_ptr<appkit::ViewController> strong = weak.lock();
        if (strong) {
            auto &self = static_cast<LXSmartPlaylistDetailViewController &>(*strong);
            self.storeSmartPlaylistLibrary(std::make_shared<LXSingleSmartPlaylistLibrary>(library, smartPlaylist));
            library->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak] {
                if (const std::shared_ptr<appkit::ViewController> strong = weak.lock();
                    strong && strong->isViewLoaded()) {
                    static_cast<LXSmartPlaylistDetailViewController &>(*strong).reloadSnapshot(false);
                }
            });
        }
        releaseOnMainQueue(std::move(strong));
    });
}

std::shared_ptr<LXSingleSmartPlaylistLibrary> LXSmartPlaylistDetailViewController::smartPlaylistLibrary() const {
    const std::lock_guard guard(smartPlaylistLibraryMutex_);
    return smartPlaylistLibrary_;
}

void LXSmartPlaylistDetailViewController::storeSmartPlaylistLibrary(
    std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary) {
    {
        const std::lock_guard guard(smartPlaylistLibraryMutex_);
        std::swap(smartPlaylistLibrary_, smartPlaylistLibrary);
    }
    // The previous one goes here, outside the lock: its teardown removes its observers.
    smartPlaylistLibrary.reset();
}

std::vector<std::int64_t> LXSmartPlaylistDetailViewController::snapshotTracks(LXLibrary &) {
    const std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary = this->smartPlaylistLibrary();
    if (!smartPlaylistLibrary) {
        return {};
    }
    return smartPlaylistLibrary->library->databaseQueue()->sync(
        [&](Database &db) { return smartPlaylistLibrary->tracks(db); });
}

std::shared_ptr<appkit::ViewController> LXSmartPlaylistDetailViewController::libraryViewControllerCandidate() const {
    // The parent is the playlist browser's split view; the window's library view controller is above it.
    const std::shared_ptr<appkit::ViewController> parent = this->parent();
    return parent ? parent->parent() : nullptr;
}

// MARK: - Change handling

// Inserted tracks are read when they are first shown; an update of this smart playlist's row recomputes its
// entries, and the table is reloaded once that is done.
void LXSmartPlaylistDetailViewController::libraryDidChange(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changes =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changes) {
        log(parameters().missingChangeInfoLevel, "Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    LXLibrary &library = *this->library();
    bool reload = false;
    std::vector<std::int64_t> updated;
    if (const auto trackChanges = changes->find("track"); trackChanges != changes->end()) {
        reload = true;
        const LXTableChanges &changed = trackChanges->second;
        if (const auto deleted = changed.find(RowChangeType::delete_); deleted != changed.end()) {
            cache()->removeValues(deleted->second);
        }
        if (const auto found = changed.find(RowChangeType::update); found != changed.end()) {
            cache()->removeValues(found->second);
            updated.assign(found->second.begin(), found->second.end());
        }
    }
    if (!updated.empty()) {
        library.databaseQueue()->async(
            library.dispatchGroup(), dispatch::DispatchQoS::default_,
            [cache = cache(), key = selectTracksForTrackIDsSQLKey(), updated](Database &db) {
                storeCachedRows(*cache, key, db, updated);
            },
            [](const foundation::Result<void> &result) {
                // The rows are read again, one by one, when their cells are drawn.
                if (result.isFailure()) {
                    oslog::Logger::defaultLog().error("Error refreshing changed tracks: %{public}@", result.error());
                }
            });
    }
    if (const auto smartPlaylists = changes->find("smart_playlist"); smartPlaylists != changes->end()) {
        const std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary = this->smartPlaylistLibrary();
        const auto found = smartPlaylists->second.find(RowChangeType::update);
        if (const std::optional<std::int64_t> represented = smartPlaylist();
            represented && LXChangeRemoves(*changes, "smart_playlist", *represented)) {
            // The next smart playlist made may take the removed one's rowid, and must not be shown through
            // the removed one's library and rows when the browser sets that rowid again. The change may hold
            // that one too, which the browser may represent by now, or the making of the one removed.
            setRepresentedObject(foundation::Value());
            if (library.databaseQueue()->sync(
                    [&](Database &db) { return LXRowIsStored(db, "smart_playlist", *represented); })) {
                setRepresentedObject(foundation::Value(*represented));
            }
        } else if (smartPlaylistLibrary && found != smartPlaylists->second.end() &&
                   found->second.contains(smartPlaylistLibrary->smartPlaylist)) {
            smartPlaylistLibrary->updateAsync(true);
            reload = true;
        }
    }
    if (!reload) {
        return;
    }
    library.dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak = weak_from_this(), updated] {
        if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
            static_cast<LXSmartPlaylistDetailViewController &>(*strong).reloadSnapshotRestoringSelection(updated);
        }
    });
}

// The smart-playlist library rebuilds its table for the new filter or order in the library's group first.
void LXSmartPlaylistDetailViewController::libraryFilterDidChange() {
    reloadWhenLibraryIsIdle();
}

void LXSmartPlaylistDetailViewController::sortOrderDidChange() {
    reloadWhenLibraryIsIdle();
}

void LXSmartPlaylistDetailViewController::reloadWhenLibraryIsIdle() {
    library()->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak = weak_from_this()] {
        if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
            static_cast<LXSmartPlaylistDetailViewController &>(*strong).reloadSnapshot(false);
        }
    });
}

// MARK: - Registration

void registerSmartPlaylistDetailViewController(appkit::InterfaceRegistry &registry) {
    // The same table as the library's, whose interface is registered with it.
    registry.registerView(LXSmartPlaylistDetailViewController::className,
                          [&registry](appkit::ViewController &owner) -> QWidget * {
                              const appkit::InterfaceRegistry::ViewBuilder *builder =
                                  registry.viewBuilder(LXTrackViewController::className);
                              return builder != nullptr ? (*builder)(owner) : nullptr;
                          });
    registry.registerClass(LXSmartPlaylistDetailViewController::className,
                           [] { return std::make_shared<LXSmartPlaylistDetailViewController>(); });
}
