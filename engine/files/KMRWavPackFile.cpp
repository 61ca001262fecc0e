/*
 * Adapts WavPack files to the TagLib base class: a content test over the file's first bytes,
 * TagLib's WavPack file, bit depth and frame count as extra properties, and ID3v1 and APE tags for
 * metadata. Writing checks an existing APE tag first, updates ID3v1 only where it exists and
 * writes the metadata into an APE tag, creating one when absent.
 */
#include "engine/files/KMRWavPackFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"

#include <taglib/wavpackfile.h>

bool KMRWavPackFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                    foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRWavPackDetectionSize, false, &isWavPackHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMRWavPackFile::format() const {
    static const kmr::FileFormat format{"WavPack", "WavPack"};
    return format;
}

std::unique_ptr<TagLib::File> KMRWavPackFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::WavPack::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRWavPackFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // The cast holds because openFile built a WavPack file, and the base class calls this only
    // with non-null audio properties.
    const auto *audio = static_cast<const TagLib::WavPack::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    kmr::addFrameLength(properties, std::uint32_t(audio->sampleFrames()));
}

void KMRWavPackFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::WavPack::File &>(tagLibFile);
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasAPETag())
        addMetadataFromTagLibAPETag(metadata, file.APETag());
}

bool KMRWavPackFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::WavPack::File &>(tagLibFile);
    // There is no ID3v2 check here; the APE tag is checked only when the file has one, so a file
    // without one passes.
    if (!kmr::tagsAreWhole(file, false, file.hasAPETag() ? file.APETag() : nullptr))
        return false;
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    // APETag(true) creates the tag when the file has none, so the metadata always has an APE tag
    // to go into.
    kmr::setAPETagFromMetadata(&metadata, file.APETag(true), true);
    return true;
}
