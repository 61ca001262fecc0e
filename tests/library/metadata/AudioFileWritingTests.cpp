// Saves of edits over real FLAC, MP3 and WavPack files, made by the formats' own tools and tagged by
// python3-mutagen, which also reads the files back: the library and the files end up agreeing, and every
// track whose file cannot be found or written is reported.

#include "tests/engine/files/TagFixtures.h"
#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/library/metadata/MetadataFixture.h"
#include "tests/support/ChildProcess.h"

#include "library/LXOpenAudioFile.h"

#include "engine/files/KMRAudioFile.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URLBookmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using vantordb::DatabaseValue;

namespace {

const std::string mutagenScript = LYRAFON_SOURCE_DIR "/tests/engine/files/formats/MutagenTags.py";

const format_fixtures::Format &format(const std::string &name) {
    for (const format_fixtures::Format &candidate : format_fixtures::WritableFormats()) {
        if (name == candidate.name) {
            return candidate;
        }
    }
    throw std::invalid_argument(name);
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The lines that mutagen reads of a file's tags; the names of ID3v2 user text frames in lower case, since
// the ID3v2 writer names the ReplayGain frames in upper case whenever it writes the tag.
std::set<std::string> dump(const std::filesystem::path &path) {
    const auto output =
        test_support::CommandOutput(*tag_fixtures::MutagenPython() + " " + test_support::ShellQuote(mutagenScript) +
                                    " dump " + test_support::ShellQuote(path.string()));
    EXPECT_TRUE(output) << path;
    std::set<std::string> lines;
    for (std::string line :
         tag_fixtures::SortedLines(output ? std::string(output->begin(), output->end()) : std::string())) {
        if (const std::size_t equals = line.find('='); line.starts_with("TXXX:") && equals != std::string::npos) {
            line = lowercase(line.substr(0, equals)) + line.substr(equals);
        }
        lines.insert(line);
    }
    return lines;
}

// Errors handed to the handler, from any thread.
class Errors {
public:
    LXCollection::MetadataErrorHandler handler() {
        return [this](std::exception_ptr error) {
            std::lock_guard guard(mutex_);
            errors_.push_back(std::move(error));
        };
    }
    std::size_t count() const {
        std::lock_guard guard(mutex_);
        return errors_.size();
    }
    // The URL of each error's NSError, in the order of the calls.
    std::vector<std::optional<foundation::URL>> urls() const {
        std::lock_guard guard(mutex_);
        std::vector<std::optional<foundation::URL>> urls;
        for (const std::exception_ptr &error : errors_) {
            try {
                std::rethrow_exception(error);
            } catch (const foundation::NSErrorException &exception) {
                urls.push_back(exception.error()->url());
            } catch (...) {
                urls.emplace_back();
            }
        }
        return urls;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::exception_ptr> errors_;
};

// Tracks of real files in the library, each with its bookmark and the file's cover linked as the importer
// links it.
class AudioFileWritingTest : public MetadataTest {
protected:
    // A file of the format made by its tool from a short tone.
    std::filesystem::path makeFile(const std::filesystem::path &folder, const format_fixtures::Format &fileFormat,
                                   const std::string &name) {
        const std::filesystem::path wave = folder / "source.wav";
        if (!std::filesystem::exists(wave)) {
            audio_fixtures::WriteFile(wave, format_fixtures::ToneWAVE());
        }
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(fileFormat.make(wave, path)) << name;
        return path;
    }

    // The track of a file, with the bookmark and the names that the importer would store for it.
    std::int64_t addFileTrack(const std::filesystem::path &path) {
        const foundation::URL url = foundation::URL::fileURL(path.string());
        const std::int64_t track = addTrack({.url = url.absoluteString(),
                                             .title = "Original Title",
                                             .artist = "Artist",
                                             .albumTitle = "Album",
                                             .albumArtist = "Album Artist",
                                             .composer = "Composer",
                                             .genre = "Genre"});
        run("UPDATE track SET url_bookmark = ?1 WHERE id = ?2;",
            {DatabaseValue(foundation::createBookmark(url)), DatabaseValue(track)});
        return track;
    }

    // A file of the format tagged richly by mutagen, with the cover as its front cover, and its track, linked
    // to the cover's image.
    std::int64_t addTaggedFile(const format_fixtures::Format &fileFormat, const std::string &name) {
        const std::filesystem::path path = makeFile(files.path(), fileFormat, name);
        const std::filesystem::path coverPath = files.pathFor("cover.png");
        audio_fixtures::WriteFile(coverPath, cover.vector());
        EXPECT_TRUE(test_support::CommandOutput(
            *tag_fixtures::MutagenPython() + " " + test_support::ShellQuote(mutagenScript) + " tag " +
            test_support::ShellQuote(path.string()) + " " + test_support::ShellQuote(coverPath.string())))
            << name;
        const std::int64_t track = addFileTrack(path);
        if (!coverImage) {
            coverImage = addImage(cover, {});
        }
        run("INSERT INTO artwork (image_id, track_id) VALUES (?1, ?2);",
            {DatabaseValue(*coverImage), DatabaseValue(track)});
        return track;
    }

    // Saves through the collection and waits until the save has ended.
    void save(const LXCollection::CommonMetadata &edit, const std::vector<std::int64_t> &tracks, Errors &errors) {
        const auto group = dispatch::DispatchGroup::create();
        collection->saveMetadataChanges(edit.metadata, edit.artwork, decimalList(tracks), errors.handler(), group);
        ASSERT_EQ(group->wait(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::seconds(60)),
                  dispatch::DispatchTimeoutResult::success);
    }

    // An edit of the title alone.
    LXCollection::CommonMetadata retitle(const std::vector<std::int64_t> &tracks, const std::string &title) {
        LXCollection::CommonMetadata edit = commonMetadata(decimalList(tracks));
        edit.metadata->setValue(title, KMRAudioMetadataKeyTitle);
        return edit;
    }

    std::optional<std::string> titleOf(const std::filesystem::path &path) {
        foundation::NSErrorPtr error;
        const std::shared_ptr<KMRAudioFile> file =
            KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
        return file ? file->metadata()->title() : std::nullopt;
    }

    TemporaryDirectory files{"lyrafon-metadata-files-"};
    const foundation::Data cover = pngImage(8, 8, 0xcc8800);
    std::optional<std::int64_t> coverImage;
};

// What an edit changes in a file of one format, as mutagen shows it: the line prefixes of the edited keys
// and of what the format's writer always does, and the lines the edit must leave (compared in lower case).
struct FormatCase {
    const char *format;
    std::vector<std::string> editedPrefixes;
    std::vector<std::string> expectedLines;
    // The start of the picture line that shows the added image, a picture of type 0 (other): APE tags hold a
    // front and a back cover only, and a picture of another type stands in for a missing front cover.
    std::string addedPicture;
    // The prefix of the picture lines.
    std::string picturePrefix;
};

class FormatWritingTest : public AudioFileWritingTest, public ::testing::WithParamInterface<FormatCase> {};

} // namespace

TEST_P(FormatWritingTest, ExactlyTheChangedKeysAndPicturesChangeInEveryFile) {
    const FormatCase &testCase = GetParam();
    const format_fixtures::Format &fileFormat = format(testCase.format);
    SKIP_WITHOUT_TOOL(fileFormat.tool);
    SKIP_WITHOUT_MUTAGEN();
    const std::string extension = std::filesystem::path(fileFormat.fileName).extension().string();
    const std::int64_t first = addTaggedFile(fileFormat, "first" + extension);
    const std::int64_t second = addTaggedFile(fileFormat, "second" + extension);
    // A second picture of the cover's bytes, of another type, which the removal takes as well.
    for (const char *name : {"first", "second"}) {
        const std::filesystem::path path = files.pathFor(name + extension);
        const std::shared_ptr<KMRAudioFile> file = openAudioFile(foundation::URL::fileURL(path.string()));
        file->metadata()->attachPicture(
            std::make_shared<const KMRAttachedPicture>(cover, KMRAttachedPictureTypeBackCover));
        ASSERT_TRUE(file->writeMetadata());
    }
    const std::set<std::string> before = dump(files.pathFor("first" + extension));

    LXCollection::CommonMetadata edit = commonMetadata(decimalList({first, second}));
    edit.metadata->setValue(std::string("New Title"), KMRAudioMetadataKeyTitle);
    edit.metadata->setValue(std::nullopt, KMRAudioMetadataKeyGenre);
    edit.metadata->setValue(-6.47f, KMRAudioMetadataKeyReplayGainTrackGain);
    edit.metadata->setValue(0.98765f, KMRAudioMetadataKeyReplayGainTrackPeak);
    edit.artwork->setValue(std::nullopt, *coverImage);
    const foundation::Data added = pngImage(4, 4, 0x0088cc);
    edit.artwork->setValue(LXImage(0, foundation::UUID(), 0, added, foundation::Data()), -1);
    Errors errors;
    save(edit, {first, second}, errors);
    EXPECT_EQ(errors.count(), 0u);

    for (const char *name : {"first", "second"}) {
        SCOPED_TRACE(name);
        const std::set<std::string> after = dump(files.pathFor(name + extension));
        const auto edited = [&](const std::string &line) {
            return std::ranges::any_of(testCase.editedPrefixes,
                                       [&](const std::string &prefix) { return lowercase(line).starts_with(prefix); });
        };
        for (const std::string &line : before) {
            if (!after.contains(line)) {
                EXPECT_TRUE(edited(line)) << "lost: " << line;
            }
        }
        std::vector<std::string> pictures;
        for (const std::string &line : after) {
            if (!before.contains(line)) {
                EXPECT_TRUE(edited(line)) << "gained: " << line;
            }
            if (lowercase(line).starts_with(testCase.picturePrefix)) {
                pictures.push_back(line);
            }
        }
        for (const std::string &expected : testCase.expectedLines) {
            EXPECT_TRUE(std::ranges::any_of(
                after, [&](const std::string &line) { return lowercase(line) == lowercase(expected); }))
                << "missing: " << expected;
        }
        // Only the added image is left, as type 0.
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(pictures.front().starts_with(testCase.addedPicture)) << pictures.front();
        EXPECT_FALSE(before.contains(pictures.front())) << pictures.front();
    }
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE title = 'New Title' AND genre_name IS NULL;"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatWritingTest,
    ::testing::Values(
        FormatCase{"FLAC",
                   {"comment title=", "comment genre=", "comment replaygain_track_gain=",
                    "comment replaygain_track_peak=", "block picture"},
                   {"comment TITLE=New Title", "comment REPLAYGAIN_TRACK_GAIN=-6.47 dB",
                    "comment REPLAYGAIN_TRACK_PEAK=0.98764998"},
                   "block picture type=0",
                   "block picture"},
        FormatCase{"MP3",
                   {"tit2=", "tcon=", "txxx:replaygain_track_gain=", "txxx:replaygain_track_peak=", "apic ", "id3v2.",
                    "id3v1 title=", "rva2:", "comm:id3v1 comment:"},
                   {"TIT2=New Title", "TXXX:replaygain_track_gain=-6.47 dB", "TXXX:replaygain_track_peak=0.98764998"},
                   "APIC type=0",
                   "apic "},
        FormatCase{
            "WavPack",
            {"ape title=", "ape genre=", "ape replaygain_track_gain=", "ape replaygain_track_peak=", "ape cover art"},
            {"ape Title=New Title", "ape REPLAYGAIN_TRACK_GAIN=-6.47 dB", "ape REPLAYGAIN_TRACK_PEAK=0.98764998"},
            "ape Cover Art (Front) binary",
            "ape cover art"}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.format); });

// A track without a bookmark and one whose file is gone are each reported, and the others written.
TEST_F(AudioFileWritingTest, TracksWithoutAFileAreReportedWhileTheOthersAreWritten) {
    const format_fixtures::Format &flac = format("FLAC");
    SKIP_WITHOUT_TOOL(flac.tool);
    const std::int64_t written = addFileTrack(makeFile(files.path(), flac, "written.flac"));
    const std::int64_t unbookmarked = addFileTrack(makeFile(files.path(), flac, "unbookmarked.flac"));
    run("UPDATE track SET url_bookmark = NULL WHERE id = ?1;", {DatabaseValue(unbookmarked)});
    const std::int64_t deleted = addFileTrack(makeFile(files.path(), flac, "deleted.flac"));
    std::filesystem::remove(files.pathFor("deleted.flac"));

    Errors errors;
    save(retitle({written, unbookmarked, deleted}, "Renamed"), {written, unbookmarked, deleted}, errors);
    std::vector<std::optional<foundation::URL>> reported = errors.urls();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported,
              (std::vector<std::optional<foundation::URL>>{files.url("deleted.flac"), files.url("unbookmarked.flac")}));
    EXPECT_EQ(titleOf(files.pathFor("written.flac")), "Renamed");
    EXPECT_EQ(titleOf(files.pathFor("unbookmarked.flac")), std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE title = 'Renamed';"), 3);
}

// A file replaced by a copy (as a save that rewrites the whole file does) is found through its bookmark,
// renewed in the library before the file is written; the renewal stays even when the file then cannot be
// written. (A write that itself replaces the file leaves the renewed bookmark stale once more.)
TEST_F(AudioFileWritingTest, StaleBookmarksAreRenewedBeforeTheWriteAndStaySo) {
    const format_fixtures::Format &flac = format("FLAC");
    SKIP_WITHOUT_TOOL(flac.tool);
    const std::int64_t copied = addFileTrack(makeFile(files.path(), flac, "copied.flac"));
    const std::int64_t broken = addFileTrack(makeFile(files.path(), flac, "broken.flac"));
    std::filesystem::copy_file(files.pathFor("copied.flac"), files.pathFor("copy"));
    std::filesystem::rename(files.pathFor("copy"), files.pathFor("copied.flac"));
    audio_fixtures::WriteFile(files.pathFor("copy"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    std::filesystem::rename(files.pathFor("copy"), files.pathFor("broken.flac"));
    const auto bookmark = [&](std::int64_t track) {
        return *column<foundation::Data>("SELECT url_bookmark FROM track WHERE id = " + std::to_string(track) + ";");
    };
    const auto inode = [&](const char *name) {
        struct stat status {};
        EXPECT_EQ(::stat(files.pathFor(name).c_str(), &status), 0);
        return static_cast<std::uint64_t>(status.st_ino);
    };
    ASSERT_TRUE(foundation::resolveBookmark(bookmark(copied)).isStale);
    ASSERT_TRUE(foundation::resolveBookmark(bookmark(broken)).isStale);
    const std::uint64_t copy = inode("copied.flac");

    Errors errors;
    save(retitle({copied, broken}, "Renamed"), {copied, broken}, errors);
    EXPECT_EQ(errors.urls(), std::vector<std::optional<foundation::URL>>{files.url("broken.flac")});
    EXPECT_EQ(titleOf(files.pathFor("copied.flac")), "Renamed");
    EXPECT_EQ(foundation::bookmarkIdentity(bookmark(copied)).inode, copy);
    EXPECT_FALSE(foundation::resolveBookmark(bookmark(broken)).isStale);
    EXPECT_EQ(foundation::bookmarkIdentity(bookmark(broken)).inode, inode("broken.flac"));
}

// Files are written in parallel, each failing on its own. As root every file is writable: there the files
// are made, handed to an unprivileged user, and the save runs in this test started again as that user (which
// runs no tool, so needs nothing more than the files).
TEST_F(AudioFileWritingTest, TenTracksOfWhichTwoAreReadOnlyGiveTwoErrorsAndEightWrittenFiles) {
    constexpr char filesVariable[] = "LYRAFON_UNPRIVILEGED_TEST_FILES";
    std::filesystem::path folder = files.path();
    if (const char *given = std::getenv(filesVariable)) {
        folder = given;
    } else {
        const format_fixtures::Format &flac = format("FLAC");
        SKIP_WITHOUT_TOOL(flac.tool);
        for (int k = 0; k < 10; ++k) {
            makeFile(folder, flac, "track" + std::to_string(k) + ".flac");
        }
        for (const char *readOnly : {"track3.flac", "track7.flac"}) {
            ASSERT_EQ(::chmod((folder / readOnly).c_str(), 0444), 0);
        }
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
            for (const auto &entry : std::filesystem::directory_iterator(folder)) {
                ASSERT_EQ(::chown(entry.path().c_str(), nobody, nobody), 0);
            }
            const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
            test_support::ChildProcess child(
                "/usr/bin/setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups",
                 std::filesystem::read_symlink("/proc/self/exe").string(),
                 std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
                {{filesVariable, folder.string()}, {"TMPDIR", std::filesystem::temp_directory_path().string()}});
            ASSERT_TRUE(child.started());
            std::string output;
            while (const std::optional<std::string> line = child.readLine(std::chrono::seconds(120))) {
                output += *line + "\n";
            }
            EXPECT_EQ(child.waitForExit(), 0) << "the unprivileged run failed:\n" << output;
            EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
            return;
        }
    }

    std::vector<std::int64_t> tracks;
    for (int k = 0; k < 10; ++k) {
        tracks.push_back(addFileTrack(folder / ("track" + std::to_string(k) + ".flac")));
    }
    Errors errors;
    save(retitle(tracks, "Renamed"), tracks, errors);
    std::vector<std::optional<foundation::URL>> reported = errors.urls();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::optional<foundation::URL>>{
                            foundation::URL::fileURL((folder / "track3.flac").string()),
                            foundation::URL::fileURL((folder / "track7.flac").string())}));
    for (int k = 0; k < 10; ++k) {
        const bool readOnly = k == 3 || k == 7;
        EXPECT_EQ(titleOf(folder / ("track" + std::to_string(k) + ".flac")),
                  readOnly ? std::nullopt : std::optional<std::string>("Renamed"))
            << k;
    }
}

// An added picture of which no thumbnail can be made goes into the library as into the files: both hold the
// same pictures after the save.
TEST_F(AudioFileWritingTest, APictureWithoutAThumbnailIsInTheLibraryAsInTheFiles) {
    SKIP_WITHOUT_MUTAGEN();
    for (const char *name : {"FLAC", "MP3"}) {
        SCOPED_TRACE(name);
        const format_fixtures::Format &fileFormat = format(name);
        SKIP_WITHOUT_TOOL(fileFormat.tool);
        const std::string fileName =
            std::string("undecodable") + std::filesystem::path(fileFormat.fileName).extension().string();
        const std::int64_t track = addTaggedFile(fileFormat, fileName);

        LXCollection::CommonMetadata edit = commonMetadata(std::to_string(track));
        const foundation::Data noImage =
            foundation::Data::fromString(std::string("no decoder reads these bytes ") + name);
        edit.artwork->setValue(LXImage(0, foundation::UUID(), 0, noImage, foundation::Data()), -1);
        Errors errors;
        save(edit, {track}, errors);
        EXPECT_EQ(errors.count(), 0u);

        std::multiset<std::uint64_t> inFile;
        const std::shared_ptr<KMRAudioFile> file =
            openAudioFile(foundation::URL::fileURL(files.pathFor(fileName).string()));
        for (const KMRAttachedPicturePtr &picture : file->metadata()->attachedPictures()) {
            inFile.insert(xxHash64(picture->imageData(), 0));
        }
        std::multiset<std::uint64_t> inLibrary;
        sync([&](vantordb::Database &db) {
            db.prepare("SELECT hash FROM image JOIN artwork ON image.id = image_id WHERE track_id = " +
                       std::to_string(track) + ";")
                ->results([&](const vantordb::Row &row) { inLibrary.insert(row.value<std::uint64_t>(0)); });
        });
        EXPECT_EQ(inLibrary, inFile);
        EXPECT_EQ(inFile, (std::multiset<std::uint64_t>{xxHash64(cover, 0), xxHash64(noImage, 0)}));
    }
}
