/*
 * Fits Shorten files into the TagLib file base through the engine's own kmr::tl::ShortenFile.
 * Unlike the module types, it makes a real content test on the header. readTags passes on whatever
 * generic tag that file gives, and writes are refused.
 */
#include "engine/files/KMRShortenFile.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/files/KMRAudioMetadata+TagLibTag.h"
#include "engine/files/taglib/ShortenFile.h"

bool KMRShortenFile::testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                                    foundation::NSErrorPtr *error) {
    // Base test with the Shorten detection size, false for the flag and isShortenHeader.
    return TagLibAudioFile::testFileHandle(fileHandle, KMRShortenDetectionSize, false, &isShortenHeader,
                                           formatIsSupported, error);
}

const kmr::FileFormat &KMRShortenFile::format() const {
    static const kmr::FileFormat format{"Shorten", "Shorten"};
    return format;
}

std::unique_ptr<TagLib::File> KMRShortenFile::openFile(TagLib::IOStream *stream, bool readProperties) const {
    // Opens the engine's ShortenFile rather than a TagLib class, with Average-accuracy properties.
    return std::make_unique<kmr::tl::ShortenFile>(stream, readProperties, TagLib::AudioProperties::Average);
}

void KMRShortenFile::readTags(TagLib::File &tagLibFile, KMRAudioMetadata &metadata) const {
    auto &file = static_cast<kmr::tl::ShortenFile &>(tagLibFile);
    // Unlike the other readers, this one passes the tag on without checking it for null.
    addMetadataFromTagLibTag(metadata, file.tag());
}

bool KMRShortenFile::writeMetadata(foundation::NSErrorPtr *error) {
    // The messages and error go to refuseWriting, whose result is returned.
    return refuseWriting("Writing Shorten metadata is not supported", "Writing Shorten metadata is not supported.",
                         error);
}
