#pragma once

#include "library/LXChangeInfo.h"
#include "library/LXPlaylist.h"
#include "library/QKThrottler.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The process-wide owner of the library database: its one read-write connection and the serial queue on
// which every use of it runs, the recording of committed row changes and the coalesced "collection-changed"
// notification that announces them. Held by std::shared_ptr; the application uses shared().
//
// Row changes are recorded per transaction at the connection: the update hook collects the changed rows of
// the tracked tables, a commit hands them to the next notification and a rollback drops them, so that every
// write made on the queue (through the transactions below, through the queue directly, or in autocommit)
// is announced exactly when it committed.
class LXImporter;

class LXCollection : public std::enable_shared_from_this<LXCollection> {
public:
    using TransactionBlock = std::function<vantordb::Database::TransactionCompletion(vantordb::Database &)>;
    using TransactionResult = foundation::Result<vantordb::Database::TransactionCompletion>;
    using TransactionCompletionHandler = std::function<void(const TransactionResult &)>;

    // The tables whose row changes are announced.
    static constexpr std::string_view trackedTables[] = {"track",    "album",          "artist",        "artwork",
                                                         "playlist", "playlist_entry", "smart_playlist"};

    // Makes the collection's importer. The import module installs it at start-up, so that the library store
    // does not depend on the import; an empty factory removes it.
    using ImporterFactory = std::function<std::shared_ptr<LXImporter>(const std::shared_ptr<LXCollection> &)>;
    static void setImporterFactory(ImporterFactory factory);

    // Made unopened; open() opens it.
    LXCollection();
    ~LXCollection();
    LXCollection(const LXCollection &) = delete;
    LXCollection &operator=(const LXCollection &) = delete;

    // The one collection of the application, made on first use and never released.
    static const std::shared_ptr<LXCollection> &shared();

    // Opens (creating when missing) the library file, sets the connection up and creates the schema, then
    // makes the services, the importer first (when a factory is installed). Throws the error of opening or of
    // the first failing set-up step; a queue made before a set-up failure stays stored and no service is made.
    // The collection must be held by a std::shared_ptr.
    void open(const foundation::URL &url);

    // The set-up of the connection, on the database queue: WAL journal mode (any other answer is an error:
    // the windows read the file while the collection writes), foreign keys, the application id, the
    // recording hooks and the schema in one deferred transaction.
    void configureDatabase(vantordb::Database &db);

    // Creates every table, index, trigger and seed of the library database that is missing; commits.
    static vantordb::Database::TransactionCompletion createSchema(vantordb::Database &db);

    // Null until open() has made it.
    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    // Null until open() has made it, or without an importer factory.
    const std::shared_ptr<LXImporter> &importer() const noexcept { return importer_; }

    // Attaches a library's working database (the "main" database of the library's queue) read-only under
    // the library's short identifier. Blocks on the library's queue and then on the collection's; never
    // call it from either. Throws the library connection's error, DatabaseError "Unable to construct URI
    // filename for library", or SQLite's ATTACH error.
    void attach(vantordb::DatabaseQueue &libraryQueue, const std::string &shortIdentifier);
    // ATTACH '<uri>' AS '<shortIdentifier>'; the URI has its single quotes doubled already. A short
    // identifier of anything but letters, digits and '_' is refused with DatabaseError "Invalid library
    // identifier" before any SQL runs.
    static void attachStatement(vantordb::Database &db, const std::string &uri, const std::string &shortIdentifier);
    // DETACH '<shortIdentifier>', with the same check of the identifier.
    static void detachStatement(vantordb::Database &db, const std::string &shortIdentifier);

    // Stores the least time between two notifications, asynchronously on the database queue, so that a
    // transaction queued earlier is paced with the interval in force before.
    void setChangeNotificationCoalesceInterval(double seconds);
    // The interval in force; on the database queue only.
    double changeNotificationCoalesceInterval() const noexcept { return changeNotificationCoalesceInterval_; }

    // Appends every playlist ordered by sort title, else title, the empty title last. Never throws: a
    // failure is logged and what was read stays appended.
    static void allPlaylistsSortedByTitle(vantordb::Database &db, std::vector<LXPlaylist> &playlists);

    // Transaction blocks that delete rows and everything the schema removes with them; each commits.
    // The text form inserts the SQL unchanged: it must come from the system, never from the user.
    static vantordb::Database::TransactionCompletion deleteTracksInList(const std::string &sql, vantordb::Database &db);
    static vantordb::Database::TransactionCompletion deleteTracks(const std::vector<std::int64_t> &tracks,
                                                                  vantordb::Database &db);
    static vantordb::Database::TransactionCompletion deletePlaylists(const std::vector<std::int64_t> &playlists,
                                                                     vantordb::Database &db);
    static vantordb::Database::TransactionCompletion
    deleteSmartPlaylists(const std::vector<std::int64_t> &smartPlaylists, vantordb::Database &db);
    static vantordb::Database::TransactionCompletion deletePlaylistEntries(const std::vector<std::int64_t> &entries,
                                                                           vantordb::Database &db);

    // Runs the block in a transaction on the database queue and returns its completion; an error is logged
    // and rethrown. Never call it from the database queue.
    vantordb::Database::TransactionCompletion performSynchronousTransaction(vantordb::Database::TransactionType type,
                                                                            const TransactionBlock &block);
    vantordb::Database::TransactionCompletion performSynchronousTransaction(const TransactionBlock &block) {
        return performSynchronousTransaction(vantordb::Database::TransactionType::deferred, block);
    }

    // Returns at once; the block runs in a deferred transaction on the database queue (counted by the
    // group, when given), then the completion, on that queue, with the block's completion or the error.
    void performAsynchronousTransaction(const std::shared_ptr<dispatch::DispatchGroup> &group, TransactionBlock block,
                                        TransactionCompletionHandler completion = nullptr);
    void performAsynchronousTransaction(TransactionBlock block, TransactionCompletionHandler completion = nullptr) {
        performAsynchronousTransaction(nullptr, std::move(block), std::move(completion));
    }

    // The hooks' bodies, on the database queue.
    void recordRowChange(vantordb::Database::RowChangeType change, const std::string &database,
                         const std::string &table, std::int64_t rowid);
    void transactionCommitted();
    void transactionRolledBack() noexcept;

    // The completion of every asynchronous transaction: logs a failure, then calls the caller's completion.
    static void asynchronousTransactionCompleted(const TransactionResult &result,
                                                 const TransactionCompletionHandler &completion);

    // Takes the committed changes (a synchronous hop onto the database queue) and, when there are any,
    // posts "collection-changed" with them on the calling thread. Never call it from the database queue.
    void postCollectionChanged();
    LXChangeInfo takeCollectionChangeInfo();

private:
    struct RecordedChange {
        std::uint8_t table;
        vantordb::Database::RowChangeType change;
        std::int64_t rowid;
    };

    void installHooks(vantordb::Database &db);

    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::shared_ptr<LXImporter> importer_;
    // The fields below are used on the database queue only.
    double changeNotificationCoalesceInterval_ = 0.25;
    // Committed changes not yet announced.
    LXChangeInfo collectionChangeInfo_;
    // The changes of the transaction in progress.
    std::vector<RecordedChange> transactionChanges_;
    const std::shared_ptr<QKThrottler> throttler_;
};
