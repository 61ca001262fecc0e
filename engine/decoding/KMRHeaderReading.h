#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/FileHandle.h"
#include "platform/foundation/NSError.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kmr {

// What a header read needs of the handle it reads: its offset, absolute seeks, a read of up to a
// number of bytes, and the error for a header shorter than asked for.
struct HeaderReadOperations {
    std::function<bool(std::int64_t *offset, foundation::NSErrorPtr *error)> getOffset;
    std::function<bool(std::int64_t offset, foundation::NSErrorPtr *error)> seekToOffset;
    std::function<std::optional<foundation::Data>(std::uint64_t length, foundation::NSErrorPtr *error)> readData;
    std::function<foundation::NSErrorPtr()> shortReadError;
};

// The header read of the content tests, for input sources and file handles alike: notes the offset,
// reads length bytes from the start of the input (after an ID3v2 tag there when skipID3v2Tag is set;
// a probe that cannot be read counts as no tag) and seeks back to the noted offset. Fewer bytes than
// length fail with the handle's short-read error. After a failure the offset is wherever the failed
// step left it. length must be above 0.
std::optional<foundation::Data> readHeader(const HeaderReadOperations &operations, std::uint64_t length,
                                           bool skipID3v2Tag, foundation::NSErrorPtr *error);

} // namespace kmr

// The header read of the audio files' format tests, on an open file handle: the first length bytes
// of the file (after an ID3v2 tag when skipID3v2Tag is set), with the handle's offset put back on
// success. Fewer bytes than length fail with EINVAL (no user info). After a failure the offset is
// wherever the failed step left it; the next call seeks to the start itself, so one handle serves
// the tests of every format in turn. length must be above 0.
std::optional<foundation::Data> readHeaderOfLength(foundation::FileHandle &fileHandle, std::uint64_t length,
                                                   bool skipID3v2Tag, foundation::NSErrorPtr *error = nullptr);
