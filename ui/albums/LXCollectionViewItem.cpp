/*
 * Draws a collection item's selection and contextual outline through two private widgets.
 * ItemView, the item's own view, fills the rounded selection background behind the content.
 * OutlineView is a mouse-transparent child, raised above the content at every layout, that strokes
 * the outline. updateSelectionAppearance derives the colours and the corner mask from selection,
 * focus and selected neighbours, then repaints. updateContextualHighlight sets the outline's
 * colour and visibility. Both painters read the item's private fields directly, so they show
 * whatever those methods last stored.
 */
#include "ui/albums/LXCollectionViewItem.h"

#include "ui/albums/LXCollectionView.h"

#include "app/LXDragImages.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"

#include <QPainter>
#include <QPen>

// The item's view: the selection background under the content; it tells the item of the pointer.
class LXCollectionViewItem::ItemView : public appkit::View {
public:
    explicit ItemView(LXCollectionViewItem &item) : item_(item) {}

    void mouseEntered(const appkit::Event &event) override { item_.mouseEntered(event); }
    void mouseExited(const appkit::Event &event) override { item_.mouseExited(event); }

protected:
    void paintEvent(QPaintEvent *) override {
        // With no background colour, which is the unselected case, nothing is painted and the
        // content alone shows.
        if (!item_.backgroundColor_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The corner mask squares the corners where a selected neighbour touches, so a run of rows
        // fills as one shape.
        painter.fillPath(roundedPath(QRectF(rect()), item_.backgroundCornerRadius_, item_.maskedCorners_),
                         item_.backgroundColor_->resolved(this));
    }

private:
    LXCollectionViewItem &item_;
};

// The outline, over the content (subclasses' artwork fills most of an item) and transparent to the mouse.
class LXCollectionViewItem::OutlineView : public QWidget {
public:
    OutlineView(LXCollectionViewItem &item, QWidget *parent) : QWidget(parent), item_(item) {
        // The outline covers the whole item. Without this attribute it would take clicks and hover
        // away from the content beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is painted under the stroke, so the content below stays visible.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The width is copied from contextualSelectionLineWidth_ only in viewDidLoad. Until then
        // it is 0 and nothing is drawn.
        if (!item_.outlineVisible_ || item_.outlineLineWidth_ <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(item_.outlineColor_.resolved(this), item_.outlineLineWidth_);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The path is built in viewDidLayout. Before the first layout it is empty and nothing
        // appears.
        painter.drawPath(item_.outlinePath_);
    }

private:
    LXCollectionViewItem &item_;
};

LXCollectionViewItem::LXCollectionViewItem(std::string interfaceName)
    : appkit::CollectionViewItem(std::move(interfaceName)) {}

LXCollectionViewItem::~LXCollectionViewItem() = default;

void LXCollectionViewItem::setBackgroundCornerRadius(double radius) {
    // Only the background uses this radius. The outline takes selectionCornerRadius_ at each
    // layout.
    backgroundCornerRadius_ = radius;
    if (isViewLoaded())
        view()->update();
}

void LXCollectionViewItem::loadView() {
    appkit::CollectionViewItem::loadView();
    // The base may already have set a view. Only when it did not does the item make its ItemView.
    if (!isViewLoaded())
        setView(new ItemView(*this));
}

void LXCollectionViewItem::viewDidLoad() {
    appkit::CollectionViewItem::viewDidLoad();
    // Parented to the view, so it must come after the base has loaded it. Content a subclass adds
    // afterwards is kept below it by the raise in viewDidLayout.
    outlineView_ = new OutlineView(*this, view());
    outlineView_->setGeometry(view()->rect());
    // Copied once here. A later setContextualSelectionLineWidth changes the path's inset at the
    // next layout, but not the stroke width.
    outlineLineWidth_ = contextualSelectionLineWidth_;
    outlineVisible_ = false;
    backgroundCornerRadius_ = selectionCornerRadius_;
}

void LXCollectionViewItem::viewDidLayout() {
    appkit::CollectionViewItem::viewDidLayout();
    const QRectF bounds(view()->rect());
    if (outlineView_ != nullptr) {
        outlineView_->setGeometry(view()->rect());
        // Above whatever the subclass added since.
        outlineView_->raise();
    }
    // Rebuilt from the current width and radius at every layout. For example, bounds of 0,0 200×40
    // with width 4 and radius 8 give a rounded rectangle at 2,2 196×36.
    outlinePath_ = outlinePath(bounds, contextualSelectionLineWidth_, selectionCornerRadius_);
}

void LXCollectionViewItem::setSelected(bool selected) {
    appkit::CollectionViewItem::setSelected(selected);
    // This item is redrawn first. Its selected neighbours need redrawing too, because their
    // squared corners depend on whether this item is selected.
    updateSelectionAppearance();
    appkit::CollectionView *view = collectionView();
    if (view == nullptr)
        return;
    const std::set<appkit::IndexPath> selection = view->selectionIndexPaths();
    if (selection.size() < 2)
        return;
    const std::optional<appkit::IndexPath> path = view->indexPathForItem(*this);
    if (!path)
        return;
    // Only the previous and next items of the same section are checked. Items in other sections
    // never share corners.
    for (const appkit::IndexPath neighbour :
         {appkit::IndexPath{path->section, path->item - 1}, appkit::IndexPath{path->section, path->item + 1}}) {
        if (!selection.contains(neighbour))
            continue;
        // Neighbours that are not LXCollectionViewItems are left alone.
        if (auto *item = dynamic_cast<LXCollectionViewItem *>(view->itemAtIndexPath(neighbour).get()))
            item->updateSelectionAppearance();
    }
}

void LXCollectionViewItem::setHighlightState(appkit::CollectionViewItemHighlightState state) {
    appkit::CollectionViewItem::setHighlightState(state);
    updateSelectionAppearance();
}

bool LXCollectionViewItem::collectionViewIsFirstResponder() const {
    appkit::CollectionView *view = collectionView();
    if (view == nullptr)
        return false;
    // An LXCollectionView answers from its own flag, which it sets before redrawing its selected
    // items. The window's first responder is asked only for other collection views.
    if (const auto *collectionView = dynamic_cast<const LXCollectionView *>(view))
        return collectionView->isFirstResponder();
    const appkit::Window *window = dynamic_cast<const appkit::Window *>(view->window());
    return window != nullptr && window->firstResponder() == view;
}

void LXCollectionViewItem::updateSelectionAppearance() {
    // Before the view loads there is nothing to colour. viewDidLoad does not call this, so the
    // first selection or highlight change does.
    if (!isViewLoaded())
        return;
    appkit::CollectionView *view = collectionView();
    if (!isSelected()) {
        textColor_ = appkit::Color::labelColor();
        // maskedCorners_ keeps its last value here. The painter does not read it while there is no
        // background.
        backgroundColor_.reset();
    } else {
        if (collectionViewIsFirstResponder()) {
            backgroundColor_ = appkit::Color::selectedContentBackgroundColor();
            textColor_ = appkit::Color::alternateSelectedControlTextColor();
        } else {
            backgroundColor_ = appkit::Color::unemphasizedSelectedContentBackgroundColor();
            textColor_ = appkit::Color::labelColor();
        }
        if (view != nullptr) {
            if (const std::optional<appkit::IndexPath> path = view->indexPathForItem(*this)) {
                const std::set<appkit::IndexPath> selection = view->selectionIndexPaths();
                // Example: with rows 3, 4 and 5 selected, row 3 has only its next row selected and
                // gets 4|8 = 12, its top corners on screen. Row 4 gets 0. Row 5 gets 1|2 = 3, its
                // bottom corners.
                maskedCorners_ = maskedCorners(selection.contains({path->section, path->item - 1}),
                                               selection.contains({path->section, path->item + 1}));
            }
        }
    }
    // Repaints the background even when only the text colour changed.
    this->view()->update();
    if (appkit::TextField *field = textField())
        field->setTextColor(textColor_);
    // Entering the drop-target state turns the outline on, and leaving it turns the outline off.
    // The outline is updated only when the flag changes. While the item is not a drop target, a
    // flag set through setDrawsContextualHighlight is also cleared here.
    if (highlightState() == appkit::CollectionViewItemHighlightState::asDropTarget && !drawsContextualHighlight_) {
        drawsContextualHighlight_ = true;
        updateContextualHighlight();
    } else if (highlightState() != appkit::CollectionViewItemHighlightState::asDropTarget &&
               drawsContextualHighlight_) {
        drawsContextualHighlight_ = false;
        updateContextualHighlight();
    }
}

void LXCollectionViewItem::updateContextualHighlight() {
    // White over the selection background, the selection's colour over plain content.
    outlineColor_ = isSelected() ? appkit::Color(QColor(Qt::white)) : appkit::Color::selectedContentBackgroundColor();
    // Visibility follows the flag alone. A caller that sets drawsContextualHighlight must call
    // this for the outline to show or hide.
    outlineVisible_ = drawsContextualHighlight_;
    if (outlineView_ != nullptr)
        outlineView_->update();
}

int LXCollectionViewItem::maskedCorners(bool previousSelected, bool nextSelected) {
    // Both neighbours selected gives 0, so every corner is square. Neither selected gives 15, so
    // every corner is rounded.
    if (previousSelected && nextSelected)
        return 0;
    if (previousSelected)
        return minXMinYCorner | maxXMinYCorner;
    if (nextSelected)
        return minXMaxYCorner | maxXMaxYCorner;
    return allCorners;
}

QPainterPath LXCollectionViewItem::outlinePath(const QRectF &bounds, double lineWidth, double radius) {
    QPainterPath path;
    const double inset = lineWidth / 2;
    path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    return path;
}

QPainterPath LXCollectionViewItem::roundedPath(const QRectF &rect, double radius, int corners) {
    // On screen (y downward) the maximum-y corners of an unflipped view are the top ones.
    const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    const double topLeft = (corners & minXMaxYCorner) != 0 ? r : 0;
    const double topRight = (corners & maxXMaxYCorner) != 0 ? r : 0;
    const double bottomLeft = (corners & minXMinYCorner) != 0 ? r : 0;
    const double bottomRight = (corners & maxXMinYCorner) != 0 ? r : 0;
    QPainterPath path;
    // The path runs clockwise on screen from the top edge: top-right, bottom-right, bottom-left,
    // top-left. Each arc sweeps −90°. A zero radius for a corner skips its arc and leaves it
    // square.
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    if (topRight > 0)
        path.arcTo(rect.right() - 2 * topRight, rect.top(), 2 * topRight, 2 * topRight, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    if (bottomRight > 0)
        path.arcTo(rect.right() - 2 * bottomRight, rect.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight, 0,
                   -90);
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    if (bottomLeft > 0)
        path.arcTo(rect.left(), rect.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft, 270, -90);
    path.lineTo(rect.left(), rect.top() + topLeft);
    if (topLeft > 0)
        path.arcTo(rect.left(), rect.top(), 2 * topLeft, 2 * topLeft, 180, -90);
    path.closeSubpath();
    return path;
}

std::optional<appkit::DraggingImageComponent> LXCollectionViewItem::artworkDraggingComponent(QWidget *art) {
    // A null widget, or one with an empty size, gives none.
    if (art == nullptr || art->size().isEmpty())
        return std::nullopt;
    // Rendered at the widget's device pixel ratio from what it paints at this moment.
    const appkit::Image image = bitmapImageRep(
        LXLayer{QSizeF(art->size()), art->devicePixelRatioF(), [art](QPainter &painter) { art->render(&painter); }});
    // The frame is the widget's origin mapped into the item's view, at the widget's own size, so
    // the component lies where the artwork sits in the item.
    return appkit::DraggingImageComponent{appkit::DraggingImageComponentKey::icon,
                                          QRectF(art->mapTo(view(), QPoint(0, 0)), art->size()), image};
}
