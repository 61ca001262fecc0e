#pragma once

#include "engine/files/KMRAudioMetadata.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <memory>

// The mapping between the model and a Xiph comment (FLAC, Ogg FLAC, Ogg Opus, Ogg Speex and Ogg
// Vorbis files), and the conversion of a picture into a FLAC picture.

// Adds the comment's fields (the first value of each, names compared ignoring letter case), its
// other fields as additional metadata (when there are any) and its pictures to the model. Keys
// whose field the comment lacks keep what the model held.
void addMetadataFromTagLibXiphComment(KMRAudioMetadata &self, const TagLib::Ogg::XiphComment *tag);

namespace kmr {

// Makes the comment mirror the model. The comment is first read with the reader above: the fields
// of every key (or number and total) and every additional entry whose reading equals the model's
// value stay exactly as they are, further values included; the others are set from the model or
// removed. Fields outside the table that the model does not list stay. With setAlbumArt, pictures
// the model holds (bytes and type) stay, the others go, and the model's other pictures are added in
// the model's order; without it every picture goes.
void setXiphCommentFromMetadata(const KMRAudioMetadata *metadata, TagLib::Ogg::XiphComment *tag, bool setAlbumArt);

// A FLAC picture of the attached picture, with the MIME type, pixel size and bits per colour
// sample of its image (empty and 0 where the image facility does not know them); null only for a
// picture without bytes, or with more than a FLAC picture's 32-bit length can count.
std::unique_ptr<TagLib::FLAC::Picture> ConvertAttachedPictureToFLACPicture(const KMRAttachedPicture *attachedPicture);

// The attached picture of a FLAC picture: its bytes and type, and its description unless empty.
KMRAttachedPicturePtr AttachedPictureFromFLACPicture(const TagLib::FLAC::Picture &picture);

} // namespace kmr
