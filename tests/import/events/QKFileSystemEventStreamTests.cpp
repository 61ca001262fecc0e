/*
 * Tests QKFileSystemEventStream. It decodes each delivery's per-event dictionaries (a "path"
 * string and a "fileID" number) into a batch of QKFileSystemEvent and hands that batch to its
 * handler on the given queue. It passes its create flags on to the platform and tracks the last
 * event id it has seen. Deliveries stop once the stream is released, even when its own handler
 * releases it. Deliveries are injected through the fsevents::testing seam, which also reports the
 * flags a watched path was created with. Batches collects what the handler receives, under a
 * mutex, and signals a condition variable so tests can wait for real events.
 */
#include "import/QKFileSystemEventStream.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/fsevents/FSEventsTesting.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

using Flags = QKFileSystemEvent::Flags;
using CreateFlags = QKFileSystemEventStream::CreateFlags;

namespace {

// Collects the batches a stream hands to its handler.
struct Batches {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<QKFileSystemEvent>> received;

    QKFileSystemEventStream::EventHandler handler() {
        return [this](const std::vector<QKFileSystemEvent> &events) {
            // The handler runs on the stream's queue while the test reads from its own thread, so
            // both sides take the mutex.
            std::lock_guard lock(mutex);
            received.push_back(events);
            changed.notify_all();
        };
    }
    std::vector<std::vector<QKFileSystemEvent>> snapshot() {
        std::lock_guard lock(mutex);
        return received;
    }
};

foundation::Dictionary event(foundation::Value path, foundation::Value fileID) {
    foundation::Dictionary dictionary;
    // A null value leaves its key out, so the decoder sees a missing key rather than a null one.
    if (!path.isNull())
        dictionary.emplace("path", std::move(path));
    if (!fileID.isNull())
        dictionary.emplace("fileID", std::move(fileID));
    return dictionary;
}

} // namespace

TEST(QKFileSystemEventStream, DecodesEachDeliveryInOrderAndFollowsItsLastId) {
    TemporaryDirectory root;
    const std::string watched = root.path().string();
    auto queue = dispatch::DispatchQueue::create("org.lyrafon.test.events");
    Batches batches;
    auto stream = QKFileSystemEventStream::create({watched}, kFSEventStreamEventIdSinceNow, CreateFlags::none, 3600,
                                                  queue, batches.handler());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->lastEventID(), 0u);

    // The same created-file flags are given to every injected event, so the decoded flags can be
    // compared directly.
    const std::uint32_t created = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;
    struct Delivery {
        std::vector<foundation::Dictionary> dictionaries;
        std::vector<FSEventStreamEventId> ids;
        std::vector<QKFileSystemEvent> decoded;
        std::uint64_t lastEventID;
    };
    const std::vector<Delivery> deliveries = {
        // Events without a path string or a file id number are dropped, the last one included, and the last
        // id is still the delivery's.
        {{event("/a", std::uint64_t{7}), event("/no-id", nullptr), event(std::int64_t{3}, std::uint64_t{8}),
          event("/b", std::int64_t{-1}), event("/c", "9"), event("/last-dropped", nullptr)},
         {10, 11, 12, 13, 14, 15},
         {{"/a", 7, Flags(created), 10}, {"/b", 0xFFFFFFFFFFFFFFFFULL, Flags(created), 13}},
         15},
        // Nothing decodable: the handler still runs, with nothing.
        {{event("/x", nullptr), event(nullptr, std::uint64_t{1})}, {20, 21}, {}, 21},
        // An empty delivery has no last id to take.
        {{}, {}, {}, 21},
    };
    for (const Delivery &delivery : deliveries) {
        ASSERT_TRUE(fsevents::testing::injectDelivery(
            watched, delivery.dictionaries, std::vector<FSEventStreamEventFlags>(delivery.ids.size(), created),
            delivery.ids));
    }
    // An empty synchronous block runs only after every handler call queued before it.
    queue->sync([] {});
    const auto received = batches.snapshot();
    ASSERT_EQ(received.size(), deliveries.size());
    for (std::size_t i = 0; i < deliveries.size(); ++i)
        EXPECT_EQ(received[i], deliveries[i].decoded) << i;
    // The empty last delivery leaves the id at 21, from the delivery before it.
    EXPECT_EQ(stream->lastEventID(), 21u);
}

TEST(QKFileSystemEventStream, CreatesThePlatformStreamWithCFTypesAndExtendedData) {
    TemporaryDirectory root;
    auto queue = dispatch::DispatchQueue::create("org.lyrafon.test.events");
    // The raw values are what the seam recorded for each set of flags; the test compares them as
    // given.
    const std::pair<CreateFlags, std::uint32_t> cases[] = {
        {CreateFlags::none, 0x41},
        {CreateFlags::watchRoot | CreateFlags::fileEvents, 0x55},
    };
    for (const auto &[flags, expected] : cases) {
        auto stream = QKFileSystemEventStream::create({root.path().string()}, kFSEventStreamEventIdSinceNow, flags, 1,
                                                      queue, [](const auto &) {});
        // The stream from this iteration is still alive here, so the seam still has a record for
        // the path.
        EXPECT_EQ(fsevents::testing::createFlags(root.path().string()), expected);
    }
}

TEST(QKFileSystemEventStream, HandsRealChangesToTheHandlerOnItsQueue) {
    TemporaryDirectory root;
    // The trailing slash is kept, and watchedPaths returns the path exactly as given.
    const std::string watched = root.path().string() + "/";
    auto queue = dispatch::DispatchQueue::create("org.lyrafon.test.events");
    Batches batches;
    bool offQueue = false;
    auto stream = QKFileSystemEventStream::create({watched}, kFSEventStreamEventIdSinceNow,
                                                  CreateFlags::watchRoot | CreateFlags::fileEvents, 3600, queue,
                                                  [&](const std::vector<QKFileSystemEvent> &events) {
                                                      // Latches to true if any call ever runs off the
                                                      // queue.
                                                      offQueue = offQueue || !dispatch::currentThreadHolds(*queue);
                                                      batches.handler()(events);
                                                  });
    EXPECT_EQ(stream->watchedPaths(), std::vector<std::string>{watched});
    EXPECT_EQ(stream->latestEventID(), kFSEventStreamEventIdSinceNow);

    std::ofstream(root.pathFor("song.flac")) << "x";
    std::unique_lock lock(batches.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (batches.received.empty() && std::chrono::steady_clock::now() < deadline) {
        // With a latency of 3600 s, events would be held back, so flush pushes them out. wait_for
        // releases the lock while it waits.
        stream->flush();
        batches.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(batches.received.empty());
    const std::vector<QKFileSystemEvent> &events = batches.received.front();
    // Writing one new file gives a created event and then a modified event in the same batch.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].path, root.pathFor("song.flac").string());
    EXPECT_EQ(events[0].flags, Flags::itemCreated | Flags::itemIsFile);
    EXPECT_EQ(events[1].flags, Flags::itemModified | Flags::itemIsFile);
    EXPECT_NE(events[0].inode, 0u);
    EXPECT_LT(events[0], events[1]);
    // The lock is released before queue->sync, because a handler still running on the queue takes
    // the same mutex.
    lock.unlock();
    queue->sync([] {});
    EXPECT_EQ(stream->lastEventID(), events[1].eventID);
    EXPECT_EQ(stream->latestEventID(), events[1].eventID);
    EXPECT_FALSE(offQueue);
}

TEST(QKFileSystemEventStream, DroppingTheStreamEndsDeliveriesAlsoFromInsideTheHandler) {
    TemporaryDirectory root;
    const std::string watched = root.path().string();
    auto queue = dispatch::DispatchQueue::create("org.lyrafon.test.events");
    const std::vector<foundation::Dictionary> one = {event("/a", std::uint64_t{1})};
    int calls = 0;

    // Dropped on another thread with a delivery queued behind a busy queue.
    auto stream = QKFileSystemEventStream::create({watched}, kFSEventStreamEventIdSinceNow, CreateFlags::none, 3600,
                                                  queue, [&](const auto &) { ++calls; });
    auto release = dispatch::DispatchSemaphore::create(0);
    // Keeps the queue busy, so that the injected delivery waits behind this block.
    queue->async([&] { release->wait(); });
    ASSERT_TRUE(fsevents::testing::injectDelivery(watched, one, {0}, {1}));
    std::weak_ptr<QKFileSystemEventStream> weak = stream;
    stream.reset();
    // Expired means nothing else held a strong reference, not even the queued delivery.
    EXPECT_TRUE(weak.expired());
    release->signal();
    queue->sync([] {});
    // The delivery that was queued before the reset never reaches the handler.
    EXPECT_EQ(calls, 0);

    // Dropped by its own handler, which the delivery outlives, with a second delivery queued behind it.
    stream = QKFileSystemEventStream::create({watched}, kFSEventStreamEventIdSinceNow, CreateFlags::none, 3600, queue,
                                             [&](const auto &) {
                                                 ++calls;
                                                 // The handler releases the stream while it is
                                                 // running. The second queued delivery must not reach
                                                 // the handler, so calls stays at 1.
                                                 stream.reset();
                                             });
    queue->async([&] { release->wait(); });
    ASSERT_TRUE(fsevents::testing::injectDelivery(watched, one, {0}, {2}));
    ASSERT_TRUE(fsevents::testing::injectDelivery(watched, one, {0}, {3}));
    release->signal();
    queue->sync([] {});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stream, nullptr);
    // Once the stream is gone, the seam has no stream left for the path.
    EXPECT_EQ(fsevents::testing::createFlags(watched), std::nullopt);
}

TEST(QKFileSystemEvent, OrdersByEventIdAloneAndComparesEveryField) {
    const QKFileSystemEvent a{"/a", 1, Flags::itemCreated, 5};
    const QKFileSystemEvent b{"/b", 1, Flags::itemCreated, 5};
    const QKFileSystemEvent later{"/a", 1, Flags::itemCreated, 6};
    // a and b differ only in path: neither is less than the other, yet they are not equal, because
    // < looks only at the event id and == compares every field.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b && a >= b);
    EXPECT_NE(a, b);
    EXPECT_LT(a, later);
    EXPECT_EQ(a, (QKFileSystemEvent{"/a", 1, Flags::itemCreated, 5}));
    EXPECT_NE(a, (QKFileSystemEvent{"/a", 2, Flags::itemCreated, 5}));
    EXPECT_NE(a, (QKFileSystemEvent{"/a", 1, Flags::itemRemoved, 5}));
}
