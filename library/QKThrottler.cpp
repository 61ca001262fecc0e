/*
 * Each request cancels the pending work item and schedules a replacement that records its start in
 * previousRun_ before running the block, delayed according to how recently the last run began.
 */
#include "library/QKThrottler.h"

#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/Date.h"

#include <algorithm>
#include <utility>

std::shared_ptr<QKThrottler> QKThrottler::create(std::shared_ptr<dispatch::DispatchQueue> targetQueue) {
    return std::make_shared<QKThrottler>(Token(), std::move(targetQueue));
}

QKThrottler::QKThrottler(Token, std::shared_ptr<dispatch::DispatchQueue> targetQueue)
    : queue_(std::move(targetQueue)), work_(dispatch::DispatchWorkItem::create([] {})) {}

void QKThrottler::throttle(double maxFrequency, std::function<void()> block) {
    work_->cancel();
    work_ = dispatch::DispatchWorkItem::create([weakThrottler = weak_from_this(), block = std::move(block)] {
        if (const std::shared_ptr<QKThrottler> throttler = weakThrottler.lock()) {
            throttler->previousRun_.store(foundation::Date::now().timeIntervalSinceReferenceDate(),
                                          std::memory_order_release);
        }
        block();
    });
    // With an interval of 1 s: 0.3 s since the last run gives a delay of 0.7 s, 5 s gives 0, and
    // −10 s gives min(11, 1) = 1. Before any run, previousRun() is 0, so the elapsed time is large
    // and the delay is 0.
    const double elapsed = foundation::Date::now().timeIntervalSinceReferenceDate() - previousRun();
    // A wall clock set back makes the elapsed time negative; the wait never exceeds one interval.
    const double delay = elapsed > maxFrequency ? 0 : std::min(maxFrequency - elapsed, maxFrequency);
    queue_->asyncAfter(dispatch::DispatchTime::now() + delay, work_);
}
