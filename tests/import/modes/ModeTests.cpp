#include "tests/import/support/ImportFixture.h"

#include "platform/foundation/URLBookmark.h"

#include <gtest/gtest.h>

using namespace import_test;
using vantordb::Database;

namespace {

class ModeTest : public ImportTest {
protected:
    // What the user and the schema gave the track beyond its file: statistics and playback times.
    void setStatistics(const foundation::URL &url) {
        write([&](Database &db) {
            const auto update = db.prepare("UPDATE track SET play_count = 7, skip_count = 2, playback_start_time = "
                                           "1.5, playback_stop_time = 9.5 WHERE url = ?1;");
            update->bind(url, 1);
            update->execute();
        });
    }

    static std::size_t messagesAt(const oslog::CaptureSink &log, oslog::Level level, const std::string &prefix) {
        std::size_t found = 0;
        for (const oslog::Entry &entry : log.entries())
            found += entry.level == level && entry.message.starts_with(prefix);
        return found;
    }
};

TEST_F(ModeTest, WithoutUpdateAKnownFileIsIgnoredAndAnUnknownOneWritten) {
    const auto music = folder("Music");
    const auto urls = makeFiles(music, {{"known.flac", Format::flac, {{"TITLE", "Known"}, {"ARTIST", "Old"}}}});
    importAndWait(music);
    setStatistics(urls[0]);
    const auto before = describedTrackRow(urls[0]);

    makeFiles(music, {{"known.flac", Format::flac, {{"TITLE", "Changed"}, {"ARTIST", "New"}}},
                      {"new.mp3", Format::mp3, {{"TITLE", "New"}}}});
    const oslog::CaptureSink log;
    importAndWait(music);
    EXPECT_EQ(describedTrackRow(urls[0]), before);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 2);
    // The artist that only the ignored file names was still made, and has no track.
    EXPECT_EQ(count("SELECT count(*) FROM artist WHERE name = 'New';"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM track JOIN artist ON artist.id = artist_id WHERE name = 'New';"), 0);
    const std::string prefix = "Ignoring constraint violation during import for '" + urls[0].absoluteString() + "': ";
    ASSERT_EQ(messagesAt(log, oslog::Level::debug, prefix), 1u);
    for (const oslog::Entry &entry : log.entries()) {
        if (entry.message.starts_with(prefix)) {
            EXPECT_NE(entry.message.find("UNIQUE constraint failed: track.url"), std::string::npos) << entry.message;
        }
    }
}

// The collection's re-reading of tags goes through the importer and updates the rows in place.
TEST_F(ModeTest, UpdatingReplacesTheFilesValuesAndKeepsTheRest) {
    const auto music = folder("Music");
    const auto urls = makeFiles(music, {{"song.flac",
                                         Format::flac,
                                         {{"TITLE", "Before"},
                                          {"ARTIST", "Old"},
                                          {"COMPOSER", "Writer"},
                                          {"DATE", "1999"},
                                          {"GROUPING", "First"},
                                          {"REPLAYGAIN_TRACK_GAIN", "-2.00 dB"}}}});
    importAndWait(music);
    setStatistics(urls[0]);
    const auto before = trackRow(urls[0]);

    makeFiles(music, {{"song.flac", Format::flac, {{"TITLE", "After"}, {"ARTIST", "New"}, {"GROUPING", "Second"}}}});
    LXCollection::reimportTracks(collection, urls);
    ASSERT_EQ(importer().dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
              dispatch::DispatchTimeoutResult::success);

    const auto after = trackRow(urls[0]);
    for (const char *kept : {"id", "uuid", "date_added", "play_count", "skip_count", "playback_start_time",
                             "playback_stop_time", "grouping"})
        EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
    // The bookmark names the same file, with the size and modification time it has now.
    const foundation::BookmarkIdentity earlier = foundation::bookmarkIdentity(*before.at("url_bookmark").blob());
    const foundation::BookmarkIdentity renewed = foundation::bookmarkIdentity(*after.at("url_bookmark").blob());
    EXPECT_EQ(renewed.path, earlier.path);
    EXPECT_EQ(renewed.inode, earlier.inode);
    EXPECT_EQ(renewed.birthTime, earlier.birthTime);
    EXPECT_TRUE(renewed.identifies(*foundation::fileIdentity(urls[0].path(), true)));
    EXPECT_EQ(after.at("title").description(), ".text(\"After\")");
    EXPECT_EQ(after.at("artist_name").description(), ".text(\"New\")");
    // Lost tags become NULL; the lost composer is the one with the empty name.
    for (const char *lost : {"release_date", "replay_gain_track_gain", "composer_name"})
        EXPECT_TRUE(after.at(lost).isNull()) << lost;
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 1);
    // The triggers dropped the names and the album that no track has any more.
    EXPECT_EQ(count("SELECT count(*) FROM artist WHERE name = 'Old';"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM composer WHERE name = 'Writer';"), 0);
}

// What the user hands over may name a file through "." and ".." segments: it is the track of the file's plain
// path. The folder watcher's and the re-reading's URLs are the collection's own and are stored as they come.
TEST_F(ModeTest, FilesTheUserHandsOverAreTheTracksOfTheirPlainPaths) {
    const auto music = folder("Music");
    folder("x");
    const auto urls = makeFiles(music, {{"a.flac", Format::flac, {{"TITLE", "A"}}}});
    const std::string root = directory.path().string();
    const auto handOver = [&](const std::string &path, bool isDirectory) {
        importer().importUserURLs({foundation::URL::fileURL(path, isDirectory)});
        ASSERT_EQ(importer().dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
                  dispatch::DispatchTimeoutResult::success);
    };
    handOver(root + "/x/../Music/./a.flac", false);
    EXPECT_EQ(value("SELECT url FROM track;"), ".text(\"" + urls[0].absoluteString() + "\")");
    for (const auto &[path, isDirectory] : {std::pair{root + "/Music/a.flac", false},
                                            std::pair{root + "//x/.././Music/", true}, std::pair{root + "/x/..", true}})
        handOver(path, isDirectory);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 1);

    const foundation::URL asReported = foundation::URL::fileURL(root + "/x/../Music/a.flac");
    importAndWait({asReported}, false, false);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 2);
    EXPECT_FALSE(trackRow(asReported).empty());
}

// A failure that is not the file's own (here a trigger that the test adds) rolls back the whole chunk: no
// track and no name row of it is left.
TEST_F(ModeTest, AFailureInTheMiddleOfAChunkRollsItBack) {
    const auto music = folder("Music");
    std::vector<FileSpec> files;
    for (int i = 0; i < 9; ++i)
        files.push_back({std::to_string(i) + ".flac",
                         Format::flac,
                         {{"TITLE", i == 4 ? "Refused" : "Fine"}, {"ARTIST", "Artist " + std::to_string(i)}}});
    makeFiles(music, files);
    write([](Database &db) {
        db.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON track WHEN NEW.title = 'Refused' BEGIN SELECT "
                   "RAISE(ABORT, 'refused by the test'); END;");
    });
    const oslog::CaptureSink log;
    importAndWait(music);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM artist;"), 0);
    ASSERT_EQ(messagesAt(log, oslog::Level::error, "Error performing asynchronous transaction: "), 1u);
    EXPECT_TRUE(log.contains(oslog::Level::error, "refused by the test"));

    // Nothing of the failed chunk stays in the way of the next import.
    write([](Database &db) { db.execute("DROP TRIGGER temp.refuse;"); });
    importAndWait(music);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 9);
}

} // namespace
