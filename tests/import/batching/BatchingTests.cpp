/*
 * Checks that the importer writes its tracks in transactions of at most 128, both when it walks
 * folders and when it reads a plain list of URLs, and that each batch of concurrent imports opens
 * one activity and closes it after the last write. The fixture's copies helper makes numbered
 * files, and the tests record progress in `events`. A TransactionProbe gives each commit's
 * inserted-track count and coalesce interval. When the probe is built with the log, its commits
 * show up in the log as "commit" entries between "started" and "complete".
 */
#include "tests/import/support/ImportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace import_test;

namespace {

class BatchingTest : public ImportTest {
protected:
    // `count` copies of one file, named by number with the extension.
    std::vector<foundation::URL> copies(const std::filesystem::path &folder, int count, Format format = Format::flac,
                                        const std::string &prefix = "") {
        // For count 3 with the defaults, the names are "0.flac", "1.flac" and "2.flac"; a prefix
        // goes before each number.
        std::vector<FileSpec> files;
        for (int i = 0; i < count; ++i)
            files.push_back({prefix + std::to_string(i) + "." + extensionOf(format), format});
        return makeFiles(folder, files);
    }

    // The tracker posts its completion once its count is back at zero, outside its lock: the count can be
    // seen at zero before the last notification arrives.
    void waitForActivitiesToEnd() {
        ImportTest::waitForActivitiesToEnd();
        // Fails the test if the log never ends in "complete" before waitUntil gives up; an empty
        // log is never taken as finished.
        ASSERT_TRUE(waitUntil([this] {
            const std::vector<std::string> all = events.events();
            return !all.empty() && all.back() == "complete";
        }));
    }

    EventLog events;
};

TEST_F(BatchingTest, TheWalkTakesSupportedRegularFilesInBatchesOf128) {
    const auto music = folder("Music");
    copies(music / "A", 100);
    copies(music / "B" / "C", 27, Format::mp3);
    // Of these files, only B/Song.FLAC (an upper-case extension) and top.wv are taken. The hidden
    // file, the file in a hidden folder, the text files and both symlinks are left out, so 100 +
    // 27 + 2 = 129 tracks.
    makeFiles(music, {{"B/Song.FLAC"}, {"top.wv", Format::wavpack}, {".x.flac"}, {"A/.hidden/y.flac"}});
    directory.write("Music/notes.txt", foundation::Data::fromString("notes"));
    std::filesystem::create_symlink(music / "A" / "0.flac", music / "A" / "link.flac");
    std::filesystem::create_directory_symlink(music / "A", music / "B" / "folder-link");
    const foundation::URL text = directory.write("loose.txt", foundation::Data::fromString("text"));

    // Before the import, the collection uses the default coalesce interval.
    ASSERT_EQ(sync([this](vantordb::Database &) { return collection->changeNotificationCoalesceInterval(); }),
              LXImporter::defaultCoalesceInterval);
    const TransactionProbe probe(collection);
    importAndWait({foundation::URL::fileURL(music.string(), true), text}, true, false);
    waitForActivitiesToEnd();

    EXPECT_EQ(count("SELECT count(*) FROM track;"), 129);
    // The patterns match any path with a hidden component, either symlink, and any text file.
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE url LIKE '%/.%' OR url LIKE '%link%' OR url LIKE '%.txt';"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE url LIKE '%/Song.FLAC';"), 1);
    // 129 tracks split into one full batch of 128 and one batch holding the single track left
    // over.
    EXPECT_EQ(probe.insertedTracks(), (std::vector<std::int64_t>{128, 1}));
    // The writes ran under the long interval; the end of the import set the short one again.
    for (const TransactionProbe::Commit &commit : probe.commits())
        EXPECT_EQ(commit.coalesceInterval, LXImporter::importCoalesceInterval);
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "complete"}));
}

TEST_F(BatchingTest, WithoutTheWalkEverySupportedURLIsReadInSlicesOf128) {
    const auto music = folder("Music");
    std::vector<foundation::URL> urls = copies(music, 300);
    // The text file (index 10) and the folder URL (index 20) are skipped, because without the walk
    // a folder is not entered.
    urls.insert(urls.begin() + 10, directory.write("Music/notes.txt", foundation::Data::fromString("notes")));
    urls.insert(urls.begin() + 20, foundation::URL::fileURL(music.string(), true));
    const TransactionProbe probe(collection, &events);
    importAndWait(urls, false, false);
    waitForActivitiesToEnd();
    // 300 supported files give 128 + 128 + 44.
    EXPECT_EQ(probe.insertedTracks(), (std::vector<std::int64_t>{128, 128, 44}));
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 300);
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "commit", "commit", "commit", "complete"}));
}

TEST_F(BatchingTest, AnEmptyImportBeginsAndEndsOneActivity) {
    const TransactionProbe probe(collection);
    // Neither an empty list nor a list of only unsupported files commits anything, yet each one
    // still starts and completes an activity.
    importAndWait({}, true, false);
    importAndWait({directory.write("notes.txt", foundation::Data::fromString("notes"))}, false, false);
    waitForActivitiesToEnd();
    EXPECT_TRUE(probe.commits().empty());
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "complete", "started", "complete"}));
}

TEST_F(BatchingTest, ImportsAtOnceEndTheirActivityTogetherAfterTheLastWrite) {
    const auto first = folder("First");
    const auto second = folder("Second");
    copies(first, 130, Format::flac);
    copies(second, 130, Format::mp3);
    const TransactionProbe probe(collection, &events);
    importer().importURLs({foundation::URL::fileURL(first.string(), true)}, true, false);
    importer().importURLs({foundation::URL::fileURL(second.string(), true)}, true, false);
    // Waits up to 120 s on the importer's group, which both imports share.
    ASSERT_EQ(importer().dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
              dispatch::DispatchTimeoutResult::success);
    waitForActivitiesToEnd();
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 260);
    // Each folder of 130 gives 128 + 2, so four commits. There is only one "started" and one
    // "complete", so the second import joins the activity the first one opened.
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{"started", "commit", "commit", "commit", "commit", "complete"}));
}

} // namespace
