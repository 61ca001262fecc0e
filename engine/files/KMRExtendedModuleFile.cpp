/*
 * Hooks for XM modules on the read-only TagLib base: no content test, TagLib's XM reader for
 * properties and its generic tag, and a refusal for any write.
 */
#include "engine/files/KMRExtendedModuleFile.h"

#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include <taglib/xmfile.h>

bool KMRExtendedModuleFile::testFileHandle(foundation::FileHandle &, KMRTernaryTruthValue *formatIsSupported,
                                           foundation::NSErrorPtr *) {
    // The handle is never read, so choosing this class rests on the extension or a MIME hint.
    return answerUnknown(formatIsSupported);
}

const kmr::FileFormat &KMRExtendedModuleFile::format() const {
    static const kmr::FileFormat format{"Extended Module", "extended module", false};
    return format;
}

std::unique_ptr<TagLib::File> KMRExtendedModuleFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::XM::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRExtendedModuleFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::XM::File &>(tagLibFile);
    // tag() may be null; then the metadata is left as it was.
    if (const TagLib::Tag *tag = file.tag())
        addMetadataFromTagLibTag(metadata, tag);
}

bool KMRExtendedModuleFile::writeMetadata(foundation::NSErrorPtr *error) {
    return refuseWriting("Writing extended module metadata is not supported",
                         "Writing extended module metadata is not supported.", error);
}
