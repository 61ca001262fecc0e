/*
 * Reads an ID3v1 tag and writes the model into one only through the generic tag mapping; only the
 * reader asserts a non-null tag.
 */
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"

#include "platform/foundation/Assertion.h"

void addMetadataFromTagLibID3v1Tag(KMRAudioMetadata &self, const TagLib::ID3v1::Tag *tag) {
    NSParameterAssert(tag != nullptr);
    addMetadataFromTagLibTag(self, tag);
}

namespace kmr {

void setID3v1TagFromMetadata(const KMRAudioMetadata *metadata, TagLib::ID3v1::Tag *tag) {
    setTagFromMetadata(metadata, tag);
}

} // namespace kmr
