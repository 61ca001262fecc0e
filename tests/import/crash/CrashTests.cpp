/*
 * Runs the import in a child process and kills it with SIGKILL once a separate reader sees at
 * least 300, 1200 or 2500 committed tracks. The test then reopens the library in this process and
 * checks the database's integrity, its foreign keys, its full-text index and each track's picture
 * count. It re-imports the same folder and checks that all 3000 tracks are present, that rows
 * committed before the kill keep their ids, and that titles, artists and albums match. library()
 * builds the tagged folder once per process, and the map it returns, keyed by absolute URL string,
 * is the reference for every check.
 */
#include "tests/import/support/ImportFixture.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace import_test;
using vantordb::Database;

namespace {

constexpr int fileCount = 3000;

// What file `index` is tagged with.
struct Expected {
    std::string title;
    std::string artist;
    std::string album;
    int pictures;
};

// For index 40: "Title 40", "Artist 3" (40 % 37), "Album 40" (40 % 53) and 2 pictures, since 40 %
// 20 == 0. Index 41 gets "Artist 4" and no pictures.
Expected expectedTags(int index) {
    return {"Title " + std::to_string(index), "Artist " + std::to_string(index % 37),
            "Album " + std::to_string(index % 53), index % 20 == 0 ? 2 : 0};
}

// 3,000 tagged files in 30 folders, FLAC and MP3 by turns, every 20th with a front and a back cover; made once.
const std::map<std::string, Expected> &library(const std::filesystem::path &folder) {
    // The map is built by the first call only; later calls get the same map whatever folder they
    // pass.
    static const auto *files = [&folder] {
        const TemporaryDirectory &shared = sharedDirectory();
        const std::filesystem::path front = shared.write("crash-front.png", makeImage(40, 40, "PNG", 1)).path();
        const std::filesystem::path back = shared.write("crash-back.jpg", makeImage(40, 30, "JPEG", 2)).path();
        std::vector<FileSpec> specs;
        for (int index = 0; index < fileCount; ++index) {
            const Expected expected = expectedTags(index);
            // For index 45: "F15/45.mp3", tagged as MP3, with TRACKNUMBER 6.
            FileSpec spec{"F" + std::to_string(index % 30) + "/" + std::to_string(index) +
                              (index % 2 == 0 ? ".flac" : ".mp3"),
                          index % 2 == 0 ? Format::flac : Format::mp3,
                          {{"TITLE", expected.title},
                           {"ARTIST", expected.artist},
                           {"ALBUM", expected.album},
                           {"TRACKNUMBER", std::to_string(index % 20 + 1)}}};
            if (expected.pictures != 0)
                spec.pictures = {{front, 3}, {back, 4}};
            specs.push_back(std::move(spec));
        }
        auto *byURL = new std::map<std::string, Expected>;
        const std::vector<foundation::URL> urls = makeFiles(folder, specs);
        for (int index = 0; index < fileCount; ++index)
            byURL->emplace(urls[static_cast<std::size_t>(index)].absoluteString(), expectedTags(index));
        return byURL;
    }();
    return *files;
}

// Each run kills the import at about the number of tracks of its parameter.
class CrashTest : public ImportTest, public ::testing::WithParamInterface<std::int64_t> {
protected:
    // Waits until a reader of the library file, opened once the writer has set it up, sees at least `tracks`
    // committed tracks.
    static bool waitForCommittedTracks(const foundation::URL &file, std::int64_t tracks) {
        // A connection of its own, so the count does not wait on the child's writer.
        Database reader(Database::readingFrom, file);
        const std::shared_ptr<vantordb::Statement> count = reader.prepare("SELECT count(*) FROM track;");
        return waitUntil(
            [&] {
                const auto committed = count->front<std::int64_t>();
                // Resets the statement so that the next poll runs the count afresh.
                count->reset();
                return committed >= tracks;
            },
            std::chrono::seconds(240));
    }

    static std::int64_t committedTracks(const foundation::URL &file) {
        Database reader(Database::readingFrom, file);
        return reader.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
    }

    std::map<std::string, std::int64_t> trackIDs(LXCollection &opened) {
        return opened.databaseQueue()->sync([](Database &db) {
            std::map<std::string, std::int64_t> ids;
            db.prepare("SELECT url, id FROM track;")->results([&](const vantordb::Row &row) {
                ids.emplace(row.value<std::string>(0), row.value<std::int64_t>(1));
            });
            return ids;
        });
    }

    // Checks the file after a crash: the database, its foreign keys and its full-text index are sound, and
    // every track has all its file's pictures (a chunk is written whole or not at all).
    void expectSound(LXCollection &opened, const std::map<std::string, Expected> &files) {
        opened.databaseQueue()->sync([&](Database &db) {
            EXPECT_EQ(db.prepare("PRAGMA integrity_check;")->front<std::string>(), "ok");
            EXPECT_FALSE(db.prepare("PRAGMA foreign_key_check;")->nextRow());
            // The FTS5 integrity-check command throws if the index disagrees with its content.
            EXPECT_NO_THROW(db.execute("INSERT INTO track_fts(track_fts) VALUES('integrity-check');"));
            db.prepare("SELECT url, (SELECT count(*) FROM artwork WHERE track_id = track.id) FROM track;")
                ->results([&](const vantordb::Row &row) {
                    const std::string url = row.value<std::string>(0);
                    // ASSERT here leaves only the row callback; later rows are still checked.
                    ASSERT_TRUE(files.contains(url)) << url;
                    EXPECT_EQ(row.value<std::int64_t>(1), files.at(url).pictures) << url;
                });
        });
    }
};

TEST_P(CrashTest, AnImportKilledWhileItWritesLeavesASoundLibraryThatAReimportCompletes) {
    const std::filesystem::path music = sharedDirectory().pathFor("crash-library");
    const std::map<std::string, Expected> &files = library(music);
    const std::int64_t killAt = GetParam();
    const TemporaryDirectory run;
    const foundation::URL file = run.url("Lyrafon Library.sqlite");
    {
        test_support::ChildProcess child(LYRAFON_IMPORT_CRASH_CHILD, {file.path(), music.string()});
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.readLine(std::chrono::seconds(60)), "opened");
        // The kill only comes once at least killAt tracks are committed, which the next checks
        // depend on.
        ASSERT_TRUE(waitForCommittedTracks(file, killAt));
        child.signal(SIGKILL);
        EXPECT_FALSE(child.waitForExit()) << "the import ended before it could be killed";
    }
    const std::int64_t left = committedTracks(file);
    // The kill can only land after the awaited count, and it must come before all 3000 tracks are
    // written, or the reimport has nothing to finish.
    EXPECT_GE(left, killAt);
    EXPECT_LT(left, fileCount);

    const auto reopened = std::make_shared<LXCollection>();
    reopened->open(file);
    expectSound(*reopened, files);
    const std::map<std::string, std::int64_t> before = trackIDs(*reopened);

    reopened->importer()->importURLs({foundation::URL::fileURL(music.string(), true)}, true, false);
    ASSERT_EQ(reopened->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 240.0),
              dispatch::DispatchTimeoutResult::success);
    expectSound(*reopened, files);
    const std::map<std::string, std::int64_t> after = trackIDs(*reopened);
    EXPECT_EQ(after.size(), static_cast<std::size_t>(fileCount));
    // Every row that survived the kill keeps its id through the reimport, rather than being
    // replaced.
    for (const auto &[url, id] : before)
        EXPECT_EQ(after.at(url), id) << url;
    reopened->databaseQueue()->sync([&](Database &db) {
        db.prepare("SELECT url, title, artist_name, album_title FROM track;")->results([&](const vantordb::Row &row) {
            const Expected &expected = files.at(row.value<std::string>(0));
            EXPECT_EQ(row.value<std::string>(1), expected.title);
            EXPECT_EQ(row.value<std::string>(2), expected.artist);
            EXPECT_EQ(row.value<std::string>(3), expected.album);
        });
    });
    // The reimport's activity has to be over before the test ends.
    ASSERT_TRUE(waitUntil([] { return LXActivityTracker::shared().count() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(KilledAt, CrashTest, ::testing::Values(300, 1200, 2500));

} // namespace
