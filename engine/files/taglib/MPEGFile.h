#pragma once

#include <taglib/mpegfile.h>

#include <cstdint>
#include <optional>

namespace kmr::tl {

// What the info frame that starts an MPEG audio stream (a Xing, Info or VBRI header) states of the
// stream, worked out as TagLib's MPEG properties work it out from one they find.
struct MPEGInfoFrame {
    // The MPEG frames that the header counts, not sample frames.
    std::uint32_t frames = 0;
    // The frames' samples at the frame's sample rate, rounded.
    int lengthInMilliseconds = 0;
    // Kilobits per second over the bytes that the header counts, rounded.
    int bitrate = 0;
};

// TagLib's MPEG file, with the first frame of its stream where the decoder's search finds it (see
// kmr::mpeg::findStreamStart). TagLib takes a frame for the stream's first only where a header of the
// stream follows it: behind an info frame whose next frame is damaged it finds no info frame, and
// estimates the length of a VBR stream from a later frame's bit rate, where the decoder plays the
// length that the info frame states.
class MPEGFile final : public TagLib::MPEG::File {
public:
    // streamStart: -1 when the search found no frame.
    MPEGFile(TagLib::IOStream *stream, std::int64_t streamStart, bool readProperties);

    // The info frame that is the stream's first frame; none when that frame holds no Xing, Info or
    // VBRI header that counts its frames and bytes, or one that counts more than INT_MAX milliseconds.
    std::optional<MPEGInfoFrame> readInfoFrame();

private:
    std::int64_t streamStart_;
};

} // namespace kmr::tl
