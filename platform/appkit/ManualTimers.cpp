/*
 * Keeps a manual clock (now_, in nanoseconds) and a list of shared timer entries. add() turns a
 * timer's deadlines into due times on that clock; advance() repeatedly picks the earliest
 * uncancelled entry due by the end of the span, moves the clock to its due time and runs its
 * handler, then leaves the clock at the end. A single static pointer makes the object reachable
 * through current(). Cancelling is only a flag on the shared entry, and advance() sweeps flagged
 * entries away before each pick.
 */
#include "platform/appkit/ManualTimers.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace appkit {

namespace {

ManualTimers *installed = nullptr;

// `never` maps to -1 and negative intervals clamp to 0: minus 5 ms gives 0.
std::int64_t nanoseconds(dispatch::DispatchTimeInterval interval) {
    return interval.isNever() ? -1 : std::max<std::int64_t>(0, interval.totalNanoseconds());
}

} // namespace

ManualTimers::ManualTimers() {
    if (installed != nullptr) {
        std::fprintf(stderr, "ManualTimers: only one may exist at a time\n");
        // A second object aborts the process instead of replacing the first.
        std::abort();
    }
    installed = this;
}

ManualTimers::~ManualTimers() {
    installed = nullptr;
    // A MainQueueTimer that outlives this object holds its entry: it reads as cancelled from now on.
    for (const std::shared_ptr<detail::ManualTimerEntry> &entry : entries_) {
        entry->cancelled = true;
        entry->handler.reset();
    }
}

ManualTimers *ManualTimers::current() {
    return installed;
}

std::shared_ptr<detail::ManualTimerEntry> ManualTimers::add(std::string name,
                                                            dispatch::DispatchTimeInterval firstDeadline,
                                                            dispatch::DispatchTimeInterval interval,
                                                            dispatch::DispatchTimeInterval leeway,
                                                            std::function<void()> handler) {
    auto entry = std::make_shared<detail::ManualTimerEntry>();
    entry->name = std::move(name);
    const std::int64_t first = nanoseconds(firstDeadline);
    // A timer whose first deadline never comes never fires: it stays running, as the real one would.
    entry->due = first < 0 ? INT64_MAX : now_ + first;
    // Both `never` (-1) and zero end up as 0, which marks a one-shot timer.
    entry->interval = std::max<std::int64_t>(0, nanoseconds(interval));
    entry->leeway = leeway;
    // Kept behind a shared pointer so advance() can hold the function while cancel() resets the
    // entry's pointer.
    entry->handler = std::make_shared<const std::function<void()>>(std::move(handler));
    // Breaks ties between equal due times in the order of start.
    entry->order = nextOrder_++;
    entries_.push_back(entry);
    return entry;
}

std::size_t ManualTimers::advance(dispatch::DispatchTimeInterval span) {
    const std::int64_t end = now_ + std::max<std::int64_t>(0, nanoseconds(span));
    std::size_t runs = 0;
    for (;;) {
        // Swept on every pass, because any handler may cancel any timer.
        std::erase_if(entries_, [](const auto &entry) { return entry->cancelled; });
        const auto next = std::ranges::min_element(entries_, [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        // A timer due exactly at the end still fires; one due later waits for the next advance().
        if (next == entries_.end() || (*next)->due > end)
            break;
        // Held here: the handler may cancel or destroy its own timer.
        const std::shared_ptr<detail::ManualTimerEntry> entry = *next;
        const std::shared_ptr<const std::function<void()>> handler = entry->handler;
        // The clock moves to the due time before the handler runs, so a timer started inside the
        // handler counts its deadline from that moment.
        now_ = entry->due;
        if (entry->interval > 0) {
            // Due 1500 with interval 1000 becomes 2500; if the span ends at 3000 it fires again
            // within this same advance().
            entry->due += entry->interval;
        } else {
            // Flagged before the run, so running() no longer lists it and the next pass erases it.
            entry->cancelled = true;
        }
        ++runs;
        if (handler && *handler)
            (*handler)();
    }
    // The clock ends at the span's end even when the last run was earlier.
    now_ = end;
    return runs;
}

std::vector<ManualTimers::Running> ManualTimers::running() const {
    std::vector<Running> result;
    for (const std::shared_ptr<detail::ManualTimerEntry> &entry : entries_) {
        if (entry->cancelled)
            continue;
        // nextFireIn counts from the current clock; the INT64_MAX due time reads as `never`, and a
        // zero interval is reported as `never`.
        result.push_back({entry->name,
                          entry->due == INT64_MAX ? dispatch::DispatchTimeInterval::never()
                                                  : dispatch::DispatchTimeInterval::nanoseconds(entry->due - now_),
                          entry->interval > 0 ? dispatch::DispatchTimeInterval::nanoseconds(entry->interval)
                                              : dispatch::DispatchTimeInterval::never(),
                          entry->leeway});
    }
    return result;
}

std::size_t ManualTimers::runningCount(const std::string &name) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(running(), [&](const Running &timer) { return timer.name == name; }));
}

} // namespace appkit
