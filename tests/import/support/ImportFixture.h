#pragma once

// Fixtures of the import tests: real files of six formats made by their own tools (WAVE by
// tests/support/AudioFixtures.h) and tagged by python3-mutagen, covers made with QImage, and a collection on
// a real library file whose importer the tests drive and whose transactions they watch.

#include "import/LXImporter.h"

#include "library/LXCollection.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include "playback/activity/LXActivityTracker.h"

#include "tests/import/support/ImportFiles.h"
#include "tests/library/support/LibraryFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace import_test {

// Whether every tool the fixtures use is installed: the encoders and Debian's python3 with mutagen.
inline std::optional<std::string> missingTool() {
    for (Format format : allFormats) {
        if (toolOf(format) != nullptr && !test_support::ToolAvailable(toolOf(format)))
            return std::string(toolOf(format));
    }
    if (!test_support::CommandOutput(std::string(mutagenPython) + " -c 'import mutagen' 2>/dev/null"))
        return std::string("python3-mutagen");
    return std::nullopt;
}

#define SKIP_WITHOUT_IMPORT_TOOLS()                                                                                    \
    do {                                                                                                               \
        if (const auto missing = import_test::missingTool())                                                           \
            SKIP_OR_FAIL_WITHOUT(*missing + " is not installed; the import tests need it (scripts/bootstrap installs " \
                                            "it).");                                                                   \
    } while (0)

// The folder of the files made once per test binary.
inline const TemporaryDirectory &sharedDirectory() {
    static const auto *directory = new TemporaryDirectory("lyrafon-import-fixtures-");
    return *directory;
}

// `seconds` of a stereo 44.1 kHz 16-bit chord as the format's tool encodes it; made once per format and length.
inline const foundation::Data &encodedAudio(Format format, double seconds = 0.1) {
    static std::mutex mutex;
    static std::map<std::pair<Format, double>, foundation::Data> cache;
    std::lock_guard guard(mutex);
    if (const auto found = cache.find({format, seconds}); found != cache.end())
        return found->second;
    const TemporaryDirectory &directory = sharedDirectory();
    const std::string stem = std::string("source-") + std::to_string(static_cast<int>(seconds * 1000));
    const std::filesystem::path wave = directory.pathFor(stem + "-signal.wav");
    if (!std::filesystem::exists(wave)) {
        const auto frames = static_cast<std::size_t>(44100 * seconds);
        const auto bytes = audio_fixtures::WAVEFile(audio_fixtures::Signal(frames, 2, 16), 2, 16, 44100);
        std::ofstream(wave, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::filesystem::path output = directory.pathFor(stem + "." + extensionOf(format));
    encode(format, wave, output);
    return cache.emplace(std::make_pair(format, seconds), directory.read(output.filename().string())).first->second;
}

inline std::vector<foundation::URL> makeFiles(const std::filesystem::path &folder, const std::vector<FileSpec> &files) {
    return writeFiles(folder, files, [](Format format, double seconds) -> const foundation::Data & {
        return encodedAudio(format, seconds);
    });
}

// Waits until the condition holds, checking it again every millisecond; false after the timeout.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records the activity notifications, and the commits when a probe reports them ("commit"), as one ordered
// list of events.
class EventLog {
public:
    EventLog() {
        for (const std::string *name : {&LXActivityStarted(), &LXActivityComplete()}) {
            tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                *name, nullptr, [this](const foundation::Notification &notification) {
                    add(notification.name == LXActivityStarted() ? "started" : "complete");
                }));
        }
    }
    void add(const std::string &event) {
        std::lock_guard guard(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }
    bool contains(const std::string &event) const {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<foundation::ObserverToken> tokens_;
};

// Watches the transactions of a connection from inside: for every commit, the number of tracks that it
// inserted and the coalesce interval that the collection had while it wrote them; each commit is also added
// to the event log when one is given. Installed on the collection's queue; the collection's own commit hook
// still runs.
class TransactionProbe {
public:
    struct Commit {
        std::int64_t insertedTracks;
        double coalesceInterval;
    };

    explicit TransactionProbe(const std::shared_ptr<LXCollection> &collection, EventLog *events = nullptr)
        : owner_(collection.get()) {
        LXCollection *owner = owner_;
        collection->databaseQueue()->sync([this, owner, events](vantordb::Database &db) {
            db.addFunction("import_probe", 0, vantordb::SQLFunctionFlags(),
                           [this, owner](const std::vector<vantordb::DatabaseValue> &) {
                               ++inserted_;
                               interval_ = owner->changeNotificationCoalesceInterval();
                               return vantordb::DatabaseValue();
                           });
            db.execute("CREATE TEMP TRIGGER import_probe AFTER INSERT ON track BEGIN SELECT import_probe(); END;");
            db.setCommitHook([this, owner, events] {
                {
                    std::lock_guard guard(mutex_);
                    commits_.push_back({inserted_, interval_});
                }
                if (events != nullptr)
                    events->add("commit");
                inserted_ = 0;
                owner->transactionCommitted();
                return true;
            });
        });
    }

    // Leaves the collection's connection as it found it.
    ~TransactionProbe() {
        LXCollection *owner = owner_;
        owner->databaseQueue()->sync([owner](vantordb::Database &db) {
            db.execute("DROP TRIGGER temp.import_probe;");
            db.setCommitHook([owner] {
                owner->transactionCommitted();
                return true;
            });
        });
    }
    TransactionProbe(const TransactionProbe &) = delete;
    TransactionProbe &operator=(const TransactionProbe &) = delete;

    std::vector<Commit> commits() const {
        std::lock_guard guard(mutex_);
        return commits_;
    }
    std::vector<std::int64_t> insertedTracks() const {
        std::vector<std::int64_t> counts;
        for (const Commit &commit : commits())
            counts.push_back(commit.insertedTracks);
        return counts;
    }

private:
    LXCollection *const owner_;
    mutable std::mutex mutex_;
    std::vector<Commit> commits_;
    // On the collection's queue only.
    std::int64_t inserted_ = 0;
    double interval_ = 0;
};

// A collection on a fresh library file, with its importer.
class ImportTest : public CollectionTest {
protected:
    static void SetUpTestSuite() { LXImporter::install(); }

    void SetUp() override {
        SKIP_WITHOUT_IMPORT_TOOLS();
        CollectionTest::SetUp();
        ASSERT_NE(collection->importer(), nullptr);
    }

    LXImporter &importer() { return *collection->importer(); }

    // Imports and waits until every write of the import has completed.
    void importAndWait(const std::vector<foundation::URL> &urls, bool descend, bool update) {
        importer().importURLs(urls, descend, update);
        ASSERT_EQ(importer().dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
                  dispatch::DispatchTimeoutResult::success);
    }
    void importAndWait(const std::filesystem::path &folder, bool update = false) {
        importAndWait({foundation::URL::fileURL(folder.string(), true)}, true, update);
    }

    // Waits for the activity of every import to end, with the interval set back.
    void waitForActivitiesToEnd() {
        ASSERT_TRUE(waitUntil([] { return LXActivityTracker::shared().count() == 0; }));
        ASSERT_TRUE(waitUntil([this] {
            return sync([this](vantordb::Database &) { return collection->changeNotificationCoalesceInterval(); }) ==
                   LXImporter::defaultCoalesceInterval;
        }));
    }

    std::filesystem::path folder(const std::string &name) const {
        const std::filesystem::path path = directory.pathFor(name);
        std::filesystem::create_directories(path);
        return path;
    }

    std::int64_t count(const std::string &sql) {
        return sync([&](vantordb::Database &db) { return ::count(db, sql); });
    }

    // Every column of the track with the URL, by name; empty when there is no such track.
    std::unordered_map<std::string, vantordb::DatabaseValue> trackRow(const foundation::URL &url) {
        return sync([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT * FROM track WHERE url = ?1;");
            select->bind(url, 1);
            const std::optional<vantordb::Row> row = select->nextRow();
            return row ? row->values() : std::unordered_map<std::string, vantordb::DatabaseValue>();
        });
    }

    // The row described column by column (".text(\"a\")", ".null", ...), where NULL compares equal to NULL.
    std::map<std::string, std::string> describedTrackRow(const foundation::URL &url) {
        std::map<std::string, std::string> described;
        for (const auto &[column, value] : trackRow(url))
            described[column] = value.description();
        return described;
    }

    // The first column of the first row as a text, ".null" for NULL, or "none" without a row.
    std::string value(const std::string &sql) {
        return sync([&](vantordb::Database &db) {
            const std::optional<vantordb::Row> row = db.prepare(sql)->nextRow();
            return row ? row->databaseValue(std::int64_t{0}).description() : std::string("none");
        });
    }

    void TearDown() override {
        if (collection->importer())
            importer().dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0);
        waitUntil([] { return LXActivityTracker::shared().count() == 0; });
    }
};

} // namespace import_test
