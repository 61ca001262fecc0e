#include "engine/decoding/KMROutputTarget.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRBufferOutputTarget.h"
#include "engine/decoding/KMRFileOutputTarget.h"
#include "engine/decoding/KMRMutableDataOutputTarget.h"
#include "platform/foundation/Assertion.h"

#include <bit>
#include <cerrno>

namespace {

[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMROutputTargetErrorDomain,
                                   {
                                       {0, "The requested file was not found."},
                                       {1, "An input/output error occurred."},
                                   }),
     true);

} // namespace

std::shared_ptr<KMROutputTarget> KMROutputTarget::outputTargetForURL(const foundation::URL &url,
                                                                     foundation::NSErrorPtr *error) {
    if (!url.isFileURL()) {
        if (error)
            *error = foundation::posixError(EINVAL, url);
        return nullptr;
    }
    return std::make_shared<KMRFileOutputTarget>(url);
}

std::shared_ptr<KMROutputTarget> KMROutputTarget::dataOutputTarget() {
    return std::make_shared<KMRMutableDataOutputTarget>();
}

std::shared_ptr<KMROutputTarget> KMROutputTarget::outputTargetWithBuffer(void *buffer, std::int64_t capacity) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(capacity >= 0);
    return std::make_shared<KMRBufferOutputTarget>(buffer, capacity);
}

KMROutputTarget::KMROutputTarget(std::optional<foundation::URL> url) : url_(std::move(url)) {}

std::string KMROutputTarget::description() const {
    return kmr::describeObject(typeid(*this), this, url_);
}

foundation::NSErrorPtr KMROutputTarget::posixErrorWithCode(int code) const {
    return foundation::posixError(code, url_);
}

bool KMROutputTarget::writeExactly(const void *bytes, std::int64_t size, foundation::NSErrorPtr *error) {
    std::int64_t bytesWritten = 0;
    return writeBytes(bytes, size, &bytesWritten, error) && bytesWritten == size;
}

bool KMROutputTarget::writeData(const foundation::Data &data, foundation::NSErrorPtr *error) {
    // Empty data may have no bytes to point at; writing nothing always succeeds.
    if (data.empty())
        return true;
    return writeExactly(data.bytes(), static_cast<std::int64_t>(data.size()), error);
}

bool KMROutputTarget::writeUInt8(std::uint8_t ui8, foundation::NSErrorPtr *error) {
    return writeExactly(&ui8, sizeof ui8, error);
}

bool KMROutputTarget::writeUInt16(std::uint16_t ui16, foundation::NSErrorPtr *error) {
    return writeExactly(&ui16, sizeof ui16, error);
}

bool KMROutputTarget::writeUInt32(std::uint32_t ui32, foundation::NSErrorPtr *error) {
    return writeExactly(&ui32, sizeof ui32, error);
}

bool KMROutputTarget::writeUInt64(std::uint64_t ui64, foundation::NSErrorPtr *error) {
    return writeExactly(&ui64, sizeof ui64, error);
}

bool KMROutputTarget::writeInt8(std::int8_t i8, foundation::NSErrorPtr *error) {
    return writeUInt8(static_cast<std::uint8_t>(i8), error);
}

bool KMROutputTarget::writeInt16(std::int16_t i16, foundation::NSErrorPtr *error) {
    return writeUInt16(static_cast<std::uint16_t>(i16), error);
}

bool KMROutputTarget::writeInt32(std::int32_t i32, foundation::NSErrorPtr *error) {
    return writeUInt32(static_cast<std::uint32_t>(i32), error);
}

bool KMROutputTarget::writeInt64(std::int64_t i64, foundation::NSErrorPtr *error) {
    return writeUInt64(static_cast<std::uint64_t>(i64), error);
}

bool KMROutputTarget::writeUInt16BigEndian(std::uint16_t ui16, foundation::NSErrorPtr *error) {
    return writeUInt16(__builtin_bswap16(ui16), error);
}

bool KMROutputTarget::writeUInt32BigEndian(std::uint32_t ui32, foundation::NSErrorPtr *error) {
    return writeUInt32(__builtin_bswap32(ui32), error);
}

bool KMROutputTarget::writeUInt64BigEndian(std::uint64_t ui64, foundation::NSErrorPtr *error) {
    return writeUInt64(__builtin_bswap64(ui64), error);
}

// The host is little-endian, so the little-endian writes are the host-order writes.
static_assert(std::endian::native == std::endian::little);

bool KMROutputTarget::writeUInt16LittleEndian(std::uint16_t ui16, foundation::NSErrorPtr *error) {
    return writeUInt16(ui16, error);
}

bool KMROutputTarget::writeUInt32LittleEndian(std::uint32_t ui32, foundation::NSErrorPtr *error) {
    return writeUInt32(ui32, error);
}

bool KMROutputTarget::writeUInt64LittleEndian(std::uint64_t ui64, foundation::NSErrorPtr *error) {
    return writeUInt64(ui64, error);
}
