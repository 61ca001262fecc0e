/*
 * Fits ProTracker modules into the TagLib file base through TagLib's Mod file. No content test is
 * made: every handle gets an unknown answer. The generic tag is read when present. Any write is
 * refused with an error.
 */
#include "engine/files/KMRProTrackerModuleFile.h"

#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include <taglib/modfile.h>

bool KMRProTrackerModuleFile::testFileHandle(foundation::FileHandle &, KMRTernaryTruthValue *formatIsSupported,
                                             foundation::NSErrorPtr *) {
    // Neither the handle nor the error pointer is used; the answer comes from answerUnknown alone.
    return answerUnknown(formatIsSupported);
}

const kmr::FileFormat &KMRProTrackerModuleFile::format() const {
    // Unlike the stream formats, which give two fields, this format passes a third field, false.
    static const kmr::FileFormat format{"ProTracker Module", "ProTracker module", false};
    return format;
}

std::unique_ptr<TagLib::File> KMRProTrackerModuleFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::Mod::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRProTrackerModuleFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Mod::File &>(tagLibFile);
    // A file without a tag adds nothing.
    if (const TagLib::Tag *tag = file.tag())
        addMetadataFromTagLibTag(metadata, tag);
}

bool KMRProTrackerModuleFile::writeMetadata(foundation::NSErrorPtr *error) {
    // The two messages and error go to refuseWriting; its result is returned as is.
    return refuseWriting("Writing ProTracker module metadata is not supported",
                         "Writing ProTracker module metadata is not supported.", error);
}
