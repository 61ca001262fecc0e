#include "app/LXSearchField.h"

#include "platform/appkit/FieldEditor.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Window.h"

#include <QString>

LXSearchField::LXSearchField(QWidget *parent) : appkit::SearchField(parent) {}

LXSearchField::~LXSearchField() {
    // The popover may outlive the field while it is shown: it must not ask a field that is gone.
    if (popover_ != nullptr) {
        popover_->setDelegate(nullptr);
        popover_->close();
    }
}

void LXSearchField::textDidChange() {
    appkit::SearchField::textDidChange();
    if (popover_ == nullptr)
        return;
    const bool empty = text().isEmpty();
    if (showPopoverOnSearch_ && !popover_->isShown() && !empty) {
        popover_->showRelativeToRect(rect(), this, appkit::RectEdge::minY);
        // Typing goes on in the field, after what was typed so far.
        if (acceptsFirstResponder()) {
            if (appkit::Window *window = appkit::Window::of(this))
                window->makeFirstResponder(this);
        }
        if (std::optional<appkit::FieldEditor> editor = fieldEditor()) {
            const auto end = static_cast<std::size_t>(QString::fromStdString(editor->string()).size());
            editor->setSelectedRange({end, 0});
        }
    } else if (popover_->isShown() && empty) {
        popover_->performClose(this);
    }
}

bool LXSearchField::popoverShouldClose(appkit::Popover &) {
    if (showPopoverOnSearch_)
        setStringValue("");
    return true;
}
