#pragma once

#include "platform/foundation/Data.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vantordb {

// Facts about the SQLite library itself. The sets and strings are computed on first use, once per process.
class SQLite {
public:
    SQLite() = delete;

    static const std::string &version();
    static int versionNumber();
    static const std::string &sourceID();

    // Throw SQLiteError "Error initializing sqlite3" / "Error shutting down sqlite3".
    static void initialize();
    static void shutdown();

    static std::int64_t memoryUsed();
    static std::int64_t memoryHighwater(bool reset = false);

    // Every SQL keyword SQLite knows.
    static const std::unordered_set<std::string> &keywords();
    static bool isKeyword(std::string_view word);

    // count bytes from SQLite's pseudo-random generator.
    static foundation::Data randomness(std::size_t count);

    // The compile options without the SQLITE_ prefix.
    static const std::unordered_set<std::string> &compileOptions();
    // Accepts the name with or without the SQLITE_ prefix.
    static bool compileOptionUsed(const std::string &option);
};

} // namespace vantordb
