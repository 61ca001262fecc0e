#pragma once

#include "engine/decoding/KMROutputTarget.h"
#include "platform/foundation/NSError.h"

#include <ogg/ogg.h>

// The page side of the Ogg streams that the encoders frame themselves (Speex, Vorbis): each page
// goes to the output target as its header bytes, then its body bytes.
namespace kmr::ogg {

// A serial number for a new logical stream, from the system's random source.
int randomSerialNumber();

// Writes the pages that the stream has completed (ogg_stream_pageout until it has none), stopping
// after a page that ends the stream. False, with the output target's error, when a write fails or
// is short.
bool writeCompletePages(ogg_stream_state *os, KMROutputTarget &target, foundation::NSErrorPtr *error);

// Writes every page the stream holds, the last one however full (ogg_stream_flush until it has
// none). False, with the output target's error, when a write fails or is short.
bool writeFlushedPages(ogg_stream_state *os, KMROutputTarget &target, foundation::NSErrorPtr *error);

} // namespace kmr::ogg
