/*
 * Shows the first item at once and schedules a repeating timer that steps through the rest.
 */
#include "platform/appkit/CycleTimer.h"

#include <memory>

namespace appkit {

void CycleTimer::start(std::size_t count, std::function<void(std::size_t index)> show) {
    timer_.cancel();
    if (count == 0)
        return;
    show(0);
    if (count < 2)
        return;
    timer_.start(dispatch::DispatchTimeInterval::seconds(intervalSeconds),
                 dispatch::DispatchTimeInterval::seconds(intervalSeconds),
                 dispatch::DispatchTimeInterval::milliseconds(leewayMilliseconds),
                 [count, show = std::move(show), index = std::size_t{0}]() mutable {
                     // The index lives in this handler, so each start begins again from 0; with a
                     // count of 3, the fires show 1, 2, 0, 1 and so on.
                     index = (index + 1) % count;
                     show(index);
                 });
}

} // namespace appkit
