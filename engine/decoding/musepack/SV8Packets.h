#pragma once

#include "engine/decoding/KMRInputSource.h"

#include <mpc/mpcdec.h>

#include <cstdint>
#include <optional>

namespace kmr::musepack {

// What libmpcdec 0.1~r495 finds when it walks the packets of an SV8 stream. Its seek jumps to the
// entry of its seek table at or before the target's packet and walks the packet headers from there,
// counting audio packets ("AP") until it reaches the target's; nothing else ends the walk. The
// table's entries come from the file's seek table packet ("ST") as they stand, and an entry that
// does not point at the audio packet it stands for has the walk land elsewhere, or run past the end
// of the file for ever.
struct SV8PacketWalk {
    // The audio packets whose headers the file holds, before the stream's end or the first damage.
    std::uint64_t audioPackets = 0;
    // Whether the stream-end packet ("SE") follows them.
    bool streamEndFollows = false;
    // Whether each entry that libmpcdec read from the file's seek table for one of those packets, or
    // for the stream-end packet after them, points at it. True when the file has no table that
    // libmpcdec reads: it then makes its own from the packets it walks.
    bool seekTableMatches = true;
};

// Walks the packets of the SV8 stream whose header libmpcdec read into the stream info, and checks
// its seek table against them. Nothing when the source cannot be walked. Leaves the source at the
// offset it had, as libmpcdec keeps its own buffer of what it read up to there.
std::optional<SV8PacketWalk> walkSV8Packets(KMRInputSource &input, const mpc_streaminfo &info);

// Whether libmpcdec stays within its int arithmetic and its buffer as mpc_demux_init reads the header
// packets of the source's SV8 stream. It makes its seek table there: it shifts its int frame length
// by the stream header's ("SH") block power plus the seek table packet's ("ST") distance, and by more
// while the table would be too long for the header's sample count, which past 2^20 overflows the int
// and from 2^25 divides by zero; and it decodes as many entries as the packet states from the bytes
// it holds of the file there. True for a stream other than SV8, and for a source that cannot seek,
// which cannot be read ahead of libmpcdec; false for an SV8 stream of a source that tells no length,
// against which its packets cannot be checked. Leaves the source at the offset it had.
bool headerPacketsAreWithinBounds(KMRInputSource &input);

} // namespace kmr::musepack
