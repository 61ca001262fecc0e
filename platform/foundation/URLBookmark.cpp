#include "platform/foundation/URLBookmark.h"

#include "platform/foundation/NSError.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/stat.h>

namespace foundation {

namespace {

constexpr char kMagic[4] = {'L', 'X', 'B', 'M'};
constexpr std::uint16_t kVersion = 1;
// Magic, version, device, inode, path length.
constexpr std::size_t kHeaderLength = 4 + 2 + 8 + 8 + 4;

[[noreturn]] void fail(int code, const std::optional<URL> &url = std::nullopt) {
    throw NSErrorException(posixError(code, url));
}

template <typename T>
void appendLittleEndian(Data &data, T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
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
    return static_cast<T>(value);
}

struct stat statFollowingLinks(const std::string &path, const URL &url) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        fail(errno, url);
    }
    return status;
}

} // namespace

Data createBookmark(const URL &url, URLBookmarkCreationOptions) {
    if (!url.isFileURL()) {
        fail(EINVAL, url);
    }
    const std::string path = url.path();
    const struct stat status = statFollowingLinks(path, url);
    Data bookmark;
    bookmark.append(kMagic, sizeof kMagic);
    appendLittleEndian(bookmark, kVersion);
    appendLittleEndian(bookmark, static_cast<std::uint64_t>(status.st_dev));
    appendLittleEndian(bookmark, static_cast<std::uint64_t>(status.st_ino));
    appendLittleEndian(bookmark, static_cast<std::uint32_t>(path.size()));
    bookmark.append(path.data(), path.size());
    return bookmark;
}

BookmarkIdentity bookmarkIdentity(const Data &bookmark) {
    const std::uint8_t *bytes = bookmark.bytes();
    if (bookmark.size() < kHeaderLength || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        readLittleEndian<std::uint16_t>(bytes + 4) != kVersion) {
        fail(EINVAL);
    }
    const auto pathLength = readLittleEndian<std::uint32_t>(bytes + 22);
    if (bookmark.size() - kHeaderLength != pathLength) {
        fail(EINVAL);
    }
    std::string path(reinterpret_cast<const char *>(bytes + kHeaderLength), pathLength);
    // A NUL would end the path that stat(2) sees before the one the URL names.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        fail(EINVAL);
    }
    return {std::move(path), readLittleEndian<std::uint64_t>(bytes + 6), readLittleEndian<std::uint64_t>(bytes + 14)};
}

ResolvedBookmark resolveBookmark(const Data &bookmark, URLBookmarkResolutionOptions) {
    const BookmarkIdentity identity = bookmarkIdentity(bookmark);
    URL url = URL::fileURL(identity.path);
    const struct stat status = statFollowingLinks(identity.path, url);
    const bool isStale = static_cast<std::uint64_t>(status.st_dev) != identity.device ||
                         static_cast<std::uint64_t>(status.st_ino) != identity.inode;
    return {std::move(url), isStale};
}

} // namespace foundation
