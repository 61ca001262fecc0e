/*
 * Tests for the artwork tab of the track metadata editor: adding image files through the open
 * panel, removing, copy, cut and paste, and how each grid item draws its picture, outline and
 * selection band. Each test writes its files into the test folder, opens the editor on artwork
 * records it builds itself, then drives the pane by sending actions or selecting grid items. It
 * checks the pane's ordered artwork IDs and the records' pending changes. Added images take
 * negative placeholder keys, while stored ones keep their row IDs.
 */
#include "ui/editors/LXArtworkViewItem.h"
#include "ui/editors/LXTrackMetadataEditorArtworkPane.h"

#include "tests/ui/editors/LXTrackMetadataEditorFixture.h"
#include "tests/support/PictureFormats.h"

#include "library/LXDataHash.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/log/Logger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <fstream>

namespace {

// Index of the artwork tab, used both to show the tab and to fetch its pane controller.
constexpr int artworkTab = 3;
// The value that the records' changes map holds for a stored image that was removed, as the
// Removing test checks.
const LXMetadataValue removal = LXMetadataNilValue();

// Compares the first eight bytes with the fixed PNG signature. The size test is strict, so data of
// exactly eight bytes counts as not PNG.
bool isPNG(const foundation::Data &data) {
    return data.size() > 8 && std::memcmp(data.bytes(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

// Builds a stored image record with the given row ID, a default UUID and no thumbnail. Its hash is
// xxHash64 with seed 0, the same hash an added image gets (see the first test).
LXImage stored(std::int64_t rowid, foundation::Data data) {
    const std::uint64_t hash = xxHash64(data, 0);
    return LXImage(rowid, foundation::UUID(), hash, std::move(data), foundation::Data());
}

class ArtworkPaneTest : public TrackMetadataEditorTest {
protected:
    void SetUp() override {
        TrackMetadataEditorTest::SetUp();
        // Clears the clipboard so that content left by an earlier test cannot enable paste, which
        // CopyAndPaste expects to be off at the start.
        QGuiApplication::clipboard()->clear();
    }

    // Presents the editor with no tag values and these images on the artwork tab. The ASSERT only
    // leaves this helper, so callers go on even if the pane is missing.
    void open(LXArtworkMetadata::Values images) {
        present({}, std::move(images), artworkTab);
        artworkPane = pane<LXTrackMetadataEditorArtworkViewController>(artworkTab);
        ASSERT_NE(artworkPane, nullptr);
    }
    // Routes the action to the pane as if a menu or button sent it, then drains the main loop so
    // its effects show.
    void send(const char *action) {
        appkit::ActionRouter::sendAction(action, artworkPane.get(), nullptr);
        test_support::runUntilIdle();
    }
    // Chooses the files in the open panel of "addArtwork:".
    void addFiles(const std::vector<std::string> &names) {
        std::vector<foundation::URL> urls;
        for (const std::string &name : names) {
            urls.push_back(directory.url(name));
        }
        // Queues an OK answer carrying these URLs for the next modal, which is the open panel that
        // "addArtwork:" shows.
        appkit::TestAnswers::answerNext({appkit::ModalResponses::ok, urls});
        send("addArtwork:");
        // Waits on the collection's queue as well as the main loop before the caller checks the
        // added images.
        settle();
    }
    void writeFile(const std::string &name, const foundation::Data &data) {
        std::ofstream(directory.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(data.bytes()), static_cast<std::streamsize>(data.size()));
    }
    // Item numbers are grid positions in section 0, not artwork keys.
    void select(std::set<int> items) {
        std::set<appkit::IndexPath> paths;
        for (const int item : items) {
            paths.insert(appkit::IndexPath{0, item});
        }
        artworkPane->artworkCollectionView()->selectItems(paths, appkit::CollectionViewScrollPosition::none);
        test_support::runUntilIdle();
    }
    // Asks the pane's menu validation about a throwaway item that carries only the action.
    bool enabled(const char *action) {
        auto item = appkit::MenuItem::make("", action);
        return artworkPane->validateMenuItem(*item);
    }
    // Keys of the pending artwork changes, sorted so comparisons do not depend on the map's order.
    std::vector<std::int64_t> changedKeys() {
        std::vector<std::int64_t> keys;
        for (const auto &[key, value] : editor->artwork()->changes()) {
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    std::shared_ptr<LXTrackMetadataEditorArtworkViewController> artworkPane;
};

TEST_F(ArtworkPaneTest, AddedImagesTakeTheNextPlaceholderKeysForTheLifeOfThePane) {
    writeFile("a.png", encodedImage(0xff0000, "PNG"));
    writeFile("b.jpg", encodedImage(0x00ff00, "JPG"));
    // The records are given with key 7 before key 3, yet the pane lists them in ascending key
    // order.
    open({{7, stored(7, encodedImage(0x0000ff, "PNG"))}, {3, stored(3, encodedImage(0x00ffff, "PNG"))}});
    EXPECT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{3, 7}));
    addFiles({"a.png", "b.jpg"});
    // Added images follow the stored ones and take keys -1, -2, and so on downward, in the order
    // the files were chosen.
    EXPECT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{3, 7, -1, -2}));
    const LXImage added = *editor->artwork()->value<LXImage>(-2);
    // An added image has no row, an all-zero UUID and no thumbnail. Its hash is taken over the
    // file's bytes as read, here the JPEG bytes.
    EXPECT_EQ(added.rowid, 0);
    EXPECT_EQ(added.uuid, foundation::UUID(foundation::UUID::Bytes{}));
    EXPECT_EQ(added.hash, xxHash64(encodedImage(0x00ff00, "JPG"), 0));
    EXPECT_TRUE(added.thumbnailData.empty());

    // Another track's records: the keys go on.
    editor->setArtwork(std::make_shared<LXArtworkMetadata>());
    // Replacing the records empties the grid, but the next added image gets -3, not -1, so the
    // counter belongs to the pane.
    EXPECT_TRUE(artworkPane->artworkIDs().empty());
    addFiles({"a.png"});
    EXPECT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{-3}));
}

TEST_F(ArtworkPaneTest, WhatIsNotAnImageIsNotAdded) {
    writeFile("notes.txt", foundation::Data::fromString("not an image at all"));
    writeFile("a.png", encodedImage(0xff0000, "PNG"));
    std::filesystem::create_directory(directory.path() / "folder");
    open({});
    oslog::CaptureSink log;
    // The text file and the folder are rejected. Only a.png is added, and it gets -1, so a
    // rejected file uses up no key.
    addFiles({"notes.txt", "folder", "a.png"});
    EXPECT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{-1}));
    EXPECT_EQ(changedKeys(), (std::vector<std::int64_t>{-1}));
    // The error is logged with the fixed prefix and names the rejected file.
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error adding artwork: "));
    EXPECT_TRUE(log.contains(oslog::Level::error, "notes.txt"));
}

TEST_F(ArtworkPaneTest, Removing) {
    writeFile("a.png", encodedImage(0xff0000, "PNG"));
    open({{1, stored(1, encodedImage(0x0000ff, "PNG"))}, {2, stored(2, encodedImage(0x00ffff, "PNG"))}});
    addFiles({"a.png"});
    EXPECT_FALSE(artworkPane->removeSelectedArtworkButton()->isEnabled());
    // The first and the third of three: an added image leaves no trace, a stored one is removed.
    select({0, 2});
    EXPECT_TRUE(artworkPane->removeSelectedArtworkButton()->isEnabled());
    send("removeSelectedArtwork:");
    EXPECT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{2}));
    // Only the stored image leaves a change, recorded as the removal value. The added image's key
    // vanishes with no entry.
    EXPECT_EQ(changedKeys(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(editor->artwork()->changes().at(1), removal);
    // Removing clears the selection, which in turn disables the remove button again.
    EXPECT_TRUE(artworkPane->artworkCollectionView()->selectionIndexPaths().empty());
    EXPECT_FALSE(artworkPane->removeSelectedArtworkButton()->isEnabled());
}

TEST_F(ArtworkPaneTest, CopyAndPaste) {
    open({{4, stored(4, encodedImage(0x0000ff, "PNG"))}});
    EXPECT_FALSE(enabled("paste:"));
    EXPECT_FALSE(enabled("copy:"));
    // An image from another application, as JPEG, arrives as PNG.
    auto *mime = new QMimeData;
    const foundation::Data jpeg = encodedImage(0x00ff00, "JPG");
    mime->setData("image/jpeg", QByteArray(reinterpret_cast<const char *>(jpeg.bytes()), jpeg.size()));
    // The clipboard takes ownership of the mime data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_TRUE(enabled("paste:"));
    send("paste:");
    ASSERT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{4, -1}));
    // The pasted JPEG is stored as PNG data.
    EXPECT_TRUE(isPNG(editor->artwork()->value<LXImage>(-1)->imageData));

    // Copy writes every selected image; paste takes every one.
    select({0, 1});
    EXPECT_TRUE(enabled("copy:"));
    send("copy:");
    // Both selected images, the stored one and the pasted one, go to the pasteboard.
    EXPECT_EQ(appkit::Pasteboard::general().readImages().size(), 2u);
    send("paste:");
    // Each image read from the pasteboard gets its own next placeholder key.
    EXPECT_EQ(artworkPane->artworkIDs(), (std::vector<std::int64_t>{4, -1, -2, -3}));
}

TEST_F(ArtworkPaneTest, CuttingWhatDoesNotDecodeRemovesItAndLeavesThePasteboard) {
    // The stored bytes are not an image, so the item can offer nothing for the pasteboard.
    open({{4, stored(4, foundation::Data::fromString("damaged"))}});
    appkit::PasteboardItem text;
    text.setString("kept", appkit::PasteboardTypes::string);
    appkit::Pasteboard::general().clearContents();
    appkit::Pasteboard::general().writeObjects({text});
    select({0});
    // Cut still removes the image, recording a removal for key 4. With nothing to write, the text
    // item already on the pasteboard stays as the only item.
    send("cut:");
    EXPECT_TRUE(artworkPane->artworkIDs().empty());
    EXPECT_EQ(editor->artwork()->changes().at(4), removal);
    const auto items = appkit::Pasteboard::general().pasteboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].stringForType(appkit::PasteboardTypes::string), "kept");
}

TEST_F(ArtworkPaneTest, Items) {
    const foundation::Data jpeg = encodedImage(0x00ff00, "JPG");
    open({{1, stored(1, jpeg)}, {2, stored(2, foundation::Data::fromString("damaged"))}});
    appkit::CollectionView *grid = artworkPane->artworkCollectionView();
    // Lays out the grid so that items exist for both positions before they are fetched.
    grid->layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<LXTrackMetadataEditorArtworkViewItem>(grid->itemAtIndexPath({0, 0}));
    auto second = std::dynamic_pointer_cast<LXTrackMetadataEditorArtworkViewItem>(grid->itemAtIndexPath({0, 1}));
    ASSERT_TRUE(first && second);
    // A decoded image hides the outline; data that does not decode keeps it and offers nothing.
    EXPECT_EQ(first->artworkView()->outlineWidth(), 0);
    EXPECT_FALSE(first->artworkView()->image().qimage().isNull());
    EXPECT_EQ(second->artworkView()->outlineWidth(), 2);
    EXPECT_EQ(second->pasteboardItem(), std::nullopt);
    const std::optional<appkit::PasteboardItem> offered = first->pasteboardItem();
    ASSERT_TRUE(offered);
    // A decoded image is offered as PNG only, even when it is stored as JPEG.
    EXPECT_EQ(offered->types(), std::vector<appkit::PasteboardType>{appkit::PasteboardTypes::png});
    EXPECT_TRUE(isPNG(*offered->dataForType(appkit::PasteboardTypes::png)));
    // The selection shows in the band around the image, emphasised while the grid has the focus.
    const auto band = [&](const std::shared_ptr<LXTrackMetadataEditorArtworkViewItem> &item) {
        // Samples one fixed pixel inside the band around the image in a fresh rendering of the
        // item's view.
        return item->view()->grab().toImage().pixelColor(2, 104).rgb();
    };
    const QRgb unselected = band(first);
    // With the grid focused, the band uses the emphasised selection colour.
    grid->setFocus();
    select({0});
    EXPECT_EQ(band(first), appkit::Color::selectedContentBackgroundColor().resolved(first->view()).rgb());
    // Moving focus to the add button leaves the selection in place but draws it unemphasised.
    artworkPane->addArtworkButton()->setFocus();
    select({0, 1});
    EXPECT_EQ(band(second), appkit::Color::unemphasizedSelectedContentBackgroundColor().resolved(second->view()).rgb());
    first->setSelected(false);
    EXPECT_EQ(band(first), unselected);
    // Reused, an item shows the outline again.
    first->prepareForReuse();
    EXPECT_EQ(first->artworkView()->outlineWidth(), 2);
    EXPECT_TRUE(first->artworkView()->image().qimage().isNull());
}

// The grid draws each picture in its colours whatever its pixel format.
TEST_F(ArtworkPaneTest, PicturesOfEveryPixelFormatAreDrawnInTheirColours) {
    for (const test_support::TwoHalvesPicture &picture : test_support::twoHalvesPictures()) {
        // Labels any failure with the picture's name, since all formats run in one test.
        SCOPED_TRACE(picture.name);
        open({{1, stored(1, picture.data)}});
        appkit::CollectionView *grid = artworkPane->artworkCollectionView();
        grid->layoutIfNeeded();
        auto item = std::dynamic_pointer_cast<LXTrackMetadataEditorArtworkViewItem>(grid->itemAtIndexPath({0, 0}));
        ASSERT_TRUE(item);
        appkit::ArtworkView *view = item->artworkView();
        ASSERT_FALSE(view->image().qimage().isNull());
        // Renders the view into a transparent premultiplied ARGB image, so only what the view
        // draws ends up in the pixels.
        QImage drawn(view->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        view->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(test_support::showsHalvesOf(drawn, picture));
        // Dismisses the editor so the next iteration presents a fresh one.
        presenter->dismissViewController(editor);
        test_support::runUntilIdle();
    }
}

} // namespace
