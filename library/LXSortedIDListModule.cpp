/*
 * Shows an LXSortedIDList to SQL as a one-column virtual table in the temp schema, where the rowid
 * is the 1-based position and the column is the id. The module holds the shared slot rather than a
 * list. bestIndex reads the slot's current count for its estimates, and each cursor's filter takes
 * whatever list the slot holds at that moment and keeps it for the rest of the scan. bestIndex
 * passes its plan as idxNum and the chosen constraint's value as filter's first argument.
 */
#include "library/LXSortedIDListModule.h"

#include <algorithm>
#include <utility>

namespace {

// The plans of bestIndex, as index numbers.
enum Plan : std::int32_t {
    scan = 0,
    idEqual = 1,
    rowidEqual = 2,
    rowidAbove = 3,
    rowidFrom = 4,
};

class Cursor : public vantordb::VirtualTableCursor {
public:
    explicit Cursor(std::shared_ptr<const LXSortedIDListSlot> slot) : slot_(std::move(slot)) {}

    // The column index is ignored, as the table declares a single column.
    vantordb::DatabaseValue column(std::int32_t) override { return list_->ids()[position_]; }
    void next() override { ++position_; }
    // Rowids start at 1, so position 0 is rowid 1.
    std::int64_t rowid() override { return static_cast<std::int64_t>(position_) + 1; }
    bool eof() const noexcept override { return position_ >= end_; }

    // The scan holds the list it began on.
    void filter(const std::vector<vantordb::DatabaseValue> &arguments, std::int32_t plan,
                const std::optional<std::string> &) override {
        // An empty slot reads as an empty list, so a scan made before the first list gives no
        // rows.
        list_ = slot_->list ? slot_->list : std::make_shared<const LXSortedIDList>(std::vector<std::int64_t>{});
        position_ = 0;
        end_ = list_->count();
        // A value that is not an integer narrows nothing, so the whole list is scanned; SQLite
        // still tests the constraint on each row.
        const std::optional<std::int64_t> value = arguments.empty() ? std::nullopt : arguments[0].integer();
        if (plan == scan || !value) {
            return;
        }
        // Keeps a start within 0 to end_. With 3 rows, rowid > 10 gives 3, an empty scan, and
        // rowid > -5 gives 0.
        const auto clamped = [&](std::int64_t position) {
            return static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(end_)));
        };
        switch (plan) {
        // The reverse look-up narrows the scan to the single row holding that id, or to none.
        case idEqual:
            if (const std::optional<std::size_t> position = list_->position(*value)) {
                position_ = *position;
                end_ = *position + 1;
            } else {
                position_ = end_;
            }
            break;
        case rowidEqual:
            // With 5 rows, rowid 2 gives position 1 and end 2; rowid 0 or 6 gives position 5,
            // which is an empty scan.
            position_ =
                *value >= 1 && *value <= static_cast<std::int64_t>(end_) ? static_cast<std::size_t>(*value - 1) : end_;
            end_ = std::min(end_, position_ + 1);
            break;
        case rowidAbove: position_ = clamped(*value); break;
        // Both rowid >= 1 and rowid > 0 start at position 0.
        case rowidFrom: position_ = clamped(*value - 1); break;
        default: break;
        }
    }

private:
    const std::shared_ptr<const LXSortedIDListSlot> slot_;
    std::shared_ptr<const LXSortedIDList> list_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

} // namespace

LXSortedIDListModule::LXSortedIDListModule(std::shared_ptr<const LXSortedIDListSlot> slot, std::string column)
    : slot_(std::move(slot)), column_(std::move(column)) {}

void LXSortedIDListModule::createTable(vantordb::Database &db, const std::string &table, const std::string &column,
                                       std::shared_ptr<const LXSortedIDListSlot> slot) {
    // Each table gets its own module name, so that its slot and column are bound into that
    // module's factory.
    const std::string module = "lx_" + table;
    db.addModule(module, [slot = std::move(slot), column](const std::vector<std::string> &, bool) {
        return std::make_shared<LXSortedIDListModule>(slot, column);
    });
    // A second list of the same name on the connection takes the table over, as its rebuild replaced the
    // table before.
    db.execute("DROP TABLE IF EXISTS temp." + table + ";");
    db.execute("CREATE VIRTUAL TABLE temp." + table + " USING " + module + ";");
}

// The column's declared type INT is the one CREATE TABLE ... AS SELECT gave a column of ids, for the same
// affinity in comparisons.
std::string LXSortedIDListModule::declaration() const {
    return "CREATE TABLE x(" + column_ + " INT)";
}

vantordb::VirtualTableModuleBestIndexResult LXSortedIDListModule::bestIndex(sqlite3_index_info &indexInfo) {
    // Costs are guessed from the list the slot holds now; no list counts as 0 rows.
    const double rows = slot_->list ? static_cast<double>(slot_->list->count()) : 0;
    Plan plan = scan;
    int chosen = -1;
    // The most selective usable constraint wins: an id or a rowid, then a lower bound on the rowid.
    const auto rank = [](Plan candidate) { return candidate == rowidAbove || candidate == rowidFrom ? 1 : 2; };
    for (int index = 0; index < indexInfo.nConstraint; ++index) {
        const sqlite3_index_info::sqlite3_index_constraint &constraint = indexInfo.aConstraint[index];
        if (!constraint.usable) {
            continue;
        }
        Plan candidate = scan;
        if (constraint.iColumn == 0 && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            candidate = idEqual;
        } else if (constraint.iColumn == -1 && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            candidate = rowidEqual;
        } else if (constraint.iColumn == -1 && constraint.op == SQLITE_INDEX_CONSTRAINT_GT) {
            candidate = rowidAbove;
        } else if (constraint.iColumn == -1 && constraint.op == SQLITE_INDEX_CONSTRAINT_GE) {
            candidate = rowidFrom;
        }
        // Among candidates of equal rank, the first one found stays; a later constraint replaces
        // it only if it ranks higher.
        if (candidate != scan && (plan == scan || rank(candidate) > rank(plan))) {
            plan = candidate;
            chosen = index;
        }
    }
    if (chosen >= 0) {
        // Only the chosen constraint reaches filter, as argument 0. omit is left unset, so SQLite
        // still tests every constraint on each row.
        indexInfo.aConstraintUsage[chosen].argvIndex = 1;
    }
    indexInfo.idxNum = plan;
    if (plan == idEqual || plan == rowidEqual) {
        indexInfo.estimatedCost = 1;
        indexInfo.estimatedRows = 1;
        indexInfo.idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        // A lower bound is guessed to skip half the rows: with 100 rows it costs 51 and yields 51,
        // while a full scan costs 101.
        const double scanned = plan == scan ? rows : rows / 2;
        indexInfo.estimatedCost = scanned + 1;
        indexInfo.estimatedRows = static_cast<sqlite3_int64>(scanned) + 1;
    }
    // Every plan walks the rows in rowid order.
    indexInfo.orderByConsumed =
        indexInfo.nOrderBy == 1 && indexInfo.aOrderBy[0].iColumn == -1 && !indexInfo.aOrderBy[0].desc;
    return vantordb::VirtualTableModuleBestIndexResult::ok;
}

std::unique_ptr<vantordb::VirtualTableCursor> LXSortedIDListModule::openCursor() {
    return std::make_unique<Cursor>(slot_);
}
