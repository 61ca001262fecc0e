#pragma once

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchSpecificKey.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/DispatchWallTime.h"
#include "platform/dispatch/detail/FunctionRef.h"
#include "platform/dispatch/detail/Job.h"
#include "platform/dispatch/detail/SyncResult.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace dispatch {

class DispatchWorkItem;

namespace detail {
class MainRunLoop;
}

// A dispatch queue. Queues are reference objects held by std::shared_ptr<DispatchQueue>: create() makes a
// serial queue, global() answers the concurrent queue of a quality of service and main() the main queue.
// A queue with pending work keeps itself (and its target) alive until that work has run.
//
// Serial queues run their blocks one at a time in the order dispatched. They own no thread: a queue with
// work is scheduled onto its target, and through it onto the shared worker pool, so any number of queues
// share a few threads. A queue with a serial target runs its blocks through that target: no block of the
// queue overlaps a block of the target or of the target's other queues. Without a target a serial queue
// targets the global queue of its quality of service.
//
// sync() runs the block on the calling thread as soon as the queue (and each serial queue up its target
// chain) is free, and returns its value or rethrows its exception. Blocks of the main queue, and of queues
// that target it, run on the main thread only: a sync onto them from another thread waits for the main
// thread to run the block. A sync onto a queue that the calling thread already runs on, directly or
// through a target chain, would wait on itself forever; it aborts with a message instead.
//
// An exception escaping an asynchronous block (or a notification or source handler) is logged with the
// queue's label and terminates the process, as an escaping Objective-C exception does: the queue's state
// after a half-run block is unknown.
//
// The quality of service given to async() and its relatives is accepted for the caller's code to read as
// on the original platform; the pool serves work in arrival order (see DispatchQoS).
class DispatchQueue final : public std::enable_shared_from_this<DispatchQueue> {
    struct Token {
        explicit Token() = default;
    };
    enum class Kind : std::uint8_t { serial, concurrent, main };

public:
    // A serial queue. `target` may be another serial queue, a global queue or the main queue.
    static std::shared_ptr<DispatchQueue> create(std::string label, DispatchQoS qos = DispatchQoS::unspecified,
                                                 std::shared_ptr<DispatchQueue> target = nullptr);
    // The concurrent queue of a quality of service; `unspecified` answers the `default_` one.
    static std::shared_ptr<DispatchQueue> global(DispatchQoS qos = DispatchQoS::default_);
    // The serial queue whose blocks run on the main thread, whenever the main thread's run loop drains it
    // (MainQueue.h).
    static std::shared_ptr<DispatchQueue> main();

    DispatchQueue(Token, Kind kind, std::string label, DispatchQoS qos, std::shared_ptr<DispatchQueue> target);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    const std::string &label() const noexcept { return label_; }
    DispatchQoS qos() const noexcept { return qos_; }

    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void async(F &&block) { enqueue(detail::makeBlockJob(std::forward<F>(block))); }
    // With a group, the group counts the block from now until it has returned.
    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void async(const std::shared_ptr<DispatchGroup> &group, F &&block) {
        async(group, DispatchQoS::unspecified, std::forward<F>(block));
    }
    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void async(const std::shared_ptr<DispatchGroup> &group, DispatchQoS /*qos*/, F &&block) {
        if (group)
            group->enter();
        enqueue(detail::makeBlockJob(std::forward<F>(block), group));
    }
    void async(const std::shared_ptr<DispatchWorkItem> &workItem);
    void async(const std::shared_ptr<DispatchGroup> &group, const std::shared_ptr<DispatchWorkItem> &workItem);

    template <typename F>
    requires std::invocable<F &> std::invoke_result_t<F &> sync(F &&block) {
        detail::SyncResult<std::invoke_result_t<F &>> result;
        auto capture = [&]() noexcept { result.capture(block); };
        runSync(capture);
        return result.take();
    }
    void sync(const std::shared_ptr<DispatchWorkItem> &workItem);

    // The same as sync(): the block runs on the caller's thread when the queue allows it.
    template <typename F>
    requires std::invocable<F &> std::invoke_result_t<F &> asyncAndWait(F &&block) {
        return sync(std::forward<F>(block));
    }

    // Dispatches the block once the deadline has passed. Blocks whose deadlines pass together are
    // dispatched in deadline order.
    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void asyncAfter(DispatchTime deadline, F &&block) {
        enqueueAfter(false, deadline.uptimeNanoseconds(), detail::makeBlockJob(std::forward<F>(block)));
    }
    template <typename F>
    requires std::invocable < std::decay_t<F>
    & > void asyncAfter(DispatchWallTime wallDeadline, F &&block) {
        enqueueAfter(true, wallDeadline.nanosecondsSince1970(), detail::makeBlockJob(std::forward<F>(block)));
    }
    // A work item cancelled before its deadline never runs.
    void asyncAfter(DispatchTime deadline, const std::shared_ptr<DispatchWorkItem> &workItem);
    void asyncAfter(DispatchWallTime wallDeadline, const std::shared_ptr<DispatchWorkItem> &workItem);

    // Sets (or, with no value, removes) the value the queue carries for the key.
    template <typename T>
    void setSpecific(const DispatchSpecificKey<T> &key, std::type_identity_t<std::optional<T>> value) {
        storeSpecific(key.identifier(), value ? std::make_shared<const T>(std::move(*value)) : nullptr);
    }
    // The value this queue itself carries for the key. (Named apart from the static getSpecific, which C++
    // cannot overload on staticness.)
    template <typename T>
    std::optional<T> specific(const DispatchSpecificKey<T> &key) const {
        std::shared_ptr<const void> value = loadSpecific(key.identifier());
        return value ? std::optional<T>(*static_cast<const T *>(value.get())) : std::nullopt;
    }
    // The value for the key of the queue the calling thread runs on, or of the nearest queue up its target
    // chain that carries one. On the main thread outside any block that is the main queue.
    template <typename T>
    static std::optional<T> getSpecific(const DispatchSpecificKey<T> &key) {
        std::shared_ptr<const void> value = loadCurrentSpecific(key.identifier());
        return value ? std::optional<T>(*static_cast<const T *>(value.get())) : std::nullopt;
    }

    // Calls block(index) for every index in [0, iterations), in parallel on the calling thread and on pool
    // threads, and returns when every call has returned. If a call throws, indices not yet begun are
    // skipped and the first exception is rethrown here.
    template <typename F>
    requires std::invocable<F &, std::size_t>
    static void concurrentPerform(std::size_t iterations, F &&block) {
        auto call = [&](std::size_t index) { block(index); };
        runConcurrently(iterations, call);
    }

private:
    friend class detail::MainRunLoop;
    friend class detail::NotificationList;
    friend bool currentThreadHolds(const DispatchQueue &queue) noexcept;

    class DrainJob final : public detail::Job {
    public:
        explicit DrainJob(DispatchQueue &queue) noexcept : Job(Job::Kind::drain), queue_(queue) {}
        void run() noexcept override;

    private:
        DispatchQueue &queue_;
    };

    void enqueue(detail::Job *job);
    void enqueueAfter(bool wallClock, std::uint64_t deadline, detail::Job *job);
    void schedule();
    void drain() noexcept;
    bool isIdle();
    void acquire();
    void release();
    void runSync(detail::FunctionRef<void()> block);
    void syncThrough(detail::FunctionRef<void()> block, const DispatchQueue *leaf);
    void storeSpecific(std::uint64_t key, std::shared_ptr<const void> value);
    std::shared_ptr<const void> loadSpecific(std::uint64_t key) const;
    static std::shared_ptr<const void> loadCurrentSpecific(std::uint64_t key);
    static void runConcurrently(std::size_t iterations, detail::FunctionRef<void(std::size_t)> block);

    const Kind kind_;
    const std::string label_;
    const DispatchQoS qos_;
    // The next queue up the chain; null for the global queues and the main queue, which are the roots.
    const std::shared_ptr<DispatchQueue> target_;

    // Serial and main queues: the blocks not yet run, and whether the queue is owned (scheduled on its
    // target, draining, or held by a sync caller). A queue that is not owned has no blocks.
    std::mutex mutex_;
    detail::Job *head_ = nullptr;
    detail::Job *tail_ = nullptr;
    // Whether blocks were listed since the drain last took them: a hint for a drain waiting briefly for more
    // to watch without the mutex, on a cache line of its own so that its reads leave the list's line with
    // the thread listing blocks.
    alignas(64) std::atomic<bool> listed_{false};
    bool owned_ = false;
    // Set while the queue is scheduled or draining, so that a queue nobody else holds finishes its work.
    std::shared_ptr<DispatchQueue> keepAlive_;
    DrainJob drainJob_{*this};

    mutable std::mutex specificsMutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const void>> specifics_;
};

// Whether the calling thread runs a block of the queue, directly or through a target chain; on the main
// thread the main queue always counts as held.
bool currentThreadHolds(const DispatchQueue &queue) noexcept;

} // namespace dispatch
