#pragma once

#include "engine/files/KMRAudioMetadata.h"

#include <taglib/tag.h>

// The generic tag interface that every TagLib tag offers (title, artist, album, genre, comment,
// year, track), for ID3v1 tags, the generic tags of the formats without a richer one, and as the
// first step of the MP4 and ID3v2 readers.

// Adds the tag's generic fields to the model: "Title", "Artist", "Album Title", "Genre" and
// "Comment" from the fields that are not empty, "Date" (the year as text) and "Track Number" when
// they are not 0. Keys whose field the tag leaves empty keep what the model held.
void addMetadataFromTagLibTag(KMRAudioMetadata &self, const TagLib::Tag *tag);

namespace kmr {

// Makes the tag's generic fields mirror the model: a field whose reading already equals the
// model's value stays as it is; the others get the model's text (empty when absent), the year that
// "Date" begins with (0 when it does not begin with a number) and "Track Number" (0 when absent).
void setTagFromMetadata(const KMRAudioMetadata *metadata, TagLib::Tag *tag);

} // namespace kmr
