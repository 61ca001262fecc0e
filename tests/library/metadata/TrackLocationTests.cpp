/*
 * Tests how a collection finds track files through stored bookmarks and reports tracks it cannot
 * find. The fixture builds four tracks in a temporary directory, each in a different state. The
 * tests reach the lookup three ways: directly, through a metadata save, and through a library
 * reload. ErrorRecorder turns each reported exception into an ErrorSummary and notes whether it
 * arrived on the main queue. Log output is checked through a CaptureSink, and TearDown clears the
 * reimporter hook that one test installs so it cannot reach later tests.
 */
#include "tests/library/metadata/MetadataFixture.h"
#include "tests/library/window/WindowFixture.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

using vantordb::DatabaseValue;

namespace {

// The domain and code of an NSErrorException, and its URL.
struct ErrorSummary {
    std::string domain;
    std::int64_t code;
    std::optional<foundation::URL> url;

    // The defaulted equality compares domain, code and URL, so every expected entry must match all
    // three exactly.
    bool operator==(const ErrorSummary &) const = default;
};

// Rethrows the stored exception so it can be caught by type. An NSErrorException yields its
// error's domain, code and URL. Any other std::exception yields its message as the domain, with
// code 0 and no URL.
ErrorSummary summary(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const foundation::NSErrorException &exception) {
        return {exception.error()->domain(), exception.error()->code(), exception.error()->url()};
    } catch (const std::exception &exception) {
        return {exception.what(), 0, std::nullopt};
    }
}

// Errors handed to a handler from any thread, and the threads' kinds.
class ErrorRecorder {
public:
    // The handler captures this, so the recorder must outlive every call to it. Each call appends
    // to both vectors under one lock, which keeps their indices paired.
    LXCollection::MetadataErrorHandler handler() {
        return [this](std::exception_ptr error) {
            std::lock_guard guard(mutex_);
            errors_.push_back(summary(error));
            // Recorded per error so tests can check that handlers were called on the main queue
            // rather than on the thread that did the work.
            onMainThread_.push_back(dispatch::currentThreadHolds(*dispatch::DispatchQueue::main()));
        };
    }
    // Returns a copy taken under the lock, so tests can read while other threads are still
    // appending.
    std::vector<ErrorSummary> errors() const {
        std::lock_guard guard(mutex_);
        return errors_;
    }
    std::vector<bool> onMainThread() const {
        std::lock_guard guard(mutex_);
        return onMainThread_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ErrorSummary> errors_;
    std::vector<bool> onMainThread_;
};

// Tracks whose files are found through their bookmarks: one with a good bookmark, one without, one whose
// file is gone and one whose file was replaced by a copy.
class TrackLocationTest : public WindowLibraryTest {
protected:
    // Builds the four cases in order. good keeps its file and bookmark. unbookmarked gets a URL
    // whose file is never written and no bookmark. gone loses its file after its bookmark was
    // made. replaced has a new file renamed onto its path, which the lookup test expects to report
    // as a stale bookmark.
    void SetUp() override {
        WindowLibraryTest::SetUp();
        good = addFileTrack("good.flac");
        unbookmarked = addTrack({.url = files.url("unbookmarked.flac").absoluteString()});
        gone = addFileTrack("gone.flac");
        std::filesystem::remove(files.pathFor("gone.flac"));
        replaced = addFileTrack("replaced.flac");
        files.write("copy", foundation::Data::fromString("copy"));
        // The rename swaps in a different file at the same path, so the old bookmark still finds
        // the path but no longer matches the file.
        std::filesystem::rename(files.pathFor("copy"), files.pathFor("replaced.flac"));
    }

    void TearDown() override {
        LXCollection::setTrackReimporter(nullptr);
        WindowLibraryTest::TearDown();
    }

    // Writes a file holding its own name, adds a track for it, then stores a bookmark of that URL
    // in the track's url_bookmark column in a separate write.
    std::int64_t addFileTrack(const std::string &name) {
        const foundation::URL url = files.write(name, foundation::Data::fromString(name));
        const std::int64_t track = addTrack({.url = url.absoluteString()});
        write([&](vantordb::Database &db) {
            db.execute("UPDATE track SET url_bookmark = ?1 WHERE id = ?2;",
                       {DatabaseValue(foundation::createBookmark(url)), DatabaseValue(track)});
        });
        return track;
    }

    // The expected URL and error lists in these tests follow this order of IDs.
    std::string allTracks() const { return decimalList({good, unbookmarked, gone, replaced}); }

    // Only the two tracks with no file on disk fail, each with POSIX ENOENT and its own URL.
    // replaced is not among them because its bookmark still resolves.
    std::vector<ErrorSummary> expectedTrackErrors() const {
        return {{foundation::NSPOSIXErrorDomain, ENOENT, files.url("unbookmarked.flac")},
                {foundation::NSPOSIXErrorDomain, ENOENT, files.url("gone.flac")}};
    }

    TemporaryDirectory files{"lyrafon-track-files-"};
    std::int64_t good = 0;
    std::int64_t unbookmarked = 0;
    std::int64_t gone = 0;
    std::int64_t replaced = 0;
};

} // namespace

// Each track's file is found on its own: a track without a file is an error of its own, never the end of the
// lookup, and a stale bookmark is renewed in the library on the way.
TEST_F(TrackLocationTest, EachTrackIsFoundOrReportedOnItsOwnAndStaleBookmarksAreRenewed) {
    oslog::CaptureSink sink;
    // The lookup runs on the database queue through sync. It returns found URLs and per-track
    // errors side by side, so one missing file does not stop the rest.
    const LXCollection::TrackURLs found =
        sync([&](vantordb::Database &db) { return LXCollection::trackURLs(allTracks(), db); });
    EXPECT_EQ(found.urls, (std::vector<foundation::URL>{files.url("good.flac"), files.url("replaced.flac")}));
    std::vector<ErrorSummary> errors;
    for (const std::exception_ptr &error : found.errors) {
        errors.push_back(summary(error));
    }
    EXPECT_EQ(errors, expectedTrackErrors());
    // Three entries are expected: the debug line for the stale bookmark, plus error lines like the
    // one checked below, where ENOENT appears as code 2.
    EXPECT_EQ(sink.entries().size(), 3u);
    EXPECT_TRUE(sink.contains(oslog::Level::debug,
                              "Bookmark data for \"replaced.flac\" (track " + std::to_string(replaced) + ") is stale"));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error loading track urls: Error Domain=NSPOSIXErrorDomain Code=2"));

    // The renewal is committed on its own.
    const std::optional<foundation::Data> renewed = sync([&](vantordb::Database &db) {
        return db.prepare("SELECT url_bookmark FROM track WHERE id = " + std::to_string(replaced) + ";")
            ->optionalFront<foundation::Data>();
    });
    ASSERT_TRUE(renewed);
    // The stored bookmark now resolves without the stale flag, which shows the first lookup wrote
    // a fresh one.
    EXPECT_FALSE(foundation::resolveBookmark(*renewed).isStale);
    sink.clear();
    // A second lookup of replaced logs nothing, because its bookmark is no longer stale.
    sync([&](vantordb::Database &db) { LXCollection::trackURLs(std::to_string(replaced), db); });
    EXPECT_TRUE(sink.entries().empty());

    // A string that is not an ID list makes the query itself fail. That error is thrown out of
    // trackURLs rather than collected as a track error.
    EXPECT_THROW(sync([](vantordb::Database &db) { return LXCollection::trackURLs("SELECT nothing", db); }),
                 vantordb::SQLiteError);
}

TEST_F(TrackLocationTest, ASaveHandsEveryTrackAndFileThatFailsToTheHandler) {
    // One change that reaches the files only.
    auto metadata = std::make_shared<LXTagMetadata>();
    metadata->setValue(std::string("Words"), KMRAudioMetadataKeyLyrics);
    ErrorRecorder recorder;
    oslog::CaptureSink sink;
    // Runs one save with empty artwork metadata in a fresh group, then waits up to 30 seconds. It
    // returns true only if the group finished rather than timed out.
    const auto save = [&](std::shared_ptr<LXTagMetadata> changes, const std::string &trackIDs, ErrorRecorder &errors) {
        const auto group = dispatch::DispatchGroup::create();
        collection->saveMetadataChanges(std::move(changes), std::make_shared<LXArtworkMetadata>(), trackIDs,
                                        errors.handler(), group);
        return group->wait(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::seconds(30)) ==
               dispatch::DispatchTimeoutResult::success;
    };
    // Both files found hold no audio, so neither can be written.
    ASSERT_TRUE(save(metadata, allTracks(), recorder));
    std::vector<ErrorSummary> errors = recorder.errors();
    // Four errors are expected: the two lookup failures first, then one write failure each for
    // good and replaced.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(std::vector<ErrorSummary>(errors.begin(), errors.begin() + 2), expectedTrackErrors());
    std::vector<std::optional<foundation::URL>> written = {errors[2].url, errors[3].url};
    // The two write errors are not expected in a fixed order, so their URLs are sorted before
    // comparing.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::optional<foundation::URL>>{files.url("good.flac"), files.url("replaced.flac")}));

    // A failed lookup is reported once.
    ErrorRecorder failed;
    sink.clear();
    // A lookup that throws gives exactly one handler call and an error log, instead of per-track
    // errors.
    ASSERT_TRUE(save(metadata, "SELECT nothing", failed));
    EXPECT_EQ(failed.errors().size(), 1u);
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error loading track urls: "));

    // Nothing to save starts nothing.
    ErrorRecorder idle;
    sink.clear();
    // Empty tag changes with the same bad ID string produce no handler call and no log, so the
    // lookup is not attempted when there is nothing to save.
    ASSERT_TRUE(save(std::make_shared<LXTagMetadata>(), "SELECT nothing", idle));
    drainCollection();
    EXPECT_TRUE(idle.errors().empty());
    EXPECT_TRUE(sink.entries().empty());
}

TEST_F(TrackLocationTest, AReloadReportsOnTheMainQueueAndReimportsTheFilesFound) {
    std::mutex mutex;
    std::vector<foundation::URL> reimported;
    std::shared_ptr<LXCollection> reimportingCollection;
    // Records the reimporter's arguments under the test's mutex. TearDown resets the hook to
    // nullptr.
    LXCollection::setTrackReimporter(
        [&](const std::shared_ptr<LXCollection> &into, const std::vector<foundation::URL> &urls) {
            std::lock_guard guard(mutex);
            reimportingCollection = into;
            reimported = urls;
        });
    const std::shared_ptr<LXLibrary> library = LXLibrary::create(collection);
    library->selectTracks({good, unbookmarked, gone, replaced});
    ErrorRecorder recorder;
    // The library runs trackURLs for the selected tracks and hands the result to
    // reloadMetadataCompleted. That call is expected to report the errors and pass the found URLs
    // to the reimporter.
    library->reloadMetadataForSelectedTracks<LXCollection::TrackURLs>(
        &LXCollection::trackURLs, [collection = collection, handler = recorder.handler()](
                                      const foundation::Result<LXCollection::TrackURLs> &result) {
            LXCollection::reloadMetadataCompleted(result, collection, handler);
        });
    // Pumps the main queue until both errors and the reimport have arrived, because the handler
    // calls are expected to run on the main queue.
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            std::lock_guard guard(mutex);
            return recorder.errors().size() == 2 && !reimported.empty();
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(recorder.errors(), expectedTrackErrors());
    EXPECT_EQ(recorder.onMainThread(), (std::vector<bool>{true, true}));
    std::lock_guard guard(mutex);
    EXPECT_EQ(reimported, (std::vector<foundation::URL>{files.url("good.flac"), files.url("replaced.flac")}));
    // The reimporter receives the same collection the reload was completed with.
    EXPECT_EQ(reimportingCollection, collection);
}

TEST_F(TrackLocationTest, AReloadThatCannotLookUpReportsOnceAndOneWithoutImporterIsLogged) {
    ErrorRecorder recorder;
    oslog::CaptureSink sink;
    // A failed lookup result reports its exception once, on the main queue, and logs it with the
    // exception's message.
    LXCollection::reloadMetadataCompleted(
        foundation::Result<LXCollection::TrackURLs>::failure(std::make_exception_ptr(std::runtime_error("lookup"))),
        collection, recorder.handler());
    ASSERT_TRUE(dispatch::runMainQueueUntil([&] { return !recorder.errors().empty(); },
                                            dispatch::DispatchTimeInterval::seconds(20)));
    EXPECT_EQ(recorder.errors(), (std::vector<ErrorSummary>{{"lookup", 0, std::nullopt}}));
    EXPECT_EQ(recorder.onMainThread(), std::vector<bool>{true});
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error loading track urls: lookup"));

    // This test installs no reimporter, so a successful result is only logged as a reimport error
    // and the handler count stays at one.
    LXCollection::reloadMetadataCompleted(LXCollection::TrackURLs{{files.url("good.flac")}, {}}, collection,
                                          recorder.handler());
    ASSERT_TRUE(
        sink.waitFor([](const oslog::Entry &entry) { return entry.message.starts_with("Error reimporting tracks"); }));
    EXPECT_EQ(recorder.errors().size(), 1u);
}
