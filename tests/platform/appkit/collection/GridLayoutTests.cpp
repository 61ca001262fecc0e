/*
 * Checks GridLayout's geometry for each of its factory kinds: stretched columns, fixed-size items,
 * fixed-height rows, and rows with an estimated height that a measurement can replace. Every test
 * calls prepare with per-section item counts and a viewport size before it asks for frames, so
 * prepare is the step that computes positions. The last test checks elementsInRect and
 * indexPathForItemAtPoint against a brute-force scan of every frame, using random rectangles and
 * points.
 */
#include "platform/appkit/GridLayout.h"

#include <gtest/gtest.h>

#include <random>

using appkit::CollectionLayoutAttributes;
using appkit::GridLayout;
using appkit::IndexPath;

// A column needs at least 168 points, and there is never less than one column; cells then stretch
// to share the width. So 335 gives one column of 335, 336 gives two of 168, and 1280 gives seven
// of about 182.9. A zero width still yields one column, of zero width.
TEST(GridLayout, ColumnsShareTheWidthAtLeastOnePerRow) {
    struct Case {
        double width;
        int columns;
        double cellWidth;
    };
    for (const Case &entry :
         {Case{335, 1, 335}, Case{336, 2, 168}, Case{100, 1, 100}, Case{1280, 7, 1280.0 / 7}, Case{0, 1, 0}}) {
        auto layout = GridLayout::columns(168, 204);
        layout->prepare({20}, QSizeF(entry.width, 800));
        EXPECT_EQ(layout->columnCount(), entry.columns) << entry.width;
        EXPECT_DOUBLE_EQ(layout->frameForItem({0, 0}).width(), entry.cellWidth) << entry.width;
        // Item number `columns` is the first item of the second row, so its top is one cell height
        // down.
        EXPECT_EQ(layout->frameForItem({0, entry.columns}).top(), 204) << entry.width;
        // Content height is the cell height times the row count rounded up; with two columns that
        // is 204 times 10 rows.
        EXPECT_EQ(layout->contentSize().height(), 204.0 * ((20 + entry.columns - 1) / entry.columns)) << entry.width;
    }
    // Fixed items do not stretch: 500 points fit two 208-point columns, so item 3 sits at row 1,
    // column 1.
    auto artwork = GridLayout::fixedItems(QSizeF(208, 208));
    artwork->prepare({5}, QSizeF(500, 300));
    EXPECT_EQ(artwork->columnCount(), 2);
    EXPECT_EQ(artwork->frameForItem({0, 3}), QRectF(208, 208, 208, 208));
}

TEST(GridLayout, HeadersAndInsetsPlaceSectionsOneBelowTheOther) {
    // The album detail: rows estimated at 26 with 20-point side insets, 10 above and below each section's
    // rows, a header of 100 points.
    auto layout = GridLayout::estimatedList(26);
    layout->setItemInsets({0, 20, 0, 20});
    layout->setSectionInsets({10, 0, 10, 0});
    layout->setHeaderHeight(100);
    // Traced: the header runs from 0 to 100, the top inset to 110, the rows start at 110 and 136,
    // and the bottom inset ends the section at 172. The empty section adds its header and both
    // insets, from 172 to 292. The last header ends at 392, and its first row starts at 402. The
    // side insets narrow every row to 400 minus 40.
    layout->prepare({2, 0, 3}, QSizeF(400, 300));
    EXPECT_EQ(layout->frameForSupplementaryView(appkit::collectionElementKindSectionHeader, 0), QRectF(0, 0, 400, 100));
    EXPECT_EQ(layout->frameForItem({0, 1}), QRectF(20, 136, 360, 26));
    // An empty section still shows its header.
    EXPECT_EQ(layout->frameForSupplementaryView(appkit::collectionElementKindSectionHeader, 1),
              QRectF(0, 172, 400, 100));
    EXPECT_EQ(layout->frameForItem({2, 0}), QRectF(20, 402, 360, 26));
    EXPECT_EQ(layout->contentSize(), QSizeF(400, 402 + 3 * 26 + 10));

    // A measured row moves everything below it, in its section and the next ones.
    EXPECT_TRUE(layout->setMeasuredHeight({0, 0}, 40));
    EXPECT_FALSE(layout->setMeasuredHeight({0, 0}, 40));
    EXPECT_EQ(layout->frameForItem({0, 1}), QRectF(20, 150, 360, 26));
    EXPECT_EQ(layout->frameForItem({2, 0}).top(), 416);
    // Measurements stay while the section keeps its count.
    layout->prepare({2, 0, 4}, QSizeF(400, 300));
    // Section 0 still has two items, so its first row keeps the measured 40.
    EXPECT_EQ(layout->frameForItem({0, 1}).top(), 150);

    auto sidebar = GridLayout::list(28);
    sidebar->setItemInsets({0, 20, 0, 10});
    sidebar->setHeaderHeight(32);
    sidebar->prepare({3, 2}, QSizeF(200, 500));
    // Three 28-point rows end at 32 plus 84; the next header adds 32 and one row adds 28. Insets
    // of 20 and 10 leave 170 of the 200 points.
    EXPECT_EQ(sidebar->frameForItem({1, 1}), QRectF(20, 32 + 84 + 32 + 28, 170, 28));
    EXPECT_FALSE(sidebar->setMeasuredHeight({0, 0}, 40)) << "absolute rows are not measured";
}

TEST(GridLayout, RectangleQueriesAndHitTestsMatchAScanOfEveryFrame) {
    // A fixed seed makes a failing query reproducible.
    std::mt19937 random(168204);
    std::vector<std::shared_ptr<GridLayout>> layouts = {GridLayout::columns(168, 204),
                                                        GridLayout::fixedItems({208, 208}), GridLayout::list(48),
                                                        GridLayout::estimatedList(26)};
    layouts[0]->setHeaderHeight(32);
    layouts[2]->setSectionInsets({5, 10, 5, 10});
    layouts[3]->setItemInsets({2, 20, 2, 20});
    layouts[3]->setHeaderHeight(100);
    // The counts include an empty section and a one-item section, so edge sections are covered.
    const std::vector<int> counts = {13, 0, 40, 1, 7};
    for (const auto &layout : layouts) {
        layout->prepare(counts, QSizeF(700, 600));
        // Every third item of section 2 gets a different measured height, so estimated rows end up
        // with uneven heights.
        for (int item = 0; item < 40; item += 3)
            layout->setMeasuredHeight({2, item}, 20 + item);
        // Filled section by section, header first and then items; elementsInRect must return
        // elements in this same order.
        std::vector<CollectionLayoutAttributes> every;
        for (int section = 0; section < static_cast<int>(counts.size()); ++section) {
            // The header frame is optional; when the layout gives none, the section adds only its
            // items.
            if (auto header = layout->frameForSupplementaryView(appkit::collectionElementKindSectionHeader, section))
                every.push_back({{section, 0}, *header, appkit::collectionElementKindSectionHeader});
            for (int item = 0; item < counts[section]; ++item)
                every.push_back({{section, item}, layout->frameForItem({section, item}), {}});
        }
        const QSizeF content = layout->contentSize();
        for (int query = 0; query < 300; ++query) {
            // The ranges reach 50 points past each side of the content, so queries also fall
            // partly or wholly outside it.
            std::uniform_real_distribution<double> x(-50, content.width() + 50), y(-50, content.height() + 50);
            // Normalizing lets two random corners in any order make a rectangle with positive
            // size.
            const QRectF rect = QRectF(QPointF(x(random), y(random)), QPointF(x(random), y(random))).normalized();
            std::vector<CollectionLayoutAttributes> expected;
            for (const CollectionLayoutAttributes &element : every) {
                if (element.frame.intersects(rect))
                    expected.push_back(element);
            }
            EXPECT_EQ(layout->elementsInRect(rect), expected)
                << "rect " << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
            const QPointF point(x(random), y(random));
            std::optional<IndexPath> hit;
            // Headers are skipped, and a later item overwrites an earlier one, so the expected hit
            // is the last item that contains the point.
            for (const CollectionLayoutAttributes &element : every) {
                if (element.isItem() && element.frame.contains(point))
                    hit = element.indexPath;
            }
            EXPECT_EQ(layout->indexPathForItemAtPoint(point), hit) << point.x() << "," << point.y();
        }
    }
}
