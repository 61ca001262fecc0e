/*
 * Shows a view controller's view in a rounded panel, a child widget laid over the anchor view's
 * window next to an anchor rectangle. showRelativeToRect builds the panel and a watcher on first
 * show. The watcher closes the popover on an outside press, Escape or window deactivation, unless
 * behaviour is application-defined, and moves it when the window resizes. While shown, the popover
 * holds a shared pointer to itself, so it lives until close runs. performClose lets the delegate
 * refuse; close hides the panel, detaches the view, restores focus and then notifies.
 */
#include "platform/appkit/Popover.h"

#include "platform/appkit/ViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace appkit {

namespace detail {

// The raised panel: a rounded rectangle in the panel colour with a thin outline.
class PopoverFrame : public QWidget {
public:
    explicit PopoverFrame(QWidget *window) : QWidget(window) {
        // The background comes from paintEvent alone.
        setAttribute(Qt::WA_StyledBackground, false);
        setFocusPolicy(Qt::NoFocus);
        auto *layout = new QVBoxLayout(this);
        // Margin around the content; the same amount is added on each side to the panel size when
        // shown.
        layout->setContentsMargins(margin, margin, margin, margin);
    }

    static constexpr int margin = 6;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset by half a pixel so the 1-pixel outline lands on whole pixels inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, palette().color(QPalette::Window));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(path);
    }
};

// While a transient popover shows: a press outside it, Escape in its window and the window's deactivation
// close it through performClose; the window's resizing moves it along.
class PopoverWatcher : public QObject {
public:
    PopoverWatcher(Popover &popover, QWidget *window) : QObject(window), popover_(popover), window_(window) {
        // Installed on the whole application, so events for every object, including other windows,
        // pass through it.
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *receiver, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Handled only where the receiver is a window object, so each press is judged once and
            // not again for every widget it reaches.
            if (receiver->isWindowType() && popover_.behavior_ != PopoverBehavior::applicationDefined)
                pressed(static_cast<QMouseEvent &>(*event));
            break;
        case QEvent::KeyPress:
            // Whatever has the focus: the popover never takes it itself, so the focus is mostly still in the
            // window beneath, and a press elsewhere, the other way to close it, also acts on what it lands on.
            if (receiver == static_cast<QObject *>(window_->windowHandle()) &&
                static_cast<QKeyEvent &>(*event).key() == Qt::Key_Escape &&
                popover_.behavior_ != PopoverBehavior::applicationDefined) {
                close();
                // Consumed, so Escape does not also act on the focused widget.
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
            if (receiver == window_ && popover_.behavior_ != PopoverBehavior::applicationDefined)
                close();
            break;
        case QEvent::Resize:
            // Keeps the panel next to its anchor and inside the new bounds.
            if (receiver == window_)
                popover_.position();
            break;
        default: break;
        }
        return false;
    }

private:
    void pressed(const QMouseEvent &event) {
        QWidget *frame = popover_.frame_;
        if (frame == nullptr)
            return;
        const QPoint global = event.globalPosition().toPoint();
        // A press inside the panel leaves it open.
        if (frame->rect().contains(frame->mapFromGlobal(global)))
            return;
        // A semitransient popover stays for presses inside its own window.
        if (popover_.behavior_ == PopoverBehavior::semitransient &&
            window_->rect().contains(window_->mapFromGlobal(global))) {
            return;
        }
        close();
    }

    void close() {
        // The popover may go away while it closes.
        std::shared_ptr<Popover> popover = popover_.shared_from_this();
        popover->performClose(nullptr);
    }

    Popover &popover_;
    QWidget *window_;
};

} // namespace detail

Popover::Popover() = default;

Popover::~Popover() {
    delete watcher_.data();
    delete frame_.data();
}

void Popover::setContentViewController(std::shared_ptr<ViewController> controller) {
    contentViewController_ = std::move(controller);
}

void Popover::showRelativeToRect(const QRect &rect, QWidget *anchorView, RectEdge preferredEdge) {
    if (anchorView == nullptr || contentViewController_ == nullptr)
        return;
    QWidget *window = anchorView->window();
    anchor_ = anchorView;
    anchorRect_ = rect;
    edge_ = preferredEdge;
    if (!shown_) {
        // Focus is saved only on first show; close returns it here only if the focus was inside
        // the panel.
        focusBefore_ = window->focusWidget();
        frame_ = new detail::PopoverFrame(window);
        if (appearance_)
            Appearance::setForWidget(frame_, appearance_);
        QWidget *content = contentViewController_->view();
        QSize size = contentSize_;
        // Size is chosen in this order: contentSize_, then the controller's preferred size, the
        // view's hint, and finally its minimum or current size.
        if (!size.isValid())
            size = contentViewController_->preferredContentSize();
        if (!size.isValid()) {
            // A view without a layout has no size hint: its minimum (or fixed) size, else its own size.
            size = content->sizeHint();
            if (!size.isValid())
                size = content->minimumSize().isEmpty() ? content->size() : content->minimumSize();
            size = size.expandedTo(content->minimumSize());
        }
        content->resize(size);
        frame_->layout()->addWidget(content);
        // Content of 200×100 gives a panel of 212×112.
        frame_->resize(size + QSize(2 * detail::PopoverFrame::margin, 2 * detail::PopoverFrame::margin));
        watcher_ = new detail::PopoverWatcher(*this, window);
        shown_ = true;
        // Needs the popover to be owned by a shared_ptr already. Released at the end of close.
        keepAlive_ = shared_from_this();
    }
    // A later call while shown moves the panel to the new rectangle or edge and tells the delegate
    // again.
    position();
    frame_->show();
    frame_->raise();
    if (PopoverDelegate *delegate = delegate_.get())
        delegate->popoverDidShow(*this);
}

void Popover::position() {
    if (frame_ == nullptr || anchor_ == nullptr)
        return;
    QWidget *window = frame_->parentWidget();
    // The anchor rectangle mapped into the panel's window coordinates.
    const QRect anchor(anchor_->mapTo(window, anchorRect_.topLeft()), anchorRect_.size());
    const QSize size = frame_->size();
    const QRect bounds = window->rect();
    constexpr int gap = 2;
    auto place = [&](RectEdge edge) {
        switch (edge) {
        case RectEdge::minY:
            // For an anchor at (100,50) of size 40×20 and a panel of 80×60: the centre x is 119,
            // so x = 79, and y = 69 + 1 + 2 = 72.
            return QRect(QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1 + gap), size);
        case RectEdge::maxY:
            return QRect(QPoint(anchor.center().x() - size.width() / 2, anchor.top() - gap - size.height()), size);
        case RectEdge::minX:
            return QRect(QPoint(anchor.left() - gap - size.width(), anchor.center().y() - size.height() / 2), size);
        case RectEdge::maxX:
            return QRect(QPoint(anchor.right() + 1 + gap, anchor.center().y() - size.height() / 2), size);
        }
        return QRect(anchor.bottomLeft(), size);
    };
    auto opposite = [](RectEdge edge) {
        switch (edge) {
        case RectEdge::minY: return RectEdge::maxY;
        case RectEdge::maxY: return RectEdge::minY;
        case RectEdge::minX: return RectEdge::maxX;
        case RectEdge::maxX: return RectEdge::minX;
        }
        return edge;
    };
    QRect frame = place(edge_);
    // The opposite side is tried only when the preferred one overflows, and taken only if it fits
    // entirely.
    if (!bounds.contains(frame)) {
        const QRect other = place(opposite(edge_));
        if (bounds.contains(other))
            frame = other;
    }
    // Whatever side it is on, the panel stays inside the window.
    frame.moveLeft(std::clamp(frame.left(), bounds.left(), std::max(bounds.left(), bounds.right() - size.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - size.height() + 1)));
    frame_->setGeometry(frame);
}

void Popover::performClose(Object *) {
    if (!shown_)
        return;
    // The delegate may refuse; close() itself asks nothing.
    if (PopoverDelegate *delegate = delegate_.get(); delegate != nullptr && !delegate->popoverShouldClose(*this))
        return;
    close();
}

void Popover::close() {
    if (!shown_)
        return;
    // Held until the end: the last owner may be this popover's own keep-alive.
    std::shared_ptr<Popover> self = shared_from_this();
    if (PopoverDelegate *delegate = delegate_.get())
        delegate->popoverWillClose(*this);
    shown_ = false;
    // Checked before the panel is hidden, while the focus may still be inside it.
    const bool focusWasInside = frame_ != nullptr && QApplication::focusWidget() != nullptr &&
                                frame_->isAncestorOf(QApplication::focusWidget());
    delete watcher_.data();
    if (frame_ != nullptr) {
        frame_->hide();
        // The view stays its controller's, which may show it again.
        if (contentViewController_ != nullptr && contentViewController_->isViewLoaded())
            contentViewController_->view()->setParent(nullptr);
        frame_->deleteLater();
        // Cleared so that panel() and position() see no panel from here on.
        frame_ = nullptr;
    }
    if (focusWasInside && focusBefore_ != nullptr)
        focusBefore_->setFocus(Qt::OtherFocusReason);
    if (PopoverDelegate *delegate = delegate_.get())
        delegate->popoverDidClose(*this);
    // Moved out before it is called, so each handler set runs at most once.
    if (std::function<void()> closed = std::move(closedHandler_))
        closed();
    // Last of all: this may drop the final owner, and self keeps the object alive until return.
    keepAlive_.reset();
}

QWidget *Popover::panel() const {
    return shown_ ? frame_.data() : nullptr;
}

} // namespace appkit
