#pragma once

// A collection on a real library file with its importer and folder watcher, one watch folder, and tiny WAVE
// files whose INFO chunk names their title.

#include "import/LXFolderWatcher.h"
#include "import/LXImporter.h"
#include "import/LXWatchFolderPaths.h"

#include "library/LXCollection.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/fsevents/FSEvents.h"
#include "platform/fsevents/FSEventsTesting.h"

#include "tests/import/watcher/WaveFiles.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace watcher_test {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(120);

inline std::string urlOf(const fs::path &path) {
    return foundation::URL::fileURL(path.string()).absoluteString();
}

struct Track {
    std::int64_t id;
    std::string title;
    std::int64_t playCount;
};

class WatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LXImporter::install();
        LXFolderWatcher::install();
    }

    void SetUp() override {
        // A child process that a test starts works in its parent's folder.
        if (const char *parent = std::getenv(childDirectoryVariable))
            base = parent;
        root = base / "Music";
        fs::create_directories(root);
        setWatchFolders({});
    }

    void TearDown() override { close(); }

    static void setWatchFolders(const std::vector<std::string> &paths) {
        foundation::Array array(paths.begin(), paths.end());
        foundation::UserDefaults::standardUserDefaults().setObject(array, LXWatchFolderPathsKey);
    }

    // Opens the collection and, when nothing is watched yet, adds the watch folder as the preferences do, which
    // imports what it holds.
    void open(bool watch = true) {
        collection = std::make_shared<LXCollection>();
        collection->open(foundation::URL::fileURL((base / "Lyrafon Library.sqlite").string()));
        if (watch && LXWatchFolderPaths(foundation::UserDefaults::standardUserDefaults()).empty())
            setWatchFolders({root.string()});
    }

    // Lets everything queued finish and drops the collection; its watcher stops with it.
    void close() {
        if (!collection)
            return;
        collection->folderWatcher()->queue()->sync([] {});
        collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0);
        collection->databaseQueue()->sync([](vantordb::Database &) {});
        collection.reset();
    }

    std::uint64_t storedEventID() {
        return collection->databaseQueue()->sync([](vantordb::Database &db) {
            const auto statement = db.prepare("SELECT value FROM lyrafon WHERE key = 'last_fs_event_id';");
            return static_cast<std::uint64_t>(statement->front<std::int64_t>());
        });
    }

    // Waits until the watcher has handled every change made so far in the folder (a marker file made now is
    // delivered after them) and the imports and writes it started are done.
    void settle(const fs::path &folder = {}) {
        awaitHandled(folder);
        drain();
    }

    // Waits until the watcher has handled every change made so far in the folder; what it started may still run.
    void awaitHandled(const fs::path &folder = {}) {
        const std::uint64_t before = FSEventsGetCurrentEventId();
        std::ofstream((folder.empty() ? root : folder) / ("settle-" + std::to_string(markers++) + ".marker")) << "";
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (storedEventID() < before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watcher never handled the marker";
            collection->folderWatcher()->flushEvents();
            std::unique_lock lock(pollMutex);
            pollCondition.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    // The work the watcher has queued so far is done.
    void drain() {
        collection->folderWatcher()->queue()->sync([] {});
        collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0);
        collection->databaseQueue()->sync([](vantordb::Database &) {});
        collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0);
        collection->databaseQueue()->sync([](vantordb::Database &) {});
    }

    // Every track by URL.
    std::map<std::string, Track> tracks() {
        return collection->databaseQueue()->sync([](vantordb::Database &db) {
            std::map<std::string, Track> all;
            db.results("SELECT url, id, title, play_count FROM track;", [&](const vantordb::Row &row) {
                all.emplace(row.value<std::string>(0),
                            Track{row.value<std::int64_t>(1), row[2].isNull() ? "" : row.value<std::string>(2),
                                  row[3].isNull() ? 0 : row.value<std::int64_t>(3)});
            });
            return all;
        });
    }

    // Marks a track, so that a test can tell its row from a new one.
    void setPlayCount(const fs::path &path, std::int64_t count) {
        collection->databaseQueue()->sync([&](vantordb::Database &db) {
            db.execute("UPDATE track SET play_count = ?1 WHERE url = ?2;",
                       {vantordb::DatabaseValue(count), vantordb::DatabaseValue(urlOf(path))});
        });
    }

    static constexpr char childDirectoryVariable[] = "LYRAFON_WATCHER_TEST_DIRECTORY";

    TemporaryDirectory directory{"lyrafon-watch-"};
    fs::path base = directory.path();
    fs::path root;
    std::shared_ptr<LXCollection> collection;
    int markers = 0;
    std::mutex pollMutex;
    std::condition_variable pollCondition;
};

} // namespace watcher_test
