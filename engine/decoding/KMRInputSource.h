#pragma once

#include "engine/KMRAudioEngine.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr char KMRInputSourceErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("InputSource");

enum class KMRInputSourceErrorCode : std::int64_t {
    fileNotFound = 0,
    inputOutput = 1,
    notSeekable = 2,
};

// Options of inputSourceForURL. With neither bit the file is read through a buffered stream; when
// both are set the mapping wins.
using KMRInputSourceFlags = std::uint32_t;
inline constexpr KMRInputSourceFlags KMRInputSourceFlagsMemoryMapFiles = 1U << 0;
inline constexpr KMRInputSourceFlags KMRInputSourceFlagsLoadFilesInMemory = 1U << 1;

// The byte stream every decoder reads from: a seekable, positioned reader over a file or over bytes
// in memory. Operations that can fail answer false (or nothing) and, when the caller passes an
// error out-parameter, fill it. A source is driven by one thread at a time.
class KMRInputSource {
public:
    // flags 0: a file source, still closed; KMRInputSourceFlagsMemoryMapFiles: the file mapped into
    // memory; KMRInputSourceFlagsLoadFilesInMemory: the whole file read into memory. The URL must be
    // a file URL.
    static std::shared_ptr<KMRInputSource> inputSourceForURL(const foundation::URL &url, KMRInputSourceFlags flags = 0,
                                                             foundation::NSErrorPtr *error = nullptr);
    // A source over the data, without URL.
    static std::shared_ptr<KMRInputSource> inputSourceWithData(foundation::Data data);
    // A source over a copy of the bytes; nothing when the copy cannot be made.
    static std::shared_ptr<KMRInputSource> inputSourceWithBytes(const void *bytes, std::int64_t length);
    // A source over the caller's bytes, which must outlive it; with freeWhenDone they are released
    // with free() when the source lets go of them.
    static std::shared_ptr<KMRInputSource> inputSourceWithBytesNoCopy(void *bytes, std::int64_t length,
                                                                      bool freeWhenDone);

    explicit KMRInputSource(std::optional<foundation::URL> url);
    virtual ~KMRInputSource() = default;
    KMRInputSource(const KMRInputSource &) = delete;
    KMRInputSource &operator=(const KMRInputSource &) = delete;

    const std::optional<foundation::URL> &url() const noexcept { return url_; }

    virtual bool open(foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool close(foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool isOpen() const = 0;

    // Reads up to length bytes at the position and advances it by the count read. Running into the
    // end is no failure: the answer is true with a smaller count, 0 at the end.
    virtual bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                           foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const = 0;
    virtual bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const = 0;
    virtual bool supportsSeeking() const = 0;
    // Moves to an absolute offset. An offset the source cannot stand at (a negative one, or one past
    // the end of bytes in memory) fails with EINVAL and leaves the position as it was.
    virtual bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) = 0;
    // Whether the position is at the end of the input.
    virtual bool atEOF() const { return false; }

    // "<KMRFileInputSource 0x...: "name">", or "<KMRDataInputSource 0x...>" without URL.
    std::string description() const;

    // A POSIX error with the code and, when the source has one, the URL.
    foundation::NSErrorPtr posixErrorWithCode(int code) const;

    // Typed reads. Each answers true only when exactly the integer's size was read; a short read
    // answers false and leaves the error out-parameter as it was. The plain forms read host order.
    bool readUInt8(std::uint8_t *ui8, foundation::NSErrorPtr *error = nullptr);
    bool readUInt16(std::uint16_t *ui16, foundation::NSErrorPtr *error = nullptr);
    bool readUInt32(std::uint32_t *ui32, foundation::NSErrorPtr *error = nullptr);
    bool readUInt64(std::uint64_t *ui64, foundation::NSErrorPtr *error = nullptr);
    bool readInt8(std::int8_t *i8, foundation::NSErrorPtr *error = nullptr);
    bool readInt16(std::int16_t *i16, foundation::NSErrorPtr *error = nullptr);
    bool readInt32(std::int32_t *i32, foundation::NSErrorPtr *error = nullptr);
    bool readInt64(std::int64_t *i64, foundation::NSErrorPtr *error = nullptr);
    bool readUInt16BigEndian(std::uint16_t *ui16, foundation::NSErrorPtr *error = nullptr);
    bool readUInt32BigEndian(std::uint32_t *ui32, foundation::NSErrorPtr *error = nullptr);
    bool readUInt64BigEndian(std::uint64_t *ui64, foundation::NSErrorPtr *error = nullptr);
    bool readUInt16LittleEndian(std::uint16_t *ui16, foundation::NSErrorPtr *error = nullptr);
    bool readUInt32LittleEndian(std::uint32_t *ui32, foundation::NSErrorPtr *error = nullptr);
    bool readUInt64LittleEndian(std::uint64_t *ui64, foundation::NSErrorPtr *error = nullptr);

    // Up to length bytes from the position: fewer at the end of the input.
    std::optional<foundation::Data> readDataOfLength(std::uint64_t length, foundation::NSErrorPtr *error = nullptr);

    // The first length bytes of the input, for format sniffing; with skipID3v2Tag, the first bytes
    // after an ID3v2 tag at the start. Fails with notSeekable on a source that cannot seek and with
    // EINVAL when fewer bytes are there. The position is left unchanged on success.
    std::optional<foundation::Data> readHeaderOfLength(std::uint64_t length, bool skipID3v2Tag,
                                                       foundation::NSErrorPtr *error = nullptr);

private:
    bool readExactly(void *value, std::int64_t size, foundation::NSErrorPtr *error);

    std::optional<foundation::URL> url_;
};
