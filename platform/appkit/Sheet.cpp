#include "platform/appkit/Sheet.h"

#include "platform/appkit/KeyBindings.h"
#include "platform/appkit/ViewController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace appkit {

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
