/*
 * Adapts the shared TagLib-based file handling to DSD Interchange files. Detection hands this
 * format's detection size and header predicate to the generic test, and openFile builds the DSDIFF
 * TagLib file that the other methods then cast back to. Reading fills the model from the DIIN tag
 * and then the ID3v2 tag, each only when present. Writing sets both tags from the same model.
 */
#include "engine/files/KMRDSDIFFFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/FileProperties.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibTag.h"
#include "engine/files/taglib/DSDIFFFile.h"

bool KMRDSDIFFFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                   foundation::NSErrorPtr *error) {
    // The detection size and isDSDIFFHeader are this format's only inputs to the shared header
    // test.
    return TagLibAudioFile::testFileHandle(fileHandle, KMRDSDIFFDetectionSize, false, &isDSDIFFHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMRDSDIFFFile::format() const {
    static const kmr::FileFormat format{"DSD Interchange", "DSD Interchange"};
    return format;
}

std::unique_ptr<TagLib::File> KMRDSDIFFFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    return std::make_unique<kmr::tl::DSDIFFFile>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRDSDIFFFile::addExtraProperties(TagLib::File &file, foundation::Dictionary &properties) const {
    // The unchecked cast relies on the file having been opened by openFile, whose DSDIFF file
    // supplies these stream properties.
    const auto *audio = static_cast<const kmr::tl::StreamProperties *>(file.audioProperties());
    kmr::addBitDepth(properties, audio->bitsPerSample());
    kmr::addFrameLength(properties, std::int64_t(audio->sampleCount()));
}

void KMRDSDIFFFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<kmr::tl::DSDIFFFile &>(tagLibFile);
    // DIIN is read before ID3v2, and each tag is read only when the file reports it.
    if (file.hasDIINTag())
        addMetadataFromTagLibTag(metadata, file.DIINTag());
    if (file.hasID3v2Tag())
        addMetadataFromTagLibID3v2Tag(metadata, file.ID3v2Tag());
}

bool KMRDSDIFFFile::writeTags(TagLib::File &tagLibFile, const KMRAudioMetadata &metadata) const {
    auto &file = static_cast<kmr::tl::DSDIFFFile &>(tagLibFile);
    // Each tag is compared with its own reading, so the generic writer goes to the DIIN tag
    // rather than to the combined one.
    kmr::setTagFromMetadata(&metadata, file.DIINTag());
    kmr::setID3v2TagFromMetadata(&metadata, file.ID3v2Tag(), true);
    // Reports success whatever the two setters did.
    return true;
}
