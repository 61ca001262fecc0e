#pragma once

#include <cstdint>

namespace fsevents::detail {

// A new event id: the Unix time in microseconds, above every id issued before in this process and above
// `floor`, never 0 or the since-now value.
std::uint64_t issueEventId(std::uint64_t floor) noexcept;

// An id that no later issued id is below.
std::uint64_t currentEventId() noexcept;

} // namespace fsevents::detail
