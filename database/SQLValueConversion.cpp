/*
 * Converts between SQLite's value and context handles and DatabaseValue in both directions.
 * databaseValues copies each argument through databaseValue before any caller logic runs.
 * setResult maps a DatabaseValue kind back onto the matching sqlite3_result_* call. setResultError
 * turns the exception currently being handled into the call's SQLite error, so it must run inside
 * a catch block.
 */
#include "database/SQLValueConversion.h"

#include "database/ErrorDescriptions.h"
#include "platform/foundation/UTF8.h"

#include "platform/log/Logger.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace vantordb {

namespace {

// Copies one SQLite value into a DatabaseValue, picking the case from SQLite's storage type code.
DatabaseValue databaseValue(sqlite3_value *value) {
    switch (const int type = sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return DatabaseValue(static_cast<std::int64_t>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: return DatabaseValue(sqlite3_value_double(value));
    case SQLITE_TEXT: {
        // Text is fetched before its byte count, so the count describes the UTF-8 text just
        // produced. A null pointer for a text value means SQLite could not allocate that text.
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        if (text == nullptr) {
            throw std::bad_alloc();
        }
        const std::string_view bytes(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
        // find returns npos when there is no NUL, and substr(0, npos) keeps everything. Example:
        // the 4 bytes "ab\0c" become "ab".
        return DatabaseValue(foundation::repairingUTF8(bytes.substr(0, bytes.find('\0'))));
    }
    case SQLITE_BLOB: {
        const void *bytes = sqlite3_value_blob(value);
        const int length = sqlite3_value_bytes(value);
        // A zero-length blob may come back as a null pointer, so length is checked first. Only a
        // null pointer with a nonzero length is an allocation failure.
        if (length == 0) {
            return DatabaseValue(foundation::Data());
        }
        if (bytes == nullptr) {
            throw std::bad_alloc();
        }
        return DatabaseValue(foundation::Data(bytes, static_cast<std::size_t>(length)));
    }
    case SQLITE_NULL: return DatabaseValue();
    default: oslog::Logger::defaultLog().info("Unknown SQLite value type %d encountered", type); return DatabaseValue();
    }
}

} // namespace

std::vector<DatabaseValue> databaseValues(int count, sqlite3_value **values) {
    std::vector<DatabaseValue> arguments;
    // A negative count is clamped to a reservation of 0, and the loop then runs zero times, giving
    // an empty vector.
    arguments.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(databaseValue(values[i]));
    }
    return arguments;
}

// SQLITE_TRANSIENT makes SQLite copy the text or bytes before returning, so value need not outlive
// the call.
void setResult(sqlite3_context *context, const DatabaseValue &value) noexcept {
    switch (value.kind()) {
    // Dereferences the accessor matching kind(); this relies on a DatabaseValue's kind always
    // agreeing with its stored alternative.
    case DatabaseValue::Kind::integer: sqlite3_result_int64(context, *value.integer()); break;
    case DatabaseValue::Kind::float_: sqlite3_result_double(context, *value.float_()); break;
    case DatabaseValue::Kind::text: sqlite3_result_text(context, value.text()->c_str(), -1, SQLITE_TRANSIENT); break;
    case DatabaseValue::Kind::blob: {
        const foundation::Data &bytes = *value.blob();
        if (bytes.empty()) {
            // A null pointer would make the result NULL.
            sqlite3_result_zeroblob(context, 0);
        } else {
            // The 64-bit form: a length above SQLite's limit fails the call instead of being cut.
            sqlite3_result_blob64(context, bytes.bytes(), bytes.size(), SQLITE_TRANSIENT);
        }
        break;
    }
    case DatabaseValue::Kind::null: sqlite3_result_null(context); break;
    }
}

// Rethrows the current exception to classify it. std::bad_alloc maps to SQLite's out-of-memory
// error; anything else is reported with errorDescription's text. If building that text throws, the
// result falls back to out-of-memory.
void setResultError(sqlite3_context *context) noexcept {
    const std::exception_ptr error = std::current_exception();
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(context);
        return;
    } catch (...) {
    }
    try {
        sqlite3_result_error(context, errorDescription(error).c_str(), -1);
    } catch (...) {
        sqlite3_result_error_nomem(context);
    }
}

} // namespace vantordb
