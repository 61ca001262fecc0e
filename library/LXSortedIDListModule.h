#pragma once

#include "library/LXSortedIDList.h"

#include "database/Database.h"
#include "database/VirtualTableModule.h"

#include <memory>
#include <string>

// Shows a sorted list held in memory to SQL as a read-only table of one column of ids, the id at position k
// in the row with rowid k + 1, as the table that CREATE TABLE ... AS SELECT ... ORDER BY made. The
// statements that join it keep their text: an id is found by its column (the join on it), a row by its
// rowid (equal, or a lower bound), and a scan in rowid order needs no sort. Every constraint it uses is
// checked again by SQLite, so a value of another type only costs a longer scan.
class LXSortedIDListModule : public vantordb::VirtualTableModule {
public:
    LXSortedIDListModule(std::shared_ptr<const LXSortedIDListSlot> slot, std::string column);

    // Registers the module on the connection and creates the table in its TEMP schema (in place of one of
    // that name there), showing whatever the slot holds from then on; throws what fails.
    static void createTable(vantordb::Database &db, const std::string &table, const std::string &column,
                            std::shared_ptr<const LXSortedIDListSlot> slot);

    vantordb::VirtualTableModuleOptions options() const override { return {}; }
    std::string declaration() const override;
    void destroy() override {}
    vantordb::VirtualTableModuleBestIndexResult bestIndex(sqlite3_index_info &indexInfo) override;
    std::unique_ptr<vantordb::VirtualTableCursor> openCursor() override;

private:
    const std::shared_ptr<const LXSortedIDListSlot> slot_;
    const std::string column_;
};
