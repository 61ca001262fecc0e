/*
 * Formats an interval by taking days, hours, minutes and seconds off in turn with integer
 * division, and gives nothing back for values it cannot format and for any text to parse.
 */
#include "platform/appkit/DateComponentsFormatter.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace appkit {

bool DateComponentsFormatter::isRepresentable(double interval) noexcept {
    // Below 2^63 in magnitude, the cast to int64 in stringFromTimeInterval is defined.
    return std::isfinite(interval) && std::fabs(interval) < 0x1p63;
}

std::optional<std::string> DateComponentsFormatter::stringFromTimeInterval(double interval) const {
    if (!isRepresentable(interval))
        return std::nullopt;
    static constexpr std::array<std::pair<std::int64_t, const char *>, 4> units{
        {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}}};
    std::int64_t left = static_cast<std::int64_t>(std::fabs(interval));
    // Also covers fractions under a second: -0.7 gives "0 seconds", with no sign.
    if (left == 0)
        return "0 seconds";
    std::string text = interval < 0 ? "-" : "";
    int count = 0;
    for (const auto &[seconds, name] : units) {
        const std::int64_t amount = left / seconds;
        left %= seconds;
        if (amount == 0)
            continue;
        if (count > 0)
            text += ", ";
        text += std::to_string(amount) + " " + name + (amount == 1 ? "" : "s");
        // Checked only after a unit is written, so a limit of 0 never matches and every unit is
        // kept; with a limit of 2, 3725 s gives "1 hour, 2 minutes", and the 5 seconds are
        // dropped.
        if (++count == maximumUnitCount_)
            break;
    }
    return text;
}

std::optional<std::string> DateComponentsFormatter::stringForObjectValue(const foundation::Value &value) const {
    const std::optional<double> interval = value.asDouble();
    return interval ? stringFromTimeInterval(*interval) : std::nullopt;
}

std::optional<foundation::Value> DateComponentsFormatter::objectValueForString(const std::string &) const {
    return std::nullopt;
}

} // namespace appkit
