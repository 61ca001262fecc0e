#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/Responder.h"

#include <QWidget>

class QMimeData;

#include <memory>
#include <string>
#include <vector>

namespace appkit {

class DraggingInfo;
class Menu;
class Window;

// A custom view (NSView): a widget in the responder chain, with AppKit's mouse handlers, its context menu
// (menuForEvent, with willOpenMenu and didCloseMenu around a menu that opens without waiting), and drop
// handling for the pasteboard types it registers for. A mouse handler that is not overridden lets the event
// go on to the enclosing view, as AppKit passes it to the next responder. Layers become paint events: a
// view draws in paintEvent. Main thread only.
class View : public QWidget, public Responder {
public:
    explicit View(QWidget *parent = nullptr);
    ~View() override;

    const std::string &identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    virtual void mouseDown(const Event &event);
    virtual void mouseDragged(const Event &event);
    virtual void mouseUp(const Event &event);
    virtual void rightMouseDown(const Event &event);
    virtual void rightMouseUp(const Event &event);
    // The pointer entering and leaving the view (children included), each once: an entered view is told of
    // its exit before it is told of another entry, and when it is hidden.
    virtual void mouseEntered(const Event &event);
    virtual void mouseExited(const Event &event);
    bool isHovered() const { return hovered_; }
    // Ends the hover of every entered view that does not hold the global point (hidden, or away from it).
    // Qt sends no leave while a popup holds the pointer, nor to a view left for another window's frame
    // before the popup closes: the application calls this at every move outside a popup and once the last
    // popup has closed, and every entry calls it, so that at most the views under the pointer are hovered.
    static void endHoversAwayFrom(const QPoint &globalPoint);

    // The context menu for an event; the default is the view's menu.
    virtual std::shared_ptr<Menu> menuForEvent(const Event &event);
    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
    virtual void willOpenMenu(Menu &menu, const Event &event);
    virtual void didCloseMenu(Menu &menu, const Event &event);

    // Drops of data with one of the types reach the dragging methods (file URLs also come from other
    // applications' "text/uri-list").
    void registerForDraggedTypes(std::vector<PasteboardType> types);
    const std::vector<PasteboardType> &registeredDraggedTypes() const { return draggedTypes_; }
    virtual DragOperation draggingEntered(const DraggingInfo &info);
    virtual DragOperation draggingUpdated(const DraggingInfo &info);
    virtual void draggingExited();
    virtual bool performDragOperation(const DraggingInfo &info);

    // Told when the view has moved into another window (or out of every window: null), after Qt moved it.
    virtual void viewWillMoveToWindow(Window *window) { (void)window; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::string identifier_;
    std::shared_ptr<Menu> menu_;
    std::vector<PasteboardType> draggedTypes_;
    void endHover();

    bool handled_ = false;
    bool hovered_ = false;
    const QWidget *lastWindow_ = nullptr;
};

// The next widget after the view in its window's focus chain that takes the focus by Tab and is shown and
// enabled (NSView.nextValidKeyView), else null.
QWidget *nextValidKeyView(const QWidget *view);

} // namespace appkit
