#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>

// The text of the user defaults' file (UserDefaults.h describes the format).
namespace foundation::userdefaults {

// Throws std::invalid_argument naming what the format cannot hold.
std::string encode(const Dictionary &store);

// Throws std::runtime_error describing what is wrong with the text.
Dictionary decode(std::string_view text, int maxNestingDepth);

} // namespace foundation::userdefaults
