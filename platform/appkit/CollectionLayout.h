#pragma once

#include "platform/appkit/IndexPath.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace appkit {

// The kind of a section's header view (NSCollectionElementKindSectionHeader).
inline const std::string collectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";

// Where the layout puts one item or supplementary view.
struct CollectionLayoutAttributes {
    IndexPath indexPath;
    QRectF frame;
    // Empty for an item; a supplementary view's kind (its index path's item is 0).
    std::string elementKind;

    bool isItem() const { return elementKind.empty(); }
    bool operator==(const CollectionLayoutAttributes &) const = default;
};

// How a collection view places its items and supplementary views (NSCollectionViewLayout): frames in the
// content's coordinates, computed by prepare() from the item counts and the view's size. Pure: no widgets,
// so that it can be tested alone. Main thread only.
class CollectionLayout {
public:
    virtual ~CollectionLayout() = default;

    virtual void prepare(const std::vector<int> &itemCounts, QSizeF viewSize) = 0;
    virtual QSizeF contentSize() const = 0;
    // The items and supplementary views whose frames meet the rectangle.
    virtual std::vector<CollectionLayoutAttributes> elementsInRect(const QRectF &rect) const = 0;
    virtual QRectF frameForItem(const IndexPath &path) const = 0;
    virtual std::optional<QRectF> frameForSupplementaryView(const std::string &kind, int section) const;
    // The item whose frame holds the point.
    virtual std::optional<IndexPath> indexPathForItemAtPoint(QPointF point) const;

    // For layouts with estimated sizes: the height an item's view measured (its size hint); answers whether
    // the layout changed.
    virtual bool setMeasuredHeight(const IndexPath &path, double height);
    // A wheel event over the content (at the point, scrolling by the delta in points): a layout that scrolls
    // part of its content itself takes it and answers true; the view scrolls otherwise.
    virtual bool wheel(QPointF point, QPointF delta);

    // Asks the view for a new layout pass (prepare and placement) after the layout changed itself.
    void invalidateLayout();
    void setInvalidationHandler(std::function<void()> handler) { invalidated_ = std::move(handler); }

private:
    std::function<void()> invalidated_;
};

} // namespace appkit
