/*
 * Lays out sections of items one below the other for a collection view. prepare must run before
 * any query: it takes each section's item count and the view size, fixes the column count and cell
 * width, and rebuilds the prefix sums of section heights (and, in estimated lists, of row
 * heights). Queries then find a section by binary search over those sums and its rows by division
 * or by binary search. setMeasuredHeight replaces an estimated row height and updates the sums
 * from that row on, so later queries see the new positions without another prepare.
 */
#include "platform/appkit/GridLayout.h"

#include <algorithm>
#include <cmath>

namespace appkit {

GridLayout::GridLayout(Mode mode, double columnWidth, double rowHeight, bool estimated)
    : mode_(mode), columnWidth_(columnWidth), rowHeight_(rowHeight), estimated_(estimated) {}

std::shared_ptr<GridLayout> GridLayout::columns(double minimumColumnWidth, double rowHeight) {
    return std::shared_ptr<GridLayout>(new GridLayout(Mode::columns, minimumColumnWidth, rowHeight, false));
}

std::shared_ptr<GridLayout> GridLayout::fixedItems(QSizeF itemSize) {
    return std::shared_ptr<GridLayout>(new GridLayout(Mode::fixedItems, itemSize.width(), itemSize.height(), false));
}

std::shared_ptr<GridLayout> GridLayout::list(double rowHeight) {
    return std::shared_ptr<GridLayout>(new GridLayout(Mode::list, 0, rowHeight, false));
}

std::shared_ptr<GridLayout> GridLayout::estimatedList(double estimatedRowHeight) {
    return std::shared_ptr<GridLayout>(new GridLayout(Mode::list, 0, estimatedRowHeight, true));
}

// Section insets are taken out before fitting columns: a 500-wide view with leading and trailing
// insets of 10 leaves 480, which a 150 minimum column width splits into 3 columns of 160. Fixed
// items keep their own width and leave the rest of the row empty on the trailing side.
void GridLayout::prepare(const std::vector<int> &itemCounts, QSizeF viewSize) {
    width_ = std::max(0.0, viewSize.width());
    const double available = std::max(0.0, width_ - sectionInsets_.leading - sectionInsets_.trailing);
    switch (mode_) {
    case Mode::columns:
        columns_ = std::max(1, static_cast<int>(available / columnWidth_));
        cellWidth_ = available / columns_;
        break;
    case Mode::fixedItems:
        columns_ = std::max(1, static_cast<int>(available / columnWidth_));
        cellWidth_ = columnWidth_;
        break;
    case Mode::list:
        columns_ = 1;
        cellWidth_ = available;
        break;
    }
    // Only list mode is ever estimated, so each row holds one item and the row and item indexes
    // are the same.
    if (estimated_) {
        // Measurements stay while a section keeps its count; a section whose count changed is estimated anew.
        heights_.resize(itemCounts.size());
        for (std::size_t section = 0; section < itemCounts.size(); ++section) {
            // A section is reset to the estimate when it is new or when its count differs from the
            // last prepare; this needs counts_ still holding the old counts, which is why they are
            // stored only afterwards.
            if (section >= counts_.size() || counts_[section] != itemCounts[section])
                heights_[section].assign(static_cast<std::size_t>(itemCounts[section]), rowHeight_);
        }
        rowTops_.resize(itemCounts.size());
        for (std::size_t section = 0; section < itemCounts.size(); ++section) {
            // Each section's sums start at 0 and gain one entry per row, so rowTops_ has count + 1
            // entries and its last one is the height of all the rows.
            rowTops_[section].assign(1, 0);
            for (double height : heights_[section])
                rowTops_[section].push_back(rowTops_[section].back() + height);
        }
    }
    counts_ = itemCounts;
    computeSectionTops();
}

// sectionTops_ gets one more entry than there are sections, and the last is the total content
// height. Each section adds its header, top inset, rows and bottom inset, so an empty section
// still takes its header and insets. Rows round up: 7 items in 3 columns make 3 rows.
void GridLayout::computeSectionTops() {
    sectionTops_.assign(1, 0);
    for (int section = 0; section < static_cast<int>(counts_.size()); ++section) {
        const int rows = (counts_[section] + columns_ - 1) / columns_;
        const double rowsHeight = estimated_ ? rowTops_[section].back() : rows * rowHeight_;
        sectionTops_.push_back(sectionTops_.back() + headerHeight_ + sectionInsets_.top + rowsHeight +
                               sectionInsets_.bottom);
    }
}

QSizeF GridLayout::contentSize() const {
    double width = width_;
    // A fixed item wider than the view widens the content so the row can still be scrolled to.
    if (mode_ == Mode::fixedItems)
        width = std::max(width, sectionInsets_.leading + cellWidth_ + sectionInsets_.trailing);
    return QSizeF(width, sectionTops_.back());
}

double GridLayout::rowsTop(int section) const {
    return sectionTops_[section] + headerHeight_ + sectionInsets_.top;
}

double GridLayout::rowTop(int section, int row) const {
    return rowsTop(section) + (estimated_ ? rowTops_[section][row] : row * rowHeight_);
}

double GridLayout::rowHeight(int section, int row) const {
    return estimated_ ? heights_[section][row] : rowHeight_;
}

// An empty section gives {0, -1}, a range that loops over nothing. With fixed heights, origin 40,
// row height 20, top 50 and bottom 90 give rows 0 to 2, since row 2 spans 80 to 100. The result is
// clamped to the section's rows, and a span outside them leaves first after last.
std::pair<int, int> GridLayout::rowsBetween(int section, double top, double bottom) const {
    const int rows = (counts_[section] + columns_ - 1) / columns_;
    if (rows == 0)
        return {0, -1};
    const double origin = rowsTop(section);
    int first = 0;
    int last = rows - 1;
    if (estimated_) {
        const std::vector<double> &tops = rowTops_[section];
        // The first row ending after `top`, the last row starting before `bottom`.
        first = static_cast<int>(std::upper_bound(tops.begin() + 1, tops.end(), top - origin) - tops.begin()) - 1;
        last = static_cast<int>(std::lower_bound(tops.begin(), tops.end() - 1, bottom - origin) - tops.begin()) - 1;
    } else {
        first = static_cast<int>(std::floor((top - origin) / rowHeight_));
        last = static_cast<int>(std::ceil((bottom - origin) / rowHeight_)) - 1;
    }
    return {std::max(first, 0), std::min(last, rows - 1)};
}

// Expects a section and item within the last prepared counts; nothing here checks them. Items fill
// rows in order: with 3 columns, item 7 is row 2, column 1. Item insets then shrink the frame
// inside its cell.
QRectF GridLayout::frameForItem(const IndexPath &path) const {
    const int row = path.item / columns_;
    const int column = path.item % columns_;
    const QRectF cell(sectionInsets_.leading + column * cellWidth_, rowTop(path.section, row), cellWidth_,
                      rowHeight(path.section, row));
    return cell.adjusted(itemInsets_.leading, itemInsets_.top, -itemInsets_.trailing, -itemInsets_.bottom);
}

std::optional<QRectF> GridLayout::frameForSupplementaryView(const std::string &kind, int section) const {
    if (kind != collectionElementKindSectionHeader || headerHeight_ <= 0 || section < 0 ||
        section >= static_cast<int>(counts_.size()))
        return std::nullopt;
    // The header spans the whole view width, ignoring section insets, at the top of its section.
    return QRectF(0, sectionTops_[section], width_, headerHeight_);
}

std::vector<CollectionLayoutAttributes> GridLayout::elementsInRect(const QRectF &rect) const {
    std::vector<CollectionLayoutAttributes> elements;
    if (!rect.isValid())
        return elements;
    // The section holding the rect's top is the last whose top is at or above it; the loop then
    // stops at the first section that starts at or below the rect's bottom.
    int section = static_cast<int>(std::upper_bound(sectionTops_.begin(), sectionTops_.end(), rect.top()) -
                                   sectionTops_.begin()) -
                  1;
    for (section = std::max(section, 0);
         section < static_cast<int>(counts_.size()) && sectionTops_[section] < rect.bottom(); ++section) {
        if (const std::optional<QRectF> header = frameForSupplementaryView(collectionElementKindSectionHeader, section);
            header && header->intersects(rect))
            elements.push_back({{section, 0}, *header, collectionElementKindSectionHeader});
        const auto [first, last] = rowsBetween(section, rect.top(), rect.bottom());
        for (int row = first; row <= last; ++row) {
            for (int item = row * columns_; item < std::min(counts_[section], (row + 1) * columns_); ++item) {
                const QRectF frame = frameForItem({section, item});
                // Rows are chosen by height only, so each item is still tested against the rect.
                if (frame.intersects(rect))
                    elements.push_back({{section, item}, frame, {}});
            }
        }
    }
    return elements;
}

// A point in a section's header or insets, in the gap that item insets leave, or beyond the last
// item of a partly filled row gives nothing.
std::optional<IndexPath> GridLayout::indexPathForItemAtPoint(QPointF point) const {
    const int section =
        static_cast<int>(std::upper_bound(sectionTops_.begin(), sectionTops_.end(), point.y()) - sectionTops_.begin()) -
        1;
    if (section < 0 || section >= static_cast<int>(counts_.size()))
        return std::nullopt;
    // A span of a hundredth of a point picks the one row under the point.
    const auto [first, last] = rowsBetween(section, point.y(), point.y() + 0.01);
    const int column =
        cellWidth_ > 0 ? static_cast<int>(std::floor((point.x() - sectionInsets_.leading) / cellWidth_)) : -1;
    if (first > last || column < 0 || column >= columns_)
        return std::nullopt;
    const IndexPath path{section, first * columns_ + column};
    if (path.item >= counts_[section] || !frameForItem(path).contains(point))
        return std::nullopt;
    return path;
}

// Returns true only when the layout changed; fixed layouts, indexes outside the prepared counts
// and non-positive heights are ignored.
bool GridLayout::setMeasuredHeight(const IndexPath &path, double height) {
    if (!estimated_ || path.section >= static_cast<int>(heights_.size()) ||
        path.item >= static_cast<int>(heights_[path.section].size()) || height <= 0)
        return false;
    // Rows are the items' heights with their insets.
    height += itemInsets_.top + itemInsets_.bottom;
    double &stored = heights_[path.section][path.item];
    // A difference under half a point counts as no change, so the caller is told nothing moved.
    if (std::abs(stored - height) < 0.5)
        return false;
    stored = height;
    std::vector<double> &tops = rowTops_[path.section];
    // Only the sums from the changed row on depend on it, so only they are recomputed before the
    // section tops.
    for (std::size_t row = static_cast<std::size_t>(path.item); row < heights_[path.section].size(); ++row)
        tops[row + 1] = tops[row] + heights_[path.section][row];
    computeSectionTops();
    return true;
}

} // namespace appkit
