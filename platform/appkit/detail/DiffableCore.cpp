/*
 * Puts replays on the main thread in the order the snapshots were submitted. apply diffs under the
 * mutex against the last submitted snapshot. It then either runs the replay at once or appends it
 * to waiting_ and posts one replayNext to the main queue. replaying_ stops a second replay from
 * starting while one is running. current answers shown_ or submitted_ depending on the calling
 * thread.
 */
#include "platform/appkit/detail/DiffableCore.h"

#include "platform/dispatch/DispatchQueue.h"

namespace appkit::detail {

namespace {

bool onMainThread() {
    return dispatch::currentThreadHolds(*dispatch::DispatchQueue::main());
}

} // namespace

// Both the submitted and the shown snapshot start as the given empty one, with an empty key
// layout.
DiffableCore::DiffableCore(DiffableModel::Shape shape, Snapshot empty)
    : submitted_(empty), submittedKeys_(std::make_shared<const KeyLayout>()), shown_(std::move(empty)),
      model_(new DiffableModel(shape)) {}

DiffableCore::~DiffableCore() {
    // The model is a QObject that views use: it goes on the main thread.
    if (onMainThread())
        delete model_;
    else
        dispatch::DispatchQueue::main()->async([model = model_] { delete model; });
}

void DiffableCore::apply(Snapshot snapshot, const Differ &differ, std::function<void()> completion,
                         std::function<void()> beforeReplay) {
    std::unique_lock lock(mutex_);
    // The diff is against submitted_, not shown_, so queued plans chain: each one's old keys are
    // the previous plan's newKeys, and nextKey_ advances under the mutex so that new keys never
    // repeat.
    Replay replay{planReplay(differ(submitted_.get(), submittedKeys_), nextKey_), snapshot, std::move(completion),
                  std::move(beforeReplay)};
    submitted_ = std::move(snapshot);
    submittedKeys_ = replay.plan.newKeys;
    // Running at once is only allowed when nothing waits and nothing runs; otherwise this replay
    // would overtake earlier ones.
    if (waiting_.empty() && !replaying_ && onMainThread()) {
        replaying_ = true;
        // Unlocked before running, because the completion or the observer may call apply again and
        // the mutex is not recursive.
        lock.unlock();
        run(std::move(replay));
        return;
    }
    waiting_.push_back(std::move(replay));
    // Queued under the mutex, so that the main queue gets the replays in the order they were diffed.
    dispatch::DispatchQueue::main()->async([weak = weak_from_this()] {
        if (std::shared_ptr<DiffableCore> self = weak.lock())
            self->replayNext();
    });
}

void DiffableCore::replayNext() {
    std::unique_lock lock(mutex_);
    if (waiting_.empty())
        return;
    if (replaying_) {
        // A replay is running further up this thread's stack: this one comes after it.
        dispatch::DispatchQueue::main()->async([weak = weak_from_this()] {
            if (std::shared_ptr<DiffableCore> self = weak.lock())
                self->replayNext();
        });
        return;
    }
    Replay replay = std::move(waiting_.front());
    waiting_.pop_front();
    replaying_ = true;
    lock.unlock();
    run(std::move(replay));
}

void DiffableCore::run(Replay replay) {
    if (replay.beforeReplay)
        replay.beforeReplay();
    DiffableObserver *observer = observer_.get();
    if (observer != nullptr)
        observer->diffableSourceWillReplay();
    model_->replay(replay.plan);
    shown_ = std::move(replay.snapshot);
    // Read again after the model's replay, since the weakly held observer may have gone in
    // between.
    if ((observer = observer_.get()) != nullptr)
        observer->diffableSourceDidReplay(replay.plan);
    {
        const std::lock_guard lock(mutex_);
        // Cleared before the completion, so an apply made from the completion on the main thread
        // can replay at once if nothing waits.
        replaying_ = false;
    }
    if (replay.completion)
        replay.completion();
}

DiffableCore::Snapshot DiffableCore::current() const {
    // Off the main thread the mutex guards submitted_; shown_ is only touched on the main thread.
    if (onMainThread())
        return shown_;
    const std::lock_guard lock(mutex_);
    return submitted_;
}

} // namespace appkit::detail
