/*
 * Adapts WAVE files to the TagLib base class: a content test over the file's first bytes, TagLib's
 * RIFF WAV file, bit depth and frame count as extra properties, and the INFO list and ID3v2 tag
 * for metadata.
 */
#include "engine/files/KMRWAVEFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include <taglib/wavfile.h>

bool KMRWAVEFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                 foundation::NSErrorPtr *error) {
    // false: the header is read from the file's first byte, not past a leading ID3v2 tag.
    return TagLibAudioFile::testFileHandle(fileHandle, KMRWAVEDetectionSize, false, &isWAVEHeader, formatIsSupported,
                                           error);
}

const kmr::FileFormat &KMRWAVEFile::format() const {
    static const kmr::FileFormat format{"WAVE", "WAVE"};
    return format;
}

std::unique_ptr<TagLib::File> KMRWAVEFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::RIFF::WAV::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRWAVEFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // The cast holds because openFile built a RIFF WAV file, and the base class calls this hook
    // only with non-null audio properties.
    const auto *audio = static_cast<const TagLib::RIFF::WAV::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    kmr::addFrameLength(properties, std::uint32_t(audio->sampleFrames()));
}

void KMRWAVEFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::RIFF::WAV::File &>(tagLibFile);
    // The INFO list is read before the ID3v2 tag; a file with neither adds nothing to the fresh
    // metadata the base class passes in.
    if (file.hasInfoTag())
        addMetadataFromTagLibTag(metadata, file.InfoTag());
    if (file.hasID3v2Tag())
        addMetadataFromTagLibID3v2Tag(metadata, file.ID3v2Tag());
}

bool KMRWAVEFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::RIFF::WAV::File &>(tagLibFile);
    // A file without an INFO list gains none.
    if (file.hasInfoTag())
        kmr::setTagFromMetadata(&metadata, file.InfoTag());
    // Unlike the INFO list, the ID3v2 tag is handed to the writer on every save, and this writer
    // answers true in every case.
    kmr::setID3v2TagFromMetadata(&metadata, file.ID3v2Tag(), true);
    return true;
}
