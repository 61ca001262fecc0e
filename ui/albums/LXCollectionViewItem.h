#pragma once

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/Color.h"

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string>

// The item base of every browser grid and list. It draws the selection as a filled rounded rectangle behind
// the item's content, emphasised while the collection view is first responder, and squares the corners where
// a selected item touches a selected neighbour of its section, so that a run of selected rows reads as one
// shape. It also carries the contextual highlight: a rounded outline inside the item while a contextual menu
// opened on it (or on the selection holding it) is showing, and while the item is a drop target.
//
// The view is made here (loadView): subclasses add their content to it in their viewDidLoad, after the
// base's. Main thread only.
class LXCollectionViewItem : public appkit::CollectionViewItem {
public:
    // The corners that the selection rounds, by Core Animation's masked-corner bits: "minimum y" is the
    // bottom of an unflipped view, so with Qt's y axis downward 12 rounds the top corners on screen and 3 the
    // bottom ones.
    enum CornerMask : int {
        minXMinYCorner = 1,
        maxXMinYCorner = 2,
        minXMaxYCorner = 4,
        maxXMaxYCorner = 8,
        allCorners = 15,
    };

    explicit LXCollectionViewItem(std::string interfaceName = {});
    ~LXCollectionViewItem() override;

    double contextualSelectionLineWidth() const { return contextualSelectionLineWidth_; }
    void setContextualSelectionLineWidth(double width) { contextualSelectionLineWidth_ = width; }
    // Read again at every layout by the outline; the background takes it in viewDidLoad (a subclass that
    // changes it later sets the background's radius too).
    double selectionCornerRadius() const { return selectionCornerRadius_; }
    void setSelectionCornerRadius(double radius) { selectionCornerRadius_ = radius; }
    double backgroundCornerRadius() const { return backgroundCornerRadius_; }
    void setBackgroundCornerRadius(double radius);
    bool drawsContextualHighlight() const { return drawsContextualHighlight_; }
    void setDrawsContextualHighlight(bool draws) { drawsContextualHighlight_ = draws; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;
    void setSelected(bool selected) override;
    void setHighlightState(appkit::CollectionViewItemHighlightState state) override;

    // Background, text colour, corners and the drop-target outline, from the selection and the focus.
    virtual void updateSelectionAppearance();
    // The outline's colour, and whether it shows.
    void updateContextualHighlight();

    // What the item draws now.
    int maskedCorners() const { return maskedCorners_; }
    const std::optional<appkit::Color> &backgroundColor() const { return backgroundColor_; }
    const appkit::Color &textColor() const { return textColor_; }
    const appkit::Color &outlineColor() const { return outlineColor_; }
    bool isOutlineVisible() const { return outlineVisible_; }
    const QPainterPath &outlinePath() const { return outlinePath_; }

    // The corners a selected item rounds, from whether its previous and next neighbours are selected.
    static int maskedCorners(bool previousSelected, bool nextSelected);
    // The outline in bounds: inset by half the line width, so that the whole stroke lies inside.
    static QPainterPath outlinePath(const QRectF &bounds, double lineWidth, double radius);
    // The rectangle with the masked corners rounded, in Qt's coordinates (y downward).
    static QPainterPath roundedPath(const QRectF &rect, double radius, int maskedCorners);

protected:
    // The pointer entering and leaving the item's view (children included).
    virtual void mouseEntered(const appkit::Event &event) { (void)event; }
    virtual void mouseExited(const appkit::Event &event) { (void)event; }
    // Whether the collection view showing the item is its window's first responder.
    bool collectionViewIsFirstResponder() const;
    // The drag image's component of an artwork widget of the item, as drawn now (dimmed, mid-cycle), at its
    // frame in the item's view; none while it has no size.
    std::optional<appkit::DraggingImageComponent> artworkDraggingComponent(QWidget *art);

private:
    class ItemView;
    class OutlineView;

    double contextualSelectionLineWidth_ = 4.0;
    double selectionCornerRadius_ = 8.0;
    bool drawsContextualHighlight_ = false;

    double backgroundCornerRadius_ = 0;
    double outlineLineWidth_ = 0;
    int maskedCorners_ = allCorners;
    std::optional<appkit::Color> backgroundColor_;
    appkit::Color textColor_ = appkit::Color::labelColor();
    appkit::Color outlineColor_ = appkit::Color::selectedContentBackgroundColor();
    bool outlineVisible_ = false;
    QPainterPath outlinePath_;
    OutlineView *outlineView_ = nullptr;
};
