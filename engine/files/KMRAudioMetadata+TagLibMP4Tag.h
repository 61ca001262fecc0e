#pragma once

#include "engine/files/KMRAudioMetadata.h"

#include <taglib/mp4tag.h>

// The mapping between the model and the items of an MP4 file (m4a, m4r, mp4).

// Adds the tag's values and cover art (as pictures of type 0) to the model: the generic fields,
// then the items of the table in order. Keys whose item the tag lacks keep what the model held.
void addMetadataFromTagLibMP4Tag(KMRAudioMetadata &self, const TagLib::MP4::Tag *tag);

namespace kmr {

// Writes the model into the tag's items. The tag is first read with the reader above: items whose
// reading equals the model's value (for "trkn" and "disk", number and total together) stay exactly
// as they are; the others are set from the model or removed. With setAlbumArt the covers become the
// model's pictures: covers whose bytes a picture of the model has stay, the others go, and the
// model's other pictures are appended (cover art has no picture type, so covers compare by bytes);
// without it "covr" is removed.
void setMP4TagFromMetadata(const KMRAudioMetadata *metadata, TagLib::MP4::Tag *tag, bool setAlbumArt);

} // namespace kmr
