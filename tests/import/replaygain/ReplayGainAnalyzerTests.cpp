// ReplayGain analyses of a window's tracks, measured on real FLAC files and stored in the collection and in
// the files' tags, compared with what the engine's analyzer gives over the same files.

#include "tests/import/replaygain/ReplayGainFixture.h"
#include "tests/support/ChildProcess.h"

#include "engine/encoding/KMRReplayGainAnalyzer.h"

#include "library/LXLibraryNames.h"

#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace replaygain_test;

namespace {

// Reads the file's raw bytes whole, so that a later read can show by plain string equality that a
// run left the file untouched.
std::string bytesOf(const foundation::URL &url) {
    std::ifstream file(url.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Measures the file with a fresh engine analyzer, apart from any job; the tests compare stored row
// and tag values against this result and treat a null result as a failed assertion.
std::shared_ptr<KMRReplayGain> engineTrackGain(const foundation::URL &url) {
    return KMRReplayGainAnalyzer().analyzeTrack(url);
}

// Counts the collection-changed notifications that announce track rows.
class TrackChangeCounter {
public:
    // The counters are declared before token_, so they are initialized before the observer is
    // added and a notification arriving at once finds them ready; the lambda captures this, so the
    // counter must outlive its registration.
    TrackChangeCounter()
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(
              LXCollectionChanged(), nullptr, [this](const foundation::Notification &notification) {
                  // Only a notification whose userInfo exists and has a "track" key counts as a
                  // track change; every notification still counts toward all_.
                  if (notification.userInfo && notification.userInfo->contains("track"))
                      ++trackChanges_;
                  // all_ counts every collection change, which lets a caller wait for some later
                  // notification before trusting that trackChanges_ has caught up.
                  ++all_;
              })) {}
    int trackChanges() const { return trackChanges_; }
    int all() const { return all_; }

private:
    // Atomic so that a notification delivered off the test thread is counted without a data race
    // with the readers.
    std::atomic<int> trackChanges_ = 0;
    std::atomic<int> all_ = 0;
    // Declared last, so it is destroyed first, before the counters its observer writes.
    foundation::ObserverToken token_;
};

// First run: each row gets the engine's own track gain and peak and loses the album values and
// reference loudness that import took from the tags; a second run over the same files must commit
// nothing, announce no track and leave every file byte for byte the same.
TEST_F(ReplayGainTest, SelectedTracksGetTheirOwnValuesAndLoseTheAlbumValuesAndASecondRunWritesNothing) {
    const std::vector<foundation::URL> urls =
        importTones({{"reference.flac", -23.0, 10.0}, {"louder.flac", -14.0}, {"quieter.flac", -31.0}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    // The fixture tags every file with an "89.0 dB" reference loudness, so this checks that import
    // stored it before the job runs and later clears it.
    ASSERT_EQ(rowValues(tracks[0]).referenceLoudness, 89.0);
    const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);

    import_test::EventLog events;
    // Returns at once; waitForStores then waits for the job's activity to complete and for the
    // collection queue to drain.
    analyzer(library)->analyzeSelectedTracks();
    waitForStores();
    // Exactly one started and one complete for the whole selection, not one pair per track.
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "complete"}));
    EXPECT_EQ(errors.count(), 0u) << ::testing::PrintToString(errors.descriptions());

    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i].path());
        const std::shared_ptr<KMRReplayGain> engine = engineTrackGain(urls[i]);
        ASSERT_TRUE(engine);
        const ReplayGainValues row = rowValues(tracks[i]);
        ASSERT_TRUE(row.trackGain && row.trackPeak);
        // The row holds a double while the engine gives a float, so the row value is narrowed
        // before the exact comparison.
        EXPECT_EQ(static_cast<float>(*row.trackGain), engine->gain());
        EXPECT_EQ(static_cast<float>(*row.trackPeak), engine->peak());
        EXPECT_FALSE(row.albumGain || row.albumPeak || row.referenceLoudness);

        // The tag write follows the commit on another thread, so the file is polled until its
        // track gain comes within 0.006 dB of the engine's.
        ASSERT_TRUE(waitForFileGain(urls[i], engine->gain()));
        const ReplayGainValues file = fileValues(urls[i]);
        EXPECT_NEAR(*file.trackPeak, engine->peak(), 1e-6);
        // The file's album values and reference loudness are removed as well.
        EXPECT_FALSE(file.albumGain || file.albumPeak || file.referenceLoudness);
    }
    // The reference, a 1 kHz sine at −23 dBFS per channel, measures −23 LUFS: +5 dB to the ReplayGain reference
    // of −18 LUFS; its peak is the sine's amplitude. The others lie as many dB above and below it.
    EXPECT_NEAR(*rowValues(tracks[0]).trackGain, 5.0, 0.05);
    // Peak of a −23 dBFS sine: 10^(−23/20) ≈ 0.0708 of full scale.
    EXPECT_NEAR(*rowValues(tracks[0]).trackPeak, 0.0708, 0.0001);
    // louder.flac is 9 dB above the reference, so 5 − 9 = −4 dB; quieter.flac is 8 dB below, so 5
    // + 8 = 13 dB.
    EXPECT_NEAR(*rowValues(tracks[1]).trackGain, -4.0, 0.05);
    EXPECT_NEAR(*rowValues(tracks[2]).trackGain, 13.0, 0.05);

    // Again: every value equals the stored one, so nothing is written.
    std::vector<std::string> bytes;
    // Taken after every file was polled for its written gain, so any later difference belongs to
    // the second run.
    for (const foundation::URL &url : urls)
        bytes.push_back(bytesOf(url));
    {
        // Built after the first run, so it counts only notifications from here on; its scope ends
        // the observation before the byte comparison.
        const TrackChangeCounter changes;
        // Records the transactions committed on the collection during the second run.
        import_test::TransactionProbe probe(collection);
        analyzer(library)->analyzeSelectedTracks();
        waitForStores();
        EXPECT_TRUE(probe.commits().empty());
        // A write of another table, announced: no announcement before it named a track.
        write([](vantordb::Database &db) { db.execute("INSERT INTO playlist (title) VALUES ('Sentinel');"); });
        // Bounds the wait by an event known to come: without it, zero track changes would only
        // show that none had arrived yet.
        ASSERT_TRUE(import_test::waitUntil([&] { return changes.all() > 0; }));
        EXPECT_EQ(changes.trackChanges(), 0);
    }
    // Byte equality shows the second run rewrote no tag, not even with equal values.
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(bytesOf(urls[i]), bytes[i]) << urls[i].path();
    EXPECT_EQ(errors.count(), 0u);
}

// The three files are measured as one album: each row gets its own track gain from the album
// analysis, the engine's album gain, and the largest track peak as album peak.
TEST_F(ReplayGainTest, SelectedTracksAsAlbumGetTheEnginesAlbumGainAndTheLargestPeak) {
    const std::vector<foundation::URL> urls = importTones({{"a.flac", -23.0}, {"b.flac", -14.0}, {"c.flac", -31.0}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);

    import_test::EventLog events;
    analyzer(library)->analyzeSelectedTracksAsAlbum();
    waitForStores();
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "complete"}));
    EXPECT_EQ(errors.count(), 0u) << ::testing::PrintToString(errors.descriptions());

    // Measured over the same URLs in the selection's order.
    const std::shared_ptr<KMRAlbumReplayGain> engine = KMRReplayGainAnalyzer().analyzeAlbum(urls);
    ASSERT_TRUE(engine);
    // The album peak is recomputed as the largest track peak and asserted equal to the engine's,
    // so the test also pins down how the engine derives it.
    float largestPeak = 0;
    for (const auto &[url, gain] : engine->trackReplayGain())
        largestPeak = std::max(largestPeak, gain->peak());
    ASSERT_EQ(engine->replayGain()->peak(), largestPeak);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i].path());
        const ReplayGainValues row = rowValues(tracks[i]);
        ASSERT_TRUE(row.trackGain && row.albumGain && row.albumPeak);
        // Track gain comes from the album analysis's per-file entry, looked up by URL.
        EXPECT_EQ(static_cast<float>(*row.trackGain), engine->trackReplayGain().at(urls[i])->gain());
        // The engine sums the files' blocks in the order given, which the job reads from the library.
        EXPECT_NEAR(*row.albumGain, engine->replayGain()->gain(), 1e-4);
        EXPECT_EQ(static_cast<float>(*row.albumPeak), largestPeak);
        EXPECT_FALSE(row.referenceLoudness);
        ASSERT_TRUE(waitForFileGain(urls[i], engine->trackReplayGain().at(urls[i])->gain()));
        const ReplayGainValues file = fileValues(urls[i]);
        ASSERT_TRUE(file.albumGain && file.albumPeak);
        // The file's album gain gets the same 0.006 tolerance that waitForFileGain uses for track
        // gain, wider than the row's 1e-4.
        EXPECT_NEAR(*file.albumGain, engine->replayGain()->gain(), 0.006);
        EXPECT_NEAR(*file.albumPeak, largestPeak, 1e-6);
        EXPECT_FALSE(file.referenceLoudness);
    }
}

// Only the selected track's album is analyzed, and only over its tracks that pass the filter
// "Keep": three.flac is in the album but hidden by its title, other.flac passes the filter but
// lies in another album.
TEST_F(ReplayGainTest, AnAlbumIsMeasuredOverTheTracksThatPassTheFilterAlone) {
    const std::vector<foundation::URL> urls = importTones({{"one.flac", -23.0, 2.0, "Keep One"},
                                                           {"two.flac", -14.0, 2.0, "Keep Two"},
                                                           {"three.flac", -31.0, 2.0, "Drop Three"},
                                                           {"other.flac", -20.0, 2.0, "Keep Other", "Other Album"}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    // Snapshots of the hidden track's row and bytes, to show the job neither stored nor wrote
    // anything for it.
    const ReplayGainValues hiddenBefore = rowValues(tracks[2]);
    const std::string hiddenBytes = bytesOf(urls[2]);
    // One selected track suffices: the job widens the selection to the tracks of its album.
    const std::shared_ptr<LXLibrary> library = windowLibrary({tracks[0]}, "Keep");

    import_test::EventLog events;
    analyzer(library)->analyzeAlbumsContainingSelectedTracks();
    waitForStores();
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "complete"}));
    EXPECT_EQ(errors.count(), 0u) << ::testing::PrintToString(errors.descriptions());

    // Reference album measured over the two visible files only.
    const std::shared_ptr<KMRAlbumReplayGain> engine = KMRReplayGainAnalyzer().analyzeAlbum({urls[0], urls[1]});
    ASSERT_TRUE(engine);
    for (std::size_t i : {0u, 1u}) {
        const ReplayGainValues row = rowValues(tracks[i]);
        ASSERT_TRUE(row.albumGain && row.albumPeak) << i;
        EXPECT_NEAR(*row.albumGain, engine->replayGain()->gain(), 1e-4) << i;
        EXPECT_EQ(static_cast<float>(*row.albumPeak), engine->replayGain()->peak()) << i;
        EXPECT_TRUE(waitForFileGain(urls[i], engine->trackReplayGain().at(urls[i])->gain())) << i;
    }
    const ReplayGainValues hiddenAfter = rowValues(tracks[2]);
    EXPECT_EQ(hiddenAfter.trackGain, hiddenBefore.trackGain);
    EXPECT_EQ(hiddenAfter.albumGain, hiddenBefore.albumGain);
    EXPECT_EQ(hiddenAfter.referenceLoudness, hiddenBefore.referenceLoudness);
    EXPECT_EQ(bytesOf(urls[2]), hiddenBytes);
    // The other album holds no selected track.
    EXPECT_EQ(rowValues(tracks[3]).albumGain, -2.0);
}

// A 0.3 s file yields one error in the analyzer's domain with code 1, plus a log line; its row
// keeps the imported values and the other two files still get theirs.
TEST_F(ReplayGainTest, AFileTooShortForAnalysisIsReportedOnceAndTheOthersAreStored) {
    const std::vector<foundation::URL> urls =
        importTones({{"a.flac", -23.0}, {"short.flac", -23.0, 0.3}, {"c.flac", -14.0}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);

    const oslog::CaptureSink log;
    // Entry point taking ids directly rather than the window's selection.
    analyzer(library)->analyzeTracks(tracks);
    waitForStores();
    // Errors::descriptions renders an NSError as domain and code, so this matches exactly one
    // error with code 1.
    EXPECT_EQ(errors.descriptions(), std::vector<std::string>{std::string(KMRReplayGainAnalyzerErrorDomain) + " 1"});
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error analyzing replay gain: "));
    // −1.0 is the track gain the fixture wrote into every file's tags before import.
    EXPECT_EQ(rowValues(tracks[1]).trackGain, -1.0);
    for (std::size_t i : {0u, 2u})
        EXPECT_TRUE(waitForFileGain(urls[i], engineTrackGain(urls[i])->gain())) << i;
}

// An album's silent file is measured with the album but gets no values of its own: it is reported as too
// short, and the others are stored with the album's values.
TEST_F(ReplayGainTest, ASilentTrackOfAnAlbumIsReportedAndKeepsItsValues) {
    // A levelDB of std::nullopt makes writeFLAC write zero amplitude: a silent file of the default
    // 2 s.
    const std::vector<foundation::URL> urls =
        importTones({{"a.flac", -23.0}, {"silent.flac", std::nullopt}, {"c.flac", -14.0}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);

    analyzer(library)->analyzeTracksAsAlbum(tracks);
    waitForStores();
    EXPECT_EQ(errors.descriptions(), std::vector<std::string>{std::string(KMRReplayGainAnalyzerErrorDomain) + " 1"});
    // −2.0 is the album gain from the import tags, left in place.
    EXPECT_EQ(rowValues(tracks[1]).albumGain, -2.0);
    const std::shared_ptr<KMRAlbumReplayGain> engine = KMRReplayGainAnalyzer().analyzeAlbum(urls);
    ASSERT_TRUE(engine);
    for (std::size_t i : {0u, 2u}) {
        // value_or(0) turns a missing album gain into a failed comparison rather than a
        // dereference of an empty optional.
        EXPECT_NEAR(rowValues(tracks[i]).albumGain.value_or(0), engine->replayGain()->gain(), 1e-4) << i;
        EXPECT_TRUE(waitForFileGain(urls[i], engine->trackReplayGain().at(urls[i])->gain())) << i;
    }
}

// Each read failure is made by dropping a table in the window's working database, then checked for
// exactly one error and its log line; a track id missing from the collection is checked last.
TEST_F(ReplayGainTest, FailingReadsAreLoggedAndReportedOnce) {
    const std::vector<foundation::URL> urls = importTones({{"a.flac", -23.0}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);

    struct Case {
        const char *name;
        const char *dropTable; // in the window's working database
        // Pointer to the entry point under test, called through the object with the .* operator
        // below.
        void (LXReplayGainAnalyzer::*entry)();
        const char *message;
        // Substring expected in the error's description.
        std::string error;
    };
    const Case cases[] = {
        {"selection", "selection", &LXReplayGainAnalyzer::analyzeSelectedTracks,
         "Error retrieving track ids: ", "Error preparing SQL"},
        {"album ids", "filtered_collection", &LXReplayGainAnalyzer::analyzeAlbumsContainingSelectedTracks,
         "Error retrieving album ids: ", "Error preparing SQL"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh library per case, since each case drops a table from it.
        const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);
        // Runs on the library's database queue and returns after the drop, so the table is gone
        // before the analyzer starts.
        library->databaseQueue()->sync(
            [&](vantordb::Database &db) { db.execute(std::string("DROP TABLE ") + test.dropTable + ";"); });
        // An error record of its own, so each case's count starts at zero, apart from the
        // fixture's errors.
        Errors caseErrors;
        const oslog::CaptureSink log;
        const std::shared_ptr<LXReplayGainAnalyzer> made = LXReplayGainAnalyzer::create(library);
        made->errorHandler = caseErrors.handler();
        ((*made).*test.entry)();
        // Waits for the library's queued work, where the failing read runs.
        library->dispatchGroup()->wait();
        // Passing false skips waiting for an activity completion; only the collection queue is
        // drained.
        waitForStores(false);
        ASSERT_EQ(caseErrors.count(), 1u);
        EXPECT_NE(caseErrors.descriptions()[0].find(test.error), std::string::npos) << caseErrors.descriptions()[0];
        EXPECT_TRUE(log.contains(oslog::Level::error, test.message));
    }

    // A track id that the collection does not have.
    const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);
    const oslog::CaptureSink log;
    // An id 1000 past the imported one, absent from the collection.
    analyzer(library)->analyzeTracks({tracks[0] + 1000});
    waitForStores();
    // Not an NSError, so the description is the exception's text.
    EXPECT_EQ(errors.descriptions(), std::vector<std::string>{"Statement returned no rows"});
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error analyzing replay gain: "));
}

TEST_F(ReplayGainTest, AnEmptySelectionBeginsAndEndsOneActivityAndAnalyzesNothing) {
    importTones({{"a.flac", -23.0}});
    // Nothing is selected, though a track exists in the collection.
    const std::shared_ptr<LXLibrary> library = windowLibrary({});
    import_test::EventLog events;
    import_test::TransactionProbe probe(collection);
    analyzer(library)->analyzeSelectedTracks();
    library->dispatchGroup()->wait();
    waitForStores();
    EXPECT_EQ(events.events(), (std::vector<std::string>{"started", "complete"}));
    // No transaction at all reached the collection.
    EXPECT_TRUE(probe.commits().empty());
    EXPECT_EQ(errors.count(), 0u);
}

// The tests run as root, to whom every file is writable: the case runs again in this test as an
// unprivileged user, who makes the files and the library itself.
TEST_F(ReplayGainTest, AFileThatCannotBeWrittenIsReportedAfterItsRowIsUpdated) {
    // As root, the test re-runs itself as uid and gid 65534 with no supplementary groups and
    // passes or fails on that run's result.
    if (::geteuid() == 0) {
        const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
        // The child is this same executable, found through /proc/self/exe, filtered to this one
        // test.
        test_support::ChildProcess child("/usr/bin/setpriv",
                                         {"--reuid=65534", "--regid=65534", "--clear-groups",
                                          std::filesystem::read_symlink("/proc/self/exe").string(),
                                          std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
                                         {{"TMPDIR", "/tmp"}});
        ASSERT_TRUE(child.started());
        std::string output;
        // Collects the child's output line by line until readLine gives nothing, waiting up to 120
        // s for each line.
        while (const std::optional<std::string> line = child.readLine(std::chrono::seconds(120)))
            output += *line + "\n";
        EXPECT_EQ(child.waitForExit(), 0) << "the unprivileged run failed:\n" << output;
        // A zero exit would also follow a filter that matched no test, so the output must also
        // report one passed test.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    const std::vector<foundation::URL> urls = importTones({{"writable.flac", -23.0}, {"readonly.flac", -14.0}});
    // Read-only for the owner too, so the unprivileged run cannot rewrite readonly.flac.
    ASSERT_EQ(::chmod(urls[1].path().c_str(), 0444), 0);
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    const std::shared_ptr<LXLibrary> library = windowLibrary(tracks);

    const oslog::CaptureSink log;
    analyzer(library)->analyzeSelectedTracks();
    waitForStores();
    // The file error comes after the commit, from the write on another thread, so waitForStores
    // alone may return before it.
    ASSERT_TRUE(import_test::waitUntil([&] { return errors.count() > 0; }));
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error saving track metadata: "));
    // The row is stored even though the file write fails.
    EXPECT_EQ(static_cast<float>(rowValues(tracks[1]).trackGain.value_or(0)), engineTrackGain(urls[1])->gain());
    // The file keeps the imported −1.0 dB.
    EXPECT_EQ(fileValues(urls[1]).trackGain, -1.0);
    EXPECT_TRUE(waitForFileGain(urls[0], engineTrackGain(urls[0])->gain()));
}

// A window closed while its tracks are measured: its library goes on an analysis thread or on the test's, never
// on either database queue (where its teardown would wait on itself), and the jobs that find it gone end
// without a word.
TEST_F(ReplayGainTest, AWindowClosedDuringAnAnalysisIsFreedOffTheQueuesAndTheRestEndsQuietly) {
    const std::vector<foundation::URL> urls =
        importTones({{"a.flac", -23.0}, {"b.flac", -14.0}, {"c.flac", -31.0}, {"d.flac", -20.0}});
    const std::vector<std::int64_t> tracks = trackIDs(urls);
    std::shared_ptr<LXLibrary> library = windowLibrary(tracks);
    // Observes when the library is freed without keeping it alive.
    const std::weak_ptr<LXLibrary> weakLibrary = library;

    const oslog::CaptureSink log;
    import_test::EventLog events;
    const std::shared_ptr<LXReplayGainAnalyzer> running = analyzer(library);
    running->analyzeSelectedTracks();
    // Held behind the id read: the jobs wait for their URLs while the window closes.
    const std::shared_ptr<dispatch::DispatchSemaphore> gate = dispatch::DispatchSemaphore::create(0);
    // Occupies the library's database queue so the jobs' id reads queue behind it.
    library->databaseQueue()->queue()->async([gate] { gate->wait(); });
    ASSERT_TRUE(import_test::waitUntil([&] { return events.contains("started"); }));
    // The window lets go on a thread of its own: if no job holds the library just then, its teardown there
    // waits for the gate.
    std::thread closing([&library] { library.reset(); });
    gate->signal();
    closing.join();
    // Jobs still holding the library may free it later; waits until that happens.
    ASSERT_TRUE(import_test::waitUntil([&] { return weakLibrary.expired(); }));
    waitForStores();
    // The jobs that read their URLs before the window went have stored their values.
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::optional<double> gain = rowValues(tracks[i]).trackGain;
        // A gain still at the imported −1.0 marks a track whose job found the window gone and
        // stored nothing; every other stored gain must reach its file.
        if (gain != -1.0) {
            EXPECT_TRUE(waitForFileGain(urls[i], static_cast<float>(gain.value_or(0)))) << i;
        }
    }

    // Started after the window has gone: nothing is read or measured.
    running->analyzeTracks(tracks);
    waitForStores();
    running->analyzeTracksAsAlbum(tracks);
    waitForStores();
    running->analyzeSelectedTracks();
    waitForStores(false);
    EXPECT_EQ(errors.count(), 0u) << ::testing::PrintToString(errors.descriptions());
    // No log entry at error level or above.
    for (const oslog::Entry &entry : log.entries())
        EXPECT_LT(entry.level, oslog::Level::error) << entry.message;
    // No activity is left open.
    EXPECT_EQ(LXActivityTracker::shared().count(), 0);
}

} // namespace
