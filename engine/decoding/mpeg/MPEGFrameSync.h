#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"

#include <cstdint>

namespace kmr::mpeg {

// The MPEG audio content test: whether a frame in the first 2 KiB after an ID3v2 tag at the start of
// the stream begins a chain of frames of one stream, each header where the last frame's length
// says, until three more headers have followed or the data ends. A free-format frame, whose header
// states no length, counts only where the stream starts; its length is where the next header follows.
// Data that starts as another kind of stream does (a container of PCM, ADTS frames) holds no MPEG audio.
//
// formatIsSupported: true when such a frame is found, false when the stream ends first or starts as
// another stream, unknown when 2 KiB hold none. Leaves the source at the offset it had; false when the
// source cannot be read, or cannot be put back.
bool scanForFrameSync(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported);

// Where the decoder's stream starts: past any ID3v2 and APEv2 tags in a row at the start of the data,
// the first frame in the first 256 KiB that begins a chain as the content test takes one, or, where a
// damaged frame breaks the chain of the frames before it, the first of those frames (the info frame
// that states the stream's gapless length is one of them). -1 when the data starts as another stream or
// holds no chain there. Leaves the source at the offset it had; false when the source cannot be read,
// or cannot be put back.
bool findStreamStart(KMRInputSource &inputSource, std::int64_t *frameOffset);

} // namespace kmr::mpeg
