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

private:
    MemoryPressureMonitor() = default;
    void startWatching();

    std::mutex mutex_;
    std::vector<std::weak_ptr<DispatchSourceMemoryPressure>> sources_;
    bool started_ = false;
};

} // namespace dispatch::detail
