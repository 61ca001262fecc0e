#pragma once

#include "platform/appkit/CollectionLayout.h"
#include "platform/appkit/CollectionViewDataSource.h"
#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/DraggingSession.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/TypeSelect.h"
#include "platform/appkit/detail/DiffableCore.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;

namespace appkit {

class CollectionViewElement;
class CollectionViewItem;
class Menu;

// AppKit's scroll positions that the browsers use.
enum class CollectionViewScrollPosition { none, top, centeredVertically, bottom, nearestHorizontalEdge };

// A collection view (NSCollectionView) over a QAbstractScrollArea whose items are view controllers placed
// as widgets (not an item view: AppKit tells the user's selection changes from the code's, which Qt's
// selection model cannot).
//
// Items exist for the visible area and one row more; an item that stays visible keeps its widget across
// changes of the data, others go back to a pool per identifier, as headers do. The data comes from a plain
// data source (reloadData) or a diffable one, whose model the view follows; placing items waits for the
// next turn of the event loop, and every question about them places them first.
//
// When a diffable source's change replays while the view is scrolled, the item at the top edge keeps its
// distance from it, as a list does for rows inserted or removed above; when that item goes, the nearest
// following one that stays (else the nearest preceding one) takes its place. At the top of the content the
// view stays at the top, so that what is inserted there shows.
//
// The selection is a set of identities: it follows moved items and drops removed ones. Observers of the
// selection (KVO's stand-in) hear of every change; the delegate's should/did methods only of the user's:
// clicks (plain, Command (Ctrl) and Shift), Shift with the arrow keys (moveUpAndModifySelection: ...),
// selectAll: and deselectAll:. A right-click never changes it.
//
// What AppKit's responder methods do is here as virtual methods (mouse, keys, the arrow keys' moveUp: ...
// moveRight:, the contextual menu), for subclasses to override and call. Main thread only.
class CollectionView : public QAbstractScrollArea,
                       public Responder,
                       public DraggingSource,
                       public detail::DiffableObserver {
public:
    using ItemFactory = std::function<std::shared_ptr<CollectionViewItem>()>;
    using ElementFactory = std::function<CollectionViewElement *()>;

    explicit CollectionView(QWidget *parent = nullptr);
    ~CollectionView() override;

    // The data.
    CollectionViewDataSource *dataSource() const { return dataSource_.get(); }
    void setDataSource(CollectionViewDataSource *dataSource);
    void reloadData();
    int numberOfSections();
    int numberOfItemsInSection(int section);

    const std::shared_ptr<CollectionLayout> &collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionLayout> layout);

    // Items and supplementary views, made by the registered factories or taken from the pool.
    void registerItem(const std::string &identifier, ItemFactory factory);
    void registerSupplementaryView(const std::string &kind, const std::string &identifier, ElementFactory factory);
    std::shared_ptr<CollectionViewItem> makeItem(const std::string &identifier, const IndexPath &path);
    CollectionViewElement *makeSupplementaryView(const std::string &kind, const std::string &identifier,
                                                 const IndexPath &path);
    // The item (or supplementary view) shown at the index path; none for one that is not made.
    std::shared_ptr<CollectionViewItem> itemAtIndexPath(const IndexPath &path);
    CollectionViewElement *supplementaryView(const std::string &kind, const IndexPath &path);
    std::optional<IndexPath> indexPathForItem(const CollectionViewItem &item);
    // At a point in the view's coordinates.
    std::optional<IndexPath> indexPathForItemAtPoint(QPointF point);
    std::set<IndexPath> indexPathsForVisibleItems();
    std::optional<QRectF> frameForItem(const IndexPath &path);
    // The visible part of the content, in the content's coordinates.
    QRectF visibleRect() const;
    void scrollToItems(const std::set<IndexPath> &paths, CollectionViewScrollPosition position);
    // Places the items now when the data, the layout or the scroll position changed.
    void layoutIfNeeded();
    // Brings the layout (frames, content size, scroll range) up to date with the data without placing the
    // items: for a caller about to scroll, so that items are not made for the place it leaves.
    void prepareLayout();

    // The selection.
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    // Sorted.
    std::set<IndexPath> selectionIndexPaths();
    // By code: the delegate is not told.
    void setSelectionIndexPaths(const std::set<IndexPath> &paths);
    void selectItems(const std::set<IndexPath> &paths, CollectionViewScrollPosition position);
    void deselectItems(const std::set<IndexPath> &paths);
    // Called after every change of the selection, by the user or by code.
    [[nodiscard]] foundation::ObserverToken observeSelection(std::function<void()> observer);
    // Selects the one item as a click would (the delegate filters and hears of it), then scrolls to it: what
    // type-select and the arrow keys into an empty selection do.
    virtual void selectItemOnUsersBehalf(const IndexPath &path, CollectionViewScrollPosition position);

    CollectionViewDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(CollectionViewDelegate *delegate) { delegate_ = delegate; }
    CollectionViewPrefetching *prefetchDataSource() const { return prefetchDataSource_.get(); }
    void setPrefetchDataSource(CollectionViewPrefetching *source) { prefetchDataSource_ = source; }

    // AppKit's event handlers; an override calls these for the platform's behaviour.
    virtual void mouseDown(const Event &event);
    virtual void mouseDragged(const Event &event);
    virtual void mouseUp(const Event &event);
    virtual void rightMouseDown(const Event &event);
    virtual void rightMouseUp(const Event &event);
    // Return goes to the main menu's key equivalents, and Space too unless a type-select is being typed
    // (then it is typed); other keys go to the key bindings (moveUp: ..., insertText:).
    virtual void keyDown(const Event &event);
    virtual void moveUp(Object *sender);
    virtual void moveDown(Object *sender);
    // In a layout with nothing to the side (a list) these go on up the responder chain.
    virtual void moveLeft(Object *sender);
    virtual void moveRight(Object *sender);
    virtual void selectAll(Object *sender);
    virtual void deselectAll(Object *sender);
    bool insertText(const std::string &text) override;

    // The contextual menu: by default the view's menu.
    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
    virtual std::shared_ptr<Menu> menuForEvent(const Event &event);
    virtual void willOpenMenu(Menu &menu, const Event &event);
    virtual void didCloseMenu(Menu &menu, const Event &event);

    // The item under the last press, from the press to the release; for a press that opened the
    // contextual menu, until the menu has closed and its chosen item's action has run.
    std::optional<IndexPath> clickedIndexPath() const { return clickedIndexPath_; }
    // Type-select: typed text goes to the handler with the whole string typed so far; the item it answers
    // is selected on the user's behalf, centred. Without a handler, typing goes on up the chain.
    TypeSelect &typeSelect() { return typeSelect_; }
    void setTypeSelectHandler(std::function<std::optional<IndexPath>(const std::string &)> handler) {
        typeSelectHandler_ = std::move(handler);
    }
    // A double-click on an item goes to the handler instead of changing the selection.
    void setDoubleClickHandler(std::function<void(const IndexPath &)> handler) {
        doubleClickHandler_ = std::move(handler);
    }

    // Drag and drop.
    void registerForDraggedTypes(std::vector<PasteboardType> types);
    const std::vector<PasteboardType> &registeredDraggedTypes() const { return draggedTypes_; }
    void setDraggingSourceOperationMask(DragOperation mask, bool forLocal);
    DragOperation draggingSourceOperationMask(bool forLocal) const { return forLocal ? localMask_ : outsideMask_; }
    // The session a drag of the items would run, once the delegate has set it up; none when the delegate
    // writes nothing for them.
    std::shared_ptr<DraggingSession> draggingSessionForItems(const std::set<IndexPath> &paths, const Event &event);
    // Where a drop aims now (while one is over the view).
    std::optional<std::pair<IndexPath, CollectionViewDropOperation>> dropTarget() const { return dropTarget_; }

    bool acceptsFirstResponder() const override { return true; }
    // A press on a field of an item (or any view of it that takes the focus by clicks) is the collection view's:
    // it selects the item, and the second press of a double click is the view's double click. A plain single
    // click on a field of the one selected item edits the field, once the time for a second click has passed
    // without one and unless the press became a drag, as AppKit's tables do; a text field starts with its
    // whole text selected.
    bool validateProposedFirstResponder(Responder &responder, const Event &event) override;
    DragOperation sourceOperationMask(DraggingSession &session, DraggingContext context) override;
    void diffableSourceWillReplay() override;
    void diffableSourceDidReplay(const detail::ReplayPlan &plan) override;

protected:
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    using Key = detail::DiffableKey;
    struct LiveItem {
        std::shared_ptr<CollectionViewItem> item;
        IndexPath path;
    };
    struct LiveElement {
        CollectionViewElement *view;
        IndexPath path;
    };
    enum class Direction { up, down, left, right };

    void syncContent();
    Key keyAt(const IndexPath &path) const;
    Key sectionKeyAt(int section) const;
    std::optional<IndexPath> pathOfKey(Key key);
    void locateFollowedKeys();
    void scheduleLayout();
    void place();
    void retire(Key key);
    void retireElement(const std::pair<std::string, Key> &key);
    QRect viewportFrame(const QRectF &frame) const;
    void updateScrollBars();
    void schedulePrefetch();
    void prefetch();
    void captureScrollAnchor();
    void followScrollAnchor(const detail::ReplayPlan &plan);
    void restoreScrollAnchor();

    std::set<IndexPath> pathsOfKeys(const std::unordered_set<Key> &keys);
    void changeSelection(std::unordered_set<Key> keys);
    void changeSelectionAsUser(std::set<IndexPath> select, std::set<IndexPath> deselect);
    std::optional<IndexPath> neighbour(const IndexPath &from, Direction direction);
    // Extending (Shift with the arrow), from the anchor to the item reached.
    void moveSelection(Direction direction, Object *sender, bool extending);
    void passUpTheChain(const Selector &action, Object *sender);
    std::set<IndexPath> pathsBetween(const IndexPath &from, const IndexPath &to);
    QPointF contentPoint(const Event &event) const;

    std::optional<std::pair<IndexPath, CollectionViewDropOperation>> proposedDrop(QPointF point);
    void showDropTarget(std::optional<std::pair<IndexPath, CollectionViewDropOperation>> target);
    void beginDrag(const std::set<IndexPath> &paths, const Event &event);

    Weak<CollectionViewDataSource> dataSource_;
    // A diffable data source's model, kept apart: asking the data source for it costs a cast per item.
    QPointer<DiffableModel> model_;
    Weak<CollectionViewDelegate> delegate_;
    Weak<CollectionViewPrefetching> prefetchDataSource_;
    std::shared_ptr<CollectionLayout> layout_;

    // What the view shows: counts from the last sync, keys from the model (a plain source's keys stand for
    // the index paths).
    std::vector<int> counts_;
    std::unordered_map<Key, IndexPath> locations_;
    bool locationsCurrent_ = false;
    // Until locations_ is needed whole: the places of the keys the view follows (the selection, the keyboard's
    // anchor and cursor, the scroll anchor), found by one pass over the keys, none for those gone. A change
    // of a long list then costs no map of all its keys.
    std::unordered_map<Key, std::optional<IndexPath>> followed_;
    bool contentDirty_ = true;
    bool layoutDirty_ = true;
    bool placementDirty_ = true;
    bool layoutScheduled_ = false;
    bool placing_ = false;
    std::unordered_set<Key> reloaded_;
    // The item at the top edge before a replay and its distance below that edge, until the layout has the
    // replayed data and the view has scrolled to keep it there.
    struct ScrollAnchor {
        Key key;
        IndexPath path;
        double offset;
    };
    std::optional<ScrollAnchor> scrollAnchor_;

    std::map<std::string, ItemFactory> itemFactories_;
    std::map<std::pair<std::string, std::string>, ElementFactory> elementFactories_;
    std::unordered_map<Key, LiveItem> liveItems_;
    std::map<std::pair<std::string, Key>, LiveElement> liveElements_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewItem>>> itemPool_;
    std::map<std::pair<std::string, std::string>, std::vector<CollectionViewElement *>> elementPool_;

    bool selectable_ = true;
    bool allowsMultipleSelection_ = true;
    std::unordered_set<Key> selected_;
    // selected_'s index paths while neither it nor the content changes.
    std::optional<std::set<IndexPath>> selectionPaths_;
    // Where Shift extends the selection from, and where the arrow keys last moved to.
    std::optional<Key> anchor_;
    std::optional<Key> cursor_;
    std::set<IndexPath> selectionBeforeReplay_;
    foundation::NotificationCenter selectionObservers_;

    std::shared_ptr<Menu> menu_;
    bool menuOpen_ = false;
    std::optional<IndexPath> clickedIndexPath_;
    TypeSelect typeSelect_;
    std::function<std::optional<IndexPath>(const std::string &)> typeSelectHandler_;
    std::function<void(const IndexPath &)> doubleClickHandler_;
    bool handled_ = false;

    // A press on an item that may become a drag, or a plain click on a selected item of several, which
    // selects that item alone at the release unless a drag began.
    std::optional<IndexPath> pressedPath_;
    QPointF pressPoint_;
    bool selectOnRelease_ = false;
    bool dragging_ = false;

    // The item whose view holds the widget, among those placed.
    std::optional<Key> keyOfItemHolding(const QWidget *widget);
    void cancelPendingEdit();
    void beginPendingEdit();
    // The field of the one selected item under a plain single press, from the window's question until the
    // press reaches the view; then the field to edit when the release is not followed by another press within
    // the double-click interval (editTimer_).
    struct EditCandidate {
        QPointer<QWidget> field;
        Key key;
    };
    std::optional<EditCandidate> editCandidate_;
    QPointer<QWidget> pendingEdit_;
    QTimer *editTimer_ = nullptr;

    std::vector<PasteboardType> draggedTypes_;
    DragOperation localMask_ = DragOperations::every;
    DragOperation outsideMask_ = DragOperations::none;
    std::optional<std::pair<IndexPath, CollectionViewDropOperation>> dropTarget_;
    std::weak_ptr<CollectionViewItem> dropTargetItem_;

    std::unordered_set<Key> prefetched_;
    bool prefetchScheduled_ = false;
};

} // namespace appkit
