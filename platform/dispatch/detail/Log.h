#pragma once

#include <string_view>

namespace dispatch::detail {

void logInfo(std::string_view message) noexcept;
// Reports a misuse of dispatch that cannot be survived (a sync that would deadlock, an unbalanced group
// leave) and aborts.
[[noreturn]] void fatal(std::string_view message) noexcept;

} // namespace dispatch::detail
