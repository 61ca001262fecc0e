/*
 * Fits Speex streams in Ogg into the writable TagLib file base through TagLib's Speex file. Only
 * the base's properties are reported, since there is no property override. The comment is read
 * when the file has one. It is written on every call, and writeTags always returns true.
 */
#include "engine/files/KMROggSpeexFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include <taglib/speexfile.h>

bool KMROggSpeexFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                     foundation::NSErrorPtr *error) {
    // Base test with the Speex detection size, false for the flag and isOggSpeexHeader.
    return TagLibAudioFile::testFileHandle(fileHandle, KMROggSpeexDetectionSize, false, &isOggSpeexHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMROggSpeexFile::format() const {
    static const kmr::FileFormat format{"Ogg Speex", "Ogg Speex"};
    return format;
}

std::unique_ptr<TagLib::File> KMROggSpeexFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // Properties are read at Average accuracy; the caller owns the result.
    return std::make_unique<TagLib::Ogg::Speex::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMROggSpeexFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::Speex::File &>(tagLibFile);
    // A file without a comment adds nothing.
    if (const TagLib::Ogg::XiphComment *comment = file.tag())
        addMetadataFromTagLibXiphComment(metadata, comment);
}

bool KMROggSpeexFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::Speex::File &>(tagLibFile);
    // Writes into the parsed comment directly, with no completeness check first.
    kmr::setXiphCommentFromMetadata(&metadata, file.tag(), true);
    return true;
}
