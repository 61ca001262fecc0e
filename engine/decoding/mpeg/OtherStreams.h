#pragma once

#include <cstdint>

namespace kmr::mpeg {

// How many bytes beginsOtherStream looks at: the longest ADTS frame and the header after it.
inline constexpr std::int64_t kOtherStreamWindow = 8191 + 7;

// Whether the bytes that start a stream (after an ID3v2 tag) begin a stream of another kind, one that
// MPEG audio never starts with: the header of a container of PCM, or a chain of ADTS frames, each header
// where the last frame's length says or the data ends there. PCM holds frame-header lookalikes at every
// few bytes when it is quiet, and a periodic signal repeats them at its period; ADTS data holds them
// at the frames' starts. endOfData: whether the bytes run to the end of the stream.
bool beginsOtherStream(const std::uint8_t *bytes, std::int64_t available, bool endOfData) noexcept;

} // namespace kmr::mpeg
