#pragma once

#include <taglib/apetag.h>
#include <taglib/tfile.h>

namespace kmr::tl {

// TagLib trusts the sizes a tag declares: when it saves, it replaces every byte the old tag claimed.
// A damaged or hostile size that claims more than the tag holds would take the audio after (or,
// for an APE tag, before) the tag with it. These tests tell a tag that holds exactly what it claims
// from one that does not; a save goes ahead only for the former.

// Whether the ID3v2 tag at `offset` of the file holds its claimed size: its frames, as TagLib walks
// them, then nothing but zero padding. True when there is no tag there.
bool ID3v2TagIsWhole(TagLib::File &file, long offset);

// Whether the APE tag's items fill the size its footer claims, no more and no less.
bool APETagIsWhole(const TagLib::APE::Tag &tag);

// Whether the FLAC metadata blocks, walked from the first "fLaC" at or after `offset` (past a
// leading ID3v2 tag), end exactly where a frame's sync code (0xFFF8 or 0xFFF9) begins. TagLib takes
// the audio to start where the last block claims to end, so an inflated block length would have a
// save replace the first frames.
bool FLACMetadataIsWhole(TagLib::File &file, long offset);

} // namespace kmr::tl
