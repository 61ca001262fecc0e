/*
 * Recognises clicks on any widget. A Watcher object is parented to the watched widget and
 * installed as its event filter, so Qt deletes it along with the widget. It consumes left-button
 * presses and double-clicks and the releases that follow them. A release inside the enabled
 * widget, with at least the required click count, sends the recogniser's action through
 * Application. The recogniser deletes its watcher when it is reattached or destroyed; the QPointer
 * becomes null if the widget has already deleted the watcher.
 */
#include "platform/appkit/ClickGestureRecognizer.h"

#include "platform/appkit/Application.h"

#include <QMouseEvent>
#include <QWidget>

namespace appkit {

class ClickGestureRecognizer::Watcher : public QObject {
public:
    Watcher(ClickGestureRecognizer &recognizer, QWidget *view) : QObject(view), recognizer_(recognizer) {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *view = static_cast<QWidget *>(parent());
        // Only events for the widget the filter was installed on are handled.
        if (watched != view)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                // The press is consumed so the widget itself never sees it. A double-click press
                // counts as a press too.
                pressed_ = true;
                return true;
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A release with no press seen before it, or from another button, is passed on to the
            // widget.
            if (mouse->button() != Qt::LeftButton || !pressed_)
                break;
            pressed_ = false;
            const Event release = Event::fromMouseEvent(*mouse, view);
            // A release outside the widget is still consumed but sends nothing. A count of 2 needs
            // the release of a double-click.
            if (recognizer_.enabled_ && view->isEnabled() && view->rect().contains(mouse->position().toPoint()) &&
                release.clickCount() >= recognizer_.clicks_) {
                Application::shared().sendAction(recognizer_.action_, recognizer_.target(), &recognizer_);
            }
            return true;
        }
        default: break;
        }
        return false;
    }

private:
    ClickGestureRecognizer &recognizer_;
    bool pressed_ = false;
};

ClickGestureRecognizer::ClickGestureRecognizer(Object *target, Selector action)
    : target_(target), action_(std::move(action)) {}

ClickGestureRecognizer::~ClickGestureRecognizer() {
    // If the widget has already deleted the watcher, the QPointer is null and nothing is deleted.
    delete watcher_.data();
}

void ClickGestureRecognizer::attachToView(QWidget *view) {
    // Any earlier watcher is removed first, so only one widget is watched at a time. Passing null
    // just detaches.
    delete watcher_.data();
    view_ = view;
    if (view != nullptr)
        watcher_ = new Watcher(*this, view);
}

} // namespace appkit
