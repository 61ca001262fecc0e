#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/StdioFile.h"

#include <sys/stat.h>

// A buffered reader of a file through C standard I/O; created closed.
class KMRFileInputSource final : public KMRInputSource {
public:
    explicit KMRFileInputSource(foundation::URL url);

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;
    bool isOpen() const override { return file_.isOpen(); }

    // Operations on a closed source fail with EBADF.
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                   foundation::NSErrorPtr *error = nullptr) override;
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error = nullptr) const override;
    // The size of the file when it was opened.
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error = nullptr) const override;
    // Only regular files seek; pipes, devices and sockets do not.
    bool supportsSeeking() const override { return S_ISREG(filestats_.st_mode); }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error = nullptr) override;
    // Turns true once a read ran into the end of the file.
    bool atEOF() const override { return file_.atEOF(); }

private:
    struct stat filestats_ {};
    kmr::StdioFile file_;
};
