/*
 * Adapts True Audio files to the TagLib base class: a content test over a header read past any
 * leading ID3v2 tag, TagLib's True Audio file, bit depth and frame count as extra properties, and
 * ID3v1 and ID3v2 tags for metadata. The base class runs these hooks, and openFile builds the
 * TagLib file that each of the other hooks receives.
 */
#include "engine/files/KMRTrueAudioFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"

#include <taglib/trueaudiofile.h>

bool KMRTrueAudioFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                      foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRTrueAudioDetectionSize, true, &isTrueAudioHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMRTrueAudioFile::format() const {
    static const kmr::FileFormat format{"True Audio", "True Audio"};
    return format;
}

std::unique_ptr<TagLib::File> KMRTrueAudioFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::TrueAudio::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRTrueAudioFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // The cast holds because openFile built a True Audio file, and the base class calls this hook
    // only when audioProperties() is non-null.
    const auto *audio = static_cast<const TagLib::TrueAudio::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    kmr::addFrameLength(properties, std::uint32_t(audio->sampleFrames()));
}

void KMRTrueAudioFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::TrueAudio::File &>(tagLibFile);
    if (file.hasID3v1Tag())
        addMetadataFromTagLibID3v1Tag(metadata, file.ID3v1Tag());
    if (file.hasID3v2Tag())
        addMetadataFromTagLibID3v2Tag(metadata, file.ID3v2Tag());
}

bool KMRTrueAudioFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::TrueAudio::File &>(tagLibFile);
    // Only the ID3v2 tag is checked, as there is no APE tag here; false refuses the save before
    // any tag is touched.
    if (!kmr::tagsAreWhole(file, file.hasID3v2Tag(), nullptr))
        return false;
    if (file.hasID3v1Tag())
        kmr::setID3v1TagFromMetadata(&metadata, file.ID3v1Tag());
    // ID3v2Tag(true) creates the tag when the file has none, so the metadata always has an ID3v2
    // tag to go into, while ID3v1 is only updated where it already exists.
    kmr::setID3v2TagFromMetadata(&metadata, file.ID3v2Tag(true), true);
    return true;
}
