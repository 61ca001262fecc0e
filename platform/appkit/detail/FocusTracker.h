#pragma once

#include "platform/appkit/Object.h"

#include <unordered_map>

class QWidget;

namespace appkit {
class Responder;
}

namespace appkit::detail {

// Keeps each window's first responder as AppKit sees it, and tells responders when they become or stop
// being it as Qt's focus moves (clicks, Tab, code). A window that loses activation keeps its first
// responder; a responder that refuses to resign gets the focus back. Main thread.
class FocusTracker {
public:
    static FocusTracker &shared();
    void install();

    Responder *record(QWidget *window) const;
    void setRecord(QWidget *window, Responder *responder);

    // While one exists, focus changes update the records without telling the responders: the code that
    // moves the focus (Window::makeFirstResponder) tells them itself.
    class Suppress {
    public:
        Suppress() { ++shared().suppressed_; }
        ~Suppress() { --shared().suppressed_; }
        Suppress(const Suppress &) = delete;
        Suppress &operator=(const Suppress &) = delete;
    };

private:
    FocusTracker() = default;
    void focusChanged(QWidget *old, QWidget *now);

    std::unordered_map<const QWidget *, Weak<Responder>> records_;
    int suppressed_ = 0;
    bool installed_ = false;
};

} // namespace appkit::detail
