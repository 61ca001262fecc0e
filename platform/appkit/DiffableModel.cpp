/*
 * Keeps the keys a diffable data source shows and replays each ReplayPlan onto them as Qt model
 * signals. replay() picks between replayOperations, which applies removals, section moves,
 * insertions, item moves and item insertions with one begin/end pair each, and
 * replayAsLayoutChange, which swaps in the plan's new keys at once and carries persistent indexes
 * to where their identifiers went; reloads are signalled after either. Top-level section rows have
 * internal id 0, and item rows carry their section's key, so sectionsChanged() must rebuild
 * sectionRows_ after every section change, before views hear that the change has ended.
 */
#include "platform/appkit/DiffableModel.h"

#include <algorithm>

namespace appkit {

using detail::DiffableKey;
using detail::ReplayPlan;

DiffableModel::DiffableModel(Shape shape, QObject *parent) : QAbstractItemModel(parent), shape_(shape) {}

void DiffableModel::replay(const ReplayPlan &plan) {
    // The automatic strategy weighs one begin/end pair per operation, each of which touches the
    // persistent indexes, against one layout change. For example, 100 operations with 184
    // persistent indexes cost 100 × (16 + 184) = 20,000 and still replay as operations; 101
    // operations would cost 20,200 and become a layout change.
    bool asLayoutChange = strategy_ == ReplayStrategy::layoutChange;
    if (strategy_ == ReplayStrategy::automatic) {
        const std::size_t operations = plan.operationCount();
        asLayoutChange =
            operations * (operationCost + static_cast<std::size_t>(persistentIndexList().size())) > layoutChangeCost;
    }
    if (asLayoutChange)
        replayAsLayoutChange(plan);
    else
        replayOperations(plan);
    // Reloads add or remove no rows, so they are signalled after either path, against the keys as
    // they now stand.
    signalReloads(plan);
}

QModelIndex DiffableModel::sectionParent(int section) const {
    // Only item rows below a section have a parent: the section's top-level row, whose internal id
    // 0 marks it as a section. Flat items hang from the root.
    return shape_ == Shape::sections ? createIndex(section, 0, quintptr(0)) : QModelIndex();
}

int DiffableModel::sectionOfKey(DiffableKey key) const {
    // sectionRows_ is sorted by key and then by row, and rows are never negative, so the pair
    // (key, 0) finds the first pair with that key. The answer is -1 when no section has that key.
    const auto found = std::lower_bound(sectionRows_.begin(), sectionRows_.end(), std::make_pair(key, 0));
    return found != sectionRows_.end() && found->first == key ? found->second : -1;
}

void DiffableModel::sectionsChanged() {
    // The index is rebuilt in full, at O(n log n) in the sections, after every section change.
    // Item rows carry only their section's key, so this is how they find their row again.
    sectionRows_.clear();
    for (int row = 0; row < sectionCount(); ++row)
        sectionRows_.emplace_back(keys_.sections[row], row);
    std::sort(sectionRows_.begin(), sectionRows_.end());
}

void DiffableModel::replayOperations(const ReplayPlan &plan) {
    const bool flat = shape_ == Shape::flat;
    // Each range is inclusive, and its indices are used directly against keys_ as the earlier
    // steps have left it. The plan's ranges must therefore be given in that frame.
    for (const detail::RowRange &range : plan.itemRemovals) {
        std::vector<DiffableKey> &items = keys_.items[range.section];
        beginRemoveRows(sectionParent(range.section), range.first, range.last);
        items.erase(items.begin() + range.first, items.begin() + range.last + 1);
        endRemoveRows();
    }
    for (const detail::RowRange &range : plan.sectionRemovals) {
        // In the flat shape the rows are section 0's items at the root, so removing the section
        // removes those rows. When it has none, begin and end are both skipped, since a range of
        // no rows can't be signalled.
        const bool signals = !flat || !keys_.items[0].empty();
        if (signals) {
            if (flat)
                beginRemoveRows(QModelIndex(), 0, itemCount(0) - 1);
            else
                beginRemoveRows(QModelIndex(), range.first, range.last);
        }
        keys_.sections.erase(keys_.sections.begin() + range.first, keys_.sections.begin() + range.last + 1);
        keys_.items.erase(keys_.items.begin() + range.first, keys_.items.begin() + range.last + 1);
        // The section index is rebuilt before endRemoveRows, so views reacting to the end find
        // item rows under their new section rows.
        sectionsChanged();
        if (signals)
            endRemoveRows();
    }
    for (const detail::RowMove &move : plan.sectionMoves) {
        beginMoveRows(QModelIndex(), move.from, move.from, QModelIndex(), move.destinationChild);
        // destinationChild counts rows as they were before the move, as Qt's move signals do.
        // Moving row 1 down with destinationChild 4 lands it at 3, so [1, 4) rotates left by one.
        // Moving row 3 up with destinationChild 1 lands it at 1, and [1, 4) rotates right by one.
        const int to = move.destinationChild > move.from ? move.destinationChild - 1 : move.destinationChild;
        auto rotate = [&](auto &vector) {
            if (to > move.from)
                std::rotate(vector.begin() + move.from, vector.begin() + move.from + 1, vector.begin() + to + 1);
            else
                std::rotate(vector.begin() + to, vector.begin() + move.from, vector.begin() + move.from + 1);
        };
        // Sections and their item lists rotate together, so each section keeps its items. Item
        // rows stay valid because their internal id is the section's key, not its row.
        rotate(keys_.sections);
        rotate(keys_.items);
        sectionsChanged();
        endMoveRows();
    }
    for (const detail::RowRange &range : plan.sectionInsertions) {
        // Inserted sections and their items are copied from the plan's new keys at the same
        // indices, so a range names the sections' final places. In the flat shape only a non-empty
        // section 0 has rows to signal.
        const bool signals = !flat || !plan.newKeys->items[range.first].empty();
        if (signals) {
            if (flat)
                beginInsertRows(QModelIndex(), 0, static_cast<int>(plan.newKeys->items[0].size()) - 1);
            else
                beginInsertRows(QModelIndex(), range.first, range.last);
        }
        keys_.sections.insert(keys_.sections.begin() + range.first, plan.newKeys->sections.begin() + range.first,
                              plan.newKeys->sections.begin() + range.last + 1);
        keys_.items.insert(keys_.items.begin() + range.first, plan.newKeys->items.begin() + range.first,
                           plan.newKeys->items.begin() + range.last + 1);
        sectionsChanged();
        if (signals)
            endInsertRows();
    }
    // A plan that permutes items reorders them in one layout change instead of signalling one move
    // per item.
    if (plan.permutesItems) {
        permute(plan);
    } else {
        for (const detail::RowMove &move : plan.itemMoves) {
            beginMoveRows(sectionParent(move.fromSection), move.from, move.from, sectionParent(move.toSection),
                          move.destinationChild);
            std::vector<DiffableKey> &from = keys_.items[move.fromSection];
            const DiffableKey key = from[move.from];
            from.erase(from.begin() + move.from);
            // The key is erased before it is inserted, so a downward move within one section lands
            // one row before destinationChild. For example, moving row 2 with destinationChild 5
            // inserts the key at 4.
            const bool down = move.fromSection == move.toSection && move.destinationChild > move.from;
            std::vector<DiffableKey> &to = keys_.items[move.toSection];
            to.insert(to.begin() + (down ? move.destinationChild - 1 : move.destinationChild), key);
            endMoveRows();
        }
    }
    // Insertions come last and are copied from the new keys at the same indices, so their ranges
    // name final rows.
    for (const detail::RowRange &range : plan.itemInsertions) {
        const std::vector<DiffableKey> &source = plan.newKeys->items[range.section];
        std::vector<DiffableKey> &items = keys_.items[range.section];
        beginInsertRows(sectionParent(range.section), range.first, range.last);
        items.insert(items.begin() + range.first, source.begin() + range.first, source.begin() + range.last + 1);
        endInsertRows();
    }
}

void DiffableModel::permute(const ReplayPlan &plan) {
    // Section rows keep their places. Each persistent item index goes to where its section's
    // permutation sends its item. It stays put when that permutation is empty, and such a
    // section's items are left untouched below.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        if (shape_ == Shape::sections && !index.parent().isValid()) {
            after.push_back(index);
            continue;
        }
        const IndexPath path = itemForIndex(index);
        const std::vector<IndexPath> &moves = plan.permutation[path.section];
        // The new index is built before keys_ changes. A permutation moves no sections, and
        // indexForItem reads only the section key, so the old keys serve.
        after.push_back(moves.empty() ? index : indexForItem(moves[path.item], index.column()));
    }
    for (int section = 0; section < sectionCount(); ++section) {
        if (!plan.permutation[section].empty())
            keys_.items[section] = plan.permutedItems[section];
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DiffableModel::replayAsLayoutChange(const ReplayPlan &plan) {
    // Rows move whole, as in a vertical sort: a selection model then keeps one persistent index per selected
    // row rather than one per cell.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Items are numbered across sections in order, and oldToNew maps an old number to a new one,
    // negative when the item is gone. With old sections of 3 and 2 items, oldOffsets is [0, 3, 5],
    // and item 1 of section 1 is number 4.
    const std::vector<int> oldToNew = plan.itemOldToNew();
    std::vector<int> oldOffsets(1, 0);
    for (const std::vector<DiffableKey> &items : keys_.items)
        oldOffsets.push_back(oldOffsets.back() + static_cast<int>(items.size()));
    std::vector<int> newOffsets(1, 0);
    for (const std::vector<DiffableKey> &items : plan.newKeys->items)
        newOffsets.push_back(newOffsets.back() + static_cast<int>(items.size()));
    for (const QModelIndex &index : before) {
        if (shape_ == Shape::sections && !index.parent().isValid()) {
            // A section row follows its section. A removed section, marked by a negative entry,
            // loses its persistent indexes.
            const int section = plan.sectionOldToNew[index.row()];
            after.push_back(section >= 0 ? createIndex(section, index.column(), quintptr(0)) : QModelIndex());
            continue;
        }
        const IndexPath path = itemForIndex(index);
        const int newIndex = oldToNew[oldOffsets[path.section] + path.item];
        if (newIndex < 0) {
            after.push_back(QModelIndex());
            continue;
        }
        // upper_bound minus one gives the last section starting at or before newIndex, which skips
        // empty sections. With newOffsets [0, 0, 2, 6], number 3 falls in section 2 as its item 1,
        // and number 0 falls in section 1, not in the empty section 0.
        const int section =
            static_cast<int>(std::upper_bound(newOffsets.begin(), newOffsets.end(), newIndex) - newOffsets.begin()) - 1;
        const IndexPath target{section, newIndex - newOffsets[section]};
        after.push_back(shape_ == Shape::sections
                            ? createIndex(target.item, index.column(), quintptr(plan.newKeys->sections[section]))
                            : createIndex(target.item, index.column(), quintptr(0)));
    }
    // Only now do the keys change: every mapping above reads the old layout through itemForIndex,
    // sectionRows_ and oldOffsets.
    keys_ = *plan.newKeys;
    sectionsChanged();
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DiffableModel::signalReloads(const ReplayPlan &plan) {
    for (const detail::RowRange &range : plan.reloads) {
        // Each reloaded range spans every column, from column 0 of its first row to the last
        // column of its last row.
        Q_EMIT dataChanged(indexForItem({range.section, range.first}),
                           indexForItem({range.section, range.last}, columnCount() - 1));
    }
}

QModelIndex DiffableModel::indexForItem(const IndexPath &path, int column) const {
    if (shape_ == Shape::flat)
        return createIndex(path.item, column, quintptr(0));
    // Item rows carry their section's key as internal id, which stays right when the section
    // moves; id 0 is left for top-level section rows.
    return createIndex(path.item, column, quintptr(keys_.sections[path.section]));
}

IndexPath DiffableModel::itemForIndex(const QModelIndex &index) const {
    if (shape_ == Shape::flat)
        return {0, index.row()};
    // The section is found by key; sectionOfKey gives -1 when no section has it.
    return {sectionOfKey(index.internalId()), index.row()};
}

void DiffableModel::setColumnTitles(std::vector<QString> titles) {
    const int count = static_cast<int>(titles.size());
    titles_ = std::move(titles);
    // The column count follows the titles, with the matching insert or remove signals. With no
    // titles every column is removed, including the one a model starts with.
    if (count > columns_) {
        beginInsertColumns(QModelIndex(), columns_, count - 1);
        columns_ = count;
        endInsertColumns();
    } else if (count < columns_) {
        beginRemoveColumns(QModelIndex(), count, columns_ - 1);
        columns_ = count;
        endRemoveColumns();
    }
    // Header changes are announced only when there are columns to name.
    if (count > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, count - 1);
}

QVariant DiffableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(titles_.size()))
        return QVariant();
    return titles_[section];
}

QModelIndex DiffableModel::index(int row, int column, const QModelIndex &parent) const {
    // hasIndex checks the row and column against rowCount and columnCount for this parent.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    if (shape_ == Shape::flat)
        return createIndex(row, column, quintptr(0));
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    return createIndex(row, column, quintptr(keys_.sections[parent.row()]));
}

QModelIndex DiffableModel::parent(const QModelIndex &child) const {
    // Internal id 0 marks a top-level row, which has no parent.
    if (shape_ == Shape::flat || !child.isValid() || child.internalId() == 0)
        return QModelIndex();
    return createIndex(sectionOfKey(child.internalId()), 0, quintptr(0));
}

int DiffableModel::rowCount(const QModelIndex &parent) const {
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    if (shape_ == Shape::flat)
        return parent.isValid() || sectionCount() == 0 ? 0 : itemCount(0);
    if (!parent.isValid())
        return sectionCount();
    // Below a section row (id 0) are its items; item rows have no children.
    return parent.internalId() == 0 ? itemCount(parent.row()) : 0;
}

int DiffableModel::columnCount(const QModelIndex &) const {
    return shape_ == Shape::flat ? columns_ : 1;
}

QVariant DiffableModel::data(const QModelIndex &index, int role) const {
    // The model answers only IdentityRole: the key of the section or item, as an unsigned number.
    if (role != IdentityRole || !index.isValid())
        return QVariant();
    if (shape_ == Shape::sections && index.internalId() == 0)
        return QVariant::fromValue(qulonglong(keys_.sections[index.row()]));
    return QVariant::fromValue(qulonglong(keyAt(itemForIndex(index))));
}

Qt::ItemFlags DiffableModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Items never have children and can be dragged; section rows can be selected but not dragged.
    const bool item = shape_ == Shape::flat || index.internalId() != 0;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable |
           (item ? Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

} // namespace appkit
