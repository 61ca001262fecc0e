#pragma once

#include "platform/appkit/Object.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace appkit {

// A click recogniser (NSClickGestureRecognizer) on any widget: a press and release of the left button
// inside the widget (with the required number of clicks) sends the action to the target, with the
// recogniser as sender, while the widget is enabled. Held by its widget (addGestureRecognizer) or by its
// owner. Main thread only.
class ClickGestureRecognizer : public Object {
public:
    ClickGestureRecognizer(Object *target, Selector action);
    ~ClickGestureRecognizer() override;

    // Watches the widget's clicks (one widget at a time).
    void attachToView(QWidget *view);
    QWidget *view() const { return view_; }
    Object *target() const { return target_.get(); }
    const Selector &action() const { return action_; }
    int numberOfClicksRequired() const { return clicks_; }
    void setNumberOfClicksRequired(int clicks) { clicks_ = clicks; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    class Watcher;

    Weak<Object> target_;
    Selector action_;
    QPointer<QWidget> view_;
    QPointer<QObject> watcher_;
    int clicks_ = 1;
    bool enabled_ = true;
};

} // namespace appkit
