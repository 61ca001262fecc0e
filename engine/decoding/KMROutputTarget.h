#pragma once

#include "engine/KMRAudioEngine.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr char KMROutputTargetErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("OutputTarget");

enum class KMROutputTargetErrorCode : std::int64_t {
    fileNotFound = 0,
    inputOutput = 1,
};

// The byte sink the encoders write to: a seekable, positioned writer (and reader) over a file, over a
// growing block of memory or over a caller's fixed buffer. Operations that can fail answer false
// and, when the caller passes an error out-parameter, fill it; every failure of a target is a POSIX
// error. A target is driven by one thread at a time.
class KMROutputTarget {
public:
    // A file URL gives a file target, still closed; any other URL fails with EINVAL.
    static std::shared_ptr<KMROutputTarget> outputTargetForURL(const foundation::URL &url,
                                                               foundation::NSErrorPtr *error = nullptr);
    // A target over a growing block of memory.
    static std::shared_ptr<KMROutputTarget> dataOutputTarget();
    // A target over the caller's buffer of capacity bytes, which must outlive it.
    static std::shared_ptr<KMROutputTarget> outputTargetWithBuffer(void *buffer, std::int64_t capacity);

    explicit KMROutputTarget(std::optional<foundation::URL> url);
    virtual ~KMROutputTarget() = default;
    KMROutputTarget(const KMROutputTarget &) = delete;
    KMROutputTarget &operator=(const KMROutputTarget &) = delete;

    const std::optional<foundation::URL> &url() const noexcept { return url_; }
    // The bytes written so far, for targets that hold them; nothing for the others and once closed.
    virtual std::optional<foundation::Data> data() const { return std::nullopt; }

    virtual bool open(foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool close(foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool isOpen() const = 0;

    // Reads back up to length bytes from the position and advances it by the count read.
    virtual bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                           foundation::NSErrorPtr *error = nullptr) = 0;
    // Writes at the position, replacing what is there, and advances the position by the count
    // written.
    virtual bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                            foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const = 0;
    virtual bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const = 0;
    virtual bool supportsSeeking() const = 0;
    // Moves to an absolute offset; a negative offset fails with EINVAL.
    virtual bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool atEOF() const { return false; }

    // "<KMRFileOutputTarget 0x...: "name">", or "<KMRMutableDataOutputTarget 0x...>" without URL.
    std::string description() const;

    // A POSIX error with the code and, when the target has one, the URL.
    foundation::NSErrorPtr posixErrorWithCode(int code) const;

    // Typed writes. Each answers true only when every byte was written; a short write answers false
    // and leaves the error out-parameter as it was. The plain forms write host order.
    bool writeData(const foundation::Data &data, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt8(std::uint8_t ui8, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt16(std::uint16_t ui16, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt32(std::uint32_t ui32, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt64(std::uint64_t ui64, foundation::NSErrorPtr *error = nullptr);
    bool writeInt8(std::int8_t i8, foundation::NSErrorPtr *error = nullptr);
    bool writeInt16(std::int16_t i16, foundation::NSErrorPtr *error = nullptr);
    bool writeInt32(std::int32_t i32, foundation::NSErrorPtr *error = nullptr);
    bool writeInt64(std::int64_t i64, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt16BigEndian(std::uint16_t ui16, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt32BigEndian(std::uint32_t ui32, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt64BigEndian(std::uint64_t ui64, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt16LittleEndian(std::uint16_t ui16, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt32LittleEndian(std::uint32_t ui32, foundation::NSErrorPtr *error = nullptr);
    bool writeUInt64LittleEndian(std::uint64_t ui64, foundation::NSErrorPtr *error = nullptr);

private:
    bool writeExactly(const void *bytes, std::int64_t size, foundation::NSErrorPtr *error);

    std::optional<foundation::URL> url_;
};
