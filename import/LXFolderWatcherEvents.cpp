#include "import/LXFolderWatcher.h"

#include "import/LXImportWalk.h"
#include "import/LXImporter.h"

#include "library/LXCollection.h"

#include "database/SQLiteError.h"
#include "database/SQLiteResult.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchPrecondition.h"
#include "platform/dispatch/DispatchWorkItem.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/log/Logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using foundation::URL;
using vantordb::Database;
using Flags = QKFileSystemEvent::Flags;

namespace {

const oslog::Logger &Log() {
    return oslog::Logger::defaultLog();
}

// What lstat(2) says of a path: 0 when something stands there, else errno.
int lstatError(const std::string &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? 0 : errno;
}

void logIgnoredLstat(int error) {
    Log().error("Ignoring lstat result (%d: %{public}s)", error, std::strerror(error));
}

bool isUniqueViolation(const vantordb::SQLiteError &error) noexcept {
    return error.code().detail<vantordb::SQLiteResult::ConstraintExtendedResult>() ==
           vantordb::SQLiteResult::ConstraintExtendedResult::unique;
}

// Whether the error says that nothing stands at the path.
bool isNoSuchFile(const std::exception_ptr &error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const foundation::NSErrorException &exception) {
        return exception.error()->domain() == foundation::NSPOSIXErrorDomain && exception.error()->code() == ENOENT;
    } catch (...) {
        return false;
    }
}

std::vector<URL> fileURLs(const std::vector<std::string> &paths) {
    std::vector<URL> urls;
    urls.reserve(paths.size());
    for (const std::string &path : paths)
        urls.push_back(URL::fileURL(path));
    return urls;
}

foundation::Data bookmarkFor(const URL &url) {
    return foundation::createBookmark(url, foundation::URLBookmarkCreationOptions::withSecurityScope);
}

bool isWithin(const std::string &path, const std::string &folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Removes the track at `to` when the track at `from` stands too and the file at `to` is the one the former's
// bookmark names: a track that an import read from the file while the file's own track was on its way there.
void removeCopy(Database &db, const URL &from, const URL &to) {
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare("SELECT url_bookmark FROM track WHERE url = ?1 AND EXISTS (SELECT 1 FROM track WHERE url = ?2);");
    statement->bind(to.absoluteString(), 1).bind(from.absoluteString(), 2);
    const std::optional<foundation::Data> bookmark = statement->optionalFront<foundation::Data>();
    statement->reset();
    if (!bookmark)
        return;
    const std::optional<foundation::FileIdentity> file = foundation::fileIdentity(to.path(), false);
    try {
        if (!file || !foundation::bookmarkIdentity(*bookmark).identifies(*file))
            return;
    } catch (const foundation::NSErrorException &) {
        // A bookmark that cannot be read names no file.
        return;
    }
    const std::shared_ptr<vantordb::Statement> removal = db.prepare("DELETE FROM track WHERE url = ?1;");
    removal->bind(to.absoluteString(), 1);
    removal->execute();
}

// The prefix test of the URL column: a folder URL ends with "/", and comparing text keeps "*", "?" and "["
// in folder names from matching anything but themselves.
constexpr char underFolder[] = "substr(url, 1, length(?1)) = ?1";

} // namespace

void LXFolderWatcher::handleEvents(const std::vector<QKFileSystemEvent> &events) {
    if (events.empty())
        return;
    {
        // A delivery that began just before stop() may reach this point after it returned.
        const std::lock_guard lock(eventStreamMutex_);
        if (stopped_)
            return;
    }
    // The imports start once every write of the batch is queued: a file moved into a new folder must keep
    // its row before the folder's import could add it as a new one. They start also when the batch fails
    // part way, or every later import of the watcher would wait for a batch that never ends.
    deferredImports_.emplace();
    class DeferredImportsFlush {
    public:
        explicit DeferredImportsFlush(LXFolderWatcher &watcher) : watcher_(watcher) {}
        ~DeferredImportsFlush() {
            std::vector<DeferredImport> imports = std::move(*watcher_.deferredImports_);
            watcher_.deferredImports_.reset();
            const std::shared_ptr<LXCollection> collection = watcher_.collection();
            if (!collection)
                return;
            try {
                for (DeferredImport &import : imports)
                    watcher_.importURLs(*collection, std::move(import.urls), import.descendIntoDirectories,
                                        import.updateExisting);
            } catch (...) {
                Log().error("Error starting imports of file system events: %{public}@", std::current_exception());
            }
        }
        DeferredImportsFlush(const DeferredImportsFlush &) = delete;
        DeferredImportsFlush &operator=(const DeferredImportsFlush &) = delete;

    private:
        LXFolderWatcher &watcher_;
    };
    std::optional<DeferredImportsFlush> flush(std::in_place, *this);
    // Events were dropped, or a folder could not be watched: compare each such folder with the library, from
    // the last stored event on.
    const std::vector<std::string> watched = watchedPaths();
    std::set<std::string> scanned;
    for (const QKFileSystemEvent &event : events) {
        if (!event.flags.contains(Flags::mustScanSubDirs) || !scanned.insert(event.path).second)
            continue;
        // The stream names a root without the trailing slashes it may have been given with.
        const auto folder = std::find_if(watched.begin(), watched.end(), [&](const std::string &path) {
            return path.size() >= event.path.size() && path.compare(0, event.path.size(), event.path) == 0 &&
                   path.find_first_not_of('/', event.path.size()) == std::string::npos;
        });
        const bool isInside = std::any_of(watched.begin(), watched.end(), [&](const std::string &path) {
            return isWithin(event.path, path.substr(0, path.find_last_not_of('/') + 1));
        });
        if (folder == watched.end() && !isInside)
            continue;
        rescanDirectory(folder != watched.end() ? *folder : event.path,
                        storedEventID_ == kFSEventStreamEventIdSinceNow ? std::nullopt
                                                                        : std::optional<std::uint64_t>(storedEventID_));
    }

    std::vector<QKFileSystemEvent> directoryEvents;
    std::vector<QKFileSystemEvent> fileEvents;
    for (const QKFileSystemEvent &event : events) {
        if (event.flags.contains(Flags::itemIsDir))
            directoryEvents.push_back(event);
        if (event.flags.contains(Flags::itemIsFile))
            fileEvents.push_back(event);
    }
    std::vector<Rename> renames;
    std::vector<URL> departedFolders;
    std::vector<std::string> departed;
    handleDirectoryEvents(directoryEvents, renames, departedFolders, departed);
    handleFileEvents(fileEvents, renames, departed);
    const std::shared_ptr<LXCollection> collection = this->collection();
    if (collection && !renames.empty()) {
        // In the order they happened: a file may move into a folder that is renamed after, or out of one.
        std::stable_sort(renames.begin(), renames.end(),
                         [](const Rename &a, const Rename &b) { return a.eventID < b.eventID; });
        applyRenames(*collection, renames, std::move(departed));
        // Files made in a folder just before its rename were named under a path it no longer has.
        for (std::size_t i = 0; i < renames.size(); ++i) {
            if (renames[i].isDirectory)
                rescanDirectory(finalPath(renames, i, renames[i].to), events.front().eventID);
        }
    }
    // After the renames, which may have taken tracks out of them.
    if (collection && !departedFolders.empty())
        removeDirectories(*collection, std::move(departedFolders));
    flush.reset();
    if (!collection)
        return;
    storeEventID(*collection, events.back().eventID);
}

void LXFolderWatcher::handleDirectoryEvents(const std::vector<QKFileSystemEvent> &events, std::vector<Rename> &renames,
                                            std::vector<URL> &departedFolders,
                                            std::vector<std::string> &departedPaths) {
    dispatch::dispatchPrecondition(dispatch::DispatchPredicate::onQueue(queue_));
    const std::shared_ptr<LXCollection> collection = this->collection();
    // A batch without folders neither shows where the files of a folder that went are nor brings any.
    if (!collection || events.empty())
        return;

    std::vector<URL> created;
    std::vector<std::string> arrived;
    std::vector<std::string> departed;
    for (const QKFileSystemEvent &event : events) {
        if (event.flags.contains(Flags::itemCreated)) {
            created.push_back(URL::fileURL(event.path, true));
            arrived.push_back(event.path);
        }
        // A folder that stands there again (removed and made anew) has events of its own for what it holds.
        if (event.flags.contains(Flags::itemRemoved) && lstatError(event.path) == ENOENT)
            departed.push_back(event.path);
    }
    if (!created.empty())
        importURLs(*collection, std::move(created), true, false);

    std::vector<std::string> lonePaths;
    for (Rename &rename : renamesOf(events, lonePaths)) {
        rename.isDirectory = true;
        renames.push_back(std::move(rename));
    }
    for (const std::string &path : lonePaths) {
        const int error = lstatError(path);
        if (error == 0) {
            importURLs(*collection, {URL::fileURL(path, true)}, true, false);
            arrived.push_back(path);
        } else if (error == ENOENT) {
            departed.push_back(path);
        } else {
            logIgnoredLstat(error);
        }
    }
    // The two ends of a move into a folder made a moment earlier may fall into two batches: the folders that
    // went in the last batch with folders are matched with those that came now, and those that go now with
    // those that came in it as well (held from it, they were matched with its own).
    const std::vector<std::string> held = takeHeldFolders();
    std::vector<std::string> departing = departed;
    departing.insert(departing.end(), held.begin(), held.end());
    std::vector<std::string> arriving = arrived;
    if (!departed.empty())
        arriving.insert(arriving.end(), recentFolders_.begin(), recentFolders_.end());
    matchDepartedFolders(*collection, departing, arriving, renames);
    departedPaths.insert(departedPaths.end(), departing.begin(), departing.end());
    for (const std::string &path : held)
        departedFolders.push_back(URL::fileURL(path, true));
    recentFolders_ = std::move(arrived);
    holdDepartedFolders(std::move(departed));
}

void LXFolderWatcher::holdDepartedFolders(std::vector<std::string> folders) {
    if (heldFoldersRemoval_)
        heldFoldersRemoval_->cancel();
    heldFoldersRemoval_.reset();
    heldFolders_ = std::move(folders);
    if (heldFolders_.empty())
        return;
    heldFoldersRemoval_ = dispatch::DispatchWorkItem::create([weakWatcher = weak_from_this()] {
        const std::shared_ptr<LXFolderWatcher> watcher = weakWatcher.lock();
        const std::shared_ptr<LXCollection> collection = watcher ? watcher->collection() : nullptr;
        if (!collection)
            return;
        {
            // A stopped watcher changes the library no more; the next launch's scan finds these folders gone.
            const std::lock_guard lock(watcher->eventStreamMutex_);
            if (watcher->stopped_)
                return;
        }
        try {
            std::vector<URL> folders;
            for (const std::string &path : watcher->takeHeldFolders())
                folders.push_back(URL::fileURL(path, true));
            if (!folders.empty())
                watcher->removeDirectories(*collection, std::move(folders));
        } catch (...) {
            Log().error("Error removing tracks of departed directories: %{public}@", std::current_exception());
        }
    });
    queue_->asyncAfter(dispatch::DispatchTime::now() + departureHold, heldFoldersRemoval_);
}

std::vector<std::string> LXFolderWatcher::takeHeldFolders() {
    if (heldFoldersRemoval_)
        heldFoldersRemoval_->cancel();
    heldFoldersRemoval_.reset();
    std::vector<std::string> gone;
    for (std::string &path : std::exchange(heldFolders_, {})) {
        const int error = lstatError(path);
        if (error == ENOENT) {
            gone.push_back(std::move(path));
        } else if (error == 0) {
            // Moved back or made anew: what it holds now decides which of its tracks stay.
            rescanDirectory(path, storedEventID_ == kFSEventStreamEventIdSinceNow
                                      ? std::nullopt
                                      : std::optional<std::uint64_t>(storedEventID_));
        } else {
            logIgnoredLstat(error);
        }
    }
    return gone;
}

void LXFolderWatcher::handleFileEvents(const std::vector<QKFileSystemEvent> &events, std::vector<Rename> &renames,
                                       std::vector<std::string> &departedPaths) {
    dispatch::dispatchPrecondition(dispatch::DispatchPredicate::onQueue(queue_));
    const std::shared_ptr<LXCollection> collection = this->collection();
    if (!collection || events.empty())
        return;

    // A file created and written in one batch is read once, as a modified one (which also adds it).
    std::unordered_set<std::string> modified;
    for (const QKFileSystemEvent &event : events) {
        if (event.flags.contains(Flags::itemModified))
            modified.insert(event.path);
    }
    // What came (created, or moved in) and what went (removed, moved out, renamed onto nothing).
    std::vector<std::string> arrived;
    std::vector<std::string> departed;
    std::unordered_set<std::string> seen;
    for (const QKFileSystemEvent &event : events) {
        if (event.flags.contains(Flags::itemCreated) && !modified.contains(event.path) &&
            seen.insert(event.path).second && lstatError(event.path) == 0)
            arrived.push_back(event.path);
        // A file removed and written anew (a safe save) keeps its track; it is read again as modified.
        if (event.flags.contains(Flags::itemRemoved) && lstatError(event.path) == ENOENT)
            departed.push_back(event.path);
    }
    std::vector<std::string> lonePaths;
    for (Rename &rename : renamesOf(events, lonePaths))
        renames.push_back(std::move(rename));
    for (const std::string &path : lonePaths) {
        const int error = lstatError(path);
        if (error == 0)
            arrived.push_back(path);
        else if (error == ENOENT)
            departed.push_back(path);
        else
            logIgnoredLstat(error);
    }
    matchDepartures(*collection, departed, arrived, renames);

    if (!arrived.empty())
        importURLs(*collection, fileURLs(arrived), false, false);
    departedPaths.insert(departedPaths.end(), departed.begin(), departed.end());
    if (!departed.empty())
        removeFiles(*collection, fileURLs(departed));
    std::vector<std::string> changed;
    for (const std::string &path : modified) {
        if (lstatError(path) == 0)
            changed.push_back(path);
    }
    if (!changed.empty())
        importURLs(*collection, fileURLs(changed), true, true);
}

std::string LXFolderWatcher::originOf(const std::vector<Rename> &renames, std::string path) {
    std::vector<const Rename *> ordered;
    for (const Rename &rename : renames)
        ordered.push_back(&rename);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Rename *a, const Rename *b) { return a->eventID < b->eventID; });
    for (auto rename = ordered.rbegin(); rename != ordered.rend(); ++rename) {
        if ((*rename)->isDirectory && isWithin(path, (*rename)->to))
            path = (*rename)->from + path.substr((*rename)->to.size());
        else if (!(*rename)->isDirectory && path == (*rename)->to)
            path = (*rename)->from;
    }
    return path;
}

std::optional<foundation::FileIdentity> LXFolderWatcher::matchingFile(const foundation::Data &bookmark,
                                                                      const FileIdentities &files) {
    try {
        const foundation::BookmarkIdentity identity = foundation::bookmarkIdentity(bookmark);
        const auto file = files.find(FileIdentity{identity.device, identity.inode});
        if (file == files.end())
            return std::nullopt;
        // The inode of a file that is gone, handed to a new one, is not the file.
        const std::optional<foundation::FileIdentity> current = foundation::fileIdentity(file->second, false);
        if (!current || !identity.identifies(*current))
            return std::nullopt;
        return current;
    } catch (const foundation::NSErrorException &) {
        // A bookmark that cannot be read names no file.
        return std::nullopt;
    }
}

void LXFolderWatcher::matchDepartures(LXCollection &collection, std::vector<std::string> &departed,
                                      std::vector<std::string> &arrived, std::vector<Rename> &renames) {
    if (departed.empty() || arrived.empty())
        return;
    FileIdentities arrivals;
    for (const std::string &path : arrived) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0)
            arrivals.emplace(FileIdentity{status.st_dev, status.st_ino}, path);
    }
    // A track is still stored under the path its file had before the batch's renames.
    std::unordered_map<std::string, std::string> pathsByURL;
    for (const std::string &path : departed)
        pathsByURL.emplace(URL::fileURL(originOf(renames, path)).absoluteString(), path);
    std::vector<std::string> urls;
    for (const auto &[url, path] : pathsByURL)
        urls.push_back(url);
    const auto bookmarks = collection.databaseQueue()->sync([&](Database &db) {
        std::vector<std::pair<std::string, foundation::Data>> found;
        const auto statement =
            db.prepare("SELECT url, url_bookmark FROM track WHERE url IN carray(?1) AND url_bookmark IS NOT NULL;");
        statement->bindArray(urls, 1);
        for (const vantordb::Row &row : *statement)
            found.emplace_back(row.value<std::string>(0), row.value<foundation::Data>(1));
        return found;
    });
    std::unordered_set<std::string> matched;
    for (const auto &[url, bookmark] : bookmarks) {
        const std::optional<foundation::FileIdentity> file = matchingFile(bookmark, arrivals);
        if (!file)
            continue;
        const auto arrival = arrivals.find(FileIdentity{file->device, file->inode});
        // After the batch's other renames, whose paths name it before it went.
        renames.push_back(Rename{pathsByURL.at(url), arrival->second, false, ~std::uint64_t{0}});
        matched.insert(pathsByURL.at(url));
        matched.insert(arrival->second);
        arrivals.erase(arrival);
    }
    std::erase_if(departed, [&](const std::string &path) { return matched.contains(path); });
    std::erase_if(arrived, [&](const std::string &path) { return matched.contains(path); });
}

void LXFolderWatcher::matchDepartedFolders(LXCollection &collection, const std::vector<std::string> &departed,
                                           const std::vector<std::string> &arrived, std::vector<Rename> &renames) {
    if (departed.empty() || arrived.empty())
        return;
    // What the folders that came hold; each is walked once, with the folders inside it.
    FileIdentities arrivals;
    const std::vector<std::string> extensions = supportedImportPathExtensions();
    for (const std::string &folder : arrived) {
        if (std::any_of(arrived.begin(), arrived.end(),
                        [&](const std::string &other) { return isWithin(folder, other); }))
            continue;
        walkDirectoryForImport(URL::fileURL(folder, true), extensions,
                               [&](const URL &url, const foundation::URLResourceValues &values) {
                                   arrivals.emplace(FileIdentity{values.device, values.inode}, url.path());
                               });
    }
    if (arrivals.empty())
        return;
    for (const std::string &folder : departed) {
        // Stored under the path the folder had before the batch's renames.
        const std::string origin = originOf(renames, folder);
        const auto tracks = collection.databaseQueue()->sync([&](Database &db) {
            std::vector<std::pair<std::string, foundation::Data>> found;
            const auto statement = db.prepare(std::string("SELECT url, url_bookmark FROM track WHERE ") + underFolder +
                                              " AND url_bookmark IS NOT NULL;");
            statement->bind(URL::fileURL(origin, true).absoluteString(), 1);
            for (const vantordb::Row &row : *statement)
                found.emplace_back(row.value<URL>(0).path(), row.value<foundation::Data>(1));
            return found;
        });
        for (const auto &[path, bookmark] : tracks) {
            const std::optional<foundation::FileIdentity> file = matchingFile(bookmark, arrivals);
            if (!file || !isWithin(path, origin))
                continue;
            const auto arrival = arrivals.find(FileIdentity{file->device, file->inode});
            // After the batch's other renames, from where the folder's own rename (if any) took it.
            renames.push_back(
                Rename{folder + path.substr(origin.size()), arrival->second, false, ~std::uint64_t{0}, true});
            arrivals.erase(arrival);
        }
    }
}

std::vector<LXFolderWatcher::Rename> LXFolderWatcher::renamesOf(const std::vector<QKFileSystemEvent> &events,
                                                                std::vector<std::string> &lonePaths) {
    std::vector<std::uint64_t> order;
    std::unordered_map<std::uint64_t, std::vector<const QKFileSystemEvent *>> groups;
    for (const QKFileSystemEvent &event : events) {
        if (!event.flags.contains(Flags::itemRenamed))
            continue;
        auto &group = groups[event.inode];
        if (group.empty())
            order.push_back(event.inode);
        group.push_back(&event);
    }

    std::vector<Rename> renames;
    for (const std::uint64_t inode : order) {
        const std::vector<const QKFileSystemEvent *> &group = groups[inode];
        if (group.size() == 1) {
            lonePaths.push_back(group.front()->path);
            continue;
        }
        // Renamed again and again: from the first path to the last.
        bool chained = group.size() % 2 == 0;
        for (std::size_t i = 2; chained && i < group.size(); i += 2)
            chained = group[i]->path == group[i - 1]->path;
        if (!chained) {
            Log().error("Ignoring rename file system event (events.count = %d)", static_cast<int>(group.size()));
            continue;
        }
        renames.push_back(Rename{group.front()->path, group.back()->path, false, group.front()->eventID});
    }
    // Renamed back to where it was: nothing moved.
    std::erase_if(renames, [](const Rename &rename) { return rename.from == rename.to; });
    return renames;
}

void LXFolderWatcher::removeDirectories(LXCollection &collection, std::vector<URL> folders,
                                        std::vector<std::string> keptFolders) {
    collection.performAsynchronousTransaction(
        nullptr,
        [folders = std::move(folders), keptFolders = std::move(keptFolders)](Database &db) {
            return removeTracksInDirectories(db, folders, keptFolders);
        },
        [](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                Log().error("Error removing files contained in directories: %{public}@", result.error());
        });
}

void LXFolderWatcher::removeFiles(LXCollection &collection, std::vector<URL> urls) {
    collection.performAsynchronousTransaction(
        nullptr, [urls = std::move(urls)](Database &db) { return removeTracksAtURLs(db, urls); },
        [](const LXCollection::TransactionResult &result) {
            if (result.isFailure())
                Log().error("Error removing files: %{public}@", result.error());
        });
}

std::string LXFolderWatcher::finalPath(const std::vector<Rename> &renames, std::size_t index, std::string path) {
    for (std::size_t i = index + 1; i < renames.size(); ++i) {
        const Rename &rename = renames[i];
        if (rename.isDirectory && isWithin(path, rename.from))
            path = rename.to + path.substr(rename.from.size());
        else if (!rename.isDirectory && path == rename.from)
            path = rename.to;
    }
    return path;
}

void LXFolderWatcher::applyRenames(LXCollection &collection, const std::vector<Rename> &renames,
                                   std::vector<std::string> departed) {
    auto reread = std::make_shared<std::vector<URL>>();
    collection.performAsynchronousTransaction(
        nullptr,
        [renames, reread, departed = std::move(departed)](Database &db) {
            reread->clear();
            std::vector<std::int64_t> moved;
            for (std::size_t i = 0; i < renames.size(); ++i) {
                const Rename &rename = renames[i];
                if (rename.isDirectory) {
                    try {
                        updateRenamedDirectory(db, URL::fileURL(rename.from, true), URL::fileURL(rename.to, true),
                                               moved);
                    } catch (...) {
                        Log().error("Error updating collection for renamed directory \"%{public}@\": %{public}@",
                                    rename.from, std::current_exception());
                    }
                    continue;
                }
                const URL from = URL::fileURL(rename.from);
                if (rename.replacesCopy)
                    removeCopy(db, from, URL::fileURL(rename.to));
                switch (updateRenamedFile(db, from, URL::fileURL(rename.to), moved)) {
                case FileRename::renamed: break;
                case FileRename::untracked:
                    // Never read under its old name (a temporary file, an import not yet written).
                    reread->push_back(URL::fileURL(finalPath(renames, i, rename.to)));
                    break;
                case FileRename::targetTracked:
                    // Renamed over a file that is a track: that track stays and is read again.
                    removeTracksAtURLs(db, {from});
                    reread->push_back(URL::fileURL(finalPath(renames, i, rename.to)));
                    break;
                }
            }
            renewBookmarks(db, moved, departed);
            return Database::TransactionCompletion::commit;
        },
        [weakCollection = collection.weak_from_this(), reread](const LXCollection::TransactionResult &result) {
            const std::shared_ptr<LXCollection> collection = weakCollection.lock();
            if (result.isSuccess() && collection && !reread->empty() && collection->importer())
                collection->importer()->importURLs(*reread, true, true);
        });
}

Database::TransactionCompletion
LXFolderWatcher::removeTracksInDirectories(Database &db, const std::vector<URL> &folders,
                                           const std::vector<std::string> &keptFolders) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(
        std::string("DELETE FROM track WHERE ") + underFolder +
        " AND NOT EXISTS (SELECT 1 FROM carray(?2) AS kept WHERE substr(url, 1, length(kept.value)) = kept.value);");
    statement->bindArray(keptFolders, 2);
    for (const URL &folder : folders) {
        Log().info("Removing tracks contained in directory %{public}@", folder.path());
        statement->bind(folder.absoluteString(), 1);
        statement->execute();
        statement->reset();
    }
    return Database::TransactionCompletion::commit;
}

Database::TransactionCompletion LXFolderWatcher::removeTracksAtURLs(Database &db, const std::vector<URL> &urls) {
    std::vector<std::string> strings;
    strings.reserve(urls.size());
    for (const URL &url : urls)
        strings.push_back(url.absoluteString());
    const std::shared_ptr<vantordb::Statement> statement = db.prepare("DELETE FROM track WHERE url IN carray(?1);");
    statement->bindArray(strings, 1);
    statement->execute();
    return Database::TransactionCompletion::commit;
}

LXFolderWatcher::FileRename LXFolderWatcher::updateRenamedFile(Database &db, const URL &from, const URL &to,
                                                               std::vector<std::int64_t> &moved) {
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare("UPDATE track SET url = ?1 WHERE url = ?2 RETURNING id;");
    statement->bind(to.absoluteString(), 1).bind(from.absoluteString(), 2);
    try {
        const std::optional<vantordb::Row> row = statement->nextRow();
        if (!row)
            return FileRename::untracked;
        moved.push_back(row->value<std::int64_t>(0));
        statement->reset();
    } catch (const vantordb::SQLiteError &error) {
        if (isUniqueViolation(error))
            return FileRename::targetTracked;
        throw;
    }
    return FileRename::renamed;
}

void LXFolderWatcher::updateRenamedDirectory(Database &db, const URL &from, const URL &to,
                                             std::vector<std::int64_t> &moved) {
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare(std::string("UPDATE track SET url = ?2 || substr(url, length(?1) + 1) WHERE ") + underFolder +
                   " RETURNING id;");
    statement->bind(from.absoluteString(), 1).bind(to.absoluteString(), 2);
    for (const vantordb::Row &row : *statement)
        moved.push_back(row.value<std::int64_t>(0));
}

void LXFolderWatcher::renewBookmarks(Database &db, const std::vector<std::int64_t> &moved,
                                     const std::vector<std::string> &departed) {
    if (moved.empty())
        return;
    const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT id, url FROM track WHERE id IN carray(?1);");
    select->bindArray(moved, 1);
    std::vector<std::pair<std::int64_t, URL>> tracks;
    for (const vantordb::Row &row : *select)
        tracks.emplace_back(row.value<std::int64_t>(0), row.value<URL>(1));
    const std::shared_ptr<vantordb::Statement> update = db.prepare("UPDATE track SET url_bookmark = ?1 WHERE id = ?2;");
    std::vector<std::int64_t> gone;
    for (const auto &[id, url] : tracks) {
        try {
            update->bind(bookmarkFor(url), 1).bind(id, 2);
            update->execute();
            update->reset();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // The next track's update must not meet the statement as the failure left it.
            try {
                update->reset();
            } catch (...) {
            }
            if (isNoSuchFile(error)) {
                // Renamed and then removed or moved away in the same batch.
                const std::string path = url.path();
                if (std::any_of(departed.begin(), departed.end(),
                                [&](const std::string &went) { return path == went || isWithin(path, went); }))
                    gone.push_back(id);
                // Else renamed again (or its folder) after the batch was read: the next batch moves the track on,
                // and deleting it now would lose its row to a new one there.
            } else
                Log().error("Error updating bookmark for renamed file \"%{public}@\": %{public}@", url.path(), error);
        }
    }
    if (!gone.empty())
        LXCollection::deleteTracks(gone, db);
}

void LXFolderWatcher::storeLastEventID(Database &db, std::uint64_t eventID) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare("UPDATE lyrafon SET value = ?1 WHERE key = ?2;");
    statement->bind(static_cast<std::int64_t>(eventID), 1).bind(std::string("last_fs_event_id"), 2);
    statement->execute();
}
