// The library keeps each track's row (id, play count, playlist entries) with its file and files it under the
// album its tags name, through re-reads, the editor's saves, files that the file system hands a freed inode
// and folders moved where the event stream cannot follow them; checked on real FLAC files tagged by
// python3-mutagen, in a watch folder with a real watcher.

#include "tests/import/support/ImportFiles.h"
#include "tests/import/watcher/WatcherFixture.h"
#include "tests/support/CommandOutput.h"

#include "library/LXMetadata.h"

#include "engine/files/KMRAudioMetadata.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/StringFormat.h"

#include <sys/stat.h>

#include <set>
#include <tuple>

using namespace watcher_test;
using import_test::FileSpec;
using import_test::Format;

namespace {

// A tenth of a second of FLAC made by flac from a tiny WAVE file, once per test binary.
const foundation::Data &flacAudio(Format, double) {
    static const foundation::Data audio = [] {
        const TemporaryDirectory scratch;
        writeTrack(scratch.pathFor("source.wav"), "Source");
        import_test::encode(Format::flac, scratch.pathFor("source.wav"), scratch.pathFor("source.flac"));
        return scratch.read("source.flac");
    }();
    return audio;
}

std::uint64_t inodeOf(const fs::path &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_ino) : 0;
}

// What a track's row carries that a user keeps.
struct Kept {
    std::int64_t id;
    std::int64_t playCount;
    std::int64_t entries;
    bool operator==(const Kept &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const Kept &kept) {
    return stream << "{id " << kept.id << ", played " << kept.playCount << ", entries " << kept.entries << "}";
}

class LibraryIntegrityTest : public WatcherTest {
protected:
    void SetUp() override {
        for (const char *tool : {"flac", "metaflac"})
            SKIP_WITHOUT_TOOL(tool);
        if (!test_support::CommandOutput(std::string(import_test::mutagenPython) + " -c 'import mutagen' 2>/dev/null"))
            SKIP_OR_FAIL_WITHOUT("python3-mutagen is not installed; these tests need it (scripts/bootstrap installs "
                                 "it).");
        WatcherTest::SetUp();
    }

    static void writeFiles(const fs::path &folder, const std::vector<FileSpec> &files) {
        import_test::writeFiles(folder, files, flacAudio);
    }

    template <typename Result>
    Result query(const std::function<Result(vantordb::Database &)> &body) {
        return collection->databaseQueue()->sync(body);
    }

    // Gives every track a play count of its own and one entry in a playlist per count, so that a row that a new
    // one replaced, or that moved to another file, shows.
    void markTracks() {
        collection->databaseQueue()->sync([](vantordb::Database &db) {
            db.execute("INSERT INTO playlist (title) VALUES ('Kept');");
            db.execute("UPDATE track SET play_count = id + 10;");
            db.execute("INSERT INTO playlist_entry (playlist_id, track_id) SELECT playlist.id, track.id FROM track, "
                       "playlist WHERE playlist.title = 'Kept';");
        });
    }

    // What each track keeps, by path.
    std::map<fs::path, Kept> kept() {
        return query<std::map<fs::path, Kept>>([](vantordb::Database &db) {
            std::map<fs::path, Kept> all;
            db.results("SELECT url, id, play_count, (SELECT count(*) FROM playlist_entry WHERE track_id = track.id) "
                       "FROM track;",
                       [&](const vantordb::Row &row) {
                           all.emplace(row.value<foundation::URL>(0).path(),
                                       Kept{row.value<std::int64_t>(1), row.value<std::int64_t>(2),
                                            row.value<std::int64_t>(3)});
                       });
            return all;
        });
    }

    // The library file is sound and holds exactly the expected tracks, each with what it keeps.
    void expectLibrary(const std::map<fs::path, Kept> &expected) {
        query<int>([](vantordb::Database &db) {
            EXPECT_EQ(db.prepare("PRAGMA integrity_check;")->front<std::string>(), "ok");
            std::vector<std::string> violations;
            db.results("PRAGMA foreign_key_check;", [&](const vantordb::Row &row) {
                violations.push_back(row.value<std::string>(0) + " row " + std::to_string(row.value<std::int64_t>(1)));
            });
            EXPECT_EQ(violations, std::vector<std::string>{});
            return 0;
        });
        EXPECT_EQ(kept(), expected);
    }

    // Writes an album with two disc folders at the path, has the library take it in (through the watch folder, or
    // by an import of its own where the path lies outside it), marks its tracks and answers what each keeps, by
    // its path inside the album.
    std::map<fs::path, Kept> addAlbum(const fs::path &album) {
        std::vector<FileSpec> specs;
        for (const char *file : {"CD1/01.flac", "CD1/02.flac", "CD2/01.flac"})
            specs.push_back(FileSpec{file, Format::flac, {{"TITLE", file}, {"ALBUM", "Album"}}});
        writeFiles(album, specs);
        open();
        settle();
        if (!album.string().starts_with(root.string() + "/")) {
            collection->importer()->importURLs({foundation::URL::fileURL(album.string(), true)}, true, false);
            drain();
        }
        markTracks();
        std::map<fs::path, Kept> marked;
        for (const auto &[path, track] : kept())
            marked.emplace(path.lexically_relative(album), track);
        EXPECT_EQ(marked.size(), specs.size());
        return marked;
    }

    // The library is sound and holds the album's tracks where the album is now, each with what it keeps.
    void expectAlbumAt(const fs::path &album, const std::map<fs::path, Kept> &tracks) {
        std::map<fs::path, Kept> here;
        for (const auto &[file, track] : tracks)
            here.emplace(album / file, track);
        expectLibrary(here);
    }

    // Moves the album again and again (`move` is given the move's number and where the album is, and answers where
    // it went) and checks after each move that the library holds its tracks there with what they keep.
    void moveAlbum(fs::path album, const std::map<fs::path, Kept> &expected, int moves,
                   const std::function<fs::path(int, const fs::path &)> &move) {
        for (int i = 0; i < moves && !HasFailure(); ++i) {
            SCOPED_TRACE("move " + std::to_string(i));
            album = move(i, album);
            expectAlbumAt(album, expected);
        }
    }

    void editTrack(std::int64_t id, const std::map<std::string, std::string> &values) {
        LXCollection::CommonMetadata common = collection->databaseQueue()->sync(
            [&](vantordb::Database &db) { return LXCollection::commonMetadata(std::to_string(id), db); });
        for (const auto &[key, value] : values)
            common.metadata->setValue(value, key);
        const auto saved = dispatch::DispatchGroup::create();
        collection->saveMetadataChanges(
            common.metadata, common.artwork, std::to_string(id),
            [](std::exception_ptr error) { ADD_FAILURE() << foundation::stringWithFormat("%@", error); }, saved);
        saved->wait();
    }
};

// Which of the names of a track tagged ARTIST=A<n> ALBUM=X<n> change.
struct NameChange {
    const char *name;
    bool artist;
    bool album;
    bool albumArtist;
};

constexpr NameChange nameChanges[] = {
    {"artist only", true, false, false},       {"album only", false, true, false},
    {"album artist only", false, false, true}, {"artist and album", true, true, false},
    {"all three", true, true, true},
};

// A track's names as its row and its album row hold them.
struct Filing {
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string albumOwner;
    bool operator==(const Filing &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const Filing &filing) {
    return stream << "{artist \"" << filing.artist << "\", album artist \"" << filing.albumArtist << "\", album \""
                  << filing.album << "\" of \"" << filing.albumOwner << "\"}";
}

class NameChangeTest : public LibraryIntegrityTest, public ::testing::WithParamInterface<bool> {
protected:
    static std::string fileName(std::size_t index) { return "track" + std::to_string(index) + ".flac"; }
    static std::map<std::string, std::string> tagsBefore(std::size_t index) {
        const std::string n = std::to_string(index);
        return {{"TITLE", "Title " + n}, {"ARTIST", "A" + n}, {"ALBUM", "X" + n}};
    }
    static std::map<std::string, std::string> tagsAfter(std::size_t index) {
        const std::string n = std::to_string(index);
        const NameChange &change = nameChanges[index];
        std::map<std::string, std::string> tags = tagsBefore(index);
        if (change.artist)
            tags["ARTIST"] = "B" + n;
        if (change.album)
            tags["ALBUM"] = "Y" + n;
        if (change.albumArtist)
            tags["ALBUMARTIST"] = "C" + n;
        return tags;
    }
    static Filing expectedFiling(std::size_t index) {
        const std::map<std::string, std::string> tags = tagsAfter(index);
        const auto albumArtist = tags.find("ALBUMARTIST");
        return Filing{tags.at("ARTIST"), albumArtist == tags.end() ? "" : albumArtist->second, tags.at("ALBUM"),
                      albumArtist == tags.end() ? tags.at("ARTIST") : albumArtist->second};
    }

    std::map<fs::path, Filing> filings() {
        return query<std::map<fs::path, Filing>>([](vantordb::Database &db) {
            std::map<fs::path, Filing> all;
            db.results("SELECT track.url, track.artist_name, ifnull(track.album_artist_name, ''), track.album_title, "
                       "album.artist_name FROM track JOIN album ON album.id = track.album_id;",
                       [&](const vantordb::Row &row) {
                           all.emplace(row.value<foundation::URL>(0).path(),
                                       Filing{row.value<std::string>(1), row.value<std::string>(2),
                                              row.value<std::string>(3), row.value<std::string>(4)});
                       });
            return all;
        });
    }

    std::set<std::pair<std::string, std::string>> albums() {
        return query<std::set<std::pair<std::string, std::string>>>([](vantordb::Database &db) {
            std::set<std::pair<std::string, std::string>> all;
            db.results("SELECT title, ifnull(artist_name, '') FROM album;", [&](const vantordb::Row &row) {
                all.emplace(row.value<std::string>(0), row.value<std::string>(1));
            });
            return all;
        });
    }
};

} // namespace

// GetParam(): the editor saves the change (and the watcher then reads the written file again), or the file is
// retagged behind the library's back and read again by the watcher.
TEST_P(NameChangeTest, AReadOrSavedChangeOfNamesFilesTheTrackUnderTheAlbumItsFileNames) {
    const bool throughEditor = GetParam();
    std::vector<FileSpec> before;
    std::vector<FileSpec> after;
    for (std::size_t i = 0; i < std::size(nameChanges); ++i) {
        before.push_back(FileSpec{fileName(i), Format::flac, tagsBefore(i)});
        after.push_back(FileSpec{fileName(i), Format::flac, tagsAfter(i)});
    }
    writeFiles(root, before);
    open();
    settle();
    ASSERT_EQ(tracks().size(), std::size(nameChanges));
    markTracks();
    const std::map<fs::path, Kept> marked = kept();

    if (throughEditor) {
        for (std::size_t i = 0; i < std::size(nameChanges); ++i) {
            std::map<std::string, std::string> values;
            const NameChange &change = nameChanges[i];
            const std::map<std::string, std::string> tags = tagsAfter(i);
            if (change.artist)
                values[KMRAudioMetadataKeyArtist] = tags.at("ARTIST");
            if (change.album)
                values[KMRAudioMetadataKeyAlbumTitle] = tags.at("ALBUM");
            if (change.albumArtist)
                values[KMRAudioMetadataKeyAlbumArtist] = tags.at("ALBUMARTIST");
            editTrack(marked.at(root / fileName(i)).id, values);
        }
    } else {
        import_test::tagFiles(root, after);
    }
    settle();

    const std::map<fs::path, Filing> filed = filings();
    std::set<std::pair<std::string, std::string>> expectedAlbums;
    for (std::size_t i = 0; i < std::size(nameChanges); ++i) {
        SCOPED_TRACE(nameChanges[i].name);
        const Filing expected = expectedFiling(i);
        ASSERT_TRUE(filed.contains(root / fileName(i)));
        EXPECT_EQ(filed.at(root / fileName(i)), expected);
        expectedAlbums.emplace(expected.album, expected.albumOwner);
    }
    // The albums left empty are gone.
    EXPECT_EQ(albums(), expectedAlbums);
    expectLibrary(marked);
}

INSTANTIATE_TEST_SUITE_P(ReReadAndEditor, NameChangeTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Editor" : "ReRead"; });

// A file deleted while no watcher runs frees its inode, which the file system hands to the next file it makes:
// that file is a new track, and the deleted file's track goes. A file moved away and back elsewhere meanwhile
// keeps its row, and both are read again.
TEST_F(LibraryIntegrityTest, ANewFileGivenADeletedFilesInodeIsANewTrack) {
    writeFiles(root, {{"deleted.flac", Format::flac, {{"TITLE", "Deleted"}}},
                      {"travelling.flac", Format::flac, {{"TITLE", "Travelling"}}}});
    open();
    settle();
    markTracks();
    const std::map<fs::path, Kept> marked = kept();
    close();

    const std::uint64_t freed = inodeOf(root / "deleted.flac");
    fs::remove(root / "deleted.flac");
    // ext4 hands out a freed inode again at once; make files until it comes back.
    const fs::path scratch = root / "scratch";
    fs::create_directory(scratch);
    fs::path reused;
    for (int i = 0; i < 1000 && reused.empty(); ++i) {
        const fs::path candidate = scratch / ("candidate" + std::to_string(i));
        std::ofstream(candidate) << "";
        if (inodeOf(candidate) == freed)
            reused = candidate;
    }
    if (!reused.empty())
        fs::rename(reused, root / "new.flac");
    fs::remove_all(scratch);
    writeFiles(root, {{"new.flac", Format::flac, {{"TITLE", "New"}}}});
    if (reused.empty()) {
        // Another process took the inode: the deleted track's bookmark is made to record the new file's inode,
        // as if the file system had handed it over.
        vantordb::Database db(foundation::URL::fileURL((base / "Lyrafon Library.sqlite").string()), false);
        const auto select = db.prepare("SELECT url_bookmark FROM track WHERE url = ?1;");
        select->bind(urlOf(root / "deleted.flac"), 1);
        foundation::Data bookmark = select->front<foundation::Data>();
        select->reset();
        const std::uint64_t inode = inodeOf(root / "new.flac");
        for (std::size_t i = 0; i < 8; ++i)
            bookmark[14 + i] = static_cast<std::uint8_t>(inode >> (8 * i));
        db.execute("UPDATE track SET url_bookmark = ?1 WHERE url = ?2;",
                   {vantordb::DatabaseValue(bookmark), vantordb::DatabaseValue(urlOf(root / "deleted.flac"))});
    } else {
        ASSERT_EQ(inodeOf(root / "new.flac"), freed);
    }
    TemporaryDirectory away;
    fs::rename(root / "travelling.flac", away.path() / "travelling.flac");
    fs::create_directory(root / "back");
    fs::rename(away.path() / "travelling.flac", root / "back" / "travelled.flac");
    import_test::tagFiles(root, {{"back/travelled.flac", Format::flac, {{"TITLE", "Travelled"}}}});

    open();
    settle();
    const std::map<fs::path, Kept> now = kept();
    ASSERT_TRUE(now.contains(root / "new.flac"));
    const Kept &fresh = now.at(root / "new.flac");
    // A new row (whose id may be the freed one again): nothing of the deleted track's.
    EXPECT_EQ(fresh.playCount, 0) << "the new file took over the deleted file's row";
    EXPECT_EQ(fresh.entries, 0);
    expectLibrary(
        {{root / "new.flac", fresh}, {root / "back" / "travelled.flac", marked.at(root / "travelling.flac")}});
    const auto all = tracks();
    EXPECT_EQ(all.at(urlOf(root / "new.flac")).title, "New");
    EXPECT_EQ(all.at(urlOf(root / "back" / "travelled.flac")).title, "Travelled");
}

// `mkdir Moved && mv Album Moved/X`: the move is made before the new folder is watched, so the stream sees the
// album's folder go and a folder come with the album in it. The tracks keep their rows, time after time.
TEST_F(LibraryIntegrityTest, AnAlbumMovedIntoAFolderMadeAMomentBeforeKeepsItsRows) {
    const fs::path album = root / "Album 1";
    const std::map<fs::path, Kept> expected = addAlbum(album);
    ASSERT_FALSE(HasFailure());
    moveAlbum(album, expected, 20, [&](int i, const fs::path &from) {
        const fs::path parent = root / ("Moved " + std::to_string(i));
        fs::create_directory(parent);
        fs::rename(from, parent / "X");
        settle();
        return parent / "X";
    });
}

// The same move with the stream's batch ending between its two ends (flushed there): `mv "Album 1" Away/X` is
// handled before `mv Away "Moved"` is made, so the album's folder goes in one batch and comes back inside a folder
// new to the library in the next. The tracks keep their rows, time after time; the track of a file that stays
// away is removed.
TEST_F(LibraryIntegrityTest, AnAlbumThatComesBackInsideANewFolderInTheNextBatchKeepsItsRows) {
    const fs::path album = root / "Album 1";
    std::map<fs::path, Kept> expected = addAlbum(album);
    ASSERT_FALSE(HasFailure());
    const fs::path away = base / "Away";
    moveAlbum(album, expected, 21, [&](int i, const fs::path &from) {
        fs::create_directory(away);
        fs::rename(from, away / "X");
        if (i == 20) {
            fs::remove(away / "X" / "CD2" / "01.flac");
            expected.erase("CD2/01.flac");
        }
        settle();
        const fs::path parent = root / ("Moved " + std::to_string(i));
        fs::rename(away, parent);
        settle();
        return parent / "X";
    });
}

// The other order, as where the new folder cannot be watched: the stream tells of the folder made in one batch and
// of the album's departure in the next. The events are handed over through the stream's seam, for folders outside
// the watch folder, so that nothing else speaks of them. Every other time the new folder's import has found the
// album and made tracks of its files before the departure arrives: those copies give way to the album's rows.
TEST_F(LibraryIntegrityTest, AnAlbumMovedIntoAFolderMadeInTheBatchBeforeKeepsItsRows) {
    const fs::path unwatched = base / "Unwatched";
    const fs::path album = unwatched / "Album 1";
    std::map<fs::path, Kept> expected = addAlbum(album);
    ASSERT_FALSE(HasFailure());
    using Flags = QKFileSystemEvent::Flags;
    std::uint64_t eventID = FSEventsGetCurrentEventId() + 1000;
    // One batch of one event of a folder; its work done.
    const auto deliver = [&](const fs::path &folder, Flags flags) {
        ++eventID;
        ASSERT_TRUE(fsevents::testing::injectDelivery(
            root.string(), {foundation::Dictionary{{"path", folder.string()}, {"fileID", eventID}}},
            {(flags | Flags::itemIsDir).rawValue()}, {eventID}));
        drain();
    };

    moveAlbum(album, expected, 21, [&](int i, const fs::path &from) {
        const bool importedFirst = i % 2 == 1;
        const fs::path parent = unwatched / ("Moved " + std::to_string(i));
        fs::create_directory(parent);
        if (importedFirst)
            fs::rename(from, parent / "X");
        deliver(parent, Flags::itemCreated);
        if (importedFirst)
            EXPECT_EQ(kept().size(), 2 * expected.size()) << "the new folder's import made no tracks of the album";
        else
            fs::rename(from, parent / "X");
        if (i == 20) {
            // Gone where no event tells of it: its track stays with the departed folder, and goes with it once
            // the next batch with folders has come.
            fs::remove(parent / "X" / "CD2" / "01.flac");
            expected.erase("CD2/01.flac");
        }
        deliver(from, Flags::itemRenamed);
        if (i == 20) {
            fs::create_directory(unwatched / "Later");
            deliver(unwatched / "Later", Flags::itemCreated);
        }
        return parent / "X";
    });
}
