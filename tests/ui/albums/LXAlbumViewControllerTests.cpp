#include "ui/albums/LXAlbumViewController.h"

#include "tests/ui/albums/LXAlbumGridFixture.h"

#include "platform/appkit/GridLayout.h"

#include <gtest/gtest.h>

namespace {

using album_tests::AlbumGridTest;
using album_tests::SelectionLog;

TEST(AlbumGridLayout, SharesEachRowAmongAsManyCellsAs168PointsFit) {
    struct Case {
        double width;
        int columns;
    };
    for (const Case c : {Case{100, 1}, Case{335, 1}, Case{336, 2}, Case{1280, 7}}) {
        const std::shared_ptr<appkit::GridLayout> layout = LXAlbumViewController::makeLayout();
        layout->prepare({20}, QSizeF(c.width, 800));
        EXPECT_EQ(layout->columnCount(), c.columns) << c.width;
        const QRectF first = layout->frameForItem({0, 0});
        EXPECT_DOUBLE_EQ(first.height(), 204) << c.width;
        // Below 168 points the one column is as wide as the view.
        EXPECT_DOUBLE_EQ(first.width(), c.width / c.columns) << c.width;
        // The next row starts 204 points lower.
        EXPECT_DOUBLE_EQ(layout->frameForItem({0, c.columns}).top(), 204) << c.width;
    }
}

class GridTest : public AlbumGridTest {};

TEST_F(GridTest, ShowsTheSortedAlbumsInOneSection) {
    auto grid = showGrid(library);
    EXPECT_EQ(grid->dataSource()->snapshot().numberOfSections(), 1);
    EXPECT_EQ(shown(*grid).size(), albums.size());
    EXPECT_EQ(modelResets, 0);
}

TEST_F(GridTest, SelectAlbumsSelectsWhatTheGridShowsAndPostsOnlyChanges) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    SelectionLog log(*grid);

    grid->selectAlbums({order[10], 999999, order[3]}, false, true);
    EXPECT_EQ(grid->collectionView()->selectionIndexPaths(), paths(*grid, {order[3], order[10]}));
    ASSERT_FALSE(log.posts.empty());
    EXPECT_EQ(log.posts.back(), (std::vector{order[3], order[10]}));

    const std::size_t posted = log.posts.size();
    grid->selectAlbums({order[3], order[10]}, false, true);
    EXPECT_EQ(log.posts.size(), posted);

    grid->selectAlbums({}, false, true);
    EXPECT_TRUE(grid->collectionView()->selectionIndexPaths().empty());
    EXPECT_EQ(log.posts.back(), std::vector<std::int64_t>{});
}

TEST_F(GridTest, ALibraryChangePostsTheSelectionAgainUnlessItNamesOtherTables) {
    auto grid = showGrid(library);
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    grid->selectAlbums({order[5]}, false, true);
    SelectionLog log(*grid);
    const auto post = [&](const LXChangeInfo &changes) {
        foundation::NotificationCenter::defaultCenter().post(LXLibraryChanged(), library.get(),
                                                             changeInfoAsUserInfo(changes));
        drain(*grid);
    };
    post({{"track", {{vantordb::Database::RowChangeType::update, {albums[0].tracks[0]}}}}});
    EXPECT_TRUE(log.posts.empty());
    post({{"album", {{vantordb::Database::RowChangeType::update, {order[5], 424242}}}}});
    ASSERT_EQ(log.posts.size(), 1u);
    EXPECT_EQ(log.posts.back(), std::vector{order[5]});
    grid->selectAlbums({}, false, false);
    log.posts.clear();
    post({{"artwork", {{vantordb::Database::RowChangeType::insert, {1}}}}});
    ASSERT_EQ(log.posts.size(), 1u);
    EXPECT_EQ(log.posts.back(), std::vector<std::int64_t>{});
    EXPECT_EQ(modelResets, 0);
}

} // namespace
