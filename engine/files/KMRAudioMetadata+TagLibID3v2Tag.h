#pragma once

#include "engine/files/KMRAudioMetadata.h"

#include <taglib/id3v2tag.h>

// The mapping between the model and an ID3v2 tag (AIFF, DSDIFF, DSF, FLAC, MP3, True Audio and
// WAVE files).

// Adds what the tag holds to the model: the generic fields, then the frames TDRC, TCOM, TPE2, TBPM,
// POPM, TRCK, TPOS, USLT, TCMP, TSRC, the MusicBrainz TXXX frames, the sort orders, TIT1, the
// ReplayGain TXXX frames (or, without a TXXX gain, the RVA2 frames) and every APIC frame. Keys for
// which the tag has no frame keep what the model held.
void addMetadataFromTagLibID3v2Tag(KMRAudioMetadata &self, const TagLib::ID3v2::Tag *tag);

namespace kmr {

// Makes the tag mirror the model for the keys the mapping has. The tag is first read with the
// reader above: the frames of every key (or number and total, or the four ReplayGain values) whose
// reading equals the model's value stay exactly as they are, other owners' ratings, play counters
// and further values included; the others are replaced by frames of the model's values. APIC frames
// whose picture (bytes and type) the model holds stay, the others go, and the model's other
// pictures are added in the model's order; with setAlbumArt false every APIC frame goes.
//
// New frames of the generic setters (TIT2, TPE1, TALB, TCON, COMM) take the frame factory's default
// text encoding, which KMRAudioFile::registry() sets to UTF-8.
void setID3v2TagFromMetadata(const KMRAudioMetadata *metadata, TagLib::ID3v2::Tag *tag, bool setAlbumArt);

} // namespace kmr
