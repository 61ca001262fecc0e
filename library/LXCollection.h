#pragma once

#include "library/LXChangeInfo.h"
#include "library/LXMetadata.h"
#include "library/LXPlaylist.h"
#include "library/QKThrottler.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KMRAudioFile;
class LXFolderWatcher;
class LXImporter;
class LXNotificationManager;
class LXStatisticsRecorder;

// The process-wide owner of the library database: its one read-write connection and the serial queue on
// which every use of it runs, the recording of committed row changes and the coalesced "collection-changed"
// notification that announces them. Held by std::shared_ptr; the application uses shared().
//
// Row changes are recorded per transaction at the connection: the update hook collects the changed rows of
// the tracked tables, a commit hands them to the next notification and a rollback drops them, so that every
// write made on the queue (through the transactions below, through the queue directly, or in autocommit)
// is announced exactly when it committed.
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
    // Makes the collection's folder watcher, installed likewise.
    using FolderWatcherFactory = std::function<std::shared_ptr<LXFolderWatcher>(const std::shared_ptr<LXCollection> &)>;
    static void setFolderWatcherFactory(FolderWatcherFactory factory);
    // Makes the collection's statistics recorder, installed likewise by playback.
    using StatisticsRecorderFactory =
        std::function<std::shared_ptr<LXStatisticsRecorder>(const std::shared_ptr<LXCollection> &)>;
    static void setStatisticsRecorderFactory(StatisticsRecorderFactory factory);
    // Makes the collection's track notification manager, installed likewise by the application.
    using NotificationManagerFactory =
        std::function<std::shared_ptr<LXNotificationManager>(const std::shared_ptr<LXCollection> &)>;
    static void setNotificationManagerFactory(NotificationManagerFactory factory);

    // Made unopened; open() opens it.
    LXCollection();
    ~LXCollection();
    LXCollection(const LXCollection &) = delete;
    LXCollection &operator=(const LXCollection &) = delete;

    // The one collection of the application, made on first use and never released.
    static const std::shared_ptr<LXCollection> &shared();

    // Opens (creating when missing) the library file, sets the connection up and creates the schema, then
    // makes the services (each when its factory is installed): the statistics recorder, the importer, the track
    // notification manager, and the folder watcher last. Throws
    // the error of opening or of the first failing set-up step; a queue made before a set-up failure stays stored and
    // no service is made. The collection must be held by a std::shared_ptr.
    void open(const foundation::URL &url);

    // The set-up of the connection, on the database queue: WAL journal mode (any other answer is an error:
    // the windows read the file while the collection writes), foreign keys, the application id, the
    // recording hooks and the schema, made or upgraded, in one deferred transaction.
    void configureDatabase(vantordb::Database &db);

    // Creates every table, index, trigger and seed of the library database that is missing; commits.
    static vantordb::Database::TransactionCompletion createSchema(vantordb::Database &db);

    // The version of the schema, kept as the file's user_version: 0 for a library written before versions
    // were kept, 1 once its full-text table indexes prefixes, 2 once renamed albums, artists, composers and
    // genres are renamed in the full-text rows too.
    static constexpr std::int64_t schemaVersion = 2;
    // Brings the schema of a library of an earlier version up to this one and records the version; a library
    // of this or a later version is left as it is. Inside the caller's transaction; throws the first error.
    static void upgradeSchema(vantordb::Database &db, std::int64_t version);

    // Null until open() has made it.
    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    // Null until open() has made it, or without an importer factory.
    const std::shared_ptr<LXImporter> &importer() const noexcept { return importer_; }
    // Null until open() has made it, or without a folder watcher factory.
    const std::shared_ptr<LXFolderWatcher> &folderWatcher() const noexcept { return folderWatcher_; }
    // Null until open() has made it, or without a statistics recorder factory.
    const std::shared_ptr<LXStatisticsRecorder> &statisticsRecorder() const noexcept { return statisticsRecorder_; }
    // Null until open() has made it, or without a notification manager factory.
    const std::shared_ptr<LXNotificationManager> &notificationManager() const noexcept { return notificationManager_; }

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

    // Editing metadata. The text trackIDs names the edited tracks as an SQL operand list for "IN (...)": track
    // ids in decimal, or a sub-select. It goes into the SQL unchanged, so it must come from the system (the
    // library's runners make it), never from the user.

    // The two change sets of an edit: the tags and the artwork. Null in the empty result of a runner.
    struct CommonMetadata {
        std::shared_ptr<LXTagMetadata> metadata;
        std::shared_ptr<LXArtworkMetadata> artwork;
    };

    // What the named tracks share, read from their rows: each tag key holds the value every track has, or
    // LXMetadataMultipleValues where they differ (a missing value is a value of its own), and no entry
    // where none has one; the ReplayGain and playback-time values are floats. The artwork record holds the
    // images linked to every named track. No changes in either. On the collection's queue; throws the
    // database error.
    static CommonMetadata commonMetadata(const std::string &trackIDs, vantordb::Database &db);

    // Writes the changes of both records into the named tracks' rows, their name, album and artwork rows,
    // all or nothing inside one savepoint of the caller's transaction; throws the database error (after
    // rolling the savepoint back). The records are only read.
    static void applyMetadataChangesInSavepoint(vantordb::Database &db, const LXTagMetadata &metadata,
                                                const LXArtworkMetadata &artwork, const std::string &trackIDs);
    static vantordb::Database::SavepointCompletion applyMetadataChanges(vantordb::Database &db,
                                                                        const LXTagMetadata &metadata,
                                                                        const std::string &trackIDs,
                                                                        const LXArtworkMetadata &artwork);

    // Receives each error of a save or a reload: a failed database write, a track whose file cannot be found,
    // a file that cannot be written. Called once per error, from several threads at once; it must not throw.
    using MetadataErrorHandler = std::function<void(std::exception_ptr error)>;

    // Saves an edit, the editor's or the ReplayGain store's: nothing when neither record has changes;
    // otherwise an asynchronous transaction applies them (a failure logged by the transaction's completion)
    // and then metadataChangesCommitted writes them into the files. The records must not change until the
    // files are written. The group, when given, counts the save until it has ended: its last file written
    // and every error handed over, or the save stopped.
    void saveMetadataChanges(std::shared_ptr<LXTagMetadata> metadata, std::shared_ptr<LXArtworkMetadata> artwork,
                             std::string trackIDs, MetadataErrorHandler errorHandler,
                             const std::shared_ptr<dispatch::DispatchGroup> &group = nullptr);

    // The completion of a save, on the database queue: a failed transaction is logged and handed to the
    // handler; after a commit the tracks' files are found (trackURLs) and written (writeMetadataChangesToFiles).
    void metadataChangesCommitted(const TransactionResult &result, std::string trackIDs,
                                  std::shared_ptr<LXTagMetadata> metadata, std::shared_ptr<LXArtworkMetadata> artwork,
                                  MetadataErrorHandler errorHandler);

    // The files of the named tracks, found track by track through their bookmarks, and the error of each
    // track whose file cannot be found (logged here): ENOENT with the row's URL for a track without a
    // bookmark, the resolution's error for one whose file is gone. A stale bookmark is renewed, with the
    // URL, in the track's row, outside any transaction. On the database queue; throws the database error.
    struct TrackURLs {
        std::vector<foundation::URL> urls;
        std::vector<std::exception_ptr> errors;
    };
    static TrackURLs trackURLs(const std::string &trackIDs, vantordb::Database &db);

    // The completion of the file lookup of a save, on the database queue: the failed lookup and each track
    // without a file go to the handler; the files are then written in parallel in one work item on the
    // global user-initiated queue, each by writeMetadataChangesToFile.
    static void writeMetadataChangesToFiles(const foundation::Result<TrackURLs> &result,
                                            std::shared_ptr<const LXTagMetadata> metadata,
                                            std::shared_ptr<const LXArtworkMetadata> artwork,
                                            MetadataErrorHandler errorHandler);
    // Writes file `index`; its failure is logged and handed to the handler, never thrown.
    static void writeMetadataChangesToFile(std::size_t index, const std::vector<foundation::URL> &urls,
                                           const LXTagMetadata &metadata, const LXArtworkMetadata &artwork,
                                           const MetadataErrorHandler &errorHandler) noexcept;
    // Opens the file and writes the changes into it; throws foundation::NSErrorException.
    static void writeMetadataChanges(const LXTagMetadata &metadata, const LXArtworkMetadata &artwork,
                                     const foundation::URL &url);
    // Sets every changed tag, removes the pictures of removed images (by the hash of their bytes, of any
    // type) and attaches the added images as pictures of type 0, then writes the file.
    static void writeMetadataChanges(const LXTagMetadata &metadata, const LXArtworkMetadata &artwork,
                                     KMRAudioFile &file);

    // The completion of the file lookup of a reload: the failed lookup and each track without a file go to
    // the handler on the main queue; the files found are imported again (reimportTracks) on the global
    // user-initiated queue.
    static void reloadMetadataCompleted(const foundation::Result<TrackURLs> &result,
                                        const std::shared_ptr<LXCollection> &collection,
                                        MetadataErrorHandler errorHandler);

    // Hands the files to the importer, which updates their tracks from what the files hold. The importer is
    // reached through the reimporter that the application installs (an empty one removes it); without one
    // the reload is logged as failed.
    using TrackReimporter =
        std::function<void(const std::shared_ptr<LXCollection> &collection, const std::vector<foundation::URL> &urls)>;
    static void setTrackReimporter(TrackReimporter reimporter);
    static void reimportTracks(const std::shared_ptr<LXCollection> &collection,
                               const std::vector<foundation::URL> &urls);

    // The hooks' bodies, on the database queue.
    void recordRowChange(vantordb::Database::RowChangeType change, const std::string &database,
                         const std::string &table, std::int64_t rowid);
    void transactionCommitted();
    void transactionRolledBack() noexcept;

    // The completion of every asynchronous transaction: logs a failure, then calls the caller's completion.
    static void asynchronousTransactionCompleted(const TransactionResult &result,
                                                 const TransactionCompletionHandler &completion);

private:
    struct RecordedChange {
        std::uint8_t table;
        vantordb::Database::RowChangeType change;
        std::int64_t rowid;
    };

    // The committed changes not yet announced, in the order they were made, shared with the coalesced post
    // so that the post never holds the collection: a post that held it would, when the owner let go of the
    // collection meanwhile, end it on the post's thread after its observers, the connection still open on
    // the file after the owner's release had returned.
    struct PendingChanges {
        // The database queue's dispatch queue, set by open() before any hook can run; `committed` is used
        // on it only.
        std::shared_ptr<dispatch::DispatchQueue> queue;
        std::vector<RecordedChange> committed;
    };

    void installHooks(vantordb::Database &db);
    // Takes the committed changes (a synchronous hop onto the database queue), files them by table and kind
    // and, when there are any and the collection still exists, posts "collection-changed" with them, as
    // posted by `object`, on the calling thread. Never call it from the database queue.
    static void postCollectionChanged(PendingChanges &pending, const std::weak_ptr<LXCollection> &collection,
                                      const void *object);
    static LXChangeInfo takeCollectionChangeInfo(PendingChanges &pending);

    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::shared_ptr<LXImporter> importer_;
    std::shared_ptr<LXFolderWatcher> folderWatcher_;
    std::shared_ptr<LXStatisticsRecorder> statisticsRecorder_;
    std::shared_ptr<LXNotificationManager> notificationManager_;
    // The fields below are used on the database queue only.
    double changeNotificationCoalesceInterval_ = 0.25;
    const std::shared_ptr<PendingChanges> pendingChanges_;
    // The changes of the transaction in progress.
    std::vector<RecordedChange> transactionChanges_;
    const std::shared_ptr<QKThrottler> throttler_;
};
