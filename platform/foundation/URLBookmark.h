#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>

namespace foundation {

// Bookmarks of file URLs: a stored record from which a file is found again, and which tells when the
// file found is no longer the one recorded.
//
// The record is versioned, little-endian: the magic "LXBM", the version (16 bits, 2), the file's
// device and inode (64 bits each), the length of the path (32 bits) and the absolute path as it
// stands in the URL (bytes, normally UTF-8), then what tells the file apart from a later one given
// the same inode: which of the following fields hold a value (32 bits: 1 the birth time, 2 the size
// and the modification time), the birth time (64-bit seconds, 32-bit nanoseconds), the size (64
// bits) and the modification time (64-bit seconds, 32-bit nanoseconds). Version 1 records end with
// the path and are still read. The file is found again by its path; the device and the inode
// recorded at creation tell whether another file now stands there (a copy saved over it, a file
// replaced by rename), in which case the bookmark is stale and should be created anew.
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

struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    bool operator==(const FileTime &) const = default;
};

// What tells one file from another on the same file system, also from a later file that the file system
// gave a freed inode: the birth time where the file system records one, else the size and the modification
// time (which a write changes too).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<FileTime> birthTime;
    std::uint64_t size = 0;
    FileTime modificationTime;
};

// The identity of the file at the path, read by statx(2), following a final symbolic link or not; nothing
// when it cannot be examined, with the POSIX error carrying the URL of the path.
std::optional<FileIdentity> fileIdentity(const std::string &path, bool followLinks, NSErrorPtr *error = nullptr);

struct BookmarkIdentity {
    std::string path;
    std::uint64_t device;
    std::uint64_t inode;
    // Absent from version 1 records.
    std::optional<FileTime> birthTime = std::nullopt;
    std::optional<std::uint64_t> size = std::nullopt;
    std::optional<FileTime> modificationTime = std::nullopt;

    bool operator==(const BookmarkIdentity &) const = default;

    // Whether the file is the one recorded: its device and inode, then its birth time when both sides know
    // one, else its size and modification time when the record holds them. A record without either (version
    // 1) knows only the device and the inode, and matches on them as it always did.
    bool identifies(const FileIdentity &file) const noexcept;
};

// What the record holds, read without touching the disk.
BookmarkIdentity bookmarkIdentity(const Data &bookmark);

// Always granted.
inline bool startAccessingSecurityScopedResource(const URL &) noexcept {
    return true;
}
inline void stopAccessingSecurityScopedResource(const URL &) noexcept {}

} // namespace foundation
