#include "platform/foundation/URLBookmark.h"

#include "platform/foundation/NSError.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>

using namespace foundation;

namespace {

// The POSIX code of the error that the call throws, or 0 when it throws none.
std::int64_t errorCode(const std::function<void()> &call, std::optional<URL> *url = nullptr) {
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
    return 0;
}

struct stat statOf(const std::filesystem::path &path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

} // namespace

TEST(URLBookmarkTest, RoundTripRecordsThePathAndTheFilesIdentity) {
    TemporaryDirectory directory;
    const URL url = directory.write("a b%.flac", Data::fromString("audio"));
    const Data bookmark = createBookmark(url, URLBookmarkCreationOptions::withSecurityScope);

    const struct stat status = statOf(directory.pathFor("a b%.flac"));
    EXPECT_EQ(bookmarkIdentity(bookmark),
              (BookmarkIdentity{directory.pathFor("a b%.flac").string(), static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)}));
    // The layout is part of what the library stores.
    ASSERT_GE(bookmark.size(), 26u);
    EXPECT_EQ(bookmark.subdata(0, 6), (Data{'L', 'X', 'B', 'M', 1, 0}));

    const ResolvedBookmark resolved = resolveBookmark(bookmark, URLBookmarkResolutionOptions::withSecurityScope);
    EXPECT_EQ(resolved.url, url);
    EXPECT_FALSE(resolved.isStale);
    EXPECT_TRUE(startAccessingSecurityScopedResource(url));
    stopAccessingSecurityScopedResource(url);
}

TEST(URLBookmarkTest, SymbolicLinksAreFollowedToTheFileTheyNameButTheLinksPathIsKept) {
    TemporaryDirectory directory;
    directory.write("target.flac", Data::fromString("audio"));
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
    std::filesystem::rename(directory.pathFor("song.flac.new"), directory.pathFor("song.flac"));

    const ResolvedBookmark resolved = resolveBookmark(bookmark);
    EXPECT_EQ(resolved.url, url);
    EXPECT_TRUE(resolved.isStale);
    EXPECT_FALSE(resolveBookmark(createBookmark(resolved.url)).isStale);
}

TEST(URLBookmarkTest, MissingFilesFailWithTheirErrorAndURL) {
    TemporaryDirectory directory;
    const URL url = directory.write("gone.flac", Data::fromString("audio"));
    const Data bookmark = createBookmark(url);
    std::filesystem::remove(directory.pathFor("gone.flac"));

    std::optional<URL> reported;
    EXPECT_EQ(errorCode([&] { resolveBookmark(bookmark); }, &reported), ENOENT);
    EXPECT_EQ(reported, url);
    EXPECT_EQ(errorCode([&] { createBookmark(url); }, &reported), ENOENT);
    EXPECT_EQ(reported, url);
    // The identity is read from the record alone.
    EXPECT_EQ(bookmarkIdentity(bookmark).path, directory.pathFor("gone.flac").string());

    const URL web = *URL::fromString("https://example.org/a.flac");
    EXPECT_EQ(errorCode([&] { createBookmark(web); }, &reported), EINVAL);
    EXPECT_EQ(reported, web);
}

TEST(URLBookmarkTest, MalformedRecordsAreRefusedWithoutTouchingTheDisk) {
    TemporaryDirectory directory;
    const Data bookmark = createBookmark(directory.write("song.flac", Data::fromString("audio")));
    const auto altered = [&](const std::function<void(Data &)> &change) {
        Data copy = bookmark;
        change(copy);
        return copy;
    };
    const auto withPath = [&](const std::string &path) {
        return altered([&](Data &data) {
            data.resize(26);
            const auto length = static_cast<std::uint32_t>(path.size());
            for (int i = 0; i < 4; ++i) {
                data[22 + i] = static_cast<std::uint8_t>(length >> (8 * i));
            }
            data.append(path.data(), path.size());
        });
    };
    const struct {
        const char *name;
        Data record;
    } cases[] = {
        {"empty", Data()},
        {"truncated header", bookmark.subdata(0, 20)},
        {"truncated path", bookmark.subdata(0, bookmark.size() - 1)},
        {"trailing bytes", altered([](Data &data) { data.append("x", 1); })},
        {"other magic", altered([](Data &data) { data[0] = 'X'; })},
        {"future version", altered([](Data &data) { data[4] = 2; })},
        {"length past the end", altered([](Data &data) { data[25] = 0x80; })},
        {"relative path", withPath("song.flac")},
        {"empty path", withPath("")},
        {"NUL in the path", withPath(std::string("/etc/passwd\0.flac", 17))},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(errorCode([&] { bookmarkIdentity(testCase.record); }), EINVAL);
        EXPECT_EQ(errorCode([&] { resolveBookmark(testCase.record); }), EINVAL);
    }
}
