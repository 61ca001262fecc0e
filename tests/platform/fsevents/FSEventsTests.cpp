/*
 * Drives the FSEvents-style stream API against real temporary directories and checks what it
 * reports. The tests cover one event per change with its kind and inode in increasing id order,
 * rename halves that are paired or named by cookie, roots that move away, scans requested on
 * resume or overflow, batching by latency, folders that cannot be watched, and retaining the
 * context. Recorder owns one stream scheduled on a dispatch queue of its own. Its static callback
 * copies each batch into events_ and deliveries_ under mutex_ and then notifies changed_. Tests
 * make their changes, call flushUntil with a predicate from has() until the final expected event
 * appears, and only then inspect the recorded events.
 */
#include "platform/fsevents/FSEvents.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/fsevents/FSEventsTesting.h"
#include "platform/log/Logger.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// High bit of a fileID, set on a rename half whose partner was not seen; the rest of the value is
// the cookie.
constexpr std::uint64_t kCookieFileID = 0x8000000000000000ULL;
// Upper bound on every wait in this file, so a stalled stream fails the test instead of hanging
// it.
constexpr auto kPatience = std::chrono::seconds(30);

// One reported change, flattened from the dictionary that the callback receives.
struct Event {
    std::string path;
    std::uint64_t fileID;
    FSEventStreamEventFlags flags;
    FSEventStreamEventId id;
};

// One stream on a queue of its own, collecting what it delivers.
class Recorder {
public:
    // The default latency is an hour, so the timer never delivers during a test that flushes; only
    // the batching test passes a short latency.
    Recorder(std::vector<std::string> paths, double latency = 3600,
             FSEventStreamEventId sinceWhen = kFSEventStreamEventIdSinceNow)
        : queue_(dispatch::DispatchQueue::create("org.lyrafon.test.fsevents")) {
        // info points back to this Recorder so that the static callback can find it; release() in
        // the destructor stops callbacks before the Recorder goes away.
        FSEventStreamContext context;
        context.info = this;
        stream_ =
            FSEventStreamCreate(&Recorder::callback, &context, paths, sinceWhen, latency, kFSEventStreamCreateFlagNone);
        EXPECT_NE(stream_, nullptr);
        // The queue has to be set before FSEventStreamStart, which fails on a stream with no
        // queue, as the context test shows.
        FSEventStreamSetDispatchQueue(stream_, queue_);
        EXPECT_TRUE(FSEventStreamStart(stream_));
    }
    ~Recorder() { release(); }

    // A second call finds stream_ null and returns, so a test may release early and the destructor
    // still runs cleanly.
    void release() {
        if (stream_ == nullptr)
            return;
        // Stop, invalidate, then release: once the stream is invalidated no callback starts, even
        // one that is already queued.
        FSEventStreamStop(stream_);
        FSEventStreamInvalidate(stream_);
        FSEventStreamRelease(stream_);
        stream_ = nullptr;
    }

    FSEventStreamRef stream() const { return stream_; }
    const std::shared_ptr<dispatch::DispatchQueue> &queue() const { return queue_; }
    // Asks the stream to deliver what is pending now instead of after the latency; the delivery
    // still arrives asynchronously on queue_.
    void flush() { FSEventStreamFlushAsync(stream_); }

    // Flushes until the events delivered so far satisfy the predicate; false after the patience runs out.
    bool flushUntil(const std::function<bool(const std::vector<Event> &)> &done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::unique_lock lock(mutex_);
        while (!done(events_)) {
            // The lock is dropped around flush because the callback that the flush triggers takes
            // mutex_.
            lock.unlock();
            flush();
            lock.lock();
            // Waits at most 200 ms (less near the deadline) and then flushes again, which catches
            // changes reported after an earlier flush. A timeout before the deadline just loops;
            // after it, the predicate decides the result one last time.
            if (changed_.wait_until(
                    lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                return done(events_);
        }
        return true;
    }
    // Waits, without flushing, for the number of deliveries.
    bool waitForDeliveries(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate form of wait_for rides out spurious wakeups and returns the predicate's
        // final value when kPatience runs out.
        return changed_.wait_for(lock, kPatience, [&] { return deliveries_.size() >= count; });
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::vector<Event>> deliveries() const {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

    // True when every callback so far ran on the Recorder's own queue.
    bool onQueueOnly() const { return offQueue_ == 0; }

private:
    static void callback(ConstFSEventStreamRef, void *info, std::size_t count,
                         const foundation::Dictionary *dictionaries, const FSEventStreamEventFlags *flags,
                         const FSEventStreamEventId *ids) {
        auto *self = static_cast<Recorder *>(info);
        // Counts callbacks that ran off queue_, so onQueueOnly can confirm that deliveries respect
        // the dispatch queue.
        if (!dispatch::currentThreadHolds(*self->queue_))
            ++self->offQueue_;
        std::vector<Event> delivery;
        for (std::size_t i = 0; i < count; ++i) {
            // A missing or wrongly typed path or fileID becomes an empty string or ~0, values that
            // no test expects, instead of being dereferenced.
            const std::string *path = dictionaries[i].at("path").asString();
            const auto fileID = dictionaries[i].at("fileID").asUInt64();
            delivery.push_back(Event{path ? *path : "", fileID.value_or(~0ULL), flags[i], ids[i]});
        }
        // The batch is built before locking and then recorded twice: flat in events_ and whole in
        // deliveries_, so tests can check how events were batched.
        std::lock_guard lock(self->mutex_);
        self->events_.insert(self->events_.end(), delivery.begin(), delivery.end());
        self->deliveries_.push_back(std::move(delivery));
        self->changed_.notify_all();
    }

    std::shared_ptr<dispatch::DispatchQueue> queue_;
    FSEventStreamRef stream_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<std::vector<Event>> deliveries_;
    int offQueue_ = 0;
};

// Writing a new file shows up as two events on that path, Created and then Modified, which the
// expectations below rely on.
void writeFile(const fs::path &path, const std::string &contents = "x") {
    std::ofstream(path, std::ios::binary) << contents;
}

// lstat rather than stat, so a symlink yields its own inode, matching the event reported for the
// link.
std::uint64_t inodeOf(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// The first event about the path that carries the flags, or null.
const Event *find(const std::vector<Event> &events, const fs::path &path, FSEventStreamEventFlags flags) {
    for (const Event &event : events) {
        if (event.path == path.string() && (event.flags & flags) == flags)
            return &event;
    }
    return nullptr;
}

// Predicate for flushUntil: done once an event for the path carries all of the given flags.
std::function<bool(const std::vector<Event> &)> has(const fs::path &path, FSEventStreamEventFlags flags) {
    return [=](const std::vector<Event> &events) { return find(events, path, flags) != nullptr; };
}

constexpr FSEventStreamEventFlags kTypes =
    kFSEventStreamEventFlagItemIsFile | kFSEventStreamEventFlagItemIsDir | kFSEventStreamEventFlagItemIsSymlink;

} // namespace

TEST(FSEvents, EachChangeIsOneEventWithItsKindAndInodeInKernelOrder) {
    TemporaryDirectory root;
    TemporaryDirectory outside;
    const fs::path r = root.path();
    writeFile(r / "moved-out");
    writeFile(outside.path() / "moved-in");
    writeFile(r / "doomed");
    fs::create_directory(r / "empty");
    // The stream is created after setup, with sinceWhen left at now, so the preparatory changes
    // are not reported.
    Recorder recorder({r.string()});

    writeFile(r / "file");
    fs::create_directory(r / "dir");
    fs::create_symlink("file", r / "link");
    fs::rename(r / "file", r / "renamed");
    fs::rename(r / "moved-out", outside.path() / "moved-out");
    fs::rename(outside.path() / "moved-in", r / "moved-in");
    fs::remove(r / "doomed");
    fs::remove(r / "empty");
    writeFile(r / "last");
    // The Modified event of "last" comes from the final change, so once it arrives every earlier
    // event should have been delivered.
    ASSERT_TRUE(recorder.flushUntil(has(r / "last", kFSEventStreamEventFlagItemModified)));

    // Each item is examined when its event is read: "file" may be gone by then, which gives 0.
    const std::uint64_t renamed = inodeOf(r / "renamed");
    // Marker value for entries about "file": it accepts either the inode of "renamed" or 0.
    constexpr std::uint64_t kRenamedOrGone = 1;
    struct Expected {
        fs::path path;
        FSEventStreamEventFlags flags;
        std::uint64_t fileID; // kCookieFileID: a lone half, whose id carries the cookie
    };
    // The changes in the order they were made. A rename inside the root gives a pair that shares
    // the inode; a move across the root's edge gives a lone half carrying a cookie; a removal
    // carries 0.
    const std::vector<Expected> expected = {
        {r / "file", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, kRenamedOrGone},
        {r / "file", kFSEventStreamEventFlagItemModified | kFSEventStreamEventFlagItemIsFile, kRenamedOrGone},
        {r / "dir", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir, inodeOf(r / "dir")},
        {r / "link", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsSymlink, inodeOf(r / "link")},
        {r / "file", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile, renamed},
        {r / "renamed", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile, renamed},
        {r / "moved-out", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile, kCookieFileID},
        {r / "moved-in", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile, kCookieFileID},
        {r / "doomed", kFSEventStreamEventFlagItemRemoved | kFSEventStreamEventFlagItemIsFile, 0},
        {r / "empty", kFSEventStreamEventFlagItemRemoved | kFSEventStreamEventFlagItemIsDir, 0},
        {r / "last", kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, inodeOf(r / "last")},
        {r / "last", kFSEventStreamEventFlagItemModified | kFSEventStreamEventFlagItemIsFile, inodeOf(r / "last")},
    };
    const std::vector<Event> events = recorder.events();
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].path, expected[i].path.string());
        EXPECT_EQ(events[i].flags, expected[i].flags);
        // For a lone half, the high bit must be set and some cookie bits must be nonzero, so the
        // id is not the bare flag.
        if (expected[i].fileID == kCookieFileID) {
            EXPECT_EQ(events[i].fileID & kCookieFileID, kCookieFileID);
            EXPECT_NE(events[i].fileID, kCookieFileID) << "the cookie";
        } else if (expected[i].fileID == kRenamedOrGone) {
            EXPECT_TRUE(events[i].fileID == renamed || events[i].fileID == 0) << events[i].fileID;
        } else {
            EXPECT_EQ(events[i].fileID, expected[i].fileID);
        }
        // Event ids rise strictly, in the same order the kernel saw the changes.
        if (i > 0) {
            EXPECT_GT(events[i].id, events[i - 1].id);
        }
    }
    // Lone halves from two different renames carry different cookies.
    EXPECT_NE(events[6].fileID, events[7].fileID) << "two lone halves of different renames";
    EXPECT_TRUE(recorder.onQueueOnly());
}

TEST(FSEvents, RenamePairsAreNeverSplitAndNameAVanishedTargetByCookie) {
    TemporaryDirectory root;
    const fs::path r = root.path();
    writeFile(r / "a");
    const std::uint64_t fileInode = inodeOf(r / "a");
    Recorder recorder({r.string()});

    fs::rename(r / "a", r / "b");
    fs::rename(r / "b", r / "c");
    fs::rename(r / "c", r / "gone");
    fs::remove(r / "gone");
    ASSERT_TRUE(recorder.flushUntil(has(r / "gone", kFSEventStreamEventFlagItemRemoved)));

    const std::vector<Event> events = recorder.events();
    // Three rename pairs plus the removal of "gone".
    ASSERT_EQ(events.size(), 7u);
    // The id of the first event is the reference; each later pair must agree within itself.
    const std::uint64_t inode = events[0].fileID;
    const char *order[] = {"a", "b", "b", "c", "c", "gone"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(events[i].path, (r / order[i]).string());
        EXPECT_EQ(events[i].flags, kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsFile);
    }
    // The first two pairs land on paths that were renamed on before the stream read them.
    EXPECT_EQ(events[1].fileID, inode);
    EXPECT_EQ(events[3].fileID, events[2].fileID);
    EXPECT_EQ(events[5].fileID, events[4].fileID);
    // The last target is gone unless the reader, running ahead of this thread on a busy machine, examined
    // it before the removal; then it names the file's own inode, even where the first pair, whose target
    // had moved on, is named by its cookie.
    EXPECT_TRUE((events[5].fileID & kCookieFileID) == kCookieFileID || events[5].fileID == fileInode)
        << events[5].fileID;
}

// The stream is created before the tree exists, so the new folders have to be discovered and
// watched as they appear.
TEST(FSEvents, ANewTreeIsReportedAndWatchedAndARenamedFolderReportsItsNewPaths) {
    TemporaryDirectory root;
    const fs::path r = root.path();
    Recorder recorder({r.string()});

    fs::create_directories(r / "a" / "b" / "c");
    writeFile(r / "a" / "b" / "c" / "early");
    // "early" sits in the deepest new folder, so reporting it shows the whole tree was watched in
    // time; each folder must also have its own Created event.
    ASSERT_TRUE(recorder.flushUntil(has(r / "a" / "b" / "c" / "early", kFSEventStreamEventFlagItemCreated)));
    for (const fs::path &directory : {r / "a", r / "a" / "b", r / "a" / "b" / "c"}) {
        EXPECT_NE(
            find(recorder.events(), directory, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsDir),
            nullptr)
            << directory;
    }

    // Only events after this index are checked for stale paths under the old name.
    const std::size_t before = recorder.events().size();
    fs::rename(r / "a", r / "z");
    writeFile(r / "z" / "b" / "c" / "late");
    fs::create_directory(r / "z" / "b" / "new");
    writeFile(r / "z" / "b" / "new" / "later");
    ASSERT_TRUE(recorder.flushUntil(has(r / "z" / "b" / "new" / "later", kFSEventStreamEventFlagItemCreated)));
    const std::vector<Event> events = recorder.events();
    EXPECT_NE(find(events, r / "a", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir), nullptr);
    EXPECT_NE(find(events, r / "z", kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir), nullptr);
    EXPECT_NE(find(events, r / "z" / "b" / "c" / "late", kFSEventStreamEventFlagItemCreated), nullptr);
    // After the rename, nothing is reported under "a/"; the watched folders now report under "z".
    for (std::size_t i = before; i < events.size(); ++i)
        EXPECT_FALSE(events[i].path.starts_with((r / "a").string() + "/")) << events[i].path;
}

TEST(FSEvents, AFolderMovedOutIsNoLongerWatched) {
    TemporaryDirectory root;
    TemporaryDirectory outside;
    const fs::path r = root.path();
    fs::create_directories(r / "away" / "sub");
    Recorder recorder({r.string()});

    fs::rename(r / "away", outside.path() / "away");
    writeFile(outside.path() / "away" / "sub" / "unseen");
    writeFile(r / "marker");
    ASSERT_TRUE(recorder.flushUntil(has(r / "marker", kFSEventStreamEventFlagItemModified)));
    const std::vector<Event> events = recorder.events();
    // Only the rename out, plus the Created and Modified events of "marker": the file written into
    // the moved folder is not seen.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].path, (r / "away").string());
    EXPECT_EQ(events[0].flags, kFSEventStreamEventFlagItemRenamed | kFSEventStreamEventFlagItemIsDir);
}

TEST(FSEvents, NestedRootsReportOnceAndPathsComeBackAsGiven) {
    TemporaryDirectory root;
    const fs::path r = root.path();
    fs::create_directory(r / "inner");
    // The trailing slash on the outer root and the nested root "inner" must both come back
    // unchanged from CopyPathsBeingWatched.
    const std::vector<std::string> paths = {r.string() + "/", (r / "inner").string()};
    Recorder recorder(paths);
    EXPECT_EQ(FSEventStreamCopyPathsBeingWatched(recorder.stream()), paths);

    writeFile(r / "inner" / "f");
    writeFile(r / "g");
    ASSERT_TRUE(recorder.flushUntil(has(r / "g", kFSEventStreamEventFlagItemModified)));
    const std::vector<Event> events = recorder.events();
    // Four events, two for each file: the file in the nested root is not reported a second time by
    // the outer root.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].path, (r / "inner" / "f").string());
    EXPECT_EQ(events[2].path, (r / "g").string());
}

TEST(FSEvents, ARootThatGoesAwayOnlySaysSo) {
    TemporaryDirectory parent;
    TemporaryDirectory outside;
    const fs::path moved = parent.path() / "moved";
    const fs::path removed = parent.path() / "removed";
    const fs::path staying = parent.path() / "staying";
    fs::create_directories(moved / "sub");
    writeFile(moved / "sub" / "track");
    fs::create_directory(removed);
    fs::create_directory(staying);
    // Three roots: one that moves away, one that is removed and recreated, and one that stays as a
    // marker.
    Recorder recorder({moved.string(), removed.string(), staying.string()});

    fs::rename(moved, outside.path() / "moved");
    fs::remove(removed);
    writeFile(outside.path() / "moved" / "sub" / "after");
    fs::create_directory(removed);
    writeFile(removed / "after");
    writeFile(staying / "marker");
    ASSERT_TRUE(recorder.flushUntil(has(staying / "marker", kFSEventStreamEventFlagItemModified)));

    const std::vector<Event> events = recorder.events();
    // Each vanished root gives one RootChanged event with no item flags. Changes in the moved
    // folder and in the recreated folder go unreported, which leaves the two marker events.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].path, moved.string());
    EXPECT_EQ(events[0].flags, kFSEventStreamEventFlagRootChanged);
    EXPECT_EQ(events[1].path, removed.string());
    EXPECT_EQ(events[1].flags, kFSEventStreamEventFlagRootChanged);
}

TEST(FSEvents, IdsGrowAcrossStreamsAndTheLatestIdFollowsDeliveries) {
    TemporaryDirectory root;
    const fs::path r = root.path();
    const FSEventStreamEventId before = FSEventsGetCurrentEventId();
    EXPECT_NE(before, 0u);

    Recorder first({r.string()});
    // Before any delivery, the latest id is still the sinceWhen value the stream was created with.
    EXPECT_EQ(FSEventStreamGetLatestEventId(first.stream()), kFSEventStreamEventIdSinceNow);
    writeFile(r / "one");
    ASSERT_TRUE(first.flushUntil(has(r / "one", kFSEventStreamEventFlagItemModified)));
    const FSEventStreamEventId last = first.events().back().id;
    EXPECT_GE(first.events().front().id, before);
    EXPECT_EQ(FSEventStreamGetLatestEventId(first.stream()), last);
    // Released before the next stream is made, so the two streams never overlap.
    first.release();

    const FSEventStreamEventId current = FSEventsGetCurrentEventId();
    // The global current id has moved past the last id delivered, and the next stream's ids start
    // from there.
    EXPECT_GT(current, last);
    Recorder second({r.string()});
    writeFile(r / "two");
    ASSERT_TRUE(second.flushUntil(has(r / "two", kFSEventStreamEventFlagItemModified)));
    EXPECT_GE(second.events().front().id, current);

    // Ids are microseconds of the Unix time: within a minute of the clock.
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The tolerance of 60e6 microseconds is one minute.
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(now), 60e6);
}

TEST(FSEvents, AStreamResumingAfterAnIdAsksForAScanOfEachRoot) {
    TemporaryDirectory root;
    const fs::path present = root.path() / "present";
    const fs::path missing = root.path() / "missing";
    fs::create_directory(present);
    oslog::CaptureSink log;
    // A resume point one second ahead (ids are microseconds); resuming from an id rather than from
    // now makes the stream ask for a scan.
    const FSEventStreamEventId since = FSEventsGetCurrentEventId() + 1'000'000; // a second ahead
    Recorder recorder({present.string(), missing.string()}, 3600, since);
    // A missing root is logged when the stream is created, but it still gets its scan event later.
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error watching " + missing.string() + ": No such file"));
    EXPECT_EQ(FSEventStreamGetLatestEventId(recorder.stream()), since);

    ASSERT_TRUE(recorder.flushUntil([](const std::vector<Event> &events) { return events.size() >= 2; }));
    const std::vector<std::vector<Event>> deliveries = recorder.deliveries();
    // Both roots arrive in one delivery, with ids above since; the missing root has fileID 0
    // because there is no inode to report.
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_EQ(deliveries[0].size(), 2u);
    EXPECT_EQ(deliveries[0][0].path, present.string());
    EXPECT_EQ(deliveries[0][0].fileID, inodeOf(present));
    EXPECT_EQ(deliveries[0][1].path, missing.string());
    EXPECT_EQ(deliveries[0][1].fileID, 0u);
    for (const Event &event : deliveries[0]) {
        EXPECT_EQ(event.flags, kFSEventStreamEventFlagMustScanSubDirs);
        EXPECT_GT(event.id, since);
    }
}

TEST(FSEvents, EventsWaitForTheLatencyInOneBatch) {
    TemporaryDirectory root;
    const fs::path r = root.path();
    Recorder recorder({r.string()}, 1.0);
    writeFile(r / "a");
    writeFile(r / "b");
    // No flush: the timer delivers, and everything that came before it expired goes in the same batch.
    ASSERT_TRUE(recorder.waitForDeliveries(1));
    const std::vector<std::vector<Event>> deliveries = recorder.deliveries();
    // Two new files, each Created and Modified, make four events in that single batch.
    EXPECT_EQ(deliveries[0].size(), 4u);
}

TEST(FSEvents, AFlushDeliversWhatIsPendingAtOnceAndAnOverflowAsksForAScanOfEveryRoot) {
    TemporaryDirectory root;
    const fs::path a = root.path() / "a";
    const fs::path b = root.path() / "b";
    fs::create_directory(a);
    fs::create_directory(b);
    Recorder recorder({a.string(), b.string()});

    writeFile(a / "file");
    // Simulates a kernel queue overflow on b while a's events are still pending.
    ASSERT_TRUE(fsevents::testing::injectOverflow(b.string()));
    ASSERT_TRUE(recorder.flushUntil([](const std::vector<Event> &events) { return events.size() >= 4; }));
    const std::vector<Event> events = recorder.events();
    ASSERT_EQ(events.size(), 4u);
    const FSEventStreamEventFlags dropped =
        kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped;
    // a's two events come first; then every root, not only b, gets MustScanSubDirs and
    // KernelDropped, with the root's inode.
    EXPECT_EQ(events[2].path, a.string());
    EXPECT_EQ(events[2].flags, dropped);
    EXPECT_EQ(events[2].fileID, inodeOf(a));
    EXPECT_EQ(events[3].path, b.string());
    EXPECT_EQ(events[3].flags, dropped);
    // The hook reports false for a path that no stream watches.
    EXPECT_FALSE(fsevents::testing::injectOverflow((root.path() / "unwatched").string()));
}

TEST(FSEvents, NoCallbackStartsAfterInvalidateEvenWithADeliveryQueued) {
    TemporaryDirectory root;
    Recorder recorder({root.path().string()});
    auto blocked = dispatch::DispatchSemaphore::create(0);
    auto running = dispatch::DispatchSemaphore::create(0);
    // Occupies the queue so that the injected delivery has to wait behind this block.
    recorder.queue()->async([&] {
        running->signal();
        blocked->wait();
    });
    ASSERT_EQ(running->wait(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::seconds(30)),
              dispatch::DispatchTimeoutResult::success);
    ASSERT_TRUE(fsevents::testing::injectDelivery(root.path().string(),
                                                  {{{"path", "/x"}, {"fileID", std::uint64_t{1}}}},
                                                  {kFSEventStreamEventFlagItemCreated}, {42}));
    // Invalidates while the delivery is still queued; once the queue drains, the callback must not
    // have run.
    recorder.release();
    blocked->signal();
    // An empty sync block returns only after everything queued before it has finished.
    recorder.queue()->sync([] {});
    EXPECT_TRUE(recorder.events().empty());
}

TEST(FSEvents, TheContextIsRetainedForTheStreamsLife) {
    // Static because the callbacks are capture-less lambdas that convert to plain function
    // pointers.
    static int retains = 0;
    static int releases = 0;
    FSEventStreamContext context;
    context.retain = [](const void *info) {
        ++retains;
        return info;
    };
    context.release = [](const void *) { ++releases; };
    TemporaryDirectory root;
    const auto callback = [](ConstFSEventStreamRef, void *, std::size_t, const foundation::Dictionary *,
                             const FSEventStreamEventFlags *, const FSEventStreamEventId *) {};
    // An empty path list creates no stream and does not retain the context, which leaves retains
    // at 1 after the next call.
    EXPECT_EQ(FSEventStreamCreate(callback, &context, {}, kFSEventStreamEventIdSinceNow, 1, 0), nullptr);
    FSEventStreamRef stream =
        FSEventStreamCreate(callback, &context, {root.path().string()}, kFSEventStreamEventIdSinceNow, 1, 0x55);
    ASSERT_NE(stream, nullptr);
    // The create flags are stored as given and can be read per root through the testing hook.
    EXPECT_EQ(fsevents::testing::createFlags(root.path().string()), 0x55u);
    // Start fails because no dispatch queue was set.
    EXPECT_FALSE(FSEventStreamStart(stream)) << "no queue";
    EXPECT_EQ(retains, 1);
    EXPECT_EQ(releases, 0);
    FSEventStreamInvalidate(stream);
    FSEventStreamRelease(stream);
    // The context is released together with the stream; afterwards the root is unknown to the
    // testing hook.
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(fsevents::testing::createFlags(root.path().string()), std::nullopt);
}

TEST(FSEvents, AFolderThatCannotBeWatchedIsReportedForAScanOfItsOwn) {
    TemporaryDirectory root;
    const fs::path r = root.path();
    const fs::path full = r / "full";
    const fs::path alsoFull = r / "also full";
    const fs::path denied = r / "denied";
    // Makes watching these folders fail with the given errno; passing 0 clears the injection.
    for (const auto &[path, error] : {std::pair{full, ENOSPC}, {alsoFull, ENOSPC}, {denied, EACCES}})
        fsevents::testing::injectWatchFailure(path.string(), error);
    // Clears the injections on every exit, including the early return of a failed ASSERT, so later
    // tests are not affected.
    struct Restore {
        std::vector<fs::path> paths;
        ~Restore() {
            for (const fs::path &path : paths)
                fsevents::testing::injectWatchFailure(path.string(), 0);
        }
    } restore{{full, alsoFull, denied}};
    oslog::CaptureSink log;
    Recorder recorder({r.string()});

    for (const fs::path &path : {full, alsoFull, denied})
        fs::create_directory(path);
    writeFile(full / "unseen");
    // Each folder that cannot be watched gets a scan event of its own; denied is the one waited
    // for.
    ASSERT_TRUE(recorder.flushUntil(has(denied, kFSEventStreamEventFlagMustScanSubDirs)));
    const std::vector<Event> events = recorder.events();
    for (const fs::path &path : {full, alsoFull}) {
        const Event *scan = find(events, path, kFSEventStreamEventFlagMustScanSubDirs);
        ASSERT_NE(scan, nullptr) << path;
        // ENOSPC adds UserDropped to the scan flags, while EACCES gives MustScanSubDirs alone.
        EXPECT_EQ(scan->flags, kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped) << path;
        EXPECT_EQ(scan->fileID, inodeOf(path)) << path;
    }
    EXPECT_EQ(find(events, denied, kFSEventStreamEventFlagMustScanSubDirs)->flags,
              kFSEventStreamEventFlagMustScanSubDirs);
    // The file created inside "full" is not reported, since that folder has no watch.
    EXPECT_EQ(find(events, full / "unseen", kFSEventStreamEventFlagItemCreated), nullptr);
    // One warning names the limit; each folder is logged.
    std::size_t warnings = 0;
    for (const oslog::Entry &entry : log.entries())
        warnings += entry.message.find("fs.inotify.max_user_watches") != std::string::npos;
    // Two ENOSPC failures produce a single warning naming the inotify limit, while each failing
    // folder still gets its own error.
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error watching " + denied.string() + ": Permission denied"));
}
