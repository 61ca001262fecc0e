#pragma once

#include "platform/appkit/DateComponentsFormatter.h"

// Track and album durations as a clock shows them: "0:07", "2:05", "1:02:05" (hours not capped), a
// negative one after the minus sign U+2212.
class LXAudioDurationFormatter final : public appkit::DateComponentsFormatter {
public:
    // "" for an interval that is not finite or reaches 2^63 s in magnitude; never nothing.
    std::optional<std::string> stringFromTimeInterval(double interval) const override;
};
