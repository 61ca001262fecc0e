/*
 * Writes and reads the bookmark record a byte at a time. createBookmark gets the file's identity
 * from fileIdentity and appends the header, the path and the 36-byte identity trailer.
 * bookmarkIdentity checks the length, magic and version before it reads any field at its fixed
 * offset. resolveBookmark rebuilds the file URL from the recorded path and compares a fresh
 * stat(2) with the recorded device and inode. Integers are written low byte first whatever the
 * host's byte order, and every failure is thrown through fail as a POSIX code.
 */
#include "platform/foundation/URLBookmark.h"

#include "platform/foundation/NSError.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace foundation {

namespace {

constexpr char kMagic[4] = {'L', 'X', 'B', 'M'};
constexpr std::uint16_t kVersion = 2;
// Magic, version, device, inode, path length.
constexpr std::size_t kHeaderLength = 4 + 2 + 8 + 8 + 4;
// After the path: the fields present, the birth time, the size and the modification time.
constexpr std::size_t kIdentityLength = 4 + 12 + 8 + 12;
// Bits of the "present" word; the two together are 3, and bookmarkIdentity rejects a record with
// any other bit set.
constexpr std::uint32_t kHasBirthTime = 1;
constexpr std::uint32_t kHasSizeAndModificationTime = 2;

[[noreturn]] void fail(int code, const std::optional<URL> &url = std::nullopt) {
    throw NSErrorException(posixError(code, url));
}

template <typename T>
void appendLittleEndian(Data &data, T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Widening to 64 bits first keeps every shift defined and turns a negative std::int64_t
        // into its two's-complement bytes; for example the version 2 as a std::uint16_t gives the
        // bytes 02 00.
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
    data.append(bytes, sizeof bytes);
}

template <typename T>
T readLittleEndian(const std::uint8_t *bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    // Narrowing back from 64 bits undoes appendLittleEndian, giving a negative seconds value back
    // unchanged.
    return static_cast<T>(value);
}

struct stat statFollowingLinks(const std::string &path, const URL &url) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        fail(errno, url);
    }
    return status;
}

void appendTime(Data &data, const FileTime &time) {
    appendLittleEndian(data, time.seconds);
    appendLittleEndian(data, time.nanoseconds);
}

FileTime readTime(const std::uint8_t *bytes) {
    // A time takes 12 bytes: the seconds at offset 0, the nanoseconds at offset 8.
    return {readLittleEndian<std::int64_t>(bytes), readLittleEndian<std::uint32_t>(bytes + 8)};
}

FileTime timeOf(const struct statx_timestamp &time) noexcept {
    return {time.tv_sec, time.tv_nsec};
}

} // namespace

std::optional<FileIdentity> fileIdentity(const std::string &path, bool followLinks, NSErrorPtr *error) {
    struct statx status {};
    // The kernel may leave out requested fields, which is why the birth time is taken only when
    // stx_mask reports it.
    if (::statx(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0) {
        if (error != nullptr) {
            *error = posixError(errno, URL::fileURL(path));
        }
        return std::nullopt;
    }
    FileIdentity identity;
    // statx gives the device as major and minor numbers; makedev joins them into one number, the
    // form st_dev has, so resolveBookmark can compare it with a later stat(2).
    identity.device = static_cast<std::uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor));
    identity.inode = status.stx_ino;
    // Not every file system records when a file was made.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.birthTime = timeOf(status.stx_btime);
    }
    identity.size = status.stx_size;
    identity.modificationTime = timeOf(status.stx_mtime);
    return identity;
}

bool BookmarkIdentity::identifies(const FileIdentity &file) const noexcept {
    if (device != file.device || inode != file.inode) {
        return false;
    }
    // When only one side knows a birth time, the check falls through to size and modification
    // time, which every version 2 record holds.
    if (birthTime && file.birthTime) {
        return *birthTime == *file.birthTime;
    }
    if (size && modificationTime) {
        return *size == file.size && *modificationTime == file.modificationTime;
    }
    return true;
}

Data createBookmark(const URL &url, URLBookmarkCreationOptions) {
    if (!url.isFileURL()) {
        fail(EINVAL, url);
    }
    const std::string path = url.path();
    NSErrorPtr error;
    // Links are followed, so the identity is the target's, while the stored path stays the decoded
    // path the URL names.
    const std::optional<FileIdentity> identity = fileIdentity(path, true, &error);
    if (!identity) {
        // fileIdentity fills the error whenever it gives nothing, so its code is the errno of
        // statx.
        fail(static_cast<int>(error->code()), url);
    }
    Data bookmark;
    bookmark.append(kMagic, sizeof kMagic);
    appendLittleEndian(bookmark, kVersion);
    appendLittleEndian(bookmark, identity->device);
    appendLittleEndian(bookmark, identity->inode);
    appendLittleEndian(bookmark, static_cast<std::uint32_t>(path.size()));
    bookmark.append(path.data(), path.size());
    // Bit 2 is always set; bit 1 only when the birth time is known, yet a zero birth time is still
    // written so the trailer always takes 36 bytes.
    appendLittleEndian(bookmark, (identity->birthTime ? kHasBirthTime : 0) | kHasSizeAndModificationTime);
    appendTime(bookmark, identity->birthTime.value_or(FileTime{}));
    appendLittleEndian(bookmark, identity->size);
    appendTime(bookmark, identity->modificationTime);
    return bookmark;
}

BookmarkIdentity bookmarkIdentity(const Data &bookmark) {
    const std::uint8_t *bytes = bookmark.bytes();
    // Checking the size first keeps the magic, the version and the header fields read below inside
    // the buffer.
    if (bookmark.size() < kHeaderLength || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        fail(EINVAL);
    }
    const auto version = readLittleEndian<std::uint16_t>(bytes + 4);
    if (version != 1 && version != kVersion) {
        fail(EINVAL);
    }
    const std::size_t trailerLength = version == 1 ? 0 : kIdentityLength;
    // Header offsets: magic 0, version 4, device 6, inode 14, path length 22, path from 26.
    const auto pathLength = readLittleEndian<std::uint32_t>(bytes + 22);
    // The length is compared before subtracting the trailer so the unsigned difference cannot
    // wrap; a version 2 record with a 5-byte path must be exactly 26 + 5 + 36 = 67 bytes.
    if (bookmark.size() - kHeaderLength < trailerLength ||
        bookmark.size() - kHeaderLength - trailerLength != pathLength) {
        fail(EINVAL);
    }
    std::string path(reinterpret_cast<const char *>(bytes + kHeaderLength), pathLength);
    // A NUL would end the path that stat(2) sees before the one the URL names.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        fail(EINVAL);
    }
    BookmarkIdentity identity{std::move(path), readLittleEndian<std::uint64_t>(bytes + 6),
                              readLittleEndian<std::uint64_t>(bytes + 14)};
    // A version 1 record leaves the optional fields empty, so identifies matches it on device and
    // inode alone.
    if (version == 1) {
        return identity;
    }
    // Trailer offsets from here: present 0, birth time 4, size 16, modification time 24.
    const std::uint8_t *fields = bytes + kHeaderLength + pathLength;
    const auto present = readLittleEndian<std::uint32_t>(fields);
    if ((present & ~(kHasBirthTime | kHasSizeAndModificationTime)) != 0) {
        fail(EINVAL);
    }
    if ((present & kHasBirthTime) != 0) {
        identity.birthTime = readTime(fields + 4);
    }
    if ((present & kHasSizeAndModificationTime) != 0) {
        identity.size = readLittleEndian<std::uint64_t>(fields + 16);
        identity.modificationTime = readTime(fields + 24);
    }
    return identity;
}

// A file missing from the path throws through statFollowingLinks rather than being reported stale.
ResolvedBookmark resolveBookmark(const Data &bookmark, URLBookmarkResolutionOptions) {
    const BookmarkIdentity identity = bookmarkIdentity(bookmark);
    URL url = URL::fileURL(identity.path);
    const struct stat status = statFollowingLinks(identity.path, url);
    // Staleness here compares only the device and the inode; the recorded times and size are not
    // consulted.
    const bool isStale = static_cast<std::uint64_t>(status.st_dev) != identity.device ||
                         static_cast<std::uint64_t>(status.st_ino) != identity.inode;
    return {std::move(url), isStale};
}

} // namespace foundation
