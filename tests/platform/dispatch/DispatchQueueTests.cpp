/*
 * Tests DispatchQueue. Serial queues run blocks one at a time and in the order listed: from many
 * threads, across queues that share a target, and while the drain hands the queue back. Blocks of
 * every capture size and alignment run once with their captures intact and end them once. sync
 * runs on the calling thread after pending work, and it returns the block's value or rethrows its
 * exception. Further tests cover a pool that grows while blocks wait, queues kept alive by pending
 * work, asyncAfter on both clocks, concurrentPerform, specific values along the target chain, and
 * aborts that name the queue.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace dispatch;

namespace {

// Every wait is bounded by this: a hang fails the test after 30 seconds instead of stalling the
// run.
const DispatchTimeInterval kPatience = DispatchTimeInterval::seconds(30);

DispatchTime patience() {
    return DispatchTime::now() + kPatience;
}

// Fails the test when a queue runs two of its blocks at once.
struct OverlapDetector {
    // Set while a block is inside; exchange reports whether another block was already there.
    std::atomic<bool> running{false};
    // Latched once an overlap is seen and never cleared.
    std::atomic<bool> overlapped{false};

    void enter() {
        if (running.exchange(true))
            overlapped = true;
    }
    void leave() { running = false; }
};

// Busy work of about `steps` steps, to vary where two threads meet (not a measure of time).
void busyPause(int steps) {
    // Nothing reads the sum, so relaxed ordering is enough for these adds.
    std::atomic<int> sink{0};
    for (int k = 0; k < steps; ++k)
        sink.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

TEST(DispatchQueue, SerialQueueRunsBlocksFromManyThreadsInOrderWithoutOverlap) {
    auto queue = DispatchQueue::create("org.lyrafon.test.serial");
    constexpr int kProducers = 8;
    constexpr int kBlocks = 2000;
    OverlapDetector detector;
    // There is one slot per producer, and only the queue's blocks write it, so the plain vector is
    // touched by one block at a time when the queue is serial.
    std::vector<int> lastSeen(kProducers, -1);
    std::atomic<bool> outOfOrder{false};
    std::vector<std::thread> producers;
    for (int producer = 0; producer < kProducers; ++producer) {
        producers.emplace_back([&, producer] {
            for (int i = 0; i < kBlocks; ++i) {
                queue->async([&, producer, i] {
                    detector.enter();
                    // A producer's blocks must arrive in the order it listed them, so the previous
                    // index seen must be i - 1.
                    if (lastSeen[producer] != i - 1)
                        outOfOrder = true;
                    lastSeen[producer] = i;
                    detector.leave();
                });
                // This is true at i = 499, 999, 1499 and 1999, giving four syncs per producer.
                if (i % 500 == 499) {
                    // A sync issued after a producer's blocks runs after all of them.
                    const int seen = queue->sync([&] { return lastSeen[producer]; });
                    if (seen != i)
                        outOfOrder = true;
                }
            }
        });
    }
    for (auto &producer : producers)
        producer.join();
    // Drains the queue so every block has run before the checks read lastSeen.
    queue->sync([] {});
    EXPECT_FALSE(detector.overlapped);
    EXPECT_FALSE(outOfOrder);
    for (int producer = 0; producer < kProducers; ++producer)
        EXPECT_EQ(lastSeen[producer], kBlocks - 1);
}

TEST(DispatchQueue, BlocksListedWhileTheDrainRunsWaitsOrHandsTheQueueBackAllRunInOrder) {
    // One thread lists blocks after pauses from none to a few times the drain's wait for more, so that
    // blocks arrive while the drain runs, while it waits for more, as it gives up waiting and after it has
    // handed the queue back. Every third block is waited for: one left unrun shows at once.
    auto queue = DispatchQueue::create("org.lyrafon.test.hand-back");
    constexpr int kBlocks = 6000;
    // Only the queue's blocks touch this, and they run one after another.
    int lastSeen = -1;
    std::atomic<int> ran{0};
    std::atomic<bool> outOfOrder{false};
    auto group = DispatchGroup::create();
    for (int i = 0; i < kBlocks; ++i) {
        // (i * 37) % 64 visits the pauses 0 to 63 in a scattered order; squaring and multiplying
        // by 8 spreads the work from 0 to 31752 steps, so i = 1 gives 37 * 37 * 8 = 10952.
        const int pause = (i * 37) % 64;
        busyPause(pause * pause * 8);
        queue->async(group, [&, i] {
            if (lastSeen != i - 1)
                outOfOrder = true;
            lastSeen = i;
            ran.fetch_add(1);
        });
        // This is true at i = 2, 5, 8 and so on, so at most three blocks are outstanding when a
        // wait starts, and a block the drain failed to run makes that wait time out.
        if (i % 3 == 2) {
            ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success) << "block " << i;
        }
    }
    // A sync after the blocks sees every one of them.
    EXPECT_EQ(queue->sync([&] { return ran.load(); }), kBlocks);
    EXPECT_FALSE(outOfOrder);
}

namespace {

// A block's captures: a counted object and a payload of a given size and alignment, filled with a
// pattern the block checks, so that storage handed to two blocks at once shows.
template <std::size_t Size, std::size_t Alignment>
struct SizedCapture {
    // alignas makes the payload, and so the whole capture, require the given alignment from
    // whatever storage holds the block.
    struct alignas(Alignment) Payload {
        std::array<unsigned char, Size> bytes;
    };

    SizedCapture(std::shared_ptr<std::atomic<int>> ended, unsigned char seed) : ended(std::move(ended)) {
        for (std::size_t i = 0; i < Size; ++i)
            payload.bytes[i] = static_cast<unsigned char>(seed + i);
        // The seed is kept so intact can recompute the pattern, in which byte i holds seed + i
        // modulo 256.
        seedByte = seed;
    }
    // The payload and seed are copied and the counter is moved, so a moved-from capture adds
    // nothing to ended when it dies.
    SizedCapture(SizedCapture &&other) noexcept
        : ended(std::move(other.ended)), payload(other.payload), seedByte(other.seedByte) {}
    ~SizedCapture() {
        if (ended)
            ended->fetch_add(1);
    }

    bool intact() const {
        // A capture stored at an address that breaks its alignment counts as damaged, as does any
        // byte off the pattern.
        if (reinterpret_cast<std::uintptr_t>(&payload) % Alignment != 0)
            return false;
        for (std::size_t i = 0; i < Size; ++i) {
            if (payload.bytes[i] != static_cast<unsigned char>(seedByte + i))
                return false;
        }
        return true;
    }

    std::shared_ptr<std::atomic<int>> ended;
    Payload payload;
    unsigned char seedByte;
};

// Lists blocks with captures of the size and alignment from two threads, which end afterwards (and with
// them the storage they kept for blocks), onto a serial and a global queue; each of these blocks lists a
// second one from its worker, which thus both frees and takes storage.
template <std::size_t Size, std::size_t Alignment>
void RunBlocksCapturing() {
    SCOPED_TRACE("captures of " + std::to_string(Size) + " bytes aligned to " + std::to_string(Alignment));
    constexpr int kBlocksPerThread = 1000;
    auto serial = DispatchQueue::create("org.lyrafon.test.sizes");
    auto group = DispatchGroup::create();
    auto ended = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> ran{0};
    std::atomic<int> damaged{0};
    auto check = [&](const SizedCapture<Size, Alignment> &capture) {
        if (!capture.intact())
            damaged.fetch_add(1);
        ran.fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 2; ++thread) {
        threads.emplace_back([&, thread] {
            for (int i = 0; i < kBlocksPerThread; ++i) {
                // The seed differs by thread and index modulo 256: i = 200 on thread 1 gives 401,
                // stored as 145.
                const auto seed = static_cast<unsigned char>(i * 2 + thread);
                auto block = [&, seed, capture = SizedCapture<Size, Alignment>(ended, seed)] {
                    check(capture);
                    // The second block joins the group while the first is still in it, so the
                    // group cannot empty before the second runs; this keeps the references into
                    // this frame valid until wait returns.
                    DispatchQueue::global()->async(
                        group, [&, capture = SizedCapture<Size, Alignment>(
                                       ended, static_cast<unsigned char>(seed + 1))] { check(capture); });
                };
                // Even indices go to the serial queue and odd ones to the global queue.
                if (i % 2 == 0)
                    serial->async(group, std::move(block));
                else
                    DispatchQueue::global()->async(group, std::move(block));
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    // 2 threads × 1000 outer blocks, each adding one inner block, make 4000 runs.
    EXPECT_EQ(ran, 4 * kBlocksPerThread);
    EXPECT_EQ(damaged, 0);
    // Each block's captures ended exactly once (the moved-from ones count nothing).
    EXPECT_EQ(ended->load(), 4 * kBlocksPerThread);
}

} // namespace

TEST(DispatchQueue, BlocksOfEverySizeRunOnceWithTheirCapturesIntactAndEndThemOnce) {
    // Small blocks live in recycled storage, large and over-aligned ones on the heap; the sizes lie on both
    // sides of the boundary.
    RunBlocksCapturing<1, 1>();
    RunBlocksCapturing<40, 8>();
    RunBlocksCapturing<56, 8>();
    RunBlocksCapturing<64, 8>();
    RunBlocksCapturing<72, 8>();
    RunBlocksCapturing<256, 8>();
    RunBlocksCapturing<16, 64>();
    RunBlocksCapturing<8, 128>();
}

TEST(DispatchQueue, SyncReturnsTheBlocksValueAndRethrowsItsException) {
    auto queue = DispatchQueue::create("org.lyrafon.test.sync");
    EXPECT_EQ(queue->sync([] { return std::string("value"); }), "value");
    int stored = 1;
    // A block that returns a reference yields that same reference rather than a copy, so the
    // addresses match.
    int &reference = queue->sync([&]() -> int & { return stored; });
    EXPECT_EQ(&reference, &stored);
    EXPECT_THROW(queue->sync([]() -> int { throw std::runtime_error("thrown"); }), std::runtime_error);
    // asyncAndWait rethrows on the caller just as sync does.
    EXPECT_THROW(queue->asyncAndWait([] { throw std::logic_error("thrown"); }), std::logic_error);
    // The queue is usable after a block threw.
    EXPECT_EQ(queue->sync([] { return 2; }), 2);
}

TEST(DispatchQueue, SyncRunsOnTheCallingThreadAfterPendingBlocks) {
    auto queue = DispatchQueue::create("org.lyrafon.test.sync-thread");
    auto gate = DispatchSemaphore::create(0);
    std::atomic<bool> earlierRan{false};
    // The earlier block holds the queue until the opener signals the gate about 20 ms later.
    queue->async([&] {
        gate->wait();
        earlierRan = true;
    });
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate->signal();
    });
    const auto caller = std::this_thread::get_id();
    // The sync block must both run on this thread and find the earlier block finished; if either
    // fails, the result is false.
    const bool onCaller = queue->sync([&] { return std::this_thread::get_id() == caller && earlierRan.load(); });
    opener.join();
    EXPECT_TRUE(onCaller);
}

TEST(DispatchQueue, SyncFromAnotherQueuesBlockReachesABusyQueue) {
    auto database = DispatchQueue::create("org.lyrafon.test.database");
    auto view = DispatchQueue::create("org.lyrafon.test.view");
    std::atomic<int> writes{0};
    for (int i = 0; i < 50; ++i)
        database->async([&] { writes.fetch_add(1); });
    auto group = DispatchGroup::create();
    std::atomic<int> lastRead{-1};
    // The view queue's worker blocks in sync until the database queue has drained the 50 writes
    // queued ahead of it, so the read gives 50.
    view->async(group, [&] { lastRead = database->sync([&] { return writes.load(); }); });
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(lastRead, 50);
}

TEST(DispatchQueue, TargetQueuesKeepSerialOrderAcrossQueuesSharingATarget) {
    // target is itself a serial queue, so blocks listed on first, on second and on target directly
    // all share one line of execution.
    auto target = DispatchQueue::create("org.lyrafon.test.target", DispatchQoS::userInitiated);
    auto first = DispatchQueue::create("org.lyrafon.test.first", DispatchQoS::default_, target);
    auto second = DispatchQueue::create("org.lyrafon.test.second", DispatchQoS::default_, target);
    OverlapDetector detector;
    // These vectors are pushed only inside blocks that the shared target runs one at a time, so
    // plain vectors suffice.
    std::vector<int> firstOrder, secondOrder;
    auto group = DispatchGroup::create();
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) {
            second->async(group, [&, i] {
                detector.enter();
                secondOrder.push_back(i);
                detector.leave();
            });
        }
    });
    for (int i = 0; i < 1000; ++i) {
        first->async(group, [&, i] {
            detector.enter();
            firstOrder.push_back(i);
            detector.leave();
        });
        // Ten blocks go straight onto the target, at i = 0, 100, …, 900, interleaving with
        // first's.
        if (i % 100 == 0)
            target->async(group, [&] {
                detector.enter();
                detector.leave();
            });
        // Four syncs onto second, at i = 0, 250, 500 and 750, run on this thread, yet they still
        // must not overlap any block.
        if (i % 250 == 0)
            second->sync([&] {
                detector.enter();
                detector.leave();
            });
    }
    other.join();
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_FALSE(detector.overlapped);
    ASSERT_EQ(firstOrder.size(), 1000u);
    ASSERT_EQ(secondOrder.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(firstOrder[i], i);
        EXPECT_EQ(secondOrder[i], i);
    }
}

TEST(DispatchQueue, BlocksThatWaitForEachOtherDoNotStarveThePool) {
    // More blocks than cores, each waiting until all have started: only a pool that grows while its
    // workers wait gets them all going.
    constexpr int kBlocks = 48;
    auto arrived = std::make_shared<std::atomic<int>>(0);
    auto allArrived = DispatchSemaphore::create(0);
    auto group = DispatchGroup::create();
    for (int i = 0; i < kBlocks; ++i) {
        // Each block waits until all 48 have arrived; the last to arrive signals 48 times, once
        // for each waiter including itself.
        DispatchQueue::global(DispatchQoS::utility)->async(group, [arrived, allArrived] {
            if (arrived->fetch_add(1) + 1 == kBlocks) {
                for (int j = 0; j < kBlocks; ++j)
                    allArrived->signal();
            }
            // A worker waiting here keeps its thread, so the later blocks start only if the pool
            // adds threads.
            allArrived->wait();
        });
    }
    EXPECT_EQ(group->wait(patience()), DispatchTimeoutResult::success);

    // Serial queues whose blocks all read one busy queue synchronously, as the views read a library.
    auto shared = DispatchQueue::create("org.lyrafon.test.shared");
    std::vector<std::shared_ptr<DispatchQueue>> readers;
    std::atomic<int> reads{0};
    for (int i = 0; i < kBlocks; ++i) {
        // There are 48 serial queues, one per reader, each running a single block that waits in
        // sync on shared.
        readers.push_back(DispatchQueue::create("org.lyrafon.test.reader." + std::to_string(i)));
        readers.back()->async(group, [&] {
            shared->sync([&] {
                // Each read holds the shared queue for 200 µs, so the readers line up behind one
                // another while their own workers wait.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                reads.fetch_add(1);
            });
        });
    }
    // The group is reused: it emptied at the first wait and now counts only the readers.
    EXPECT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(reads, kBlocks);
}

TEST(DispatchQueue, AQueueWithPendingWorkOutlivesItsLastReference) {
    auto done = DispatchSemaphore::create(0);
    auto gate = DispatchSemaphore::create(0);
    std::weak_ptr<DispatchQueue> weak;
    {
        auto queue = DispatchQueue::create("org.lyrafon.test.orphan");
        weak = queue;
        // The first block keeps the queue busy past the end of the scope, so the last outside
        // reference is dropped while work is still pending.
        queue->async([gate] { gate->wait(); });
        queue->async([done] { done->signal(); });
    }
    // Pending work keeps the queue alive, so the weak pointer has not expired.
    EXPECT_FALSE(weak.expired());
    gate->signal();
    EXPECT_EQ(done->wait(patience()), DispatchTimeoutResult::success);
}

TEST(DispatchQueue, AsyncAfterRunsBlocksInDeadlineOrder) {
    auto queue = DispatchQueue::create("org.lyrafon.test.after");
    std::vector<int> order;
    auto group = DispatchGroup::create();
    // Every deadline lies well after the last call, however slowly the calls follow each other (under
    // ThreadSanitizer, on a loaded machine): a block due before a later call has queued an earlier one
    // would rightly run first.
    const DispatchTimeInterval lead = DispatchTimeInterval::milliseconds(500);
    const DispatchTime start = DispatchTime::now() + lead;
    // The delays are listed out of order, in ms after start, and must run as 0, 10, 20, 30, 40.
    const int delays[] = {40, 10, 30, 0, 20};
    for (int delay : delays) {
        group->enter();
        queue->asyncAfter(start + DispatchTimeInterval::milliseconds(delay), [&, delay] {
            // Only this serial queue touches order, and it is read after the group empties.
            order.push_back(delay);
            group->leave();
        });
    }
    group->enter();
    // On the wall clock, read after the others were queued: due at least 50 ms after the start.
    queue->asyncAfter(DispatchWallTime::now() + lead + DispatchTimeInterval::milliseconds(50), [&] {
        order.push_back(50);
        group->leave();
    });
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30, 40, 50}));
    // The last monotonic block was due at start + 40 ms, and the group emptied only after it ran.
    EXPECT_GE(DispatchTime::now(), start + DispatchTimeInterval::milliseconds(40));
}

TEST(DispatchQueue, ConcurrentPerformCoversEveryIndexOnce) {
    constexpr std::size_t kIterations = 1000;
    std::vector<std::atomic<int>> calls(kIterations);
    DispatchQueue::concurrentPerform(kIterations, [&](std::size_t index) { calls[index].fetch_add(1); });
    for (std::size_t i = 0; i < kIterations; ++i)
        EXPECT_EQ(calls[i], 1) << "index " << i;

    // From inside a serial queue's block, as an import runs it.
    auto queue = DispatchQueue::create("org.lyrafon.test.perform");
    std::atomic<int> total{0};
    // This runs inside a serial queue's block; the iterations finish before sync returns, giving
    // 100.
    queue->sync([&] { DispatchQueue::concurrentPerform(100, [&](std::size_t) { total.fetch_add(1); }); });
    EXPECT_EQ(total, 100);
    // With zero iterations the body is never called, so FAIL never runs.
    DispatchQueue::concurrentPerform(0, [](std::size_t) { FAIL(); });
}

TEST(DispatchQueue, ConcurrentPerformRethrowsTheFirstExceptionAfterEveryCallHasReturned) {
    std::atomic<int> active{0};
    EXPECT_THROW(DispatchQueue::concurrentPerform(200,
                                                  [&](std::size_t index) {
                                                      active.fetch_add(1);
                                                      std::this_thread::sleep_for(std::chrono::microseconds(100));
                                                      active.fetch_sub(1);
                                                      // Only index 20 throws; the other 199 calls run on.
                                                      if (index == 20)
                                                          throw std::runtime_error("iteration failed");
                                                  }),
                 std::runtime_error);
    // active being back at 0 shows that every call had returned before the exception reached the
    // caller.
    EXPECT_EQ(active, 0);
}

TEST(DispatchQueue, SpecificValuesFollowTheTargetChain) {
    DispatchSpecificKey<std::string> key;
    auto outer = DispatchQueue::create("org.lyrafon.test.outer");
    auto inner = DispatchQueue::create("org.lyrafon.test.inner", DispatchQoS::unspecified, outer);
    outer->setSpecific(key, std::string("outer"));
    EXPECT_EQ(outer->specific(key), "outer");
    // specific asks only the queue itself, so inner has no value while outer does.
    EXPECT_EQ(inner->specific(key), std::nullopt);
    // Inside a block, getSpecific searches from the running queue through its targets: inner has
    // no value, so outer's is found.
    EXPECT_EQ(inner->sync([&] { return DispatchQueue::getSpecific(key); }), "outer");
    inner->setSpecific(key, std::string("inner"));
    // A value set on inner now shadows outer's, while outer's own blocks still see "outer".
    EXPECT_EQ(inner->sync([&] { return DispatchQueue::getSpecific(key); }), "inner");
    EXPECT_EQ(outer->sync([&] { return DispatchQueue::getSpecific(key); }), "outer");
    inner->setSpecific(key, std::nullopt);
    EXPECT_EQ(inner->specific(key), std::nullopt);

    // Asynchronous blocks see it too, and the main thread outside any block stands on the main queue.
    auto group = DispatchGroup::create();
    std::optional<std::string> seen;
    inner->async(group, [&] { seen = DispatchQueue::getSpecific(key); });
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_EQ(seen, "outer");
    // The test thread, outside any block, stands on the main queue, which has no value yet.
    EXPECT_EQ(DispatchQueue::getSpecific(key), std::nullopt);
    DispatchQueue::main()->setSpecific(key, std::string("main"));
    EXPECT_EQ(DispatchQueue::getSpecific(key), "main");
    EXPECT_EQ(outer->sync([&] { return DispatchQueue::getSpecific(key); }), "outer");
    // Every test on this thread shares the main queue, so its value is removed again.
    DispatchQueue::main()->setSpecific(key, std::nullopt);
}

TEST(DispatchQueue, PreconditionsPassWhereTheyHold) {
    auto outer = DispatchQueue::create("org.lyrafon.test.precondition");
    auto inner = DispatchQueue::create("org.lyrafon.test.precondition.inner", DispatchQoS::unspecified, outer);
    // The test thread is on the main queue and on no queue it created.
    dispatchPrecondition(DispatchPredicate::notOnQueue(outer));
    dispatchPrecondition(DispatchPredicate::onQueue(DispatchQueue::main()));
    inner->sync([&] {
        dispatchPrecondition(DispatchPredicate::onQueue(inner));
        dispatchPrecondition(DispatchPredicate::onQueue(outer));
        // Inside inner's block, the thread counts as on inner, on its target outer, and on the
        // default global queue under outer, which was given no target.
        dispatchPrecondition(DispatchPredicate::onQueue(DispatchQueue::global()));
    });
    auto group = DispatchGroup::create();
    std::atomic<bool> onGlobal{false};
    DispatchQueue::global(DispatchQoS::utility)->async(group, [&] {
        // A block on the utility global queue holds that queue but neither main nor outer.
        onGlobal = currentThreadHolds(*DispatchQueue::global(DispatchQoS::utility)) &&
                   !currentThreadHolds(*DispatchQueue::main()) && !currentThreadHolds(*outer);
    });
    ASSERT_EQ(group->wait(patience()), DispatchTimeoutResult::success);
    EXPECT_TRUE(onGlobal);
}

TEST(DispatchQueueDeathTest, SyncOntoTheQueueTheCallerRunsOnAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sync onto the queue whose block is running would wait for itself, so the process aborts
    // with the label in the message.
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::create("org.lyrafon.test.self");
            queue->sync([&] { queue->sync([] {}); });
        },
        "Error dispatching synchronously onto queue \"org.lyrafon.test.self\".*wait for itself forever");
    EXPECT_DEATH(
        {
            auto target = DispatchQueue::create("org.lyrafon.test.chain");
            auto leaf = DispatchQueue::create("org.lyrafon.test.leaf", DispatchQoS::unspecified, target);
            auto done = DispatchSemaphore::create(0);
            target->async([&] {
                // target's worker is already running the chain that leaf's blocks need, so this
                // sync aborts instead of waiting forever.
                leaf->sync([] {});
                done->signal();
            });
            done->wait();
        },
        "already runs on queue \"org.lyrafon.test.chain\"");
    // The test thread already stands on the main queue, so a sync onto it aborts the same way.
    EXPECT_DEATH(DispatchQueue::main()->sync([] {}), "already runs on queue \"dispatch.main\"");
}

TEST(DispatchQueueDeathTest, FailedPreconditionAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto queue = DispatchQueue::create("org.lyrafon.test.elsewhere");
    // onQueue fails on the test thread, which never runs on this queue.
    EXPECT_DEATH(dispatchPrecondition(DispatchPredicate::onQueue(queue)),
                 "does not run on queue \"org.lyrafon.test.elsewhere\"");
    // notOnQueue fails from inside the queue's own block.
    EXPECT_DEATH(queue->sync([&] { dispatchPrecondition(DispatchPredicate::notOnQueue(queue)); }),
                 "runs on queue \"org.lyrafon.test.elsewhere\"");
}

TEST(DispatchQueueDeathTest, AnExceptionEscapingAnAsyncBlockTerminatesWithTheQueuesLabel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exception escaping an async block has no caller to reach, so the process terminates with
    // the queue's label and the message; the sleep keeps the child process alive until that
    // happens.
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::create("org.lyrafon.test.throwing");
            queue->async([] { throw std::runtime_error("lost write"); });
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        "Error running a block on queue \"org.lyrafon.test.throwing\".*lost write");
}
