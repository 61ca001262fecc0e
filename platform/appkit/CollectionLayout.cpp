/*
 * Gives the optional layout hooks their defaults: no supplementary views, no measured heights and
 * no wheel handling. Hit-testing is built on the subclass's elementsInRect.
 */
#include "platform/appkit/CollectionLayout.h"

namespace appkit {

std::optional<QRectF> CollectionLayout::frameForSupplementaryView(const std::string &, int) const {
    return std::nullopt;
}

std::optional<IndexPath> CollectionLayout::indexPathForItemAtPoint(QPointF point) const {
    // Queries a 0.01-point square at the point and returns the first item, in elementsInRect's
    // order, whose frame holds the point.
    for (const CollectionLayoutAttributes &element : elementsInRect(QRectF(point, QSizeF(0.01, 0.01)))) {
        if (element.isItem() && element.frame.contains(point))
            return element.indexPath;
    }
    return std::nullopt;
}

bool CollectionLayout::setMeasuredHeight(const IndexPath &, double) {
    return false;
}

bool CollectionLayout::wheel(QPointF, QPointF) {
    return false;
}

void CollectionLayout::invalidateLayout() {
    // Without an invalidation handler this does nothing.
    if (invalidated_)
        invalidated_();
}

} // namespace appkit
