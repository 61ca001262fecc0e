#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"

#include <cstdint>

namespace kmr::mpeg {

// Where the MPEG audio of a stream starts: the first frame in the first 2 KiB after an ID3v2 tag at the
// start of the stream that begins a chain of frames of one stream, each header where the last frame's
// length says, until three more headers have followed or the data ends. A free-format frame, whose
// header states no length, counts only where the stream starts; its length is where the next header
// follows. Data that starts as another kind of stream does (a container of PCM, ADTS frames) holds no
// MPEG audio.
//
// found: true with the frame's offset, false when the stream ends first or starts as another stream,
// unknown when 2 KiB hold none. Leaves the source at the offset it had; false when the source cannot be
// read, or cannot be put back.
bool findFirstFrame(KMRInputSource &inputSource, KMRTernaryTruthValue *found, std::int64_t *frameOffset);

// The MPEG audio content test: whether findFirstFrame finds a frame.
bool scanForFrameSync(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported);

} // namespace kmr::mpeg
