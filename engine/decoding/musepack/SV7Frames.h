#pragma once

#include "engine/decoding/KMRInputSource.h"

#include <cstdint>

namespace kmr::musepack {

// The most frames that an SV7 stream of `streamBytes` bytes, from its magic on, can hold, as
// libmpcdec 0.1~r495 decodes it: each frame takes its 20-bit length field and at least 8 bits of
// resolution for the first band and a Huffman code of at least 1 bit for each channel of every
// further band, up to the header's last band `maxBand`. A frame count in the header beyond it
// cannot be borne out by the file; one within it says nothing of whether it is.
std::uint64_t sv7FrameCapacity(std::int64_t streamBytes, unsigned maxBand);

// How far libmpcdec 0.1~r495 walks through the file when it seeks in an SV7 stream. Its seek goes
// from the frame of its seek table at or before the target's (less 32, to fill its synthesis) to
// that frame by the 20-bit length field at the start of each frame, stepping over as many bits as
// the field says, and only the count of frames ends the walk: past the end of the file it steps 20
// bits at a time over the zeros it reads, a seek on the source for each, through as many frames as
// the header claims. The same steps run here, from the first frame on and only as far as a seek
// asks, over 32-bit words of the stream read a chunk at a time.
class SV7FrameWalk {
public:
    // A walk of the stream whose magic is at `headerPosition` and whose header states `frames`.
    SV7FrameWalk(std::int64_t headerPosition, std::uint64_t frames);

    // Whether the file holds the length fields of the frames up to the one given (counted from
    // the first), or of all the frames the header states: the seek's walk then stays within the
    // file and the frame is decoded from what the file holds. Walks on from where the last call
    // stopped. A failed read throws its error. Leaves the source at the offset it had, as libmpcdec
    // keeps its own buffer of what it read up to there.
    bool reaches(KMRInputSource &input, std::uint64_t frame);

private:
    std::int64_t headerPosition_;
    std::uint64_t frames_;
    // The frames whose length fields the walk found in the file so far.
    std::uint64_t held_ = 0;
    // Where the next frame's length field is, in bits from the magic in the order libmpcdec reads
    // them: the magic's 4 bytes, then each 32-bit little-endian word from its high bit down.
    std::uint64_t position_;
    // Whether the file ends before that field.
    bool ended_ = false;
};

} // namespace kmr::musepack
