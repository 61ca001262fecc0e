/*
 * Exposes facts about the linked SQLite library as static calls. The version strings, the keyword
 * set and the compile-option set are each built in a function-local static on first call and then
 * returned by reference. Those references stay valid for the life of the process. initialize and
 * shutdown turn SQLite's failure codes into SQLiteError.
 */
#include "database/SQLite.h"

#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace vantordb {

const std::string &SQLite::version() {
    // A function-local static is initialized once even under concurrent first calls, so the
    // library's string is copied a single time.
    static const std::string value = sqlite3_libversion();
    return value;
}

int SQLite::versionNumber() {
    return sqlite3_libversion_number();
}

const std::string &SQLite::sourceID() {
    static const std::string value = sqlite3_sourceid();
    return value;
}

void SQLite::initialize() {
    if (int result = sqlite3_initialize(); result != SQLITE_OK) {
        throw SQLiteError("Error initializing sqlite3", result);
    }
}

void SQLite::shutdown() {
    if (int result = sqlite3_shutdown(); result != SQLITE_OK) {
        throw SQLiteError("Error shutting down sqlite3", result);
    }
}

std::int64_t SQLite::memoryUsed() {
    return sqlite3_memory_used();
}

std::int64_t SQLite::memoryHighwater(bool reset) {
    return sqlite3_memory_highwater(reset ? 1 : 0);
}

const std::unordered_set<std::string> &SQLite::keywords() {
    // SQLite's keyword names are not NUL-terminated, so each name is built from its pointer and
    // length. An index whose lookup fails is skipped rather than stopping the loop.
    static const std::unordered_set<std::string> value = [] {
        std::unordered_set<std::string> words;
        const int count = sqlite3_keyword_count();
        for (int i = 0; i < count; ++i) {
            const char *name = nullptr;
            int length = 0;
            if (sqlite3_keyword_name(i, &name, &length) == SQLITE_OK && name != nullptr && length >= 0) {
                words.emplace(name, static_cast<std::size_t>(length));
            }
        }
        return words;
    }();
    return value;
}

bool SQLite::isKeyword(std::string_view word) {
    // sqlite3_keyword_check takes an int length; nothing that long is a keyword.
    return word.size() <= INT_MAX && sqlite3_keyword_check(word.data(), static_cast<int>(word.size())) != 0;
}

// An empty count skips the loop and yields an empty Data.
foundation::Data SQLite::randomness(std::size_t count) {
    foundation::Data data;
    data.resize(count);
    // sqlite3_randomness takes an int count: fill larger buffers in pieces.
    std::size_t offset = 0;
    while (offset < count) {
        // Example: count = INT_MAX + 10 fills INT_MAX bytes at offset 0, then 10 bytes at offset
        // INT_MAX.
        const std::size_t piece = std::min<std::size_t>(count - offset, INT_MAX);
        sqlite3_randomness(static_cast<int>(piece), data.mutableBytes() + offset);
        offset += piece;
    }
    return data;
}

const std::unordered_set<std::string> &SQLite::compileOptions() {
    static const std::unordered_set<std::string> value = [] {
        std::unordered_set<std::string> options;
        // sqlite3_compileoption_get returns null past the last option, which ends the loop.
        for (int i = 0; const char *option = sqlite3_compileoption_get(i); ++i) {
            options.emplace(option);
        }
        return options;
    }();
    return value;
}

bool SQLite::compileOptionUsed(const std::string &option) {
    return sqlite3_compileoption_used(option.c_str()) != 0;
}

} // namespace vantordb
