/*
 * Hooks for Impulse Tracker modules on the read-only TagLib base: no content test, TagLib's IT
 * reader for properties and its generic tag, and a refusal for any write.
 */
#include "engine/files/KMRImpulseTrackerModuleFile.h"

#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include <taglib/itfile.h>

bool KMRImpulseTrackerModuleFile::testFileHandle(foundation::FileHandle &, KMRTernaryTruthValue *formatIsSupported,
                                                 foundation::NSErrorPtr *) {
    // Answers unknown without reading the handle, so choosing this class rests on the extension or
    // a MIME hint.
    return answerUnknown(formatIsSupported);
}

const kmr::FileFormat &KMRImpulseTrackerModuleFile::format() const {
    static const kmr::FileFormat format{"Impulse Tracker Module", "Impulse Tracker module", false};
    return format;
}

std::unique_ptr<TagLib::File> KMRImpulseTrackerModuleFile::openFile(TagLib::IOStream *stream,
                                                                    bool readProperties) const {
    return std::make_unique<TagLib::IT::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRImpulseTrackerModuleFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::IT::File &>(tagLibFile);
    // A null tag leaves the metadata untouched.
    if (const TagLib::Tag *tag = file.tag())
        addMetadataFromTagLibTag(metadata, tag);
}

// No TagLib write is attempted; refuseWriting supplies the result and the error.
bool KMRImpulseTrackerModuleFile::writeMetadata(foundation::NSErrorPtr *error) {
    return refuseWriting("Writing Impulse Tracker module metadata is not supported",
                         "Writing Impulse Tracker module metadata is not supported.", error);
}
