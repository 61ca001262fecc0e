/*
 * Tests how LXCollection writes an edit's tag and artwork changes into an audio file, mostly
 * through MemoryAudioFile so that no real file is opened. writeMetadataChanges applies the changed
 * keys to the file's KMRAudioMetadata and then calls writeMetadata; the test double records a copy
 * of the metadata at that moment, or fails with a preset error. Values that have no tag form are
 * logged as errors through oslog and skipped. A failed write is thrown as NSErrorException, while
 * writeMetadataChangesToFile hands each file's failure to its callback instead.
 */
#include "library/LXCollection.h"
#include "library/LXMetadata.h"

#include "engine/files/KMRAudioFile.h"

#include "platform/foundation/NSError.h"
#include "platform/log/Logger.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using foundation::Data;
using foundation::Value;

// A file whose tags live in memory; its write keeps what it was asked to write, or fails.
class MemoryAudioFile final : public KMRAudioFile {
public:
    // The URL only labels the file, since reading is stubbed to succeed.
    MemoryAudioFile() : KMRAudioFile(foundation::URL::fileURL("/music/song.flac")) {}

    bool readPropertiesAndMetadata(foundation::NSErrorPtr * = nullptr) override { return true; }
    // When failure is set, stores it through error and returns false; otherwise it appends a copy
    // of the current metadata, so later changes to the file do not alter what was recorded.
    bool writeMetadata(foundation::NSErrorPtr *error = nullptr) override {
        if (failure) {
            *error = failure;
            return false;
        }
        written.push_back(std::make_shared<KMRAudioMetadata>(*metadata()));
        return true;
    }

    // Set it to make every write fail with this error.
    foundation::NSErrorPtr failure;
    // One entry per successful writeMetadata call, in call order.
    std::vector<std::shared_ptr<KMRAudioMetadata>> written;
};

// An LXImage of the given row and bytes, with an empty thumbnail.
LXImage image(std::int64_t rowid, const Data &data) {
    return LXImage(rowid, foundation::UUID(), 0, data, Data());
}

// A picture of the given bytes and type, as the file holds it.
KMRAttachedPicturePtr picture(const char *bytes, KMRAttachedPictureType type) {
    return std::make_shared<const KMRAttachedPicture>(Data::fromString(bytes), type);
}

} // namespace

TEST(FileWritingTest, ExactlyTheChangedTagsAreSetInTheirTagForm) {
    MemoryAudioFile file;
    // These tags are in the file before the edit is written.
    KMRAudioMetadata &tags = *file.metadata();
    tags.setTitle("Old title");
    tags.setComment("Kept");
    tags.setGenre("Removed");
    tags.setArtist("Kept artist");

    // Genre starts with an initial value, so setting it to nullopt below records a removal.
    LXTagMetadata metadata({{KMRAudioMetadataKeyGenre, std::string("Removed")}});
    metadata.setValue(std::string("New title"), KMRAudioMetadataKeyTitle);
    metadata.setValue(std::int64_t{4}, KMRAudioMetadataKeyTrackNumber);
    metadata.setValue(true, KMRAudioMetadataKeyCompilation);
    metadata.setValue(0.98765f, KMRAudioMetadataKeyReplayGainTrackPeak);
    metadata.setValue(-6.47f, KMRAudioMetadataKeyReplayGainTrackGain);
    metadata.setValue(std::string("Words"), KMRAudioMetadataKeyLyrics);
    metadata.setValue(3.5f, LXMetadataKeyPlaybackStartTime);
    metadata.setValue(std::nullopt, KMRAudioMetadataKeyGenre);
    // Values without a tag form are reported and leave the file's value alone.
    metadata.setValue(image(1, Data::fromString("png")), KMRAudioMetadataKeyComposer);
    // The marker is recorded as a change but has no tag form.
    metadata.setValue(LXMetadataMultipleValues(), KMRAudioMetadataKeyArtist);
    ASSERT_TRUE(metadata.changes().contains(KMRAudioMetadataKeyArtist));

    oslog::CaptureSink sink;
    // An empty artwork record, so only tags are written.
    LXCollection::writeMetadataChanges(metadata, LXArtworkMetadata(), file);
    ASSERT_EQ(file.written.size(), 1u);
    const KMRAudioMetadata &written = *file.written.front();

    // Starts from the file's earlier tags, so the unchanged comment and artist must survive the
    // write.
    foundation::Dictionary expected = tags.dictionaryRepresentation();
    expected.insert_or_assign(KMRAudioMetadataKeyTitle, Value("New title"));
    expected.insert_or_assign(KMRAudioMetadataKeyTrackNumber, Value(std::int64_t{4}));
    expected.insert_or_assign(KMRAudioMetadataKeyCompilation, Value(true));
    // Widened without rounding: the tag mappings print what the float holds.
    expected.insert_or_assign(KMRAudioMetadataKeyReplayGainTrackPeak, Value(0.98764997720718384));
    // The gain is expected as the float widened to double, not as -6.47.
    expected.insert_or_assign(KMRAudioMetadataKeyReplayGainTrackGain, Value(static_cast<double>(-6.47f)));
    expected.insert_or_assign(KMRAudioMetadataKeyLyrics, Value("Words"));
    // A removal deletes the key rather than writing an empty value.
    expected.erase(KMRAudioMetadataKeyGenre);
    EXPECT_EQ(written.dictionaryRepresentation(), expected);
    // A key the engine does not know is handed over all the same; the format decides what it carries.
    EXPECT_EQ(written.objectForKey(LXMetadataKeyPlaybackStartTime), Value(3.5));

    // Exactly two log entries, the image under Composer and the marker under Artist; the unknown
    // playback key is not reported.
    EXPECT_EQ(sink.entries().size(), 2u);
    EXPECT_TRUE(sink.contains(oslog::Level::error, "\"Composer\""));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "\"Artist\""));
}

TEST(FileWritingTest, RemovedImagesTakeEveryPictureOfTheirBytesAndAddedOnesArriveAsTypeOther) {
    MemoryAudioFile file;
    KMRAudioMetadata &tags = *file.metadata();
    // The front bytes appear as two pictures of different types, and removing image 1 must take
    // both.
    tags.attachPicture(picture("front", KMRAttachedPictureTypeFrontCover));
    tags.attachPicture(picture("front", KMRAttachedPictureTypeBackCover));
    tags.attachPicture(picture("kept", KMRAttachedPictureTypeFrontCover));
    tags.attachPicture(picture("again", KMRAttachedPictureTypeOther));

    // Row 2 holds a string instead of an image, so its removal has no bytes to match and is
    // logged.
    LXArtworkMetadata artwork({{1, image(1, Data::fromString("front"))},
                               {2, std::string("not an image")},
                               {3, image(3, Data::fromString("unchanged"))}});
    artwork.setValue(std::nullopt, 1);
    artwork.setValue(std::nullopt, 2);
    // Negative keys stand for newly added images.
    artwork.setValue(image(0, Data::fromString("kept")), -1);
    // again is already in the file as type Other, and the expected list holds it only once.
    artwork.setValue(image(0, Data::fromString("again")), -2);
    // An addition that is not an image is logged and skipped.
    artwork.setValue(std::string("not an image either"), -3);

    oslog::CaptureSink sink;
    LXCollection::writeMetadataChanges(LXTagMetadata(), artwork, file);
    ASSERT_EQ(file.written.size(), 1u);
    std::vector<std::pair<std::string, KMRAttachedPictureType>> pictures;
    for (const KMRAttachedPicturePtr &written : file.written.front()->attachedPictures()) {
        pictures.emplace_back(written->imageData().stringView(), written->pictureType());
    }
    // The remaining originals come first in their earlier order, then the added kept picture as
    // type Other.
    EXPECT_EQ(pictures, (std::vector<std::pair<std::string, KMRAttachedPictureType>>{
                            {"kept", KMRAttachedPictureTypeFrontCover},
                            {"again", KMRAttachedPictureTypeOther},
                            {"kept", KMRAttachedPictureTypeOther},
                        }));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Missing LXImage for removed artwork"));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Missing LXImage for added artwork"));

    // Without artwork changes the pictures are not looked at.
    MemoryAudioFile untouched;
    untouched.metadata()->attachPicture(picture("front", KMRAttachedPictureTypeFrontCover));
    // This record holds only initial values and no changes, so the matching front cover stays.
    LXCollection::writeMetadataChanges(LXTagMetadata(), LXArtworkMetadata({{1, image(1, Data::fromString("front"))}}),
                                       untouched);
    EXPECT_EQ(untouched.written.front()->attachedPictures().size(), 1u);
}

TEST(FileWritingTest, AFailedWriteThrowsItsErrorAndOneFilesFailureIsHandedOverNotThrown) {
    MemoryAudioFile file;
    // EACCES makes writeMetadata fail with that POSIX error.
    file.failure = foundation::posixError(EACCES);
    try {
        LXCollection::writeMetadataChanges(LXTagMetadata(), LXArtworkMetadata(), file);
        FAIL() << "no error";
    } catch (const foundation::NSErrorException &exception) {
        // The thrown exception must carry the very error the file reported.
        EXPECT_EQ(exception.error(), file.failure);
    }

    TemporaryDirectory directory;
    // One url names no file and the other a file that is not audio, so each call is expected to
    // fail.
    const std::vector<foundation::URL> urls = {directory.url("missing.flac"),
                                               directory.write("noise.flac", Data::fromString("not audio"))};
    std::vector<std::exception_ptr> errors;
    oslog::CaptureSink sink;
    // index picks which of urls to write; a failure goes to the callback instead of being thrown.
    for (std::size_t index = 0; index < urls.size(); ++index) {
        LXCollection::writeMetadataChangesToFile(index, urls, LXTagMetadata(), LXArtworkMetadata(),
                                                 [&](std::exception_ptr error) { errors.push_back(error); });
    }
    ASSERT_EQ(errors.size(), 2u);
    // Errors arrive in url order, each carrying the url of the file that failed.
    for (std::size_t index = 0; index < urls.size(); ++index) {
        try {
            std::rethrow_exception(errors[index]);
        } catch (const foundation::NSErrorException &exception) {
            EXPECT_EQ(exception.error()->url(), urls[index]);
        }
    }
    std::size_t reports = 0;
    // Each failure must also be logged once, with the error's description.
    for (const oslog::Entry &entry : sink.entries()) {
        reports +=
            entry.level == oslog::Level::error && entry.message.starts_with("Error saving metadata: Error Domain=");
    }
    EXPECT_EQ(reports, 2u);
}
