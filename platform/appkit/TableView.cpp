/*
 * A QTableView whose rows are section 0 of the DiffableModel from its data source's diffable core,
 * and whose cells are TableCellView objects that TableCellPainter paints from their content.
 * cellFor asks the data source for a cell when painting first needs it, keyed by row key and
 * logical column; pruneCells, reloads and replays return cells to per-identifier pools that
 * makeViewWithIdentifier hands out again. columns_ is in logical order, matching the header's
 * sections, and displayOrder_ lists logical indices in display order. syncHeader pushes column
 * state to the header, header signals pull user changes back, and syncing_ keeps them from echoing
 * each other.
 */
#include "platform/appkit/TableView.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableRowView.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <utility>

namespace appkit {

namespace {

// Draws a level indicator: one star per unit of the range for the rating style, otherwise an
// 8-pixel bar filled in proportion. A range with max ≤ min draws nothing, which also keeps the
// later division by span off zero.
void paintLevel(QPainter &painter, const QRectF &area, const CellLevelIndicator &level,
                const QStyleOptionViewItem &option) {
    const double span = level.maxValue - level.minValue;
    if (span <= 0)
        return;
    // Clamped and measured from the minimum, so it runs from 0 to span: min 1, max 5, value 9
    // gives 4.
    const double value = std::clamp(level.doubleValue, level.minValue, level.maxValue) - level.minValue;
    painter.save();
    if (level.style == LevelIndicator::Style::rating) {
        // Stars: one per unit, the lit ones in the text colour.
        const int slots = static_cast<int>(std::lround(span));
        // A 24-pixel row gives 14-pixel stars, each in a box one pixel wider.
        const double size = std::min(area.height() - 4, 14.0);
        QFont font = option.font;
        font.setPixelSize(static_cast<int>(size));
        painter.setFont(font);
        for (int slot = 0; slot < slots; ++slot) {
            QColor color = option.palette.text().color();
            // Slot k is lit when k + 1 ≤ value: value 3 of 5 lights slots 0 to 2 and dims 3 and 4.
            // The 1e-9 lets a value a hair under a whole number, from rounding, count as that
            // number.
            if (slot + 1 > value + 1e-9)
                color.setAlphaF(0.2f);
            painter.setPen(color);
            painter.drawText(QRectF(area.left() + slot * (size + 1), area.top(), size + 1, area.height()),
                             Qt::AlignCenter, QString(QChar(0x2605)));
        }
    } else {
        const QRectF bar(area.left(), area.center().y() - 4, area.width(), 8);
        painter.fillRect(bar, Color::quaternaryLabelColor().resolved());
        // The fill is the value's share of the width: value 2 over span 4 on a 100-pixel bar fills
        // 50 pixels.
        painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * value / span, bar.height()),
                         option.palette.highlight().color());
    }
    painter.restore();
}

} // namespace

namespace detail {

// Paints every cell from its TableCellView's content.
class TableCellPainter : public QStyledItemDelegate {
public:
    // The table is the delegate's Qt parent, so the painter is destroyed with it.
    explicit TableCellPainter(TableView &table) : QStyledItemDelegate(&table), table_(table) {}

    // The style draws the item panel (selection and hover background) first, then the cell's
    // content. cellFor may ask the data source for the cell here, so painting is where cells get
    // made. index.column() is a model column, which is the logical column cellFor expects.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        if (TableCellView *cell = table_.cellFor(index.row(), index.column()))
            TableView::paintCellContent(*painter, QRectF(option.rect), cell->content(), option, &table_);
    }

private:
    TableView &table_;
};

} // namespace detail

using detail::TableCellPainter;

// Lays out within the rect inset 3 pixels at each side: an image at the left, scaled into a square
// of the height less 4, then the level indicator and text in what is left. A 24-pixel rect gives a
// 20 by 20 box, so a 40 by 20 image draws at 20 by 10 and the text starts 4 pixels to its right.
// Snapshots use it too, outside a live paint.
void TableView::paintCellContent(QPainter &painter, const QRectF &rect, const CellContent &content,
                                 const QStyleOptionViewItem &option, const QWidget *widget) {
    QRectF area = rect;
    area.adjust(3, 0, -3, 0);
    // Selection colours apply only to a row selected in an active window; an inactive window keeps
    // normal colours.
    const bool emphasised = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
    if (content.imageView && !content.imageView->hidden && !content.imageView->image.isNull()) {
        QSizeF size = content.imageView->image.size();
        size.scale(QSizeF(area.height() - 4, area.height() - 4), Qt::KeepAspectRatio);
        const QRectF target(QPointF(area.left(), area.center().y() - size.height() / 2), size);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const Image &image = content.imageView->image;
        // Template images take the normal text colour, even on an emphasised row.
        painter.drawImage(target, image.isTemplate() ? image.tinted(option.palette.text().color()) : image.qimage());
        painter.restore();
        area.setLeft(target.right() + 4);
    }
    if (content.levelIndicator && !content.levelIndicator->hidden)
        paintLevel(painter, area, *content.levelIndicator, option);
    if (!content.textField || content.textField->hidden)
        return;
    const CellTextField &field = *content.textField;
    // An empty string shows the placeholder string instead, in the placeholder colour.
    const bool placeholder = field.stringValue.empty();
    QColor color = field.textColor ? field.textColor->resolved(widget) : option.palette.text().color();
    if (placeholder)
        color = Color::placeholderTextColor().resolved(widget);
    // Applied last, so it overrides both the field's colour and the placeholder colour.
    if (emphasised)
        color = option.palette.highlightedText().color();
    const QFont font = field.font ? field.font->qfont() : option.font;
    Qt::Alignment alignment = Qt::AlignVCenter;
    // Natural alignment is treated as left.
    switch (field.alignment) {
    case TextAlignment::right: alignment |= Qt::AlignRight; break;
    case TextAlignment::center: alignment |= Qt::AlignHCenter; break;
    case TextAlignment::left:
    case TextAlignment::natural: alignment |= Qt::AlignLeft; break;
    }
    // Text that does not fit is cut at the right with an ellipsis, at the area's width.
    const QString text = QFontMetricsF(font).elidedText(
        QString::fromStdString(placeholder ? field.placeholderString : field.stringValue), Qt::ElideRight,
        area.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, static_cast<int>(alignment), text);
    painter.restore();
}

TableView::TableView(QWidget *parent) : QTableView(parent), painter_(new TableCellPainter(*this)) {
    setItemDelegate(painter_);
    // Clicks select whole rows, several with Shift or Control; cells cannot be edited.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Per-pixel scrolling keeps the offsets in pixels, which visibleRect, proposedDrop and
    // dropIndicatorRect add to pixel positions.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
    setWordWrap(false);
    // Tab moves focus out of the table instead of from cell to cell.
    setTabKeyNavigation(false);
    // Drags begin through the startDrag override; Qt's drop indicator is off because paintEvent
    // draws one from dropTarget_.
    setDragEnabled(true);
    setDropIndicatorShown(false);
    // Every row has the same fixed height, the vertical header's default section size, which
    // rowHeight reads and the row geometry below multiplies by.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);
    QHeaderView *header = horizontalHeader();
    // Users may reorder sections; sectionMoved copies the new order into displayOrder_.
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Each column has a minimum of its own (TableColumn::minWidth), held when the user drags.
    header->setMinimumSectionSize(1);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header menu pops up only when one is set, at the click point mapped from the header to
    // global coordinates.
    QObject::connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint &point) {
        if (headerMenu_ != nullptr)
            headerMenu_->popUpContextMenu(horizontalHeader()->mapToGlobal(point), this);
    });
    QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int logical) { headerClicked(logical); });
    QObject::connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Resizes made by the code itself are ignored, as are sections past the known columns.
        if (syncing_ || logical >= static_cast<int>(columns_.size()))
            return;
        TableColumn &column = *columns_[logical];
        // Qt's header knows one minimum for all sections: a column's own holds the section at its minimum.
        if (size < column.minWidth_) {
            syncing_ = true;
            // The corrective resize runs with syncing_ set, so the sectionResized it raises
            // returns at once; ceil keeps a fractional minimum such as 10.5 from being rounded
            // under, to 11.
            horizontalHeader()->resizeSection(logical, static_cast<int>(std::ceil(column.minWidth_)));
            syncing_ = false;
        }
        // Set directly, not through setWidth, which would call columnDidChange and resync the
        // header in the middle of the user's drag.
        column.width_ = std::max<double>(size, column.minWidth_);
        saveColumns();
    });
    QObject::connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (syncing_)
            return;
        // The whole order is rebuilt from the header's visual-to-logical map, so a move that
        // shifts several sections is taken in at once.
        displayOrder_.clear();
        for (int visual = 0; visual < horizontalHeader()->count(); ++visual)
            displayOrder_.push_back(horizontalHeader()->logicalIndex(visual));
        saveColumns();
    });
    setActionHandler("deselectAll:", [this](Object *sender) { deselectAll(sender); });
    setActionHandler("selectAll:", [this](Object *) { selectAll(); });
}

TableView::~TableView() = default;

DiffableModel *TableView::shownModel() const {
    return model_.data();
}

// The table becomes the core's observer, so replays call diffableSourceWillReplay and
// diffableSourceDidReplay here. Old cells are released before the model changes. A source without
// a core leaves the table with no model and no rows.
void TableView::setDataSource(TableViewDataSource *dataSource) {
    dataSource_ = dataSource;
    detail::DiffableCore *core = dataSource != nullptr ? dataSource->diffableCore() : nullptr;
    if (core != nullptr)
        core->setObserver(this);
    reloadData();
    model_ = core != nullptr ? &core->model() : nullptr;
    setModel(model_.data());
    // Qt makes a new selection model for each model, so the selection signal is connected again
    // each time.
    if (selectionModel() != nullptr) {
        QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { checkSelection(); });
    }
    notifiedSelection_.clear();
    // The new model gets the column titles and the header the columns' widths, order and
    // visibility.
    syncHeader();
}

// Only section 0 holds rows; without a model or a section there are none.
int TableView::numberOfRows() const {
    const DiffableModel *shown = shownModel();
    return shown != nullptr && shown->sectionCount() > 0 ? shown->itemCount(0) : 0;
}

// Needs a model and a row in range; callers check numberOfRows first.
TableView::Key TableView::keyOfRow(int row) const {
    return shownModel()->keyAt({0, row});
}

// A linear search of section 0's keys; a key no longer present gives -1, which TableRowView reads
// as gone.
int TableView::rowOfKey(std::uint64_t key) const {
    const DiffableModel *shown = shownModel();
    if (shown == nullptr || shown->sectionCount() == 0)
        return -1;
    const std::vector<Key> &rows = shown->keys().items[0];
    const auto found = std::find(rows.begin(), rows.end(), key);
    return found != rows.end() ? static_cast<int>(found - rows.begin()) : -1;
}

void TableView::diffableSourceWillReplay() {
    // Until the replay ends, checkSelection ignores the selection changes that moving rows cause.
    replaying_ = true;
}

void TableView::diffableSourceDidReplay(const detail::ReplayPlan &plan) {
    replaying_ = false;
    // Reloaded rows ask the data source for their cells again.
    for (const detail::RowRange &range : plan.reloads) {
        for (int row = range.first; row <= range.last; ++row) {
            const Key key = plan.newKeys->items[range.section][row];
            for (int column = 0; column < static_cast<int>(columns_.size()); ++column)
                releaseCell({key, column});
        }
    }
    checkSelection();
    viewport()->update();
}

// Columns.

std::vector<std::shared_ptr<TableColumn>> TableView::tableColumns() const {
    // In display order; columns_ itself stays in the order columns were added.
    std::vector<std::shared_ptr<TableColumn>> columns;
    for (int logical : displayOrder_)
        columns.push_back(columns_[logical]);
    return columns;
}

// The new column's logical index is its position in columns_; it goes last in the display order.
void TableView::addTableColumn(std::shared_ptr<TableColumn> column) {
    column->tableView_ = this;
    displayOrder_.push_back(static_cast<int>(columns_.size()));
    columns_.push_back(std::move(column));
    syncHeader();
}

// from and to are display positions: with order [0, 1, 2], moveColumn(0, 2) erases the first entry
// and inserts it at 2, giving [1, 2, 0]. Out-of-range or equal positions do nothing.
void TableView::moveColumn(int from, int to) {
    const int count = static_cast<int>(displayOrder_.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    const int logical = displayOrder_[from];
    displayOrder_.erase(displayOrder_.begin() + from);
    displayOrder_.insert(displayOrder_.begin() + to, logical);
    syncHeader();
    saveColumns();
}

int TableView::columnWithIdentifier(const std::string &identifier) const {
    // Returns the display position of the first column with the identifier, -1 for none.
    for (int column = 0; column < static_cast<int>(displayOrder_.size()); ++column) {
        if (columns_[displayOrder_[column]]->identifier() == identifier)
            return column;
    }
    return -1;
}

TableColumn *TableView::tableColumnWithIdentifier(const std::string &identifier) const {
    const int column = columnWithIdentifier(identifier);
    return column >= 0 ? columns_[displayOrder_[column]].get() : nullptr;
}

// Maps a display position to a logical index, -1 when out of range.
int TableView::logicalColumn(int displayColumn) const {
    return displayColumn >= 0 && displayColumn < static_cast<int>(displayOrder_.size()) ? displayOrder_[displayColumn]
                                                                                        : -1;
}

// The reverse map, by linear search; -1 for an index not in the display order.
int TableView::displayColumn(int logical) const {
    const auto found = std::find(displayOrder_.begin(), displayOrder_.end(), logical);
    return found != displayOrder_.end() ? static_cast<int>(found - displayOrder_.begin()) : -1;
}

void TableView::columnDidChange(const TableColumn &) {
    // Changes that the code makes while syncing are not echoed back.
    if (syncing_)
        return;
    syncHeader();
    saveColumns();
    viewport()->update();
}

void TableView::syncHeader() {
    // Without a model the header has no sections, so nothing is set. Titles go to the model
    // because the header shows the model's header data; each section then gets its column's resize
    // mode (interactive only with the user mask), rounded width and visibility.
    DiffableModel *shown = shownModel();
    if (shown == nullptr)
        return;
    syncing_ = true;
    std::vector<QString> titles;
    for (const std::shared_ptr<TableColumn> &column : columns_)
        titles.push_back(QString::fromStdString(column->title()));
    shown->setColumnTitles(std::move(titles));
    QHeaderView *header = horizontalHeader();
    for (int logical = 0; logical < static_cast<int>(columns_.size()); ++logical) {
        const TableColumn &column = *columns_[logical];
        header->setSectionResizeMode(logical, (column.resizingMask() & TableColumn::userResizingMask) != 0
                                                  ? QHeaderView::Interactive
                                                  : QHeaderView::Fixed);
        header->resizeSection(logical, static_cast<int>(std::lround(column.width())));
        header->setSectionHidden(logical, column.isHidden());
    }
    // Walking display positions left to right, each step moves the wanted section into place
    // without disturbing those already placed: order [2, 0, 1] on a header at [0, 1, 2] moves
    // section 2 to position 0, after which 0 and 1 are in place.
    for (int visual = 0; visual < static_cast<int>(displayOrder_.size()); ++visual) {
        const int current = header->visualIndex(displayOrder_[visual]);
        if (current != visual)
            header->moveSection(current, visual);
    }
    updateSortIndicator();
    // Cleared before fitting, which sets it again itself.
    syncing_ = false;
    fitColumnsToWidth();
}

// Runs only with a model and one section per column. spare starts as the viewport width less each
// visible column's width, first rounded to whole pixels and raised to its minimum; it is then
// shared among visible columns with the autoresizing mask, and a negative spare shrinks them.
void TableView::fitColumnsToWidth() {
    QHeaderView *header = horizontalHeader();
    if (shownModel() == nullptr || header->count() != static_cast<int>(columns_.size()))
        return;
    std::vector<int> flexible;
    int spare = viewport()->width();
    for (int logical = 0; logical < static_cast<int>(columns_.size()); ++logical) {
        TableColumn &column = *columns_[logical];
        if (column.isHidden())
            continue;
        // Whole pixels, as the header shows them.
        column.width_ = std::max(std::round(column.width_), std::ceil(column.minWidth_));
        spare -= static_cast<int>(column.width_);
        if ((column.resizingMask() & TableColumn::autoresizingMask) != 0)
            flexible.push_back(logical);
    }
    // Even shares, the first columns taking the odd pixels; a column held at its minimum leaves the rest of
    // its share to the others, until the spare is used up or every column is at its minimum.
    bool changed = false;
    // With spare 99 over flexible columns of 150 and 151, shares are 50 and 49 and both end at
    // 200. With spare -30, B at its minimum 10 and C at 100, B stays 10 and C drops to 85, leaving
    // -15; only C is free, so the next pass takes C to 70.
    while (spare != 0 && !flexible.empty()) {
        const int count = static_cast<int>(flexible.size());
        std::vector<int> free;
        int index = 0;
        int left = spare;
        for (int logical : flexible) {
            TableColumn &column = *columns_[logical];
            // Division truncates toward zero and the remainder takes left's sign, hence abs and
            // the sign test: -31 over 2 gives -16 to the first column and -15 to the second.
            const int share = left / count + (index++ < std::abs(left % count) ? (left < 0 ? -1 : 1) : 0);
            const double width = std::max(column.width_ + share, std::ceil(column.minWidth_));
            spare -= static_cast<int>(width - column.width_);
            changed = changed || width != column.width_;
            column.width_ = width;
            if (width > std::ceil(column.minWidth_))
                free.push_back(logical);
        }
        // A positive spare is given out in one pass; a negative one is retried with only the
        // columns still above their minimum, until a pass holds none at its minimum.
        if (spare > 0 || free.size() == flexible.size())
            break;
        flexible = std::move(free);
    }
    if (!changed)
        return;
    // The header is resized under syncing_, so sectionResized neither writes back nor saves; the
    // earlier value is put back rather than cleared.
    const bool wasSyncing = std::exchange(syncing_, true);
    for (int logical = 0; logical < static_cast<int>(columns_.size()); ++logical) {
        if (!columns_[logical]->isHidden() &&
            header->sectionSize(logical) != static_cast<int>(columns_[logical]->width_))
            header->resizeSection(logical, static_cast<int>(columns_[logical]->width_));
    }
    syncing_ = wasSyncing;
}

// Sorting and the saved columns.

void TableView::updateSortIndicator() {
    // The first descriptor alone decides, on the first column whose prototype has its key; with no
    // descriptors or no such column the indicator is hidden.
    QHeaderView *header = horizontalHeader();
    for (int logical = 0; logical < static_cast<int>(columns_.size()) && !sortDescriptors_.empty(); ++logical) {
        const std::optional<SortDescriptor> &prototype = columns_[logical]->sortDescriptorPrototype();
        if (prototype && prototype->key == sortDescriptors_.front().key) {
            header->setSortIndicatorShown(true);
            header->setSortIndicator(logical,
                                     sortDescriptors_.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
    }
    header->setSortIndicatorShown(false);
}

void TableView::headerClicked(int logical) {
    if (logical < 0 || logical >= static_cast<int>(columns_.size()))
        return;
    const std::optional<SortDescriptor> &prototype = columns_[logical]->sortDescriptorPrototype();
    // A column without a prototype changes nothing, apart from undoing the indicator flip Qt made.
    if (!prototype) {
        updateSortIndicator();
        return;
    }
    std::vector<SortDescriptor> descriptors = sortDescriptors_;
    // Clicking the primary column reverses it; another column's prototype becomes primary, with
    // any older descriptor for its key removed. From [name ascending, date descending], a click on
    // date gives [date's prototype, name ascending].
    if (!descriptors.empty() && descriptors.front().key == prototype->key) {
        descriptors.front() = descriptors.front().reversed();
    } else {
        std::erase_if(descriptors, [&](const SortDescriptor &descriptor) { return descriptor.key == prototype->key; });
        descriptors.insert(descriptors.begin(), *prototype);
    }
    setSortDescriptors(std::move(descriptors));
    // Qt's header flips its own indicator on a click; ours is the one that counts.
    updateSortIndicator();
}

void TableView::setSortDescriptors(std::vector<SortDescriptor> descriptors) {
    // An equal list changes nothing: no save, and the data source, which otherwise gets the
    // previous list, is not called.
    if (descriptors == sortDescriptors_)
        return;
    std::vector<SortDescriptor> old = std::exchange(sortDescriptors_, std::move(descriptors));
    updateSortIndicator();
    saveColumns();
    if (TableViewDataSource *source = dataSource_.get())
        source->sortDescriptorsDidChange(*this, old);
}

void TableView::setAutosaveName(std::string name) {
    // Either setter reloads the saved columns; restoreColumns acts only with a name and autosaving
    // on.
    autosaveName_ = std::move(name);
    restoreColumns();
}

void TableView::setAutosaveTableColumns(bool autosave) {
    autosaveTableColumns_ = autosave;
    restoreColumns();
}

void TableView::saveColumns() {
    // Nothing is saved while syncing_ is set, so a sync's passing states are not written. The
    // entry holds columns in display order (identifier, width, hidden) and the sort descriptors,
    // under a key made from the autosave name.
    if (!autosaveTableColumns_ || autosaveName_.empty() || syncing_)
        return;
    foundation::Array columns;
    for (int logical : displayOrder_) {
        const TableColumn &column = *columns_[logical];
        columns.emplace_back(foundation::Dictionary{{"identifier", foundation::Value(column.identifier())},
                                                    {"width", foundation::Value(column.width())},
                                                    {"hidden", foundation::Value(column.isHidden())}});
    }
    foundation::Array descriptors;
    for (const SortDescriptor &descriptor : sortDescriptors_) {
        descriptors.emplace_back(foundation::Dictionary{{"key", foundation::Value(descriptor.key)},
                                                        {"ascending", foundation::Value(descriptor.ascending)}});
    }
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::Value(foundation::Dictionary{{"columns", foundation::Value(std::move(columns))},
                                                 {"sortDescriptors", foundation::Value(std::move(descriptors))}}),
        columnsDefaultsKey(autosaveName_));
}

// Saved entries match columns by identifier; unknown identifiers, duplicates and entries without a
// string identifier are skipped. A width applies only to a user-resizable column and only when
// finite, clamped to its minimum and 100000; hidden applies only when boolean. Unnamed columns
// follow in their current order: saved [c, a] with current [a, b, c] gives [c, a, b].
void TableView::restoreColumns() {
    if (!autosaveTableColumns_ || autosaveName_.empty())
        return;
    const std::optional<foundation::Dictionary> saved =
        foundation::UserDefaults::standardUserDefaults().dictionaryForKey(columnsDefaultsKey(autosaveName_));
    if (!saved)
        return;
    // The defaults are the user's file: entries that are not what was saved are passed over.
    std::vector<int> order;
    if (const auto found = saved->find("columns"); found != saved->end() && found->second.asArray() != nullptr) {
        for (const foundation::Value &entry : *found->second.asArray()) {
            const foundation::Dictionary *fields = entry.asDictionary();
            const auto identifier =
                fields != nullptr ? fields->find("identifier") : foundation::Dictionary::const_iterator();
            if (fields == nullptr || identifier == fields->end() || identifier->second.asString() == nullptr)
                continue;
            const auto column = std::find_if(columns_.begin(), columns_.end(), [&](const auto &candidate) {
                return candidate->identifier() == *identifier->second.asString();
            });
            const int logical = static_cast<int>(column - columns_.begin());
            if (column == columns_.end() || std::find(order.begin(), order.end(), logical) != order.end())
                continue;
            order.push_back(logical);
            if (const auto width = fields->find("width");
                width != fields->end() && ((*column)->resizingMask() & TableColumn::userResizingMask) != 0) {
                if (const std::optional<double> value = width->second.asDouble(); value && std::isfinite(*value))
                    (*column)->width_ = std::clamp(*value, (*column)->minWidth(), 100000.0);
            }
            if (const auto hidden = fields->find("hidden"); hidden != fields->end() && hidden->second.asBool())
                (*column)->hidden_ = *hidden->second.asBool();
        }
    }
    for (int logical : displayOrder_) {
        if (std::find(order.begin(), order.end(), logical) == order.end())
            order.push_back(logical);
    }
    displayOrder_ = std::move(order);
    // Widths, hidden states and order were set directly on the columns, so syncHeader carries them
    // to the header.
    syncHeader();
    std::vector<SortDescriptor> descriptors;
    if (const auto found = saved->find("sortDescriptors");
        found != saved->end() && found->second.asArray() != nullptr) {
        for (const foundation::Value &entry : *found->second.asArray()) {
            const foundation::Dictionary *fields = entry.asDictionary();
            if (fields == nullptr)
                continue;
            const auto key = fields->find("key");
            const auto ascending = fields->find("ascending");
            // A descriptor needs a string key and a boolean direction; a save without any clears
            // the current sort, since the list set below is then empty.
            if (key != fields->end() && key->second.asString() != nullptr && ascending != fields->end() &&
                ascending->second.asBool())
                descriptors.push_back({*key->second.asString(), *ascending->second.asBool()});
        }
    }
    setSortDescriptors(std::move(descriptors));
}

// Rows and the selection.

double TableView::rowHeight() const {
    // One height for all rows; setRowHeight rounds to a whole pixel, at least 1, so 17.5 becomes
    // 18.
    return verticalHeader()->defaultSectionSize();
}

void TableView::setRowHeight(double height) {
    verticalHeader()->setDefaultSectionSize(std::max(1, static_cast<int>(std::lround(height))));
}

QRect TableView::visibleRect() const {
    // In content coordinates: the scroll offsets give the origin, the viewport the size.
    return QRect(horizontalOffset(), verticalOffset(), viewport()->width(), viewport()->height());
}

QRect TableView::rectOfRow(int row) const {
    // In content coordinates, as wide as all shown columns together.
    const int height = static_cast<int>(rowHeight());
    return QRect(0, row * height, horizontalHeader()->length(), height);
}

int TableView::rowAtPoint(QPoint point) const {
    // y is in content coordinates: with 24-pixel rows, y 50 is row 2; negative y or a row past the
    // end gives -1.
    const int row = point.y() >= 0 ? point.y() / static_cast<int>(rowHeight()) : -1;
    return row >= 0 && row < numberOfRows() ? row : -1;
}

IndexSet TableView::rowsInRect(const QRect &rect) const {
    IndexSet rows;
    const int height = static_cast<int>(rowHeight());
    if (rect.isEmpty() || numberOfRows() == 0)
        return rows;
    // QRect's bottom is top + height - 1, so a rect from y 30, 50 high, covers rows 1 to 3; rows
    // past the last are cut off.
    const int first = std::max(0, rect.top() / height);
    const int last = std::min(numberOfRows() - 1, rect.bottom() / height);
    for (int row = first; row <= last; ++row)
        rows.insert(rows.end(), row);
    return rows;
}

// Out-of-range rows are ignored.
void TableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= numberOfRows())
        return;
    scrollTo(shownModel()->indexForItem({0, row}), QAbstractItemView::EnsureVisible);
}

IndexSet TableView::selectedRowIndexes() const {
    // From the ranges: selectedRows() asks isRowSelected of every range for every row, which is quadratic
    // in a scattered selection.
    IndexSet rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.insert(row);
    }
    return rows;
}

int TableView::selectedRow() const {
    const IndexSet rows = selectedRowIndexes();
    if (rows.empty())
        return -1;
    const int current = currentIndex().row();
    // The current row when it is selected, otherwise the highest selected row.
    return rows.contains(current) ? current : *rows.rbegin();
}

bool TableView::isRowSelected(int row) const {
    return selectionModel() != nullptr && selectionModel()->isRowSelected(row, QModelIndex());
}

// Consecutive rows merge into runs, so {1, 2, 3, 7} becomes ranges 1–3 and 7–7; out-of-range rows
// are dropped. Without extending, the selection is replaced, so an empty set clears it. The
// current index moves to the last row of the last run without changing the selection, and
// selectedRow then reports it.
void TableView::selectRowIndexes(const IndexSet &rows, bool byExtendingSelection) {
    DiffableModel *shown = shownModel();
    if (shown == nullptr)
        return;
    QItemSelection selection;
    std::optional<std::pair<int, int>> run;
    auto flush = [&] {
        if (run)
            selection.select(shown->indexForItem({0, run->first}), shown->indexForItem({0, run->second}));
    };
    for (int row : rows) {
        if (row < 0 || row >= numberOfRows())
            continue;
        if (run && run->second + 1 == row) {
            run->second = row;
        } else {
            flush();
            run = std::make_pair(row, row);
        }
    }
    flush();
    selectionModel()->select(
        selection, (byExtendingSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                       QItemSelectionModel::Rows);
    if (run)
        selectionModel()->setCurrentIndex(shown->indexForItem({0, run->second}), QItemSelectionModel::NoUpdate);
}

bool TableView::validateMenuItem(MenuItem &item) {
    // Select All is enabled only with multiple selection and at least one row.
    if (item.action() == "selectAll:")
        return allowsMultipleSelection() && numberOfRows() > 0;
    return Responder::validateMenuItem(item);
}

void TableView::deselectAll(Object *) {
    if (selectionModel() != nullptr)
        selectionModel()->clearSelection();
}

void TableView::setAllowsMultipleSelection(bool allows) {
    // Single selection lets Qt hold one row at a time.
    setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// Keys rather than row numbers, so a selection compares equal after its rows move.
std::unordered_set<TableView::Key> TableView::selectedKeys() const {
    std::unordered_set<Key> keys;
    if (shownModel() == nullptr)
        return keys;
    for (int row : selectedRowIndexes())
        keys.insert(keyOfRow(row));
    return keys;
}

void TableView::checkSelection() {
    // During a replay the rows move under the selection: what counts is whether it holds other rows after.
    if (replaying_)
        return;
    // The delegate hears only when the selected keys differ from those last reported; rows moving
    // under an unchanged selection stay silent.
    std::unordered_set<Key> keys = selectedKeys();
    if (keys == notifiedSelection_)
        return;
    notifiedSelection_ = std::move(keys);
    if (TableViewDelegate *delegate = delegate_.get())
        delegate->tableViewSelectionDidChange(*this);
}

// Cells.

void TableView::registerCellView(const std::string &identifier, CellFactory factory) {
    // A later registration for the same identifier replaces the earlier factory.
    cellFactories_[identifier] = std::move(factory);
}

// A pooled cell is preferred and gets prepareForReuse; otherwise the identifier's factory makes
// one, which keeps the identifier for its pool. An unknown identifier with an empty pool gives
// null. The cell waits in handedOut_ until cellFor adopts or pools it, so a cell asked for outside
// cellFor stays held until the next cellFor pools it; the owner argument is unused.
TableCellView *TableView::makeViewWithIdentifier(const std::string &identifier, Object *) {
    std::vector<std::unique_ptr<TableCellView>> &pool = cellPool_[identifier];
    std::unique_ptr<TableCellView> cell;
    if (!pool.empty()) {
        cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
    } else {
        const auto factory = cellFactories_.find(identifier);
        if (factory == cellFactories_.end())
            return nullptr;
        cell = factory->second();
        cell->identifier_ = identifier;
    }
    handedOut_.push_back(std::move(cell));
    return handedOut_.back().get();
}

// Returns the kept cell for the row key and logical column, else asks the data source. Only a cell
// that makeViewWithIdentifier handed out is adopted: it learns its table, row key and column and
// moves into cells_. Every other handed-out cell goes back to its pool; a cell made any other way
// is not adopted, the result is null and nothing is painted.
TableCellView *TableView::cellFor(int row, int logical) {
    if (row < 0 || row >= numberOfRows() || logical < 0 || logical >= static_cast<int>(columns_.size()))
        return nullptr;
    const CellKey key{keyOfRow(row), logical};
    if (const auto found = cells_.find(key); found != cells_.end())
        return found->second.get();
    TableViewDataSource *source = dataSource_.get();
    TableCellView *made = source != nullptr ? source->viewForTableColumn(*this, *columns_[logical], row) : nullptr;
    TableCellView *adopted = nullptr;
    for (std::unique_ptr<TableCellView> &cell : handedOut_) {
        if (cell.get() == made) {
            cell->table_ = this;
            cell->rowKey_ = key.row;
            cell->logicalColumn_ = logical;
            adopted = cell.get();
            cells_[key] = std::move(cell);
        } else {
            cellPool_[cell->identifier()].push_back(std::move(cell));
        }
    }
    handedOut_.clear();
    return adopted;
}

// With its table link cleared, the cell's snapshotImage gives a null image; it joins its
// identifier's pool with its content as it is.
void TableView::releaseCell(const CellKey &key) {
    const auto found = cells_.find(key);
    if (found == cells_.end())
        return;
    std::unique_ptr<TableCellView> cell = std::move(found->second);
    cells_.erase(found);
    cell->table_ = nullptr;
    cellPool_[cell->identifier()].push_back(std::move(cell));
}

// Keeps cells and row views only for rows visible now; it dereferences the model, which paintEvent
// checks before calling.
void TableView::pruneCells() {
    std::unordered_set<Key> shown;
    const DiffableModel *rows = shownModel();
    for (int row : rowsInRect(visibleRect()))
        shown.insert(rows->keyAt({0, row}));
    std::vector<CellKey> leaving;
    for (const auto &[key, cell] : cells_) {
        if (!shown.contains(key.row))
            leaving.push_back(key);
    }
    for (const CellKey &key : leaving)
        releaseCell(key);
    std::erase_if(rowViews_, [&](const auto &entry) { return !shown.contains(entry.first); });
}

// Every cell returns to its pool and every row view goes; the repaint asks the data source for the
// visible cells again.
void TableView::reloadData() {
    std::vector<CellKey> all;
    for (const auto &[key, cell] : cells_)
        all.push_back(key);
    for (const CellKey &key : all)
        releaseCell(key);
    rowViews_.clear();
    viewport()->update();
}

// columns holds display positions, mapped to logical ones; out-of-range rows and columns are
// skipped, and only the affected cells repaint.
void TableView::reloadDataForRowIndexes(const IndexSet &rows, const IndexSet &columns) {
    for (int row : rows) {
        if (row < 0 || row >= numberOfRows())
            continue;
        for (int column : columns) {
            const int logical = logicalColumn(column);
            if (logical < 0)
                continue;
            releaseCell({keyOfRow(row), logical});
            viewport()->update(visualRect(shownModel()->indexForItem({0, row}, logical)));
        }
    }
}

// Without makeIfNecessary only visible rows answer. Row views are kept by row key until pruneCells
// finds the row off screen.
TableRowView *TableView::rowViewAtRow(int row, bool makeIfNecessary) {
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    if (!makeIfNecessary && !rowsInRect(visibleRect()).contains(row))
        return nullptr;
    std::unique_ptr<TableRowView> &view = rowViews_[keyOfRow(row)];
    if (view == nullptr)
        view = std::make_unique<TableRowView>(*this, keyOfRow(row));
    return view.get();
}

// column is a display position; with makeIfNecessary a row off screen gets its cell too, until the
// next paint prunes it.
TableCellView *TableView::viewAtColumn(int column, int row, bool makeIfNecessary) {
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    if (!makeIfNecessary && !rowsInRect(visibleRect()).contains(row))
        return nullptr;
    return cellFor(row, logicalColumn(column));
}

// A released cell, or one whose key has left, gives a null image. It is painted at its column's
// current width and the row height with default item options, so without a selection background.
Image TableView::snapshotImageOfCell(const TableCellView &cell) {
    const int row = rowOfKey(cell.rowKey_);
    if (row < 0 || cell.logicalColumn_ < 0)
        return Image();
    const QSize size(horizontalHeader()->sectionSize(cell.logicalColumn_), static_cast<int>(rowHeight()));
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    paintCellContent(painter, QRectF(QPointF(0, 0), size), cell.content_, option, this);
    painter.end();
    return Image(picture);
}

// Cells are painted left to right in display order, hidden columns skipped; the image is at least
// 1 by 1 so a table with no shown columns still yields one. Cells made here for rows off screen
// are released at the next paint.
Image TableView::snapshotImageOfRow(int row) {
    if (row < 0 || row >= numberOfRows())
        return Image();
    const QSize size(horizontalHeader()->length(), static_cast<int>(rowHeight()));
    QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    double left = 0;
    for (int logical : displayOrder_) {
        if (columns_[logical]->isHidden())
            continue;
        const double width = horizontalHeader()->sectionSize(logical);
        if (TableCellView *cell = cellFor(row, logical))
            paintCellContent(painter, QRectF(left, 0, width, size.height()), cell->content_, option, this);
        left += width;
    }
    painter.end();
    return Image(picture);
}

void TableView::paintEvent(QPaintEvent *event) {
    QTableView::paintEvent(event);
    // Drawn over the table: a 2-pixel bar between rows for above, a 2-pixel outline of the row for
    // on.
    if (const std::optional<QRect> indicator = dropIndicatorRect()) {
        QPainter painter(viewport());
        const QColor color = palette().highlight().color();
        if (dropTarget_->second == TableViewDropOperation::above) {
            painter.fillRect(*indicator, color);
        } else {
            painter.setPen(QPen(color, 2));
            painter.drawRect(indicator->adjusted(1, 1, -1, -1));
        }
    }
    // After each paint, cells of rows that scrolled away return to their pools.
    if (shownModel() != nullptr)
        pruneCells();
}

bool TableView::viewportEvent(QEvent *event) {
    const bool handled = QTableView::viewportEvent(event);
    // A scroll bar that comes or goes changes the width too; a change of height alone leaves the columns.
    if (event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width())
            fitColumnsToWidth();
    }
    return handled;
}

// Keys.

void TableView::keyPressEvent(QKeyEvent *event) {
    // The Qt event is kept for the length of keyDown so navigation keys can go back to QTableView.
    // keyHandled_ starts true; keyDown clears it for keys it leaves, and the ignored event then
    // goes to the parent.
    currentKeyEvent_ = event;
    keyHandled_ = true;
    keyDown(Event::fromKeyEvent(*event, window()));
    currentKeyEvent_ = nullptr;
    event->setAccepted(keyHandled_);
}

// Navigation keys move the selection only with a stored Qt event; otherwise keyDown does nothing
// with them. The select-all shortcut selects all; printable text without Command or Control goes
// to type-select; anything else is left unhandled.
void TableView::keyDown(const Event &event) {
    switch (event.keyCode()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Up the chain as moveLeft: and moveRight:.
        keyHandled_ = false;
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (currentKeyEvent_ != nullptr)
            QTableView::keyPressEvent(currentKeyEvent_);
        return;
    default: break;
    }
    if (currentKeyEvent_ != nullptr && currentKeyEvent_->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const QString text = QString::fromStdString(event.characters());
    const bool command = (event.modifierFlags() & (EventModifier::command | EventModifier::control)) != 0;
    if (!command && !text.isEmpty() && text.at(0).isPrint()) {
        // A space is type-select only within a string being typed; otherwise it goes on (to the main menu).
        if ((text != QLatin1String(" ") || typeSelect_.isPending()) && insertText(event.characters()))
            return;
    }
    keyHandled_ = false;
}

bool TableView::insertText(const std::string &text) {
    // Always true: typeSelect_ gathers the typed text and the search runs on what it returns.
    performTypeSelect(typeSelect_.insertText(text));
    return true;
}

// Needs a delegate and rows. The search starts at the first selected row itself, so typing more of
// a name that still matches keeps that row, and wraps: with 10 rows and row 7 selected it checks
// 7, 8, 9, 0 … 6. In each row the visible columns are asked in display order; the first match is
// selected alone and scrolled to.
void TableView::performTypeSelect(const std::string &text) {
    TableViewDelegate *delegate = delegate_.get();
    const int rows = numberOfRows();
    if (delegate == nullptr || rows == 0)
        return;
    const IndexSet selected = selectedRowIndexes();
    const int start = selected.empty() ? 0 : *selected.begin();
    std::vector<int> visible;
    for (int logical : displayOrder_) {
        if (!columns_[logical]->isHidden())
            visible.push_back(logical);
    }
    const TypeSelectPrefix prefix(text);
    for (int offset = 0; offset < rows; ++offset) {
        const int row = (start + offset) % rows;
        for (int logical : visible) {
            const std::optional<std::string> string =
                delegate->typeSelectStringForTableColumn(*this, *columns_[logical], row);
            if (string && prefix.matches(*string)) {
                selectRowIndexes({row}, false);
                scrollRowToVisible(row);
                return;
            }
        }
    }
}

// The mouse and the menus.

void TableView::sendAction(const Selector &action) {
    // An empty selector sends nothing; the table is the sender.
    if (!action.empty())
        Application::shared().sendAction(action, target_.get(), this);
}

void TableView::mousePressEvent(QMouseEvent *event) {
    // The clicked row and display column are kept for the action and menu to read; outside any row
    // both are -1.
    const QModelIndex index = indexAt(event->position().toPoint());
    clickedRow_ = index.isValid() ? index.row() : -1;
    clickedColumn_ = index.isValid() ? displayColumn(index.column()) : -1;
    // Qt's handling is skipped for the right button, so Qt does not change the selection.
    if (event->button() == Qt::RightButton) {
        // A right-click leaves the selection as it is.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TableView::mouseReleaseEvent(QMouseEvent *event) {
    QTableView::mouseReleaseEvent(event);
    // The action follows every left release, after Qt has updated the selection; the clicked row
    // is then cleared unless the context menu still needs it.
    if (event->button() == Qt::LeftButton)
        sendAction(action_);
    if (!menuOpen_)
        clickedRow_ = clickedColumn_ = -1;
}

void TableView::mouseDoubleClickEvent(QMouseEvent *event) {
    // Recorded again, since the release of the first click cleared them.
    const QModelIndex index = indexAt(event->position().toPoint());
    clickedRow_ = index.isValid() ? index.row() : -1;
    clickedColumn_ = index.isValid() ? displayColumn(index.column()) : -1;
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        sendAction(doubleAction_);
}

void TableView::contextMenuEvent(QContextMenuEvent *event) {
    // Ignored without a menu, so Qt passes the event to the parent.
    if (menu_ == nullptr) {
        event->ignore();
        return;
    }
    menuOpen_ = true;
    // The guard covers the table being destroyed while the menu is open.
    QPointer<TableView> self(this);
    // The chosen item's action runs before this, so it still finds the clicked row.
    menu_->popUpContextMenu(event->globalPos(), this, [self] {
        if (self == nullptr)
            return;
        self->menuOpen_ = false;
        self->clickedRow_ = self->clickedColumn_ = -1;
    });
    event->accept();
}

// Drag and drop.

void TableView::registerForDraggedTypes(std::vector<PasteboardType> types) {
    // Drops are enabled on the table and its viewport, where Qt delivers them; an empty list turns
    // them off.
    draggedTypes_ = std::move(types);
    setAcceptDrops(!draggedTypes_.empty());
    viewport()->setAcceptDrops(!draggedTypes_.empty());
}

void TableView::setDraggingSourceOperationMask(DragOperation mask, bool forLocal) {
    (forLocal ? localMask_ : outsideMask_) = mask;
}

DragOperation TableView::sourceOperationMask(DraggingSession &, DraggingContext context) {
    // Drags within the application and drags elsewhere each have their own mask.
    return context == DraggingContext::withinApplication ? localMask_ : outsideMask_;
}

// Rows the data source gives no pasteboard item for are left out; with none left there is no drag.
std::shared_ptr<DraggingSession> TableView::draggingSessionForRows(const IndexSet &rows, const Event &event) {
    TableViewDataSource *source = dataSource_.get();
    if (source == nullptr)
        return nullptr;
    const IndexSet visible = rowsInRect(visibleRect());
    std::vector<DraggingItem> items;
    for (int row : rows) {
        std::optional<PasteboardItem> written = source->pasteboardWriterForRow(*this, row);
        if (!written)
            continue;
        // In the table widget's coordinates.
        const QRectF frame =
            QRectF(rectOfRow(row)).translated(-QPointF(visibleRect().topLeft()) + QPointF(viewport()->pos()));
        // Only visible rows get a snapshot image, so a drag makes no cells for rows off screen.
        items.push_back({std::move(*written), frame, visible.contains(row) ? snapshotImageOfRow(row) : Image()});
    }
    if (items.empty())
        return nullptr;
    std::shared_ptr<DraggingSession> session = DraggingSession::make(std::move(items));
    // The mouse location is in the event's window, or the table's when the event names none, and
    // reaches the data source in global coordinates.
    QWidget *window = event.window() != nullptr ? event.window() : this->window();
    source->draggingSessionWillBegin(*this, *session, window->mapToGlobal(event.locationInWindow()), rows);
    return session;
}

// Qt calls this when a drag starts from the selection; the selected rows are dragged with the
// current event.
void TableView::startDrag(Qt::DropActions) {
    const Event event = Application::shared().currentEvent();
    if (std::shared_ptr<DraggingSession> session = draggingSessionForRows(selectedRowIndexes(), event))
        session->run(this, event, this);
}

// point is in viewport coordinates. A row's outer quarters propose a drop between rows, its middle
// half a drop on it; past the last row the drop is above the end. With 24-pixel rows and no
// scrolling, y 27 gives above row 1, y 30 on row 1 and y 45 above row 2.
std::optional<std::pair<int, TableViewDropOperation>> TableView::proposedDrop(QPoint point) const {
    const int rows = numberOfRows();
    const double height = rowHeight();
    const double y = point.y() + verticalOffset();
    const int row = std::max(0, static_cast<int>(std::floor(y / height)));
    if (row >= rows)
        return std::make_pair(rows, TableViewDropOperation::above);
    const double fraction = (y - row * height) / height;
    if (fraction < 0.25)
        return std::make_pair(row, TableViewDropOperation::above);
    if (fraction > 0.75)
        return std::make_pair(row + 1, TableViewDropOperation::above);
    return std::make_pair(row, TableViewDropOperation::on);
}

// Lets the data source retarget the drop while validateDrop runs.
void TableView::setDropRow(int row, TableViewDropOperation operation) {
    dropTarget_ = std::make_pair(row, operation);
    viewport()->update();
}

// In viewport coordinates: on covers the whole row, above is a 2-pixel bar centred on the row's
// top edge.
std::optional<QRect> TableView::dropIndicatorRect() const {
    if (!dropTarget_)
        return std::nullopt;
    const int height = static_cast<int>(rowHeight());
    const int top = dropTarget_->first * height - verticalOffset();
    if (dropTarget_->second == TableViewDropOperation::on)
        return QRect(0, top, viewport()->width(), height);
    return QRect(0, top - 1, viewport()->width(), 2);
}

void TableView::showDropTarget(std::optional<std::pair<int, TableViewDropOperation>> target) {
    dropTarget_ = std::move(target);
    viewport()->update();
}

void TableView::dragEnterEvent(QDragEnterEvent *event) {
    // Only drags offering a registered type enter; the move handler then shows the first target.
    if (!offersDraggedType(*event->mimeData(), draggedTypes_)) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    // Entering is accepted whatever this place allows: the moves that follow decide.
    event->accept();
}

void TableView::dragMoveEvent(QDragMoveEvent *event) {
    TableViewDataSource *source = dataSource_.get();
    if (source == nullptr || !offersDraggedType(*event->mimeData(), draggedTypes_)) {
        showDropTarget(std::nullopt);
        event->ignore();
        return;
    }
    const std::optional<std::pair<int, TableViewDropOperation>> proposal = proposedDrop(event->position().toPoint());
    // validateDrop may retarget it with setDropRow.
    dropTarget_ = proposal;
    const DraggingInfo info(*event, viewport());
    // The operations the data source allows are intersected with those the drag offers; with none
    // left there is no target and the move is refused.
    const DragOperation operation = source->validateDrop(*this, info, proposal->first, proposal->second);
    const Qt::DropActions actions = dropActionsForOperations(operation) & event->possibleActions();
    if (actions == Qt::IgnoreAction) {
        showDropTarget(std::nullopt);
        event->ignore();
        return;
    }
    showDropTarget(dropTarget_);
    // preferredDropAction picks one action from those left.
    event->setDropAction(preferredDropAction(actions));
    event->accept();
}

void TableView::dragLeaveEvent(QDragLeaveEvent *) {
    showDropTarget(std::nullopt);
}

void TableView::dropEvent(QDropEvent *event) {
    // The drop uses the target last shown, possibly retargeted by the data source; the indicator
    // is cleared whatever follows.
    const std::optional<std::pair<int, TableViewDropOperation>> target = dropTarget_;
    showDropTarget(std::nullopt);
    TableViewDataSource *source = dataSource_.get();
    if (!target || source == nullptr) {
        event->ignore();
        return;
    }
    const DraggingInfo info(*event, viewport());
    if (source->acceptDrop(*this, info, target->first, target->second))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace appkit
