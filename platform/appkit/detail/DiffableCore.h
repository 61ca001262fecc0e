#pragma once

#include "platform/appkit/DiffableModel.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/detail/ReplayPlan.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace appkit::detail {

// A view of a diffable data source, told around each replay on the main thread.
class DiffableObserver {
public:
    virtual ~DiffableObserver() = default;
    virtual void diffableSourceWillReplay() {}
    virtual void diffableSourceDidReplay(const ReplayPlan &plan) = 0;
};

// The untyped half of a diffable data source: the last submitted snapshot and its keys, the replays
// waiting for the main thread, the model and what it shows. Snapshots are held without their type.
//
// apply() runs on any thread: under the mutex it diffs against the last submitted snapshot, stores the new
// one and queues the replay on the main queue in submission order; on the main thread with nothing queued
// (and no replay running) it replays at once. It never waits for the main thread. Queued replays hold the
// core weakly. The rest is main thread only.
class DiffableCore : public std::enable_shared_from_this<DiffableCore> {
public:
    using Snapshot = std::shared_ptr<const void>;
    using Differ = std::function<DiffInput(const void *oldSnapshot, std::shared_ptr<const KeyLayout> oldKeys)>;

    DiffableCore(DiffableModel::Shape shape, Snapshot empty);
    ~DiffableCore();
    DiffableCore(const DiffableCore &) = delete;
    DiffableCore &operator=(const DiffableCore &) = delete;

    // `beforeReplay` runs on the main thread right before the replay, and the completion right after it, in the
    // same turn: what the first reads is what was shown last.
    void apply(Snapshot snapshot, const Differ &differ, std::function<void()> completion,
               std::function<void()> beforeReplay = {});
    // What the main thread shows, on it; the last submitted snapshot elsewhere.
    Snapshot current() const;
    // On the main thread.
    const Snapshot &shown() const { return shown_; }
    DiffableModel &model() const { return *model_; }
    void setObserver(DiffableObserver *observer) { observer_ = observer; }

private:
    struct Replay {
        ReplayPlan plan;
        Snapshot snapshot;
        std::function<void()> completion;
        std::function<void()> beforeReplay;
    };

    void replayNext();
    void run(Replay replay);

    mutable std::mutex mutex_;
    Snapshot submitted_;
    std::shared_ptr<const KeyLayout> submittedKeys_;
    DiffableKey nextKey_ = 1;
    std::deque<Replay> waiting_;
    bool replaying_ = false;

    Snapshot shown_;
    DiffableModel *model_;
    Weak<DiffableObserver> observer_;
};

} // namespace appkit::detail
