#pragma once

#include "platform/appkit/TextField.h"

class QAction;

namespace appkit {

// A search field (NSSearchField): a text field with a magnifier and a clear button that sends its action
// at each change the user makes (and at Return); Escape, when the delegate does not take it, clears the
// field and sends the action. Main thread only.
class SearchField : public TextField {
public:
    explicit SearchField(QWidget *parent = nullptr);

protected:
    void textDidChange() override;
    bool performCommand(const Selector &selector) override;
    void changeEvent(QEvent *event) override;

private:
    QAction *magnifier_ = nullptr;
};

} // namespace appkit
