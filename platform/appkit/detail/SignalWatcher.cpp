/*
 * Reads pending SIGTERM and SIGINT from a signalfd that a QSocketNotifier watches, and calls the
 * stored callback after each wakeup that drained at least one signal. Only signals the calling
 * thread already blocks are watched. If none are blocked, or signalfd fails, no notifier is made
 * and the callback never runs. The destructor drops the notifier before closing the descriptor.
 */
#include "platform/appkit/detail/SignalWatcher.h"

#include "platform/log/Logger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace appkit::detail {

SignalWatcher::SignalWatcher(std::function<void()> received) : received_(std::move(received)) {
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0)
        return;
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : {SIGTERM, SIGINT}) {
        if (sigismember(&blocked, signal) == 1)
            sigaddset(&watched, signal);
    }
    if (sigisemptyset(&watched))
        return;
    descriptor_ = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor_ < 0) {
        oslog::Logger::defaultLog().error("Error watching termination signals: %s", std::strerror(errno));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        signalfd_siginfo information;
        bool any = false;
        // Reads until the nonblocking descriptor runs dry, so several queued signals lead to one
        // callback.
        while (::read(descriptor_, &information, sizeof information) == static_cast<ssize_t>(sizeof information))
            any = true;
        if (any)
            received_();
    });
}

SignalWatcher::~SignalWatcher() {
    notifier_.reset();
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace appkit::detail
