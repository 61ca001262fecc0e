#pragma once

#include <cstdint>

// The host time of audio time stamps, in the system's host-time units, and nanoseconds. The
// timebase is read once, on first use; conversions are exact integer arithmetic (128-bit
// intermediates) and skipped when the timebase is 1/1.
namespace kmr::host_time {

std::uint64_t current() noexcept;
std::uint64_t to_nanoseconds(std::uint64_t ticks) noexcept;
std::uint64_t from_nanoseconds(std::uint64_t nanoseconds) noexcept;

} // namespace kmr::host_time
