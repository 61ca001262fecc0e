#pragma once

#include "tests/library/support/LibraryFixture.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

// Notifications of some names sent by one object, in the order received, with whether each came on the
// main thread.
class NotificationLog {
public:
    struct Entry {
        std::string name;
        bool onMainThread;
        std::optional<foundation::Dictionary> userInfo;
    };

    NotificationLog(const void *object, const std::vector<std::string> &names) {
        for (const std::string &name : names) {
            tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                name, object, [this](const foundation::Notification &notification) {
                    std::lock_guard guard(mutex_);
                    entries_.push_back(
                        {notification.name, std::this_thread::get_id() == mainThread_, notification.userInfo});
                }));
        }
    }

    std::vector<Entry> entries() const {
        std::lock_guard guard(mutex_);
        return entries_;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Entry &entry : entries()) {
            result.push_back(entry.name);
        }
        return result;
    }

    std::size_t count(const std::string &name) const {
        std::size_t result = 0;
        for (const Entry &entry : entries()) {
            result += entry.name == name ? 1 : 0;
        }
        return result;
    }

private:
    const std::thread::id mainThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<foundation::ObserverToken> tokens_;
};

// A collection on a fresh library file, whose windows keep their working files in a temporary folder of
// the test's own, and whose changes are announced without delay.
class WindowLibraryTest : public CollectionTest {
protected:
    void SetUp() override {
        // The standard user defaults read their file on first use: give them a folder of the tests' own.
        static const TemporaryDirectory configuration("lyrafon-window-config-");
        ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
        CollectionTest::SetUp();
        std::filesystem::create_directory(workingFolder());
        previousTemporaryFolder_ =
            std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", workingFolder().c_str(), 1);
        collection->setChangeNotificationCoalesceInterval(0.01);
    }

    void TearDown() override {
        if (previousTemporaryFolder_) {
            ::setenv("TMPDIR", previousTemporaryFolder_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    std::filesystem::path workingFolder() const { return directory.path() / "windows"; }

    std::vector<std::string> workingFiles() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(workingFolder())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The schemas attached to the collection's connection.
    std::vector<std::string> collectionSchemas() {
        return sync([](vantordb::Database &db) {
            return db.prepare("SELECT name FROM pragma_database_list ORDER BY seq;")->column<std::string>(0);
        });
    }

    // Waits until the library's group is empty and the main queue has run everything queued so far.
    static void settle(LXLibrary &library) {
        library.dispatchGroup()->wait();
        dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
    }

    // Runs the main queue until the log holds the notification.
    static bool waitFor(const NotificationLog &log, const std::string &name, std::size_t count = 1) {
        return dispatch::runMainQueueUntil([&] { return log.count(name) >= count; },
                                           dispatch::DispatchTimeInterval::seconds(20));
    }

    template <typename Block>
    static auto onLibrary(LXLibrary &library, Block &&block) {
        return library.databaseQueue()->sync(std::forward<Block>(block));
    }

    static std::vector<std::int64_t> ids(LXLibrary &library, const std::string &sql) {
        return onLibrary(library, [&](vantordb::Database &db) { return db.prepare(sql)->column<std::int64_t>(0); });
    }

    static std::vector<std::int64_t> filteredTracks(LXLibrary &library) {
        return ids(library, "SELECT track_id FROM filtered_collection ORDER BY track_id;");
    }

    std::vector<std::int64_t> allTracks() {
        return sync([](vantordb::Database &db) {
            return db.prepare("SELECT id FROM track ORDER BY id;")->column<std::int64_t>(0);
        });
    }

    std::int64_t addTrack(TrackSpec spec) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) { id = insertTrack(db, spec); });
        return id;
    }

    // Writes in a committed transaction that changes rows and waits until the collection has announced it: the
    // announcement comes a moment after the commit, off the collection's queue, and would otherwise reach a
    // library made next as a change of the test's own.
    template <typename Block>
    void writeAnnounced(Block &&block) {
        const auto announced = std::make_shared<std::atomic<bool>>(false);
        const foundation::ObserverToken token = foundation::NotificationCenter::defaultCenter().addObserver(
            LXCollectionChanged(), collection.get(),
            [announced](const foundation::Notification &) { *announced = true; });
        write(std::forward<Block>(block));
        EXPECT_TRUE(dispatch::runMainQueueUntil([&] { return announced->load(); },
                                                dispatch::DispatchTimeInterval::seconds(20)));
    }

    // Waits for the collection's queue to run everything queued so far.
    void drainCollection() {
        sync([](vantordb::Database &) {});
    }

private:
    std::optional<std::string> previousTemporaryFolder_;
};
