#pragma once

#include "engine/decoding/KMRInputSource.h"

#include <taglib/tiostream.h>

namespace kmr::tl {

// The engine's reader over a TagLib stream, so that a decoder's search looks at the very bytes that a
// TagLib file object on the stream is about to read. It reads and moves the stream's position, nothing
// more: the stream's owner opens and closes it. A failing read of the stream looks like the end of the
// data here; kmr::tl::FileStream logs and records such a failure itself.
class StreamInputSource final : public KMRInputSource {
public:
    explicit StreamInputSource(TagLib::IOStream &stream) : KMRInputSource(std::nullopt), stream_(stream) {}

    // Whether the stream is open.
    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Leaves the stream open for its owner.
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return stream_.isOpen(); }

    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                   foundation::NSErrorPtr *error = nullptr) override;
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const override;
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const override;
    bool supportsSeeking() const override { return true; }
    // Any offset from 0 on, as in a file; a negative one fails with EINVAL and leaves the stream as it
    // was (a kmr::tl::FileStream would record it as a failure).
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) override;

private:
    TagLib::IOStream &stream_;
};

} // namespace kmr::tl
