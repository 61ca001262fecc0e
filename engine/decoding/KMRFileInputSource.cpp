/*
 * Forwards each input-source call to a StdioFile opened read-only. The exception is the length,
 * which comes from the stat buffer that open fills.
 */
#include "engine/decoding/KMRFileInputSource.h"

#include "platform/foundation/Assertion.h"

KMRFileInputSource::KMRFileInputSource(foundation::URL url)
    : KMRInputSource(url), file_(&kmr::log::inputSource, std::move(url)) {}

bool KMRFileInputSource::open(foundation::NSErrorPtr *error) {
    // Passing filestats_ lets getLength and supportsSeeking answer from the file's state at
    // opening.
    return file_.open("r", &filestats_, error);
}

bool KMRFileInputSource::close(foundation::NSErrorPtr *error) {
    return file_.close(error);
}

bool KMRFileInputSource::readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                                   foundation::NSErrorPtr *error) {
    return file_.read(buffer, length, bytesRead, error);
}

bool KMRFileInputSource::getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const {
    return file_.getOffset(offset, error);
}

// This never fails and ignores error. Before the first open, filestats_ is all zero, so the length
// read is 0.
bool KMRFileInputSource::getLength(std::int64_t *length, foundation::NSErrorPtr *) const {
    NSParameterAssert(length != nullptr);
    *length = filestats_.st_size;
    return true;
}

bool KMRFileInputSource::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    return file_.seekToOffset(offset, error);
}
