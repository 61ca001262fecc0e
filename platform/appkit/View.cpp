/*
 * Implements View by translating Qt's mouse, enter, leave, hide, context-menu and drag events into
 * the AppKit-style virtual handlers. For mouse events, the base handlers report back that the
 * event went unhandled so it can travel on to the parent widget. Hover state is kept in each
 * view's hovered_ and, across views, in a static list of entered views, so that endHoversAwayFrom
 * can supply the exits Qt never delivers. Context menus open without waiting and report their
 * closing later through a callback. nextValidKeyView walks the Qt focus chain to find the next
 * widget that takes focus by Tab.
 */
#include "platform/appkit/View.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/Window.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace appkit {

namespace {

// The views told of the pointer's entry and not yet of its exit. Main thread only.
std::vector<QPointer<View>> &hoveredViews() {
    // A function-local static built on first use. Its entries are QPointers, so a destroyed view
    // reads null instead of dangling.
    static std::vector<QPointer<View>> views;
    return views;
}

} // namespace

View::View(QWidget *parent) : QWidget(parent) {}

View::~View() {
    // Removes this view and any entries already nulled. mouseExited is not called here, because by
    // now the subclass part of the object is gone.
    if (hovered_)
        std::erase_if(hoveredViews(), [this](const QPointer<View> &view) { return view == nullptr || view == this; });
}

// The base mouse handlers clear handled_. A subclass that does not override a handler, or that
// calls the base one, therefore leaves the Qt event ignored, and Qt offers it to the parent
// widget.
void View::mouseDown(const Event &) {
    handled_ = false;
}

void View::mouseDragged(const Event &) {
    handled_ = false;
}

void View::mouseUp(const Event &) {
    handled_ = false;
}

void View::rightMouseDown(const Event &) {
    handled_ = false;
}

void View::rightMouseUp(const Event &) {
    handled_ = false;
}

void View::mouseEntered(const Event &) {}

void View::mouseExited(const Event &) {}

std::shared_ptr<Menu> View::menuForEvent(const Event &) {
    return menu_;
}

void View::willOpenMenu(Menu &, const Event &) {}

void View::didCloseMenu(Menu &, const Event &) {}

void View::registerForDraggedTypes(std::vector<PasteboardType> types) {
    draggedTypes_ = std::move(types);
    // Drops are accepted only while at least one type is registered; registering an empty list
    // turns them off.
    setAcceptDrops(!draggedTypes_.empty());
}

DragOperation View::draggingEntered(const DraggingInfo &) {
    return DragOperations::none;
}

DragOperation View::draggingUpdated(const DraggingInfo &info) {
    // By default a move answers the same as an entry.
    return draggingEntered(info);
}

void View::draggingExited() {}

bool View::performDragOperation(const DraggingInfo &) {
    return false;
}

bool View::event(QEvent *event) {
    // Only ParentChange is examined. lastWindow_ remembers the window last reported, so a
    // reparenting inside the same window is not reported. A parentless view counts as in no window
    // (null), even though Qt treats it as its own window.
    if (event->type() == QEvent::ParentChange) {
        const QWidget *window = parentWidget() != nullptr ? this->window() : nullptr;
        if (window != lastWindow_) {
            lastWindow_ = window;
            viewWillMoveToWindow(Window::of(window));
        }
    }
    return QWidget::event(event);
}

void View::mousePressEvent(QMouseEvent *event) {
    // handled_ starts true and only the base handlers reset it, so an override that does not call
    // up marks the event accepted.
    handled_ = true;
    const Event appKitEvent = Event::fromMouseEvent(*event, this);
    if (event->button() == Qt::RightButton)
        rightMouseDown(appKitEvent);
    else
        mouseDown(appKitEvent);
    event->setAccepted(handled_);
}

void View::mouseDoubleClickEvent(QMouseEvent *event) {
    // AppKit has no double-click event: the second press is a mouse-down whose click count is 2.
    mousePressEvent(event);
}

void View::mouseMoveEvent(QMouseEvent *event) {
    handled_ = true;
    mouseDragged(Event::fromMouseEvent(*event, this));
    event->setAccepted(handled_);
}

void View::mouseReleaseEvent(QMouseEvent *event) {
    handled_ = true;
    const Event appKitEvent = Event::fromMouseEvent(*event, this);
    if (event->button() == Qt::RightButton)
        rightMouseUp(appKitEvent);
    else
        mouseUp(appKitEvent);
    event->setAccepted(handled_);
}

void View::enterEvent(QEnterEvent *event) {
    // Views the pointer left without a leave event lose their hover before this entry is counted.
    endHoversAwayFrom(event->globalPosition().toPoint());
    // A view already hovered is not entered again, which keeps mouseEntered and mouseExited
    // paired.
    if (hovered_)
        return;
    hovered_ = true;
    hoveredViews().emplace_back(this);
    mouseEntered(Event());
}

void View::leaveEvent(QEvent *) {
    endHover();
}

// A hidden view is under no pointer. Qt sends it a leave only where it tracked the pointer into it; a hover whose
// leave was missed (see endHoversAwayFrom) would outlive the hiding, and a collection view's item, hidden as it
// scrolls away, would be placed again for another album still hovered.
void View::hideEvent(QHideEvent *event) {
    endHover();
    QWidget::hideEvent(event);
}

void View::endHover() {
    // The guard makes endHover idempotent: leave, hide and endHoversAwayFrom may all reach the
    // same view, but mouseExited runs only once.
    if (!hovered_)
        return;
    hovered_ = false;
    // The view is removed from the list before mouseExited runs, so a handler that calls
    // endHoversAwayFrom does not find this view still hovered.
    std::erase_if(hoveredViews(), [this](const QPointer<View> &view) { return view == nullptr || view == this; });
    mouseExited(Event());
}

void View::endHoversAwayFrom(const QPoint &globalPoint) {
    // A copy: an exit handler may hide, show or destroy views.
    const std::vector<QPointer<View>> views = hoveredViews();
    for (const QPointer<View> &view : views) {
        // A hidden view holds no point; a visible one is tested in its own coordinates. Example: a
        // 100x40 view at global (200,300) keeps its hover at (250,320), which maps to (50,20), and
        // loses it at (350,320), which maps to (150,20).
        if (view != nullptr && (!view->isVisible() || !view->rect().contains(view->mapFromGlobal(globalPoint))))
            view->endHover();
    }
}

void View::contextMenuEvent(QContextMenuEvent *event) {
    // The menu is chosen for the application's current event, not for the QContextMenuEvent.
    const Event appKitEvent = Application::shared().currentEvent();
    std::shared_ptr<Menu> menu = menuForEvent(appKitEvent);
    // Ignoring the event lets Qt offer it to the parent widget.
    if (menu == nullptr) {
        event->ignore();
        return;
    }
    willOpenMenu(*menu, appKitEvent);
    // The closing callback may run after the view or the menu is gone. It therefore holds a
    // QPointer and a weak_ptr, and calls didCloseMenu only when both still exist.
    QPointer<View> self(this);
    std::weak_ptr<Menu> weakMenu = menu;
    menu->popUpContextMenu(event->globalPos(), this, [self, weakMenu, appKitEvent] {
        std::shared_ptr<Menu> closed = weakMenu.lock();
        if (self != nullptr && closed != nullptr)
            self->didCloseMenu(*closed, appKitEvent);
    });
    // The event is accepted at once; the menu's closing is reported later through the callback.
    event->accept();
}

void View::dragEnterEvent(QDragEnterEvent *event) {
    // Data carrying none of the registered types is refused before draggingEntered runs. Moves
    // need no such check, because Qt sends moves only after an accepted enter.
    if (!offersDraggedType(*event->mimeData(), draggedTypes_)) {
        event->ignore();
        return;
    }
    const DragOperation operation = draggingEntered(DraggingInfo(*event, this));
    // The view's operations are intersected with what the source allows; an empty intersection
    // refuses the drag.
    const Qt::DropActions actions = dropActionsForOperations(operation) & event->possibleActions();
    if (actions == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // A single action is chosen from the allowed set.
    event->setDropAction(preferredDropAction(actions));
    event->accept();
}

void View::dragMoveEvent(QDragMoveEvent *event) {
    const DragOperation operation = draggingUpdated(DraggingInfo(*event, this));
    const Qt::DropActions actions = dropActionsForOperations(operation) & event->possibleActions();
    if (actions == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(preferredDropAction(actions));
    event->accept();
}

void View::dragLeaveEvent(QDragLeaveEvent *) {
    draggingExited();
}

void View::dropEvent(QDropEvent *event) {
    // acceptProposedAction reports the source's proposed action, not the action chosen during the
    // moves.
    if (performDragOperation(DraggingInfo(*event, this)))
        event->acceptProposedAction();
    else
        event->ignore();
}

QWidget *nextValidKeyView(const QWidget *view) {
    // Goes around the focus chain at most once, stopping on returning to the starting view or on
    // null.
    for (QWidget *next = view->nextInFocusChain(); next != nullptr && next != view; next = next->nextInFocusChain()) {
        // Skips widgets of other windows, hidden or disabled widgets, and widgets whose focus
        // policy lacks Tab focus.
        if (next->window() != view->window() || !next->isVisible() || !next->isEnabled() ||
            (next->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        // A responder that refuses first responder is skipped; a widget that is not a responder is
        // judged by its focus policy alone.
        if (auto *responder = dynamic_cast<Responder *>(next);
            responder != nullptr && !responder->acceptsFirstResponder())
            continue;
        return next;
    }
    return nullptr;
}

} // namespace appkit
