/*
 * Fits Scream Tracker 3 modules into the TagLib file base through TagLib's S3M file. No content
 * test is made, so every handle gets an unknown answer. The generic tag is read when present. Any
 * write is refused with an error.
 */
#include "engine/files/KMRScreamTracker3ModuleFile.h"

#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include <taglib/s3mfile.h>

bool KMRScreamTracker3ModuleFile::testFileHandle(foundation::FileHandle &, KMRTernaryTruthValue *formatIsSupported,
                                                 foundation::NSErrorPtr *) {
    // The handle and the error pointer go unused; answerUnknown alone gives the answer.
    return answerUnknown(formatIsSupported);
}

const kmr::FileFormat &KMRScreamTracker3ModuleFile::format() const {
    // Like the ProTracker format, this one passes a third field, false, which the stream formats
    // leave out.
    static const kmr::FileFormat format{"Scream Tracker 3 Module", "Scream Tracker 3 module", false};
    return format;
}

std::unique_ptr<TagLib::File> KMRScreamTracker3ModuleFile::openFile(TagLib::IOStream *stream,
                                                                    bool readProperties) const {
    return std::make_unique<TagLib::S3M::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRScreamTracker3ModuleFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::S3M::File &>(tagLibFile);
    // A file without a tag adds nothing.
    if (const TagLib::Tag *tag = file.tag())
        addMetadataFromTagLibTag(metadata, tag);
}

bool KMRScreamTracker3ModuleFile::writeMetadata(foundation::NSErrorPtr *error) {
    // The two messages and error go to refuseWriting; its result is returned unchanged.
    return refuseWriting("Writing Scream Tracker 3 module metadata is not supported",
                         "Writing Scream Tracker 3 module metadata is not supported.", error);
}
