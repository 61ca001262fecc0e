/*
 * Fits Monkey's Audio into the writable TagLib file base through TagLib's APE file. It adds bit
 * depth and frame count to the base's properties. Tags are read ID3v1 first, then APE. Writing is
 * refused unless tagsAreWhole passes. An existing ID3v1 tag is updated but none is added, while an
 * APE tag is created when missing.
 */
#include "engine/files/KMRMonkeysAudioFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"

#include <taglib/apefile.h>

bool KMRMonkeysAudioFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                         foundation::NSErrorPtr *error) {
    // Uses the APE detection size and header check. The flag is true here, where MP4 and the Ogg
    // types pass false.
    return TagLibAudioFile::testFileHandle(fileHandle, KMRAPEDetectionSize, true, &isAPEHeader, formatIsSupported,
                                           error);
}

const kmr::FileFormat &KMRMonkeysAudioFile::format() const {
    static const kmr::FileFormat format{"Monkey's Audio", "Monkey's Audio"};
    return format;
}

std::unique_ptr<TagLib::File> KMRMonkeysAudioFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::APE::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRMonkeysAudioFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    const auto *audio = static_cast<const TagLib::APE::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    // The sample frame count is converted to 32 bits for addFrameLength.
    kmr::addFrameLength(properties, std::uint32_t(audio->sampleFrames()));
}

void KMRMonkeysAudioFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::APE::File &>(tagLibFile);
    // ID3v1 is read before APE; where both hold a field, the add functions decide which value
    // stays.
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasAPETag())
        addMetadataFromTagLibAPETag(metadata, file.APETag());
}

bool KMRMonkeysAudioFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::APE::File &>(tagLibFile);
    // tagsAreWhole gets the APE tag, or null when there is none. A false result refuses the write
    // before either tag changes.
    if (!kmr::tagsAreWhole(file, false, file.hasAPETag() ? file.APETag() : nullptr))
        return false;
    // An ID3v1 tag is only kept up to date, never added.
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    // APETag(true) creates the APE tag if the file has none, so one exists after every accepted
    // write.
    kmr::setAPETagFromMetadata(&metadata, file.APETag(true), true);
    return true;
}
