/*
 * Checks utility functions of the library: the default title makeNewPlaylist chooses, with and
 * without a translation; makeThumbnail, which turns encoded image bytes into a PNG no larger than
 * a given side, across formats, JPEG variants and pixel formats, and returns nothing for
 * unreadable or oversized input; the xxHash64 helper; and the library's name and character
 * constants. The encoded and decoded helpers move QImages to and from foundation::Data in memory,
 * so thumbnails can be produced from and compared as decoded images.
 */
#include "tests/library/support/LibraryFixture.h"
#include "tests/library/support/ThumbnailReference.h"
#include "tests/support/PictureFormats.h"

#include "library/LXDataHash.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryUtilities.h"
#include "library/LXTrack.h"

#include "platform/foundation/Bundle.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

using vantordb::Database;

namespace {

class NewPlaylistTest : public CollectionTest {
protected:
    // The title of the playlist made with the given titles present.
    std::string newTitle(const std::vector<std::string> &present) {
        return sync([&](Database &db) {
            std::string title;
            db.transaction([&](Database &db) {
                for (const std::string &existing : present) {
                    db.execute("INSERT INTO playlist (title) VALUES (?1);", {vantordb::DatabaseValue(existing)});
                }
                const std::optional<std::int64_t> playlist = makeNewPlaylist(db);
                EXPECT_TRUE(playlist);
                const std::shared_ptr<vantordb::Statement> select =
                    db.prepare("SELECT title FROM playlist WHERE id = ?1;");
                select->bind(playlist.value_or(0), 1);
                title = select->front<std::string>();
                EXPECT_EQ(count(db, "SELECT count(*) FROM playlist_entry;"), 0);
                // Rolling back leaves the playlist table as it was, so each call in a test starts
                // from only the titles it is given.
                return Database::TransactionCompletion::rollback;
            });
            return title;
        });
    }
};

TEST_F(NewPlaylistTest, TakesTheFirstFreeNumberedDefaultTitle) {
    EXPECT_EQ(newTitle({}), "Playlist");
    EXPECT_EQ(newTitle({"Playlist"}), "Playlist 2");
    EXPECT_EQ(newTitle({"Playlist", "Playlist 2"}), "Playlist 3");
    // "Playlist" is free even when "Playlist 2" is taken, so the plain title comes first.
    EXPECT_EQ(newTitle({"Playlist 2"}), "Playlist");
    // Matching is exact: "playlist" in lower case and "Playlist " with a trailing space do not
    // take the default title.
    EXPECT_EQ(newTitle({"playlist", "Playlist "}), "Playlist");
}

TEST_F(NewPlaylistTest, UsesTheTranslationOfTheDefaultTitleWhenThereIsOne) {
    // Translations are installed for the default title and for the "%d of %d" track description.
    foundation::Bundle::setLocalizedStrings({}, {{"Playlist", "Wiedergabeliste"}, {"%d of %d", "%d von %d"}});
    EXPECT_EQ(newTitle({"Wiedergabeliste"}), "Wiedergabeliste 2");
    EXPECT_EQ(LXTrack::makeTrackDescription(3, 9), "3 von 9");
    // With no disc number, the disc description is expected to read "of 2".
    EXPECT_EQ(LXTrack::makeDiscDescription(std::nullopt, 2), "of 2");
    // Clearing the translations restores the untranslated default title for the rest of the run.
    foundation::Bundle::setLocalizedStrings({}, {});
    EXPECT_EQ(newTitle({}), "Playlist");
}

// Saves the image into an in-memory buffer in the named format and copies the bytes into a Data.
foundation::Data encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The format is passed explicitly, so decoding does not guess it from the bytes.
QImage decoded(const foundation::Data &data, const char *format) {
    return QImage::fromData(
        QByteArray(reinterpret_cast<const char *>(data.bytes()), static_cast<qsizetype>(data.size())), format);
}

TEST(ThumbnailTest, AWideImageGivesAPNGThumbnailWhoseLongerSideIsTheLimit) {
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    for (const char *format : {"PNG", "JPEG", "BMP"}) {
        // Whatever the input format, the thumbnail must start with the 8-byte PNG signature.
        const std::optional<foundation::Data> thumbnail = makeThumbnail(encoded(image, format), 200);
        ASSERT_TRUE(thumbnail) << format;
        ASSERT_GE(thumbnail->size(), 8u);
        EXPECT_EQ(thumbnail->subdata(0, 8), (foundation::Data{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
        const QImage result = decoded(*thumbnail, "PNG");
        // 1000 × 500 limited to 200 scales by 1/5, giving 200 × 100.
        EXPECT_EQ(result.size(), QSize(200, 100)) << format;
        const QColor centre = result.pixelColor(100, 50);
        // A tolerance of 8 allows for JPEG compression changing the fill colour.
        EXPECT_NEAR(centre.red(), 200, 8) << format;
        EXPECT_NEAR(centre.green(), 30, 8) << format;
    }
    QImage tall(30, 90, QImage::Format_RGB32);
    tall.fill(Qt::white);
    // For 30 × 90 the longer side 90 is limited to 60, a factor of 2/3, so the width becomes 20.
    EXPECT_EQ(decoded(*makeThumbnail(encoded(tall, "PNG"), 60), "PNG").size(), QSize(20, 60));
    // A limit above the image's size leaves it at 30 × 90.
    EXPECT_EQ(decoded(*makeThumbnail(encoded(tall, "PNG"), 200), "PNG").size(), QSize(30, 90)) << "no enlarging";
}

// JPEGs are decoded at a reduced scale; the thumbnail must have the size of one made from the full decoding
// and differ from it by no more than 40 dB of PSNR, whatever the scale of eighths that the size leads to.
TEST(ThumbnailTest, AJPEGThumbnailMatchesTheFullDecodingScaledDown) {
    struct Case {
        int width, height, maxPixelSize;
    };
    // The sizes include one just over the limit (201 × 201), very wide (4000 × 17), tall,
    // odd-sized, smaller than the limit (150 × 120) and a smaller limit of 60, so different
    // reduced scales are reached.
    const Case cases[] = {{600, 600, 200},   {1400, 1400, 200}, {1000, 500, 200}, {333, 1000, 200}, {201, 201, 200},
                          {3000, 3000, 200}, {1599, 901, 200},  {640, 480, 60},   {4000, 17, 200},  {150, 120, 200}};
    for (const Case &c : cases) {
        const foundation::Data jpeg = thumbnail_test::photographLikeJPEG(c.width, c.height, c.width % 7);
        const std::optional<foundation::Data> thumbnail = makeThumbnail(jpeg, c.maxPixelSize);
        ASSERT_TRUE(thumbnail) << c.width << "x" << c.height;
        const QImage reference = thumbnail_test::referenceThumbnail(jpeg, c.maxPixelSize);
        const QImage result = decoded(*thumbnail, "PNG");
        EXPECT_EQ(result.size(), reference.size()) << c.width << "x" << c.height;
        // The thumbnail must stay within 40 dB PSNR of the reference made from the full decoding.
        EXPECT_GE(thumbnail_test::psnr(reference, result), 40.0) << c.width << "x" << c.height;
    }

    // A grey JPEG and a progressive one take the same road.
    const QImage grey = thumbnail_test::decodedImage(thumbnail_test::photographLikeJPEG(900, 700, 4))
                            .convertToFormat(QImage::Format_Grayscale8);
    foundation::Data progressive;
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // QImageWriter is used instead of QImage::save because only it exposes progressive scan
        // writing.
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(thumbnail_test::decodedImage(thumbnail_test::photographLikeJPEG(1200, 800, 5))));
        progressive = foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    for (const foundation::Data &jpeg : {encoded(grey, "JPEG"), progressive}) {
        const std::optional<foundation::Data> thumbnail = makeThumbnail(jpeg, 200);
        ASSERT_TRUE(thumbnail);
        const QImage reference = thumbnail_test::referenceThumbnail(jpeg, 200);
        const QImage result = decoded(*thumbnail, "PNG");
        EXPECT_EQ(result.size(), reference.size());
        EXPECT_GE(thumbnail_test::psnr(reference, result), 40.0) << reference.height();
    }
}

// Whatever its pixel format, a thumbnail shows its picture's colours: QImage scales a large 1-bit picture to
// black-and-white noise unless it is widened first.
TEST(ThumbnailTest, APictureOfEveryPixelFormatKeepsItsColours) {
    // SCOPED_TRACE adds the picture's name to every failure inside the loop.
    for (const test_support::TwoHalvesPicture &picture : test_support::twoHalvesPictures()) {
        SCOPED_TRACE(picture.name);
        const std::optional<foundation::Data> thumbnail = makeThumbnail(picture.data, 200);
        ASSERT_TRUE(thumbnail);
        const QImage result = decoded(*thumbnail, "PNG");
        // Each picture is larger than the limit, so its longer side must come out exactly 200.
        EXPECT_EQ(std::max(result.width(), result.height()), 200);
        EXPECT_TRUE(test_support::showsHalvesOf(result, picture));
    }
}

TEST(ThumbnailTest, BytesThatAreNoImageOrAnImageTooLargeToDecodeGiveNone) {
    EXPECT_FALSE(makeThumbnail(foundation::Data::fromString("This is not an image, only text."), 200));
    // Empty data must give none as well as text.
    EXPECT_FALSE(makeThumbnail(foundation::Data(), 200));
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::black);
    foundation::Data png = encoded(image, "PNG");
    // Only the first half of a valid PNG is passed, so decoding must fail instead of giving a
    // partial picture.
    EXPECT_FALSE(makeThumbnail(png.subdata(0, png.size() / 2), 200)) << "a truncated image";

    // A PNG that claims 60000 x 60000 pixels (14 GB decoded) and holds no pixel data.
    foundation::Data huge{0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n', 0,    0,    0,    13,   'I',  'H',  'D',
                          'R',  0,    0,    0xea, 0x60, 0,    0,    0xea, 0x60, 8,    6,    0,    0,    0,    0x80,
                          0xd2, 0x75, 0x42, 0x00, 0x00, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54, 0x35, 0xaf, 0x06, 0x1e,
                          0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // This header alone must give none, so a decoded size that large is refused.
    EXPECT_FALSE(makeThumbnail(huge, 200));
}

TEST(DataHashTest, TheEmptyBufferHashesToTheXXH64OfNoBytesStoredAsANegativeInteger) {
    // Seed 0 over an empty buffer.
    const std::uint64_t empty = xxHash64(foundation::Data(), 0);
    EXPECT_EQ(empty, 0xEF46DB3751D8E999ull);
    // The same 64 bits read as a signed integer, as they are stored.
    EXPECT_EQ(static_cast<std::int64_t>(empty), -1205034819632174695);
    const foundation::Data bytes = foundation::Data::fromString("Lyrafon artwork bytes");
    const foundation::Data slice = bytes.subdata(8, 7);
    // The span overload and the Data overload must hash the same 7 bytes alike, so a subdata slice
    // adds nothing of its own.
    EXPECT_EQ(xxHash64(std::span<const std::uint8_t>(bytes.bytes() + 8, 7), 0), xxHash64(slice, 0));
    // A different seed must give a different hash for the same bytes.
    EXPECT_NE(xxHash64(slice, 0), xxHash64(slice, 1));
}

TEST(LibraryNamesTest, NamesAreTheBundleIdentifierWithTheirSuffixes) {
    // Each name must be the same identifier followed by its own suffix.
    EXPECT_EQ(LXCollectionChanged(), "org.lyrafon.Lyrafon.collection-changed");
    EXPECT_EQ(LXTrackPasteboardType(), "org.lyrafon.Lyrafon.track");
    EXPECT_EQ(LXTracksPasteboardType(), "org.lyrafon.Lyrafon.tracks");
    EXPECT_EQ(LXPlaylistEntryPasteboardType(), "org.lyrafon.Lyrafon.playlist-entry");
    EXPECT_EQ(carriageReturnCharacter(), "\r");
    EXPECT_EQ(spaceCharacter(), " ");
    EXPECT_EQ(placeholderStrokeColor(), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f));
}

} // namespace
