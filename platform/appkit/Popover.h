#pragma once

#include "platform/appkit/Appearance.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/PopoverBehavior.h"
#include "platform/appkit/PopoverDelegate.h"

#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace appkit {

class ViewController;

namespace detail {
class PopoverFrame;
class PopoverWatcher;
} // namespace detail

// A popover (NSPopover): a view controller's view in a raised panel inside the anchor view's window, next
// to the anchor (below it for the min-Y edge, above for max-Y, moving to the other side when there is no
// room). It never takes the focus itself: the field being edited when it opens keeps the focus and its
// text, unless a controller moves the focus into the popover. A popover keeps itself (and its controller)
// alive while shown. Made with make(). Main thread only.
class Popover : public Object, public std::enable_shared_from_this<Popover> {
public:
    Popover();
    ~Popover() override;
    static std::shared_ptr<Popover> make() { return std::make_shared<Popover>(); }

    const std::shared_ptr<ViewController> &contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    PopoverBehavior behavior() const { return behavior_; }
    void setBehavior(PopoverBehavior behavior) { behavior_ = behavior; }
    // Null draws in the window's appearance.
    const std::optional<Appearance> &appearance() const { return appearance_; }
    void setAppearance(std::optional<Appearance> appearance) { appearance_ = appearance; }
    PopoverDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(PopoverDelegate *delegate) { delegate_ = delegate; }
    // The content's size; empty for the controller's preferred size, else its view's size hint.
    QSize contentSize() const { return contentSize_; }
    void setContentSize(QSize size) { contentSize_ = size; }

    bool isShown() const { return shown_; }
    // `rect` is in the anchor view's coordinates.
    void showRelativeToRect(const QRect &rect, QWidget *anchorView, RectEdge preferredEdge);
    // Asks the delegate, then closes.
    void performClose(Object *sender);
    // Closes without asking.
    void close();

    // The panel while shown.
    QWidget *panel() const;

    // For the presenting view controller: called once the popover has closed.
    void setClosedHandler(std::function<void()> handler) { closedHandler_ = std::move(handler); }

private:
    friend class detail::PopoverWatcher;

    void position();

    std::shared_ptr<ViewController> contentViewController_;
    PopoverBehavior behavior_ = PopoverBehavior::applicationDefined;
    std::optional<Appearance> appearance_;
    Weak<PopoverDelegate> delegate_;
    QSize contentSize_;
    bool shown_ = false;
    QPointer<detail::PopoverFrame> frame_;
    QPointer<detail::PopoverWatcher> watcher_;
    QPointer<QWidget> anchor_;
    QRect anchorRect_;
    RectEdge edge_ = RectEdge::minY;
    QPointer<QWidget> focusBefore_;
    std::function<void()> closedHandler_;
    std::shared_ptr<Popover> keepAlive_;
};

} // namespace appkit
