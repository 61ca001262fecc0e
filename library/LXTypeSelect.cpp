/*
 * Builds the escaped prefix pattern for type select and runs a cached statement with it, turning
 * any error into no result.
 */
#include "library/LXTypeSelect.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <exception>

std::string LXPrefixLikePattern(std::string_view typedText) {
    std::string pattern;
    pattern.reserve(typedText.size() + 1);
    for (char c : typedText) {
        // Example: "50%_" becomes "50\%\_%". An empty text gives "%", which matches every non-null
        // value.
        if (c == '\\' || c == '%' || c == '_') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

std::optional<std::int64_t> LXTypeSelect(vantordb::Database &db, const foundation::UUID &key,
                                         std::string_view typedText) {
    try {
        return db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
            statement.bind(LXPrefixLikePattern(typedText), 1);
            return statement.optionalFront<std::int64_t>();
        });
    } catch (...) {
        oslog::Logger::defaultLog().error("Error selecting row for type select: %{public}@", std::current_exception());
        return std::nullopt;
    }
}
