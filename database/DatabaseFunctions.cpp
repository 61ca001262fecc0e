#include "database/Database.h"

#include "database/SQLValueConversion.h"

#include <sqlite3.h>

#include <new>

namespace vantordb {

namespace {

// Every trampoline catches whatever user code throws: no exception may unwind through SQLite's frames.

void callScalar(sqlite3_context *context, int count, sqlite3_value **values) noexcept {
    try {
        const auto &function = *static_cast<const SQLScalarFunction *>(sqlite3_user_data(context));
        setResult(context, function(databaseValues(count, values)));
    } catch (...) {
        setResultError(context);
    }
}

void destroyScalar(void *box) noexcept {
    delete static_cast<SQLScalarFunction *>(box);
}

// Aggregates keep one state per group in SQLite's aggregate context: a slot that holds the state's address,
// filled by the group's first callback (step, or for a window function possibly value or inverse) with a copy
// of the registered prototype and emptied by final, which SQLite calls for every group that got a slot, also
// when the statement is reset or fails before the group ends.
using StateSlot = detail::AnyAggregate *;

const detail::AnyAggregate &prototype(sqlite3_context *context) noexcept {
    return *static_cast<const detail::AnyAggregate *>(sqlite3_user_data(context));
}

detail::AnyAggregate &groupState(sqlite3_context *context) {
    auto *slot = static_cast<StateSlot *>(sqlite3_aggregate_context(context, sizeof(StateSlot)));
    if (slot == nullptr) {
        throw std::bad_alloc();
    }
    if (*slot == nullptr) {
        *slot = prototype(context).copy().release();
    }
    return **slot;
}

detail::AnyWindowAggregate &windowState(sqlite3_context *context) {
    // The prototype of a window registration is a window aggregate, and so is every copy of it.
    return static_cast<detail::AnyWindowAggregate &>(groupState(context));
}

void stepAggregate(sqlite3_context *context, int count, sqlite3_value **values) noexcept {
    try {
        groupState(context).step(databaseValues(count, values));
    } catch (...) {
        setResultError(context);
    }
}

void finalAggregate(sqlite3_context *context) noexcept {
    // A zero size asks for the slot without making one: a group that never stepped (empty input) has none.
    auto *slot = static_cast<StateSlot *>(sqlite3_aggregate_context(context, 0));
    std::unique_ptr<detail::AnyAggregate> state(slot != nullptr ? *slot : nullptr);
    if (slot != nullptr) {
        *slot = nullptr;
    }
    try {
        if (state == nullptr) {
            state = prototype(context).copy();
        }
        setResult(context, state->final());
    } catch (...) {
        setResultError(context);
    }
}

void inverseAggregate(sqlite3_context *context, int count, sqlite3_value **values) noexcept {
    try {
        windowState(context).inverse(databaseValues(count, values));
    } catch (...) {
        setResultError(context);
    }
}

void valueAggregate(sqlite3_context *context) noexcept {
    try {
        setResult(context, windowState(context).value());
    } catch (...) {
        setResultError(context);
    }
}

void destroyPrototype(void *prototype) noexcept {
    delete static_cast<detail::AnyAggregate *>(prototype);
}

std::string quoted(const std::string &name) {
    return "\"" + name + "\"";
}

} // namespace

void Database::addFunction(const std::string &name, int arity, SQLFunctionFlags flags, SQLScalarFunction function) {
    // From here on SQLite owns the box: it frees it on removal, replacement, close, or a failed registration.
    auto *box = new SQLScalarFunction(std::move(function));
    if (sqlite3_create_function_v2(handle(), name.c_str(), arity, SQLITE_UTF8 | flags.sqliteFlags(), box, callScalar,
                                   nullptr, nullptr, destroyScalar) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error adding SQL scalar function " + quoted(name), handle());
    }
}

void Database::registerAggregate(const std::string &name, int arity, SQLFunctionFlags flags,
                                 std::unique_ptr<detail::AnyAggregate> prototype) {
    if (sqlite3_create_function_v2(handle(), name.c_str(), arity, SQLITE_UTF8 | flags.sqliteFlags(),
                                   prototype.release(), nullptr, stepAggregate, finalAggregate,
                                   destroyPrototype) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error adding SQL aggregate function " + quoted(name),
                                                         handle());
    }
}

void Database::registerWindowAggregate(const std::string &name, int arity, SQLFunctionFlags flags,
                                       std::unique_ptr<detail::AnyWindowAggregate> prototype) {
    // The prototype is handed over as an AnyAggregate, the type that destroyPrototype deletes.
    detail::AnyAggregate *userData = prototype.release();
    if (sqlite3_create_window_function(handle(), name.c_str(), arity, SQLITE_UTF8 | flags.sqliteFlags(), userData,
                                       stepAggregate, finalAggregate, valueAggregate, inverseAggregate,
                                       destroyPrototype) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error adding SQL aggregate window function " + quoted(name),
                                                         handle());
    }
}

void Database::removeFunction(const std::string &name, int arity) {
    if (sqlite3_create_function_v2(handle(), name.c_str(), arity, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error removing SQL function " + quoted(name), handle());
    }
}

} // namespace vantordb
