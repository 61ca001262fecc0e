#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchWorkItem.h"

#include <atomic>
#include <functional>
#include <memory>

// Runs throttled work on its queue at most once per interval: a request replaces the one still pending,
// and is due at once after a quiet period, otherwise one interval after the previous run began. Held by
// std::shared_ptr (create()). It keeps no lock: calls of throttle() must be serialised by the caller.
class QKThrottler : public std::enable_shared_from_this<QKThrottler> {
    struct Token {
        explicit Token() = default;
    };

public:
    // init(targetQueue:)
    static std::shared_ptr<QKThrottler> create(std::shared_ptr<dispatch::DispatchQueue> targetQueue);
    QKThrottler(Token, std::shared_ptr<dispatch::DispatchQueue> targetQueue);

    QKThrottler(const QKThrottler &) = delete;
    QKThrottler &operator=(const QKThrottler &) = delete;

    // Cancels the pending work (a run in progress finishes) and schedules the block so that runs begin at
    // least maxFrequency seconds apart. The block runs even when the throttler has gone by then.
    void throttle(double maxFrequency, std::function<void()> block);

    // When the last run began, in seconds since 2001-01-01 00:00:00 UTC; 0 before the first.
    double previousRun() const noexcept { return previousRun_.load(std::memory_order_acquire); }

private:
    const std::shared_ptr<dispatch::DispatchQueue> queue_;
    std::shared_ptr<dispatch::DispatchWorkItem> work_;
    // Written by the work on the throttler's queue, read by throttle() on the caller's.
    std::atomic<double> previousRun_{0};
};
