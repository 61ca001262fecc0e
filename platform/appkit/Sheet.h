#pragma once

#include "platform/appkit/Responder.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace appkit {

class ViewController;

// The window-modal dialog that shows a view controller as a sheet on a window. It holds the controller
// until it closes, then gives the view back to it (unparented) and deletes itself. Escape and Return go to
// the sheet's buttons and responder chain as in any window; the dialog never closes itself on Escape. A key
// that nothing in the sheet takes stops there: the main menu's items would act on the window beneath. The
// keyboard starts in the first key view that takes the focus by clicks as well as by Tab (a text field, a
// list), never on a button, which takes it only when the user tabs to it; with no such view, the sheet itself
// has it.
class Sheet : public QDialog, public Responder {
public:
    Sheet(QWidget *parentWindow, std::shared_ptr<ViewController> controller, std::function<void()> closed);
    ~Sheet() override;

    const std::shared_ptr<ViewController> &contentViewController() const { return controller_; }
    // Closes the sheet (dismissal).
    void end();

    Responder *nextResponder() const override { return nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override {}
    void closeEvent(QCloseEvent *event) override;

private:
    std::shared_ptr<ViewController> controller_;
    std::function<void()> closed_;
    bool ending_ = false;
};

} // namespace appkit
