/*
 * Forwards each output-target call to a StdioFile that it opens for update, so the bytes written
 * can be read back through the same stream.
 */
#include "engine/decoding/KMRFileOutputTarget.h"

KMRFileOutputTarget::KMRFileOutputTarget(foundation::URL url)
    : KMROutputTarget(url), file_(&kmr::log::outputTarget, std::move(url)) {}

bool KMRFileOutputTarget::open(foundation::NSErrorPtr *error) {
    // "w+" creates or truncates the file and allows both reads and writes. No stat buffer is
    // taken, since the length is asked of the file each time.
    return file_.open("w+", nullptr, error);
}

bool KMRFileOutputTarget::close(foundation::NSErrorPtr *error) {
    return file_.close(error);
}

bool KMRFileOutputTarget::readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                                    foundation::NSErrorPtr *error) {
    return file_.read(buffer, length, bytesRead, error);
}

bool KMRFileOutputTarget::writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                                     foundation::NSErrorPtr *error) {
    return file_.write(buffer, length, bytesWritten, error);
}

bool KMRFileOutputTarget::getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const {
    return file_.getOffset(offset, error);
}

bool KMRFileOutputTarget::getLength(std::int64_t *length, foundation::NSErrorPtr *error) const {
    // Unlike the input source's length, this reflects the bytes written since opening.
    return file_.getLength(length, error);
}

bool KMRFileOutputTarget::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    return file_.seekToOffset(offset, error);
}
