/*
 * Wraps a growing memory target so that opens, closes, reads, writes, offsets and lengths go
 * straight through to it, while every seek fails with ESPIPE and adds one to a counter. Tests read
 * seeks() to learn how often a writer tried to move, and data() to get the bytes it wrote anyway.
 */
#pragma once

#include "engine/decoding/KMROutputTarget.h"

#include <cerrno>
#include <cstdint>
#include <memory>

namespace encoder_tests {

// A growing memory target that cannot move: every seek fails with ESPIPE, as on a pipe, and is
// counted. What was written stays readable through data().
class SeekFailingTarget final : public KMROutputTarget {
public:
    // The base is built with an empty optional; all I/O is forwarded to inner_ instead.
    SeekFailingTarget() : KMROutputTarget(std::nullopt) {}

    int seeks() const noexcept { return seeks_; }

    std::optional<foundation::Data> data() const override { return inner_->data(); }
    bool open(foundation::NSErrorPtr *error) override { return inner_->open(error); }
    bool close(foundation::NSErrorPtr *error) override { return inner_->close(error); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) override {
        return inner_->readBytes(buffer, length, bytesRead, error);
    }
    bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                    foundation::NSErrorPtr *error) override {
        return inner_->writeBytes(buffer, length, bytesWritten, error);
    }
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const override {
        return inner_->getOffset(offset, error);
    }
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const override {
        return inner_->getLength(length, error);
    }
    // A writer that asks first is told no; one that seeks anyway reaches seekToOffset below, which
    // still fails and is counted.
    bool supportsSeeking() const override { return false; }
    bool seekToOffset(std::int64_t, foundation::NSErrorPtr *error) override {
        ++seeks_;
        if (error)
            *error = posixErrorWithCode(ESPIPE);
        return false;
    }

private:
    // Each instance makes its own data target, so nothing written is shared between instances.
    std::shared_ptr<KMROutputTarget> inner_ = KMROutputTarget::dataOutputTarget();
    int seeks_ = 0;
};

} // namespace encoder_tests
