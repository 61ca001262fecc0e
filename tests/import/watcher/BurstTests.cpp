#include "tests/import/watcher/WatcherFixture.h"

#include "tests/import/watcher/Burst.h"
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <cstdio>

using namespace watcher_test;

namespace {

// The library must hold exactly the model's files, with their titles, and the rows of files that were only
// renamed or moved (or rewritten in place) keep their marks.
void expectLibraryMatches(const std::map<std::string, Track> &tracks, const Burst &burst, bool marked = true) {
    std::map<std::string, Burst::File> expected;
    for (const auto &[path, file] : burst.files())
        expected.emplace(urlOf(path), file);
    std::size_t mismatches = 0;
    for (const auto &[url, file] : expected) {
        const auto track = tracks.find(url);
        if (track == tracks.end()) {
            if (mismatches++ < 10)
                ADD_FAILURE() << "missing " << url;
            continue;
        }
        if (track->second.title != file.title || (marked && track->second.playCount != file.mark)) {
            if (mismatches++ < 10)
                ADD_FAILURE() << url << ": " << track->second.title << " marked " << track->second.playCount
                              << ", expected " << file.title << " marked " << file.mark;
        }
    }
    for (const auto &[url, track] : tracks) {
        if (!expected.contains(url) && mismatches++ < 10)
            ADD_FAILURE() << "stale " << url;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(tracks.size(), expected.size());
}

class BurstTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(BurstTest, TheLibraryFollowsABurstOfChanges) {
    const bool overflow = GetParam();
    TemporaryDirectory outside;
    Burst burst(root, outside.path());
    open();
    settle();

    burst.create();
    settle();
    expectLibraryMatches(tracks(), burst, false);
    collection->databaseQueue()->sync([&](vantordb::Database &db) {
        const auto statement = db.prepare("UPDATE track SET play_count = ?1 WHERE url = ?2;");
        for (auto &[path, file] : burst.files()) {
            statement->bind(file.mark, 1).bind(urlOf(path), 2);
            statement->execute();
            statement->reset();
        }
    });

    burst.change([&] {
        if (overflow) {
            ASSERT_TRUE(fsevents::testing::injectOverflow(root.string()));
        }
    });
    settle();
    expectLibraryMatches(tracks(), burst);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutOverflow, BurstTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Overflow" : "Events"; });

// The watcher is killed in the middle of a burst (in a process of its own, which handles events as fast as
// they come); the next start finds what it did not handle.
TEST_F(WatcherTest, ABurstThatOutlivesAKilledWatcherIsFoundAtTheNextStart) {
    if (std::getenv(childDirectoryVariable) != nullptr) {
        // The child's user defaults are its own: without the folder listed, open() would add it as the
        // preferences do and import it all again while the burst renames its files, which the killed
        // application, started with the folder among its watch folders, never does.
        setWatchFolders({root.string()});
        open();
        // Running, its start behind it: the comparison of the folder with the library that a start makes is not
        // what this test races with the burst (the files it reads again may still be read). Its marker files are
        // named apart from the parent's.
        markers = 100;
        awaitHandled();
        std::printf("watching\n");
        std::fflush(stdout);
        for (;;) {
            collection->folderWatcher()->flushEvents();
            collection->folderWatcher()->queue()->sync([] {});
        }
    }
    const TemporaryDirectory outside;
    Burst burst(root, outside.path());
    open();
    settle();
    burst.create();
    settle();
    collection->databaseQueue()->sync([&](vantordb::Database &db) {
        const auto statement = db.prepare("UPDATE track SET play_count = ?1 WHERE url = ?2;");
        for (auto &[path, file] : burst.files()) {
            statement->bind(file.mark, 1).bind(urlOf(path), 2);
            statement->execute();
            statement->reset();
        }
    });
    close();

    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The child's own user folders go below this test's folder too.
    test_support::ChildProcess child("/proc/self/exe",
                                     {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                                     {{childDirectoryVariable, base.string()}, {"TMPDIR", base.string()}});
    ASSERT_TRUE(child.started());
    for (std::optional<std::string> line; (line = child.readLine(kPatience)) != "watching";)
        ASSERT_TRUE(line.has_value()) << "the child never started watching";
    burst.change([&] { child.signal(SIGKILL); });
    EXPECT_EQ(child.waitForExit(), std::nullopt);

    open();
    settle();
    expectLibraryMatches(tracks(), burst);
}
