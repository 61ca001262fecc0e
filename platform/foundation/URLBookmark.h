#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <string>

namespace foundation {

// Bookmarks of file URLs: a stored record from which a file is found again, and which tells when the
// file found is no longer the one recorded.
//
// The record is versioned, little-endian: the magic "LXBM", the version (16 bits, 1), the file's
// device and inode (64 bits each), the length of the path (32 bits) and the absolute path as it
// stands in the URL (bytes, normally UTF-8). The file is found again by its path; the device and the
// inode recorded at creation tell whether another file now stands there (a copy saved over it, a
// file replaced by rename), in which case the bookmark is stale and should be created anew.
//
// Failures throw NSErrorException with a POSIX error: EINVAL for a URL that is not a file URL (with
// the URL) and for a malformed record (too short, another magic, an unknown version, a path that
// runs past the end, trailing bytes, a path that is not absolute or holds a NUL byte); the error of
// stat(2) with the URL when the file cannot be examined.
//
// The options of the platform's bookmark calls (security scope, no resource values, relative to
// nothing) are the only ones the system uses and change nothing here; there is no sandbox, so
// starting and stopping access to a security-scoped resource do nothing either.

enum class URLBookmarkCreationOptions : std::uint32_t { none = 0, withSecurityScope = 1u << 11 };
enum class URLBookmarkResolutionOptions : std::uint32_t { none = 0, withSecurityScope = 1u << 10 };

// Stats the file, following symbolic links, and records its identity and path.
Data createBookmark(const URL &url, URLBookmarkCreationOptions options = URLBookmarkCreationOptions::none);

struct ResolvedBookmark {
    URL url;
    // Another file than the recorded one stands at the path.
    bool isStale;
};

// The file URL of the recorded path, and whether the file there is not the one recorded.
ResolvedBookmark resolveBookmark(const Data &bookmark,
                                 URLBookmarkResolutionOptions options = URLBookmarkResolutionOptions::none);

struct BookmarkIdentity {
    std::string path;
    std::uint64_t device;
    std::uint64_t inode;

    bool operator==(const BookmarkIdentity &) const = default;
};

// What the record holds, read without touching the disk.
BookmarkIdentity bookmarkIdentity(const Data &bookmark);

// Always granted.
inline bool startAccessingSecurityScopedResource(const URL &) noexcept {
    return true;
}
inline void stopAccessingSecurityScopedResource(const URL &) noexcept {}

} // namespace foundation
