#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace foundation {

// A point in time, held as seconds since the reference date 2001-01-01 00:00:00 UTC: the form in
// which every database of the system stores dates.
class Date {
public:
    // Seconds from 1970-01-01 00:00:00 UTC to the reference date.
    static constexpr double timeIntervalBetween1970AndReferenceDate = 978307200.0;

    // Unlike the platform's parameterless initializer this is the reference date itself, not the
    // current time: a default-constructed field must not depend on when it was made. Use now().
    constexpr Date() noexcept = default;
    constexpr explicit Date(double timeIntervalSinceReferenceDate) noexcept
        : interval_(timeIntervalSinceReferenceDate) {}

    static Date now() noexcept;
    static constexpr Date fromUnix(double timeIntervalSince1970) noexcept {
        return Date(timeIntervalSince1970 - timeIntervalBetween1970AndReferenceDate);
    }
    static constexpr Date withTimeIntervalSinceReferenceDate(double interval) noexcept { return Date(interval); }

    constexpr double timeIntervalSinceReferenceDate() const noexcept { return interval_; }
    constexpr double timeIntervalSince1970() const noexcept {
        return interval_ + timeIntervalBetween1970AndReferenceDate;
    }
    constexpr double timeIntervalSince(Date other) const noexcept { return interval_ - other.interval_; }
    double timeIntervalSinceNow() const noexcept { return timeIntervalSince(now()); }
    constexpr Date addingTimeInterval(double seconds) const noexcept { return Date(interval_ + seconds); }

    constexpr Date operator+(double seconds) const noexcept { return addingTimeInterval(seconds); }
    constexpr Date operator-(double seconds) const noexcept { return addingTimeInterval(-seconds); }
    constexpr double operator-(Date other) const noexcept { return timeIntervalSince(other); }
    constexpr Date &operator+=(double seconds) noexcept {
        interval_ += seconds;
        return *this;
    }
    constexpr Date &operator-=(double seconds) noexcept {
        interval_ -= seconds;
        return *this;
    }

    constexpr bool operator==(const Date &) const = default;
    constexpr auto operator<=>(const Date &) const = default;

    // "2001-01-01 00:00:00 +0000" (UTC, whole seconds).
    std::string description() const;

private:
    double interval_ = 0;
};

} // namespace foundation

template <>
struct std::hash<foundation::Date> {
    std::size_t operator()(const foundation::Date &date) const noexcept {
        return std::hash<double>{}(date.timeIntervalSinceReferenceDate());
    }
};
