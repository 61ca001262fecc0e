#include "library/LXLibrary.h"

#include "library/LXAlbumSummaryCache.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXCollectionSearch.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"
#include "library/LXTrackSummaryCache.h"

#include "database/DatabaseError.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/log/Logger.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

std::mutex &factoryMutex() {
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

LXLibrary::PlayerControllerFactory &playerControllerFactory() {
    static LXLibrary::PlayerControllerFactory *factory = new LXLibrary::PlayerControllerFactory;
    return *factory;
}

std::string lastGroup(const foundation::UUID &identifier) {
    const std::string text = identifier.uuidString();
    return text.substr(text.size() - 12);
}

std::string doublingSingleQuotes(const std::string &text) {
    std::string quoted;
    for (char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted;
}

} // namespace

std::atomic<void (*)(const LXLibrary &library)> LXLibrary::settingFoundNew{nullptr};

void LXLibrary::setPlayerControllerFactory(PlayerControllerFactory factory) {
    std::lock_guard guard(factoryMutex());
    playerControllerFactory() = std::move(factory);
}

LXLibrary::LXLibrary(Token, std::shared_ptr<LXCollection> collection)
    : identifier(), shortIdentifier(lastGroup(identifier)), collection_(std::move(collection)),
      dispatchGroup_(dispatch::DispatchGroup::create()) {
    auto database = std::make_shared<Database>(workingDatabaseURL(), true);
    databaseQueue_ = std::make_shared<vantordb::DatabaseQueue>(
        std::move(database), foundation::Bundle::identifierWithSuffix("Library." + shortIdentifier),
        dispatch::DispatchQoS::default_);
}

foundation::URL LXLibrary::workingDatabaseURL() const {
    return foundation::FileManager::temporaryDirectory().appendingPathComponent(identifier.uuidString());
}

std::shared_ptr<LXLibrary> LXLibrary::create(std::shared_ptr<LXCollection> collection) {
    if (!collection || !collection->databaseQueue()) {
        throw vantordb::DatabaseError("Error creating library: the library database is not open");
    }
    auto library = std::make_shared<LXLibrary>(Token(), std::move(collection));
    // A failure below releases the library, whose teardown detaches it again and removes its files.

    // The collection's connection reads this file while the window's tables are rebuilt: with write-ahead
    // logging neither side waits for the other or fails busy.
    library->databaseQueue_->sync([](Database &db) {
        const std::string mode = db.prepare("PRAGMA journal_mode = WAL;")->front<std::string>();
        if (mode != "wal") {
            throw vantordb::DatabaseError("Error enabling write-ahead logging for the library working database");
        }
        LXCollectionSearch::registerFunctions(db);
    });
    library->collection_->attach(*library->databaseQueue_, library->shortIdentifier);
    library->attachCollection();

    PlayerControllerFactory factory;
    {
        std::lock_guard guard(factoryMutex());
        factory = playerControllerFactory();
    }
    if (factory) {
        library->playerController_ = factory(library);
    }

    // The shared caches drop what a change makes stale as it is posted, and observers are told in the order
    // they came. Made before this library observes, they are told first: once this library announces the
    // change, no view that reads them on that news can find an entry from before it.
    LXAlbumSummaryCache::shared();
    LXArtistSummaryCache::shared();
    LXPlaylistCache::shared();
    LXSmartPlaylistCache::shared();
    LXTrackSummaryCache::shared();

    LXLibrary *const observer = library.get();
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    library->collectionObservation_ = center.addObserver(
        LXCollectionChanged(), library->collection_.get(),
        [observer](const foundation::Notification &notification) { observer->collectionChanged(notification); });
    library->searchFilterObservation_ =
        center.addObserver(LXSearchFilterChanged(), observer, [observer](const foundation::Notification &notification) {
            observer->searchFilterChanged(notification);
        });

    {
        std::lock_guard guard(library->lock_);
        library->enqueueFilteredCollectionRebuildLocked();
    }
    library->prepareStatements();
    return library;
}

void LXLibrary::attachCollection() {
    const foundation::URL fileURL = collection_->databaseQueue()->sync([](Database &db) { return db.url("main"); });
    foundation::URLComponents components;
    components.scheme = "file";
    components.path = fileURL.path();
    components.queryItems = std::vector<foundation::URLQueryItem>{{"mode", "ro"}};
    const std::optional<std::string> uri = components.string();
    if (!uri) {
        throw vantordb::DatabaseError("Unable to construct URI filename for \"" + fileURL.description() + "\"");
    }
    const std::string sql = "ATTACH '" + doublingSingleQuotes(*uri) + "' AS 'collection';";
    databaseQueue_->sync([&](Database &db) {
        db.execute(sql);
        // Searches read the full-text index and the sizes of its rows at every keystroke: within SQLite's
        // default cache of 2 MB each read would fetch the same pages from the file again.
        db.execute("PRAGMA collection.cache_size = -32768;");
    });
}

// The observations end first, so that no handler runs while the rest goes. Both waits below queue behind
// whatever the two queues still hold, none of which keeps this library alive.
LXLibrary::~LXLibrary() {
    collectionObservation_.reset();
    searchFilterObservation_.reset();

    if (const std::shared_ptr<vantordb::DatabaseQueue> &collectionQueue = collection_->databaseQueue()) {
        try {
            collectionQueue->sync([&](Database &db) { LXCollection::detachStatement(db, shortIdentifier); });
        } catch (...) {
            // Never attached, or already gone: nothing to undo.
        }
    }

    std::optional<std::string> path;
    try {
        path = databaseQueue_->sync([](Database &db) { return db.url("main").path(); });
    } catch (...) {
    }
    if (path && !path->empty()) {
        for (const char *suffix : {"", "-wal", "-shm"}) {
            std::error_code ignored;
            std::filesystem::remove(*path + suffix, ignored);
        }
    }
}

void LXLibrary::announce(const std::string &processName, const std::string &changedName,
                         const std::optional<foundation::Dictionary> &userInfo) {
    foundation::NotificationCenter::defaultCenter().post(processName, this, userInfo);
    dispatchGroup_->notify(dispatch::DispatchQueue::main(), [weakLibrary = weak_from_this(), changedName, userInfo] {
        if (const std::shared_ptr<LXLibrary> library = weakLibrary.lock()) {
            foundation::NotificationCenter::defaultCenter().post(changedName, library.get(), userInfo);
        }
    });
}
