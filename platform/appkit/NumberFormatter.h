#pragma once

#include "platform/appkit/Formatter.h"

#include <optional>
#include <string>

namespace appkit {

// Numbers as decimal text in the user's locale (QLocale's default): digits grouped, at most three
// fraction digits with trailing zeros left out (NSNumberFormatter's decimal style).
class NumberFormatter final : public Formatter {
public:
    std::string stringFromNumber(double number) const;
    std::string stringFromNumber(std::int64_t number) const;

    std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override;
    std::optional<foundation::Value> objectValueForString(const std::string &string) const override;
};

} // namespace appkit
