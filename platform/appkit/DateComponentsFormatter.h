#pragma once

#include "platform/appkit/Formatter.h"

#include <optional>
#include <string>

namespace appkit {

// Time intervals as English text in full units, largest first ("1 hour, 2 minutes", "59 seconds"): days,
// hours, minutes and seconds, the interval truncated to whole seconds, units of zero left out, at most
// maximumUnitCount units (0: no limit) with the smaller ones dropped, not rounded (NSDateComponentsFormatter
// with the full units style). Text is not parsed back.
class DateComponentsFormatter : public Formatter {
public:
    // Nothing for an interval that is not finite or reaches 2^63 s in magnitude.
    virtual std::optional<std::string> stringFromTimeInterval(double interval) const;

    int maximumUnitCount() const noexcept { return maximumUnitCount_; }
    void setMaximumUnitCount(int count) noexcept { maximumUnitCount_ = count; }

    std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override;
    std::optional<foundation::Value> objectValueForString(const std::string &string) const override;

protected:
    // Whether the interval has a whole number of seconds that an int64 holds.
    static bool isRepresentable(double interval) noexcept;

private:
    int maximumUnitCount_ = 0;
};

} // namespace appkit
