#pragma once

#include "library/LXAlbumSortOrder.h"
#include "library/LXArtistSortOrder.h"
#include "library/LXCollection.h"
#include "library/LXTrackSortOrder.h"
#include "library/LXUnfairLock.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/UUID.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXAlbumLibrary;
class LXArtistLibrary;
class LXPlayerController;
class LXPlaylistLibrary;
class LXSmartPlaylistLibrary;
class LXTrackLibrary;

// One library window's view of the shared collection: a private working database in the temporary folder,
// attached both ways to the library file, that holds the window's filtered collection, its selection and
// its sorted lists; the window's filter and sort orders; and the two-phase notifications that announce the
// rebuilds of the working tables. Held by std::shared_ptr (create()).
//
// Nothing queued on the library's or the collection's queue keeps the library alive, so its last release
// always happens on the releasing caller's thread; the teardown waits on both queues.
class LXLibrary : public std::enable_shared_from_this<LXLibrary> {
    struct Token {
        explicit Token() = default;
    };

public:
    using Database = vantordb::Database;
    // Makes the window's player controller for a new library and hands the library to it (held weakly).
    // Playback control installs it; without one a library has no player controller.
    using PlayerControllerFactory =
        std::function<std::shared_ptr<LXPlayerController>(const std::shared_ptr<LXLibrary> &)>;
    static void setPlayerControllerFactory(PlayerControllerFactory factory);

    // Makes the library of one window over the open collection. Throws the error of the step that failed:
    // opening the working database, either attachment; a half-made library is torn down again.
    static std::shared_ptr<LXLibrary> create(std::shared_ptr<LXCollection> collection);

    LXLibrary(Token, std::shared_ptr<LXCollection> collection);
    ~LXLibrary();
    LXLibrary(const LXLibrary &) = delete;
    LXLibrary &operator=(const LXLibrary &) = delete;

    const foundation::UUID identifier;
    // The last group of the identifier's canonical string: the schema under which the collection's
    // connection sees the working database.
    const std::string shortIdentifier;

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    const std::shared_ptr<LXCollection> &collection() const noexcept { return collection_; }
    const std::shared_ptr<dispatch::DispatchGroup> &dispatchGroup() const noexcept { return dispatchGroup_; }
    const std::shared_ptr<LXPlayerController> &playerController() const noexcept { return playerController_; }
    // Guards the filter and the sort orders; taken for one access at a time.
    LXUnfairLock &lock() const noexcept { return lock_; }

    // The window's sorted lists: each is made on first use, handed this library (which it holds weakly),
    // and kept for the library's lifetime.
    const std::shared_ptr<LXTrackLibrary> &trackLibrary();
    const std::shared_ptr<LXAlbumLibrary> &albumLibrary();
    const std::shared_ptr<LXArtistLibrary> &artistLibrary();
    const std::shared_ptr<LXPlaylistLibrary> &playlistLibrary();
    const std::shared_ptr<LXSmartPlaylistLibrary> &smartPlaylistLibrary();

    // The working database file: the temporary folder joined with the identifier's canonical string.
    foundation::URL workingDatabaseURL() const;

    // The filter. Writing a different one rebuilds filtered_collection with it, prunes the selection to it
    // and announces the change (Library.process-filter-change, then Library.filter-changed). Of concurrent
    // writes of one value exactly one changes it; the rebuilds are queued in the order of the writes.
    std::optional<std::string> filter() const;
    void setFilter(std::optional<std::string> filter);

    // The sort orders; writing a different one announces it in two phases (of concurrent writes of one value
    // exactly one).
    LXTrackSortOrder trackSortOrder() const;
    void setTrackSortOrder(const LXTrackSortOrder &sortOrder);
    LXAlbumSortOrder albumSortOrder() const;
    void setAlbumSortOrder(const LXAlbumSortOrder &sortOrder);
    LXArtistSortOrder artistSortOrder() const;
    void setArtistSortOrder(const LXArtistSortOrder &sortOrder);
    LXTrackSortOrder smartPlaylistTrackSortOrder() const;
    void setSmartPlaylistTrackSortOrder(const LXTrackSortOrder &sortOrder);

    // The handlers of "collection-changed" (from the collection) and "search-filter-changed" (for this
    // library), observed from creation on.
    void collectionChanged(const foundation::Notification &notification);
    void searchFilterChanged(const foundation::Notification &notification);

    // Replaces filtered_collection by the tracks that pass the filter, inside the caller's transaction on
    // the working connection: commit, or rollback after logging the first error.
    static Database::TransactionCompletion rebuildFilteredCollection(Database &db,
                                                                     const std::optional<std::string> &filter);
    // Brings filtered_collection up to date after a change of the tracks given (rowids of track), inside the
    // caller's transaction: their rows leave it and those that pass the filter come back. A row's rowid is its
    // track's id, in a rebuild as here, so the table holds the rows a rebuild makes, in the same order. Where
    // the update fails it rebuilds the table whole; commit, or rollback after logging the first error.
    static Database::TransactionCompletion updateFilteredCollection(Database &db,
                                                                    const std::optional<std::string> &filter,
                                                                    const std::vector<std::int64_t> &tracks);
    // The text matched against track_fts: the filter as one FTS5 phrase whose last word matches as a
    // prefix, or the filter itself when the user asked for FTS5 syntax.
    static std::string ftsMatchText(const std::string &filter, bool fts5Syntax);

    // For tests of concurrent writes: when set, a write of the filter or of a sort order calls it once it has
    // found its value new and before it stores it. Null in the application.
    static std::atomic<void (*)(const LXLibrary &library)> settingFoundNew;

    // The statements cached on the working connection, by key; prepared at creation.
    // Caching statements.
    const foundation::UUID selectPlaylistForPlaylistIDSQLKey;
    const foundation::UUID selectPlaylistsForPlaylistIDsSQLKey;
    const foundation::UUID selectSmartPlaylistForSmartPlaylistIDSQLKey;
    const foundation::UUID selectSmartPlaylistsForSmartPlaylistIDsSQLKey;
    const foundation::UUID selectArtworkThumbnailsForAlbumIDSQLKey;
    const foundation::UUID selectArtworkThumbnailsForArtistIDSQLKey;
    // Library statements.
    const foundation::UUID selectAlbumSummaryForAlbumIDSQLKey;
    const foundation::UUID selectAlbumSummariesForAlbumIDsSQLKey;
    const foundation::UUID selectArtistSummaryForArtistIDSQLKey;
    const foundation::UUID selectArtistSummariesForArtistIDsSQLKey;
    const foundation::UUID selectTrackSummaryForTrackIDSQLKey;
    const foundation::UUID selectTrackSummariesForTrackIDsSQLKey;
    const foundation::UUID selectTracksOnAlbumsSQLKey;
    const foundation::UUID selectAlbumsAndTracksForArtistsSQLKey;
    const foundation::UUID selectTrackIDForPlaylistEntryIDSQLKey;
    const foundation::UUID selectPlaylistIDForPlaylistEntryIDSQLKey;
    // Search statement.
    const foundation::UUID selectArtworkThumbnailsForTrackIDSQLKey;
    // Selection statements.
    const foundation::UUID insertTracksInSelectionSQLKey;
    const foundation::UUID deleteTracksFromSelectionSQLKey;
    const foundation::UUID deleteSelectionSQLKey;
    const foundation::UUID insertTracksForPlaylistEntriesInSelectionSQLKey;
    const foundation::UUID deleteTracksForPlaylistEntriesFromSelectionSQLKey;
    const foundation::UUID deleteTracksForAlbumsFromSelectionSQLKey;
    const foundation::UUID insertTracksForArtistsInSelectionSQLKey;
    const foundation::UUID deleteTracksForArtistsFromSelectionSQLKey;
    const foundation::UUID findSelectedAlbumsSQLKey;
    const foundation::UUID findSelectedArtistsSQLKey;
    const foundation::UUID findSelectedTracksSQLKey;

    // The track, respectively playlist, of a playlist entry; nothing when there is no such entry or after
    // logging an error. On the library's queue.
    std::optional<std::int64_t> trackID(std::int64_t playlistEntry, Database &db) const;
    std::optional<std::int64_t> playlistID(std::int64_t playlistEntry, Database &db) const;

    // The selection. The reads wait on the library's queue (never call them from it) and log an error,
    // answering the ids read before it. The writes are queued in the dispatch group; a write that fails
    // changes nothing, is logged, and marks the selection stale until the next successful replacement.
    std::vector<std::int64_t> selectedTracks();
    std::vector<std::int64_t> selectedAlbums();
    std::vector<std::int64_t> selectedArtists();
    void selectTracks(std::vector<std::int64_t> tracks, bool emptyFirst = true);
    void selectTracksForPlaylistEntries(std::vector<std::int64_t> entries, bool emptyFirst = true);
    void deselectTracks(std::vector<std::int64_t> tracks);
    void deselectTracksForAlbums(std::vector<std::int64_t> albums);
    void deselectTracksForArtists(std::vector<std::int64_t> artists);
    void clearSelection();

    // Runs `submit` on the library's queue, in its group, after every selection write queued before: a
    // command that reads the selection on the collection's queue submits its transaction from there, so it
    // reads the rows the user selected last rather than those a queued write is about to replace.
    void submitAfterSelectionWrites(std::function<void()> submit);

    // Deletes the selected tracks from the collection, after every selection write queued before, then
    // empties the selection. A stale selection, or one that cannot be read whole, deletes nothing.
    void deleteSelectedTracks();

    // Deletes from the collection the tracks of the albums (apparent artists) that the window shows once
    // the rebuilds queued before have run, then removes those tracks from the selection.
    void deleteAlbums(std::vector<std::int64_t> albums);
    void deleteArtists(std::vector<std::int64_t> artists);

    // Runs the body on the collection's queue with an SQL fragment naming the selected tracks (their ids
    // written in decimal, for "IN (...)"), read after every selection write queued before, and hands its
    // value or error to the completion there. A stale selection is logged and runs nothing: the completion
    // receives the empty value (Value{}: no metadata, no files); a selection that cannot be read whole is
    // logged and its error handed to the completion. Either way the completion runs once, on the
    // collection's queue.
    template <typename Value>
    using SelectedTracksBody = std::function<Value(const std::string &trackIDs, Database &db)>;
    template <typename Value>
    using SelectedTracksCompletion = std::function<void(const foundation::Result<Value> &result)>;

    template <typename Value>
    void metadataForSelectedTracks(SelectedTracksBody<Value> body, SelectedTracksCompletion<Value> completion) {
        performWithSelectedTracks(bodyWithCompletion(std::move(body), std::move(completion)));
    }
    template <typename Value>
    void reloadMetadataForSelectedTracks(SelectedTracksBody<Value> body, SelectedTracksCompletion<Value> completion) {
        performWithSelectedTracks(bodyWithCompletion(std::move(body), std::move(completion)));
    }

private:
    // State that only tasks on the library's queue touch; they share it without holding the library.
    struct SelectionState {
        bool stale = false;
    };

    // A runner's work on the collection's queue: the body and its completion, or the completion alone with
    // the empty value (a null error) or an error.
    struct CollectionWork {
        std::function<void(const std::string &trackIDs, Database &db)> perform;
        std::function<void(std::exception_ptr error)> complete;
    };

    template <typename Value>
    requires std::default_initializable<Value>
    static CollectionWork bodyWithCompletion(SelectedTracksBody<Value> body,
                                             SelectedTracksCompletion<Value> completion) {
        auto shared = std::make_shared<const SelectedTracksCompletion<Value>>(std::move(completion));
        return {[body = std::move(body), shared](const std::string &trackIDs, Database &db) {
                    (*shared)(foundation::Result<Value>::capturing([&] { return body(trackIDs, db); }));
                },
                [shared](std::exception_ptr error) {
                    (*shared)(error ? foundation::Result<Value>::failure(std::move(error))
                                    : foundation::Result<Value>(Value{}));
                }};
    }

    // Compares the setting with the value and, when `differs` says they differ, stores the value and runs
    // `stored`, all under one hold of the lock: two writes of one value cannot both find it new and both
    // announce it. Answers whether it stored.
    template <typename Setting, typename Differs, typename Stored>
    bool storeIfNew(Setting &setting, const Setting &value, Differs differs, Stored stored) {
        std::lock_guard guard(lock_);
        if (!differs(setting, value)) {
            return false;
        }
        if (const auto foundNew = settingFoundNew.load(std::memory_order_acquire)) {
            foundNew(*this);
        }
        setting = value;
        stored();
        return true;
    }

    void attachCollection();
    void prepareStatements();
    // Queues the rebuild of filtered_collection with the current filter; called with the lock held, so that
    // rebuilds reach the queue in the order of the filter's writes.
    void enqueueFilteredCollectionRebuildLocked();
    // The same for a change of the tracks given, which updates the table instead where it can.
    void enqueueFilteredCollectionUpdateLocked(std::vector<std::int64_t> tracks);
    // Posts the first phase now and the second on the main queue once the dispatch group is empty.
    void announce(const std::string &processName, const std::string &changedName,
                  const std::optional<foundation::Dictionary> &userInfo = std::nullopt);
    // A selection write in a deferred transaction in the group: the failure message and the stale mark on
    // failure; a successful replacement clears the mark.
    static void enqueueSelectionWrite(vantordb::DatabaseQueue &queue,
                                      const std::shared_ptr<dispatch::DispatchGroup> &group,
                                      const std::shared_ptr<SelectionState> &state,
                                      std::function<void(Database &)> write, const char *failureMessage, bool replaces);
    void enqueueSelectionWrite(std::function<void(Database &)> write, const char *failureMessage, bool replaces) {
        enqueueSelectionWrite(*databaseQueue_, dispatchGroup_, selectionState_, std::move(write), failureMessage,
                              replaces);
    }
    // Deletes from the collection, in the group, the tracks that the working-database query names by the
    // ids bound to carray(?1), then removes them from the selection.
    void deleteFilteredTracks(const char *selectTracks, std::vector<std::int64_t> ids, const char *deselectMessage);
    void performWithSelectedTracks(CollectionWork work);

    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    const std::shared_ptr<LXCollection> collection_;
    mutable LXUnfairLock lock_;
    const std::shared_ptr<dispatch::DispatchGroup> dispatchGroup_;
    std::shared_ptr<LXPlayerController> playerController_;

    // Guarded by lock_.
    std::optional<std::string> filter_;
    LXAlbumSortOrder albumSortOrder_{LXAlbumSortColumn::artist, true};
    LXTrackSortOrder trackSortOrder_{LXTrackSortColumn::album, true};
    LXArtistSortOrder artistSortOrder_{LXArtistSortColumn::name, true};
    LXTrackSortOrder smartPlaylistTrackSortOrder_{LXTrackSortColumn::smartPlaylist, true};

    const std::shared_ptr<SelectionState> selectionState_ = std::make_shared<SelectionState>();

    // A sub-library made once, on first use, from whichever thread asks first.
    template <typename SubLibrary>
    struct Lazy {
        std::once_flag made;
        std::shared_ptr<SubLibrary> library;
    };
    template <typename SubLibrary>
    const std::shared_ptr<SubLibrary> &subLibrary(Lazy<SubLibrary> &lazy);
    Lazy<LXTrackLibrary> trackLibrary_;
    Lazy<LXAlbumLibrary> albumLibrary_;
    Lazy<LXArtistLibrary> artistLibrary_;
    Lazy<LXPlaylistLibrary> playlistLibrary_;
    Lazy<LXSmartPlaylistLibrary> smartPlaylistLibrary_;

    foundation::ObserverToken collectionObservation_;
    foundation::ObserverToken searchFilterObservation_;
};
