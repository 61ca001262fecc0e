#pragma once

#include "engine/decoding/KMRInputSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A reader of bytes in memory, open from creation until closed; a closed source cannot be opened
// again.
class KMRDataInputSource : public KMRInputSource {
public:
    // Bytes in memory together with the object that keeps them alive (a Data object, a mapping of a
    // file, a caller's block).
    struct Storage {
        const std::uint8_t *bytes = nullptr;
        std::size_t length = 0;
        std::shared_ptr<const void> owner;
    };

    explicit KMRDataInputSource(foundation::Data data, std::optional<foundation::URL> url = std::nullopt);
    KMRDataInputSource(Storage storage, std::optional<foundation::URL> url);

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Lets go of the bytes.
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return storage_.owner != nullptr; }

    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                   foundation::NSErrorPtr *error = nullptr) override;
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const override;
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const override;
    bool supportsSeeking() const override { return true; }
    // Any offset from 0 to the length; others fail with EINVAL.
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) override;
    bool atEOF() const override { return pos_ == storage_.length; }

private:
    Storage storage_;
    std::uint64_t pos_ = 0;
};
