#pragma once

#include "database/VirtualTableCursor.h"
#include "database/VirtualTableModuleOptions.h"

#include <sqlite3.h>

#include <concepts>
#include <memory>
#include <string>
#include <vector>

namespace vantordb {

class Database;

// The answer of VirtualTableModule::bestIndex.
enum class VirtualTableModuleBestIndexResult {
    ok,         // the plan is usable
    constraint, // the offered combination of constraints cannot be used: SQLite tries another plan
};

// A read-only virtual table written in C++, registered with Database::addModule<T>(name). A module class is
// also constructible as `T(Database &database, const std::vector<std::string> &arguments, bool create)`:
// the connection's Database, the module name, the database name, the table name and then the arguments
// written in CREATE VIRTUAL TABLE; `create` is true for CREATE VIRTUAL TABLE and false when an existing table
// is connected. The Database is the one that registered the module; keep it only as long as it exists.
// One module object lives from create or connect until disconnect or a successful destroy. An error thrown by
// a constructor or a member fails the statement: an SQLiteError with its code and message, any other error
// with SQLITE_ERROR and its description.
class VirtualTableModule {
public:
    virtual ~VirtualTableModule() = default;

    // Read once each time the table connects.
    virtual VirtualTableModuleOptions options() const = 0;
    // The CREATE TABLE statement that declares the table's columns to SQLite.
    virtual std::string declaration() const = 0;
    // The table is being dropped.
    virtual void destroy() = 0;
    // Fills in the outputs of SQLite's record (constraint usage, index number and string, orderByConsumed,
    // estimated cost and rows) for the constraints and ordering it offers.
    virtual VirtualTableModuleBestIndexResult bestIndex(sqlite3_index_info &indexInfo) = 0;
    virtual std::unique_ptr<VirtualTableCursor> openCursor() = 0;
};

// A module whose only table is the one named as the module (Database::addEponymousOnlyModule): it answers
// SELECT ... FROM <module name> without CREATE VIRTUAL TABLE, and CREATE VIRTUAL TABLE with it fails. Its
// objects are always constructed with `create` false, because SQLite only connects them.
class EponymousVirtualTableModule : public VirtualTableModule {};

template <typename T>
concept VirtualTableModuleClass = std::derived_from<T, VirtualTableModule> && std::constructible_from < T,
        Database &, const std::vector<std::string>
&, bool > ;

} // namespace vantordb
