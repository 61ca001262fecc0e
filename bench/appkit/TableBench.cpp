// The track table's case: 100,000 rows × 8 columns with 1,000 rows selected (every hundredth), and a change
// of 100 rows out and 100 in. Its replay on the main thread by one layout change (the persistent indexes of
// the selection carried by identity) against the same replay signalled operation by operation, where the
// selection model follows each one. Target: ratio = layout change / operations at most 0.1.

#include "bench/appkit/BenchTiming.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableDiffableDataSource.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace appkit_bench;
using Snapshot = appkit::Snapshot<int, std::int64_t>;

// Builds a 100,000-identifier base list and a changed copy, then in each benchmark iteration shows
// the base in a fresh window once per replay strategy, applies the changed snapshot and times how
// long the main queue takes to drain. Table holds the window, the table view and its diffable data
// source, and rows() wraps identifiers in a one-section snapshot. Only the layout-change replay
// sets the manual iteration time; both sums go into the counters.
constexpr int kRows = 100000;
constexpr int kColumns = 8;

class Table {
public:
    // Columns and the "Cell" registration are set up before the data source exists, so the first
    // apply already finds eight columns and a factory for the identifier its provider asks for.
    Table() : table_(new appkit::TableView) {
        window_.setContentView(table_);
        for (int column = 0; column < kColumns; ++column) {
            auto tableColumn = appkit::TableColumn::make("column" + std::to_string(column));
            tableColumn->setTitle("Column " + std::to_string(column));
            tableColumn->setWidth(140);
            table_->addTableColumn(tableColumn);
        }
        table_->registerCellView("Cell", [] {
            return std::make_unique<appkit::TableCellView>(appkit::CellContent{{}, appkit::CellTextField{}, {}, {}});
        });
        dataSource_ = std::make_shared<appkit::TableDiffableDataSource<int, std::int64_t>>(
            *table_, [](appkit::TableView &table, appkit::TableColumn &column, int, std::int64_t row) {
                appkit::TableCellView *cell = table.makeViewWithIdentifier("Cell", nullptr);
                // Each cell shows its column identifier and the row identifier, e.g. "column3 of
                // 42".
                cell->textField()->stringValue = column.identifier() + " of " + std::to_string(row);
                return cell;
            });
        window_.resize(1280, 800);
        window_.show();
    }

    appkit::TableView &table() { return *table_; }
    appkit::TableDiffableDataSource<int, std::int64_t> &dataSource() { return *dataSource_; }

private:
    appkit::Window window_;
    appkit::TableView *table_;
    // Declared last, dataSource_ is destroyed first, before window_, although it was built on
    // *table_.
    std::shared_ptr<appkit::TableDiffableDataSource<int, std::int64_t>> dataSource_;
};

Snapshot rows(const std::vector<std::int64_t> &identifiers) {
    Snapshot snapshot;
    snapshot.appendSections({0});
    snapshot.appendItems(identifiers);
    return snapshot;
}

void TableReplay(benchmark::State &state) {
    std::vector<std::int64_t> base(kRows);
    for (int row = 0; row < kRows; ++row)
        base[row] = row;
    // The change comes from base with a fixed seed, so every run and both strategies replay the
    // same edit: 100 erasures at random positions, then 100 insertions of identifiers 100000 to
    // 100099, which no base row uses; the insertion range includes changed.size(), so a row may be
    // appended at the end.
    std::vector<std::int64_t> changed = base;
    std::mt19937 random(100);
    for (int removed = 0; removed < 100; ++removed)
        changed.erase(changed.begin() + std::uniform_int_distribution<std::ptrdiff_t>(0, changed.size() - 1)(random));
    for (int added = 0; added < 100; ++added)
        changed.insert(changed.begin() + std::uniform_int_distribution<std::ptrdiff_t>(0, changed.size())(random),
                       kRows + added);
    appkit::IndexSet selected;
    for (int row = 0; row < kRows; row += 100)
        selected.insert(row);
    const auto queue = dispatch::DispatchQueue::create("org.lyrafon.Lyrafon.Bench.TableSnapshotQueue",
                                                       dispatch::DispatchQoS::userInitiated);

    // The replay of the change on a table showing the base with the selection, the one way or the other.
    auto replay = [&](appkit::DiffableModel::ReplayStrategy strategy, int &stillSelected) {
        // A fresh Table per call, so each strategy starts from the same base and selection rather
        // than from the previous replay's result.
        Table shown;
        shown.dataSource().apply(rows(base));
        shown.table().selectRowIndexes(selected, false);
        QApplication::processEvents();
        // The strategy is set after the base apply and the event pass, so it governs only the
        // changed snapshot's replay.
        shown.dataSource().model().setReplayStrategy(strategy);
        runOn(queue, [&] { shown.dataSource().apply(rows(changed)); });
        // The clock starts after the apply has been handed to runOn, so the measured span is the
        // main-queue drain, capped at 60 seconds.
        const Clock::time_point start = Clock::now();
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(60));
        const double elapsed = milliseconds(Clock::now() - start);
        stillSelected = shown.table().numberOfSelectedRows();
        return elapsed;
    };

    double operations = 0, layout = 0;
    int selectedAfterOperations = 0, selectedAfterLayout = 0;
    for (auto _ : state) {
        operations += replay(appkit::DiffableModel::ReplayStrategy::operations, selectedAfterOperations);
        const double once = replay(appkit::DiffableModel::ReplayStrategy::layoutChange, selectedAfterLayout);
        layout += once;
        // Only the layout-change replay is the iteration time, converted from milliseconds to the
        // seconds that manual timing expects.
        state.SetIterationTime(once / 1000);
    }
    // The counts compared are those left by the last iteration's two replays.
    if (selectedAfterOperations != selectedAfterLayout)
        state.SkipWithError("the two replays left different selections");
    const double runs = static_cast<double>(state.iterations());
    state.counters["operations_ms"] = operations / runs;
    state.counters["layout_ms"] = layout / runs;
    // A ratio of summed times, e.g. 24 ms of layout change over 300 ms of operations gives 0.08.
    state.counters["ratio"] = layout / operations;
    state.counters["selected_after"] = selectedAfterLayout;
}

} // namespace

BENCHMARK(TableReplay)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
