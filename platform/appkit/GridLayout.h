#pragma once

#include "platform/appkit/CollectionLayout.h"

#include <memory>

namespace appkit {

// The layouts of the browsers' grids and lists (what their compositional layouts describe): sections one
// below the other, each with an optional header across the top, then its items in rows.
//
// - columns: max(1, ⌊width / minimum column width⌋) cells share each row equally, rows of a fixed height;
// - fixed items: items of one size, as many to a row as fit (at least one), from the leading edge;
// - lists: one column of rows of a fixed height, or of rows first estimated and then measured (each item's
//   height as it reports it).
//
// Item insets shrink each item inside its cell; section insets surround a section's rows. Sections are
// found by prefix sums of their heights, rows by arithmetic (or prefix sums of measured heights), so that
// each query costs the rows it returns.
class GridLayout : public CollectionLayout {
public:
    struct Insets {
        double top = 0;
        double leading = 0;
        double bottom = 0;
        double trailing = 0;
    };

    static std::shared_ptr<GridLayout> columns(double minimumColumnWidth, double rowHeight);
    static std::shared_ptr<GridLayout> fixedItems(QSizeF itemSize);
    static std::shared_ptr<GridLayout> list(double rowHeight);
    static std::shared_ptr<GridLayout> estimatedList(double estimatedRowHeight);

    void setItemInsets(Insets insets) { itemInsets_ = insets; }
    void setSectionInsets(Insets insets) { sectionInsets_ = insets; }
    // 0 for none.
    void setHeaderHeight(double height) { headerHeight_ = height; }

    // Of the last prepared layout.
    int columnCount() const { return columns_; }

    void prepare(const std::vector<int> &itemCounts, QSizeF viewSize) override;
    QSizeF contentSize() const override;
    std::vector<CollectionLayoutAttributes> elementsInRect(const QRectF &rect) const override;
    QRectF frameForItem(const IndexPath &path) const override;
    std::optional<QRectF> frameForSupplementaryView(const std::string &kind, int section) const override;
    std::optional<IndexPath> indexPathForItemAtPoint(QPointF point) const override;
    bool setMeasuredHeight(const IndexPath &path, double height) override;

private:
    enum class Mode { columns, fixedItems, list };
    GridLayout(Mode mode, double columnWidth, double rowHeight, bool estimated);

    double rowsTop(int section) const;
    double rowTop(int section, int row) const;
    double rowHeight(int section, int row) const;
    // The rows of the section that meet [top, bottom).
    std::pair<int, int> rowsBetween(int section, double top, double bottom) const;
    void computeSectionTops();

    Mode mode_;
    double columnWidth_;
    double rowHeight_;
    bool estimated_;
    Insets itemInsets_;
    Insets sectionInsets_;
    double headerHeight_ = 0;

    double width_ = 0;
    int columns_ = 1;
    double cellWidth_ = 0;
    std::vector<int> counts_;
    std::vector<double> sectionTops_{0};
    // Estimated lists: each section's row heights and their prefix sums.
    std::vector<std::vector<double>> heights_;
    std::vector<std::vector<double>> rowTops_;
};

} // namespace appkit
