#pragma once

#include "engine/files/KMRAudioMetadata+TagLibTag.h"

#include <taglib/id3v1tag.h>

// ID3v1 tags map through the generic tag interface.

void addMetadataFromTagLibID3v1Tag(KMRAudioMetadata &self, const TagLib::ID3v1::Tag *tag);

namespace kmr {

void setID3v1TagFromMetadata(const KMRAudioMetadata *metadata, TagLib::ID3v1::Tag *tag);

} // namespace kmr
