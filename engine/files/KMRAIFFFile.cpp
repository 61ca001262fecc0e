/*
 * Fills in the AIFF hooks of the TagLib-based file class. Detection tests a header of
 * KMRAIFFDetectionSize bytes, files are opened with TagLib's AIFF reader using averaged
 * properties, bit depth and frame count are added as extra properties, and tags are read from and
 * written to the file's ID3v2 tag.
 */
#include "engine/files/KMRAIFFFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"

#include <taglib/aifffile.h>

bool KMRAIFFFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                 foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRAIFFDetectionSize, false, &isAIFFHeader, formatIsSupported,
                                           error);
}

const kmr::FileFormat &KMRAIFFFile::format() const {
    static const kmr::FileFormat format{"AIFF", "AIFF"};
    return format;
}

std::unique_ptr<TagLib::File> KMRAIFFFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<TagLib::RIFF::AIFF::File>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRAIFFFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // The static casts here and below hold because openFile always creates a
    // TagLib::RIFF::AIFF::File.
    const auto *audio = static_cast<const TagLib::RIFF::AIFF::Properties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    // The sample frame count is stored as an unsigned 32-bit number and left out when it is 0.
    kmr::addFrameLength(properties, std::uint32_t(audio->sampleFrames()));
}

void KMRAIFFFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::RIFF::AIFF::File &>(tagLibFile);
    // A file without an ID3v2 tag adds nothing to the metadata.
    if (const TagLib::ID3v2::Tag *tag = file.tag())
        addMetadataFromTagLibID3v2Tag(metadata, tag);
}

bool KMRAIFFFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<TagLib::RIFF::AIFF::File &>(tagLibFile);
    kmr::setID3v2TagFromMetadata(&metadata, file.tag(), true);
    // Reports success in every case once the tag has been set from the metadata.
    return true;
}
