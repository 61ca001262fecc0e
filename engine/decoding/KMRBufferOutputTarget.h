#pragma once

#include "engine/decoding/KMROutputTarget.h"

#include <cstdint>

// A target over a caller's buffer of fixed capacity, which it neither owns nor frees. Open from
// creation until closed. Reads and writes are cut short at the capacity; at the capacity itself they
// fail with EINVAL, as does a seek beyond it.
class KMRBufferOutputTarget final : public KMROutputTarget {
public:
    // The capacity must be above 0.
    KMRBufferOutputTarget(void *buffer, std::int64_t capacity);

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Forgets the buffer.
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return buffer_ != nullptr; }

    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                   foundation::NSErrorPtr *error = nullptr) override;
    bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                    foundation::NSErrorPtr *error = nullptr) override;
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const override;
    // The capacity, however much has been written.
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const override;
    bool supportsSeeking() const override { return true; }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) override;
    bool atEOF() const override { return pos_ == capacity_; }

private:
    // The count that fits between the position and the capacity; false with EINVAL when none does.
    bool roomAtPosition(std::int64_t length, std::uint64_t *count, foundation::NSErrorPtr *error) const;

    std::uint8_t *buffer_;
    std::uint64_t capacity_;
    std::uint64_t pos_ = 0;
};
