/*
 * Lays out collection sections as stacked horizontal bands. Each band has an optional header above
 * a strip of groups, and each group is a column of items, one width fraction of the view wide.
 * Every band has its own sideways scroll offset. prepare() must run before the queries: it stores
 * the item counts, computes the section tops and reclamps the offsets, which the other methods
 * index directly. wheel() moves one band by horizontal wheel motion and arms a timer whose
 * settle() later snaps every band to a group boundary, invalidating the layout if any moved.
 */
#include "platform/appkit/BandLayout.h"

#include <algorithm>
#include <cmath>

namespace appkit {

BandLayout::BandLayout(std::vector<Band> bands, double headerHeight, double groupInset)
    : bands_(std::move(bands)), headerHeight_(headerHeight), groupInset_(groupInset) {}

// Null both for sections without a band and for sections outside the last prepare's counts, so
// callers treat either as absent.
const BandLayout::Band *BandLayout::bandOf(int section) const {
    if (section < 0 || section >= static_cast<int>(bands_.size()) || section >= static_cast<int>(counts_.size()))
        return nullptr;
    return &bands_[static_cast<std::size_t>(section)];
}

double BandLayout::groupWidth(int section) const {
    const Band *band = bandOf(section);
    return band != nullptr ? band->groupWidthFraction * width_ : 0;
}

int BandLayout::groupCount(int section) const {
    const Band *band = bandOf(section);
    if (band == nullptr)
        return 0;
    const int perGroup = std::max(1, band->itemsPerGroup);
    // Ceiling division, with at least one item per group: 7 items at 3 per group gives 3 groups.
    return (counts_[static_cast<std::size_t>(section)] + perGroup - 1) / perGroup;
}

double BandLayout::maximumOffset(int section) const {
    // Five groups of 200 in a 600-wide view give a maximum offset of 400; it is 0 when every group
    // fits.
    return std::max(0.0, groupCount(section) * groupWidth(section) - width_);
}

double BandLayout::bandTop(int section) const {
    // Expects a section that prepare() has laid out, since sectionTops_ is indexed directly.
    return sectionTops_[static_cast<std::size_t>(section)] + headerHeight_;
}

double BandLayout::scrollOffset(int section) const {
    if (section < 0 || section >= static_cast<int>(offsets_.size()))
        return 0;
    return offsets_[static_cast<std::size_t>(section)];
}

void BandLayout::setScrollOffset(int section, double offset) {
    if (section < 0 || section >= static_cast<int>(offsets_.size()))
        return;
    offsets_[static_cast<std::size_t>(section)] = std::clamp(offset, 0.0, maximumOffset(section));
}

double BandLayout::restingOffset(int section) const {
    const double width = groupWidth(section);
    if (width <= 0)
        return 0;
    // Rounds to the nearest group boundary, capped at the maximum. At width 200, an offset of 290
    // rests at 200 and 310 rests at 400, or at the maximum when that is smaller, such as 350.
    return std::min(std::round(scrollOffset(section) / width) * width, maximumOffset(section));
}

bool BandLayout::settle() {
    bool moved = false;
    for (int section = 0; section < static_cast<int>(offsets_.size()); ++section) {
        const double resting = restingOffset(section);
        // The tolerance keeps rounding noise from counting as a move and triggering a relayout.
        if (std::abs(resting - offsets_[static_cast<std::size_t>(section)]) > 1e-9) {
            offsets_[static_cast<std::size_t>(section)] = resting;
            moved = true;
        }
    }
    return moved;
}

void BandLayout::prepare(const std::vector<int> &itemCounts, QSizeF viewSize) {
    width_ = std::max(0.0, viewSize.width());
    // New results start at the band's beginning; the same results keep their place.
    offsets_.resize(itemCounts.size(), 0);
    for (std::size_t section = 0; section < itemCounts.size(); ++section) {
        if (section >= counts_.size() || counts_[section] != itemCounts[section])
            offsets_[section] = 0;
    }
    counts_ = itemCounts;
    // sectionTops_ keeps one more entry than there are sections: each section's start, then the
    // total height. With header 20 and group heights 100 and 80, the tops are 0, 120, 220.
    // Sections without a band take no height.
    sectionTops_.assign(1, 0);
    for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
        const Band *band = bandOf(section);
        sectionTops_.push_back(sectionTops_.back() + (band != nullptr ? headerHeight_ + band->groupHeight : 0));
        // Reclamps the kept offset against the new width and item count.
        setScrollOffset(section, scrollOffset(section));
    }
}

QSizeF BandLayout::contentSize() const {
    return QSizeF(width_, sectionTops_.back());
}

QRectF BandLayout::frameForItem(const IndexPath &path) const {
    const Band *band = bandOf(path.section);
    if (band == nullptr)
        return {};
    const int perGroup = std::max(1, band->itemsPerGroup);
    const double width = groupWidth(path.section);
    const double height = band->groupHeight / perGroup;
    const int group = path.item / perGroup;
    const int row = path.item % perGroup;
    // With width 200, inset 8 and offset 150, item 4 at 3 per group is in group 1, row 1. Its x is
    // 200 - 150 + 8 = 58 and its width is 184.
    return QRectF(group * width - scrollOffset(path.section) + groupInset_, bandTop(path.section) + row * height,
                  std::max(0.0, width - 2 * groupInset_), height);
}

std::optional<QRectF> BandLayout::frameForSupplementaryView(const std::string &kind, int section) const {
    if (kind != collectionElementKindSectionHeader || bandOf(section) == nullptr || headerHeight_ <= 0)
        return std::nullopt;
    return QRectF(0, sectionTops_[static_cast<std::size_t>(section)], width_, headerHeight_);
}

std::vector<CollectionLayoutAttributes> BandLayout::elementsInRect(const QRectF &rect) const {
    std::vector<CollectionLayoutAttributes> elements;
    if (!rect.isValid())
        return elements;
    for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
        const Band *band = bandOf(section);
        // Sections are stacked in order, so the first one starting below the rectangle ends the
        // search; a section without a band ends it as well.
        if (band == nullptr || sectionTops_[static_cast<std::size_t>(section)] >= rect.bottom())
            break;
        if (sectionTops_[static_cast<std::size_t>(section) + 1] <= rect.top())
            continue;
        if (const std::optional<QRectF> header = frameForSupplementaryView(collectionElementKindSectionHeader, section);
            header && header->intersects(rect))
            elements.push_back({{section, 0}, *header, collectionElementKindSectionHeader});
        const double width = groupWidth(section);
        const int groups = groupCount(section);
        if (width <= 0 || groups == 0)
            continue;
        // The groups across the rectangle, found from the band's offset.
        const double offset = scrollOffset(section);
        // For a rectangle spanning x 0 to 600 at offset 150 and group width 200, the groups run
        // from floor(150/200) = 0 to ceil(750/200) - 1 = 3. Items are still tested one by one
        // because of the insets.
        const int first = std::max(0, static_cast<int>(std::floor((rect.left() + offset) / width)));
        const int last = std::min(groups - 1, static_cast<int>(std::ceil((rect.right() + offset) / width)) - 1);
        const int perGroup = std::max(1, band->itemsPerGroup);
        const int count = counts_[static_cast<std::size_t>(section)];
        for (int group = first; group <= last; ++group) {
            for (int item = group * perGroup; item < std::min(count, (group + 1) * perGroup); ++item) {
                const QRectF frame = frameForItem({section, item});
                if (frame.intersects(rect))
                    elements.push_back({{section, item}, frame, {}});
            }
        }
    }
    return elements;
}

// A header's area is not part of the band, so points over headers answer -1.
int BandLayout::bandAt(double y) const {
    for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
        if (bandOf(section) != nullptr && y >= bandTop(section) &&
            y < sectionTops_[static_cast<std::size_t>(section) + 1])
            return section;
    }
    return -1;
}

bool BandLayout::wheel(QPointF point, QPointF delta) {
    // Only mostly horizontal motion is taken; false leaves the event to the caller.
    if (std::abs(delta.x()) <= std::abs(delta.y()))
        return false;
    const int section = bandAt(point.y());
    if (section < 0)
        return false;
    // A wheel turned towards the user (a positive delta) brings the band's start back into view.
    const double before = scrollOffset(section);
    setScrollOffset(section, before - delta.x());
    // Arms settleTimer_ to fire after settleDelayMilliseconds with no repeat. When it fires, the
    // bands snap to group boundaries, and the layout is relaid out only if one moved.
    settleTimer_.start(dispatch::DispatchTimeInterval::milliseconds(settleDelayMilliseconds),
                       dispatch::DispatchTimeInterval::never(), dispatch::DispatchTimeInterval::milliseconds(10),
                       [this] {
                           if (settle())
                               invalidateLayout();
                       });
    // At either end of the band, clamping leaves the offset unchanged and no relayout is asked.
    // The event still counts as handled.
    if (scrollOffset(section) != before)
        invalidateLayout();
    return true;
}

} // namespace appkit
