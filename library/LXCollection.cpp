#include "library/LXCollection.h"

#include "database/DatabaseError.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <mutex>
#include <utility>

using vantordb::Database;

namespace {

// Shared by the log entry and the thrown error, so both carry the same text.
constexpr const char *journalModeWAL = "Unable to set SQLite journaling mode to WAL";

// Short identifiers are made of the hexadecimal digits of a library's UUID; anything else would change
// what the statement does.
void checkShortIdentifier(const std::string &shortIdentifier) {
    // Accepts only ASCII letters, digits and underscores, and rejects the empty string. For
    // example, "a1b2" passes while "a'b" throws, because the identifier is spliced into the quoted
    // name of ATTACH and DETACH.
    const bool valid = !shortIdentifier.empty() && std::ranges::all_of(shortIdentifier, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    if (!valid) {
        throw vantordb::DatabaseError("Invalid library identifier", shortIdentifier);
    }
}

Database::TransactionCompletion deleteRows(const char *sql, const std::vector<std::int64_t> &rowids, Database &db) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
    // All rowids are bound as one array to ?1 and read through carray, so a single statement
    // removes any number of rows. An empty vector matches nothing.
    statement->bindArray(rowids, 1);
    statement->execute();
    return Database::TransactionCompletion::commit;
}

std::mutex &factoryMutex() {
    // Allocated and never freed, so the mutex and the factories outlive static destruction.
    static auto *mutex = new std::mutex;
    return *mutex;
}

LXCollection::ImporterFactory &importerFactory() {
    static auto *factory = new LXCollection::ImporterFactory;
    return *factory;
}

LXCollection::FolderWatcherFactory &folderWatcherFactory() {
    static auto *factory = new LXCollection::FolderWatcherFactory;
    return *factory;
}

LXCollection::StatisticsRecorderFactory &statisticsRecorderFactory() {
    static auto *factory = new LXCollection::StatisticsRecorderFactory;
    return *factory;
}

LXCollection::NotificationManagerFactory &notificationManagerFactory() {
    static auto *factory = new LXCollection::NotificationManagerFactory;
    return *factory;
}

} // namespace

void LXCollection::setImporterFactory(ImporterFactory factory) {
    // The setters and open share this one mutex, so a factory set on another thread is seen either
    // whole or not at all.
    std::lock_guard guard(factoryMutex());
    importerFactory() = std::move(factory);
}

void LXCollection::setFolderWatcherFactory(FolderWatcherFactory factory) {
    std::lock_guard guard(factoryMutex());
    folderWatcherFactory() = std::move(factory);
}

void LXCollection::setStatisticsRecorderFactory(StatisticsRecorderFactory factory) {
    std::lock_guard guard(factoryMutex());
    statisticsRecorderFactory() = std::move(factory);
}

void LXCollection::setNotificationManagerFactory(NotificationManagerFactory factory) {
    std::lock_guard guard(factoryMutex());
    notificationManagerFactory() = std::move(factory);
}

LXCollection::LXCollection()
    : pendingChanges_(std::make_shared<PendingChanges>()),
      throttler_(QKThrottler::create(dispatch::DispatchQueue::global(dispatch::DispatchQoS::utility))) {}

// Blocks still queued on the database queue hold its connection (the queue's asynchronous work keeps it
// alive until it has run): waiting for them lets the connection close before the last release returns, so
// that whatever opens the file next, a collection opened again included, finds it free. A release on the
// database queue itself cannot wait for it.
LXCollection::~LXCollection() {
    // An empty sync returns only after every block queued before it has run.
    if (databaseQueue_ && !dispatch::currentThreadHolds(*databaseQueue_->queue())) {
        databaseQueue_->queue()->sync([] {});
    }
}

const std::shared_ptr<LXCollection> &LXCollection::shared() {
    // A heap-held shared_ptr that is never destroyed, so shared() can return a reference and
    // shared_from_this works inside open.
    static const auto *collection = new std::shared_ptr<LXCollection>(std::make_shared<LXCollection>());
    return *collection;
}

void LXCollection::open(const foundation::URL &url) {
    databaseQueue_ = std::make_shared<vantordb::DatabaseQueue>(
        url, foundation::Bundle::identifierWithSuffix("Collection"), dispatch::DispatchQoS::default_,
        dispatch::DispatchQueue::global(dispatch::DispatchQoS::userInitiated));
    // pendingChanges_ gets the queue before any database work runs, including the hooks installed
    // by configureDatabase.
    pendingChanges_->queue = databaseQueue_->queue();
    // Synchronous, so a failed configuration throws out of open before any helper is made.
    databaseQueue_->sync([this](Database &db) { configureDatabase(db); });

    StatisticsRecorderFactory recorderFactory;
    ImporterFactory factory;
    NotificationManagerFactory notificationFactory;
    FolderWatcherFactory watcherFactory;
    {
        // Copies are taken under the lock and called after it is released. A factory may therefore
        // call a setter without deadlocking, and a concurrent setter cannot swap a factory midway.
        std::lock_guard guard(factoryMutex());
        recorderFactory = statisticsRecorderFactory();
        factory = importerFactory();
        notificationFactory = notificationManagerFactory();
        watcherFactory = folderWatcherFactory();
    }
    if (recorderFactory) {
        // Each helper is made only when its factory was registered; the helpers that are absent
        // stay null.
        statisticsRecorder_ = recorderFactory(shared_from_this());
    }
    if (factory) {
        importer_ = factory(shared_from_this());
    }
    if (notificationFactory) {
        notificationManager_ = notificationFactory(shared_from_this());
    }
    // Last: it starts watching at once, and what it finds goes to the importer.
    if (watcherFactory) {
        folderWatcher_ = watcherFactory(shared_from_this());
    }
}

void LXCollection::configureDatabase(Database &db) {
    const std::string journalMode = db.prepare("PRAGMA journal_mode = WAL;")->front<std::string>();
    if (journalMode != "wal") {
        oslog::Logger::defaultLog().error(journalModeWAL);
        throw vantordb::DatabaseError(journalModeWAL, "journal mode " + journalMode);
    }
    // SQLite keeps foreign keys off per connection unless they are enabled, so this runs on every
    // open.
    db.execute("PRAGMA foreign_keys = ON;");
    // The file of a library of some 100,000 tracks runs to tens of megabytes: within SQLite's default cache
    // of 2 MB a renumbered playlist or an import's updates read the same pages from the file again and again.
    db.execute("PRAGMA cache_size = -32768;");
    db.execute("PRAGMA application_id = 1819634805;");
    // Read before the transaction, so upgradeSchema learns the version the file had when it was
    // opened.
    const auto version = db.prepare("PRAGMA user_version;")->front<std::int64_t>();
    // Installed before the schema work, so the hooks are already in place when creation and
    // upgrade change the file.
    installHooks(db);
    // Creation and upgrade run in one deferred transaction and are committed together.
    db.transaction(Database::TransactionType::deferred, [version](Database &db) {
        createSchema(db);
        upgradeSchema(db, version);
        return Database::TransactionCompletion::commit;
    });
}

void LXCollection::attach(vantordb::DatabaseQueue &libraryQueue, const std::string &shortIdentifier) {
    const foundation::URL fileURL = libraryQueue.sync([](Database &db) { return db.url("main"); });
    foundation::URLComponents components;
    components.scheme = "file";
    components.path = fileURL.path();
    // The SQLite URI parameter mode=ro opens the attached library read-only through the
    // collection's connection.
    components.queryItems = std::vector<foundation::URLQueryItem>{{"mode", "ro"}};
    const std::optional<std::string> uri = components.string();
    if (!uri) {
        throw vantordb::DatabaseError("Unable to construct URI filename for library");
    }
    std::string quoted;
    // Doubles each single quote, so that a path containing it's ends up as it''s inside the quoted
    // literal of ATTACH.
    for (char c : *uri) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    databaseQueue_->sync([&](Database &db) { attachStatement(db, quoted, shortIdentifier); });
}

void LXCollection::attachStatement(Database &db, const std::string &uri, const std::string &shortIdentifier) {
    checkShortIdentifier(shortIdentifier);
    // The identifier becomes the schema name under which this connection reaches the library's
    // tables.
    db.execute("ATTACH '" + uri + "' AS '" + shortIdentifier + "';");
}

void LXCollection::detachStatement(Database &db, const std::string &shortIdentifier) {
    checkShortIdentifier(shortIdentifier);
    db.execute("DETACH '" + shortIdentifier + "';");
}

void LXCollection::setChangeNotificationCoalesceInterval(double seconds) {
    // Written asynchronously on the database queue, so the value takes effect after the work
    // already queued. The weak capture skips the write if the collection is gone by then.
    databaseQueue_->queue()->async([weakCollection = weak_from_this(), seconds] {
        if (const std::shared_ptr<LXCollection> collection = weakCollection.lock()) {
            collection->changeNotificationCoalesceInterval_ = seconds;
        }
    });
}

void LXCollection::allPlaylistsSortedByTitle(Database &db, std::vector<LXPlaylist> &playlists) {
    try {
        // Titles sort by sort_title, else a non-empty title; empty or missing titles go last.
        db.results(
            "SELECT * FROM playlist ORDER BY ifnull(sort_title, iif(length(title) == 0, NULL, title)) ASC NULLS LAST;",
            [&](const vantordb::Row &row) { playlists.emplace_back(row); });
    } catch (...) {
        // Errors are logged and not rethrown; playlists keeps whatever rows were appended before
        // the failure.
        oslog::Logger::defaultLog().error("Error retrieving playlist titles: %{public}@", std::current_exception());
    }
}

Database::TransactionCompletion LXCollection::deleteTracksInList(const std::string &sql, Database &db) {
    // sql is a subquery yielding track ids, inlined as is into IN (...).
    db.execute("DELETE FROM track WHERE id IN (" + sql + ");");
    return Database::TransactionCompletion::commit;
}

Database::TransactionCompletion LXCollection::deleteTracks(const std::vector<std::int64_t> &tracks, Database &db) {
    // Like the three deletes below, this is one carray-bound statement, committed by the enclosing
    // transaction through the returned completion.
    return deleteRows("DELETE FROM track WHERE id IN carray(?1);", tracks, db);
}

Database::TransactionCompletion LXCollection::deletePlaylists(const std::vector<std::int64_t> &playlists,
                                                              Database &db) {
    return deleteRows("DELETE FROM playlist WHERE id IN carray(?1);", playlists, db);
}

Database::TransactionCompletion LXCollection::deleteSmartPlaylists(const std::vector<std::int64_t> &smartPlaylists,
                                                                   Database &db) {
    return deleteRows("DELETE FROM smart_playlist WHERE id IN carray(?1);", smartPlaylists, db);
}

Database::TransactionCompletion LXCollection::deletePlaylistEntries(const std::vector<std::int64_t> &entries,
                                                                    Database &db) {
    return deleteRows("DELETE FROM playlist_entry WHERE id IN carray(?1);", entries, db);
}
