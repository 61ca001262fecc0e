#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"

#include <cstdint>

namespace kmr::mpeg {

// The MPEG audio content test: whether a frame in the first 2 KiB after an ID3v2 tag at the start of
// the stream begins a chain of frames of one stream, each header where the last frame's length
// says, until three more headers have followed or the data ends. A frame counts in a chain only where
// what its header and side information state fits its bytes (see fitsFrame). A free-format frame, whose header
// states no length, counts only where the stream starts; its length is where the next header follows.
// Data that starts as another kind of stream does (a container of PCM, ADTS frames) holds no MPEG audio.
//
// formatIsSupported: true when such a frame is found, false when the stream ends first or starts as
// another stream, unknown when 2 KiB hold none. Leaves the source at the offset it had; false when the
// source cannot be read, or cannot be put back.
bool scanForFrameSync(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported);

// Where the decoder's stream starts, and what its frames state.
struct StreamStart {
    // The first frame of the stream: that of the chain, or one before a damaged frame that breaks into
    // the chain (the info frame that states the stream's gapless length is one of them); -1 for none.
    std::int64_t firstFrame = -1;
    // The first frame of the chain of frames that shows the stream.
    std::int64_t chain = -1;
    // The sample rate and channels of the chain's frames.
    long sampleRate = 0;
    int channels = 0;
    // Whether the data ends within what the search read, so that another walk through the data is as
    // bounded as the search.
    bool searchedToEnd = false;
};

// The decoder's search for its stream: past any ID3v2 and APEv2 tags in a row at the start of the data,
// the first frame in the first 256 KiB that begins a chain of frames of one stream. Within the content
// test's 2 KiB past the tags, a chain as the content test takes one; farther on, and for layer I and
// free format anywhere, where data that is not MPEG audio holds chains of several header lookalikes by
// chance, a chain of 32 frames, or of eight after which the stream visibly ends: the data ends, or an
// end tag, a frame cut short, a little junk or zeros only follow. The stream starts before its chain
// where frames of it and a damaged one lead into the chain. No stream when the data starts as another
// stream or holds no such chain there. Leaves the source at the offset it had; false when the source
// cannot be read, or cannot be put back.
bool findStreamStart(KMRInputSource &inputSource, StreamStart *stream);

// Whether the frames that the bytes start with, each header where the last frame's length says, up to
// the count or until no header of their stream follows, fit what their headers and side information
// state (see fitsFrame). False where the bytes start with no frame header that states its length.
bool framesFit(const std::uint8_t *bytes, std::int64_t available, int count) noexcept;

} // namespace kmr::mpeg
