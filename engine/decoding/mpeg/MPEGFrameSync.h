#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"

namespace kmr::mpeg {

// The MPEG audio content test: looks for a frame header in the first 2 KiB after an ID3v2 tag at
// the start of the stream, one that the header of a next frame of the same stream follows at the
// frame's end (or that the stream ends there). True when one is found, false when the stream ends
// first, unknown when 2 KiB hold none. Leaves the source at the offset it had; false when the source
// cannot be read, or cannot be put back.
bool scanForFrameSync(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported);

} // namespace kmr::mpeg
