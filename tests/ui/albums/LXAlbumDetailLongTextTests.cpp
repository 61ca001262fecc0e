// Album-detail rows whose titles are longer than the row: the beginning shows, cut at the end.

#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "tests/support/TextFieldShown.h"

#include <gtest/gtest.h>

namespace {

TEST_F(AlbumDetailViewTest, ALongTitleShowsItsBeginning) {
    // The title is bound to ?1 and a1 to ?2, so only track a1 gets the long title, and it is
    // written before the detail is first shown.
    write([&](vantordb::Database &db) {
        db.prepare("UPDATE track SET title = ?1 WHERE id = ?2;")
            ->bind(std::string("Two, which is a rather long title that might not fit in the row however wide "
                               "the window is made"),
                   1)
            .bind(a1, 2)
            .execute();
    });
    showWindow();
    show({albumA});
    const std::shared_ptr<LXAlbumTrackItem> item = itemOf(a1);
    ASSERT_NE(item, nullptr);
    // The check names just the opening words, not the whole title, since the row cuts off the
    // rest.
    EXPECT_TRUE(test_support::showsBeginning(*item->textField(), "Two, which is a rather"));
    test_support::saveTestArtefact(window->grab().toImage(), "album-detail-long-title");
}

} // namespace
