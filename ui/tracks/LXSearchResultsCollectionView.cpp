/*
 * Adds the popover's own key and wheel handling to LXCollectionView. Tab and the up arrow on the
 * first result hand the focus back to the toolbar field set with setSearchField(), closing the
 * popover or clearing the selection on the way. A Shift wheel that is purely vertical is rewritten
 * as a sideways one. Without a field or its popover, both key paths fall back to plain behaviour:
 * Qt's focus chain for Tab and the base's move for the arrow.
 */
#include "ui/tracks/LXSearchResultsCollectionView.h"

#include "app/LXSearchField.h"

#include "platform/appkit/Popover.h"
#include "platform/appkit/View.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"

#include <QLineEdit>
#include <QString>
#include <QWheelEvent>

LXSearchResultsCollectionView::LXSearchResultsCollectionView(QWidget *parent) : LXCollectionView(parent) {
    // The key bindings send it before Qt would move the focus itself.
    setActionHandler("insertTab:", [this](appkit::Object *sender) { insertTab(sender); });
}

// The focus goes to the control after the field, not after this view: through the window's first
// responder when the next key view is a Responder that accepts it, else by plain Qt focus when
// that widget takes Tab focus.
void LXSearchResultsCollectionView::insertTab(appkit::Object *) {
    if (searchField_ == nullptr || searchField_->popover() == nullptr) {
        // Without the field there is nothing to leave to: the focus moves on as usual.
        focusNextChild();
        return;
    }
    // With the popover hidden, Tab is dropped and no focus moves at all.
    if (!searchField_->popover()->isShown())
        return;
    searchField_->popover()->performClose(this);
    QWidget *next = appkit::nextValidKeyView(searchField_);
    auto *responder = dynamic_cast<appkit::Responder *>(next);
    appkit::Window *window = appkit::Window::of(searchField_);
    if (responder != nullptr && responder->acceptsFirstResponder() && window != nullptr)
        window->makeFirstResponder(responder);
    else if (next != nullptr && (next->focusPolicy() & Qt::TabFocus) != 0)
        next->setFocus(Qt::TabFocusReason);
}

// Finds the first item of the first section that has items; only when that item is the sole
// selection does the arrow leave the results.
void LXSearchResultsCollectionView::moveUp(appkit::Object *sender) {
    std::optional<appkit::IndexPath> first;
    for (int section = 0; section < numberOfSections() && !first; ++section) {
        if (numberOfItemsInSection(section) > 0)
            first = appkit::IndexPath{section, 0};
    }
    // With sections of 0 and 3 items, first is {1, 0}: a selection of exactly {1, 0} goes to the
    // field, while {1, 2}, an empty selection or no items at all go to the base's move.
    if (!first || searchField_ == nullptr || searchField_->popover() == nullptr ||
        selectionIndexPaths() != std::set<appkit::IndexPath>{*first}) {
        LXCollectionView::moveUp(sender);
        return;
    }
    // Back into the field, the insertion point after its text.
    const std::shared_ptr<appkit::ViewController> &content = searchField_->popover()->contentViewController();
    // The window comes from the popover's content view; when that view is not loaded or has no
    // window, the focus stays where it is, but the first item is still deselected.
    appkit::Window *window =
        content != nullptr && content->isViewLoaded() ? appkit::Window::of(content->view()) : nullptr;
    if (window != nullptr && window->firstResponder() != searchField_ && searchField_->acceptsFirstResponder()) {
        window->makeFirstResponder(searchField_);
        if (std::optional<appkit::FieldEditor> editor = searchField_->fieldEditor()) {
            // QString's size counts UTF-16 units, the editor's unit, so a character outside the
            // Basic Multilingual Plane counts as two.
            const auto end = static_cast<std::size_t>(QString::fromStdString(editor->string()).size());
            editor->setSelectedRange({end, 0});
        }
    }
    // Deselected in every case here, so the arrow never leaves the first item selected.
    deselectItems({*first});
}

void LXSearchResultsCollectionView::wheelEvent(QWheelEvent *event) {
    // Only Shift with both horizontal deltas at zero is rewritten; without Shift, or with any
    // horizontal component, the event reaches the base unchanged.
    if ((event->modifiers() & Qt::ShiftModifier) == 0 || event->angleDelta().x() != 0 || event->pixelDelta().x() != 0) {
        LXCollectionView::wheelEvent(event);
        return;
    }
    // The axes are swapped: a pixel delta of (0, -30) becomes (-30, 0), a scroll to the side.
    const QPoint pixels(event->pixelDelta().y(), event->pixelDelta().x());
    const QPoint angles(event->angleDelta().y(), event->angleDelta().x());
    // Shift is cleared from the copy, so it reaches the base as a plain sideways scroll.
    QWheelEvent sideways(event->position(), event->globalPosition(), pixels, angles, event->buttons(),
                         event->modifiers() & ~Qt::ShiftModifier, event->phase(), event->inverted(), event->source());
    LXCollectionView::wheelEvent(&sideways);
    // The original takes the copy's acceptance, so a scroll the base ignores still propagates to
    // the parent as Qt does for ignored wheel events.
    event->setAccepted(sideways.isAccepted());
}
