#include "engine/decoding/KMRInputSource.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRDataInputSource.h"
#include "engine/decoding/KMRFileContentsInputSource.h"
#include "engine/decoding/KMRFileInputSource.h"
#include "engine/decoding/KMRHeaderReading.h"
#include "engine/decoding/KMRInputSourceTesting.h"
#include "engine/decoding/KMRMemoryMappedFileInputSource.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRInputSourceErrorDomain,
                                   {
                                       {0, "The requested file was not found."},
                                       {1, "An input/output error occurred."},
                                       {2, "The input does not support seeking."},
                                   }),
     true);

// Large reads fill their buffer in steps, so that a length taken from a damaged file costs memory
// only for bytes that are really there.
constexpr std::uint64_t kReadStep = 1U << 20;

// The tests' wrapper of inputSourceForURL's sources, and its lock.
std::mutex wrapperMutex;
kmr::testing::InputSourceWrapper installedWrapper;

std::shared_ptr<KMRInputSource> wrappedForTesting(std::shared_ptr<KMRInputSource> inputSource) {
    const std::lock_guard lock(wrapperMutex);
    return installedWrapper && inputSource ? installedWrapper(std::move(inputSource)) : inputSource;
}

} // namespace

void kmr::testing::setInputSourceForURLWrapper(InputSourceWrapper wrapper) {
    const std::lock_guard lock(wrapperMutex);
    installedWrapper = std::move(wrapper);
}

std::shared_ptr<KMRInputSource> KMRInputSource::inputSourceForURL(const foundation::URL &url, KMRInputSourceFlags flags,
                                                                  foundation::NSErrorPtr *error) {
    NSParameterAssert(url.isFileURL());
    if (flags & KMRInputSourceFlagsMemoryMapFiles)
        return wrappedForTesting(KMRMemoryMappedFileInputSource::initWithURL(url, error));
    if (flags & KMRInputSourceFlagsLoadFilesInMemory)
        return wrappedForTesting(KMRFileContentsInputSource::initWithContentsOfURL(url, error));
    return wrappedForTesting(std::make_shared<KMRFileInputSource>(url));
}

std::shared_ptr<KMRInputSource> KMRInputSource::inputSourceWithData(foundation::Data data) {
    return std::make_shared<KMRDataInputSource>(std::move(data));
}

std::shared_ptr<KMRInputSource> KMRInputSource::inputSourceWithBytes(const void *bytes, std::int64_t length) {
    NSParameterAssert(bytes != nullptr);
    NSParameterAssert(length >= 0);
    try {
        return inputSourceWithData(foundation::Data(bytes, static_cast<std::size_t>(length)));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

std::shared_ptr<KMRInputSource> KMRInputSource::inputSourceWithBytesNoCopy(void *bytes, std::int64_t length,
                                                                           bool freeWhenDone) {
    NSParameterAssert(bytes != nullptr);
    NSParameterAssert(length >= 0);
    try {
        KMRDataInputSource::Storage storage;
        storage.bytes = static_cast<const std::uint8_t *>(bytes);
        storage.length = static_cast<std::size_t>(length);
        if (freeWhenDone)
            storage.owner =
                std::shared_ptr<const void>(bytes, [](const void *block) { std::free(const_cast<void *>(block)); });
        else
            storage.owner = std::shared_ptr<const void>(bytes, [](const void *) {});
        return std::make_shared<KMRDataInputSource>(std::move(storage), std::nullopt);
    } catch (const std::bad_alloc &) {
        if (freeWhenDone)
            std::free(bytes);
        return nullptr;
    }
}

KMRInputSource::KMRInputSource(std::optional<foundation::URL> url) : url_(std::move(url)) {}

std::string KMRInputSource::description() const {
    return kmr::describeObject(typeid(*this), this, url_);
}

foundation::NSErrorPtr KMRInputSource::posixErrorWithCode(int code) const {
    return foundation::posixError(code, url_);
}

bool KMRInputSource::readExactly(void *value, std::int64_t size, foundation::NSErrorPtr *error) {
    std::int64_t bytesRead = 0;
    return readBytes(value, size, &bytesRead, error) && bytesRead == size;
}

bool KMRInputSource::readUInt8(std::uint8_t *ui8, foundation::NSErrorPtr *error) {
    return readExactly(ui8, sizeof *ui8, error);
}

bool KMRInputSource::readUInt16(std::uint16_t *ui16, foundation::NSErrorPtr *error) {
    return readExactly(ui16, sizeof *ui16, error);
}

bool KMRInputSource::readUInt32(std::uint32_t *ui32, foundation::NSErrorPtr *error) {
    return readExactly(ui32, sizeof *ui32, error);
}

bool KMRInputSource::readUInt64(std::uint64_t *ui64, foundation::NSErrorPtr *error) {
    return readExactly(ui64, sizeof *ui64, error);
}

bool KMRInputSource::readInt8(std::int8_t *i8, foundation::NSErrorPtr *error) {
    return readExactly(i8, sizeof *i8, error);
}

bool KMRInputSource::readInt16(std::int16_t *i16, foundation::NSErrorPtr *error) {
    return readExactly(i16, sizeof *i16, error);
}

bool KMRInputSource::readInt32(std::int32_t *i32, foundation::NSErrorPtr *error) {
    return readExactly(i32, sizeof *i32, error);
}

bool KMRInputSource::readInt64(std::int64_t *i64, foundation::NSErrorPtr *error) {
    return readExactly(i64, sizeof *i64, error);
}

bool KMRInputSource::readUInt16BigEndian(std::uint16_t *ui16, foundation::NSErrorPtr *error) {
    NSParameterAssert(ui16 != nullptr);
    if (!readUInt16(ui16, error))
        return false;
    *ui16 = __builtin_bswap16(*ui16);
    return true;
}

bool KMRInputSource::readUInt32BigEndian(std::uint32_t *ui32, foundation::NSErrorPtr *error) {
    NSParameterAssert(ui32 != nullptr);
    if (!readUInt32(ui32, error))
        return false;
    *ui32 = __builtin_bswap32(*ui32);
    return true;
}

bool KMRInputSource::readUInt64BigEndian(std::uint64_t *ui64, foundation::NSErrorPtr *error) {
    NSParameterAssert(ui64 != nullptr);
    if (!readUInt64(ui64, error))
        return false;
    *ui64 = __builtin_bswap64(*ui64);
    return true;
}

// The host is little-endian, so the little-endian reads are the host-order reads.
static_assert(std::endian::native == std::endian::little);

bool KMRInputSource::readUInt16LittleEndian(std::uint16_t *ui16, foundation::NSErrorPtr *error) {
    NSParameterAssert(ui16 != nullptr);
    return readUInt16(ui16, error);
}

bool KMRInputSource::readUInt32LittleEndian(std::uint32_t *ui32, foundation::NSErrorPtr *error) {
    NSParameterAssert(ui32 != nullptr);
    return readUInt32(ui32, error);
}

bool KMRInputSource::readUInt64LittleEndian(std::uint64_t *ui64, foundation::NSErrorPtr *error) {
    NSParameterAssert(ui64 != nullptr);
    return readUInt64(ui64, error);
}

std::optional<foundation::Data> KMRInputSource::readDataOfLength(std::uint64_t length, foundation::NSErrorPtr *error) {
    foundation::Data data;
    try {
        std::uint64_t total = 0;
        while (total < length) {
            const std::uint64_t step = std::min(length - total, kReadStep);
            data.resize(total + step);
            std::int64_t bytesRead = 0;
            if (!readBytes(data.mutableBytes() + total, static_cast<std::int64_t>(step), &bytesRead, error))
                return std::nullopt;
            total += static_cast<std::uint64_t>(bytesRead);
            if (static_cast<std::uint64_t>(bytesRead) < step)
                break;
        }
        data.resize(total);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = foundation::posixError(ENOMEM);
        return std::nullopt;
    }
    return data;
}

std::optional<foundation::Data> KMRInputSource::readHeaderOfLength(std::uint64_t length, bool skipID3v2Tag,
                                                                   foundation::NSErrorPtr *error) {
    NSParameterAssert(length > 0);
    if (!supportsSeeking()) {
        if (error) {
            foundation::Dictionary userInfo;
            if (url_)
                userInfo[foundation::NSURLErrorKey] = *url_;
            *error = foundation::NSError::make(KMRInputSourceErrorDomain,
                                               static_cast<std::int64_t>(KMRInputSourceErrorCode::notSeekable),
                                               std::move(userInfo));
        }
        return std::nullopt;
    }
    kmr::HeaderReadOperations operations{
        .getOffset = [this](std::int64_t *offset, foundation::NSErrorPtr *e) { return getOffset(offset, e); },
        .seekToOffset = [this](std::int64_t offset, foundation::NSErrorPtr *e) { return seekToOffset(offset, e); },
        .readData = [this](std::uint64_t count, foundation::NSErrorPtr *e) { return readDataOfLength(count, e); },
        .shortReadError = [this] { return posixErrorWithCode(EINVAL); },
    };
    return kmr::readHeader(operations, length, skipID3v2Tag, error);
}
