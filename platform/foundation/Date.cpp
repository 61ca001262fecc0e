#include "platform/foundation/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace foundation {

Date Date::now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return fromUnix(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
}

std::string Date::description() const {
    double seconds = std::floor(timeIntervalSince1970());
    // time_t covers every date a tm can print; outside that range (or for NaN) there is no calendar date.
    if (!(seconds > -6.7e16 && seconds < 6.7e16))
        return std::to_string(interval_);
    auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&whole, &utc) == nullptr)
        return std::to_string(interval_);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d +0000",
                  static_cast<long long>(utc.tm_year) + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

} // namespace foundation
