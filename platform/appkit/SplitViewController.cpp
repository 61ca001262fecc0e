/*
 * Defines split view items, a QSplitter-based split view that saves and restores pane widths in
 * the user defaults, and a controller that keeps its items, child controllers and panes in the
 * same order. After each load, insert and remove, the controller pushes every item's minimum
 * thickness, minimum fraction and stretch into the split view through updateFractions, and the
 * split view applies those minimums again on every resize. Saving happens on each divider move;
 * restoring is tried on show, or when a name is set while the view is visible, and is tried again
 * on later shows until it succeeds.
 */
#include "platform/appkit/SplitViewController.h"

#include "platform/foundation/UserDefaults.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace appkit {

// Default minimum thicknesses by behavior: 140 for a sidebar, 200 for a content list, none for a
// plain item.
SplitViewItem::SplitViewItem(std::shared_ptr<ViewController> controller, Behavior behavior)
    : controller_(std::move(controller)), behavior_(behavior),
      minimumThickness_(behavior == Behavior::sidebar       ? 140
                        : behavior == Behavior::contentList ? 200
                                                            : 0) {}

std::shared_ptr<SplitViewItem>
SplitViewItem::splitViewItemWithViewController(std::shared_ptr<ViewController> controller) {
    return std::make_shared<SplitViewItem>(std::move(controller), Behavior::plain);
}

std::shared_ptr<SplitViewItem> SplitViewItem::sidebarWithViewController(std::shared_ptr<ViewController> controller) {
    return std::make_shared<SplitViewItem>(std::move(controller), Behavior::sidebar);
}

std::shared_ptr<SplitViewItem>
SplitViewItem::contentListWithViewController(std::shared_ptr<ViewController> controller) {
    return std::make_shared<SplitViewItem>(std::move(controller), Behavior::contentList);
}

SplitView::SplitView(QWidget *parent) : QSplitter(Qt::Horizontal, parent) {
    // Panes cannot be dragged down to nothing; a drag stops at their minimum width.
    setChildrenCollapsible(false);
    QObject::connect(this, &QSplitter::splitterMoved, this, [this] { save(); });
}

void SplitView::setAutosaveName(std::string name) {
    autosaveName_ = std::move(name);
    // A new name cancels any earlier restore; if the view is hidden, the next show restores under
    // the new name.
    restored_ = false;
    if (isVisible())
        restored_ = restore();
}

void SplitView::setPaneMinimums(std::vector<PaneMinimum> minimums) {
    minimums_ = std::move(minimums);
    applyMinimums(width());
}

void SplitView::applyMinimums(int width) {
    for (int index = 0; index < count() && index < static_cast<int>(minimums_.size()); ++index) {
        const PaneMinimum &minimum = minimums_[static_cast<std::size_t>(index)];
        // Takes the larger of the fixed minimum and the rounded-up fraction of the width: at 1000
        // pixels, a 140 minimum with fraction 0.25 becomes 250. Panes beyond the list keep their
        // minimums.
        widget(index)->setMinimumWidth(std::max(minimum.width, static_cast<int>(std::ceil(minimum.fraction * width))));
    }
}

void SplitView::resizeEvent(QResizeEvent *event) {
    // The minimums follow the new width before QSplitter lays out the panes for it.
    applyMinimums(event->size().width());
    QSplitter::resizeEvent(event);
}

void SplitView::showEvent(QShowEvent *event) {
    QSplitter::showEvent(event);
    if (!restored_)
        restored_ = restore();
}

void SplitView::save() const {
    if (autosaveName_.empty())
        return;
    foundation::Array frames;
    for (int index = 0; index < count(); ++index) {
        const QRect frame = widget(index)->geometry();
        char text[128];
        // Each frame becomes text such as "0.000000, 0.000000, 220.000000, 600.000000, NO, NO",
        // built from the integer geometry.
        std::snprintf(text, sizeof text, "%d.000000, %d.000000, %d.000000, %d.000000, NO, NO", frame.x(), frame.y(),
                      frame.width(), frame.height());
        frames.emplace_back(std::string(text));
    }
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Value(std::move(frames)),
                                                               defaultsKey(autosaveName_));
}

bool SplitView::restore() {
    if (autosaveName_.empty())
        return false;
    const std::optional<foundation::Array> frames =
        foundation::UserDefaults::standardUserDefaults().arrayForKey(defaultsKey(autosaveName_));
    // Saved frames for a different pane count are ignored, which leaves restored_ false so a later
    // show tries again.
    if (!frames || static_cast<int>(frames->size()) != count())
        return false;
    QList<int> widths;
    for (const foundation::Value &frame : *frames) {
        const std::string *text = frame.asString();
        if (text == nullptr)
            return false;
        std::istringstream stream(*text);
        double x = 0, y = 0, width = 0;
        char comma = 0;
        // Reads x, y and width, with the commas in between; a width that is negative, NaN (NaN
        // fails >= 0) or over 100000 rejects the whole set. From the text above, the pane gets
        // 220.
        if (!(stream >> x >> comma >> y >> comma >> width) || !(width >= 0) || width > 100000)
            return false;
        widths.push_back(static_cast<int>(width));
    }
    setSizes(widths);
    return true;
}

SplitViewController::SplitViewController(std::string interfaceName) : ViewController(std::move(interfaceName)) {}

SplitViewController::~SplitViewController() = default;

SplitView *SplitViewController::splitView() {
    return static_cast<SplitView *>(view());
}

void SplitViewController::loadView() {
    auto *split = new SplitView;
    setView(split);
    // Panes are added in item order, so pane indexes match items_ indexes, which updateFractions
    // relies on.
    for (const std::shared_ptr<SplitViewItem> &item : items_)
        split->addWidget(item->viewController()->view());
    updateFractions();
}

void SplitViewController::addSplitViewItem(std::shared_ptr<SplitViewItem> item) {
    insertSplitViewItem(std::move(item), static_cast<int>(items_.size()));
}

void SplitViewController::insertSplitViewItem(std::shared_ptr<SplitViewItem> item, int index) {
    // Out-of-range indexes are clamped: -1 inserts first, and anything past the end appends.
    index = std::clamp(index, 0, static_cast<int>(items_.size()));
    insertChild(item->viewController(), static_cast<std::size_t>(index));
    items_.insert(items_.begin() + index, item);
    if (isViewLoaded()) {
        QWidget *pane = item->viewController()->view();
        splitView()->insertWidget(index, pane);
        // A pane hidden by an earlier removal stays hidden after insertWidget, so it is shown
        // explicitly.
        pane->show();
        updateFractions();
    }
}

void SplitViewController::removeSplitViewItem(const std::shared_ptr<SplitViewItem> &item) {
    const auto found = std::find(items_.begin(), items_.end(), item);
    // An item not in the list is ignored.
    if (found == items_.end())
        return;
    items_.erase(found);
    item->viewController()->removeFromParent();
    if (isViewLoaded() && item->viewController()->isViewLoaded()) {
        QWidget *pane = item->viewController()->view();
        pane->hide();
        pane->setParent(nullptr);
        updateFractions();
    }
}

void SplitViewController::updateFractions() {
    if (!isViewLoaded())
        return;
    std::vector<SplitView::PaneMinimum> minimums;
    SplitView *split = splitView();
    for (int index = 0; index < static_cast<int>(items_.size()); ++index) {
        const SplitViewItem &item = *items_[static_cast<std::size_t>(index)];
        minimums.push_back({static_cast<int>(item.minimumThickness()), item.minimumWidthFraction()});
        // A sidebar keeps its width when the window resizes; the other panes share the change.
        split->setStretchFactor(index, item.behavior() == SplitViewItem::Behavior::sidebar ? 0 : 1);
    }
    // Replaces the whole list of minimums, which also applies it at the current width.
    split->setPaneMinimums(std::move(minimums));
}

} // namespace appkit
