#pragma once

#include "platform/dispatch/DispatchSource.h"

#include <memory>

namespace dispatch {

namespace detail {
class MemoryPressureMonitor;
}

// A memory-pressure source (DispatchSource::makeMemoryPressureSource). On Linux the system's events come
// from pressure-stall triggers on /proc/pressure/memory: memory stalls of some tasks for 150 ms within 2 s
// are a warning, stalls of all tasks for as long are critical, and a quiet spell of 10 s after either is
// normal again.
class DispatchSourceMemoryPressure final : public DispatchSource {
    friend class DispatchSource;
    friend class detail::MemoryPressureMonitor;
    struct Token {
        explicit Token() = default;
    };

public:
    DispatchSourceMemoryPressure(Token, MemoryPressureEvent eventMask, std::shared_ptr<DispatchQueue> queue);

    MemoryPressureEvent mask() const noexcept { return mask_; }
    // Inside the event handler: the levels of the events this run stands for.
    MemoryPressureEvent data() const noexcept { return MemoryPressureEvent{currentData()}; }

private:
    void activate() override;
    void receive(MemoryPressureEvent level);

    const MemoryPressureEvent mask_;
};

} // namespace dispatch
