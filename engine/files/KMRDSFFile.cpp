/*
 * Supplies the DSF hooks of the writable TagLib base. openFile makes the project's DSFFile reader,
 * and the other hooks cast the TagLib file back to it. They read bit depth and sample count from
 * its stream properties and move metadata to and from its single ID3v2 tag.
 */
#include "engine/files/KMRDSFFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/taglib/DSFFile.h"

bool KMRDSFFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error) {
    return TagLibAudioFile::testFileHandle(fileHandle, KMRDSFDetectionSize, false, &isDSFHeader, formatIsSupported,
                                           error);
}

const kmr::FileFormat &KMRDSFFile::format() const {
    // A function-local static, built once on the first call, so the returned reference stays valid
    // for the program's life.
    static const kmr::FileFormat format{"DSD Stream", "DSD Stream"};
    return format;
}

std::unique_ptr<TagLib::File> KMRDSFFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<kmr::tl::DSFFile>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRDSFFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // Relies on file being the DSFFile made by openFile, whose audio properties are
    // StreamProperties.
    const auto *audio = static_cast<const kmr::tl::StreamProperties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    kmr::addFrameLength(properties, std::int64_t(audio->sampleCount()));
}

void KMRDSFFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<kmr::tl::DSFFile &>(tagLibFile);
    addMetadataFromTagLibID3v2Tag(metadata, file.tag());
}

bool KMRDSFFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<kmr::tl::DSFFile &>(tagLibFile);
    // The last argument is true here, where FLAC passes false to keep pictures out of its tags.
    kmr::setID3v2TagFromMetadata(&metadata, file.tag(), true);
    return true;
}
