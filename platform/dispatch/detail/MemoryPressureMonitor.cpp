/*
 * Turns Linux pressure-stall notifications for memory into events for the registered
 * memory-pressure sources. The first add() starts watching unless ignoreSystem() came first: two
 * triggers are armed on /proc/pressure/memory, and a detached thread polls them. That thread
 * reports warning, critical and, after a quiet spell, normal. broadcast() copies the live sources
 * under mutex_ and delivers to them outside it, pruning expired weak pointers as it goes.
 * broadcastFromSystem() drops events once ignoreSystem() has been called, while broadcast() itself
 * still delivers. started_ stays true even when arming fails, so no later add() tries again.
 */
#include "platform/dispatch/detail/MemoryPressureMonitor.h"

#include "platform/dispatch/DispatchSourceMemoryPressure.h"
#include "platform/dispatch/detail/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace dispatch::detail {

namespace {

constexpr const char *kPressureFile = "/proc/pressure/memory";
// Stall of 150 ms within a 2 s window: the shortest window the kernel accepts from unprivileged processes.
constexpr const char *kWarningTrigger = "some 150000 2000000";
// "full" counts time when every non-idle task stalled at once, a stronger signal than "some", so
// it maps to critical.
constexpr const char *kCriticalTrigger = "full 150000 2000000";
// After this long without a trigger the pressure counts as normal again.
constexpr int kQuietMilliseconds = 10'000;

// Opens the pressure file with one trigger armed on it; answers the descriptor, or -1 with errno set.
int armTrigger(const char *trigger) {
    const int fd = ::open(kPressureFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The terminating NUL is written too (strlen + 1). errno is saved across close() so the caller
    // sees the write's error.
    if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string describeErrno(int error) {
    return std::system_category().message(error);
}

void watch(int warningFd, int criticalFd) {
    pollfd fds[2] = {{warningFd, POLLPRI, 0}, {criticalFd, POLLPRI, 0}};
    // With no critical descriptor, only the warning entry is polled.
    const nfds_t count = criticalFd >= 0 ? 2 : 1;
    bool pressured = false;
    for (;;) {
        // The wait has no timeout until the first event. After that it waits kQuietMilliseconds,
        // so 10 s without a trigger reports normal and returns to an unbounded wait.
        const int ready = ::poll(fds, count, pressured ? kQuietMilliseconds : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            logInfo("Error waiting for memory-pressure events: " + describeErrno(errno));
            return;
        }
        // Zero happens only after a timed wait, that is, only while pressured.
        if (ready == 0) {
            pressured = false;
            MemoryPressureMonitor::shared().broadcastFromSystem(DispatchSource::MemoryPressureEvent::normal);
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // An error or invalid descriptor on either trigger ends the thread, and with it all
            // system events.
            if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0) {
                logInfo("Error waiting for memory-pressure events: the pressure-stall trigger went away");
                return;
            }
        }
        // When both triggers fired in one poll, critical wins over warning.
        const bool critical = count == 2 && (fds[1].revents & POLLPRI) != 0;
        pressured = true;
        MemoryPressureMonitor::shared().broadcastFromSystem(critical ? DispatchSource::MemoryPressureEvent::critical
                                                                     : DispatchSource::MemoryPressureEvent::warning);
    }
}

} // namespace

MemoryPressureMonitor &MemoryPressureMonitor::shared() {
    static auto *monitor = new MemoryPressureMonitor;
    return *monitor;
}

void MemoryPressureMonitor::add(const std::shared_ptr<DispatchSourceMemoryPressure> &source) {
    bool start;
    {
        std::lock_guard lock(mutex_);
        // Expired sources are pruned on each add, so the list does not grow with dead entries.
        std::erase_if(sources_, [](const auto &weak) { return weak.expired(); });
        sources_.push_back(source);
        // Decided under the lock, so only one caller ever starts; arming and thread creation then
        // happen outside it.
        start = !started_ && !systemIgnored_;
        if (start)
            started_ = true;
    }
    if (start)
        startWatching();
}

void MemoryPressureMonitor::broadcast(DispatchSource::MemoryPressureEvent level) {
    std::vector<std::shared_ptr<DispatchSourceMemoryPressure>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(sources_, [](const auto &weak) { return weak.expired(); });
        for (const auto &weak : sources_) {
            if (auto source = weak.lock())
                live.push_back(std::move(source));
        }
    }
    // Delivered without mutex_ held, working from the copied strong references.
    for (const auto &source : live)
        source->receive(level);
}

void MemoryPressureMonitor::ignoreSystem() {
    std::lock_guard lock(mutex_);
    systemIgnored_ = true;
}

void MemoryPressureMonitor::broadcastFromSystem(DispatchSource::MemoryPressureEvent level) {
    {
        std::lock_guard lock(mutex_);
        if (systemIgnored_)
            return;
    }
    broadcast(level);
}

void MemoryPressureMonitor::startWatching() {
    const int warningFd = armTrigger(kWarningTrigger);
    if (warningFd < 0) {
        logInfo(std::string("Error arming a memory-pressure trigger on ") + kPressureFile + ": " +
                describeErrno(errno) + "; memory-pressure sources receive simulated events only");
        return;
    }
    const int criticalFd = armTrigger(kCriticalTrigger);
    if (criticalFd < 0) {
        logInfo(std::string("Error arming the critical memory-pressure trigger on ") + kPressureFile + ": " +
                describeErrno(errno) + "; memory pressure is reported as warnings only");
    }
    try {
        // The detached thread takes the descriptors; they are closed here only when the thread
        // could not start.
        std::thread(watch, warningFd, criticalFd).detach();
    } catch (const std::system_error &error) {
        logInfo(std::string("Error starting the memory-pressure thread: ") + error.what());
        ::close(warningFd);
        if (criticalFd >= 0)
            ::close(criticalFd);
    }
}

} // namespace dispatch::detail
