#include "platform/appkit/Sheet.h"

#include "platform/appkit/KeyBindings.h"
#include "platform/appkit/ViewController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace appkit {

namespace {

// The view a window's keyboard starts in: the first in the key view order that is shown, enabled, willing
// and takes the focus both by clicks and by Tab. Controls that take it only by Tab (buttons, pop-up buttons,
// sliders) are passed over, as the platform's windows pass over them unless the user asks for full keyboard
// access.
QWidget *initialKeyView(QWidget &window) {
    for (QWidget *view = window.nextInFocusChain(); view != nullptr && view != &window;
         view = view->nextInFocusChain()) {
        if (view->window() != &window || !view->isVisible() || !view->isEnabled() ||
            (view->focusPolicy() & Qt::StrongFocus) != Qt::StrongFocus)
            continue;
        if (auto *responder = dynamic_cast<Responder *>(view);
            responder != nullptr && !responder->acceptsFirstResponder())
            continue;
        return view;
    }
    return nullptr;
}

} // namespace

Sheet::Sheet(QWidget *parentWindow, std::shared_ptr<ViewController> controller, std::function<void()> closed)
    : QDialog(parentWindow, Qt::Sheet | Qt::Dialog), controller_(std::move(controller)), closed_(std::move(closed)) {
    setWindowModality(parentWindow != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *view = controller_->view();
    layout->addWidget(view);
    const QSize preferred = controller_->preferredContentSize();
    if (preferred.isValid())
        resize(preferred);
}

Sheet::~Sheet() = default;

void Sheet::end() {
    if (ending_)
        return;
    ending_ = true;
    hide();
    // The view goes back to its controller, which may present it again.
    if (QWidget *view = controller_->isViewLoaded() ? controller_->view() : nullptr; view && view->parent() == this)
        view->setParent(nullptr);
    std::function<void()> closed = std::move(closed_);
    deleteLater();
    if (closed)
        closed();
}

void Sheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Chosen before the sheet becomes active, when Qt would give the focus to the first widget that Tab
    // reaches, a button among them. The content may have chosen already.
    if (focusWidget() != nullptr)
        return;
    QWidget *first = initialKeyView(*this);
    (first != nullptr ? first : this)->setFocus(Qt::OtherFocusReason);
}

void Sheet::keyPressEvent(QKeyEvent *event) {
    if (KeyBindings::handleUnhandledKey(this, *event)) {
        event->accept();
        return;
    }
    event->ignore();
}

void Sheet::closeEvent(QCloseEvent *event) {
    // Only dismissal ends a sheet.
    if (!ending_)
        event->ignore();
}

} // namespace appkit
