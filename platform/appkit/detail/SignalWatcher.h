#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace appkit::detail {

// Turns SIGTERM and SIGINT into calls on the main thread, through a signalfd that Qt's loop watches. Only
// signals the calling thread blocks are watched: a signal goes to a signalfd only while every thread blocks
// it, which applicationMain arranges before any thread starts.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void()> received);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher &) = delete;
    SignalWatcher &operator=(const SignalWatcher &) = delete;

private:
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> received_;
};

} // namespace appkit::detail
