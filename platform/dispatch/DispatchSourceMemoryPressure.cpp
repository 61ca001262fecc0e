/*
 * Memory-pressure source. Activation registers it with the shared monitor, and receive() passes on
 * only the levels within its mask.
 */
#include "platform/dispatch/DispatchSourceMemoryPressure.h"

#include "platform/dispatch/detail/MemoryPressureMonitor.h"

namespace dispatch {

DispatchSourceMemoryPressure::DispatchSourceMemoryPressure(Token, MemoryPressureEvent eventMask,
                                                           std::shared_ptr<DispatchQueue> queue)
    : DispatchSource(std::move(queue), Merge::combine), mask_(eventMask) {}

void DispatchSourceMemoryPressure::activate() {
    detail::MemoryPressureMonitor::shared().add(
        std::static_pointer_cast<DispatchSourceMemoryPressure>(shared_from_this()));
}

void DispatchSourceMemoryPressure::receive(MemoryPressureEvent level) {
    // With a mask of 0x6, a critical 0x4 delivers 0x4, while normal 0x1 misses the mask and is
    // dropped.
    if (mask_.intersects(level))
        deliver(level.rawValue & mask_.rawValue);
}

} // namespace dispatch
