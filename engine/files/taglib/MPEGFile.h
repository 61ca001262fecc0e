#pragma once

#include "engine/decoding/mpeg/MPEGFrameSync.h"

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
    // Kilobits per second over the bytes that the header counts, rounded; 0 where it does not fit.
    int bitrate = 0;
};

// TagLib's MPEG file, with the stream that the decoder's search finds in it (see
// kmr::mpeg::findStreamStart). TagLib takes a frame for the stream's first only where a header of the
// stream follows it: behind an info frame whose next frame is damaged it finds no info frame, and
// estimates the length of a VBR stream from a later frame's bit rate, where the decoder plays the
// length that the info frame states.
class MPEGFile final : public TagLib::MPEG::File {
public:
    MPEGFile(TagLib::IOStream *stream, const kmr::mpeg::StreamStart &found, bool readProperties);

    // The stream that the search found; its first frame is -1 when it found none.
    const kmr::mpeg::StreamStart &found() const noexcept { return found_; }

    // The info frame that is the stream's first frame; none when that frame holds no Xing, Info or
    // VBRI header that counts its frames and bytes, or one that counts more than INT_MAX milliseconds.
    std::optional<MPEGInfoFrame> readInfoFrame();

    // Whether the frames that TagLib takes for the stream's first ones fit what their headers and side
    // information state (see kmr::mpeg::framesFit): lookalikes in data that is not MPEG audio do not.
    bool firstFramesFit();

private:
    kmr::mpeg::StreamStart found_;
};

} // namespace kmr::tl
