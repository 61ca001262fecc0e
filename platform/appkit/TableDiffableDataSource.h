#pragma once

#include "platform/appkit/Object.h"
#include "platform/appkit/Snapshot.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TableViewDataSource.h"
#include "platform/appkit/detail/DiffableStore.h"

#include <functional>
#include <optional>

namespace appkit {

// The data source of a table view whose rows are a snapshot's items (NSTableViewDiffableDataSource; one
// section, whose items are the rows): each visible cell comes from the cell provider, asked on the main
// thread with the table's makeViewWithIdentifier. It applies snapshots as DiffableDataSource does, from any
// thread; subclasses override the sorting, dragging and dropping methods of TableViewDataSource.
template <typename S, typename I>
class TableDiffableDataSource : public Object, public TableViewDataSource {
public:
    using CellProvider = std::function<TableCellView *(TableView &, TableColumn &, int row, const I &)>;

    TableDiffableDataSource(TableView &tableView, CellProvider cellProvider)
        : store_(DiffableModel::Shape::flat), cellProvider_(std::move(cellProvider)) {
        tableView.setDataSource(this);
    }

    // `beforeReplay` runs on the main thread right before the rows change, in the same turn as the change and
    // the completion.
    void apply(Snapshot<S, I> snapshot, bool animatingDifferences = true, std::function<void()> completion = {},
               std::function<void()> beforeReplay = {}) {
        (void)animatingDifferences;
        store_.apply(std::move(snapshot), std::move(completion), std::move(beforeReplay));
    }
    Snapshot<S, I> snapshot() const { return store_.snapshot(); }
    // What snapshot().itemIdentifiers() and snapshot().numberOfItems() answer, without copying the snapshot.
    std::vector<I> itemIdentifiers() const { return store_.itemIdentifiers(); }
    int numberOfItems() const { return store_.numberOfItems(); }
    std::optional<I> itemIdentifier(int row) const { return store_.itemIdentifier({0, row}); }
    std::optional<int> row(const I &identifier) const {
        const std::optional<IndexPath> path = store_.indexPath(identifier);
        return path ? std::optional<int>(path->item) : std::nullopt;
    }
    DiffableModel &model() const { return store_.core().model(); }

    TableCellView *viewForTableColumn(TableView &table, TableColumn &column, int row) override {
        const std::optional<I> identifier = itemIdentifier(row);
        return identifier && cellProvider_ ? cellProvider_(table, column, row, *identifier) : nullptr;
    }
    detail::DiffableCore *diffableCore() override { return &store_.core(); }

private:
    detail::DiffableStore<S, I> store_;
    CellProvider cellProvider_;
};

} // namespace appkit
