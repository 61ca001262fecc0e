/*
 * Turns a captured exception into text by rethrowing it and catching it by type. errorDescription
 * uses what(), whereas localizedErrorDescription prefers the errorDescription() of SQLiteError and
 * DatabaseError. Anything not derived from std::exception gives "Unknown error".
 */
#include "database/ErrorDescriptions.h"

#include "database/DatabaseError.h"
#include "database/SQLiteError.h"

namespace vantordb {

namespace {

constexpr const char *unknownError = "Unknown error";

} // namespace

std::string errorDescription(const std::exception_ptr &error) {
    try {
        // Precondition: error must hold an exception, because rethrowing a null exception_ptr is
        // undefined.
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return exception.what();
    } catch (...) {
        return unknownError;
    }
}

std::string localizedErrorDescription(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const SQLiteError &exception) {
        return exception.errorDescription();
    } catch (const DatabaseError &exception) {
        return exception.errorDescription();
    } catch (const std::exception &exception) {
        return exception.what();
    } catch (...) {
        return unknownError;
    }
}

} // namespace vantordb
