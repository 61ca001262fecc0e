/*
 * Implements ViewController: the view is loaded lazily through the interface registry, a static
 * map leads from each view to its controller, child controllers are held by shared_ptr with weak
 * links back to the parent, and other controllers are presented as sheets and popovers. A
 * detail::ViewEvents filter, made a child of the view, turns the view's show, hide and resize
 * events into viewWillAppear, viewWillDisappear and viewDidLayout. A presented controller stays in
 * presented_ until presentationEnded clears its links. That call comes from the sheet's or
 * popover's closing callback, or directly from dismissViewController.
 */
#include "platform/appkit/ViewController.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/Sheet.h"
#include "platform/appkit/Window.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <unordered_map>

namespace appkit {

namespace {

std::unordered_map<const QWidget *, ViewController *> &controllersByView() {
    // The map is allocated and never freed, so it is never destroyed before controllers and views
    // that erase entries from it late.
    static auto *map = new std::unordered_map<const QWidget *, ViewController *>;
    return *map;
}

} // namespace

namespace detail {

// Turns the view's show, hide and resize events into the controller's calls.
class ViewEvents : public QObject {
public:
    // Parented to the view, the filter is deleted together with it. The destroyed connection
    // erases the map entry of a view that is deleted while it still has a controller.
    ViewEvents(QWidget *view, ViewController &controller) : QObject(view), controller_(controller) {
        view->installEventFilter(this);
        QObject::connect(view, &QObject::destroyed, this, [view] { controllersByView().erase(view); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only the view's own events are handled, and false is always returned, so the view still
        // receives every event.
        if (watched != parent())
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // A window coming back from being minimised is no new appearance.
            if (!event->spontaneous())
                controller_.viewWillAppear();
            break;
        case QEvent::Hide:
            // Minimising hides the window spontaneously; just as with Show, that does not count as
            // a disappearance.
            if (!event->spontaneous())
                controller_.viewWillDisappear();
            break;
        // Every resize, the first one included, counts as a layout.
        case QEvent::Resize: controller_.viewDidLayout(); break;
        default: break;
        }
        return false;
    }

private:
    ViewController &controller_;
};

} // namespace detail

ViewController::ViewController(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {
    setActionHandler("dismissController:", [this](Object *sender) { dismissController(sender); });
}

ViewController::~ViewController() {
    // Deleting the filter first stops the view's events and its destroyed connection from reaching
    // this controller.
    delete viewEvents_.data();
    if (view_ != nullptr) {
        // The entry is erased only while it still belongs to this controller, since another
        // controller may have taken the view through setView.
        if (const auto found = controllersByView().find(view_.data());
            found != controllersByView().end() && found->second == this) {
            controllersByView().erase(found);
        }
        // A parentless view belongs to the controller and is deleted with it; a view placed in a
        // widget tree is left to its parent.
        if (view_->parent() == nullptr)
            delete view_.data();
    }
}

ViewController *ViewController::controllerOfView(const QWidget *view) {
    const auto found = controllersByView().find(view);
    return found != controllersByView().end() ? found->second : nullptr;
}

QWidget *ViewController::view() {
    // loading_ guards against re-entry: a call to view() made from loadView or the builder returns
    // null instead of recursing.
    if (view_ == nullptr && !loading_) {
        loading_ = true;
        loadView();
        // A loadView that sets no view gets an empty widget, so view() returns non-null outside
        // loading.
        if (view_ == nullptr)
            setView(new QWidget);
        loading_ = false;
        // viewDidLoad runs after loading_ is cleared, so it can call view() and get the new view.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(QWidget *view) {
    if (view == view_)
        return;
    if (view_ != nullptr) {
        // The old view loses its filter and its map entry but is not deleted.
        delete viewEvents_.data();
        controllersByView().erase(view_.data());
    }
    view_ = view;
    if (view_ != nullptr) {
        controllersByView()[view_.data()] = this;
        viewEvents_ = new detail::ViewEvents(view_, *this);
    }
}

void ViewController::loadView() {
    // With no builder for the name, view_ stays null and view() supplies an empty widget.
    if (const InterfaceRegistry::ViewBuilder *builder = InterfaceRegistry::shared().viewBuilder(interfaceName_))
        setView((*builder)(*this));
}

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    insertChild(std::move(child), children_.size());
}

void ViewController::insertChild(std::shared_ptr<ViewController> child, std::size_t index) {
    // Detaching first means a child never appears twice. Example: with children [A,B,C],
    // insertChild(A, 2) leaves [B,C] and then inserts A at 2, giving [B,C,A]. An index past the
    // end is clamped to the end.
    child->removeFromParent();
    child->parent_ = weak_from_this();
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                     std::move(child));
}

void ViewController::removeChild(std::size_t index) {
    if (index >= children_.size())
        return;
    // The parent link is reset before the erase, because the erase may drop the last reference and
    // destroy the child.
    children_[index]->parent_.reset();
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ViewController::removeFromParent() {
    std::shared_ptr<ViewController> parent = parent_.lock();
    if (parent == nullptr)
        return;
    const auto found =
        std::find_if(parent->children_.begin(), parent->children_.end(),
                     [this](const std::shared_ptr<ViewController> &child) { return child.get() == this; });
    if (found != parent->children_.end())
        parent->removeChild(static_cast<std::size_t>(found - parent->children_.begin()));
}

void ViewController::presentViewControllerAsSheet(std::shared_ptr<ViewController> controller) {
    // view() loads the presenter's view if needed, and the sheet attaches to that view's window.
    QWidget *anchor = view();
    // Only presented_ keeps the presented controller; its link back to the presenter is weak.
    controller->presenting_ = weak_from_this();
    presented_.push_back(controller);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<ViewController> weakController = controller;
    // The callback ends the presentation only if both the presenter and the presented controller
    // still exist.
    auto *sheet = new Sheet(anchor->window(), controller, [weakSelf, weakController] {
        std::shared_ptr<ViewController> self = weakSelf.lock();
        std::shared_ptr<ViewController> presented = weakController.lock();
        if (self != nullptr && presented != nullptr)
            self->presentationEnded(presented);
    });
    controller->sheet_ = sheet;
    sheet->open();
}

void ViewController::presentViewControllerAsPopover(std::shared_ptr<ViewController> controller, const QRect &rect,
                                                    QWidget *anchorView, RectEdge preferredEdge,
                                                    PopoverBehavior behavior) {
    auto popover = Popover::make();
    popover->setBehavior(behavior);
    popover->setContentViewController(controller);
    // A presented controller that adopts the popover delegate protocol hears of its popover.
    if (auto *delegate = dynamic_cast<PopoverDelegate *>(controller.get()))
        popover->setDelegate(delegate);
    controller->presenting_ = weak_from_this();
    // Stored weakly so dismissViewController can close the popover while the popover exists.
    controller->popover_ = popover;
    presented_.push_back(controller);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<ViewController> weakController = controller;
    popover->setClosedHandler([weakSelf, weakController] {
        std::shared_ptr<ViewController> self = weakSelf.lock();
        std::shared_ptr<ViewController> presented = weakController.lock();
        if (self != nullptr && presented != nullptr)
            self->presentationEnded(presented);
    });
    popover->showRelativeToRect(rect, anchorView, preferredEdge);
}

void ViewController::dismissViewController(const std::shared_ptr<ViewController> &controller) {
    // A popover or sheet is closed through itself, and its closing callback then calls
    // presentationEnded; only a controller with neither is ended directly here.
    if (std::shared_ptr<Popover> popover = controller->popover_.lock()) {
        popover->close();
        return;
    }
    if (auto *sheet = dynamic_cast<Sheet *>(controller->sheet_.data())) {
        sheet->end();
        return;
    }
    presentationEnded(controller);
}

void ViewController::dismissController(Object *) {
    // Nothing happens without a presenter, whether never presented or already dismissed.
    // shared_from_this requires this controller to be owned by a shared_ptr.
    if (std::shared_ptr<ViewController> presenter = presenting_.lock())
        presenter->dismissViewController(shared_from_this());
}

void ViewController::presentationEnded(const std::shared_ptr<ViewController> &controller) {
    // Clears every link, then drops presented_'s reference; the caller's shared_ptr keeps the
    // controller alive through that erase.
    controller->presenting_.reset();
    controller->popover_.reset();
    controller->sheet_.clear();
    std::erase(presented_, controller);
}

Window *ViewController::window() const {
    // A controller without a loaded view has no window.
    return view_ != nullptr ? Window::of(view_) : nullptr;
}

Responder *ViewController::nextResponder() const {
    // A view that is itself a window ends the chain. Otherwise the chain continues at
    // ActionRouter::responderAtOrAbove of the parent widget.
    if (view_ == nullptr || view_->isWindow())
        return nullptr;
    return ActionRouter::responderAtOrAbove(view_->parentWidget());
}

} // namespace appkit
