#include "tests/import/support/ImportFixture.h"
#include "tests/support/Unprivileged.h"

#include "import/LXAttachedPicture.h"
#include "import/LXImportWrite.h"
#include "import/LXImporter.h"

#include "platform/dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <span>

using namespace import_test;
using vantordb::Database;

namespace {

class FaultTest : public ImportTest {};

// A file caught while it is being written cannot be read: truncated to nothing, or inside its header, it holds
// no audio stream. Re-reading it with update must not wipe what its track knows, its duration and rate
// included.
TEST_F(FaultTest, AnUnreadableFileKeepsItsTrackWhenUpdating) {
    const auto front = directory.write("front.png", makeImage(50, 50, "PNG")).path();
    const struct {
        Format format;
        std::uintmax_t keptBytes;
    } cases[] = {{Format::flac, 0}, {Format::mp3, 0}, {Format::wave, 30}};
    for (const auto &c : cases) {
        const std::string extension = extensionOf(c.format);
        SCOPED_TRACE(extension);
        const auto music = folder("Music " + extension);
        const auto urls = makeFiles(music, {{"song." + extension,
                                             c.format,
                                             {{"TITLE", "Song"},
                                              {"ARTIST", "Artist"},
                                              {"ALBUM", "Record"},
                                              {"GENRE", "Jazz"},
                                              {"REPLAYGAIN_TRACK_GAIN", "-2.00 dB"}},
                                             {{front}}}});
        importAndWait(music);
        const auto before = describedTrackRow(urls[0]);
        ASSERT_EQ(before.at("title"), ".text(\"Song\")");
        ASSERT_NE(before.at("duration"), ".null");
        ASSERT_NE(before.at("sample_rate"), ".null");
        const std::int64_t artwork = count("SELECT count(*) FROM artwork;");

        std::filesystem::resize_file(urls[0].path(), c.keptBytes);
        const oslog::CaptureSink log;
        importAndWait(music, true);
        EXPECT_EQ(describedTrackRow(urls[0]), before);
        EXPECT_EQ(count("SELECT count(*) FROM artwork;"), artwork);
        EXPECT_EQ(count("SELECT count(*) FROM artist WHERE name = 'Artist';"), 1);
        EXPECT_TRUE(log.contains(oslog::Level::error, "Error reading " + urls[0].path() + " during import: "));
    }
}

// A new file that cannot be read becomes a track all the same (the user finds it, the watcher does not take it
// for new each time it compares), and the log says why it has no tags.
TEST_F(FaultTest, AFileWithoutReadPermissionIsLoggedAndListed) {
    if (test_support::RanAsUnprivilegedUser())
        return;
    const auto music = folder("Music");
    const auto urls = makeFiles(music, {{"locked.wav", Format::wave, {{"TITLE", "Locked"}}}});
    ASSERT_EQ(::chmod(urls[0].path().c_str(), 0200), 0);
    const oslog::CaptureSink log;
    importAndWait(music);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error reading " + urls[0].path() + " during import: "));
    const auto row = describedTrackRow(urls[0]);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.at("title"), ".null");
}

// Waits until the file is opened.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path &file) : descriptor_(::inotify_init1(IN_CLOEXEC)) {
        if (descriptor_ == -1 || ::inotify_add_watch(descriptor_, file.c_str(), IN_OPEN) == -1)
            throw std::runtime_error("Error watching " + file.string());
    }
    ~OpenWatch() { ::close(descriptor_); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool wait() const {
        pollfd ready{descriptor_, POLLIN, 0};
        return ::poll(&ready, 1, 60000) == 1;
    }

private:
    const int descriptor_;
};

// A file removed after it was read (the folder watcher may already have handled its deletion) leaves no track
// that points at nothing.
TEST_F(FaultTest, AFileDeletedBetweenReadAndWriteGivesNoTrack) {
    const auto gone = folder("Gone");
    const auto kept = folder("Kept");
    const auto urls = makeFiles(directory.path(), {{"Gone/song.flac", Format::flac, {{"TITLE", "Gone"}}},
                                                   {"Kept/song.flac", Format::flac, {{"TITLE", "Kept"}}}});
    // The cover beside a file without pictures is read once the file itself has been read.
    const std::filesystem::path cover = directory.write("Gone/cover.jpg", makeImage(20, 20, "JPEG")).path();
    const OpenWatch coverOpened(cover);

    // The collection's queue waits until the file is gone, so that the chunk is written after that.
    const auto release = dispatch::DispatchSemaphore::create(0);
    collection->databaseQueue()->queue()->async([release] { release->wait(); });
    const oslog::CaptureSink log;
    importer().importURLs(urls, false, false);
    const bool read = coverOpened.wait();
    std::filesystem::remove(urls[0].path());
    release->signal();
    ASSERT_TRUE(read);
    ASSERT_EQ(importer().dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
              dispatch::DispatchTimeoutResult::success);

    EXPECT_TRUE(trackRow(urls[0]).empty());
    EXPECT_FALSE(trackRow(urls[1]).empty());
    EXPECT_EQ(count("SELECT count(*) FROM image;"), 0);
    EXPECT_TRUE(log.contains(oslog::Level::debug, "Skipping missing file " + urls[0].path()));
}

// A bookmark that cannot be made this time (the path now a dangling link) keeps the one stored.
TEST_F(FaultTest, AFailedBookmarkKeepsTheStoredOneWhenUpdating) {
    const auto music = folder("Music");
    const auto urls = makeFiles(music, {{"song.flac", Format::flac, {{"TITLE", "Before"}}}});
    importAndWait(music);
    const auto stored = trackRow(urls[0]).at("url_bookmark");
    ASSERT_FALSE(stored.isNull());

    // The file is read as it is, then replaced by a link to nothing before the write.
    makeFiles(music, {{"song.flac", Format::flac, {{"TITLE", "After"}}}});
    LXImportChunkResults results;
    LXUnfairLock lock;
    LXThumbnailCache thumbnails(LXAttachedPictureThumbnailSize);
    LXImporter::readFile(0, std::span<const foundation::URL>(urls), lock, results, thumbnails);
    std::filesystem::remove(urls[0].path());
    std::filesystem::create_symlink(music / "nothing.flac", urls[0].path());

    const oslog::CaptureSink log;
    write([&](Database &db) { insertTracks(db, results, true); });
    const auto row = trackRow(urls[0]);
    EXPECT_EQ(*row.at("title").text(), "After");
    EXPECT_EQ(row.at("url_bookmark"), stored);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error creating URL bookmark: "));
}

} // namespace
