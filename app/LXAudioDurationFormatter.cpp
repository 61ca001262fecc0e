/*
 * Turns a signed number of seconds into clock text, dropping the fraction towards zero and using
 * h:mm:ss from an hour up, m:ss below that and 0:ss under a minute.
 */
#include "app/LXAudioDurationFormatter.h"

#include "platform/foundation/StringFormat.h"

#include <cmath>
#include <cstdint>

std::optional<std::string> LXAudioDurationFormatter::stringFromTimeInterval(double interval) const {
    if (!isRepresentable(interval))
        return std::string();
    if (interval == 0)
        return std::string("0:00");
    std::string text = interval < 0 ? "\u2212" : "";
    // Example: −3725.9 truncates to 3725, which gives hours 1, minutes 2 and seconds 5, so the
    // text is "−1:02:05".
    const auto whole = static_cast<std::int64_t>(std::fabs(interval));
    const std::int64_t seconds = whole % 60;
    const std::int64_t minutes = whole / 60 % 60;
    const std::int64_t hours = whole / 3600;
    if (whole >= 3600)
        text += foundation::stringWithFormat("%d:%.2d:%.2d", hours, minutes, seconds);
    else if (minutes > 0)
        text += foundation::stringWithFormat("%d:%.2d", minutes, seconds);
    else
        text += foundation::stringWithFormat("0:%.2d", seconds);
    return text;
}
