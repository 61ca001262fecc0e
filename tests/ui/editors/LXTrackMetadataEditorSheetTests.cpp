// The sheet over real FLAC, MP3 and WavPack files made by the formats' tools and tagged by python3-mutagen,
// which also reads them back: what reaches the rows and the files, and what never does.

#include "ui/editors/LXOpenTrackMetadataEditor.h"
#include "ui/editors/LXTrackMetadataEditorBasicPane.h"
#include "ui/editors/LXTrackMetadataEditorReplayGainPane.h"

#include "tests/ui/editors/LXTrackMetadataEditorFixture.h"

#include "tests/engine/files/TagFixtures.h"
#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/support/ChildProcess.h"

#include "library/LXDataHash.h"
#include "library/LXOpenAudioFile.h"

#include "engine/files/KMRAudioFile.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URLBookmark.h"

#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using vantordb::DatabaseValue;

namespace {

// The mutagen helper script, run with a "tag" or "dump" subcommand by the helpers below.
const std::string mutagenScript = LYRAFON_SOURCE_DIR "/tests/engine/files/formats/MutagenTags.py";

// Finds a writable format by its name. An unknown name throws invalid_argument, so a misspelt
// format fails the test instead of returning a wrong entry.
const format_fixtures::Format &format(const std::string &name) {
    for (const format_fixtures::Format &candidate : format_fixtures::WritableFormats()) {
        if (name == candidate.name) {
            return candidate;
        }
    }
    throw std::invalid_argument(name);
}

// Runs the script's dump with mutagen's Python on the quoted path. A failed command is recorded as
// a test failure and gives no lines. Sorting the lines lets before and after dumps be compared
// regardless of order.
std::vector<std::string> dump(const std::filesystem::path &path) {
    const auto output =
        test_support::CommandOutput(*tag_fixtures::MutagenPython() + " " + test_support::ShellQuote(mutagenScript) +
                                    " dump " + test_support::ShellQuote(path.string()));
    EXPECT_TRUE(output) << path;
    return tag_fixtures::SortedLines(output ? std::string(output->begin(), output->end()) : std::string());
}

// The statements run on the collection's connection while it exists.
class StatementTrace {
public:
    explicit StatementTrace(vantordb::DatabaseQueue &queue) : queue_(queue) {
        // The trace is installed inside sync, on the queue's own connection and thread. Statements
        // run on other connections are not seen.
        queue_.sync([this](vantordb::Database &db) {
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementTrace::callback, this);
        });
    }
    ~StatementTrace() {
        // Clearing the trace with mask 0 before destruction matters because the callback holds
        // this object's address.
        queue_.sync([](vantordb::Database &db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    }
    // The statements that start or make a change.
    std::vector<std::string> writes() const {
        // The lock is needed because the callback appends on the database queue's thread while the
        // test reads on the main thread.
        std::lock_guard guard(mutex_);
        std::vector<std::string> found;
        for (const std::string &statement : statements_) {
            // The six verbs all begin with different letters, so a statement matches at most one
            // prefix and is listed at most once.
            for (const char *verb : {"BEGIN", "SAVEPOINT", "INSERT", "UPDATE", "DELETE", "COMMIT"}) {
                if (statement.starts_with(verb)) {
                    found.push_back(statement);
                }
            }
        }
        return found;
    }

private:
    // For a statement trace the second pointer is the prepared statement. sqlite3_sql gives its
    // SQL text, and statements without text are skipped.
    static int callback(unsigned, void *context, void *statement, void *) noexcept {
        auto *trace = static_cast<StatementTrace *>(context);
        if (const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement))) {
            std::lock_guard guard(trace->mutex_);
            trace->statements_.emplace_back(sql);
        }
        return 0;
    }
    vantordb::DatabaseQueue &queue_;
    mutable std::mutex mutex_;
    std::vector<std::string> statements_;
};

class TrackMetadataSheetTest : public TrackMetadataEditorTest {
protected:
    // One tone WAVE per folder is written on first use and reused as the source for every encoded
    // file. A failed encode is recorded, but the path is still returned.
    std::filesystem::path makeFile(const std::filesystem::path &folder, const char *formatName,
                                   const std::string &name) {
        const std::filesystem::path wave = folder / "source.wav";
        if (!std::filesystem::exists(wave)) {
            audio_fixtures::WriteFile(wave, format_fixtures::ToneWAVE());
        }
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(format(formatName).make(wave, path)) << name;
        return path;
    }
    // A track of the file, with its bookmark, as the importer stores it.
    std::int64_t addFileTrack(const std::filesystem::path &path, const std::string &title = "Original Title",
                              const std::string &artist = "Artist") {
        const foundation::URL url = foundation::URL::fileURL(path.string());
        const std::int64_t track = addTrack({.url = url.absoluteString(),
                                             .title = title,
                                             .artist = artist,
                                             .albumTitle = "Album",
                                             .albumArtist = "Album Artist",
                                             .composer = "Composer",
                                             .genre = "Genre"});
        // Stores the file's bookmark in url_bookmark for the new track row.
        write([&](vantordb::Database &db) {
            db.execute("UPDATE track SET url_bookmark = ?1 WHERE id = ?2;",
                       {DatabaseValue(foundation::createBookmark(url)), DatabaseValue(track)});
        });
        return track;
    }
    // A file of the format, tagged by mutagen, and its track.
    std::int64_t addTaggedFile(const char *formatName, const std::string &name) {
        const std::filesystem::path path = makeFile(files.path(), formatName, name);
        // The cover PNG is written into the files folder and handed to the tag command with the
        // audio file.
        audio_fixtures::WriteFile(files.pathFor("cover.png"), encodedImage(0xcc8800).vector());
        EXPECT_TRUE(test_support::CommandOutput(
            *tag_fixtures::MutagenPython() + " " + test_support::ShellQuote(mutagenScript) + " tag " +
            test_support::ShellQuote(path.string()) + " " + test_support::ShellQuote(files.pathFor("cover.png"))));
        return addFileTrack(path);
    }
    // Every column of every track, described.
    std::vector<std::vector<std::string>> rows() {
        return sync([](vantordb::Database &db) {
            std::vector<std::vector<std::string>> table;
            // Ordering by id keeps rows at the same index in the before and after snapshots.
            // description() turns every cell into comparable text.
            db.prepare("SELECT * FROM track ORDER BY id;")->results([&](const vantordb::Row &row) {
                std::vector<std::string> values;
                for (int column = 0; column < row.columnCount(); ++column) {
                    values.push_back(row.databaseValue(std::int64_t{column}).description());
                }
                table.push_back(std::move(values));
            });
            return table;
        });
    }
    // Reads the title through the application's own file reader. It gives nullopt when the file
    // cannot be opened or has no title.
    std::optional<std::string> titleOf(const std::filesystem::path &path) {
        const std::shared_ptr<KMRAudioFile> file = openAudioFile(foundation::URL::fileURL(path.string()));
        return file ? file->metadata()->title() : std::nullopt;
    }
    std::optional<std::string> rowTitle(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT title FROM track WHERE id = " + std::to_string(track) + ";")
                ->optionalFront<std::string>();
        });
    }
    // Opens the editor as a browser does and waits until it shows.
    void open(const std::string &list, LXTrackMetadataEditorWillPresent willPresent = {}) {
        // Resetting the pointer first means the wait below only succeeds for the editor opened by
        // this call.
        editor.reset();
        openTrackMetadataEditor(
            *presenter, library, list, [&, willPresent](LXTrackMetadataEditorViewController &opened) {
                // Keeps the opened editor for the test. Its result is willPresent's answer when
                // one is given, and true otherwise.
                editor = std::static_pointer_cast<LXTrackMetadataEditorViewController>(opened.shared_from_this());
                return willPresent ? willPresent(opened) : true;
            });
        ASSERT_TRUE(test_support::runUntil([&] { return editor && editor->view()->isVisible(); }));
        // Activating the sheet's window makes the key clicks sent by type reach it.
        ASSERT_TRUE(test_support::activate(editor->view()->window()));
    }
    void send(const char *action) {
        // Routes the action to the editor as a menu item would, then idles so its effects land.
        appkit::ActionRouter::sendAction(action, editor.get(), nullptr);
        test_support::runUntilIdle();
    }
    // Ctrl+A selects the existing text so the typed characters replace it. No Return is pressed,
    // so the edit is left pending in the field. Characters are sent as their Latin-1 values.
    void type(QWidget *field, const QString &text) {
        clickOn(field);
        key(Qt::Key_A, Qt::ControlModifier);
        for (const QChar character : text) {
            QTest::keyClick(sheetWindow(), character.toLatin1());
        }
        test_support::runUntilIdle();
    }
    std::shared_ptr<LXTrackMetadataEditorBasicViewController> basic() {
        return pane<LXTrackMetadataEditorBasicViewController>(0);
    }

    // Files made by the tests live here, separate from the library's own folder.
    TemporaryDirectory files{"lyrafon-editor-files-"};
};

// Skips the test unless mutagen and the flac, lame and wavpack tools are all present.
#define SKIP_WITHOUT_FILE_TOOLS()                                                                                      \
    SKIP_WITHOUT_MUTAGEN();                                                                                            \
    SKIP_WITHOUT_TOOL("flac");                                                                                         \
    SKIP_WITHOUT_TOOL("lame");                                                                                         \
    SKIP_WITHOUT_TOOL("wavpack")

TEST_F(TrackMetadataSheetTest, ATitleTypedWithoutReturnIsSavedToExactlyTheTracksReadAndNothingElseChanges) {
    SKIP_WITHOUT_FILE_TOOLS();
    const std::vector<std::string> names{"a.flac", "b.mp3", "c.wv"};
    // One track per format, plus a fourth FLAC track that must stay untouched.
    std::vector<std::int64_t> tracks{addTaggedFile("FLAC", names[0]), addTaggedFile("MP3", names[1]),
                                     addTaggedFile("WavPack", names[2])};
    const std::int64_t other = addTaggedFile("FLAC", "other.flac");
    std::map<std::string, std::vector<std::string>> before;
    // Dumps of each file's tags before the edit, compared line by line afterwards.
    for (const std::string &name : names) {
        before[name] = dump(files.pathFor(name));
    }
    const auto otherBytes = audio_fixtures::ReadFile(files.pathFor("other.flac"));
    auto rowsBefore = rows();

    // The window's selection names the three tracks when the browser reads it, and another track afterwards.
    library->selectTracks(tracks);
    std::string list;
    // The first callback returns the selection's id list as given to it. The result arrives off
    // the main thread, so the copy hops to the main queue before the main-thread wait reads list.
    library->metadataForSelectedTracks<std::string>(
        [](const std::string &trackIDs, vantordb::Database &) { return trackIDs; },
        [&](const foundation::Result<std::string> &result) {
            std::string ids = result.get();
            dispatch::DispatchQueue::main()->async([&, ids] { list = ids; });
        });
    ASSERT_TRUE(test_support::runUntil([&] { return !list.empty(); }));
    open(list);
    // The selection moves to the other track after the list was read. Waiting on the library's
    // dispatch group lets that change land before editing.
    library->selectTracks({other});
    library->dispatchGroup()->wait();

    // The title is typed without Return, so OK alone must take the pending text.
    type(basic()->trackTitleTextField(), "Typed");
    send("ok:");
    ASSERT_TRUE(test_support::runUntil([&] {
        return std::ranges::all_of(names,
                                   [&](const std::string &name) { return titleOf(files.pathFor(name)) == "Typed"; });
    }));
    EXPECT_EQ(rowTitle(other), "Original Title");
    EXPECT_EQ(audio_fixtures::ReadFile(files.pathFor("other.flac")), otherBytes);
    // No alert is expected from the save.
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());

    // In the rows only the titles; in the files only the title lines and what each writer always rewrites.
    const auto rowsAfter = rows();
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
    // Lowercase prefixes of dump lines a file may lose or gain. The MP3 has more of them because
    // its writer also rewrites other frames.
    const std::map<std::string, std::vector<std::string>> rewritten{
        {"a.flac", {"comment title="}},
        {"b.mp3", {"tit2=", "id3v2.", "id3v1 title=", "rva2:", "comm:id3v1 comment:", "txxx:"}},
        {"c.wv", {"ape title="}}};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::vector<std::string> after = dump(files.pathFor(name));
        // Lowercases the line so the prefixes match regardless of case.
        const auto edited = [&](std::string line) {
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            return std::ranges::any_of(rewritten.at(name), [&](const std::string &p) { return line.starts_with(p); });
        };
        for (const std::string &line : before[name]) {
            if (std::ranges::find(after, line) == after.end()) {
                // A line that disappeared must be one the writer is allowed to rewrite.
                EXPECT_TRUE(edited(line)) << "lost: " << line;
            }
        }
        for (const std::string &line : after) {
            if (std::ranges::find(before[name], line) == before[name].end()) {
                EXPECT_TRUE(edited(line)) << "gained: " << line;
            }
        }
    }
    // The first three rows by id are treated as the edited tracks. Any changed cell there must
    // hold "Typed", and any change in a later row fails.
    for (std::size_t row = 0; row < rowsAfter.size(); ++row) {
        const bool edited = row < tracks.size();
        for (std::size_t column = 0; column < rowsAfter[row].size(); ++column) {
            if (rowsAfter[row][column] != rowsBefore[row][column]) {
                EXPECT_TRUE(edited && rowsAfter[row][column] == DatabaseValue(std::string("Typed")).description())
                    << "row " << row << " column " << column << ": " << rowsAfter[row][column];
            }
        }
    }
}

TEST_F(TrackMetadataSheetTest, NothingIsWrittenUnlessConfirmed) {
    SKIP_WITHOUT_FILE_TOOLS();
    const std::int64_t a = addTaggedFile("FLAC", "a.flac");
    const std::int64_t b = addTaggedFile("MP3", "b.mp3");
    const auto flacBytes = audio_fixtures::ReadFile(files.pathFor("a.flac"));
    const auto mp3Bytes = audio_fixtures::ReadFile(files.pathFor("b.mp3"));
    std::size_t changes = 0;
    // Counts every "collection-changed" notification from the moment the tracks exist.
    const foundation::ObserverToken observer = foundation::NotificationCenter::defaultCenter().addObserver(
        "collection-changed", nullptr, [&](const foundation::Notification &) { ++changes; });
    // Records every statement run on the collection's connection from here on.
    StatementTrace trace(*collection->databaseQueue());
    const std::string list = std::to_string(a) + "," + std::to_string(b);

    // OK after opening every pane, Cancel after edits.
    for (const bool confirm : {true, false}) {
        open(list);
        // Every pane is opened in both passes so loading each pane is shown to write nothing.
        for (int tab = 0; tab < 4; ++tab) {
            selectTab(tab);
        }
        // In the cancel pass Return commits a real edit, so Cancel is shown to discard pending
        // changes.
        if (!confirm) {
            selectTab(0);
            type(basic()->trackTitleTextField(), "Edited");
            key(Qt::Key_Return);
            ASSERT_FALSE(editor->metadata()->changes().empty());
        }
        send(confirm ? "ok:" : "cancel:");
        ASSERT_TRUE(test_support::runUntil([&] { return presenter->presentedViewControllers().empty(); }));
    }
    // Settling lets any queued save run before the checks.
    settle();
    // Not even a transaction may start: OK with no edits writes nothing.
    EXPECT_EQ(trace.writes(), std::vector<std::string>{});
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(audio_fixtures::ReadFile(files.pathFor("a.flac")), flacBytes);
    EXPECT_EQ(audio_fixtures::ReadFile(files.pathFor("b.mp3")), mp3Bytes);
}

TEST_F(TrackMetadataSheetTest, PreviousSavesThePendingEditsFirstAndShowsTheSavedValues) {
    SKIP_WITHOUT_TOOL("flac");
    std::vector<std::int64_t> tracks;
    for (const char *name : {"1.flac", "2.flac", "3.flac"}) {
        // Each track's title is its file name, which makes the shown title easy to check.
        tracks.push_back(addFileTrack(makeFile(files.path(), "FLAC", name), name));
    }
    // The list holds the three tracks and starts at the middle one.
    auto source = std::make_shared<TrackList>(tracks, tracks[1]);
    // The source is set before the sheet is presented, so the previous and next buttons work from
    // the start.
    open(std::to_string(tracks[1]), [&](LXTrackMetadataEditorViewController &opened) {
        opened.setTrackSource(source);
        return true;
    });
    // Typed without Return; moving to the previous track must save it first.
    type(basic()->trackTitleTextField(), "Second");
    send("selectPreviousTrack:");
    ASSERT_TRUE(test_support::runUntil([&] { return editor->currentItem()->track == tracks[0]; }));
    // The editor now targets only the first track. Previous is disabled there and next is enabled.
    EXPECT_EQ(editor->trackIDsSQLFragment(), std::to_string(tracks[0]));
    EXPECT_EQ(basic()->trackTitleTextField()->stringValue(), "1.flac");
    EXPECT_FALSE(editor->previousTrackButton()->isEnabled());
    EXPECT_TRUE(editor->nextTrackButton()->isEnabled());
    // Until the neighbour arrives nothing can be edited.
    std::promise<void> hold;
    // A task waiting on the promise blocks the collection's database queue, so the neighbour's
    // read stays queued until set_value.
    collection->databaseQueue()->queue()->async([held = hold.get_future().share()] { held.wait(); });
    send("selectNextTrack:");
    EXPECT_FALSE(editor->tabViewController()->view()->isEnabled());
    EXPECT_FALSE(editor->okButton()->isEnabled());
    hold.set_value();
    ASSERT_TRUE(test_support::runUntil([&] { return editor->currentItem()->track == tracks[1]; }));
    EXPECT_TRUE(editor->tabViewController()->view()->isEnabled());
    EXPECT_TRUE(editor->okButton()->isEnabled());
    // The title typed before leaving the second track is shown again after returning. It is also
    // in the header, the row and, once written, the file.
    EXPECT_EQ(basic()->trackTitleTextField()->stringValue(), "Second");
    EXPECT_EQ(editor->primaryTextField()->stringValue(), "Second");
    EXPECT_EQ(rowTitle(tracks[1]), "Second");
    ASSERT_TRUE(test_support::runUntil([&] { return titleOf(files.pathFor("2.flac")) == "Second"; }));
}

TEST_F(TrackMetadataSheetTest, AStartTimeNotBeforeTheStopTimeWritesNothingAndShowsOneAlert) {
    SKIP_WITHOUT_TOOL("flac");
    const std::int64_t a = addFileTrack(makeFile(files.path(), "FLAC", "a.flac"));
    const std::int64_t b = addFileTrack(makeFile(files.path(), "FLAC", "b.flac"));
    const auto bytes = audio_fixtures::ReadFile(files.pathFor("a.flac"));
    const auto before = rows();
    open(std::to_string(a) + "," + std::to_string(b));
    selectTab(2);
    auto replayGain = pane<LXTrackMetadataEditorReplayGainViewController>(2);
    // Start 10 and stop 5 are typed without Return on two tracks, so OK must reject the pending
    // pair.
    type(replayGain->startTimeTextField(), "10");
    type(replayGain->stopTimeTextField(), "5");
    send("ok:");
    ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::presentations().empty(); }));
    // Settling after the first alert gives any second alert time to appear, so exactly one can be
    // checked.
    settle();
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    // Neither the rows nor the first file change.
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(audio_fixtures::ReadFile(files.pathFor("a.flac")), bytes);
}

// As root every file is writable: there the files are handed to an unprivileged user and the test runs again
// as that user.
TEST_F(TrackMetadataSheetTest, TwoReadOnlyFilesGiveOneAlertNamingBoth) {
    // When this variable is set, the test is the unprivileged child run. It uses the prepared
    // folder and skips preparation.
    constexpr char filesVariable[] = "LYRAFON_UNPRIVILEGED_EDITOR_FILES";
    std::filesystem::path folder = files.path();
    if (const char *given = std::getenv(filesVariable)) {
        folder = given;
    } else {
        SKIP_WITHOUT_TOOL("flac");
        for (const char *name : {"written.flac", "locked1.flac", "locked2.flac"}) {
            makeFile(folder, "FLAC", name);
        }
        for (const char *readOnly : {"locked1.flac", "locked2.flac"}) {
            // Mode 0444 makes the two locked files read-only, while written.flac stays writable.
            ASSERT_EQ(::chmod((folder / readOnly).c_str(), 0444), 0);
        }
        // Root can write read-only files, so the folder and files are given to the nobody uid
        // before rerunning as that user.
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            for (const auto &entry : std::filesystem::directory_iterator(folder)) {
                ASSERT_EQ(::chown(entry.path().c_str(), nobody, nobody), 0);
            }
            ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
            const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
            // setpriv switches to the nobody uid and gid and clears supplementary groups. It
            // reruns this same binary, filtered to this one test, with the folder in the
            // environment and temporary files under /tmp.
            test_support::ChildProcess child(
                "/usr/bin/setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups",
                 std::filesystem::read_symlink("/proc/self/exe").string(),
                 std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
                {{filesVariable, folder.string()}, {"TMPDIR", "/tmp"}});
            ASSERT_TRUE(child.started());
            std::string output;
            // Collects the child's output line by line; the loop ends when no line arrives within
            // 120 seconds.
            while (const std::optional<std::string> line = child.readLine(std::chrono::seconds(120))) {
                output += *line + "\n";
            }
            EXPECT_EQ(child.waitForExit(), 0) << "the unprivileged run failed:\n" << output;
            // Requiring gtest's PASSED line for one test means a child that skipped or ran no test
            // does not count as success.
            EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
            // The root run ends here and does not run the body itself.
            return;
        }
    }
    std::vector<std::int64_t> tracks;
    for (const char *name : {"written.flac", "locked1.flac", "locked2.flac"}) {
        tracks.push_back(addFileTrack(folder / name));
    }
    // All three tracks are edited in one sheet.
    open(std::to_string(tracks[0]) + "," + std::to_string(tracks[1]) + "," + std::to_string(tracks[2]));
    type(basic()->trackTitleTextField(), "Renamed");
    send("ok:");
    ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::presentations().empty(); }));
    settle();
    // One alert names both read-only files, instead of one alert per file.
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    const appkit::TestAnswers::Presentation &alert = appkit::TestAnswers::presentations().front();
    const std::string text = alert.messageText + "\n" + alert.informativeText;
    EXPECT_NE(text.find("locked1.flac"), std::string::npos) << text;
    EXPECT_NE(text.find("locked2.flac"), std::string::npos) << text;
    // The writable file still gets the new title despite the failures.
    EXPECT_EQ(titleOf(folder / "written.flac"), "Renamed");
}

} // namespace

namespace {

// How the user leaves a combo box after typing: straight to OK, through Tab first, or to the next track.
enum class Confirmation { ok, tabThenOK, next };

// Labels each confirmation for the scoped trace and for the typed text. The trailing empty string
// covers values outside the enum.
const char *nameOf(Confirmation confirmation) {
    switch (confirmation) {
    case Confirmation::ok: return "OK";
    case Confirmation::tabThenOK: return "Tab then OK";
    case Confirmation::next: return "Next";
    }
    return "";
}

} // namespace

// Text typed into each combo box of the Basic pane, then confirmed with the mouse on OK (straight away, or
// after Tab) or on the next-track button, reaches the library and the file: the box's editing ends first,
// exactly as Return would end it.
TEST_F(TrackMetadataSheetTest, TextTypedInAComboBoxIsSavedByOKWithOrWithoutTabAndByNext) {
    SKIP_WITHOUT_MUTAGEN();
    SKIP_WITHOUT_TOOL("flac");
    using Basic = LXTrackMetadataEditorBasicViewController;
    // For each combo box: its accessor, its column in the track table, the reader for the same
    // value from the file, and the comment field name in the FLAC dump.
    struct Field {
        appkit::ComboBox *(Basic::*box)() const;
        const char *column;
        std::optional<std::string> (KMRAudioMetadata::*read)() const;
        const char *comment;
    };
    const std::vector<Field> fields{
        {&Basic::artistNameComboBox, "artist_name", &KMRAudioMetadata::artist, "ARTIST"},
        {&Basic::albumTitleComboBox, "album_title", &KMRAudioMetadata::albumTitle, "ALBUM"},
        {&Basic::albumArtistNameComboBox, "album_artist_name", &KMRAudioMetadata::albumArtist, "ALBUMARTIST"},
        {&Basic::composerComboBox, "composer_name", &KMRAudioMetadata::composer, "COMPOSER"},
        {&Basic::genreComboBox, "genre_name", &KMRAudioMetadata::genre, "GENRE"},
    };
    // The following track is the neighbour the Next confirmation moves to.
    const std::int64_t edited = addFileTrack(makeFile(files.path(), "FLAC", "edited.flac"));
    const std::int64_t following = addFileTrack(makeFile(files.path(), "FLAC", "following.flac"));
    // Reads one column of the edited track through the test's sync helper.
    const auto column = [&](const char *name) {
        return sync([&](vantordb::Database &db) {
            return db.prepare(std::string("SELECT ") + name + " FROM track WHERE id = " + std::to_string(edited) + ";")
                ->optionalFront<std::string>();
        });
    };

    // Five fields times three confirmations give fifteen sheets, each opened afresh on the edited
    // track.
    for (const Field &field : fields) {
        for (const Confirmation confirmation : {Confirmation::ok, Confirmation::tabThenOK, Confirmation::next}) {
            SCOPED_TRACE(std::string(field.comment) + ", " + nameOf(confirmation));
            // The typed text is unique per pass, for example "Typed ARTIST OK", so a value saved
            // by an earlier pass cannot satisfy a later check.
            const std::string typed = std::string("Typed ") + field.comment + " " + nameOf(confirmation);
            auto source = std::make_shared<TrackList>(std::vector<std::int64_t>{edited, following}, edited);
            open(std::to_string(edited), [&](LXTrackMetadataEditorViewController &opened) {
                opened.setTrackSource(source);
                return true;
            });
            // Typed without Return, so only the confirmation can end the box's editing.
            type((basic().get()->*field.box)(), QString::fromStdString(typed));
            switch (confirmation) {
            case Confirmation::ok: clickOn(editor->okButton()); break;
            case Confirmation::tabThenOK:
                // Tab moves focus out of the box before the mouse clicks OK.
                key(Qt::Key_Tab);
                clickOn(editor->okButton());
                break;
            case Confirmation::next:
                // Next must save before moving; Cancel on the following track then closes the
                // sheet without saving anything more.
                clickOn(editor->nextTrackButton());
                ASSERT_TRUE(test_support::runUntil([&] { return editor->currentItem()->track == following; }));
                clickOn(editor->cancelButton());
                break;
            }
            ASSERT_TRUE(test_support::runUntil([&] { return presenter->presentedViewControllers().empty(); }));
            // The library first, then the file, which mutagen reads back once it holds the value.
            ASSERT_TRUE(test_support::runUntil([&] { return column(field.column) == typed; }))
                << column(field.column).value_or("NULL");
            const std::filesystem::path path = files.pathFor("edited.flac");
            ASSERT_TRUE(test_support::runUntil([&] {
                const std::shared_ptr<KMRAudioFile> file = openAudioFile(foundation::URL::fileURL(path.string()));
                // The file must give back the typed value through the application's own reader.
                return file && ((*file->metadata()).*field.read)() == typed;
            }));
            const std::vector<std::string> lines = dump(path);
            // mutagen must see the value too, as the dump line "comment " plus the field name plus
            // "=" plus the typed text.
            EXPECT_NE(std::ranges::find(lines, std::string("comment ") + field.comment + "=" + typed), lines.end())
                << testing::PrintToString(lines);
        }
    }
    // None of the fifteen passes may raise an alert.
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());
}
