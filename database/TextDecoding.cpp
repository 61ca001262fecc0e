#include "database/TextDecoding.h"

#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vantordb {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence starting at `position`, or 0 when the bytes there are no valid
// sequence; `maximalSubpart` then receives the length of the invalid prefix to replace with one U+FFFD.
std::size_t validSequenceLength(std::string_view bytes, std::size_t position, std::size_t &maximalSubpart) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(position);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        maximalSubpart = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < length && position + i < bytes.size(); ++i) {
        const unsigned char byte = byteAt(position + i);
        const bool inRange = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!inRange) {
            break;
        }
    }
    if (i == length) {
        return length;
    }
    maximalSubpart = i;
    return 0;
}

constexpr std::uint64_t highBits = 0x8080808080808080ULL;
constexpr std::uint64_t lowBits = 0x0101010101010101ULL;

std::uint64_t wordAt(const char *bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the eight bytes at `bytes` are all ASCII: most text is, and is checked a word at a time.
bool isASCIIWord(const char *bytes) noexcept {
    return (wordAt(bytes) & highBits) == 0;
}

// Whether the text is ASCII without a NUL byte, the common case that needs neither cutting nor repair.
bool isPlainASCII(const char *text, std::size_t size) noexcept {
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
        const std::uint64_t word = wordAt(text + i);
        // A byte with its high bit set, or (the classic test) a zero byte.
        if (((word | ((word - lowBits) & ~word)) & highBits) != 0) {
            return false;
        }
    }
    for (; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0 || byte >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string repairingUTF8(std::string_view bytes) {
    std::size_t position = 0;
    // Nearly all text is valid: copy it whole unless a repair is needed.
    std::size_t subpart = 0;
    while (position < bytes.size()) {
        if (bytes.size() - position >= sizeof(std::uint64_t) && isASCIIWord(bytes.data() + position)) {
            position += sizeof(std::uint64_t);
            continue;
        }
        const std::size_t length = validSequenceLength(bytes, position, subpart);
        if (length == 0) {
            break;
        }
        position += length;
    }
    if (position == bytes.size()) {
        return std::string(bytes);
    }
    std::string repaired(bytes.substr(0, position));
    while (position < bytes.size()) {
        const std::size_t length = validSequenceLength(bytes, position, subpart);
        if (length == 0) {
            repaired += replacementCharacter;
            position += subpart;
        } else {
            repaired.append(bytes.substr(position, length));
            position += length;
        }
    }
    return repaired;
}

std::string columnText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (text == nullptr) {
        // Only an empty value or SQLite running out of memory gives no pointer.
        if (size > 0 || sqlite3_errcode(sqlite3_db_handle(stmt)) == SQLITE_NOMEM) {
            throw SQLiteError("Error reading text of column " + std::to_string(column), SQLITE_NOMEM);
        }
        return std::string();
    }
    if (isPlainASCII(text, static_cast<std::size_t>(size))) {
        return std::string(text, static_cast<std::size_t>(size));
    }
    const void *nul = std::memchr(text, '\0', static_cast<std::size_t>(size));
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - text)
                                              : static_cast<std::size_t>(size);
    return repairingUTF8(std::string_view(text, length));
}

foundation::Data columnBytes(sqlite3_stmt *stmt, int column) {
    const int size = sqlite3_column_bytes(stmt, column);
    if (size <= 0) {
        return foundation::Data();
    }
    const void *bytes = sqlite3_column_blob(stmt, column);
    if (bytes == nullptr) {
        throw SQLiteError("Error reading bytes of column " + std::to_string(column), SQLITE_NOMEM);
    }
    // One allocation and one copy, straight into the buffer's storage.
    const auto *first = static_cast<const std::uint8_t *>(bytes);
    return foundation::Data(std::vector<std::uint8_t>(first, first + size));
}

} // namespace vantordb
