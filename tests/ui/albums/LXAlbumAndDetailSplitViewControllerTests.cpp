/*
 * Tests the album split view controller in windows of its own. SetUp registers RecordingDetail
 * under the detail class name, so every split made from the registry gets a detail that records
 * the library and represented objects it receives. show() builds a window with the given
 * identifier, a parent controller, and a split made from the registry with the fixture's library.
 * It sizes both to 900 by 600 and activates the window. The tests cover divider naming from the
 * window identifier, the library reaching both panes, pane minimum widths, how selection
 * notifications turn into the detail's represented object, and that a hidden split stops
 * following.
 */
#include "ui/albums/LXAlbumAndDetailSplitViewController.h"

#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/albums/LXAlbumViewController.h"

#include "tests/ui/albums/LXAlbumGridFixture.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Window.h"

#include <gtest/gtest.h>

namespace {

using album_tests::AlbumGridTest;

// Stands in for the album detail: records the library it was given and every represented object.
class RecordingDetail : public appkit::ViewController, public LXLibraryClient {
public:
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }
    // Records the value first, then hands it to the base so representedObject() reflects it as
    // well.
    void setRepresentedObject(foundation::Value value) override {
        received.push_back(value);
        appkit::ViewController::setRepresentedObject(std::move(value));
    }
    std::vector<foundation::Value> received;

private:
    std::shared_ptr<LXLibrary> library_;
};

class SplitViewTest : public AlbumGridTest {
protected:
    SplitViewTest() : AlbumGridTest(12) {}

    void SetUp() override {
        AlbumGridTest::SetUp();
        // Registered after the base SetUp and before any show(), so every split made here gets a
        // RecordingDetail.
        appkit::InterfaceRegistry::shared().registerClass(LXAlbumAndDetailSplitViewController::detailClassName,
                                                          [] { return std::make_shared<RecordingDetail>(); });
    }

    void TearDown() override {
        // The windows are raw pointers owned by the fixture: closed and deleted here, before the
        // base tear-down.
        for (appkit::Window *window : windows_) {
            window->close();
            delete window;
        }
        AlbumGridTest::TearDown();
    }

    // A split view shown as the content of a window with the identifier, inside a parent controller.
    std::shared_ptr<LXAlbumAndDetailSplitViewController> show(const std::string &identifier) {
        // Kept in parents_ so the split's parent outlives this call.
        auto parent = std::make_shared<appkit::ViewController>();
        auto *window = new appkit::Window;
        window->setIdentifier(identifier);
        window->setContentViewController(parent);
        windows_.push_back(window);
        auto split = appkit::InterfaceRegistry::shared().instantiate<LXAlbumAndDetailSplitViewController>(
            "LXAlbumAndDetailSplitViewController");
        // Set before the split is shown; the tests expect both panes to have received it.
        split->setLibrary(library);
        parent->addChild(split);
        split->view()->setParent(parent->view());
        window->resize(900, 600);
        // The split is sized too, so its width is 900: a third of it, at 0.33, is 297.
        split->view()->resize(900, 600);
        EXPECT_TRUE(test_support::activate(window));
        parents_.push_back(parent);
        return split;
    }

    static RecordingDetail &detail(LXAlbumAndDetailSplitViewController &split) {
        // A reference dynamic_cast throws std::bad_cast unless the registration in SetUp produced
        // the detail.
        return dynamic_cast<RecordingDetail &>(*split.detailController());
    }

    // Posts the grid's selection-changed notification with the given object as sender.
    static void post(const void *object, std::optional<foundation::Dictionary> userInfo) {
        foundation::NotificationCenter::defaultCenter().post(LXAlbumViewControllerSelectionDidChange(), object,
                                                             std::move(userInfo));
    }

    std::vector<appkit::Window *> windows_;
    std::vector<std::shared_ptr<appkit::ViewController>> parents_;
};

TEST_F(SplitViewTest, NamesItsDividerAfterTheWindowAndHandsTheLibraryToBothPanes) {
    auto first = show("W1");
    auto second = show("W2");
    // The window identifier W1 gives W1-album-browser-split-view, used as both identifier and
    // autosave name.
    EXPECT_EQ(first->splitView()->identifier(), "W1-album-browser-split-view");
    EXPECT_EQ(first->splitView()->autosaveName(), "W1-album-browser-split-view");
    EXPECT_EQ(second->splitView()->autosaveName(), "W2-album-browser-split-view");
    ASSERT_EQ(first->splitViewItems().size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<LXAlbumViewController>(first->gridController()), nullptr);
    EXPECT_EQ(detail(*first).library(), library);
    EXPECT_EQ(std::dynamic_pointer_cast<LXAlbumViewController>(first->gridController())->library(), library);
    EXPECT_EQ(first->splitViewItems()[1]->behavior(), appkit::SplitViewItem::Behavior::contentList);
    for (const auto &item : first->splitViewItems())
        EXPECT_DOUBLE_EQ(item->minimumWidthFraction(), 0.33);
    // Neither pane gets narrower than a third of the whole.
    for (const auto &item : first->splitViewItems())
        EXPECT_GE(item->viewController()->view()->minimumWidth(), 0.33 * first->view()->width() - 1);
}

TEST_F(SplitViewTest, WithoutAWindowIdentifierNothingIsSaved) {
    // An empty identifier yields no autosave name, so nothing is saved.
    auto split = show("");
    EXPECT_EQ(split->splitView()->autosaveName(), "");
    EXPECT_EQ(split->splitView()->identifier(), "");
}

TEST_F(SplitViewTest, HandsTheGridsSelectionToTheDetail) {
    auto split = show("W");
    RecordingDetail &shown = detail(*split);
    // Only notifications sent by this grid are followed; the pointer serves as the sender.
    const void *grid = split->gridController().get();
    const auto array = [](std::vector<std::int64_t> ids) {
        return foundation::Value(foundation::Array(ids.begin(), ids.end()));
    };

    struct Case {
        const char *name;
        std::optional<foundation::Dictionary> userInfo;
        foundation::Value expected;
    };
    // Only an array of integers under LXAlbumIDsKey passes through, in its own order, and an empty
    // one stays an array. Any other user info becomes an empty Value.
    const Case cases[] = {
        {"ids", foundation::Dictionary{{LXAlbumIDsKey, array({3, 1})}}, array({3, 1})},
        {"an empty array stays an array", foundation::Dictionary{{LXAlbumIDsKey, array({})}}, array({})},
        {"no user info", std::nullopt, foundation::Value()},
        {"no key", foundation::Dictionary{{"other", array({1})}}, foundation::Value()},
        {"not integers", foundation::Dictionary{{LXAlbumIDsKey, foundation::Value(foundation::Array{"1"})}},
         foundation::Value()},
        {"not an array", foundation::Dictionary{{LXAlbumIDsKey, foundation::Value(std::int64_t{4})}},
         foundation::Value()},
    };
    for (const Case &c : cases) {
        // Reset before each case, so a case that writes nothing shows as unchanged rather than as
        // the previous case's value.
        shown.setRepresentedObject(foundation::Value("unchanged"));
        post(grid, c.userInfo);
        EXPECT_EQ(shown.representedObject(), c.expected) << c.name;
    }

    // Another window's grid posts under the same name.
    shown.setRepresentedObject(foundation::Value("unchanged"));
    // The sender is not this split's grid, so the detail keeps its value.
    post(&shown, foundation::Dictionary{{LXAlbumIDsKey, array({9})}});
    EXPECT_EQ(shown.representedObject(), foundation::Value("unchanged"));
}

TEST_F(SplitViewTest, TheDetailFollowsSelectionsMadeInTheGridWhileShown) {
    auto split = show("W");
    auto grid = std::dynamic_pointer_cast<LXAlbumViewController>(split->gridController());
    // Waits until the grid shows the library's albums in sorted order before selecting.
    ASSERT_TRUE(waitUntilShowing(*grid, sortedAlbums(*library)));
    const std::vector<std::int64_t> order = sortedAlbums(*library);
    // Passed as order[4], order[1], the ids reach the detail as order[1], order[4].
    grid->selectAlbums({order[4], order[1]}, false, true);
    EXPECT_EQ(detail(*split).representedObject(),
              foundation::Value(foundation::Array{foundation::Value(order[1]), foundation::Value(order[4])}));

    // Hidden, the split view no longer listens.
    split->view()->hide();
    // After the hide, this selection does not reach the detail, which keeps the earlier pair.
    grid->selectAlbums({order[2]}, false, true);
    EXPECT_EQ(detail(*split).representedObject(),
              foundation::Value(foundation::Array{foundation::Value(order[1]), foundation::Value(order[4])}));
}

} // namespace
