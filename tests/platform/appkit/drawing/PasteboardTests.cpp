/*
 * Tests the appkit pasteboard on top of Qt's clipboard and drag and drop: items written to the
 * general pasteboard come back equal, URI lists and images from other programs read as items and
 * images, damaged item data reads as nothing, and drops reach a View registered for file URLs.
 * Items are compared as whole vectors after a round trip through QMimeData, either through the
 * clipboard or directly with Pasteboard::mimeDataForItems and itemsFromMimeData. The tests that
 * fill the clipboard hand it the QMimeData, which QApplication's clipboard then owns.
 */
#include "platform/appkit/Application.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/DraggingSession.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/View.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDrag>
#include <QMouseEvent>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using appkit::Pasteboard;
using appkit::PasteboardItem;

namespace {

// Two custom type identifiers: the first carries an array of integers, the second a single
// integer.
const appkit::PasteboardType tracksType = "org.lyrafon.Lyrafon.tracks";
const appkit::PasteboardType trackType = "org.lyrafon.Lyrafon.track";

// Alternating opaque red and half-transparent green pixels, so a round trip that lost alpha or
// changed colours would not compare equal.
QImage checkerboard() {
    QImage image(8, 6, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x + y) % 2 == 0 ? qRgba(200, 30, 30, 255) : qRgba(10, 200, 90, 128));
    }
    return image;
}

void setClipboard(QMimeData *data) {
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

TEST(Pasteboard, ItemsOfEveryKindComeBackFromTheGeneralPasteboard) {
    std::vector<PasteboardItem> items(3);
    for (std::size_t index = 0; index < items.size(); ++index) {
        // index << 40 goes beyond 32 bits, 1099511627776 for index 1, and index - 7 gives the
        // negatives -7, -6 and -5, so both must survive as full 64-bit signed values.
        items[index].setInt64Array({1, -2, std::int64_t(index) << 40}, tracksType);
        items[index].setInt64(std::int64_t(index) - 7, trackType);
    }
    items[1].setString("Ünïcode title", appkit::PasteboardTypes::string);
    // The bytes include 0 and 255, so nothing may treat the data as text.
    items[2].setData(foundation::Data({0, 255, 1, 254}), "org.lyrafon.Lyrafon.bytes");
    Pasteboard &general = Pasteboard::general();
    general.clearContents();
    ASSERT_TRUE(general.writeObjects(items));
    EXPECT_EQ(general.pasteboardItems(), items);
    // A string item also fills the clipboard's plain text, where other programs can read it.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), QStringLiteral("Ünïcode title"));

    // Writing adds to what is there until the contents are cleared.
    ASSERT_TRUE(general.writeObjects({items[0]}));
    // The single added item makes 3 + 1 = 4.
    EXPECT_EQ(general.pasteboardItems().size(), 4u);
    general.clearContents();
    EXPECT_TRUE(general.pasteboardItems().empty());
}

TEST(Pasteboard, AnotherApplicationsURIListReadsAsOneItemPerURL) {
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/music/a b.flac")),
                   QUrl::fromLocalFile(QStringLiteral("/music/Ørsted/c.flac")),
                   QUrl(QStringLiteral("https://example.org/x"))});
    setClipboard(data);
    const std::vector<PasteboardItem> items = Pasteboard::general().pasteboardItems();
    ASSERT_EQ(items.size(), 3u);
    // The space comes back percent-encoded as %20.
    EXPECT_EQ(items[0].stringForType(appkit::PasteboardTypes::fileURL), "file:///music/a%20b.flac");
    EXPECT_EQ(items[1].stringForType(appkit::PasteboardTypes::fileURL),
              foundation::URL::fileURL("/music/Ørsted/c.flac").absoluteString());
    // A web address is not a file URL; it is offered only under the public.url type.
    EXPECT_FALSE(items[2].hasType(appkit::PasteboardTypes::fileURL));
    EXPECT_EQ(items[2].stringForType("public.url"), "https://example.org/x");
}

TEST(Pasteboard, ImagesTravelAsPNGAndAnyImageFromOutsideReads) {
    const appkit::Image image(checkerboard());
    Pasteboard &general = Pasteboard::general();
    general.clearContents();
    ASSERT_TRUE(general.writeImages({image}));
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
    std::vector<appkit::Image> images = general.readImages();
    ASSERT_EQ(images.size(), 1u);
    // The image read back is converted to ARGB32 before comparing, since only its pixels have to
    // match.
    EXPECT_EQ(images[0].qimage().convertToFormat(QImage::Format_ARGB32), image.qimage());

    // A BMP from another application.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // Saved as RGB32 into BMP, as a program without alpha might put it on the clipboard; only its
    // 8 x 6 size is checked.
    checkerboard().convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/bmp"), bmp);
    setClipboard(data);
    images = general.readImages();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSizeF(8, 6));
    EXPECT_TRUE(general.canReadImages());
}

TEST(Pasteboard, ADamagedItemListReadsAsNoItems) {
    std::vector<PasteboardItem> items(2);
    items[0].setInt64Array({1, 2, 3}, tracksType);
    items[1].setString("text", appkit::PasteboardTypes::string);
    // The bytes the pasteboard itself writes for the two items, used both as the intact case and
    // as the base for the damaged ones.
    const QByteArray whole = Pasteboard::mimeDataForItems(items)->data(QLatin1String(Pasteboard::itemsMimeType));
    QByteArray hugeCount = whole;
    hugeCount[8] = char(0xff);
    hugeCount[9] = char(0xff);
    // Empty data, a four-byte string alone, the whole less its last 3 bytes, its first 20 bytes,
    // the whole with bytes 8 and 9 set to 0xff, and 1000 bytes of 0xff: each must give no items at
    // all, never a partial list.
    const std::vector<QByteArray> damaged = {QByteArray(),   QByteArray("LXPB"), whole.left(whole.size() - 3),
                                             whole.left(20), hugeCount,          QByteArray(1000, char(0xff))};
    for (const QByteArray &bytes : damaged) {
        QMimeData data;
        data.setData(QLatin1String(Pasteboard::itemsMimeType), bytes);
        EXPECT_TRUE(Pasteboard::itemsFromMimeData(data).empty()) << bytes.size() << " bytes";
    }
    QMimeData intact;
    intact.setData(QLatin1String(Pasteboard::itemsMimeType), whole);
    EXPECT_EQ(Pasteboard::itemsFromMimeData(intact), items);
}

namespace {

// Records what it hears of drops of file URLs.
class DropTarget : public appkit::View {
public:
    // Registers only for file URLs, so drags without them are not offered to this view.
    DropTarget() { registerForDraggedTypes({appkit::PasteboardTypes::fileURL}); }

    int entered = 0;
    bool sourceSeen = false;
    std::vector<foundation::URL> dropped;

    // Counts entries, keeps sourceSeen set once any callback has seen a source, and accepts with
    // copy.
    appkit::DragOperation draggingEntered(const appkit::DraggingInfo &info) override {
        ++entered;
        sourceSeen = sourceSeen || info.draggingSource() != nullptr;
        return appkit::DragOperations::copy;
    }
    bool performDragOperation(const appkit::DraggingInfo &info) override {
        sourceSeen = sourceSeen || info.draggingSource() != nullptr;
        // Each drop replaces the recorded URLs rather than adding to them.
        dropped = info.localFileURLs();
        return true;
    }
};

} // namespace

TEST(Dragging, ADropFromOutsideHasNoSourceAndGivesItsFiles) {
    DropTarget target;
    target.resize(100, 100);
    target.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/one.flac")),
                  QUrl::fromLocalFile(QStringLiteral("/music/two tracks/"))});
    // The events are built and sent by hand, as a drag from another program would arrive, so no
    // dragging source exists in this process.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target.entered, 1);
    EXPECT_FALSE(target.sourceSeen);
    // The directory URL's trailing slash comes back as fileURL with the second argument true.
    EXPECT_EQ(target.dropped, (std::vector<foundation::URL>{foundation::URL::fileURL("/music/one.flac"),
                                                            foundation::URL::fileURL("/music/two tracks", true)}));

    // Data of no registered type is not offered.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent other(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &other);
    // Plain text is of no registered type, so the enter event is refused and draggingEntered is
    // not called, leaving the count at 1.
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(target.entered, 1);
}

TEST(Dragging, ADragCarriesItsItemsAndOnePictureOfTheirImages) {
    // Qt's offscreen platform ends every drag at once, without a drop: what a drag would carry is checked
    // on the drag before it runs.
    QWidget source;
    source.resize(200, 100);
    PasteboardItem first;
    first.setInt64Array({7, 8, 9}, tracksType);
    PasteboardItem second = PasteboardItem::withFileURL(foundation::URL::fileURL("/music/a.flac"));
    QImage blue(20, 20, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QImage green(10, 10, QImage::Format_ARGB32);
    green.fill(Qt::green);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(45, 45), QPointF(45, 45), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    const appkit::Event event = appkit::Event::fromMouseEvent(press, &source);
    // The items' rectangles span x 40 to 80 and y 40 to 60, so the picture is 40 x 20 and the hot
    // spot is the press at (45, 45) less that origin, (5, 5).
    std::unique_ptr<QDrag> drag(appkit::DraggingSession::dragForItems(
        &source,
        {{first, QRectF(40, 40, 20, 20), appkit::Image(blue)}, {second, QRectF(70, 50, 10, 10), appkit::Image(green)}},
        event));
    EXPECT_EQ(Pasteboard::itemsFromMimeData(*drag->mimeData()), (std::vector<PasteboardItem>{first, second}));
    // Only the file URL item also shows up as a URI list that other programs can read.
    EXPECT_EQ(drag->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/a.flac"))});
    const QPixmap picture = drag->pixmap();
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(40, 20));
    EXPECT_EQ(drag->hotSpot(), QPoint(5, 5));
    const QImage pixels = picture.toImage();
    // Points are scaled by the device pixel ratio to sample device pixels; (5, 5) falls inside the
    // blue image, (35, 15), which is (75, 55) in the source, inside the green one, and (35, 2),
    // which is (75, 42), inside neither, so it is transparent.
    EXPECT_EQ(pixels.pixelColor(QPoint(5, 5) * picture.devicePixelRatio()), QColor(Qt::blue));
    EXPECT_EQ(pixels.pixelColor(QPoint(35, 15) * picture.devicePixelRatio()), QColor(Qt::green));
    EXPECT_EQ(pixels.pixelColor(QPoint(35, 2) * picture.devicePixelRatio()).alpha(), 0);
}
