/*
 * Fits Opus streams in Ogg into the writable TagLib file base through TagLib's Opus file. There is
 * no property override, so only the base's properties are reported. The comment is read when
 * present and written on every call; writeTags always returns true.
 */
#include "engine/files/KMROggOpusFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include <taglib/opusfile.h>

bool KMROggOpusFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                    foundation::NSErrorPtr *error) {
    // Base test with the Opus detection size, false for the flag and isOggOpusHeader.
    return TagLibAudioFile::testFileHandle(fileHandle, KMROggOpusDetectionSize, false, &isOggOpusHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMROggOpusFile::format() const {
    static const kmr::FileFormat format{"Ogg Opus", "Ogg Opus"};
    return format;
}

std::unique_ptr<TagLib::File> KMROggOpusFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // Properties are read at Average accuracy; the caller owns the result.
    return std::make_unique<TagLib::Ogg::Opus::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMROggOpusFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::Opus::File &>(tagLibFile);
    // A file without a comment adds nothing.
    if (const TagLib::Ogg::XiphComment *comment = file.tag())
        addMetadataFromTagLibXiphComment(metadata, comment);
}

bool KMROggOpusFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::Opus::File &>(tagLibFile);
    // Writes straight into the parsed comment, with no completeness check first.
    kmr::setXiphCommentFromMetadata(&metadata, file.tag(), true);
    return true;
}
