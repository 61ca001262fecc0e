/*
 * Keeps a collection in step with its watched folders. A file-system event stream reports changes,
 * and rescans compare a folder's files on disk with its tracks in the database to find new,
 * deleted, renamed and modified files. create() starts the stream from the event ID last stored in
 * the database and observes the watch-folder preference, turning each change into removals,
 * imports and a new stream. Work runs on the serial queue_, while eventStreamMutex_ guards
 * eventStream_ and stopped_ against stop() and watchedPaths() from other threads. Each step checks
 * collection() and ends quietly when it gives none.
 */
#include "import/LXFolderWatcher.h"

#include "import/LXImportWalk.h"
#include "import/LXImporter.h"
#include "import/LXWatchFolderPaths.h"

#include "library/LXCollection.h"

#include "database/Statement.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/URLResourceValues.h"
#include "platform/fsevents/FSEvents.h"
#include "platform/log/Logger.h"

#include "playback/activity/LXActivityTracker.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <unordered_map>
#include <utility>

using foundation::URL;
using vantordb::Database;

namespace {

const oslog::Logger &Log() {
    return oslog::Logger::defaultLog();
}

// Raised for as long as it lives.
class Activity {
public:
    // Pairs begin and end on the shared tracker, so an early return still ends the activity.
    // Copying is deleted so that one object never ends it twice.
    Activity() { LXActivityTracker::shared().begin(); }
    ~Activity() { LXActivityTracker::shared().end(); }
    Activity(const Activity &) = delete;
    Activity &operator=(const Activity &) = delete;
};

// One stored track row: the URL as text and its bookmark, which is empty when the column is NULL.
struct StoredTrack {
    std::string url;
    foundation::Data bookmark;
};

} // namespace

void LXFolderWatcher::install() {
    // Hands create() to LXCollection as the factory for its folder watchers.
    LXCollection::setFolderWatcherFactory(
        [](const std::shared_ptr<LXCollection> &collection) { return LXFolderWatcher::create(collection); });
}

std::shared_ptr<LXFolderWatcher> LXFolderWatcher::create(const std::shared_ptr<LXCollection> &collection) {
    // Made as a shared_ptr because resync() and flushEvents() capture shared_from_this() and the
    // stream callback uses weak_from_this().
    auto watcher = std::make_shared<LXFolderWatcher>(Token(), collection);
    foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
    // Standardized as the preferences store a folder: a list stored otherwise may name one through "." or ".."
    // segments or doubled slashes, which the stream and the imports must not take for another folder.
    watcher->queue_->async([watcher, paths = standardizedWatchFolderPaths(LXWatchFolderPaths(defaults))] {
        watcher->startEventStream(paths);
    });
    // On the writing thread: only the defaults are read before the hop onto the queue.
    watcher->watchFolderPathsObservation_ = defaults.addObserverForKey(
        LXWatchFolderPathsKey,
        [weakWatcher = std::weak_ptr(watcher)](const foundation::Value &oldValue, const foundation::Value &) {
            // The weak capture keeps the observation from owning the watcher, so a change that
            // arrives after the watcher is gone is ignored.
            const std::shared_ptr<LXFolderWatcher> watcher = weakWatcher.lock();
            if (!watcher)
                return;
            std::vector<std::string> newList =
                standardizedWatchFolderPaths(LXWatchFolderPaths(foundation::UserDefaults::standardUserDefaults()));
            // Sets serve the diff of added and removed folders, while the ordered new list is kept
            // for the next stream.
            std::set<std::string> newPaths(newList.begin(), newList.end());
            const std::vector<std::string> oldList = standardizedWatchFolderPaths(watchFolderPathsFromValue(oldValue));
            std::set<std::string> oldPaths(oldList.begin(), oldList.end());
            watcher->queue_->async(
                [watcher, oldPaths = std::move(oldPaths), newPaths = std::move(newPaths),
                 newList = std::move(newList)] { watcher->watchFolderPathsChanged(oldPaths, newPaths, newList); });
        });
    return watcher;
}

LXFolderWatcher::LXFolderWatcher(Token, const std::shared_ptr<LXCollection> &collection)
    : collection_(collection),
      queue_(dispatch::DispatchQueue::create(foundation::Bundle::identifierWithSuffix("FolderWatcher"),
                                             dispatch::DispatchQoS::utility)) {}

void LXFolderWatcher::resync(const URL &folder) {
    // The path is checked on the queue against the running stream's paths, so a folder dropped
    // from the preferences before this runs is not rescanned.
    queue_->async([self = shared_from_this(), path = folder.path()] {
        const std::vector<std::string> watched = self->watchedPaths();
        if (std::find(watched.begin(), watched.end(), path) == watched.end()) {
            Log().info("Attempt to resync with non-watched path: %{public}@", path);
            return;
        }
        // With no since value, every tracked file in the folder counts as changed and is
        // re-imported.
        self->rescanDirectory(path, std::nullopt);
    });
}

void LXFolderWatcher::flushEvents() {
    queue_->async([self = shared_from_this()] {
        const std::lock_guard lock(self->eventStreamMutex_);
        if (self->eventStream_)
            self->eventStream_->flush();
    });
}

void LXFolderWatcher::stop() {
    std::shared_ptr<QKFileSystemEventStream> stream;
    {
        const std::lock_guard lock(eventStreamMutex_);
        // stopped_ also keeps a later startEventStream() or watchFolderPathsChanged() from
        // installing a new stream.
        stopped_ = true;
        stream = std::move(eventStream_);
    }
    // Released outside the lock: a delivery running on the queue holds the stream and ends it when it
    // finishes, so this never waits for a batch.
    stream.reset();
}

std::vector<std::string> LXFolderWatcher::watchedPaths() const {
    const std::lock_guard lock(eventStreamMutex_);
    // Empty while no stream runs, e.g. before the first start or after stop().
    return eventStream_ ? eventStream_->watchedPaths() : std::vector<std::string>{};
}

void LXFolderWatcher::startEventStream(const std::vector<std::string> &paths) {
    const std::shared_ptr<LXCollection> collection = this->collection();
    // With no folders or no collection, no stream is made and watchedPaths() stays empty.
    if (paths.empty() || !collection)
        return;
    {
        const std::lock_guard lock(eventStreamMutex_);
        if (stopped_)
            return;
    }
    // Only new events are used when the row is missing or the read fails.
    std::uint64_t since = kFSEventStreamEventIdSinceNow;
    try {
        collection->databaseQueue()->sync([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> statement =
                db.prepare("SELECT value FROM lyrafon WHERE key = ?1;");
            statement->bind(std::string("last_fs_event_id"), 1);
            // With no row the loop never runs and since stays at now. A NULL value throws into the
            // catch below, which has the same result.
            for (const vantordb::Row &row : *statement) {
                if (row[0].isNull())
                    throw vantordb::DatabaseError("The last file system event ID is NULL");
                // The database keeps the ID as a signed 64-bit integer, and it is reinterpreted
                // here as the stream's unsigned ID.
                since = static_cast<std::uint64_t>(row.value<std::int64_t>(0));
            }
        });
    } catch (...) {
        Log().error("Error retrieving last file system event ID: %{public}@", std::current_exception());
        since = kFSEventStreamEventIdSinceNow;
    }
    // storedEventID_ holds the ID last read from or written to the database; storeEventID()
    // updates it later.
    storedEventID_ = since;
    // The callback calls handleEvents() only while the watcher lives. The weak capture keeps the
    // stream, which the watcher owns, from keeping the watcher alive.
    std::shared_ptr<QKFileSystemEventStream> stream = QKFileSystemEventStream::create(
        paths, since,
        QKFileSystemEventStream::CreateFlags::watchRoot | QKFileSystemEventStream::CreateFlags::fileEvents,
        eventLatency, queue_, [weakWatcher = weak_from_this()](const std::vector<QKFileSystemEvent> &events) {
            if (const std::shared_ptr<LXFolderWatcher> watcher = weakWatcher.lock())
                watcher->handleEvents(events);
        });
    {
        const std::lock_guard lock(eventStreamMutex_);
        // Stopped while the stream was made: it goes again unused.
        if (stopped_)
            return;
        eventStream_ = std::move(stream);
    }
    // A stream that starts with only new events has nothing to compare the next launch with: from now on,
    // what changes while the watcher is down is found by comparing the files with this moment.
    if (since == kFSEventStreamEventIdSinceNow)
        storeEventID(*collection, FSEventsGetCurrentEventId());
}

void LXFolderWatcher::watchFolderPathsChanged(const std::set<std::string> &oldPaths,
                                              const std::set<std::string> &newPaths,
                                              const std::vector<std::string> &newList) {
    std::shared_ptr<QKFileSystemEventStream> previous;
    {
        const std::lock_guard lock(eventStreamMutex_);
        if (stopped_)
            return;
        // The old stream watched the old folders, so it is taken down before the collection
        // changes. A new one is started for newList at the end.
        previous = std::move(eventStream_);
    }
    // Released before the next one starts, outside the lock.
    previous.reset();
    const Activity activity;
    const std::shared_ptr<LXCollection> collection = this->collection();
    if (collection) {
        std::vector<URL> removed;
        // Removed folders are those in oldPaths but not in newPaths. For example, old {/A, /B} and
        // new {/B, /C} remove /A and add /C.
        for (const std::string &path : oldPaths) {
            if (!newPaths.contains(path))
                removed.push_back(URL::fileURL(path, true));
        }
        // A folder that stays watched keeps its tracks, also where it lies inside a removed one.
        std::vector<std::string> kept;
        for (const std::string &path : newList)
            kept.push_back(URL::fileURL(path, true).absoluteString());
        if (!removed.empty())
            removeDirectories(*collection, std::move(removed), std::move(kept));
        std::vector<URL> added;
        for (const std::string &path : newPaths) {
            if (!oldPaths.contains(path))
                added.push_back(URL::fileURL(path, true));
        }
        // Removals go first. The added folders are then imported with descent into subdirectories
        // and without updating existing tracks.
        if (!added.empty())
            importURLs(*collection, std::move(added), true, false);
    }
    // startEventStream() itself does nothing when the list is empty, the collection is gone or
    // stop() has run.
    startEventStream(newList);
}

void LXFolderWatcher::storeEventID(LXCollection &collection, std::uint64_t eventID) {
    // The member changes at once. The database write is queued, and a failure is only logged.
    storedEventID_ = eventID;
    collection.databaseQueue()->async([eventID](Database &db) { storeLastEventID(db, eventID); },
                                      [](const foundation::Result<void> &result) {
                                          if (result.isFailure())
                                              Log().error("Error updating last file system event ID: %{public}@",
                                                          result.error());
                                      });
}

void LXFolderWatcher::rescanDirectory(const std::string &folder, std::optional<std::uint64_t> since) {
    const Activity activity;
    const std::shared_ptr<LXCollection> collection = this->collection();
    if (!collection)
        return;
    const URL folderURL = URL::fileURL(folder, true);
    const std::optional<foundation::URLResourceValues> folderValues = foundation::resourceValues(folderURL);
    if (!folderValues || !folderValues->isDirectory) {
        // An unmounted or missing folder says nothing about its files.
        Log().info("Skipping rescan of unavailable directory %{public}@", folder);
        return;
    }

    std::unordered_map<std::string, foundation::URLResourceValues> walked;
    // Collects every supported file under the folder, keyed by absolute URL string. An incomplete
    // walk ends the rescan, so a partial listing never marks files as deleted.
    const bool complete = walkDirectoryForImport(folderURL, supportedImportPathExtensions(),
                                                 [&](const URL &url, const foundation::URLResourceValues &values) {
                                                     walked.emplace(url.absoluteString(), values);
                                                 });
    if (!complete)
        return;

    std::vector<StoredTrack> tracks;
    // Selects tracks whose URL begins with the folder's directory URL string from fileURL(folder,
    // true).
    collection->databaseQueue()->sync([&](Database &db) {
        const std::shared_ptr<vantordb::Statement> statement =
            db.prepare("SELECT url, url_bookmark FROM track WHERE substr(url, 1, length(?1)) = ?1;");
        statement->bind(folderURL.absoluteString(), 1);
        for (const vantordb::Row &row : *statement) {
            tracks.push_back(StoredTrack{row.value<std::string>(0),
                                         row[1].isNull() ? foundation::Data() : row.value<foundation::Data>(1)});
        }
    });

    // The pointers point into tracks, which is not changed after this, so they stay valid.
    std::unordered_map<std::string, const StoredTrack *> tracked;
    for (const StoredTrack &track : tracks)
        tracked.emplace(track.url, &track);
    // Walked files with no track, keyed by device and inode, so that a missing track can find its
    // file under a new name.
    FileIdentities untrackedFiles;
    for (const auto &[url, values] : walked) {
        if (!tracked.contains(url))
            untrackedFiles.emplace(FileIdentity{values.device, values.inode}, URL::fromString(url)->path());
    }

    std::vector<Rename> renames;
    std::vector<URL> deletions;
    for (const StoredTrack &track : tracks) {
        // A track whose file was walked is present; only missing tracks go on.
        if (walked.contains(track.url))
            continue;
        const std::optional<URL> url = URL::fromString(track.url);
        if (!url)
            continue;
        struct stat status {};
        // Only a definite ENOENT counts as gone. A file that exists but was not walked, or any
        // other lstat error, leaves the track alone.
        if (::lstat(url->path().c_str(), &status) == 0 || errno != ENOENT)
            continue;
        // A bookmark that matches an untracked file makes a rename. The file then leaves
        // untrackedFiles, so it is neither imported as new nor matched twice.
        if (const std::optional<foundation::FileIdentity> file = matchingFile(track.bookmark, untrackedFiles)) {
            const auto found = untrackedFiles.find(FileIdentity{file->device, file->inode});
            renames.push_back(Rename{url->path(), found->second});
            untrackedFiles.erase(found);
            continue;
        }
        std::optional<foundation::BookmarkIdentity> identity;
        // A bookmark that cannot be read leaves identity empty, and the track is then deleted.
        try {
            identity = foundation::bookmarkIdentity(track.bookmark);
        } catch (const std::exception &) {
        }
        // A file of another drive that is not mounted where it was.
        if (identity && identity->device != folderValues->device)
            continue;
        // Deleted when it is gone from its path, not found renamed, and either on this folder's
        // device or of unknown device.
        deletions.push_back(*url);
    }

    // Deletions and renames are applied before the imports, so renamed tracks are re-imported at
    // their new paths.
    if (!deletions.empty())
        removeFiles(*collection, std::move(deletions));
    if (!renames.empty())
        applyRenames(*collection, renames);

    std::vector<URL> added;
    for (const auto &[identity, path] : untrackedFiles)
        added.push_back(URL::fileURL(path));
    std::vector<URL> changed;
    // Every renamed file is re-imported as changed, at its new path.
    for (const Rename &rename : renames)
        changed.push_back(URL::fileURL(rename.to));
    // since is taken as microseconds and turned into seconds, less rescanSlack. For example, since
    // 5,000,000 gives 5 seconds minus rescanSlack.
    const std::optional<double> changedSince =
        since ? std::optional(static_cast<double>(*since) / 1e6 - rescanSlack) : std::nullopt;
    for (const auto &[url, values] : walked) {
        if (!tracked.contains(url))
            continue;
        // A tracked file counts as changed when its content or attribute modification time is at
        // or after that moment; with no since, every tracked file does.
        if (!changedSince || values.contentModificationDate.timeIntervalSince1970() >= *changedSince ||
            values.attributeModificationDate.timeIntervalSince1970() >= *changedSince)
            changed.push_back(*URL::fromString(url));
    }
    // New files are imported without descent, since the walk already listed each file. Changed
    // files update their existing tracks.
    if (!added.empty())
        importURLs(*collection, std::move(added), false, false);
    if (!changed.empty())
        importURLs(*collection, std::move(changed), false, true);
}

void LXFolderWatcher::importURLs(LXCollection &collection, std::vector<URL> urls, bool descendIntoDirectories,
                                 bool updateExisting) {
    // While deferredImports_ is set, imports are queued with their options instead of reaching the
    // importer.
    if (deferredImports_) {
        deferredImports_->push_back(DeferredImport{std::move(urls), descendIntoDirectories, updateExisting});
        return;
    }
    // When the collection has no importer, the URLs are dropped.
    if (const std::shared_ptr<LXImporter> &importer = collection.importer())
        importer->importURLs(std::move(urls), descendIntoDirectories, updateExisting);
}
