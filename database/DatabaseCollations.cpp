#include "database/Database.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <exception>
#include <memory>

namespace vantordb {

namespace {

// SQLite hands over the operands' bytes as stored; they are passed on without copying and without checking
// that they are valid UTF-8. A comparator that throws is logged and the operands count as the same: SQLite
// has no way to fail a comparison, and the exception must not unwind through its frames.
int compare(void *box, int length1, const void *bytes1, int length2, const void *bytes2) noexcept {
    const auto operand = [](const void *bytes, int length) {
        return length > 0 ? std::string_view(static_cast<const char *>(bytes), static_cast<std::size_t>(length))
                          : std::string_view();
    };
    try {
        return static_cast<int>(
            (*static_cast<const Database::Collation *>(box))(operand(bytes1, length1), operand(bytes2, length2)));
    } catch (...) {
        try {
            oslog::Logger::defaultLog().info("Error running collation sequence: %{public}@", std::current_exception());
        } catch (...) {
            // Logging itself failed (out of memory): nothing is left to report it with.
        }
        return 0;
    }
}

void destroyCollation(void *box) noexcept {
    delete static_cast<Database::Collation *>(box);
}

} // namespace

void Database::addCollation(const std::string &name, Collation comparator) {
    auto box = std::make_unique<Collation>(std::move(comparator));
    if (sqlite3_create_collation_v2(handle(), name.c_str(), SQLITE_UTF8, box.get(), compare, destroyCollation) !=
        SQLITE_OK) {
        // SQLite calls the destructor of a collation only once it is registered: the box is still ours.
        throw SQLiteError::takingDescriptionFromDatabase("Error adding collation sequence \"" + name + "\"", handle());
    }
    box.release();
}

void Database::removeCollation(const std::string &name) {
    if (sqlite3_create_collation_v2(handle(), name.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error removing collation sequence \"" + name + "\"",
                                                         handle());
    }
}

} // namespace vantordb
