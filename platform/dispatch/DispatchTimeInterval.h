#pragma once

#include <cstdint>

namespace dispatch {

// A span of time for deadlines, timer intervals and leeways: a count of seconds, milliseconds, microseconds
// or nanoseconds, or `never`. Large counts saturate instead of overflowing.
class DispatchTimeInterval {
public:
    static constexpr DispatchTimeInterval seconds(std::int64_t count) noexcept { return scaled(count, 1'000'000'000); }
    static constexpr DispatchTimeInterval milliseconds(std::int64_t count) noexcept { return scaled(count, 1'000'000); }
    static constexpr DispatchTimeInterval microseconds(std::int64_t count) noexcept { return scaled(count, 1'000); }
    static constexpr DispatchTimeInterval nanoseconds(std::int64_t count) noexcept { return scaled(count, 1); }
    static constexpr DispatchTimeInterval never() noexcept { return DispatchTimeInterval(kNever); }

    constexpr bool isNever() const noexcept { return nanoseconds_ == kNever; }
    // The span in nanoseconds; INT64_MAX for `never`.
    constexpr std::int64_t totalNanoseconds() const noexcept { return nanoseconds_; }

    constexpr bool operator==(const DispatchTimeInterval &) const noexcept = default;

private:
    static constexpr std::int64_t kNever = INT64_MAX;

    constexpr explicit DispatchTimeInterval(std::int64_t nanoseconds) noexcept : nanoseconds_(nanoseconds) {}

    static constexpr DispatchTimeInterval scaled(std::int64_t count, std::int64_t unit) noexcept {
        if (count > (kNever - 1) / unit) {
            return DispatchTimeInterval(kNever - 1);
        }
        if (count < INT64_MIN / unit) {
            return DispatchTimeInterval(INT64_MIN);
        }
        return DispatchTimeInterval(count * unit);
    }

    std::int64_t nanoseconds_;
};

} // namespace dispatch
