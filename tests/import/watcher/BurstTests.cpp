#include "tests/import/watcher/WatcherFixture.h"

#include "tests/import/watcher/Burst.h"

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
