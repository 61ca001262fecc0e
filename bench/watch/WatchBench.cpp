// The folder watcher after a burst of changes in one watch folder of 20 subfolders (2,000 files made and
// imported, then 400 renamed, 300 moved, 3 folders renamed, 50 renamed twice, 300 deleted, 100 moved out and
// 100 in, 100 rewritten): the time from the burst's end (and one flush of the event stream, as the watcher's
// latency would otherwise be part of it) to a library that holds exactly the files on disk, against a fresh
// import of the final tree into an empty library in the same run. ratio = settle time / import time. With the
// argument 1 the kernel's queue overflows in the middle of the burst, so that the watcher compares the folder
// with the library instead of following the events.
//
// identity_share: what the check that a file found by its inode is the bookmarked one (statx(2) and the
// comparison) costs for every track of the settled library, against the settle time; the watcher checks only
// the files it pairs with a gone track's inode, so this bounds its cost from above.

#include "import/LXFolderWatcher.h"
#include "import/LXImporter.h"
#include "import/LXWatchFolderPaths.h"
#include "library/LXCollection.h"
#include "tests/import/watcher/Burst.h"
#include "tests/support/IsolatedUserFolders.h"
#include "tests/support/TemporaryDirectory.h"

#include "bench/support/SQLiteStartup.h"

#include "database/Database.h"

#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/fsevents/FSEventsTesting.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using watcher_test::Burst;

std::set<std::string> expectedURLs(const Burst &burst) {
    std::set<std::string> urls;
    for (const auto &[path, file] : burst.files())
        urls.insert(foundation::URL::fileURL(path.string()).absoluteString());
    return urls;
}

std::set<std::string> storedURLs(LXCollection &collection) {
    return collection.databaseQueue()->sync([](vantordb::Database &db) {
        std::set<std::string> urls;
        db.results("SELECT url FROM track;", [&](const vantordb::Row &row) { urls.insert(row.value<std::string>(0)); });
        return urls;
    });
}

// Polls until the library holds exactly the URLs; throws after two minutes.
void waitForLibrary(LXCollection &collection, const std::set<std::string> &urls) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (storedURLs(collection) != urls) {
        if (Clock::now() > deadline) {
            const std::set<std::string> stored = storedURLs(collection);
            for (const std::string &url : urls) {
                if (!stored.contains(url))
                    std::fprintf(stderr, "missing %s\n", url.c_str());
            }
            throw std::runtime_error("the library never matched the folder: " + std::to_string(stored.size()) +
                                     " tracks for " + std::to_string(urls.size()) + " files");
        }
        if (collection.folderWatcher())
            collection.folderWatcher()->flushEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    collection.importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0);
}

// The time that checking the identity of every track's file against its bookmark takes.
double identityCheckTime(LXCollection &collection) {
    const auto bookmarks = collection.databaseQueue()->sync([](vantordb::Database &db) {
        std::vector<foundation::Data> all;
        db.results("SELECT url_bookmark FROM track;",
                   [&](const vantordb::Row &row) { all.push_back(row.value<foundation::Data>(0)); });
        return all;
    });
    const auto start = Clock::now();
    std::size_t identified = 0;
    for (const foundation::Data &bookmark : bookmarks) {
        const foundation::BookmarkIdentity recorded = foundation::bookmarkIdentity(bookmark);
        const std::optional<foundation::FileIdentity> file = foundation::fileIdentity(recorded.path, false);
        identified += file && recorded.identifies(*file);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (identified != bookmarks.size())
        throw std::runtime_error("a settled track's bookmark does not identify its file");
    return elapsed;
}

std::shared_ptr<LXCollection> openCollection(const std::filesystem::path &file) {
    auto collection = std::make_shared<LXCollection>();
    collection->open(foundation::URL::fileURL(file.string()));
    return collection;
}

void BM_SettleAfterBurst(benchmark::State &state) {
    // The user defaults (the watch folders) go to folders of the run's own.
    static const test_support::IsolatedUserFolders userFolders;
    bench_support::initializeSQLite();
    LXImporter::install();
    const bool overflow = state.range(0) != 0;
    double settle = 0;
    double import = 0;
    double identity = 0;
    for (auto _ : state) {
        const TemporaryDirectory directory("lyrafon-watch-bench-");
        const TemporaryDirectory outside("lyrafon-watch-bench-outside-");
        const std::filesystem::path root = directory.path() / "Music";
        std::filesystem::create_directories(root);
        foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setObject(foundation::Array{}, LXWatchFolderPathsKey);

        LXFolderWatcher::install();
        auto watched = openCollection(directory.path() / "Watched.sqlite");
        defaults.setObject(foundation::Array{root.string()}, LXWatchFolderPathsKey);
        // The stream starts on the watcher's queue.
        watched->folderWatcher()->queue()->sync([] {});
        Burst burst(root, outside.path());
        burst.create();
        waitForLibrary(*watched, expectedURLs(burst));

        burst.change([&] {
            if (overflow && !fsevents::testing::injectOverflow(root.string()))
                throw std::runtime_error("no stream watches the folder");
        });
        const auto burstEnd = Clock::now();
        waitForLibrary(*watched, expectedURLs(burst));
        settle += std::chrono::duration<double>(Clock::now() - burstEnd).count();
        identity += identityCheckTime(*watched);
        defaults.setObject(foundation::Array{}, LXWatchFolderPathsKey);
        watched->folderWatcher()->queue()->sync([] {});
        watched.reset();

        LXCollection::setFolderWatcherFactory(nullptr);
        auto fresh = openCollection(directory.path() / "Fresh.sqlite");
        const auto importStart = Clock::now();
        fresh->importer()->importURLs({foundation::URL::fileURL(root.string(), true)}, true, false);
        waitForLibrary(*fresh, expectedURLs(burst));
        import += std::chrono::duration<double>(Clock::now() - importStart).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["settle_s"] = settle / iterations;
    state.counters["import_s"] = import / iterations;
    state.counters["identity_s"] = identity / iterations;
    state.counters["identity_share"] = identity / settle;
    state.counters["ratio"] = settle / import;
}
BENCHMARK(BM_SettleAfterBurst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
