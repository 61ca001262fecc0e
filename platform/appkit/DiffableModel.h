#pragma once

#include "platform/appkit/IndexPath.h"
#include "platform/appkit/detail/ReplayPlan.h"

#include <QAbstractItemModel>

#include <vector>

namespace appkit {

// The Qt model of what a diffable data source shows, which replays each applied snapshot's differences.
// For a collection view the sections are the top-level rows and their items the rows below them; for a
// table it is flat: the one section's items are the rows, with one column per table column. Every row
// answers the key of its identifier under IdentityRole; the views ask the data source for everything else.
//
// A replay signals each operation with its own begin/end pair (moves included), unless that would cost
// more than a single layout change: when operations × (16 + persistent indexes) exceeds 20,000, it
// becomes one layoutChanged with the persistent indexes (a view's selection) carried to where their
// identifiers went. Main thread only.
class DiffableModel : public QAbstractItemModel {
public:
    enum class Shape { sections, flat };
    enum class ReplayStrategy { automatic, operations, layoutChange };
    static constexpr int IdentityRole = Qt::UserRole + 1;
    static constexpr std::size_t layoutChangeCost = 20000;
    static constexpr std::size_t operationCost = 16;

    explicit DiffableModel(Shape shape, QObject *parent = nullptr);

    Shape shape() const { return shape_; }
    // For tests and benchmarks: always one way.
    void setReplayStrategy(ReplayStrategy strategy) { strategy_ = strategy; }

    void replay(const detail::ReplayPlan &plan);

    // What the model shows.
    int sectionCount() const { return static_cast<int>(keys_.sections.size()); }
    int itemCount(int section) const { return static_cast<int>(keys_.items[section].size()); }
    const detail::KeyLayout &keys() const { return keys_; }
    detail::DiffableKey keyAt(const IndexPath &path) const { return keys_.items[path.section][path.item]; }
    // The model index of an item.
    QModelIndex indexForItem(const IndexPath &path, int column = 0) const;
    // The item at a model index (a row of the flat model, an item row below a section).
    IndexPath itemForIndex(const QModelIndex &index) const;

    // Flat models: the table's columns and their titles.
    void setColumnTitles(std::vector<QString> titles);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void replayOperations(const detail::ReplayPlan &plan);
    void replayAsLayoutChange(const detail::ReplayPlan &plan);
    void permute(const detail::ReplayPlan &plan);
    void signalReloads(const detail::ReplayPlan &plan);
    QModelIndex sectionParent(int section) const;
    int sectionOfKey(detail::DiffableKey key) const;
    void sectionsChanged();

    Shape shape_;
    ReplayStrategy strategy_ = ReplayStrategy::automatic;
    detail::KeyLayout keys_;
    // Item rows carry their section's key, which moves with it; this finds the section again.
    std::vector<std::pair<detail::DiffableKey, int>> sectionRows_;
    int columns_ = 1;
    std::vector<QString> titles_;
};

} // namespace appkit
