/*
 * Fits FLAC streams in Ogg into the writable TagLib file base through TagLib's Ogg FLAC file.
 * Beyond the base's properties it adds only bit depth. The Xiph comment is read when the file has
 * one. It is written on every call, and writeTags returns true without any check.
 */
#include "engine/files/KMROggFLACFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include <taglib/oggflacfile.h>

bool KMROggFLACFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                    foundation::NSErrorPtr *error) {
    // Base test with the Ogg FLAC detection size, false for the flag and isOggFLACHeader.
    return TagLibAudioFile::testFileHandle(fileHandle, KMROggFLACDetectionSize, false, &isOggFLACHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMROggFLACFile::format() const {
    static const kmr::FileFormat format{"Ogg FLAC", "Ogg FLAC"};
    return format;
}

std::unique_ptr<TagLib::File> KMROggFLACFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::Ogg::FLAC::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMROggFLACFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // An Ogg FLAC file reports TagLib's FLAC::Properties, which carry bits per sample.
    const auto *audio = static_cast<const TagLib::FLAC::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
}

void KMROggFLACFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::FLAC::File &>(tagLibFile);
    // A file without a comment adds nothing.
    if (const TagLib::Ogg::XiphComment *comment = file.tag())
        addMetadataFromTagLibXiphComment(metadata, comment);
}

bool KMROggFLACFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::Ogg::FLAC::File &>(tagLibFile);
    // No completeness check comes first, unlike the MP4 and APE writers.
    kmr::setXiphCommentFromMetadata(&metadata, file.tag(), true);
    return true;
}
