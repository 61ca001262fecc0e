#include "platform/appkit/BandLayout.h"
#include "platform/appkit/ManualTimers.h"

#include <gtest/gtest.h>

#include <random>

using appkit::BandLayout;
using appkit::CollectionLayoutAttributes;
using appkit::IndexPath;

namespace {

// The search results' bands: tracks in columns of three, albums one per group, artists in columns of two.
std::shared_ptr<BandLayout> resultBands() {
    return std::make_shared<BandLayout>(std::vector<BandLayout::Band>{{0.5, 132, 3}, {0.33, 188, 1}, {0.5, 88, 2}}, 32,
                                        10);
}

std::vector<IndexPath> itemsIn(const BandLayout &layout, const QRectF &rect) {
    std::vector<IndexPath> items;
    for (const CollectionLayoutAttributes &element : layout.elementsInRect(rect)) {
        if (element.isItem())
            items.push_back(element.indexPath);
    }
    return items;
}

constexpr double width = 600;
const QRectF visible(0, 0, width, 504);

} // namespace

TEST(BandLayout, SectionsStackHeadersOverBandsOfGroups) {
    auto layout = resultBands();
    layout->prepare({5, 4, 3}, QSizeF(width, 400));
    const std::string header = appkit::collectionElementKindSectionHeader;
    EXPECT_EQ(layout->frameForSupplementaryView(header, 0), QRectF(0, 0, width, 32));
    EXPECT_EQ(layout->frameForSupplementaryView(header, 1), QRectF(0, 164, width, 32));
    EXPECT_EQ(layout->frameForSupplementaryView(header, 2), QRectF(0, 384, width, 32));
    EXPECT_EQ(layout->frameForSupplementaryView(header, 3), std::nullopt);
    EXPECT_EQ(layout->contentSize(), QSizeF(width, 504));

    // Five tracks: a column of three, then one of two, each inset by 10 on both sides of its group.
    struct Case {
        IndexPath path;
        QRectF frame;
    };
    for (const Case &entry : {Case{{0, 0}, QRectF(10, 32, 280, 44)}, Case{{0, 2}, QRectF(10, 120, 280, 44)},
                              Case{{0, 3}, QRectF(310, 32, 280, 44)}, Case{{0, 4}, QRectF(310, 76, 280, 44)},
                              Case{{1, 0}, QRectF(10, 196, 178, 188)}, Case{{1, 2}, QRectF(406, 196, 178, 188)},
                              Case{{2, 1}, QRectF(10, 460, 280, 44)}, Case{{2, 2}, QRectF(310, 416, 280, 44)}})
        EXPECT_EQ(layout->frameForItem(entry.path), entry.frame) << entry.path.section << "." << entry.path.item;
    EXPECT_EQ(layout->indexPathForItemAtPoint({320, 80}), (IndexPath{0, 4}));
    EXPECT_EQ(layout->indexPathForItemAtPoint({300, 80}), std::nullopt) << "between two groups' contents";
    EXPECT_EQ(layout->indexPathForItemAtPoint({320, 125}), std::nullopt) << "below the shorter column";

    // Eight tracks fill three columns, two of them in view; an album's fourth group is out of view too.
    layout->prepare({8, 4, 0}, QSizeF(width, 400));
    EXPECT_EQ(itemsIn(*layout, visible),
              (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {1, 1}, {1, 2}}));
    // An empty section keeps its header and its band's height.
    EXPECT_EQ(layout->frameForSupplementaryView(header, 2), QRectF(0, 384, width, 32));
}

TEST(BandLayout, AHorizontalWheelScrollsTheBandUnderItAndItComesToRestAtAGroupEdge) {
    appkit::ManualTimers timers;
    auto layout = resultBands();
    int invalidations = 0;
    layout->setInvalidationHandler([&] { ++invalidations; });
    layout->prepare({8, 7, 9}, QSizeF(width, 400));

    EXPECT_FALSE(layout->wheel({300, 100}, {0, -40})) << "a vertical wheel scrolls the view";
    EXPECT_FALSE(layout->wheel({300, 10}, {-40, 0})) << "over a header";
    EXPECT_FALSE(layout->wheel({300, 600}, {-40, 0})) << "below the bands";
    EXPECT_EQ(invalidations, 0);

    ASSERT_TRUE(layout->wheel({300, 100}, {-120, 10}));
    EXPECT_EQ(layout->scrollOffset(0), 120);
    EXPECT_EQ(layout->scrollOffset(1), 0);
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(layout->frameForItem({0, 3}).left(), 190);
    EXPECT_EQ(itemsIn(*layout, QRectF(0, 0, width, 164)),
              (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}));

    // Still turning: no settling until the wheel has rested.
    timers.advance(dispatch::DispatchTimeInterval::milliseconds(BandLayout::settleDelayMilliseconds - 50));
    ASSERT_TRUE(layout->wheel({300, 100}, {-60, 0}));
    timers.advance(dispatch::DispatchTimeInterval::milliseconds(BandLayout::settleDelayMilliseconds - 50));
    EXPECT_EQ(layout->scrollOffset(0), 180);
    timers.advance(dispatch::DispatchTimeInterval::milliseconds(50));
    EXPECT_EQ(layout->scrollOffset(0), 300) << "the nearer group edge";
    EXPECT_EQ(layout->frameForItem({0, 6}).left(), 310);
    EXPECT_EQ(invalidations, 3);

    // Past the band's end the offset stops at its extent (three columns of 300 in 600); back towards
    // its start it comes to rest at the nearer edge.
    layout->wheel({300, 100}, {-1000, 0});
    EXPECT_EQ(layout->scrollOffset(0), 300);
    layout->wheel({300, 100}, {160, 0});
    timers.advance(dispatch::DispatchTimeInterval::milliseconds(BandLayout::settleDelayMilliseconds));
    EXPECT_EQ(layout->scrollOffset(0), 0);

    // Albums: seven groups of 198 in 600; the last rest is the band's end, not beyond it.
    layout->wheel({300, 200}, {-2000, 0});
    timers.advance(dispatch::DispatchTimeInterval::milliseconds(BandLayout::settleDelayMilliseconds));
    EXPECT_DOUBLE_EQ(layout->scrollOffset(1), 7 * 198.0 - width);
    layout->setScrollOffset(1, 250);
    EXPECT_DOUBLE_EQ(layout->restingOffset(1), 198);
    layout->setScrollOffset(1, -5);
    EXPECT_EQ(layout->scrollOffset(1), 0);

    // The same results keep their place; new ones start at the beginning.
    layout->setScrollOffset(2, 300);
    layout->prepare({8, 7, 9}, QSizeF(width, 400));
    EXPECT_EQ(layout->scrollOffset(2), 300);
    layout->prepare({8, 7, 10}, QSizeF(width, 400));
    EXPECT_EQ(layout->scrollOffset(2), 0);
}

TEST(BandLayout, RectangleQueriesMatchAScanOfEveryFrameAndStayBounded) {
    std::mt19937 random(132188);
    auto layout = resultBands();
    const std::vector<int> counts = {50'000, 13, 0};
    layout->prepare(counts, QSizeF(width, 400));
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 200; ++round) {
        layout->setScrollOffset(0, unit(random) * 40'000);
        layout->setScrollOffset(1, unit(random) * 3000);
        const QRectF rect(unit(random) * 700 - 50, unit(random) * 550 - 20, unit(random) * 700, unit(random) * 400);
        std::vector<IndexPath> expected;
        for (int section = 0; section < static_cast<int>(counts.size()); ++section) {
            // A scan around the offset: the whole band would be 50,000 frames per round.
            const int perGroup = section == 0 ? 3 : section == 1 ? 1 : 2;
            const int from =
                std::max(0, static_cast<int>(layout->scrollOffset(section) / layout->groupWidth(section)) - 2) *
                perGroup;
            for (int item = from; item < std::min(counts[section], from + 12 * perGroup); ++item) {
                if (layout->frameForItem({section, item}).intersects(rect))
                    expected.push_back({section, item});
            }
        }
        EXPECT_EQ(itemsIn(*layout, rect), expected) << round;
        for (const IndexPath &path : expected)
            EXPECT_EQ(layout->indexPathForItemAtPoint(layout->frameForItem(path).center()), path);
    }
    // The whole view, a view's height above and below: a few columns of a band of fifty thousand.
    EXPECT_LE(itemsIn(*layout, QRectF(0, -400, width, 1200)).size(), 3u * 3 + 4);
}
