#pragma once

#include "platform/dispatch/DispatchSource.h"

#include <memory>
#include <mutex>
#include <vector>

namespace dispatch {
class DispatchSourceMemoryPressure;
}

namespace dispatch::detail {

// Knows every active memory-pressure source and hands each pressure event to them. The first source to
// become active arms the pressure-stall triggers and starts the thread that waits for them.
class MemoryPressureMonitor {
public:
    static MemoryPressureMonitor &shared();

    void add(const std::shared_ptr<DispatchSourceMemoryPressure> &source);
    void broadcast(DispatchSource::MemoryPressureEvent level);
    // What the watching thread hands on: nothing once the system is ignored.
    void broadcastFromSystem(DispatchSource::MemoryPressureEvent level);
    // The system's events are dropped from now on; a watching thread already started stays idle.
    void ignoreSystem();

private:
    MemoryPressureMonitor() = default;
    void startWatching();

    std::mutex mutex_;
    std::vector<std::weak_ptr<DispatchSourceMemoryPressure>> sources_;
    bool started_ = false;
    bool systemIgnored_ = false;
};

} // namespace dispatch::detail
