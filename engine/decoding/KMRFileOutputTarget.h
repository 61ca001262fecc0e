#pragma once

#include "engine/decoding/KMROutputTarget.h"
#include "engine/decoding/StdioFile.h"

// A file written (and read back) through C standard I/O; created closed. Opening creates the file
// or empties it.
class KMRFileOutputTarget final : public KMROutputTarget {
public:
    explicit KMRFileOutputTarget(foundation::URL url);

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return file_.isOpen(); }

    // Operations on a closed target fail with EBADF.
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                   foundation::NSErrorPtr *error = nullptr) override;
    bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                    foundation::NSErrorPtr *error = nullptr) override;
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const override;
    // The file's current length, found by seeking to its end and back.
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const override;
    bool supportsSeeking() const override { return true; }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) override;
    bool atEOF() const override { return file_.atEOF(); }

private:
    kmr::StdioFile file_;
};
