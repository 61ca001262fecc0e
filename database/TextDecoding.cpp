#include "database/TextDecoding.h"

#include "database/SQLiteError.h"
#include "platform/foundation/UTF8.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vantordb {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;
constexpr std::uint64_t lowBits = 0x0101010101010101ULL;

std::uint64_t wordAt(const char *bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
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
    return foundation::repairingUTF8(std::string_view(text, length));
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
