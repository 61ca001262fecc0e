/*
 * Tests file bookmarks. createBookmark turns a file URL into a binary record: a header, the
 * absolute path, and in version 2 a trailer holding the file's device, inode, optional birth time,
 * size and modification time. resolveBookmark turns the record back into a URL and marks it stale
 * when the file now at that path no longer matches. bookmarkIdentity parses a record without
 * reading the file, and identifies compares the result with a FileIdentity from fileIdentity.
 * Failures throw NSErrorException in the POSIX domain, carrying the URL.
 */
#include "platform/foundation/URLBookmark.h"

#include "platform/foundation/NSError.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace foundation;

namespace {

// The POSIX code of the error that the call throws, or 0 when it throws none.
std::int64_t errorCode(const std::function<void()> &call, std::optional<URL> *url = nullptr) {
    // Only NSErrorException is caught, so any other exception escapes and fails the test. Besides
    // returning the code, the helper checks that the domain is POSIX and that what() equals the
    // error's description. When asked, it also copies out the error's URL.
    try {
        call();
    } catch (const NSErrorException &exception) {
        EXPECT_EQ(exception.error()->domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(std::string(exception.what()), exception.error()->description());
        if (url != nullptr) {
            *url = exception.error()->url();
        }
        return exception.error()->code();
    }
    // Zero can mean "no error" because POSIX error codes are never zero.
    return 0;
}

struct stat statOf(const std::filesystem::path &path) {
    // The struct is value-initialised, so a failed stat returns zeros rather than indeterminate
    // fields; the EXPECT still reports the failure.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

} // namespace

TEST(URLBookmarkTest, RoundTripRecordsThePathAndTheFilesIdentity) {
    TemporaryDirectory directory;
    // The space and the percent sign in the name make the round trip also test URL escaping, while
    // the record stores the raw path.
    const URL url = directory.write("a b%.flac", Data::fromString("audio"));
    const Data bookmark = createBookmark(url, URLBookmarkCreationOptions::withSecurityScope);

    const struct stat status = statOf(directory.pathFor("a b%.flac"));
    const std::optional<FileIdentity> file = fileIdentity(directory.pathFor("a b%.flac").string(), true);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->device, static_cast<std::uint64_t>(status.st_dev));
    EXPECT_EQ(file->inode, static_cast<std::uint64_t>(status.st_ino));
    EXPECT_EQ(file->size, 5u);
    // Modification times compare to the nanosecond, as seconds plus a 32-bit nanosecond part.
    EXPECT_EQ(file->modificationTime,
              (FileTime{status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)}));
    EXPECT_EQ(
        bookmarkIdentity(bookmark),
        (BookmarkIdentity{directory.pathFor("a b%.flac").string(), static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino), file->birthTime, 5u, file->modificationTime}));
    EXPECT_TRUE(bookmarkIdentity(bookmark).identifies(*file));
    // The layout is part of what the library stores.
    const std::size_t pathLength = directory.pathFor("a b%.flac").string().size();
    // The header is 26 bytes, with a little-endian 32-bit path length at offsets 22 to 25 (read by
    // versionOneRecord). The path bytes follow, then a 36-byte identity trailer. For example, a
    // 40-byte path gives 26 + 40 + 36 = 102 bytes.
    ASSERT_EQ(bookmark.size(), 26u + pathLength + 36u);
    // Four magic bytes, then the version at byte 4; the tests below set that byte to 0, 1 and 3 to
    // exercise the parser.
    EXPECT_EQ(bookmark.subdata(0, 6), (Data{'L', 'X', 'B', 'M', 2, 0}));
    // The first trailer byte is a field mask: 3 with a birth time and 2 without, so the lowest bit
    // marks that a birth time is present.
    EXPECT_EQ(bookmark[26 + pathLength], file->birthTime ? 3 : 2);

    const ResolvedBookmark resolved = resolveBookmark(bookmark, URLBookmarkResolutionOptions::withSecurityScope);
    EXPECT_EQ(resolved.url, url);
    EXPECT_FALSE(resolved.isStale);
    EXPECT_TRUE(startAccessingSecurityScopedResource(url));
    stopAccessingSecurityScopedResource(url);
}

TEST(URLBookmarkTest, SymbolicLinksAreFollowedToTheFileTheyNameButTheLinksPathIsKept) {
    TemporaryDirectory directory;
    directory.write("target.flac", Data::fromString("audio"));
    // The link sits beside its target. The bookmark must keep the link's own path, yet record the
    // identity of the file it points to.
    std::filesystem::create_symlink(directory.pathFor("target.flac"), directory.pathFor("link.flac"));
    const Data bookmark = createBookmark(directory.url("link.flac"));
    EXPECT_EQ(bookmarkIdentity(bookmark).inode,
              static_cast<std::uint64_t>(statOf(directory.pathFor("target.flac")).st_ino));
    EXPECT_EQ(resolveBookmark(bookmark).url, directory.url("link.flac"));
    EXPECT_FALSE(resolveBookmark(bookmark).isStale);
}

TEST(URLBookmarkTest, AFileReplacedByRenameMakesTheBookmarkStale) {
    TemporaryDirectory directory;
    const URL url = directory.write("song.flac", Data::fromString("old"));
    const Data bookmark = createBookmark(url);
    // A save that writes a copy beside the file and renames it over the original.
    directory.write("song.flac.new", Data::fromString("new"));
    // rename puts a different inode at the same path, so the path still resolves but the recorded
    // identity no longer matches.
    std::filesystem::rename(directory.pathFor("song.flac.new"), directory.pathFor("song.flac"));

    const ResolvedBookmark resolved = resolveBookmark(bookmark);
    EXPECT_EQ(resolved.url, url);
    EXPECT_TRUE(resolved.isStale);
    // A new bookmark made from the resolved URL records the replacing file, which is how a stale
    // bookmark is refreshed.
    EXPECT_FALSE(resolveBookmark(createBookmark(resolved.url)).isStale);
}

namespace {

// A version 1 record, as the library stored them before: the header and the path.
Data versionOneRecord(const Data &bookmark) {
    // Reads the little-endian length from bytes 22 to 25 and keeps only the header and path,
    // dropping the identity trailer. Setting byte 4 to 1 then labels the record as version 1.
    const auto length = static_cast<std::uint32_t>(bookmark[22]) | static_cast<std::uint32_t>(bookmark[23]) << 8 |
                        static_cast<std::uint32_t>(bookmark[24]) << 16 | static_cast<std::uint32_t>(bookmark[25]) << 24;
    Data record = bookmark.subdata(0, 26 + length);
    record[4] = 1;
    return record;
}

} // namespace

TEST(URLBookmarkTest, TheIdentityTellsAFileFromALaterOneGivenItsInode) {
    TemporaryDirectory directory;
    const std::string path = directory.pathFor("song.flac").string();
    const Data bookmark = createBookmark(directory.write("song.flac", Data::fromString("audio")));
    const std::optional<FileIdentity> file = fileIdentity(path, true);
    ASSERT_TRUE(file.has_value());
    const BookmarkIdentity recorded = bookmarkIdentity(bookmark);
    // The recorded identity with its birth time cleared, so matching must fall back to size and
    // modification time.
    const BookmarkIdentity sizeAndTime = [&] {
        BookmarkIdentity identity = recorded;
        identity.birthTime.reset();
        return identity;
    }();
    const BookmarkIdentity versionOne = bookmarkIdentity(versionOneRecord(bookmark));
    // A version 1 record yields only path, device and inode; the remaining fields keep their
    // defaults.
    EXPECT_EQ(versionOne, (BookmarkIdentity{path, file->device, file->inode}));

    const auto altered = [&](const std::function<void(FileIdentity &)> &change) {
        FileIdentity copy = *file;
        change(copy);
        return copy;
    };
    // Same inode and birth time, but different size and modification time, as an in-place write
    // would leave them.
    const FileIdentity rewritten = altered([](FileIdentity &f) {
        f.size += 1;
        f.modificationTime.seconds += 1;
    });
    // Same size and times with a birth time one bit apart, standing for a new file in a reused
    // inode. Without a birth time it is identical to the file.
    const FileIdentity reborn = altered([](FileIdentity &f) {
        if (f.birthTime)
            f.birthTime->nanoseconds ^= 1;
    });
    const FileIdentity elsewhere = altered([](FileIdentity &f) { f.inode += 1; });
    const FileIdentity withoutBirthTime = altered([](FileIdentity &f) { f.birthTime.reset(); });
    // The table pins these rules. A different inode never matches. When both sides have a birth
    // time, it alone decides: a rewritten file matches and a reborn one does not. When either side
    // lacks it, size and modification time must both be equal. A version 1 record accepts any file
    // with the recorded inode, whatever its size, times or birth time.
    const struct {
        const char *name;
        const BookmarkIdentity &record;
        FileIdentity file;
        bool identifies;
    } cases[] = {
        {"the file itself", recorded, *file, true},
        {"the file written since (same birth time)", recorded, rewritten, file->birthTime.has_value()},
        {"another file born in the inode", recorded, reborn, !file->birthTime.has_value()},
        {"another inode", recorded, elsewhere, false},
        {"a file system without birth times", recorded, withoutBirthTime, true},
        {"a file system without birth times, file written since", recorded, altered([](FileIdentity &f) {
             f.birthTime.reset();
             f.size += 1;
         }),
         false},
        {"size and time only, the file itself", sizeAndTime, *file, true},
        {"size and time only, written since", sizeAndTime, rewritten, false},
        {"version 1, the file itself", versionOne, *file, true},
        {"version 1, written since", versionOne, rewritten, true},
        {"version 1, another file born in the inode", versionOne, reborn, true},
        {"version 1, another inode", versionOne, elsewhere, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.record.identifies(testCase.file), testCase.identifies);
    }

    // Version 1 records resolve as before.
    EXPECT_EQ(resolveBookmark(versionOneRecord(bookmark)).url, URL::fileURL(path));
    EXPECT_FALSE(resolveBookmark(versionOneRecord(bookmark)).isStale);
    // A missing file gives nullopt rather than an exception.
    EXPECT_EQ(fileIdentity(directory.pathFor("missing").string(), false), std::nullopt);
}

TEST(URLBookmarkTest, MissingFilesFailWithTheirErrorAndURL) {
    TemporaryDirectory directory;
    const URL url = directory.write("gone.flac", Data::fromString("audio"));
    const Data bookmark = createBookmark(url);
    std::filesystem::remove(directory.pathFor("gone.flac"));

    std::optional<URL> reported;
    // Resolving and creating both fail with ENOENT, and the error names the bookmark's URL, so a
    // caller can tell which file is gone.
    EXPECT_EQ(errorCode([&] { resolveBookmark(bookmark); }, &reported), ENOENT);
    EXPECT_EQ(reported, url);
    EXPECT_EQ(errorCode([&] { createBookmark(url); }, &reported), ENOENT);
    EXPECT_EQ(reported, url);
    // The identity is read from the record alone.
    EXPECT_EQ(bookmarkIdentity(bookmark).path, directory.pathFor("gone.flac").string());

    // A non-file URL cannot be bookmarked; the result is EINVAL, again with the URL attached.
    const URL web = *URL::fromString("https://example.org/a.flac");
    EXPECT_EQ(errorCode([&] { createBookmark(web); }, &reported), EINVAL);
    EXPECT_EQ(reported, web);
}

// Each malformed record must fail with EINVAL in both bookmarkIdentity and resolveBookmark. Every
// case runs against a version 2 record and against its version 1 form.
TEST(URLBookmarkTest, MalformedRecordsAreRefusedWithoutTouchingTheDisk) {
    TemporaryDirectory directory;
    const Data current = createBookmark(directory.write("song.flac", Data::fromString("audio")));
    for (const Data &bookmark : {current, versionOneRecord(current)}) {
        SCOPED_TRACE(bookmark[4] == 1 ? "version 1" : "version 2");
        // Version 1 records end at the path, while version 2 records carry the 36-byte trailer
        // that withPath has to keep.
        const std::size_t trailer = bookmark[4] == 1 ? 0 : 36;
        const auto altered = [&](const std::function<void(Data &)> &change) {
            Data copy = bookmark;
            change(copy);
            return copy;
        };
        // Rebuilds the record around another path. It keeps the 26-byte header, rewrites the
        // little-endian length at offsets 22 to 25, then appends the new path and the saved
        // trailer, so only the path is wrong.
        const auto withPath = [&](const std::string &path) {
            return altered([&](Data &data) {
                const Data identity = data.subdata(data.size() - trailer, trailer);
                data.resize(26);
                const auto length = static_cast<std::uint32_t>(path.size());
                for (int i = 0; i < 4; ++i) {
                    data[22 + i] = static_cast<std::uint8_t>(length >> (8 * i));
                }
                data.append(path.data(), path.size());
                data.append(identity.bytes(), identity.size());
            });
        };
        struct Case {
            const char *name;
            Data record;
        };
        // Setting byte 25, the top byte of the length, to 0x80 claims a path of at least 2^31
        // bytes, far longer than the record. The NUL case passes length 17 so the embedded NUL is
        // kept in the path.
        std::vector<Case> cases = {
            {"empty", Data()},
            {"truncated header", bookmark.subdata(0, 20)},
            {"truncated", bookmark.subdata(0, bookmark.size() - 1)},
            {"trailing bytes", altered([](Data &data) { data.append("x", 1); })},
            {"other magic", altered([](Data &data) { data[0] = 'X'; })},
            {"future version", altered([](Data &data) { data[4] = 3; })},
            {"version 0", altered([](Data &data) { data[4] = 0; })},
            {"length past the end", altered([](Data &data) { data[25] = 0x80; })},
            {"relative path", withPath("song.flac")},
            {"empty path", withPath("")},
            {"NUL in the path", withPath(std::string("/etc/passwd\0.flac", 17))},
        };
        // Only version 2 has trailer faults: an unknown mask bit (value 4), and a 30-byte prefix
        // that holds the header but not the path and trailer.
        if (trailer != 0) {
            cases.push_back(
                {"unknown identity fields", altered([&](Data &data) { data[data.size() - trailer] |= 4; })});
            cases.push_back({"no room for the identity", bookmark.subdata(0, 30)});
        }
        for (const Case &testCase : cases) {
            SCOPED_TRACE(testCase.name);
            EXPECT_EQ(errorCode([&] { bookmarkIdentity(testCase.record); }), EINVAL);
            EXPECT_EQ(errorCode([&] { resolveBookmark(testCase.record); }), EINVAL);
        }
    }
}
