/*
 * Fits Vorbis streams in Ogg into the writable TagLib file base through TagLib's Vorbis file. No
 * property override exists, so the base's properties are all that is reported. The comment is read
 * when the file has one. It is written on every call, and writeTags returns true without checking
 * anything.
 */
#include "engine/files/KMROggVorbisFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include <taglib/vorbisfile.h>

bool KMROggVorbisFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                      foundation::NSErrorPtr *error) {
    // Base test with the Vorbis detection size, false for the flag and isOggVorbisHeader.
    return TagLibAudioFile::testFileHandle(fileHandle, KMROggVorbisDetectionSize, false, &isOggVorbisHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMROggVorbisFile::format() const {
    static const kmr::FileFormat format{"Ogg Vorbis", "Ogg Vorbis"};
    return format;
}

std::unique_ptr<TagLib::File> KMROggVorbisFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // Properties are read at Average accuracy; the caller owns the result.
    return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMROggVorbisFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::Vorbis::File &>(tagLibFile);
    // A file without a comment adds nothing.
    if (const TagLib::Ogg::XiphComment *comment = file.tag())
        addMetadataFromTagLibXiphComment(metadata, comment);
}

bool KMROggVorbisFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::Vorbis::File &>(tagLibFile);
    // Writes into the parsed comment directly, with no completeness check first.
    kmr::setXiphCommentFromMetadata(&metadata, file.tag(), true);
    return true;
}
