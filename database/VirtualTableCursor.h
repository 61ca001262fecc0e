#pragma once

#include "database/DatabaseValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantordb {

// Walks the rows of one scan of a virtual table (VirtualTableModule::openCursor). SQLite starts a scan with
// filter() and then drives the cursor with eof(), column(), rowid() and next(). An error thrown by any of
// them fails the statement: an SQLiteError with its code and message, any other error with SQLITE_ERROR and
// its description.
class VirtualTableCursor {
public:
    virtual ~VirtualTableCursor() = default;

    // The value of the column (0-based, in the order of the module's declaration) in the current row.
    virtual DatabaseValue column(std::int32_t index) = 0;
    virtual void next() = 0;
    virtual std::int64_t rowid() = 0;
    // Starts a scan with the plan that bestIndex() chose: its index number and index string, and the
    // values of the constraints it asked for (sqlite3_index_constraint_usage::argvIndex order).
    virtual void filter(const std::vector<DatabaseValue> &arguments, std::int32_t indexNumber,
                        const std::optional<std::string> &indexName) = 0;
    // True when the cursor is past its last row.
    virtual bool eof() const noexcept = 0;
};

} // namespace vantordb
