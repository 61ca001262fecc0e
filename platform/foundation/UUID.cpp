/*
 * Makes random version 4 UUIDs from getrandom(2) and converts them to and from the 36-character
 * hyphenated text, reading either case and writing upper or lower case.
 */
#include "platform/foundation/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace foundation {

namespace {

// 32 hexadecimal digits and four hyphens.
constexpr std::size_t kTextLength = 36;

// These text positions fall after bytes 4, 6, 8 and 10, where format puts its hyphens.
bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string format(const UUID::Bytes &bytes, const char *digits) {
    std::string text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

} // namespace

UUID::UUID() {
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
        // getrandom may fill fewer bytes than asked or be interrupted, so the loop retries EINTR
        // and continues from the bytes already filled.
        ssize_t got = getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Error generating random UUID");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Sets the version nibble to 4 and the variant bits to binary 10; a byte 6 of 0xAB becomes
    // 0x4B and a byte 8 of 0xFF becomes 0xBF.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) noexcept {
    if (text.size() != kTextLength)
        return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // An even nibble goes into the high half: "3F" sets 0x30, then 0x3F. Any version and
        // variant bits are accepted.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    return format(bytes_, "0123456789ABCDEF");
}

std::string UUID::lowercaseString() const {
    return format(bytes_, "0123456789abcdef");
}

} // namespace foundation
