/*
 * Keeps each window's first responder, in step with QApplication::focusChanged. records_ maps a
 * window to a weakly held responder, and the entry is erased when the window is destroyed. When
 * focus moves, focusChanged asks the recorded responder to resign before recording the next one
 * and telling it that it is now first responder. A refusal puts the focus back under a Suppress,
 * so that focus change only updates the record. The shared tracker is created once and never
 * deleted.
 */
#include "platform/appkit/detail/FocusTracker.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Responder.h"

#include <QApplication>
#include <QMenuBar>
#include <QWidget>

namespace appkit::detail {

FocusTracker &FocusTracker::shared() {
    static auto *tracker = new FocusTracker;
    return *tracker;
}

void FocusTracker::install() {
    // Installing twice would deliver every focus change twice, so only the first call connects.
    if (installed_)
        return;
    installed_ = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     [this](QWidget *old, QWidget *now) { focusChanged(old, now); });
}

Responder *FocusTracker::record(QWidget *window) const {
    const auto found = records_.find(window);
    return found != records_.end() ? found->second.get() : nullptr;
}

void FocusTracker::setRecord(QWidget *window, Responder *responder) {
    // The destroyed hook is connected only on first insertion, so each window has one hook that
    // erases its entry.
    const auto [entry, inserted] = records_.insert_or_assign(window, Weak<Responder>(responder));
    if (inserted)
        QObject::connect(window, &QObject::destroyed, qApp, [this, window] { records_.erase(window); });
}

void FocusTracker::focusChanged(QWidget *old, QWidget *now) {
    if (now == nullptr) {
        // Focus also leaves when the application or the window loses activation: the window keeps its
        // first responder then. Only focus cleared inside the active window makes the window first responder.
        if (old == nullptr || QApplication::activeWindow() != old->window())
            return;
        QWidget *window = old->window();
        auto *windowResponder = dynamic_cast<Responder *>(window);
        Responder *current = record(window);
        // The window as its own responder is not asked to resign; while suppressed, only the
        // record changes.
        if (suppressed_ == 0 && current != nullptr && current != windowResponder)
            current->resignFirstResponder();
        setRecord(window, windowResponder);
        return;
    }
    // The menu bar's keyboard navigation borrows the focus: the window keeps its first responder.
    if (qobject_cast<QMenuBar *>(now) != nullptr)
        return;
    QWidget *window = now->window();
    // May be null when no responder is at or above the focused widget; the record then holds null.
    Responder *next = ActionRouter::responderAtOrAbove(now);
    if (suppressed_ > 0) {
        setRecord(window, next);
        return;
    }
    Responder *current = record(window);
    if (current == next)
        return;
    // A refusal leaves the record unchanged. The focus goes back only when the refusing responder
    // is a widget in this same window, and the Suppress keeps that focus change from asking it
    // again.
    if (current != nullptr && current != dynamic_cast<Responder *>(window) && !current->resignFirstResponder()) {
        if (auto *refusing = dynamic_cast<QWidget *>(current); refusing != nullptr && refusing->window() == window) {
            Suppress suppress;
            refusing->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // Recorded before becomeFirstResponder, so anything that responder calls already sees it as
    // the window's first responder.
    setRecord(window, next);
    if (next != nullptr)
        next->becomeFirstResponder();
}

} // namespace appkit::detail
