#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// A 128-bit universally unique identifier. Text forms are the 36-character canonical form
// (8-4-4-4-12 hexadecimal digits): upper case for display, lower case for storage.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random (version 4, RFC 9562 variant) UUID.
    UUID();
    static UUID make() { return UUID(); }
    explicit UUID(const Bytes &bytes) noexcept : bytes_(bytes) {}

    // Parses the canonical form in either case; anything else (braces, missing or misplaced
    // hyphens, surrounding space, other lengths) gives nothing.
    static std::optional<UUID> fromString(std::string_view text) noexcept;

    std::string uuidString() const;
    std::string lowercaseString() const;
    std::string description() const { return uuidString(); }

    const Bytes &bytes() const noexcept { return bytes_; }

    bool operator==(const UUID &) const = default;
    auto operator<=>(const UUID &) const = default;

private:
    Bytes bytes_;
};

} // namespace foundation

template <>
struct std::hash<foundation::UUID> {
    std::size_t operator()(const foundation::UUID &uuid) const noexcept {
        const auto &b = uuid.bytes();
        std::uint64_t high = 0, low = 0;
        for (int i = 0; i < 8; ++i) {
            high = (high << 8) | b[i];
            low = (low << 8) | b[i + 8];
        }
        return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
    }
};
