#include "library/LXSortKey.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

// Tags of the value classes in ascending order; a descending term inverts them with its payload, which
// keeps them apart from the two NULL tags.
constexpr unsigned char nullFirst = 0x00;
constexpr unsigned char numberTag = 0x10;
constexpr unsigned char textTag = 0x20;
constexpr unsigned char blobTag = 0x30;
constexpr unsigned char nullLast = 0xF0;

void appendBigEndian(std::string &key, std::uint64_t bits) {
    char bytes[8];
    for (int index = 0; index < 8; ++index) {
        bytes[index] = static_cast<char>(bits >> (56 - 8 * index));
    }
    key.append(bytes, sizeof bytes);
}

// Order-preserving bits of a double: positive numbers gain the sign bit, negative ones are inverted. Zero
// has one key whatever its sign, as SQLite compares -0.0 equal to 0.
std::uint64_t orderedBits(double value) {
    if (value == 0) {
        value = 0;
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// A number is its nearest double, then how far the exact value lies from it: integers beyond 2^53 that
// round to the same double keep their order, and an integer sorts against a real exactly as SQLite's
// comparison does. A real lies at distance 0 from itself.
void appendNumber(std::string &key, double nearest, std::int64_t distance) {
    appendBigEndian(key, orderedBits(nearest));
    appendBigEndian(key, static_cast<std::uint64_t>(distance) ^ (std::uint64_t{1} << 63));
}

void appendInteger(std::string &key, std::int64_t value) {
    const auto nearest = static_cast<double>(value);
    // 2^63 itself is no int64: the distance is taken from INT64_MAX, one below it.
    const std::int64_t distance = nearest >= 9223372036854775808.0
                                      ? value - std::numeric_limits<std::int64_t>::max() - 1
                                      : value - static_cast<std::int64_t>(nearest);
    appendNumber(key, nearest, distance);
}

// Bytes with NUL escaped as 00 FF, ended by 00 00: bytewise order with a prefix first, as memcmp and then
// the length order SQLite's BINARY collation and BLOB comparison, and never a prefix of another key.
void appendBytes(std::string &key, const unsigned char *bytes, int length) {
    const unsigned char *const end = bytes + length;
    while (bytes != end) {
        const void *const nul = std::memchr(bytes, 0, static_cast<std::size_t>(end - bytes));
        const unsigned char *const next = nul == nullptr ? end : static_cast<const unsigned char *>(nul) + 1;
        key.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(next - bytes));
        if (nul != nullptr) {
            key.push_back(static_cast<char>(0xFF));
        }
        bytes = next;
    }
    key.append(2, '\0');
}

} // namespace

void LXSortKey::appendColumn(std::string &key, sqlite3_stmt *statement, int column, bool descending, bool nullsLast) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) {
        key.push_back(static_cast<char>(nullsLast || descending ? nullLast : nullFirst));
        return;
    }
    const std::size_t start = key.size();
    switch (type) {
    case SQLITE_INTEGER:
        key.push_back(static_cast<char>(numberTag));
        appendInteger(key, sqlite3_column_int64(statement, column));
        break;
    case SQLITE_FLOAT:
        key.push_back(static_cast<char>(numberTag));
        appendNumber(key, sqlite3_column_double(statement, column), 0);
        break;
    case SQLITE_TEXT: {
        key.push_back(static_cast<char>(textTag));
        const unsigned char *text = sqlite3_column_text(statement, column);
        appendBytes(key, text, sqlite3_column_bytes(statement, column));
        break;
    }
    default: {
        key.push_back(static_cast<char>(blobTag));
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
        appendBytes(key, blob, sqlite3_column_bytes(statement, column));
        break;
    }
    }
    if (descending) {
        for (std::size_t index = start; index < key.size(); ++index) {
            key[index] = static_cast<char>(~static_cast<unsigned char>(key[index]));
        }
    }
}
