/*
 * Tests how single audio files and their pictures are read for import, apart from the database.
 * LXAttachedPicture makes a thumbnail of at most 200 pixels from its bytes. LXThumbnailCache is
 * shared by concurrent readers and bounded in size, and apparentAlbumArtist chooses the album
 * artist from the tags. The ReadFileTest fixture calls LXImporter::readFile once per URL on
 * concurrent threads, all sharing one lock, one result map and one cache, then inspects the map
 * entry of each URL.
 */
#include "tests/import/support/ImportFixture.h"
#include "tests/library/support/ThumbnailReference.h"

#include "import/LXAttachedPicture.h"
#include "import/LXAudioPropertiesAndMetadata.h"
#include "import/LXImporter.h"
#include "import/LXThumbnailCache.h"

#include "library/LXLibraryUtilities.h"

#include "library/LXUnfairLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <span>
#include <tuple>

using namespace import_test;

namespace {

// A 600×300 image is scaled to fit 200 pixels with its aspect ratio kept: the width goes from 600
// to 200, so the height goes from 300 to 100.
TEST(AttachedPictureTest, BothInitializersMakeAThumbnailOfAtMost200Pixels) {
    const foundation::Data jpeg = makeImage(600, 300, "JPEG");
    const LXAttachedPicture picture(jpeg, KMRAttachedPictureTypeBackCover, "Back");
    ASSERT_TRUE(picture.thumbnailData());
    EXPECT_EQ(imageSize(*picture.thumbnailData()), QSize(200, 100));
    // Byte 1 of the PNG signature is the letter P, so the thumbnail is PNG whatever the source
    // format.
    EXPECT_EQ(picture.thumbnailData()->vector().at(1), 'P'); // PNG
    // The dictionary carries the original bytes, type and description, and the thumbnail under the
    // application's own key.
    const foundation::Dictionary dictionary = picture.dictionaryRepresentation();
    EXPECT_EQ(*dictionary.at(KMRAttachedPictureKeyImageData).asData(), jpeg);
    EXPECT_EQ(dictionary.at(KMRAttachedPictureKeyType).asUInt64(), KMRAttachedPictureTypeBackCover);
    EXPECT_EQ(*dictionary.at(KMRAttachedPictureKeyDescription).asString(), "Back");
    EXPECT_EQ(*dictionary.at(LXAttachedPictureKeyImageThumbnailData).asData(), *picture.thumbnailData());

    // A small image keeps its size; the plain initializer is of type 0 without description.
    const LXAttachedPicture small(makeImage(50, 80, "PNG"));
    EXPECT_EQ(small.pictureType(), KMRAttachedPictureTypeOther);
    EXPECT_FALSE(small.pictureDescription());
    ASSERT_TRUE(small.thumbnailData());
    EXPECT_EQ(imageSize(*small.thumbnailData()), QSize(50, 80));

    // Bytes that decode as no image give no thumbnail, and the dictionary then has no thumbnail
    // key at all rather than an empty value.
    const LXAttachedPicture garbage(foundation::Data::fromString("no image at all"));
    EXPECT_FALSE(garbage.thumbnailData());
    EXPECT_FALSE(garbage.dictionaryRepresentation().contains(LXAttachedPictureKeyImageThumbnailData));
}

// The cache knows a picture by the hash and the length of its bytes: pictures of one length but other bytes
// keep thumbnails of their own, met again from any thread they give the thumbnail made the first time, and
// bytes that are no image give none.
TEST(ThumbnailCacheTest, EveryPictureGetsItsOwnThumbnail) {
    // BMPs of equal dimensions have equal lengths, so red and blue differ only in their bytes;
    // that is what the cache must tell apart.
    const foundation::Data red = makeImage(300, 300, "BMP", 1);
    const foundation::Data blue = makeImage(300, 300, "BMP", 2);
    ASSERT_EQ(red.size(), blue.size());
    const foundation::Data text = foundation::Data::fromString("no image at all");
    const foundation::Data pictures[] = {red, blue, makeImage(600, 200, "JPEG", 3), text};

    LXThumbnailCache cache(LXAttachedPictureThumbnailSize);
    std::vector<std::optional<foundation::Data>> thumbnails(40);
    // Forty requests cycle through the four inputs (index modulo 4), so each input is asked for
    // ten times from concurrent threads. Indices 3, 7, 11 and so on are the text.
    dispatch::DispatchQueue::concurrentPerform(thumbnails.size(), [&](std::size_t index) {
        thumbnails[index] = cache.thumbnailFor(pictures[index % std::size(pictures)]);
    });
    for (std::size_t index = 0; index < thumbnails.size(); ++index) {
        EXPECT_EQ(thumbnails[index], makeThumbnail(pictures[index % std::size(pictures)], 200)) << index;
    }
    // Index 0 is red and index 1 is blue, so equal lengths must not share an entry.
    EXPECT_NE(thumbnails[0], thumbnails[1]);
    EXPECT_FALSE(thumbnails[3]);

    // Past its bound a cache drops its oldest entries and still answers for them; a thumbnail larger than
    // the whole bound is given without being kept.
    LXThumbnailCache small(LXAttachedPictureThumbnailSize, 3000);
    const foundation::Data large = thumbnail_test::photographLikeJPEG(400, 400, 4);
    const std::optional<foundation::Data> first = small.thumbnailFor(large);
    ASSERT_TRUE(first);
    ASSERT_GT(first->size(), 3000u);
    std::vector<foundation::Data> smallPictures;
    // Twenty small PNG thumbnails together push the bounded cache past its limit, so entries from
    // the first round are dropped. The second round checks that the cache still gives the same
    // answers for them.
    for (int seed = 5; seed < 25; ++seed) {
        smallPictures.push_back(makeImage(8, 8, "PNG", seed));
    }
    for (int round = 0; round < 2; ++round) {
        for (const foundation::Data &picture : smallPictures) {
            ASSERT_EQ(small.thumbnailFor(picture), makeThumbnail(picture, 200));
        }
        EXPECT_EQ(small.thumbnailFor(large), first);
        EXPECT_FALSE(small.thumbnailFor(text));
    }
}

// With the compilation flag set, only the album artist counts, and no album artist gives none.
// When the flag is false or unset, the artist stands in for a missing album artist.
TEST(ApparentAlbumArtistTest, FollowsTheCompilationFlag) {
    using Tags = std::tuple<std::optional<bool>, std::optional<std::string>, std::optional<std::string>>;
    const std::vector<std::pair<Tags, std::optional<std::string>>> cases = {
        {{true, "Album Artist", "Artist"}, "Album Artist"},  {{true, std::nullopt, "Artist"}, std::nullopt},
        {{false, std::nullopt, "Artist"}, "Artist"},         {{std::nullopt, std::nullopt, "Artist"}, "Artist"},
        {{false, "Album Artist", "Artist"}, "Album Artist"}, {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto &[tags, expected] : cases) {
        KMRAudioMetadata metadata;
        metadata.setCompilation(std::get<0>(tags));
        metadata.setAlbumArtist(std::get<1>(tags));
        metadata.setArtist(std::get<2>(tags));
        // The artist, or "-" when it is absent, names the failing case in the message.
        EXPECT_EQ(apparentAlbumArtist(metadata), expected) << std::get<2>(tags).value_or("-");
    }
}

class ReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_IMPORT_TOOLS(); }

    // Reads the files as one chunk, in parallel, as the importer does.
    LXImportChunkResults read(const std::vector<foundation::URL> &urls) {
        // These are made fresh on each call, so one read shares nothing with another. Every index
        // receives the same lock, results and cache.
        LXImportChunkResults results;
        LXUnfairLock lock;
        LXThumbnailCache thumbnails(LXAttachedPictureThumbnailSize);
        dispatch::DispatchQueue::concurrentPerform(urls.size(), [&](std::size_t index) {
            LXImporter::readFile(index, std::span<const foundation::URL>(urls), lock, results, thumbnails);
        });
        return results;
    }

    // EXPECT_NE is non-fatal, so a picture of the wrong class is reported and its bytes are still
    // collected.
    static std::vector<foundation::Data> pictureData(const LXAudioPropertiesAndMetadata &file) {
        std::vector<foundation::Data> data;
        for (const KMRAttachedPicturePtr &picture : file.metadata->attachedPictures()) {
            const auto *attached = dynamic_cast<const LXAttachedPicture *>(picture.get());
            EXPECT_NE(attached, nullptr);
            data.push_back(picture->imageData());
        }
        return data;
    }

    TemporaryDirectory directory;
};

TEST_F(ReadFileTest, EmbeddedPicturesBecomeApplicationPicturesAndCoversStandIn) {
    const foundation::Data front = makeImage(300, 300, "PNG", 1);
    const foundation::Data back = makeImage(300, 300, "JPEG", 2);
    const foundation::Data coverJPEG = makeImage(40, 40, "JPEG", 3);
    const foundation::Data coverPNG = makeImage(40, 40, "PNG", 4);
    const auto frontFile = directory.write("front.png", front).path();
    const auto backFile = directory.write("back.jpg", back).path();
    // Cover setups: "both" has a JPEG and a PNG cover, "png" has a PNG cover and a FIFO named
    // cover.jpg, "none" has no cover, and "broken" has a JPEG cover.
    for (const char *folder : {"both", "png", "none", "broken"})
        std::filesystem::create_directories(directory.pathFor(folder));
    directory.write("both/cover.jpg", coverJPEG);
    directory.write("both/cover.png", coverPNG);
    directory.write("png/cover.png", coverPNG);
    // A FIFO under a cover's name is passed over without waiting for a writer.
    ASSERT_EQ(::mkfifo(directory.pathFor("png/cover.jpg").c_str(), 0600), 0);
    directory.write("broken/cover.jpg", coverJPEG);
    const auto urls = makeFiles(directory.path(), {
                                                      {"both/pictures.mp3",
                                                       Format::mp3,
                                                       {{"TITLE", "Pictures"}},
                                                       {{frontFile, 3, "Front"}, {backFile, 4, "Back"}}},
                                                      {"both/plain.flac", Format::flac, {{"TITLE", "Plain"}}},
                                                      {"png/plain.ogg", Format::vorbis},
                                                      {"none/plain.wv", Format::wavpack},
                                                  });
    // The bytes start with the FLAC marker and continue with junk, so no audio stream can be read
    // from them.
    const foundation::URL broken = directory.write("broken/broken.flac", foundation::Data::fromString("fLaC junk"));
    std::vector<foundation::URL> all = urls;
    all.push_back(broken);
    all.push_back(urls[1]); // twice in one chunk: one entry
    const LXImportChunkResults results = read(all);
    // Four generated files plus the broken one make 5 entries; the repeated URL adds none.
    ASSERT_EQ(results.size(), 5u);

    const LXAudioPropertiesAndMetadata &pictures = results.at(urls[0]);
    EXPECT_FALSE(pictures.error);
    EXPECT_EQ(pictures.metadata->title(), "Pictures");
    // The generated MP3 is 44100 Hz; reading properties succeeds even though pictures are also
    // present.
    EXPECT_EQ(pictures.properties->sampleRate(), 44100);
    const auto attached = pictures.metadata->attachedPictures();
    ASSERT_EQ(attached.size(), 2u);
    for (const KMRAttachedPicturePtr &picture : attached) {
        const auto &thumbnail = dynamic_cast<const LXAttachedPicture &>(*picture).thumbnailData();
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(imageSize(*thumbnail), QSize(200, 200));
        // Picture types 3 and 4, given when the file was made, pick out front and back, so each
        // embedded picture keeps its own bytes and description.
        EXPECT_EQ(picture->imageData(), picture->pictureType() == 3 ? front : back);
        EXPECT_EQ(picture->pictureDescription(), picture->pictureType() == 3 ? "Front" : "Back");
    }

    // Both covers exist in "both", and only the JPEG is taken.
    EXPECT_EQ(pictureData(results.at(urls[1])), std::vector<foundation::Data>{coverJPEG});
    EXPECT_EQ(results.at(urls[1]).metadata->title(), "Plain");
    // In "png" the cover.jpg is a FIFO, so the PNG cover is taken instead.
    EXPECT_EQ(pictureData(results.at(urls[2])), std::vector<foundation::Data>{coverPNG});
    EXPECT_TRUE(pictureData(results.at(urls[3])).empty());

    // A file that cannot be read keeps why, has empty properties and tags, and takes the cover beside it.
    const LXAudioPropertiesAndMetadata &unreadable = results.at(broken);
    EXPECT_TRUE(unreadable.error);
    EXPECT_TRUE(unreadable.properties->dictionaryRepresentation().empty());
    EXPECT_FALSE(unreadable.metadata->title());
    // A read error does not stop the cover lookup for the broken file.
    EXPECT_EQ(pictureData(unreadable), std::vector<foundation::Data>{coverJPEG});
}

} // namespace
