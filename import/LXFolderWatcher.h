#pragma once

#include "import/QKFileSystemEvent.h"
#include "import/QKFileSystemEventStream.h"

#include "database/Database.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class LXCollection;

// Keeps the collection in step with the watch folders (the user default "LXWatchFolderPaths"), while the
// application runs and across launches.
//
// One file-system event stream watches the folders; each batch of events becomes imports, deletions and
// renames of tracks, and the id of the batch's last event is stored under "last_fs_event_id" so that the next
// stream resumes after it. The stream keeps no history, so a stream that resumes (and one whose kernel queue
// overflowed) asks for a scan: the watcher then compares each watch folder with the library (a rescan) in
// place of replaying what it missed. A track is deleted only when nothing stands at its path any more and no
// file of its folder carries its bookmark's identity; a file renamed or moved inside the watch folders keeps
// its row (id, counts, playlist entries, artwork).
//
// Made by the collection when it opens (install() puts in the factory), after the importer; it holds the
// collection weakly, as the collection owns it. Everything it does runs on its own serial queue.
class LXFolderWatcher : public std::enable_shared_from_this<LXFolderWatcher> {
    struct Token {
        explicit Token() = default;
    };

public:
    static constexpr double eventLatency = 1.5;
    // How far before the last handled event a rescan still re-reads files that changed: the clocks of the
    // event ids and of the file system are not the same clock.
    static constexpr double rescanSlack = 2.0;
    // How long the tracks of a folder that went wait for a next batch that shows where its files went: that
    // batch is delivered a latency after its first event.
    static constexpr double departureHold = 4 * eventLatency;

    // Installs the factory that makes each opened collection's watcher.
    static void install();

    // Starts watching the current watch folders at once.
    static std::shared_ptr<LXFolderWatcher> create(const std::shared_ptr<LXCollection> &collection);
    LXFolderWatcher(Token, const std::shared_ptr<LXCollection> &collection);
    LXFolderWatcher(const LXFolderWatcher &) = delete;
    LXFolderWatcher &operator=(const LXFolderWatcher &) = delete;

    // Compares the watch folder at the URL with the library: imports what is new, re-reads every file, follows
    // renames and deletes the tracks of files that are gone; a folder that is not watched is refused
    // ("Attempt to resync with non-watched path: %{public}@"). Returns at once; any thread.
    void resync(const foundation::URL &folder);

    // Has the stream deliver what is pending without waiting for the latency.
    void flushEvents();

    // Stops and releases the event stream for good: no batch is handled after this returns, and no change of
    // the watch folders starts another stream. A batch already being handled on the queue runs to its end;
    // the application calls this as it quits. Any thread; calling it again does nothing.
    void stop();

    const std::shared_ptr<dispatch::DispatchQueue> &queue() const noexcept { return queue_; }

    // Transaction bodies and writes, on the collection's queue.

    // Deletes the tracks stored under each folder (a directory URL), except those under a folder of `kept`.
    static vantordb::Database::TransactionCompletion
    removeTracksInDirectories(vantordb::Database &db, const std::vector<foundation::URL> &folders,
                              const std::vector<std::string> &keptFolders = {});
    static vantordb::Database::TransactionCompletion removeTracksAtURLs(vantordb::Database &db,
                                                                        const std::vector<foundation::URL> &urls);

    enum class FileRename {
        // The track at the old URL now carries the new URL.
        renamed,
        // No track at the old URL.
        untracked,
        // A track already stands at the new URL; nothing was changed.
        targetTracked,
    };
    // Moves the track of a file to the new URL and adds its id to `moved`.
    static FileRename updateRenamedFile(vantordb::Database &db, const foundation::URL &from, const foundation::URL &to,
                                        std::vector<std::int64_t> &moved);
    // Gives the tracks under the old folder the new folder's prefix and adds their ids to `moved`.
    static void updateRenamedDirectory(vantordb::Database &db, const foundation::URL &from, const foundation::URL &to,
                                       std::vector<std::int64_t> &moved);
    // Gives the moved tracks the bookmarks of their files. A track whose file is not at its URL is deleted when
    // the file went in the same batch (renamed, then removed or moved away): its path, or a folder above it, is
    // among `departed`. Otherwise the file moved on after the batch was read, and the track keeps its bookmark
    // until a later batch, or the next comparison of the folder, says where the file went.
    static void renewBookmarks(vantordb::Database &db, const std::vector<std::int64_t> &moved,
                               const std::vector<std::string> &departed = {});
    static void storeLastEventID(vantordb::Database &db, std::uint64_t eventID);

private:
    struct Rename {
        std::string from;
        std::string to;
        bool isDirectory = false;
        // Of its first event.
        std::uint64_t eventID = 0;
        // Found by the identity its track's bookmark records below a folder that came: a track that the folder's
        // import gave the file meanwhile (the folder came in the batch before) is a copy and gives way to it.
        bool replacesCopy = false;
    };
    // A file's device and inode, which its bookmark records; what finds the file that a bookmark may name.
    struct FileIdentity {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const FileIdentity &) const = default;
        struct Hash {
            std::size_t operator()(const FileIdentity &identity) const noexcept {
                return std::hash<std::uint64_t>{}(identity.device * 0x9E3779B97F4A7C15ULL ^ identity.inode);
            }
        };
    };

    std::shared_ptr<LXCollection> collection() const { return collection_.lock(); }
    // The paths of the running stream; none without one.
    std::vector<std::string> watchedPaths() const;

    void startEventStream(const std::vector<std::string> &paths);
    void watchFolderPathsChanged(const std::set<std::string> &oldPaths, const std::set<std::string> &newPaths,
                                 const std::vector<std::string> &newList);
    void storeEventID(LXCollection &collection, std::uint64_t eventID);

    void handleEvents(const std::vector<QKFileSystemEvent> &events);
    // Each adds the renames it found, for handleEvents() to apply in the order they happened.
    // Adds the folders that went to `departedFolders`, for handleEvents() to remove once the renames are queued.
    // Both add the paths that the batch saw go to `departedPaths`.
    void handleDirectoryEvents(const std::vector<QKFileSystemEvent> &events, std::vector<Rename> &renames,
                               std::vector<foundation::URL> &departedFolders, std::vector<std::string> &departedPaths);
    void handleFileEvents(const std::vector<QKFileSystemEvent> &events, std::vector<Rename> &renames,
                          std::vector<std::string> &departedPaths);
    // The renamed events grouped by inode, in the order of each group's first event, as one rename per group
    // (a chain of pairs is one rename from its first path to its last); lone events are answered apart and
    // other groups logged.
    static std::vector<Rename> renamesOf(const std::vector<QKFileSystemEvent> &events,
                                         std::vector<std::string> &lonePaths);
    using FileIdentities = std::unordered_map<FileIdentity, std::string, FileIdentity::Hash>;
    // The identity of the file among `files` (paths by device and inode) that the bookmark names: the same
    // device and inode, and not a later file given the inode (see foundation::BookmarkIdentity::identifies()).
    static std::optional<foundation::FileIdentity> matchingFile(const foundation::Data &bookmark,
                                                                const FileIdentities &files);
    // Where a path of the batch stood before the batch's renames, which is where its track is stored.
    static std::string originOf(const std::vector<Rename> &renames, std::string path);
    // A file that went and one that came with the identity its track's bookmark records are one file moved
    // where the stream could not see both ends (into a folder made a moment before, say): a rename.
    static void matchDepartures(LXCollection &collection, std::vector<std::string> &departed,
                                std::vector<std::string> &arrived, std::vector<Rename> &renames);
    // The same for the tracks of folders that went: a track whose file is found by its identity below a folder
    // that came in the same batch (a folder moved into one made a moment before) is a rename of its file.
    static void matchDepartedFolders(LXCollection &collection, const std::vector<std::string> &departed,
                                     const std::vector<std::string> &arrived, std::vector<Rename> &renames);

    // On the queue, inside an activity. Without `since`, every file is re-read.
    void rescanDirectory(const std::string &folder, std::optional<std::uint64_t> since);

    // Calls the importer, or, while a batch is handled, keeps the call until its writes are queued.
    void importURLs(LXCollection &collection, std::vector<foundation::URL> urls, bool descendIntoDirectories,
                    bool updateExisting);
    void removeDirectories(LXCollection &collection, std::vector<foundation::URL> folders,
                           std::vector<std::string> keptFolders = {});
    void removeFiles(LXCollection &collection, std::vector<foundation::URL> urls);
    // Keeps the folders that went until the next batch with folders had its chance to show where their files
    // went (a move into a folder made a moment earlier may fall on both sides of a batch's end), or until
    // departureHold seconds passed without one; then their tracks that are left are removed.
    void holdDepartedFolders(std::vector<std::string> folders);
    // The held folders that are still gone; one that stands again is compared with the library instead.
    std::vector<std::string> takeHeldFolders();
    // Applies the renames in one transaction, in order; files that must be read again afterwards (a rename
    // onto a tracked file or from an untracked one) are, with update existing. `departed` goes to
    // renewBookmarks().
    void applyRenames(LXCollection &collection, const std::vector<Rename> &renames,
                      std::vector<std::string> departed = {});
    // Where the path ends up after the renames that follow the one at `index`.
    static std::string finalPath(const std::vector<Rename> &renames, std::size_t index, std::string path);

    const std::weak_ptr<LXCollection> collection_;
    const std::shared_ptr<dispatch::DispatchQueue> queue_;
    // Replaced on the queue; stop() takes it from any thread, so every access holds the mutex.
    mutable std::mutex eventStreamMutex_;
    std::shared_ptr<QKFileSystemEventStream> eventStream_;
    bool stopped_ = false;
    // The id after which the running stream started, then the last one stored; on the queue.
    std::uint64_t storedEventID_ = kFSEventStreamEventIdSinceNow;
    foundation::ObserverToken watchFolderPathsObservation_;
    struct DeferredImport {
        std::vector<foundation::URL> urls;
        bool descendIntoDirectories;
        bool updateExisting;
    };
    // While a batch is handled; on the queue.
    std::optional<std::vector<DeferredImport>> deferredImports_;
    // The folders that went in the last batch with folders and those that came in it, with the held folders'
    // removal for when no such batch follows; on the queue.
    std::vector<std::string> heldFolders_;
    std::vector<std::string> recentFolders_;
    std::shared_ptr<dispatch::DispatchWorkItem> heldFoldersRemoval_;
};
