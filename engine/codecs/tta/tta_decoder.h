#pragma once

#include "engine/codecs/tta/TTABitReader.h"
#include "engine/codecs/tta/TTAChannel.h"
#include "engine/codecs/tta/TTAFormat.h"
#include "engine/codecs/tta/TTATypes.h"
#include "engine/codecs/tta/tta_exception.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tta {

// Decodes a TTA1 stream read through an I/O callback record into interleaved little-endian PCM
// of (bps + 7) / 8 bytes per sample: unsigned 8-bit, signed 16-bit or signed 24-bit. Every
// failure throws tta_exception. Each frame is read whole and its checksum verified before any of
// its samples is delivered, so damaged audio never reaches the caller.
class tta_decoder {
public:
    // The record must outlive the decoder.
    explicit tta_decoder(TTA_io_callback *iocb) noexcept;
    ~tta_decoder();
    tta_decoder(const tta_decoder &) = delete;
    tta_decoder &operator=(const tta_decoder &) = delete;

    // Reads the stream's header and seek table, starting at byte `pos` of the input (skipping an
    // ID3v2 tag found there), fills `info` and leaves the decoder at the first sample.
    void init_get_info(TTA_info *info, std::uint64_t pos);

    // Decodes as many whole sample frames as fit in `out_bytes` bytes of `output`; answers the
    // count, 0 at the end of the stream (or when not one frame fits). An error met after some
    // frames were decoded in this call is held back and thrown by the next call.
    int process_stream(std::uint8_t *output, std::uint32_t out_bytes, TTA_CALLBACK tta_callback = nullptr);

    // Moves to the start of the TTA frame that holds second `seconds`. Answers in `new_pos` that
    // frame's start in whole seconds (truncated) and, when `new_frame` is given, the exact sample
    // frame at which decoding resumes, so that a caller can skip to any frame it wants.
    void set_position(std::uint32_t seconds, std::uint32_t *new_pos, std::uint64_t *new_frame = nullptr);

private:
    void readSeekTable(std::uint64_t tableOffset);
    void loadFrame(std::uint64_t index);
    void startFrame();
    void finishFrame(TTA_CALLBACK tta_callback);
    void decodeSamples(std::uint8_t *output, std::uint32_t count);

    template <std::uint32_t Depth, std::uint32_t Channels>
    void decodeSamplesAs(std::uint8_t *output, std::uint32_t count);

    TTA_io_callback *io_;
    std::optional<TTALayout> layout_;
    TTA_info info_{};
    std::vector<std::uint64_t> frameOffsets_; // byte offset of every frame, and of the data's end
    std::vector<std::uint8_t> frame_;         // the current frame's bytes, then the reader's padding
    std::vector<TTAChannel> channels_;
    std::optional<TTABitReader> reader_;       // present while the current frame has samples left
    std::uint64_t frameIndex_ = 0;             // the frame decoding is in, or is to start
    std::uint64_t frameRemaining_ = 0;         // sample frames still to decode in the current frame
    std::uint64_t bufferedFrame_ = UINT64_MAX; // the frame whose verified bytes are in frame_
    std::uint64_t ioOffset_ = UINT64_MAX;      // where the input stands, when known
    tta_error pendingError_ = TTA_NO_ERROR;
};

} // namespace tta
