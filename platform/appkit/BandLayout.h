#pragma once

#include "platform/appkit/CollectionLayout.h"
#include "platform/appkit/MainQueueTimer.h"

#include <memory>
#include <vector>

namespace appkit {

// The layout of results shown as bands (what a compositional layout with orthogonally scrolling sections
// describes): sections one below the other, each a header across the top over one band that scrolls
// sideways on its own. A band is a row of groups, each a given fraction of the view's width and a given
// height, holding a given number of items stacked top to bottom; each group keeps insets on its leading
// and trailing sides, so the contents of neighbouring groups are twice the inset apart.
//
// A horizontal wheel over a band scrolls that band (vertical ones scroll the view); once the wheel has
// rested for settleDelayMilliseconds, the band comes to rest on the leading edge of its nearest group (a
// MainQueueTimer, which ManualTimers fires in tests). Frames are in the content's coordinates with each
// band's offset applied, and every query computes the groups it meets by arithmetic, so that a band of
// any length costs only what it shows. A section without a band (beyond the bands given) takes no room.
// Main thread only.
class BandLayout : public CollectionLayout {
public:
    struct Band {
        // Of the view's width.
        double groupWidthFraction = 1;
        double groupHeight = 0;
        int itemsPerGroup = 1;
    };

    static constexpr int settleDelayMilliseconds = 150;

    BandLayout(std::vector<Band> bands, double headerHeight, double groupInset);

    // How far the band is scrolled, in points from its start; clamped to the band's extent.
    double scrollOffset(int section) const;
    void setScrollOffset(int section, double offset);
    // The offset at which the band would come to rest: its nearest group's leading edge, within its extent.
    double restingOffset(int section) const;
    // Brings every band to rest now; answers whether one moved.
    bool settle();
    double groupWidth(int section) const;

    void prepare(const std::vector<int> &itemCounts, QSizeF viewSize) override;
    QSizeF contentSize() const override;
    std::vector<CollectionLayoutAttributes> elementsInRect(const QRectF &rect) const override;
    QRectF frameForItem(const IndexPath &path) const override;
    std::optional<QRectF> frameForSupplementaryView(const std::string &kind, int section) const override;
    bool wheel(QPointF point, QPointF delta) override;

private:
    const Band *bandOf(int section) const;
    int groupCount(int section) const;
    double maximumOffset(int section) const;
    double bandTop(int section) const;
    // The section whose band holds the content's y, or -1.
    int bandAt(double y) const;

    std::vector<Band> bands_;
    double headerHeight_;
    double groupInset_;

    double width_ = 0;
    std::vector<int> counts_;
    std::vector<double> offsets_;
    std::vector<double> sectionTops_{0};
    MainQueueTimer settleTimer_{"BandLayout.settle"};
};

} // namespace appkit
