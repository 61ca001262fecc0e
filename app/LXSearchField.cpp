#include "app/LXSearchField.h"

#include "platform/appkit/FieldEditor.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Window.h"

#include <QString>
#include <QToolBar>

#include <algorithm>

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
        popover_->showRelativeToRect(popoverAnchor(), this, appkit::RectEdge::minY);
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

QRect LXSearchField::popoverAnchor() const {
    // In a toolbar the results open below the whole bar: right below the field they would cover the labels
    // of the items beside it.
    for (const QWidget *ancestor = parentWidget(); ancestor != nullptr && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        if (qobject_cast<const QToolBar *>(ancestor) != nullptr) {
            const int bottom = mapFrom(ancestor, QPoint(0, ancestor->height() - 1)).y();
            return QRect(0, 0, width(), std::max(height(), bottom + 1));
        }
    }
    return rect();
}

bool LXSearchField::popoverShouldClose(appkit::Popover &) {
    if (showPopoverOnSearch_)
        setStringValue("");
    return true;
}
