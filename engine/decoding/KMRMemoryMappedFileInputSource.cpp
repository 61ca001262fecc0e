#include "engine/decoding/KMRMemoryMappedFileInputSource.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Maps the whole file read-only; 0 on success, else the errno value (EINVAL for anything but a regular
// file). An empty file needs no mapping.
int mapFile(const std::string &path, KMRDataInputSource::Storage &storage) {
    struct stat stats {};
    const int fd = foundation::openRegularFile(path.c_str(), O_RDONLY, &stats);
    if (fd == -1)
        return errno;

    const auto length = static_cast<std::size_t>(stats.st_size);
    if (length == 0) {
        ::close(fd);
        storage.owner = std::make_shared<const foundation::Data>();
        return 0;
    }
    void *mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    const int code = errno;
    ::close(fd); // the mapping keeps the file
    if (mapping == MAP_FAILED)
        return code;
    try {
        storage.owner = std::shared_ptr<const void>(
            mapping, [length](const void *bytes) { munmap(const_cast<void *>(bytes), length); });
    } catch (const std::bad_alloc &) {
        munmap(mapping, length);
        return ENOMEM;
    }
    storage.bytes = static_cast<const std::uint8_t *>(mapping);
    storage.length = length;
    return 0;
}

} // namespace

std::shared_ptr<KMRMemoryMappedFileInputSource>
KMRMemoryMappedFileInputSource::initWithURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    NSParameterAssert(url.isFileURL());
    Storage storage;
    if (const int code = mapFile(url.path(), storage); code != 0) {
        kmr::log::inputSource().error("Error mapping file: %{public}s (%d)", std::strerror(code), code);
        if (error)
            *error = foundation::posixError(code, url);
        return nullptr;
    }
    return std::make_shared<KMRMemoryMappedFileInputSource>(std::move(storage), url);
}

KMRMemoryMappedFileInputSource::KMRMemoryMappedFileInputSource(Storage storage, foundation::URL url)
    : KMRDataInputSource(std::move(storage), std::move(url)) {}
