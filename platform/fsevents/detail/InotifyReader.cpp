/*
 * Runs one stream's reader thread, which turns inotify events from a recursively watched set of
 * directories into batches of Event records for the sink. start() places a watch on every
 * directory below each root and records the watch-to-path map in directories_; run() then polls
 * the inotify descriptor together with an eventfd that wake() signals. readAvailable() splits the
 * raw records and process() turns each one into appended events, pairing rename halves by cookie
 * in pendingMoves_ while the moved subtree's watches sit in detached_. append() arms a deadline at
 * the first event, and deliver() drains input, settles unpaired halves and hands the batch over.
 * The reader-thread state is touched by start() and stop() only while no thread runs; flush() and
 * injectOverflow() just set atomic flags and wake the thread.
 */
#include "platform/fsevents/detail/InotifyReader.h"

#include "platform/fsevents/FSEvents.h"
#include "platform/fsevents/detail/EventIds.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fsevents::detail {

namespace {

// IN_ONLYDIR makes a watch on something that is no longer a directory fail with ENOTDIR, which
// watchTree counts as gone.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The file id of a rename half whose item cannot be examined.
constexpr std::uint64_t kCookieFileID = 0x8000000000000000ULL;
// How long the old half of a rename waits for its new half once the input has run dry. The kernel queues
// both halves together, so this only has to cover a read that ended between them.
constexpr std::chrono::milliseconds kPairWait{10};

// Passes a non-negative result through unchanged and throws with the errno that the failing call
// set.
int checked(int result, const char *call) {
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), call);
    return result;
}

// "/a/b//" becomes "/a/b", while "/" stays "/" because the loop keeps the last character, so roots
// compare equal with paths built by join.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Avoids a doubled slash at the file system root: "/" with "x" gives "/x", while "/a" with "x"
// gives "/a/x".
std::string join(const std::string &directory, const char *name) {
    return directory == "/" ? directory + name : directory + '/' + name;
}

// Matches only at a path component boundary: "/a/b/c" and "/a/b" itself are within "/a/b", but
// "/a/bc" is not. Every absolute path is within "/".
bool isWithin(const std::string &path, const std::string &top) {
    if (top == "/")
        return path.starts_with('/');
    return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
           (path.size() == top.size() || path[top.size()] == '/');
}

// The inode at the path (not following a final symbolic link), or nothing when it cannot be examined.
std::optional<struct stat> lstatOf(const std::string &path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

// The directory bit comes from the event rather than from lstat, since the item may already be
// gone. An item that cannot be examined counts as a file.
std::uint32_t kindFlags(const std::optional<struct stat> &status, bool isDirectory) {
    if (isDirectory)
        return kFSEventStreamEventFlagItemIsDir;
    if (status && S_ISLNK(status->st_mode))
        return kFSEventStreamEventFlagItemIsSymlink;
    return kFSEventStreamEventFlagItemIsFile;
}

// 0 stands for an item that cannot be examined, for example one already deleted.
std::uint64_t inodeOf(const std::optional<struct stat> &status) {
    return status ? static_cast<std::uint64_t>(status->st_ino) : 0;
}

// The failures that tests have the watches of directories meet, by path.
std::mutex injectedFailuresMutex;
// Keyed by the exact path string that watchTree passes, so a path with another spelling is not
// matched.
std::map<std::string, int> injectedFailures;
// Lets addWatch skip the mutex entirely while no failure is set.
std::atomic<bool> anyInjectedFailure{false};

// An injected failure sets errno and returns -1 just as the real call does, so watchTree handles
// both the same way.
int addWatch(int fd, const std::string &directory) {
    if (anyInjectedFailure.load(std::memory_order_relaxed)) {
        std::lock_guard lock(injectedFailuresMutex);
        if (const auto failure = injectedFailures.find(directory); failure != injectedFailures.end()) {
            errno = failure->second;
            return -1;
        }
    }
    return ::inotify_add_watch(fd, directory.c_str(), kWatchMask);
}

} // namespace

// An error of 0 removes the entry, and the fast-path flag is recomputed so it turns off once the
// map is empty.
void injectWatchFailure(const std::string &directory, int error) {
    std::lock_guard lock(injectedFailuresMutex);
    if (error == 0)
        injectedFailures.erase(directory);
    else
        injectedFailures[directory] = error;
    anyInjectedFailure = !injectedFailures.empty();
}

// A negative latency is clamped to zero, and seconds become steady-clock ticks, so 0.25 gives 250
// ms. fd_ is opened in the initializer list, so the body must close it itself if eventfd fails,
// because no destructor runs for a constructor that throws.
InotifyReader::InotifyReader(std::vector<std::string> roots, std::uint64_t sinceWhen, double latency, Sink sink)
    : fd_(checked(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC), "inotify_init1")),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), sinceWhen_(sinceWhen),
      latency_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(latency, 0.0)))),
      sink_(std::move(sink)) {
    if (wakeFd_ < 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    for (std::string &root : roots)
        roots_.push_back(Root{withoutTrailingSlashes(std::move(root))});
}

// stop() comes first so the thread is joined before the descriptors it polls are closed.
InotifyReader::~InotifyReader() {
    stop();
    ::close(wakeFd_);
    ::close(fd_);
}

// Calling this while the thread runs does nothing. The roots are watched with required set, so
// even a missing root is logged, and root.wd stays -1 when its top watch failed.
void InotifyReader::start() {
    if (thread_.joinable())
        return;
    for (Root &root : roots_) {
        const int wd = watchTree(root.path, false, true);
        root.wd = wd;
        root.watched = wd >= 0;
    }
    // There is no history to replay: the client must compare the roots with what it knows.
    if (sinceWhen_ != kFSEventStreamEventIdSinceNow) {
        for (const Root &root : roots_)
            append(root.path, inodeOf(lstatOf(root.path)), kFSEventStreamEventFlagMustScanSubDirs);
    }
    // A previous stop() left this true, and it must be false before the new thread tests it.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

// stopping_ is set before the wake so that the woken poll sees it. The join must finish before any
// reader-thread state is touched here.
void InotifyReader::stop() {
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wake();
    thread_.join();
    for (const auto &[wd, path] : directories_)
        ::inotify_rm_watch(fd_, wd);
    directories_.clear();
    detached_.clear();
    // The removals queue an IN_IGNORED each, which a later start must not read.
    std::vector<char> buffer(64 * 1024);
    // The descriptor is non-blocking, so this loop ends with EAGAIN once the queue is empty.
    while (::read(fd_, buffer.data(), buffer.size()) > 0) {
    }
    for (Root &root : roots_)
        root.watched = false;
    batch_.clear();
    pendingMoves_.clear();
    deadline_.reset();
    flushRequested_ = false;
    overflowRequested_ = false;
}

void InotifyReader::flush() {
    flushRequested_ = true;
    wake();
}

void InotifyReader::injectOverflow() {
    overflowRequested_ = true;
    wake();
}

// Adds 1 to the eventfd counter, so several wakes before the thread reads it merge into one
// readable count.
void InotifyReader::wake() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

// The poll timeout is the nearer of the delivery deadline and the pair wait, or -1 to block until
// input when neither is pending. It is rounded up so poll does not return just before the time and
// spin: 2.3 ms left gives 3, and any wait is capped at 60 s.
void InotifyReader::run() {
    while (!stopping_) {
        auto now = Clock::now();
        int timeout = -1;
        const auto consider = [&](Clock::time_point when) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(when - now, Clock::duration{0}));
            const int milliseconds = static_cast<int>(std::min<std::int64_t>(wait.count(), 60'000));
            timeout = timeout < 0 ? milliseconds : std::min(timeout, milliseconds);
        };
        if (deadline_)
            consider(*deadline_);
        if (!pendingMoves_.empty())
            consider(lastRead_ + kPairWait);

        pollfd descriptors[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // On EINTR the revents stay 0 from their initializers, so nothing below fires and the loop
        // recomputes the timeout.
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR) {
            oslog::Logger::defaultLog().error("Error waiting for file system events: %{public}s", std::strerror(errno));
            return;
        }
        // The counter is read back to zero; otherwise the eventfd would stay readable and every
        // later poll would return at once.
        if (descriptors[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto consumed = ::read(wakeFd_, &count, sizeof count);
        }
        // Checked after the wake so that a stop request never leads to more processing.
        if (stopping_)
            return;
        if (descriptors[0].revents & POLLIN)
            readAvailable();
        // What the kernel queued before the request comes first, as it would before a real overflow.
        if (overflowRequested_.exchange(false)) {
            readAvailable();
            reportOverflow();
        }
        now = Clock::now();
        // Unpaired halves are settled only after kPairWait with no new input, giving a new half
        // split across reads time to arrive.
        if (!pendingMoves_.empty() && now >= lastRead_ + kPairWait)
            resolveLoneMoves();
        // exchange clears the flush request even when it coincides with the deadline, so one
        // request causes one delivery.
        if (flushRequested_.exchange(false) || (deadline_ && now >= *deadline_))
            deliver();
    }
}

// Each record is a fixed header followed by len bytes of NUL-padded name. memcpy copies the header
// out because the buffer gives no alignment guarantee. The return value and lastRead_ tell the
// pair-waiting logic whether and when input last came.
bool InotifyReader::readAvailable() {
    if (buffer_.empty())
        buffer_.resize(64 * 1024);
    bool any = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer_.data(), buffer_.size());
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        any = true;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
            inotify_event event{};
            std::memcpy(&event, buffer_.data() + offset, sizeof event);
            // Events about the watched directory itself carry no name, and they get an empty
            // string here.
            process(event, event.len > 0 ? buffer_.data() + offset + sizeof event : "");
            offset += sizeof event + event.len;
        }
    }
    if (any)
        lastRead_ = Clock::now();
    return any;
}

void InotifyReader::process(const inotify_event &event, const char *name) {
    const std::uint32_t mask = event.mask;
    // Overflow comes with no usable watch, so it is handled before the directories_ lookup that
    // would discard it.
    if (mask & IN_Q_OVERFLOW) {
        reportOverflow();
        return;
    }
    const auto found = directories_.find(event.wd);
    if (found == directories_.end())
        return;
    // The kernel sends IN_IGNORED once a watch is gone; its path and detached mark are forgotten
    // here, which is what makes unwatch's later erase find nothing.
    if (mask & IN_IGNORED) {
        directories_.erase(found);
        detached_.erase(event.wd);
        return;
    }
    // Inside a directory that was moved away and has not arrived anywhere yet, no path is known.
    if (detached_.contains(event.wd))
        return;
    const std::string directory = found->second;
    if (mask & IN_UNMOUNT) {
        append(directory, 0, kFSEventStreamEventFlagUnmount);
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // Below a root the parent reports the change; a root itself only says that it changed, so that a
        // root that was unmounted or moved away is not taken for an emptied one.
        const auto root =
            std::find_if(roots_.begin(), roots_.end(), [&](const Root &r) { return r.watched && r.wd == event.wd; });
        // Self events of a directory below a root are dropped here, since its parent's watch
        // reports them as named events.
        if (root == roots_.end())
            return;
        root->watched = false;
        append(root->path, 0, kFSEventStreamEventFlagRootChanged);
        // A root moved into another watched root keeps its watches, because that root's rename
        // pairing renames them; otherwise its watches are removed, since their paths no longer
        // hold.
        if ((mask & IN_MOVE_SELF) && !insideWatchedRoot(directory))
            unwatch(watchesWithin(directory));
        return;
    }
    if (name[0] == '\0')
        return;

    const std::string path = join(directory, name);
    const bool isDirectory = (mask & IN_ISDIR) != 0;
    // A new directory is watched with reportContents, so items created inside it before the watch
    // existed still get Created events.
    if (mask & IN_CREATE) {
        const auto status = lstatOf(path);
        append(path, inodeOf(status), kFSEventStreamEventFlagItemCreated | kindFlags(status, isDirectory));
        if (isDirectory)
            watchTree(path, true, false);
    }
    // By the time this runs lstat usually fails, so the kind comes from IN_ISDIR and otherwise
    // defaults to file.
    if (mask & IN_DELETE)
        append(path, 0, kFSEventStreamEventFlagItemRemoved | kindFlags(lstatOf(path), isDirectory));
    if (mask & IN_CLOSE_WRITE) {
        const auto status = lstatOf(path);
        append(path, inodeOf(status), kFSEventStreamEventFlagItemModified | kindFlags(status, isDirectory));
    }
    if (mask & IN_MOVED_FROM) {
        // Completed by its new half, or as a lone half once the input runs dry.
        PendingMove move{batch_.size(), isDirectory, isDirectory ? watchesWithin(path) : std::vector<int>{}};
        detached_.insert(move.watches.begin(), move.watches.end());
        pendingMoves_[event.cookie] = std::move(move);
        append(path, kCookieFileID | event.cookie, kFSEventStreamEventFlagItemRenamed);
    }
    if (mask & IN_MOVED_TO) {
        const auto status = lstatOf(path);
        const auto pending = pendingMoves_.find(event.cookie);
        // Only a pair says which inode moved; it reaches the watcher as the two halves' common file id.
        const std::uint64_t fileID =
            status && pending != pendingMoves_.end() ? inodeOf(status) : kCookieFileID | event.cookie;
        const std::uint32_t flags = kFSEventStreamEventFlagItemRenamed | kindFlags(status, isDirectory);
        // Paired: the old half's event takes the new half's file id and flags, and the subtree's
        // watches are reattached under the new path. A directory that had no watches is watched
        // afresh.
        if (pending != pendingMoves_.end()) {
            Event &from = batch_[pending->second.index];
            from.fileID = fileID;
            from.flags = flags;
            for (const int wd : pending->second.watches)
                detached_.erase(wd);
            if (isDirectory && !pending->second.watches.empty())
                rename(pending->second.watches, from.path, path);
            else if (isDirectory)
                watchTree(path, false, false);
            pendingMoves_.erase(pending);
        } else if (isDirectory) {
            watchTree(path, false, false);
        }
        // For a move from /r/a to /r/b with cookie 7 and inode 42, /r/a first gets kCookieFileID |
        // 7, then both events carry 42.
        append(path, fileID, flags);
    }
}

// Before sending, it keeps polling up to kPairWait at a time while halves are unpaired, and stops
// at a timeout or an empty read. The remaining halves are then settled and the batch is moved out,
// leaving batch_ empty.
void InotifyReader::deliver() {
    readAvailable();
    while (!pendingMoves_.empty()) {
        pollfd descriptor{fd_, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(kPairWait.count())) <= 0 || !readAvailable())
            break;
    }
    resolveLoneMoves();
    deadline_.reset();
    if (!batch_.empty())
        sink_(std::exchange(batch_, {}));
}

// issueEventId keeps ids above sinceWhen_ and above every earlier id. Only the first event since a
// delivery arms the deadline, so latency counts from the oldest undelivered event.
void InotifyReader::append(std::string path, std::uint64_t fileID, std::uint32_t flags) {
    batch_.push_back(Event{std::move(path), fileID, flags, issueEventId(sinceWhen_)});
    if (!deadline_)
        deadline_ = Clock::now() + latency_;
}

// Only roots still watched are reported, since the others have already been reported as changed.
void InotifyReader::reportOverflow() {
    for (const Root &root : roots_) {
        if (root.watched)
            append(root.path, inodeOf(lstatOf(root.path)),
                   kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped);
    }
}

// A lone old half keeps its cookie-based file id. Its moved-out directory subtree loses its
// watches; if one of them was a root's watch, unwatch also appends RootChanged.
void InotifyReader::resolveLoneMoves() {
    for (const auto &[cookie, pending] : pendingMoves_) {
        Event &from = batch_[pending.index];
        from.flags = kFSEventStreamEventFlagItemRenamed | kindFlags(lstatOf(from.path), pending.isDirectory);
        // Moved out of sight: its watches would report under a path it no longer has.
        if (pending.isDirectory)
            unwatch(pending.watches);
        for (const int wd : pending.watches)
            detached_.erase(wd);
    }
    pendingMoves_.clear();
}

// An explicit stack walks the tree depth-first. ENOENT and ENOTDIR mean the directory is gone and
// it is skipped silently unless required. Other errors record MustScanSubDirs, with UserDropped
// added for ENOSPC, and the subtree of a failed directory is not explored. The watch-limit warning
// is logged once per reader.
int InotifyReader::watchTree(const std::string &top, bool reportContents, bool required) {
    int topWatch = -1;
    std::vector<std::string> directories{top};
    while (!directories.empty()) {
        const std::string directory = std::move(directories.back());
        directories.pop_back();
        const int wd = addWatch(fd_, directory);
        if (wd < 0) {
            const int error = errno;
            const bool isGone = error == ENOENT || error == ENOTDIR;
            // A directory that went away again before it could be watched has been reported removed.
            if (required || !isGone)
                oslog::Logger::defaultLog().error("Error watching %{public}@: %{public}s", directory,
                                                  std::strerror(error));
            if (isGone)
                continue;
            // Nothing will be heard of what changes there: the client has to look for itself, now and
            // whenever it compares the folders with what it knows.
            append(directory, inodeOf(lstatOf(directory)),
                   kFSEventStreamEventFlagMustScanSubDirs |
                       (error == ENOSPC ? FSEventStreamEventFlags{kFSEventStreamEventFlagUserDropped} : 0));
            if (error == ENOSPC && !warnedOfWatchLimit_) {
                warnedOfWatchLimit_ = true;
                oslog::Logger::defaultLog().error(
                    "Changes in %{public}@ and other folders arrive late: the inotify watch limit is reached (raise "
                    "fs.inotify.max_user_watches)",
                    directory);
            }
            continue;
        }
        if (directory == top)
            topWatch = wd;
        // inotify returns the existing watch for an inode it already watches, so a second path to
        // that inode overwrites the recorded path.
        directories_[wd] = directory;
        DIR *stream = ::opendir(directory.c_str());
        // If the directory cannot be listed it stays watched, but nothing below it is watched.
        if (stream == nullptr)
            continue;
        while (const dirent *entry = ::readdir(stream)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const std::string child = join(directory, entry->d_name);
            // lstat does not follow a final symbolic link, so links to directories are not
            // descended into.
            const auto status = lstatOf(child);
            if (!status)
                continue;
            const bool isDirectory = S_ISDIR(status->st_mode);
            // What a new directory held before it was watched raised no event of its own.
            if (reportContents)
                append(child, inodeOf(status), kFSEventStreamEventFlagItemCreated | kindFlags(status, isDirectory));
            if (isDirectory)
                directories.push_back(child);
        }
        ::closedir(stream);
    }
    return topWatch;
}

// A linear scan over every watch.
std::vector<int> InotifyReader::watchesWithin(const std::string &top) const {
    std::vector<int> watches;
    for (const auto &[wd, path] : directories_) {
        if (isWithin(path, top))
            watches.push_back(wd);
    }
    return watches;
}

// A watch already forgotten through IN_IGNORED is skipped. A removed watch that belonged to a root
// marks that root unwatched and reports it as changed.
void InotifyReader::unwatch(const std::vector<int> &watches) {
    for (const int wd : watches) {
        if (directories_.erase(wd) == 0)
            continue;
        ::inotify_rm_watch(fd_, wd);
        for (Root &root : roots_) {
            if (root.watched && root.wd == wd) {
                root.watched = false;
                append(root.path, 0, kFSEventStreamEventFlagRootChanged);
            }
        }
    }
}

// Replaces the prefix: with from "/r/a" and to "/r/b", the path "/r/a/x" becomes "/r/b/x".
void InotifyReader::rename(const std::vector<int> &watches, const std::string &from, const std::string &to) {
    for (const int wd : watches) {
        const auto found = directories_.find(wd);
        if (found != directories_.end() && isWithin(found->second, from))
            found->second = to + found->second.substr(from.size());
    }
}

bool InotifyReader::insideWatchedRoot(const std::string &path) const {
    return std::any_of(roots_.begin(), roots_.end(),
                       [&](const Root &root) { return root.watched && isWithin(path, root.path); });
}

} // namespace fsevents::detail
