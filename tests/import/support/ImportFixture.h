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

#include "tests/library/support/LibraryFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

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

enum class Format { flac, mp3, vorbis, opus, wavpack, wave };

inline constexpr Format allFormats[] = {Format::flac, Format::mp3,     Format::vorbis,
                                        Format::opus, Format::wavpack, Format::wave};

inline const char *extensionOf(Format format) {
    switch (format) {
    case Format::flac: return "flac";
    case Format::mp3: return "mp3";
    case Format::vorbis: return "ogg";
    case Format::opus: return "opus";
    case Format::wavpack: return "wv";
    case Format::wave: return "wav";
    }
    return "";
}

inline const char *toolOf(Format format) {
    switch (format) {
    case Format::flac: return "flac";
    case Format::mp3: return "lame";
    case Format::vorbis: return "oggenc";
    case Format::opus: return "opusenc";
    case Format::wavpack: return "wavpack";
    case Format::wave: return nullptr;
    }
    return nullptr;
}

inline constexpr char mutagenPython[] = "/usr/bin/python3";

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
    const std::string in = test_support::ShellQuote(wave.string());
    const std::string out = test_support::ShellQuote(output.string());
    std::string command;
    switch (format) {
    case Format::flac: command = "flac -s -f -o " + out + " " + in; break;
    case Format::mp3: command = "lame --quiet " + in + " " + out; break;
    case Format::vorbis: command = "oggenc -Q -o " + out + " " + in; break;
    case Format::opus: command = "opusenc --quiet " + in + " " + out; break;
    case Format::wavpack: command = "wavpack -q -y " + in + " -o " + out; break;
    case Format::wave: command = "cp " + in + " " + out; break;
    }
    if (!test_support::CommandOutput(command + " </dev/null >/dev/null 2>&1"))
        throw std::runtime_error("Error encoding the fixture: " + command);
    return cache.emplace(std::make_pair(format, seconds), directory.read(output.filename().string())).first->second;
}

// An image of the size in a format Qt writes ("PNG", "JPEG"), its colours varied by the seed.
inline foundation::Data makeImage(int width, int height, const char *format, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255 / width + seed * 40) % 256, (y * 255 / height) % 256, seed * 70 % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error("Error making the fixture image");
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The size of an encoded image, or nothing when Qt cannot read it.
inline std::optional<QSize> imageSize(const foundation::Data &data) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar *>(data.bytes()), static_cast<int>(data.size())))
        return std::nullopt;
    return image.size();
}

struct PictureSpec {
    std::filesystem::path file;
    int type = 3;
    std::string description = {};
};

struct FileSpec {
    std::string name; // relative to the folder
    Format format = Format::flac;
    std::map<std::string, std::string> tags = {};
    std::vector<PictureSpec> pictures = {};
    double seconds = 0.1;
};

inline std::string jsonString(const std::string &text) {
    std::string json = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

// Tags the files (their earlier tags are replaced) in one run of mutagen.
inline void tagFiles(const std::filesystem::path &folder, const std::vector<FileSpec> &files) {
    std::string spec = "[";
    for (const FileSpec &file : files) {
        if (spec.size() > 1)
            spec += ",\n";
        spec += "{\"path\": " + jsonString((folder / file.name).string()) + ", \"tags\": {";
        bool first = true;
        for (const auto &[field, value] : file.tags) {
            spec += (first ? "" : ", ") + jsonString(field) + ": " + jsonString(value);
            first = false;
        }
        spec += "}, \"pictures\": [";
        first = true;
        for (const PictureSpec &picture : file.pictures) {
            spec += std::string(first ? "" : ", ") + "{\"file\": " + jsonString(picture.file.string()) +
                    ", \"type\": " + std::to_string(picture.type) +
                    ", \"description\": " + jsonString(picture.description) + "}";
            first = false;
        }
        spec += "]}";
    }
    spec += "]";
    const TemporaryDirectory scratch;
    const std::filesystem::path specPath = scratch.pathFor("spec.json");
    std::ofstream(specPath) << spec;
    const std::string command = std::string(mutagenPython) + " " +
                                test_support::ShellQuote(LYRAFON_SOURCE_DIR "/tests/import/support/TagFiles.py") + " " +
                                test_support::ShellQuote(specPath.string()) + " </dev/null 2>&1";
    if (!test_support::CommandOutput(command))
        throw std::runtime_error("Error tagging the fixtures");
}

// Writes each file's audio into the folder (subfolders made as needed), then tags those with tags or
// pictures. Returns the files' URLs in order.
inline std::vector<foundation::URL> makeFiles(const std::filesystem::path &folder, const std::vector<FileSpec> &files) {
    std::vector<foundation::URL> urls;
    std::vector<FileSpec> tagged;
    for (const FileSpec &file : files) {
        const std::filesystem::path path = folder / file.name;
        std::filesystem::create_directories(path.parent_path());
        const foundation::Data &audio = encodedAudio(file.format, file.seconds);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(audio.bytes()), static_cast<std::streamsize>(audio.size()));
        urls.push_back(foundation::URL::fileURL(path.string()));
        if (!file.tags.empty() || !file.pictures.empty())
            tagged.push_back(file);
    }
    if (!tagged.empty())
        tagFiles(folder, tagged);
    return urls;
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
