#pragma once

#include "engine/files/KMRAudioMetadata.h"

#include <taglib/apetag.h>

// The mapping between the model and an APEv2 tag (MP3, Monkey's Audio, Musepack and WavPack files).
// Text items map by the Xiph comment's field table; the binary items "Cover Art (Front)" and "Cover
// Art (Back)" carry pictures as a description, a zero byte and the image.

// Adds the tag's items to the model: text items of the table, the other text items as additional
// metadata (when there are any) and the two cover-art items as pictures of type 3 and 4. An empty
// tag changes nothing.
void addMetadataFromTagLibAPETag(KMRAudioMetadata &self, const TagLib::APE::Tag *tag);

namespace kmr {

// Makes the tag mirror the model. The tag is first read with the reader above: the items of every
// key (or number and total) and every additional entry whose reading equals the model's value stay
// exactly as they are, further values included; the others are set from the model or removed.
// A cover-art item stays when the model holds its picture. Otherwise it is replaced by the model's
// picture of its type (the last one) or removed; a model without a front cover (edited artwork
// comes as type 0) gives its first picture of another type than 3 or 4 as the front cover. With
// setAlbumArt false both cover-art items go. Other items stay.
void setAPETagFromMetadata(const KMRAudioMetadata *metadata, TagLib::APE::Tag *tag, bool setAlbumArt);

} // namespace kmr
