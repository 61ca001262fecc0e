#pragma once

#include "platform/appkit/DraggingSession.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/SortDescriptor.h"
#include "platform/appkit/TableColumn.h"
#include "platform/appkit/TableViewDataSource.h"
#include "platform/appkit/TableViewDelegate.h"
#include "platform/appkit/TypeSelect.h"
#include "platform/appkit/detail/DiffableCore.h"

#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace appkit {

struct CellContent;
class Menu;
class TableCellView;
class TableRowView;

namespace detail {
class TableCellPainter;
}

// A view-based table (NSTableView) over a QTableView showing the flat model of its diffable data source,
// one model column per table column.
//
// The visible columns with the autoresizing mask share the table's spare width (the width of its visible
// area less that of the visible columns) evenly, none below its minimum, whenever the visible area changes
// width or a column is added, shown, hidden or resized by code; the widths the user drags are left as
// they are until then. Columns without the user-resizing mask keep the width the code gave them.
//
// Cells are values (TableCellView) that one delegate paints; the table keeps them for the visible rows only
// and asks the data source again for a row it reloads. Columns can be moved, resized and hidden; with an
// autosave name their order, widths, hidden flags and the sort descriptors are kept in the user defaults
// under "NSTableView Columns <name>" and restored when the name is set. A click on the header of a column
// with a sort prototype sorts by it (again: the other way); each change of the sort descriptors, by click or
// by code, reaches the data source once, with the old ones, and shows on the header.
//
// A right-click sets clickedRow without touching the selection and opens the menu; clickedRow stays valid
// until the menu's chosen action has run. The delegate hears of every change of the selection, the code's
// included. Type-select is the table's own: typed text goes through TypeSelect and selects, from the first
// selected row on and wrapping, the first row where a visible column's type-select string begins with it
// (case and diacritics ignored). Left and Right go up the responder chain (moveLeft:, moveRight:), not to
// Qt's cell navigation. Main thread only.
class TableView : public QTableView, public Responder, public DraggingSource, public detail::DiffableObserver {
public:
    using CellFactory = std::function<std::unique_ptr<TableCellView>()>;

    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    // Columns, in display order.
    std::vector<std::shared_ptr<TableColumn>> tableColumns() const;
    void addTableColumn(std::shared_ptr<TableColumn> column);
    void moveColumn(int from, int to);
    int columnWithIdentifier(const std::string &identifier) const;
    TableColumn *tableColumnWithIdentifier(const std::string &identifier) const;

    const std::vector<SortDescriptor> &sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SortDescriptor> descriptors);

    const std::string &autosaveName() const { return autosaveName_; }
    void setAutosaveName(std::string name);
    bool autosaveTableColumns() const { return autosaveTableColumns_; }
    void setAutosaveTableColumns(bool autosave);
    static std::string columnsDefaultsKey(const std::string &name) { return "NSTableView Columns " + name; }

    // The menu of the header view, and the contextual menu of the rows.
    std::shared_ptr<Menu> headerMenu() const { return headerMenu_; }
    void setHeaderMenu(std::shared_ptr<Menu> menu) { headerMenu_ = std::move(menu); }
    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
    // The row (and display column) of the last click, -1 for none.
    int clickedRow() const { return clickedRow_; }
    int clickedColumn() const { return clickedColumn_; }

    // Sent to the target (up the responder chain without one) on a click and a double-click on a row.
    Object *target() const { return target_.get(); }
    void setTarget(Object *target) { target_ = target; }
    void setAction(Selector action) { action_ = std::move(action); }
    void setDoubleAction(Selector action) { doubleAction_ = std::move(action); }

    int numberOfRows() const;
    IndexSet selectedRowIndexes() const;
    int selectedRow() const;
    int numberOfSelectedRows() const { return static_cast<int>(selectedRowIndexes().size()); }
    bool isRowSelected(int row) const;
    void selectRowIndexes(const IndexSet &rows, bool byExtendingSelection);
    void deselectAll(Object *sender);
    // Also answers the Edit menu's selectAll:, which selects every row where several may be selected.
    bool validateMenuItem(MenuItem &item) override;
    bool allowsMultipleSelection() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }
    void setAllowsMultipleSelection(bool allows);
    double rowHeight() const;
    void setRowHeight(double height);

    // The rows that meet the rectangle (in the table's coordinates; the visible ones for visibleRect()).
    IndexSet rowsInRect(const QRect &rect) const;
    QRect visibleRect() const;
    QRect rectOfRow(int row) const;
    int rowAtPoint(QPoint point) const;
    void scrollRowToVisible(int row);
    void reloadData();
    // Columns in display order.
    void reloadDataForRowIndexes(const IndexSet &rows, const IndexSet &columns);

    // Cells.
    void registerCellView(const std::string &identifier, CellFactory factory);
    TableCellView *makeViewWithIdentifier(const std::string &identifier, Object *owner);
    // For a row that is not shown, none unless asked to make it.
    TableRowView *rowViewAtRow(int row, bool makeIfNecessary);
    TableCellView *viewAtColumn(int column, int row, bool makeIfNecessary);

    TableViewDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(TableViewDelegate *delegate) { delegate_ = delegate; }
    TableViewDataSource *dataSource() const { return dataSource_.get(); }
    void setDataSource(TableViewDataSource *dataSource);

    // The base: Left and Right go up the chain; text is type-select (a space joins a string being typed);
    // the vertical keys move the selection; the rest go up the chain as key bindings.
    virtual void keyDown(const Event &event);
    bool insertText(const std::string &text) override;
    TypeSelect &typeSelect() { return typeSelect_; }

    void registerForDraggedTypes(std::vector<PasteboardType> types);
    void setDraggingSourceOperationMask(DragOperation mask, bool forLocal);
    // During validateDrop: where the drop goes instead of the proposal.
    void setDropRow(int row, TableViewDropOperation operation);
    // While a drop aims at the table: the row and operation, and the indicator drawn (in the viewport).
    std::optional<std::pair<int, TableViewDropOperation>> dropTarget() const { return dropTarget_; }
    std::optional<QRect> dropIndicatorRect() const;
    // The session a drag of the rows would run, once the data source has set it up; none when it writes
    // nothing for them.
    std::shared_ptr<DraggingSession> draggingSessionForRows(const IndexSet &rows, const Event &event);

    bool acceptsFirstResponder() const override { return isEnabled(); }
    DragOperation sourceOperationMask(DraggingSession &session, DraggingContext context) override;
    void diffableSourceWillReplay() override;
    void diffableSourceDidReplay(const detail::ReplayPlan &plan) override;

    // How a cell's content is drawn in its rectangle, with the option's palette, font and state.
    static void paintCellContent(QPainter &painter, const QRectF &area, const CellContent &content,
                                 const QStyleOptionViewItem &option, const QWidget *widget);

    // For the cells and row views.
    void columnDidChange(const TableColumn &column);
    Image snapshotImageOfCell(const TableCellView &cell);
    Image snapshotImageOfRow(int row);
    int rowOfKey(std::uint64_t key) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class detail::TableCellPainter;
    friend class TableRowView;
    using Key = detail::DiffableKey;
    struct CellKey {
        Key row;
        int column;
        bool operator==(const CellKey &) const = default;
    };
    struct CellKeyHash {
        std::size_t operator()(const CellKey &key) const noexcept {
            return std::hash<Key>()(key.row * 131 + key.column);
        }
    };

    DiffableModel *shownModel() const;
    Key keyOfRow(int row) const;
    int logicalColumn(int displayColumn) const;
    int displayColumn(int logical) const;
    TableCellView *cellFor(int row, int logical);
    void releaseCell(const CellKey &key);
    void pruneCells();
    void syncHeader();
    void fitColumnsToWidth();
    void headerClicked(int logical);
    void saveColumns();
    void restoreColumns();
    void checkSelection();
    std::unordered_set<Key> selectedKeys() const;
    void performTypeSelect(const std::string &text);
    std::optional<std::pair<int, TableViewDropOperation>> proposedDrop(QPoint point) const;
    void showDropTarget(std::optional<std::pair<int, TableViewDropOperation>> target);
    void updateSortIndicator();
    void sendAction(const Selector &action);

    Weak<TableViewDataSource> dataSource_;
    // The data source's model, kept apart: asking the data source for it costs a cast on every cell.
    QPointer<DiffableModel> model_;
    Weak<TableViewDelegate> delegate_;
    detail::TableCellPainter *painter_;

    // Columns in the model's (logical) order, and the display order as logical indexes.
    std::vector<std::shared_ptr<TableColumn>> columns_;
    std::vector<int> displayOrder_;
    std::vector<SortDescriptor> sortDescriptors_;
    std::string autosaveName_;
    bool autosaveTableColumns_ = false;
    bool syncing_ = false;

    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, std::vector<std::unique_ptr<TableCellView>>> cellPool_;
    std::unordered_map<CellKey, std::unique_ptr<TableCellView>, CellKeyHash> cells_;
    // Cells makeViewWithIdentifier has handed out that no row holds yet.
    std::vector<std::unique_ptr<TableCellView>> handedOut_;
    std::unordered_map<Key, std::unique_ptr<TableRowView>> rowViews_;

    std::shared_ptr<Menu> headerMenu_;
    std::shared_ptr<Menu> menu_;
    bool menuOpen_ = false;
    int clickedRow_ = -1;
    int clickedColumn_ = -1;
    Weak<Object> target_;
    Selector action_;
    Selector doubleAction_;

    bool replaying_ = false;
    std::unordered_set<Key> notifiedSelection_;

    TypeSelect typeSelect_;
    QKeyEvent *currentKeyEvent_ = nullptr;
    bool keyHandled_ = false;

    std::vector<PasteboardType> draggedTypes_;
    DragOperation localMask_ = DragOperations::every;
    DragOperation outsideMask_ = DragOperations::none;
    std::optional<std::pair<int, TableViewDropOperation>> dropTarget_;
};

} // namespace appkit
