/*
 * Shows a scrolling collection of item widgets placed by a CollectionLayout, taking data from a
 * plain data source or from a diffable model. Items are known by Key rather than by IndexPath: the
 * model's keys, or for a plain source a key packed from the place. This lets the selection,
 * anchor, cursor and scroll anchor follow a diffable replay. Changes set contentDirty_,
 * layoutDirty_ or placementDirty_, and scheduleLayout queues one zero-delay layoutIfNeeded. That
 * call syncs the counts, prepares the layout and places views taken from reuse pools over the
 * visible area. Mouse, key-binding actions, drag and drop and the context menu all change the
 * selection through helpers that consult the delegate.
 */
#include "platform/appkit/CollectionView.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/CollectionViewElement.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/KeyBindings.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Assertion.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace appkit {

namespace {

// The notification name posted to selection observers whenever the selection changes.
const std::string selectionChanged = "selectionIndexPaths";

// A plain data source's items are known by their places.
detail::DiffableKey plainKey(const IndexPath &path) {
    // Section + 1 goes in the high 32 bits and item + 1 in the low ones: {2, 5} becomes (3 << 32)
    // | 6. pathOfKey undoes this, so a plain source's keys name places, not items.
    return (static_cast<detail::DiffableKey>(path.section + 1) << 32) | static_cast<std::uint32_t>(path.item + 1);
}

} // namespace

CollectionView::CollectionView(QWidget *parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    // These handlers receive the actions the key bindings send back up the responder chain.
    setActionHandler("moveUp:", [this](Object *sender) { moveUp(sender); });
    setActionHandler("moveDown:", [this](Object *sender) { moveDown(sender); });
    setActionHandler("moveLeft:", [this](Object *sender) { moveLeft(sender); });
    setActionHandler("moveRight:", [this](Object *sender) { moveRight(sender); });
    setActionHandler("moveUpAndModifySelection:",
                     [this](Object *sender) { moveSelection(Direction::up, sender, true); });
    setActionHandler("moveDownAndModifySelection:",
                     [this](Object *sender) { moveSelection(Direction::down, sender, true); });
    setActionHandler("moveLeftAndModifySelection:",
                     [this](Object *sender) { moveSelection(Direction::left, sender, true); });
    setActionHandler("moveRightAndModifySelection:",
                     [this](Object *sender) { moveSelection(Direction::right, sender, true); });
    setActionHandler("selectAll:", [this](Object *sender) { selectAll(sender); });
    setActionHandler("deselectAll:", [this](Object *sender) { deselectAll(sender); });
    // A single-shot timer that starts an inline edit once the double-click interval has passed
    // without a second press.
    editTimer_ = new QTimer(this);
    editTimer_->setSingleShot(true);
    QObject::connect(editTimer_, &QTimer::timeout, this, [this] { beginPendingEdit(); });
}

CollectionView::~CollectionView() = default;

// The data.

void CollectionView::setDataSource(CollectionViewDataSource *dataSource) {
    dataSource_ = dataSource;
    // Only a diffable source brings a model, and the view then observes that model's replays.
    detail::DiffableCore *core = dataSource != nullptr ? dataSource->diffableCore() : nullptr;
    model_ = core != nullptr ? &core->model() : nullptr;
    if (core != nullptr)
        core->setObserver(this);
    std::vector<Key> live;
    // The keys are copied first because retire erases entries from liveItems_.
    for (const auto &entry : liveItems_)
        live.push_back(entry.first);
    for (Key key : live)
        retire(key);
    std::vector<std::pair<std::string, Key>> elements;
    for (const auto &entry : liveElements_)
        elements.push_back(entry.first);
    for (const auto &key : elements)
        retireElement(key);
    // Keys from the old source mean nothing for the new one, so the selection, anchors and cursor
    // are all dropped, without notifying observers.
    selected_.clear();
    selectionPaths_.reset();
    scrollAnchor_.reset();
    anchor_.reset();
    cursor_.reset();
    contentDirty_ = true;
    scheduleLayout();
}

void CollectionView::reloadData() {
    // Every live item is marked so that the next place() retires it and asks the source again,
    // even if it is still visible.
    for (const auto &entry : liveItems_)
        reloaded_.insert(entry.first);
    contentDirty_ = true;
    scheduleLayout();
}

int CollectionView::numberOfSections() {
    // The counts are read lazily, at most once per change.
    syncContent();
    return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItemsInSection(int section) {
    syncContent();
    return section >= 0 && section < static_cast<int>(counts_.size()) ? counts_[section] : 0;
}

void CollectionView::syncContent() {
    if (!contentDirty_)
        return;
    contentDirty_ = false;
    counts_.clear();
    if (const DiffableModel *model = model_.data()) {
        for (int section = 0; section < model->sectionCount(); ++section)
            counts_.push_back(model->itemCount(section));
    } else if (CollectionViewDataSource *source = dataSource_.get()) {
        // Negative counts from the source count as zero.
        const int sections = std::max(0, source->numberOfSections(*this));
        for (int section = 0; section < sections; ++section)
            counts_.push_back(std::max(0, source->numberOfItemsInSection(*this, section)));
    }
    // New counts make the key locations, the layout and the placement stale.
    locationsCurrent_ = false;
    layoutDirty_ = true;
    placementDirty_ = true;
    // Finds every followed key in one pass, so the checks below are answered from followed_ rather
    // than by building the full location map. A key that was not found maps to nullopt.
    locateFollowedKeys();
    // Selected keys that left the content are dropped. Observers are not told here;
    // diffableSourceDidReplay compares paths for that.
    std::erase_if(selected_, [this](Key key) { return !pathOfKey(key); });
    selectionPaths_.reset();
    if (anchor_ && !pathOfKey(*anchor_))
        anchor_.reset();
    if (cursor_ && !pathOfKey(*cursor_))
        cursor_.reset();
    // After a content change, items may be prefetched again.
    prefetched_.clear();
}

CollectionView::Key CollectionView::keyAt(const IndexPath &path) const {
    if (const DiffableModel *model = model_.data())
        return model->keyAt(path);
    return plainKey(path);
}

CollectionView::Key CollectionView::sectionKeyAt(int section) const {
    if (const DiffableModel *model = model_.data())
        return model->keys().sections[section];
    return static_cast<Key>(section + 1);
}

std::optional<IndexPath> CollectionView::pathOfKey(Key key) {
    if (model_ == nullptr) {
        // Reverses plainKey. A key whose place is outside the current counts, for instance after
        // the counts shrank, has no path.
        const IndexPath path{static_cast<int>(key >> 32) - 1, static_cast<int>(key & 0xffffffffu) - 1};
        if (path.section < 0 || path.section >= static_cast<int>(counts_.size()) || path.item < 0 ||
            path.item >= counts_[path.section])
            return std::nullopt;
        return path;
    }
    if (!locationsCurrent_) {
        // Until the full map is built, keys followed by locateFollowedKeys are answered from
        // followed_, including nullopt for those that were not found.
        if (const auto followed = followed_.find(key); followed != followed_.end())
            return followed->second;
        // The full key-to-path map is rebuilt at most once per content change, at a cost of one
        // entry per item.
        locations_.clear();
        const detail::KeyLayout &keys = model_->keys();
        for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
            for (int item = 0; item < counts_[section]; ++item)
                locations_.emplace(keys.items[section][item], IndexPath{section, item});
        }
        locationsCurrent_ = true;
    }
    const auto found = locations_.find(key);
    return found != locations_.end() ? std::optional<IndexPath>(found->second) : std::nullopt;
}

void CollectionView::locateFollowedKeys() {
    followed_.clear();
    if (model_ == nullptr)
        return;
    // The extra three cover the anchor, the cursor and the scroll anchor.
    followed_.reserve(selected_.size() + 3);
    for (Key key : selected_)
        followed_.emplace(key, std::nullopt);
    for (const std::optional<Key> &key : {anchor_, cursor_})
        if (key)
            followed_.emplace(*key, std::nullopt);
    if (scrollAnchor_)
        followed_.emplace(scrollAnchor_->key, std::nullopt);
    // The scan stops as soon as every followed key has been found.
    std::size_t missing = followed_.size();
    const detail::KeyLayout &keys = model_->keys();
    for (int section = 0; section < static_cast<int>(counts_.size()) && missing > 0; ++section) {
        for (int item = 0; item < counts_[section] && missing > 0; ++item) {
            if (const auto found = followed_.find(keys.items[section][item]); found != followed_.end()) {
                found->second = IndexPath{section, item};
                --missing;
            }
        }
    }
}

void CollectionView::diffableSourceWillReplay() {
    // The selection is kept as paths so that it can be compared after the replay. An empty
    // selection is skipped.
    selectionBeforeReplay_ = selected_.empty() ? std::set<IndexPath>() : selectionIndexPaths();
    captureScrollAnchor();
}

void CollectionView::diffableSourceDidReplay(const detail::ReplayPlan &plan) {
    for (const detail::RowRange &range : plan.reloads) {
        // Reload ranges are inclusive from first to last, and are read in the new keys.
        for (int item = range.first; item <= range.last; ++item)
            reloaded_.insert(plan.newKeys->items[range.section][item]);
    }
    contentDirty_ = true;
    // The counts are synced now, so that following the scroll anchor sees the keys after the
    // replay.
    syncContent();
    followScrollAnchor(plan);
    // Observers hear of the replay only if the selected paths changed, for instance when an item
    // before the selection was removed. Nothing is posted when the selection was empty before.
    if (!selectionBeforeReplay_.empty() && selectionIndexPaths() != selectionBeforeReplay_)
        selectionObservers_.post(selectionChanged);
    selectionBeforeReplay_.clear();
    scheduleLayout();
}

// Layout and placement.

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionLayout> layout) {
    // The old layout loses its handler, so it can no longer mark this view dirty.
    if (layout_ != nullptr)
        layout_->setInvalidationHandler(nullptr);
    layout_ = std::move(layout);
    if (layout_ != nullptr) {
        // The layout is shared and may outlive the view, so the handler checks the QPointer first.
        layout_->setInvalidationHandler([self = QPointer<CollectionView>(this)] {
            if (self == nullptr)
                return;
            self->layoutDirty_ = true;
            self->scheduleLayout();
        });
    }
    layoutDirty_ = true;
    scheduleLayout();
}

void CollectionView::scheduleLayout() {
    // Every call marks the placement dirty and repaints. Only the first call queues the timer, so
    // a burst of changes gives a single layout pass.
    placementDirty_ = true;
    viewport()->update();
    if (layoutScheduled_)
        return;
    layoutScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        layoutScheduled_ = false;
        layoutIfNeeded();
    });
}

void CollectionView::prepareLayout() {
    syncContent();
    // The counts are synced even when there is no layout or it is already current.
    if (layout_ == nullptr || !layoutDirty_)
        return;
    layout_->prepare(counts_, viewport()->size());
    layoutDirty_ = false;
    placementDirty_ = true;
    // The scroll range follows the new content size before the anchor is restored into it.
    updateScrollBars();
    restoreScrollAnchor();
}

void CollectionView::captureScrollAnchor() {
    // Replays before the layout has caught up keep the anchor taken before the first of them.
    if (scrollAnchor_ || layout_ == nullptr || model_ == nullptr || verticalScrollBar()->value() <= 0)
        return;
    // Nothing is captured when the view is at the top or the source is plain. The layout is
    // brought up to date so the visible items are those before the replay.
    prepareLayout();
    const QRectF visible = visibleRect();
    std::optional<CollectionLayoutAttributes> top;
    // The anchor is the item with the highest top edge, ties going to the smaller path. Its offset
    // is the item's top minus the view's top: an item at 1030 with the view at 1000 gives 30.
    for (const CollectionLayoutAttributes &element : layout_->elementsInRect(visible)) {
        if (element.isItem() && (!top || element.frame.top() < top->frame.top() ||
                                 (element.frame.top() == top->frame.top() && element.indexPath < top->indexPath)))
            top = element;
    }
    if (top)
        scrollAnchor_ = ScrollAnchor{keyAt(top->indexPath), top->indexPath, top->frame.top() - visible.top()};
}

void CollectionView::followScrollAnchor(const detail::ReplayPlan &plan) {
    if (!scrollAnchor_)
        return;
    // The anchor's key survived, so only its path needs updating.
    if (const std::optional<IndexPath> path = pathOfKey(scrollAnchor_->key)) {
        scrollAnchor_->path = *path;
        return;
    }
    // The anchor's path is still that of the keys before this replay.
    const detail::KeyLayout &old = *plan.oldKeys;
    const IndexPath from = scrollAnchor_->path;
    // Adopts an old neighbour as the anchor if its key survived the replay.
    const auto takeOver = [&](int section, int item) {
        if (const std::optional<IndexPath> path = pathOfKey(old.items[section][item])) {
            scrollAnchor_->key = old.items[section][item];
            scrollAnchor_->path = *path;
            return true;
        }
        return false;
    };
    const int sections = static_cast<int>(old.items.size());
    // Searches forward from the item after the anchor, in the old order, then backward from the
    // item before it. The anchor moves to the nearest survivor, later items first.
    if (from.section >= 0 && from.section < sections) {
        for (int section = from.section; section < sections; ++section) {
            const int items = static_cast<int>(old.items[section].size());
            for (int item = section == from.section ? from.item + 1 : 0; item < items; ++item) {
                if (takeOver(section, item))
                    return;
            }
        }
        for (int section = from.section; section >= 0; --section) {
            const int items = static_cast<int>(old.items[section].size());
            // std::min keeps the backward search inside the section when the old path's item lies
            // beyond its end.
            for (int item = section == from.section ? std::min(from.item, items) - 1 : items - 1; item >= 0; --item) {
                if (takeOver(section, item))
                    return;
            }
        }
    }
    // No survivor: the anchor is dropped and the scroll position is left as it is.
    scrollAnchor_.reset();
}

void CollectionView::restoreScrollAnchor() {
    // The anchor is used once, so each capture restores at most once.
    const std::optional<ScrollAnchor> anchor = std::exchange(scrollAnchor_, std::nullopt);
    if (!anchor || anchor->path.section >= static_cast<int>(counts_.size()) ||
        anchor->path.item >= counts_[anchor->path.section])
        return;
    // With the anchor item now at 1230 and an offset of 30, the view scrolls to 1200, and the item
    // keeps its place on screen.
    const double top = layout_->frameForItem(anchor->path).top() - anchor->offset;
    // placing_ keeps the scroll from starting another layout pass through scrollContentsBy. The
    // old value is restored because a caller may have set it.
    const bool placing = std::exchange(placing_, true);
    verticalScrollBar()->setValue(static_cast<int>(std::lround(top)));
    placing_ = placing;
}

void CollectionView::layoutIfNeeded() {
    // Prevents re-entry while a placement or a scroll-bar update is running.
    if (placing_)
        return;
    syncContent();
    if (layout_ == nullptr)
        return;
    // Measured rows may move what follows them: a few passes settle it.
    for (int pass = 0; pass < 4 && (layoutDirty_ || placementDirty_); ++pass) {
        // Up to four passes: a measured height reported by place() sets layoutDirty_ again. After
        // four passes the loop stops, even if something is still dirty.
        prepareLayout();
        if (placementDirty_)
            place();
    }
}

void CollectionView::updateScrollBars() {
    const QSizeF content = layout_->contentSize();
    const QSize visible = viewport()->size();
    // Setting the range can clamp the value and call scrollContentsBy, and placing_ keeps that
    // from laying out again.
    placing_ = true;
    verticalScrollBar()->setPageStep(visible.height());
    // Content 1000.4 high in a 600-point viewport gives a maximum scroll of 401.
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content.height())) - visible.height()));
    horizontalScrollBar()->setPageStep(visible.width());
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content.width())) - visible.width()));
    placing_ = false;
}

QRectF CollectionView::visibleRect() const {
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

QRect CollectionView::viewportFrame(const QRectF &frame) const {
    const QRectF moved = frame.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // QRect corners are inclusive, so the right and bottom edges are rounded and then moved in by
    // one: a frame from x 10 to 50 becomes left 10, right 49. Neighbouring frames therefore do not
    // overlap.
    return QRect(QPoint(qRound(moved.left()), qRound(moved.top())),
                 QPoint(qRound(moved.right()) - 1, qRound(moved.bottom()) - 1));
}

void CollectionView::place() {
    placing_ = true;
    placementDirty_ = false;
    // The visible area and one row more, the height of its tallest item.
    const QRectF visible = visibleRect();
    // The first query only finds the tallest item. The second, extended by that height, also
    // places the row just below, so it is ready when scrolling begins.
    std::vector<CollectionLayoutAttributes> elements = layout_->elementsInRect(visible);
    double row = 0;
    for (const CollectionLayoutAttributes &element : elements) {
        if (element.isItem())
            row = std::max(row, element.frame.height());
    }
    if (row > 0)
        elements = layout_->elementsInRect(visible.adjusted(0, 0, 0, row));

    std::unordered_set<Key> wantedItems;
    std::set<std::pair<std::string, Key>> wantedElements;
    for (const CollectionLayoutAttributes &element : elements) {
        if (element.isItem())
            wantedItems.insert(keyAt(element.indexPath));
        else
            wantedElements.insert({element.elementKind, sectionKeyAt(element.indexPath.section)});
    }
    // Those leaving go back to their pools first, for those coming to take.
    std::vector<Key> leaving;
    // Reloaded items leave even if they are still wanted, so the data source builds them again.
    for (const auto &[key, live] : liveItems_) {
        if (!wantedItems.contains(key) || reloaded_.contains(key))
            leaving.push_back(key);
    }
    for (Key key : leaving)
        retire(key);
    // The reload marks are used up by this pass.
    reloaded_.clear();
    std::vector<std::pair<std::string, Key>> leavingElements;
    for (const auto &[key, live] : liveElements_) {
        if (!wantedElements.contains(key))
            leavingElements.push_back(key);
    }
    for (const auto &key : leavingElements)
        retireElement(key);

    CollectionViewDataSource *source = dataSource_.get();
    for (const CollectionLayoutAttributes &element : elements) {
        const QRect geometry = viewportFrame(element.frame);
        if (element.isItem()) {
            const Key key = keyAt(element.indexPath);
            // An item that is already live keeps its view. Only its path and geometry are updated,
            // and setGeometry is skipped when nothing moved.
            if (const auto found = liveItems_.find(key); found != liveItems_.end()) {
                found->second.path = element.indexPath;
                QWidget *view = found->second.item->view();
                if (view->geometry() != geometry)
                    view->setGeometry(geometry);
                continue;
            }
            if (source == nullptr)
                continue;
            // The source usually builds the item with makeItem, which may hand back one from the
            // pool.
            std::shared_ptr<CollectionViewItem> item =
                source->itemForRepresentedObjectAtIndexPath(*this, element.indexPath);
            if (item == nullptr)
                continue;
            item->collectionView_ = this;
            QWidget *view = item->view();
            // A new item's view is moved into the viewport; a pooled item's view is already there.
            if (view->parentWidget() != viewport())
                view->setParent(viewport());
            view->setGeometry(geometry);
            // The item's selected look comes from the keys, so it is right from the first frame.
            item->setSelected(selected_.contains(key));
            liveItems_[key] = {item, element.indexPath};
            view->show();
            // The view's size hint is reported as its height. If the layout changes,
            // layoutIfNeeded runs another pass.
            if (layout_->setMeasuredHeight(element.indexPath, view->sizeHint().height()))
                layoutDirty_ = true;
            continue;
        }
        const std::pair<std::string, Key> key{element.elementKind, sectionKeyAt(element.indexPath.section)};
        if (const auto found = liveElements_.find(key); found != liveElements_.end()) {
            found->second.path = element.indexPath;
            if (found->second.view->geometry() != geometry)
                found->second.view->setGeometry(geometry);
            continue;
        }
        if (source == nullptr)
            continue;
        CollectionViewElement *view =
            source->viewForSupplementaryElementOfKind(*this, element.elementKind, element.indexPath);
        if (view == nullptr)
            continue;
        if (view->parentWidget() != viewport())
            view->setParent(viewport());
        view->setGeometry(geometry);
        liveElements_[key] = {view, element.indexPath};
        view->show();
    }
    // Prefetching comes after placement, so the items just made live are skipped.
    placing_ = false;
    schedulePrefetch();
}

void CollectionView::retire(Key key) {
    const auto found = liveItems_.find(key);
    if (found == liveItems_.end())
        return;
    // The item is taken out before its entry is erased, so it stays alive for the rest of this
    // call.
    std::shared_ptr<CollectionViewItem> item = std::move(found->second.item);
    liveItems_.erase(found);
    QWidget *view = item->view();
    view->hide();
    if (item->reuseIdentifier().empty()) {
        // Not made by makeItem: nothing will reuse it; its view goes with it.
        view->setParent(nullptr);
        // The view is detached and the item loses its back pointer; the item is freed when its
        // last owner lets go.
        item->collectionView_ = nullptr;
        return;
    }
    // A pooled item keeps its view hidden in the viewport until makeItem hands it out again.
    itemPool_[item->reuseIdentifier()].push_back(std::move(item));
}

void CollectionView::retireElement(const std::pair<std::string, Key> &key) {
    const auto found = liveElements_.find(key);
    if (found == liveElements_.end())
        return;
    CollectionViewElement *view = found->second.view;
    liveElements_.erase(found);
    view->hide();
    if (view->reuseIdentifier().empty()) {
        // A view without a reuse identifier is deleted once control returns to the event loop.
        view->deleteLater();
        return;
    }
    // Pools are keyed by kind and identifier together, matching registerSupplementaryView.
    elementPool_[{view->elementKind(), view->reuseIdentifier()}].push_back(view);
}

void CollectionView::registerItem(const std::string &identifier, ItemFactory factory) {
    itemFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string &kind, const std::string &identifier,
                                               ElementFactory factory) {
    elementFactories_[{kind, identifier}] = std::move(factory);
}

std::shared_ptr<CollectionViewItem> CollectionView::makeItem(const std::string &identifier, const IndexPath &) {
    std::vector<std::shared_ptr<CollectionViewItem>> &pool = itemPool_[identifier];
    // The most recently retired item is reused first. Its highlight is cleared before
    // prepareForReuse runs.
    if (!pool.empty()) {
        std::shared_ptr<CollectionViewItem> item = std::move(pool.back());
        pool.pop_back();
        item->setHighlightState(CollectionViewItemHighlightState::none);
        item->prepareForReuse();
        return item;
    }
    const auto factory = itemFactories_.find(identifier);
    // Making an item whose identifier has no registered factory fails this assertion.
    NSAssert(factory != itemFactories_.end(), "An item was made with an identifier that has no registered item");
    std::shared_ptr<CollectionViewItem> item = factory->second();
    item->reuseIdentifier_ = identifier;
    item->collectionView_ = this;
    // Loads the view now, so the caller gets an item whose view already exists.
    item->view();
    return item;
}

CollectionViewElement *CollectionView::makeSupplementaryView(const std::string &kind, const std::string &identifier,
                                                             const IndexPath &) {
    std::vector<CollectionViewElement *> &pool = elementPool_[{kind, identifier}];
    if (!pool.empty()) {
        CollectionViewElement *view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    const auto factory = elementFactories_.find({kind, identifier});
    NSAssert(factory != elementFactories_.end(),
             "A supplementary view was made with a kind and identifier that have no registered view");
    CollectionViewElement *view = factory->second();
    view->elementKind_ = kind;
    view->reuseIdentifier_ = identifier;
    // A new element waits hidden in the viewport until place() positions and shows it.
    view->setParent(viewport());
    view->hide();
    return view;
}

std::shared_ptr<CollectionViewItem> CollectionView::itemAtIndexPath(const IndexPath &path) {
    // Only placed items are found: an item in range that is off screen gives nullptr.
    layoutIfNeeded();
    if (path.section < 0 || path.section >= static_cast<int>(counts_.size()) || path.item < 0 ||
        path.item >= counts_[path.section])
        return nullptr;
    const auto found = liveItems_.find(keyAt(path));
    return found != liveItems_.end() ? found->second.item : nullptr;
}

CollectionViewElement *CollectionView::supplementaryView(const std::string &kind, const IndexPath &path) {
    layoutIfNeeded();
    if (path.section < 0 || path.section >= static_cast<int>(counts_.size()))
        return nullptr;
    const auto found = liveElements_.find({kind, sectionKeyAt(path.section)});
    return found != liveElements_.end() ? found->second.view : nullptr;
}

std::optional<IndexPath> CollectionView::indexPathForItem(const CollectionViewItem &item) {
    layoutIfNeeded();
    // This is a linear search through the live items.
    for (const auto &[key, live] : liveItems_) {
        if (live.item.get() == &item)
            return live.path;
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(QPointF point) {
    layoutIfNeeded();
    if (layout_ == nullptr)
        return std::nullopt;
    // The point is in viewport coordinates; adding the scroll offset turns it into content
    // coordinates.
    return layout_->indexPathForItemAtPoint(point + visibleRect().topLeft());
}

std::set<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    std::set<IndexPath> paths;
    const QRectF visible = visibleRect();
    for (const auto &[key, live] : liveItems_) {
        // The frame is checked because the live items include the extra row below the visible
        // area.
        if (layout_->frameForItem(live.path).intersects(visible))
            paths.insert(live.path);
    }
    return paths;
}

std::optional<QRectF> CollectionView::frameForItem(const IndexPath &path) {
    layoutIfNeeded();
    if (layout_ == nullptr || path.section < 0 || path.section >= static_cast<int>(counts_.size()) || path.item < 0 ||
        path.item >= counts_[path.section])
        return std::nullopt;
    return layout_->frameForItem(path);
}

void CollectionView::scrollToItems(const std::set<IndexPath> &paths, CollectionViewScrollPosition position) {
    QRectF frame;
    for (const IndexPath &path : paths) {
        if (const std::optional<QRectF> item = frameForItem(path))
            frame = frame.united(*item);
    }
    // Nothing is done when no path had a frame or the position is none. Only the vertical scroll
    // changes.
    if (frame.isNull() || position == CollectionViewScrollPosition::none)
        return;
    const QRectF visible = visibleRect();
    double top = visible.top();
    switch (position) {
    case CollectionViewScrollPosition::top: top = frame.top(); break;
    case CollectionViewScrollPosition::centeredVertically: top = frame.center().y() - visible.height() / 2; break;
    case CollectionViewScrollPosition::bottom: top = frame.bottom() - visible.height(); break;
    // Moves only when the frame lies partly outside, and only as far as needed. With the view at 0
    // to 600 and a frame at 650 to 700, the view scrolls to 100.
    case CollectionViewScrollPosition::nearestHorizontalEdge:
        if (frame.top() < visible.top())
            top = frame.top();
        else if (frame.bottom() > visible.bottom())
            top = frame.bottom() - visible.height();
        break;
    case CollectionViewScrollPosition::none: break;
    }
    verticalScrollBar()->setValue(static_cast<int>(std::lround(top)));
}

void CollectionView::scrollContentsBy(int dx, int dy) {
    // The viewport is shifted in pixels, then the items are placed again unless this scroll came
    // from a placement.
    viewport()->scroll(dx, dy);
    placementDirty_ = true;
    if (!placing_)
        layoutIfNeeded();
}

void CollectionView::schedulePrefetch() {
    // Several placements in one turn of the event loop lead to a single prefetch.
    if (prefetchDataSource_.get() == nullptr || prefetchScheduled_)
        return;
    prefetchScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        prefetchScheduled_ = false;
        prefetch();
    });
}

void CollectionView::prefetch() {
    CollectionViewPrefetching *prefetching = prefetchDataSource_.get();
    if (prefetching == nullptr || layout_ == nullptr)
        return;
    syncContent();
    const QRectF visible = visibleRect();
    std::vector<IndexPath> paths;
    for (const CollectionLayoutAttributes &element :
         layout_->elementsInRect(visible.adjusted(0, -visible.height(), 0, visible.height()))) {
        if (!element.isItem())
            continue;
        const Key key = keyAt(element.indexPath);
        if (!liveItems_.contains(key) && prefetched_.insert(key).second)
            paths.push_back(element.indexPath);
    }
    std::sort(paths.begin(), paths.end());
    if (!paths.empty())
        prefetching->prefetchItems(*this, paths);
}

bool CollectionView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Resize) {
        // Layouts depend on the viewport's size, so a resize prepares the layout again.
        layoutDirty_ = true;
        scheduleLayout();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CollectionView::paintEvent(QPaintEvent *) {
    // Only a drop before an item draws a line here; a drop on an item is shown by the item's
    // highlight.
    if (!dropTarget_ || dropTarget_->second != CollectionViewDropOperation::before || layout_ == nullptr)
        return;
    // The insertion point: before the item, or after the section's last item.
    const auto [path, operation] = *dropTarget_;
    QRectF frame;
    bool after = false;
    // A path past the section's last item draws the line after that last item. A section that is
    // out of range or empty draws nothing.
    if (path.section < static_cast<int>(counts_.size()) && path.item < counts_[path.section]) {
        frame = layout_->frameForItem(path);
    } else if (path.section < static_cast<int>(counts_.size()) && counts_[path.section] > 0) {
        frame = layout_->frameForItem({path.section, counts_[path.section] - 1});
        after = true;
    } else {
        return;
    }
    const QRect rect = viewportFrame(frame);
    // A frame more than twice as wide as it is tall gets the line across its top or bottom. Any
    // other frame gets it down its left or right side.
    const bool vertical = frame.width() > frame.height() * 2;
    QPainter painter(viewport());
    painter.setPen(QPen(QApplication::palette().highlight().color(), 2));
    if (vertical) {
        const int y = after ? rect.bottom() + 1 : rect.top();
        painter.drawLine(rect.left(), y, rect.right(), y);
    } else {
        const int x = after ? rect.right() + 1 : rect.left();
        painter.drawLine(x, rect.top(), x, rect.bottom());
    }
}

// The selection.

std::set<IndexPath> CollectionView::pathsOfKeys(const std::unordered_set<Key> &keys) {
    std::set<IndexPath> paths;
    for (Key key : keys) {
        if (const std::optional<IndexPath> path = pathOfKey(key))
            paths.insert(*path);
    }
    return paths;
}

std::set<IndexPath> CollectionView::selectionIndexPaths() {
    syncContent();
    // Items ask for it as they are placed, each of them: it is worked out once per change.
    if (!selectionPaths_)
        selectionPaths_ = pathsOfKeys(selected_);
    return *selectionPaths_;
}

void CollectionView::setSelectionIndexPaths(const std::set<IndexPath> &paths) {
    syncContent();
    std::unordered_set<Key> keys;
    for (const IndexPath &path : paths) {
        // Paths outside the current counts are dropped without notice.
        if (path.section >= 0 && path.section < static_cast<int>(counts_.size()) && path.item >= 0 &&
            path.item < counts_[path.section])
            keys.insert(keyAt(path));
    }
    changeSelection(std::move(keys));
}

void CollectionView::selectItems(const std::set<IndexPath> &paths, CollectionViewScrollPosition position) {
    std::set<IndexPath> selection = selectionIndexPaths();
    selection.insert(paths.begin(), paths.end());
    setSelectionIndexPaths(selection);
    scrollToItems(paths, position);
}

void CollectionView::deselectItems(const std::set<IndexPath> &paths) {
    std::set<IndexPath> selection = selectionIndexPaths();
    for (const IndexPath &path : paths)
        selection.erase(path);
    setSelectionIndexPaths(selection);
}

foundation::ObserverToken CollectionView::observeSelection(std::function<void()> observer) {
    return selectionObservers_.addObserver(
        selectionChanged, nullptr, [observer = std::move(observer)](const foundation::Notification &) { observer(); });
}

void CollectionView::changeSelection(std::unordered_set<Key> keys) {
    // An unchanged selection posts nothing.
    if (keys == selected_)
        return;
    std::unordered_set<Key> old = std::exchange(selected_, std::move(keys));
    selectionPaths_.reset();
    // Only live items whose selected state actually flipped are told.
    for (const auto &[key, live] : liveItems_) {
        const bool now = selected_.contains(key);
        if (old.contains(key) != now)
            live.item->setSelected(now);
    }
    selectionObservers_.post(selectionChanged);
}

void CollectionView::changeSelectionAsUser(std::set<IndexPath> select, std::set<IndexPath> deselect) {
    CollectionViewDelegate *delegate = delegate_.get();
    // The delegate may narrow both sets. If both end up empty, nothing changes and no delegate
    // callback runs.
    if (delegate != nullptr && !deselect.empty())
        deselect = delegate->shouldDeselectItems(*this, deselect);
    if (delegate != nullptr && !select.empty())
        select = delegate->shouldSelectItems(*this, select);
    if (select.empty() && deselect.empty())
        return;
    std::set<IndexPath> selection = selectionIndexPaths();
    for (const IndexPath &path : deselect)
        selection.erase(path);
    selection.insert(select.begin(), select.end());
    setSelectionIndexPaths(selection);
    // The delegate is fetched again after the change, because observers ran in between and it is
    // held weakly.
    if ((delegate = delegate_.get()) != nullptr && !deselect.empty())
        delegate->didDeselectItems(*this, deselect);
    if ((delegate = delegate_.get()) != nullptr && !select.empty())
        delegate->didSelectItems(*this, select);
}

void CollectionView::selectItemOnUsersBehalf(const IndexPath &path, CollectionViewScrollPosition position) {
    const std::set<IndexPath> current = selectionIndexPaths();
    CollectionViewDelegate *delegate = delegate_.get();
    // Without a delegate, everything selected is deselected and the path is selected. The anchor
    // and cursor move to the path even if the delegate refused it.
    const std::set<IndexPath> deselect = delegate != nullptr ? delegate->shouldDeselectItems(*this, current) : current;
    const std::set<IndexPath> select =
        delegate != nullptr ? delegate->shouldSelectItems(*this, {path}) : std::set{path};
    std::set<IndexPath> selection = current;
    for (const IndexPath &gone : deselect)
        selection.erase(gone);
    selection.insert(select.begin(), select.end());
    setSelectionIndexPaths(selection);
    anchor_ = cursor_ = keyAt(path);
    // Scrolls to the whole resulting selection, not only to the new path.
    scrollToItems(selection, position);
    if ((delegate = delegate_.get()) != nullptr && !deselect.empty())
        delegate->didDeselectItems(*this, deselect);
    if ((delegate = delegate_.get()) != nullptr && !select.empty())
        delegate->didSelectItems(*this, select);
}

std::set<IndexPath> CollectionView::pathsBetween(const IndexPath &from, const IndexPath &to) {
    // The range is inclusive in index-path order and crosses sections. From {0,3} to {1,1}, with
    // five items in section 0, it is {0,3}, {0,4}, {1,0}, {1,1}.
    const IndexPath first = std::min(from, to);
    const IndexPath last = std::max(from, to);
    std::set<IndexPath> paths;
    for (int section = first.section; section <= last.section; ++section) {
        const int begin = section == first.section ? first.item : 0;
        const int end = section == last.section ? last.item : counts_[section] - 1;
        for (int item = begin; item <= end; ++item)
            paths.insert({section, item});
    }
    return paths;
}

void CollectionView::selectAll(Object *) {
    // Select All needs a selectable view that allows multiple selection.
    if (!selectable_ || !allowsMultipleSelection_)
        return;
    syncContent();
    std::set<IndexPath> all;
    for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
        for (int item = 0; item < counts_[section]; ++item)
            all.insert({section, item});
    }
    // Only the paths not already selected are passed on, so the delegate is asked about the
    // additions only.
    for (const IndexPath &path : selectionIndexPaths())
        all.erase(path);
    changeSelectionAsUser(all, {});
}

void CollectionView::deselectAll(Object *) {
    changeSelectionAsUser({}, selectionIndexPaths());
}

// Keys and the arrows.

void CollectionView::keyPressEvent(QKeyEvent *event) {
    cancelPendingEdit();
    // handled_ starts true; keyDown clears it for keys it leaves to the key bindings, and the
    // event is then ignored and travels on.
    handled_ = true;
    keyDown(Event::fromKeyEvent(*event, window()));
    event->setAccepted(handled_);
}

void CollectionView::keyDown(const Event &event) {
    const std::string &characters = event.characters();
    // Return goes to the main menu's key equivalents rather than to the selection.
    if (characters == "\r") {
        KeyBindings::performMainMenuKeyEquivalent(window(), event);
        return;
    }
    if (characters == " ") {
        // Space extends a type-select that is still in progress; otherwise it goes to the main
        // menu like Return.
        if (typeSelectHandler_ && typeSelect_.isPending())
            insertText(characters);
        else
            KeyBindings::performMainMenuKeyEquivalent(window(), event);
        return;
    }
    switch (event.keyCode()) {
    case Qt::Key_PageUp: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); return;
    case Qt::Key_PageDown: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
    case Qt::Key_Home: verticalScrollBar()->setValue(verticalScrollBar()->minimum()); return;
    case Qt::Key_End: verticalScrollBar()->setValue(verticalScrollBar()->maximum()); return;
    default: break;
    }
    // To the key bindings, which send it back up the chain as moveUp:, insertText: and the like.
    handled_ = false;
}

bool CollectionView::insertText(const std::string &text) {
    if (!typeSelectHandler_)
        return false;
    // typeSelect_ gathers the typed text, and the handler maps the whole string to a path, which
    // is then selected and centred.
    const std::string whole = typeSelect_.insertText(text);
    if (const std::optional<IndexPath> path = typeSelectHandler_(whole))
        selectItemOnUsersBehalf(*path, CollectionViewScrollPosition::centeredVertically);
    return true;
}

void CollectionView::moveUp(Object *sender) {
    moveSelection(Direction::up, sender, false);
}

void CollectionView::moveDown(Object *sender) {
    moveSelection(Direction::down, sender, false);
}

void CollectionView::moveLeft(Object *sender) {
    moveSelection(Direction::left, sender, false);
}

void CollectionView::moveRight(Object *sender) {
    moveSelection(Direction::right, sender, false);
}

void CollectionView::passUpTheChain(const Selector &action, Object *sender) {
    // Offers the action to each responder after this view; the first that performs it ends the
    // search.
    for (Responder *responder : ActionRouter::chain(nextResponder())) {
        if (responder->tryToPerform(action, sender))
            return;
    }
}

void CollectionView::moveSelection(Direction direction, Object *sender, bool extending) {
    layoutIfNeeded();
    const bool sideways = direction == Direction::left || direction == Direction::right;
    // Rebuilds the action's name: left with extending gives "moveLeftAndModifySelection:".
    const Selector action = std::string(direction == Direction::up     ? "moveUp"
                                        : direction == Direction::down ? "moveDown"
                                        : direction == Direction::left ? "moveLeft"
                                                                       : "moveRight") +
                            (extending ? "AndModifySelection:" : ":");
    if (layout_ == nullptr) {
        // Without a layout, sideways moves go up the chain and up or down moves are dropped.
        if (sideways)
            passUpTheChain(action, sender);
        return;
    }
    const std::set<IndexPath> selection = selectionIndexPaths();
    // The move starts from the cursor while it is still selected, otherwise from the last selected
    // path.
    std::optional<IndexPath> from = cursor_ ? pathOfKey(*cursor_) : std::nullopt;
    if (!from || !selection.contains(*from))
        from = selection.empty() ? std::nullopt : std::optional<IndexPath>(*selection.rbegin());
    if (!from) {
        // Into an empty selection: the first item of the first section that has one, or the last of the last.
        const bool backwards = direction == Direction::up || direction == Direction::left;
        // Up or left starts from the last item of the last non-empty section; down or right from
        // the first item of the first non-empty one.
        std::optional<IndexPath> target;
        for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
            const int at = backwards ? static_cast<int>(counts_.size()) - 1 - section : section;
            if (counts_[at] > 0) {
                target = IndexPath{at, backwards ? counts_[at] - 1 : 0};
                break;
            }
        }
        // A sideways move into an empty selection goes up the chain when the target has no
        // neighbour on either side, as in a single column.
        if (sideways && target && !neighbour(*target, backwards ? Direction::right : Direction::left) &&
            !neighbour(*target, backwards ? Direction::left : Direction::right)) {
            passUpTheChain(action, sender);
            return;
        }
        if (target && selectable_)
            selectItemOnUsersBehalf(*target, CollectionViewScrollPosition::nearestHorizontalEdge);
        return;
    }
    const std::optional<IndexPath> target = neighbour(*from, direction);
    if (!target) {
        if (sideways)
            passUpTheChain(action, sender);
        return;
    }
    if (!selectable_)
        return;
    // Extending keeps the anchor and makes the selection exactly the range from the anchor to the
    // target.
    const bool extend = extending && allowsMultipleSelection_;
    std::optional<IndexPath> anchor = anchor_ ? pathOfKey(*anchor_) : std::nullopt;
    if (extend && anchor) {
        const std::set<IndexPath> range = pathsBetween(*anchor, *target);
        std::set<IndexPath> select;
        std::set<IndexPath> deselect;
        std::set_difference(range.begin(), range.end(), selection.begin(), selection.end(),
                            std::inserter(select, select.end()));
        std::set_difference(selection.begin(), selection.end(), range.begin(), range.end(),
                            std::inserter(deselect, deselect.end()));
        changeSelectionAsUser(select, deselect);
    } else {
        std::set<IndexPath> deselect = selection;
        deselect.erase(*target);
        changeSelectionAsUser(selection.contains(*target) ? std::set<IndexPath>() : std::set{*target}, deselect);
        // A plain move also moves the anchor to the target.
        anchor_ = keyAt(*target);
    }
    cursor_ = keyAt(*target);
    scrollToItems({*target}, CollectionViewScrollPosition::nearestHorizontalEdge);
}

std::optional<IndexPath> CollectionView::neighbour(const IndexPath &from, Direction direction) {
    const QRectF frame = layout_->frameForItem(from);
    const QSizeF content = layout_->contentSize();
    std::optional<IndexPath> best;
    double bestDistance = 0;
    auto consider = [&](const CollectionLayoutAttributes &element, double distance) {
        if (!best || distance < bestDistance) {
            best = element.indexPath;
            bestDistance = distance;
        }
    };
    if (direction == Direction::left || direction == Direction::right) {
        // The search band is the item's own row, narrowed by a point at the top and bottom so that
        // rows merely touching its edges are left out, and at least 0.5 high.
        const QRectF band(0, frame.top() + 1, content.width(), std::max(frame.height() - 2, 0.5));
        for (const CollectionLayoutAttributes &element : layout_->elementsInRect(band)) {
            if (!element.isItem() || element.indexPath == from)
                continue;
            // With half a point of tolerance, the nearest item by horizontal gap on the chosen
            // side wins.
            if (direction == Direction::left && element.frame.right() <= frame.left() + 0.5)
                consider(element, frame.left() - element.frame.right());
            else if (direction == Direction::right && element.frame.left() >= frame.right() - 0.5)
                consider(element, element.frame.left() - frame.right());
        }
        return best;
    }
    // Up and down: the nearest row beyond the item, and in it the item nearest across.
    const double step = std::max(200.0, static_cast<double>(viewport()->height()));
    // Searches in windows of at least 200 points, or the viewport's height, moving away from the
    // item. The first window holding items beyond it gives the row edge nearest the item; within
    // that row, the item whose centre is closest across wins.
    const bool down = direction == Direction::down;
    for (double edge = down ? frame.bottom() : frame.top(); down ? edge < content.height() : edge > 0;
         edge += down ? step : -step) {
        // Going down, the window runs from the edge to the edge plus the step; going up, from the
        // edge minus the step to the edge.
        const QRectF window(0, down ? edge : edge - step, content.width(), step);
        std::optional<double> row;
        for (const CollectionLayoutAttributes &element : layout_->elementsInRect(window)) {
            if (!element.isItem() || element.indexPath == from)
                continue;
            if (down && element.frame.top() >= frame.bottom() - 0.5)
                row = row ? std::min(*row, element.frame.top()) : element.frame.top();
            else if (!down && element.frame.bottom() <= frame.top() + 0.5)
                row = row ? std::max(*row, element.frame.bottom()) : element.frame.bottom();
        }
        if (!row)
            continue;
        for (const CollectionLayoutAttributes &element : layout_->elementsInRect(window)) {
            if (!element.isItem() || std::abs((down ? element.frame.top() : element.frame.bottom()) - *row) > 0.5)
                continue;
            consider(element, std::abs(element.frame.center().x() - frame.center().x()));
        }
        return best;
    }
    // The search reached the content's end without finding a row.
    return std::nullopt;
}

// The mouse and the contextual menu.

QPointF CollectionView::contentPoint(const Event &event) const {
    QWidget *window = event.window() != nullptr ? event.window() : this->window();
    // The event's location in its window is turned into viewport coordinates, then into content
    // coordinates.
    return viewport()->mapFrom(window, event.locationInWindow()) + visibleRect().topLeft();
}

void CollectionView::mousePressEvent(QMouseEvent *event) {
    layoutIfNeeded();
    cancelPendingEdit();
    // The candidate recorded by validateProposedFirstResponder just before this press is used
    // once.
    const std::optional<EditCandidate> candidate = std::exchange(editCandidate_, std::nullopt);
    const Event appKitEvent = Event::fromMouseEvent(*event, viewport());
    clickedIndexPath_ = layout_ != nullptr ? layout_->indexPathForItemAtPoint(contentPoint(appKitEvent)) : std::nullopt;
    // An edit is pending only when a single press lands on the candidate's own item; a
    // double-click press never starts one.
    if (candidate && event->type() == QEvent::MouseButtonPress && clickedIndexPath_ &&
        keyAt(*clickedIndexPath_) == candidate->key)
        pendingEdit_ = candidate->field;
    if (event->button() == Qt::RightButton)
        rightMouseDown(appKitEvent);
    else
        mouseDown(appKitEvent);
    event->accept();
}

void CollectionView::mouseDoubleClickEvent(QMouseEvent *event) {
    // AppKit has no double-click event: the second press is a mouse-down whose click count is 2.
    mousePressEvent(event);
}

void CollectionView::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(Event::fromMouseEvent(*event, viewport()));
    event->accept();
}

void CollectionView::mouseReleaseEvent(QMouseEvent *event) {
    const Event appKitEvent = Event::fromMouseEvent(*event, viewport());
    if (event->button() == Qt::RightButton)
        rightMouseUp(appKitEvent);
    else
        mouseUp(appKitEvent);
    // While the context menu is open, the clicked path is kept so its actions can read it; the
    // menu's close handler clears it.
    if (!menuOpen_)
        clickedIndexPath_.reset();
    if (pendingEdit_ != nullptr && event->button() == Qt::LeftButton)
        editTimer_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    event->accept();
}

bool CollectionView::validateProposedFirstResponder(Responder &responder, const Event &event) {
    auto *widget = dynamic_cast<QWidget *>(&responder);
    const std::optional<Key> key = widget != nullptr ? keyOfItemHolding(widget) : std::nullopt;
    if (!key)
        return true;
    // Widgets inside items never become first responder on a press. A plain single click on the
    // only selected item records that field as an edit candidate.
    constexpr EventModifierFlags modifiers =
        EventModifier::shift | EventModifier::control | EventModifier::option | EventModifier::command;
    // Asked before the press reaches the view: the selection is still what the press finds.
    if (event.type() == EventType::leftMouseDown && event.clickCount() == 1 &&
        (event.modifierFlags() & modifiers) == 0 && selected_.size() == 1 && selected_.contains(*key))
        editCandidate_ = EditCandidate{widget, *key};
    return false;
}

std::optional<CollectionView::Key> CollectionView::keyOfItemHolding(const QWidget *widget) {
    // Walks up to the viewport's direct child, then matches it against the live items' loaded
    // views.
    while (widget != nullptr && widget->parentWidget() != viewport())
        widget = widget->parentWidget();
    if (widget == nullptr)
        return std::nullopt;
    for (const auto &[key, live] : liveItems_) {
        // isViewLoaded is checked first, so matching never makes an item load its view.
        if (live.item->isViewLoaded() && live.item->view() == widget)
            return key;
    }
    return std::nullopt;
}

void CollectionView::cancelPendingEdit() {
    editTimer_->stop();
    pendingEdit_ = nullptr;
}

void CollectionView::beginPendingEdit() {
    QWidget *field = std::exchange(pendingEdit_, nullptr);
    auto *responder = dynamic_cast<Responder *>(field);
    // The field may have been hidden or reused before the timer fired.
    if (responder == nullptr || !field->isVisible())
        return;
    // Still on the one selected item: the selection may have changed by the keys or by code meanwhile.
    const std::optional<Key> key = keyOfItemHolding(field);
    if (!key || selected_.size() != 1 || !selected_.contains(*key))
        return;
    Window *window = Window::of(this);
    if (window == nullptr || !window->makeFirstResponder(responder))
        return;
    // Editing starts with the whole text selected, so that typing replaces it (the caret would otherwise sit
    // after the text, where the field's value left it); the arrows and a click into the field place the caret.
    if (auto *text = dynamic_cast<QLineEdit *>(field))
        text->selectAll();
}

void CollectionView::mouseDown(const Event &event) {
    setFocus(Qt::MouseFocusReason);
    const std::optional<IndexPath> path = clickedIndexPath_;
    // A double-click with a handler only calls the handler: the selection and press tracking are
    // left as they are.
    if (event.clickCount() == 2 && path && doubleClickHandler_) {
        doubleClickHandler_(*path);
        return;
    }
    pressedPath_ = path;
    pressPoint_ = contentPoint(event);
    selectOnRelease_ = false;
    if (!selectable_)
        return;
    const std::set<IndexPath> selection = selectionIndexPaths();
    if (!path) {
        // A click on empty space clears the selection unless Command or Shift is held.
        if ((event.modifierFlags() & (EventModifier::command | EventModifier::shift)) == 0)
            changeSelectionAsUser({}, selection);
        return;
    }
    const bool command = (event.modifierFlags() & EventModifier::command) != 0;
    const bool shift = (event.modifierFlags() & EventModifier::shift) != 0;
    const std::optional<IndexPath> anchor = anchor_ ? pathOfKey(*anchor_) : std::nullopt;
    // Command toggles the clicked item and moves the anchor to it.
    if (command && allowsMultipleSelection_) {
        if (selection.contains(*path))
            changeSelectionAsUser({}, {*path});
        else
            changeSelectionAsUser({*path}, {});
        anchor_ = keyAt(*path);
    } else if (shift && allowsMultipleSelection_ && anchor) {
        std::set<IndexPath> select;
        const std::set<IndexPath> range = pathsBetween(*anchor, *path);
        std::set_difference(range.begin(), range.end(), selection.begin(), selection.end(),
                            std::inserter(select, select.end()));
        changeSelectionAsUser(select, {});
    } else if (selection.contains(*path) && selection.size() > 1) {
        // The selection may be about to be dragged: the click narrows it at the release.
        selectOnRelease_ = true;
        // The anchor moves at once; the deselection waits for mouseUp, so that a drag can take the
        // whole selection.
        anchor_ = keyAt(*path);
    } else {
        std::set<IndexPath> deselect = selection;
        deselect.erase(*path);
        changeSelectionAsUser(selection.contains(*path) ? std::set<IndexPath>() : std::set{*path}, deselect);
        anchor_ = keyAt(*path);
    }
    cursor_ = keyAt(*path);
}

void CollectionView::mouseDragged(const Event &event) {
    if (!pressedPath_ || dragging_)
        return;
    // A drag starts only after the pointer has moved startDragDistance, measured as a Manhattan
    // length.
    if ((contentPoint(event) - pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    // A drag cancels any pending inline edit.
    pendingEdit_ = nullptr;
    const std::set<IndexPath> selection = selectionIndexPaths();
    // Dragging a selected item drags the whole selection; dragging an unselected item drags just
    // that item and leaves the selection alone.
    const std::set<IndexPath> paths = selection.contains(*pressedPath_) ? selection : std::set{*pressedPath_};
    pressedPath_.reset();
    selectOnRelease_ = false;
    CollectionViewDelegate *delegate = delegate_.get();
    if (delegate == nullptr || !delegate->canDragItems(*this, paths, event))
        return;
    beginDrag(paths, event);
}

void CollectionView::mouseUp(const Event &) {
    // The narrowing deferred by mouseDown happens only if no drag took the press.
    if (selectOnRelease_ && pressedPath_) {
        std::set<IndexPath> deselect = selectionIndexPaths();
        deselect.erase(*pressedPath_);
        changeSelectionAsUser({}, deselect);
    }
    selectOnRelease_ = false;
    pressedPath_.reset();
}

void CollectionView::rightMouseDown(const Event &) {}

void CollectionView::rightMouseUp(const Event &) {}

std::shared_ptr<Menu> CollectionView::menuForEvent(const Event &) {
    return menu_;
}

void CollectionView::willOpenMenu(Menu &, const Event &) {}

void CollectionView::didCloseMenu(Menu &, const Event &) {}

void CollectionView::contextMenuEvent(QContextMenuEvent *event) {
    // The menu is chosen from Application's current event rather than from the Qt context-menu
    // event.
    const Event appKitEvent = Application::shared().currentEvent();
    std::shared_ptr<Menu> menu = menuForEvent(appKitEvent);
    if (menu == nullptr) {
        event->ignore();
        return;
    }
    willOpenMenu(*menu, appKitEvent);
    menuOpen_ = true;
    QPointer<CollectionView> self(this);
    std::weak_ptr<Menu> weakMenu = menu;
    // The menu's chosen action runs before this, so it still finds the clicked index path.
    menu->popUpContextMenu(event->globalPos(), this, [self, weakMenu, appKitEvent] {
        if (self == nullptr)
            return;
        if (std::shared_ptr<Menu> closed = weakMenu.lock())
            self->didCloseMenu(*closed, appKitEvent);
        // Closing the menu, whether or not an item was chosen, clears the clicked path.
        self->menuOpen_ = false;
        self->clickedIndexPath_.reset();
    });
    event->accept();
}

void CollectionView::wheelEvent(QWheelEvent *event) {
    if (layout_ != nullptr) {
        const QPointF delta =
            event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0 * 40.0 : QPointF(event->pixelDelta());
        if (layout_->wheel(event->position() + visibleRect().topLeft(), delta)) {
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

// Drag and drop.

void CollectionView::registerForDraggedTypes(std::vector<PasteboardType> types) {
    draggedTypes_ = std::move(types);
    // Drops are accepted only while some type is registered.
    viewport()->setAcceptDrops(!draggedTypes_.empty());
}

void CollectionView::setDraggingSourceOperationMask(DragOperation mask, bool forLocal) {
    (forLocal ? localMask_ : outsideMask_) = mask;
}

DragOperation CollectionView::sourceOperationMask(DraggingSession &, DraggingContext context) {
    return context == DraggingContext::withinApplication ? localMask_ : outsideMask_;
}

std::shared_ptr<DraggingSession> CollectionView::draggingSessionForItems(const std::set<IndexPath> &paths,
                                                                         const Event &event) {
    CollectionViewDelegate *delegate = delegate_.get();
    if (delegate == nullptr)
        return nullptr;
    layoutIfNeeded();
    std::vector<DraggingItem> items;
    for (const IndexPath &path : paths) {
        std::optional<PasteboardItem> written = delegate->pasteboardWriterForItem(*this, path);
        if (!written || !frameForItem(path))
            continue;
        // In the view's coordinates (the drag's source is the view, which drop targets recognise).
        const QRectF frame = layout_->frameForItem(path).translated(-visibleRect().topLeft() + viewport()->pos());
        Image image;
        if (std::shared_ptr<CollectionViewItem> item = itemAtIndexPath(path)) {
            // The drag image is the item's dragging components, painted into a transparent picture
            // the size of its frame. Items not currently placed get no image.
            QImage picture(frame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            for (const DraggingImageComponent &component : item->draggingImageComponents())
                painter.drawImage(component.frame, component.contents.qimage());
            painter.end();
            image = Image(picture);
        }
        items.push_back({std::move(*written), frame, image});
    }
    // Without any writable, laid-out item there is no session and so no drag.
    if (items.empty())
        return nullptr;
    std::shared_ptr<DraggingSession> session = DraggingSession::make(std::move(items));
    QWidget *window = event.window() != nullptr ? event.window() : this->window();
    delegate->draggingSessionWillBegin(*this, *session, window->mapToGlobal(event.locationInWindow()), paths);
    return session;
}

void CollectionView::beginDrag(const std::set<IndexPath> &paths, const Event &event) {
    std::shared_ptr<DraggingSession> session = draggingSessionForItems(paths, event);
    if (session == nullptr)
        return;
    // dragging_ blocks new drags while the session runs. The view may be deleted during the run,
    // so the flag is reset only if the QPointer survives.
    dragging_ = true;
    QPointer<CollectionView> self(this);
    session->run(this, event, this);
    if (self != nullptr)
        dragging_ = false;
}

std::optional<std::pair<IndexPath, CollectionViewDropOperation>> CollectionView::proposedDrop(QPointF point) {
    if (const std::optional<IndexPath> path = layout_->indexPathForItemAtPoint(point)) {
        const QRectF frame = layout_->frameForItem(*path);
        const bool vertical = frame.width() > frame.height() * 2;
        // The fraction is measured down the frame when it is more than twice as wide as tall,
        // across it otherwise. The first quarter drops before the item, the last quarter before
        // the next item, and the middle onto it: x 80 in a 100-wide frame gives 0.8, a drop before
        // the next item.
        const double fraction =
            vertical ? (point.y() - frame.top()) / frame.height() : (point.x() - frame.left()) / frame.width();
        if (fraction < 0.25)
            return std::make_pair(*path, CollectionViewDropOperation::before);
        if (fraction > 0.75)
            return std::make_pair(IndexPath{path->section, path->item + 1}, CollectionViewDropOperation::before);
        return std::make_pair(*path, CollectionViewDropOperation::on);
    }
    // Off the items, the drop goes after the last section's last item, or to {0, 0} when there are
    // no sections.
    if (counts_.empty())
        return std::make_pair(IndexPath{0, 0}, CollectionViewDropOperation::before);
    const int last = static_cast<int>(counts_.size()) - 1;
    return std::make_pair(IndexPath{last, counts_[last]}, CollectionViewDropOperation::before);
}

void CollectionView::showDropTarget(std::optional<std::pair<IndexPath, CollectionViewDropOperation>> target) {
    std::shared_ptr<CollectionViewItem> aimed;
    // Only a drop onto an item highlights it, and only if that item is currently placed.
    if (target && target->second == CollectionViewDropOperation::on)
        aimed = itemAtIndexPath(target->first);
    std::shared_ptr<CollectionViewItem> previous = dropTargetItem_.lock();
    if (previous != aimed) {
        if (previous != nullptr)
            previous->setHighlightState(CollectionViewItemHighlightState::none);
        if (aimed != nullptr)
            aimed->setHighlightState(CollectionViewItemHighlightState::asDropTarget);
        dropTargetItem_ = aimed;
    }
    dropTarget_ = std::move(target);
    viewport()->update();
}

void CollectionView::dragEnterEvent(QDragEnterEvent *event) {
    if (!offersDraggedType(*event->mimeData(), draggedTypes_)) {
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    // Entering is accepted whatever this place allows: the moves that follow decide.
    event->accept();
}

void CollectionView::dragMoveEvent(QDragMoveEvent *event) {
    layoutIfNeeded();
    CollectionViewDelegate *delegate = delegate_.get();
    if (layout_ == nullptr || delegate == nullptr || !offersDraggedType(*event->mimeData(), draggedTypes_)) {
        showDropTarget(std::nullopt);
        event->ignore();
        return;
    }
    const DraggingInfo info(*event, viewport());
    std::optional<std::pair<IndexPath, CollectionViewDropOperation>> proposal =
        proposedDrop(event->position() + visibleRect().topLeft());
    // proposedDrop returns a proposal on every path, so it is read directly.
    const DragOperation operation = delegate->validateDrop(*this, info, proposal->first, proposal->second);
    // The delegate's operations are cut down to what the drag's source allows. If nothing is left,
    // the drop target is hidden.
    const Qt::DropActions actions = dropActionsForOperations(operation) & event->possibleActions();
    if (actions == Qt::IgnoreAction) {
        showDropTarget(std::nullopt);
        event->ignore();
        return;
    }
    showDropTarget(proposal);
    event->setDropAction(preferredDropAction(actions));
    event->accept();
}

void CollectionView::dragLeaveEvent(QDragLeaveEvent *) {
    showDropTarget(std::nullopt);
}

void CollectionView::dropEvent(QDropEvent *event) {
    // The drop goes where the last move showed it. The indicator is cleared before the delegate is
    // asked.
    const std::optional<std::pair<IndexPath, CollectionViewDropOperation>> target = dropTarget_;
    showDropTarget(std::nullopt);
    CollectionViewDelegate *delegate = delegate_.get();
    if (!target || delegate == nullptr) {
        event->ignore();
        return;
    }
    const DraggingInfo info(*event, viewport());
    if (delegate->acceptDrop(*this, info, target->first, target->second))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace appkit
