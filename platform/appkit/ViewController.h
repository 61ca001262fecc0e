#pragma once

#include "platform/appkit/Geometry.h"
#include "platform/appkit/PopoverBehavior.h"
#include "platform/appkit/Responder.h"
#include "platform/foundation/Value.h"

#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace appkit {

class Popover;
class Window;

namespace detail {
class ViewEvents;
}

// A view controller (NSViewController). Always made with std::make_shared. Its view loads on first use
// (loadView, then viewDidLoad): from the interface registry when a view builder is registered under its
// interface name, else a plain widget. The view belongs to its Qt parent once it has one; the controller
// holds it by QPointer and deletes it only when it is unparented. Main thread only.
//
// viewWillAppear and viewWillDisappear follow the view's showing and hiding (a window shown, a tab, split
// item or view mode switched); viewDidLayout follows every resize of the view.
//
// Children, parents and presented controllers are held strongly downwards and weakly upwards.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    explicit ViewController(std::string interfaceName = {});
    ~ViewController() override;

    // The controller whose view the widget is.
    static ViewController *controllerOfView(const QWidget *view);

    // The interface-file name the controller was made with (its nibName).
    const std::string &interfaceName() const { return interfaceName_; }

    QWidget *view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(QWidget *view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidLayout() {}

    const foundation::Value &representedObject() const { return representedObject_; }
    virtual void setRepresentedObject(foundation::Value value) { representedObject_ = std::move(value); }
    const std::string &title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // The size a popover or sheet gives the view; empty for the view's own size hint.
    QSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(QSize size) { preferredContentSize_ = size; }

    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>> &children() const { return children_; }
    void addChild(std::shared_ptr<ViewController> child);
    virtual void insertChild(std::shared_ptr<ViewController> child, std::size_t index);
    virtual void removeChild(std::size_t index);
    void removeFromParent();

    // The controller that presents this one (as a sheet or popover), while it does.
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    const std::vector<std::shared_ptr<ViewController>> &presentedViewControllers() const { return presented_; }
    // A window-modal sheet on this controller's window (QDialog::open), until dismissed.
    void presentViewControllerAsSheet(std::shared_ptr<ViewController> controller);
    // A popover anchored to the rectangle (in the anchor view's coordinates), until it closes; a controller
    // that adopts PopoverDelegate is the popover's delegate.
    void presentViewControllerAsPopover(std::shared_ptr<ViewController> controller, const QRect &rect,
                                        QWidget *anchorView, RectEdge preferredEdge, PopoverBehavior behavior);
    void dismissViewController(const std::shared_ptr<ViewController> &controller);
    // Ends this controller's own presentation (the "dismissController:" action).
    void dismissController(Object *sender);

    // The window the view is in, when loaded and in one.
    Window *window() const;

    Responder *nextResponder() const override;

private:
    friend class detail::ViewEvents;

    void presentationEnded(const std::shared_ptr<ViewController> &controller);

    std::string interfaceName_;
    QPointer<QWidget> view_;
    QPointer<detail::ViewEvents> viewEvents_;
    bool loading_ = false;
    foundation::Value representedObject_;
    std::string title_;
    QSize preferredContentSize_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> presenting_;
    std::vector<std::shared_ptr<ViewController>> presented_;
    std::weak_ptr<Popover> popover_;
    QPointer<QDialog> sheet_;
};

} // namespace appkit
