#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// A URL held as its absolute string, which is also its identity: two URLs are equal exactly when
// their absolute strings are, and stored URLs (a track's location) are compared as that text.
//
// File URLs made here always come out in one canonical form, "file://" + the percent-encoded path.
// A path keeps unencoded exactly the characters that RFC 3986 allows in a path segment:
//   ALPHA DIGIT - . _ ~   ! $ & ' ( ) * + , ; =   : @   and "/" as the separator;
// every other byte (space, '%', '?', '#', '[', ']', '"', control bytes, every byte of a non-ASCII
// UTF-8 sequence) is written as '%' and two upper-case hexadecimal digits. Paths are bytes, so any
// path (invalid UTF-8 included) survives the round trip through path().
class URL {
public:
    // A file URL for a path; a relative path is resolved against the current directory. A directory
    // URL ends in "/".
    static URL fileURL(std::string_view path, bool isDirectory = false);

    // Parses an absolute or relative URL reference. Gives nothing for text that is not a valid URL:
    // characters outside RFC 3986 (space, non-ASCII, '"', '<', '>', '\', '^', '`', '{', '|', '}',
    // control bytes), a '%' without two hexadecimal digits, '[' or ']' outside the host, a second '#'.
    static std::optional<URL> fromString(std::string_view text);

    const std::string &absoluteString() const noexcept { return string_; }
    std::string description() const { return string_; }

    // Components as written (scheme as written; query and fragment still percent-encoded).
    const std::string &scheme() const noexcept { return scheme_; }
    std::optional<std::string> host() const;
    const std::string &percentEncodedPath() const noexcept { return path_; }
    const std::optional<std::string> &query() const noexcept { return query_; }
    const std::optional<std::string> &fragment() const noexcept { return fragment_; }

    // The percent-decoded path, without a trailing "/" (except for the root itself).
    std::string path() const;
    // The last component of path(); "/" for the root, empty for an empty path.
    std::string lastPathComponent() const;
    // The text after the last "." of lastPathComponent(); empty when there is none or when the
    // component starts or ends with that ".".
    std::string pathExtension() const;

    bool isFileURL() const noexcept;
    bool hasDirectoryPath() const noexcept { return !path_.empty() && path_.back() == '/'; }

    // Derived URLs keep the scheme and host and drop any query and fragment.
    // The parent folder as a directory URL ("file:///a/b.flac" gives "file:///a/").
    URL deletingLastPathComponent() const;
    // Appends a (decoded) component, encoded as above; a "/" inside it separates further components.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingPathExtension() const;
    URL appendingPathExtension(std::string_view extension) const;
    // The URL with the "." and ".." segments of its path resolved lexically ("/a/./b/../c" gives "/a/c"; a
    // ".." above the root of an absolute path stays at the root); for a file URL, empty segments ("//") go
    // too, as they name the same file. Symbolic links are not looked at, so "link/.." is the folder that holds
    // the link. A path ending in a "." or ".." segment becomes a directory path. Query and fragment stay.
    URL standardizedURL() const;

    bool operator==(const URL &other) const noexcept { return string_ == other.string_; }
    bool operator<(const URL &other) const noexcept { return string_ < other.string_; }

private:
    URL() = default;
    URL withPath(std::string encodedPath) const;
    void rebuildString();

    std::string string_;
    std::string scheme_;
    std::optional<std::string> authority_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem &) const = default;
};

// Builds a URL from decoded parts, percent-encoding each part so that no character of one part can
// change the meaning of another: a '?', '#' or '%' in a path is encoded, as are '&', '=', '+', '#'
// and '%' in query item names and values. A single quote is left as it is (callers that put the
// string in SQL double it). Example: scheme "file", path "/tmp/a b?.db", query item mode=ro gives
// "file:/tmp/a%20b%3F.db?mode=ro".
struct URLComponents {
    URLComponents() = default;
    // The components of a URL, decoded; the path keeps a trailing "/".
    explicit URLComponents(const URL &url);

    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    std::optional<std::vector<URLQueryItem>> queryItems;
    std::optional<std::string> fragment;

    // The URL text, or nothing when the parts cannot form a URL: an invalid scheme, a non-empty
    // path not starting with "/" after a host, a path starting with "//" without a host, or a
    // first path segment containing ':' without a scheme.
    std::optional<std::string> string() const;
    std::optional<URL> url() const;
};

// Percent-encoding and decoding as the URL types do it, for callers that build URL text themselves.
std::string percentEncodePath(std::string_view path);
std::string percentDecode(std::string_view text);

} // namespace foundation

template <>
struct std::hash<foundation::URL> {
    std::size_t operator()(const foundation::URL &url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
