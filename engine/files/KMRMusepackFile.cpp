#include "engine/files/KMRMusepackFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"

#include <taglib/mpcfile.h>

bool KMRMusepackFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                     foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRMusepackDetectionSize, true, &isMusepackHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMRMusepackFile::format() const {
    static const kmr::FileFormat format{"Musepack", "Musepack"};
    return format;
}

std::unique_ptr<TagLib::File> KMRMusepackFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::MPC::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

bool KMRMusepackFile::hasAudioStream(const TagLib::File &file) const {
    const auto *audio = static_cast<const TagLib::MPC::Properties *>(file.audioProperties());
    return TagLibAudioFile::hasAudioStream(file) && (audio->mpcVersion() == 7 || audio->mpcVersion() == 8);
}

void KMRMusepackFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    const auto *audio = static_cast<const TagLib::MPC::Properties *>(file.audioProperties());
    kmr::addFrameLength(properties, std::uint64_t(audio->sampleFrames()));
}

void KMRMusepackFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MPC::File &>(tagLibFile);
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasAPETag())
        addMetadataFromTagLibAPETag(metadata, file.APETag());
}

bool KMRMusepackFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::MPC::File &>(tagLibFile);
    if (!kmr::tagsAreWhole(file, false, file.hasAPETag() ? file.APETag() : nullptr))
        return false;
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    kmr::setAPETagFromMetadata(&metadata, file.APETag(true), true);
    return true;
}
