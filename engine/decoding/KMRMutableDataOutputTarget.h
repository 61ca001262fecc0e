#pragma once

#include "engine/decoding/KMROutputTarget.h"

#include <cstdint>
#include <optional>

// A target over a block of memory that grows as it is written. Open from creation until closed;
// closing releases the bytes, so take them with data() first.
class KMRMutableDataOutputTarget final : public KMROutputTarget {
public:
    KMRMutableDataOutputTarget();

    std::optional<foundation::Data> data() const override { return data_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return data_.has_value(); }

    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                   foundation::NSErrorPtr *error = nullptr) override;
    // Extends the data where the write runs past its end; fails only when memory runs out (ENOMEM).
    bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                    foundation::NSErrorPtr *error = nullptr) override;
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const override;
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const override;
    bool supportsSeeking() const override { return true; }
    // A seek past the end first extends the data with zero bytes up to exactly the offset.
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) override;
    bool atEOF() const override { return data_ && pos_ == data_->size(); }

private:
    // Makes the data at least length bytes long; false with ENOMEM when memory runs out.
    bool extendTo(std::uint64_t length, foundation::NSErrorPtr *error);

    std::optional<foundation::Data> data_;
    std::uint64_t pos_ = 0;
};
