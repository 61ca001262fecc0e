/*
 * Checks that the play buttons of the album grid item and the album header start their album
 * through the fixture's real player controller, read back as the controller's play sequence
 * origin. The item plays only when it has both an album id as its represented object and a player
 * controller. The header needs a library and an album, and forgets the album on reuse.
 */
#include "ui/albums/LXAlbumAlbumHeader.h"
#include "ui/albums/LXAlbumViewItem.h"

#include "platform/appkit/Button.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

namespace {

// The play buttons of the album item and header, through the window's real player controller.
class AlbumPlayButtonTest : public playback_tests::ControllerTest {
protected:
    // Pending events run before the base fixture tears down the controller.
    void TearDown() override {
        test_support::runUntilIdle();
        ControllerTest::TearDown();
    }
};

TEST_F(AlbumPlayButtonTest, TheItemsButtonPlaysItsAlbumWhenItHasAnAlbumAndAController) {
    auto item = std::make_shared<LXAlbumViewItem>();
    // The view is loaded before its play button is used.
    item->view();
    item->setRepresentedObject(foundation::Value(alpha));
    item->playButton()->performClick(nullptr);
    EXPECT_EQ(controller->playSequenceOrigin(), std::nullopt) << "no player controller yet";

    item->setPlayerController(controller);
    item->playButton()->performClick(nullptr);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::album(alpha));

    // With a string in place of the album id, play leaves beta, which the controller started
    // itself, as the origin.
    item->setRepresentedObject(foundation::Value("not an album"));
    controller->playAlbum(beta);
    item->play(nullptr);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::album(beta));
}

TEST_F(AlbumPlayButtonTest, TheHeadersButtonPlaysItsAlbumUntilItIsRecycled) {
    LXAlbumAlbumHeader header;
    header.setLibrary(library);
    header.playButton()->performClick(nullptr);
    EXPECT_EQ(controller->playSequenceOrigin(), std::nullopt) << "no album yet";
    header.setAlbum(beta);
    header.playButton()->performClick(nullptr);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::album(beta));

    // After reuse the header has no album, so play leaves alpha playing.
    controller->playAlbum(alpha);
    header.prepareForReuse();
    header.play(nullptr);
    EXPECT_EQ(controller->playSequenceOrigin(), LXPlaySequenceOrigin::album(alpha));
}

} // namespace
