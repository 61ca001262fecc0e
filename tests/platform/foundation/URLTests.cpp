/*
 * Tests URL and URLComponents. A file URL built from a path uses a single percent-encoding, and
 * parsing it back gives an equal URL and the original path bytes. Also covered: path accessors,
 * derived URLs, lexical removal of dot segments, strict parsing that rejects text needing escapes,
 * and URLComponents, which serialises a path with query items without altering either.
 */
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using foundation::URL;
using foundation::URLComponents;
using foundation::URLQueryItem;

TEST(URL, FileURLsUseOneCanonicalEncodingAndRoundTrip) {
    struct Case {
        std::string path;
        std::string absolute;
    };
    // Space, #, ?, %, brackets, quotes, backslash, other delimiters and every byte outside
    // printable ASCII are escaped with uppercase hex. Sub-delimiters, : and @ stay literal. A
    // literal %25 in a path is escaped again, so decoding gives the path back byte for byte.
    const Case cases[] = {
        {"/music/with space.flac", "file:///music/with%20space.flac"},
        {"/a#b?c%d.mp3", "file:///a%23b%3Fc%25d.mp3"},
        {"/Bj\xC3\xB6rk/J\xC3\xB3ga.flac", "file:///Bj%C3%B6rk/J%C3%B3ga.flac"},
        {"/it's/O'Brien.ogg", "file:///it's/O'Brien.ogg"},
        {"/kept/!$&'()*+,;=:@-._~", "file:///kept/!$&'()*+,;=:@-._~"},
        {"/x/[1] \"q\" <a>\\{|}^`.wav", "file:///x/%5B1%5D%20%22q%22%20%3Ca%3E%5C%7B%7C%7D%5E%60.wav"},
        {"/bytes/\xFF\xFE\x01\x7F.bin", "file:///bytes/%FF%FE%01%7F.bin"},
        {"/100%25.flac", "file:///100%2525.flac"},
    };
    for (const Case &c : cases) {
        // Built from raw path bytes, so even bytes that are not valid UTF-8 survive the round trip
        // as escapes.
        URL url = URL::fileURL(c.path);
        EXPECT_EQ(url.absoluteString(), c.absolute) << c.path;
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(url.path(), c.path);
        auto parsed = URL::fromString(url.absoluteString());
        ASSERT_TRUE(parsed) << c.absolute;
        EXPECT_EQ(*parsed, url);
        EXPECT_EQ(parsed->path(), c.path);
    }
}

TEST(URL, DirectoryAndRelativeFileURLs) {
    // The second argument makes a directory URL: the text gains a trailing slash, which path()
    // omits. A relative path is resolved against the current working directory when the URL is
    // made.
    EXPECT_EQ(URL::fileURL("/music/a b", true).absoluteString(), "file:///music/a%20b/");
    EXPECT_TRUE(URL::fileURL("/music/", true).hasDirectoryPath());
    EXPECT_EQ(URL::fileURL("/music/", true).path(), "/music");
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(URL::fileURL("song.flac").path(), (std::filesystem::path(cwd) / "song.flac").string());
}

TEST(URL, PathComponentsAndExtensions) {
    struct Case {
        const char *url;
        const char *path;
        const char *last;
        const char *extension;
    };
    // lastPathComponent ignores a trailing slash and is / for the root. The extension is the text
    // after the last dot of that component, in its original case. It is empty for a leading dot or
    // a trailing dot, and a query or fragment never counts toward it.
    const Case cases[] = {
        {"file:///music/a.b/song.FLAC", "/music/a.b/song.FLAC", "song.FLAC", "FLAC"},
        {"file:///music/dir/", "/music/dir", "dir", ""},
        {"file:///", "/", "/", ""},
        {"file:///x/.hidden", "/x/.hidden", ".hidden", ""},
        {"file:///x/name.", "/x/name.", "name.", ""},
        {"file:///x/archive.tar.gz", "/x/archive.tar.gz", "archive.tar.gz", "gz"},
        {"file:///x/a%20b.m4a", "/x/a b.m4a", "a b.m4a", "m4a"},
        {"file:///x.y/noext", "/x.y/noext", "noext", ""},
        {"http://example.org/a/b.mp3?x=1#frag", "/a/b.mp3", "b.mp3", "mp3"},
    };
    for (const Case &c : cases) {
        auto url = URL::fromString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->path(), c.path) << c.url;
        EXPECT_EQ(url->lastPathComponent(), c.last) << c.url;
        EXPECT_EQ(url->pathExtension(), c.extension) << c.url;
    }
    EXPECT_FALSE(URL::fromString("http://example.org/")->isFileURL());
    // Scheme comparison ignores letter case.
    EXPECT_TRUE(URL::fromString("FILE:///x")->isFileURL());
}

TEST(URL, DerivedURLs) {
    URL song = URL::fileURL("/a/b c.flac");
    // The parent is returned as a directory URL with a trailing slash; the root stays the root,
    // and any query and fragment are dropped.
    EXPECT_EQ(song.deletingLastPathComponent().absoluteString(), "file:///a/");
    EXPECT_EQ(URL::fileURL("/a/dir/", true).deletingLastPathComponent().absoluteString(), "file:///a/");
    EXPECT_EQ(URL::fileURL("/", true).deletingLastPathComponent().absoluteString(), "file:///");
    EXPECT_EQ(URL::fileURL("/a", true).appendingPathComponent("x y.db").absoluteString(), "file:///a/x%20y.db");
    // ? is escaped but / stays a separator, so one call can add two components; the flag adds the
    // trailing slash.
    EXPECT_EQ(URL::fileURL("/a").appendingPathComponent("x/y?", true).absoluteString(), "file:///a/x/y%3F/");
    EXPECT_EQ(song.deletingPathExtension().absoluteString(), "file:///a/b%20c");
    EXPECT_EQ(song.deletingPathExtension().appendingPathExtension("ogg").absoluteString(), "file:///a/b%20c.ogg");
    EXPECT_EQ(URL::fromString("file:///a/b.flac?q#f")->deletingLastPathComponent().absoluteString(), "file:///a/");
}

// Two namings of one file must give one URL: the text stands for the file (a track's location).
TEST(URL, StandardizedURLsResolveDotSegmentsLexically) {
    struct Case {
        std::string url;
        std::string standardized;
    };
    // Resolution is purely textual. A .. drops the previous segment and never climbs above the
    // root, a . vanishes, and percent-encoded dot segments count the same. File URLs collapse
    // repeated slashes, a trailing .. or . leaves a directory URL, and names that only contain
    // dots are kept. A relative reference keeps the leading .. it cannot resolve, and one that
    // resolves to nothing becomes ./.
    const Case cases[] = {
        {"file:///home/u/x/../Music/a.mp3", "file:///home/u/Music/a.mp3"},
        {"file:///home/u/./Music/./a.mp3", "file:///home/u/Music/a.mp3"},
        {"file:///a/b/c/../../d%20e.flac", "file:///a/d%20e.flac"},
        {"file:///a/%2E%2e/b/%2e/c.flac", "file:///b/c.flac"},
        {"file:///a//b///c.flac", "file:///a/b/c.flac"},
        {"file:///../../a.flac", "file:///a.flac"},
        {"file:///a/b/..", "file:///a/"},
        {"file:///a/b/.", "file:///a/b/"},
        {"file:///a/b/../", "file:///a/"},
        {"file:///a/..", "file:///"},
        {"file:///", "file:///"},
        {"file:///a/..b/.c/...", "file:///a/..b/.c/..."},
        {"file:///a/b.flac", "file:///a/b.flac"},
        {"file://host/a/../b?x=1#f", "file://host/b?x=1#f"},
        // Outside file URLs an empty segment is a segment of its own.
        {"http://h/a//b/../c", "http://h/a//c"},
        {"a/../../b/./c", "../b/c"},
        {"a/..", "./"},
    };
    for (const Case &c : cases) {
        const std::optional<URL> url = URL::fromString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->standardizedURL().absoluteString(), c.standardized) << c.url;
    }
    // Made from a path, with a relative one taken from the current folder first.
    EXPECT_EQ(URL::fileURL("/m/x/../a b.mp3").standardizedURL(), URL::fileURL("/m/a b.mp3"));
    const std::filesystem::path cwd = std::filesystem::current_path();
    // x/../a.mp3 first becomes the working directory plus x/../a.mp3, which then standardises to
    // the working directory plus a.mp3.
    EXPECT_EQ(URL::fileURL("x/../a.mp3").standardizedURL(), URL::fileURL((cwd / "a.mp3").string()));
}

TEST(URL, FromStringRejectsInvalidText) {
    // fromString fails rather than guess on any of these: characters that fileURL would escape
    // (space, quote, brackets, backslash, newline, raw non-ASCII bytes), an incomplete or non-hex
    // % escape, or a second #.
    for (const char *text : {"file:///a b", "file:///a%2", "file:///a%zz", "http://x/\xC3\xBC", "file:///a#b#c",
                             "file:///[x]", "file:///a\"b", "file:///a\nb", "file:///a\\b"}) {
        EXPECT_FALSE(URL::fromString(text)) << text;
    }
    // Brackets are allowed in the host and kept in host(), so an IPv6 literal parses together with
    // user info, port, query and fragment.
    auto ipv6 = URL::fromString("http://user@[::1]:8080/p?q=1#f");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host(), "[::1]");
    EXPECT_EQ(ipv6->scheme(), "http");
    EXPECT_EQ(ipv6->query(), "q=1");
    EXPECT_EQ(ipv6->fragment(), "f");
    // A colon that comes after a slash does not begin a scheme, so this parses as a relative path.
    auto relative = URL::fromString("a/b:c");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), "");
    EXPECT_EQ(relative->path(), "a/b:c");
}

TEST(URLComponents, ReadOnlyFileURIKeepsThePathIntact) {
    // With a scheme and no host, the text is "file:" followed directly by the path, with no //.
    // Here ' & and = stay literal in the path, while space, ? # and % are encoded, and parsing
    // recovers the exact path and query items.
    URLComponents components;
    components.scheme = "file";
    components.path = "/tmp/it's a?b#c%d&e=f.db";
    components.queryItems = std::vector<URLQueryItem>{{"mode", "ro"}};
    auto text = components.string();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "file:/tmp/it's%20a%3Fb%23c%25d&e=f.db?mode=ro");

    auto url = components.url();
    ASSERT_TRUE(url);
    URLComponents parsed(*url);
    EXPECT_EQ(parsed.scheme, "file");
    EXPECT_EQ(parsed.path, components.path);
    EXPECT_EQ(parsed.queryItems, components.queryItems);
    EXPECT_EQ(url->path(), components.path);
}

TEST(URLComponents, QueryItemsEncodeTheirSeparators) {
    URLComponents components;
    components.scheme = "file";
    components.path = "/x";
    components.queryItems = std::vector<URLQueryItem>{{"a&b=c", "1+2=3&4#5%"}, {"flag", std::nullopt}};
    // Within query items, & = + # and % are escaped so each name and value round-trips; an item
    // without a value is written without an =.
    EXPECT_EQ(components.string(), "file:/x?a%26b%3Dc=1%2B2%3D3%264%235%25&flag");
    URLComponents parsed(*components.url());
    EXPECT_EQ(parsed.queryItems, components.queryItems);
}

TEST(URLComponents, RefusesPartsThatCannotFormAURL) {
    // A path starting with // and no host would read back as an authority, so no string is
    // produced.
    URLComponents noHost;
    noHost.scheme = "file";
    noHost.path = "//tmp/x";
    EXPECT_FALSE(noHost.string());

    // When there is a host, the path must start with /.
    URLComponents relativeAfterHost;
    relativeAfterHost.scheme = "http";
    relativeAfterHost.host = "example.org";
    relativeAfterHost.path = "relative";
    EXPECT_FALSE(relativeAfterHost.string());

    URLComponents badScheme;
    // A scheme must begin with a letter.
    badScheme.scheme = "1file";
    badScheme.path = "/x";
    EXPECT_FALSE(badScheme.string());

    URLComponents withHost;
    withHost.scheme = "file";
    withHost.host = "";
    withHost.path = "/a b";
    EXPECT_EQ(withHost.string(), "file:///a%20b");
    EXPECT_EQ(*withHost.url(), URL::fileURL("/a b"));
}
