#pragma once

#include "engine/codecs/ape/APEHeader.h"
#include "engine/codecs/ape/IAPEDecompress.h"
#include "platform/audiotoolbox/ffmpeg/FFmpegHandles.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace APE {

// Our decompressor: its own parse of the stream's descriptor and header for the information, and
// FFmpeg's Monkey's Audio demuxer and decoder for the audio, reading through the caller's byte
// store. The decoder checks each frame's checksum before it hands out any of the frame's samples.
class APEDecompressor final : public IAPEDecompress {
public:
    // Null with the reason in `errorCode` when the stream cannot be read (see CreateIAPEDecompressEx).
    static std::unique_ptr<APEDecompressor> create(IAPEIO *input, int *errorCode);

    int GetData(unsigned char *buffer, std::int64_t blocks, std::int64_t *blocksRetrieved,
                APE_GET_DATA_PROCESSING *processing) override;
    int Seek(std::int64_t blockOffset) override;
    std::int64_t GetInfo(APE_DECOMPRESS_FIELDS field, std::int64_t parameter1, std::int64_t parameter2) override;

private:
    explicit APEDecompressor(IAPEIO *input) : input_(input) {}

    int readHeader();
    int openDecoder();
    // Decodes the next frame into pending_; at the end of the stream sets ended_ and leaves it empty.
    int decodeFrame();
    void interleave(const AVFrame &frame);

    static int readPacket(void *opaque, std::uint8_t *buffer, int size) noexcept;
    static std::int64_t seekStream(void *opaque, std::int64_t offset, int whence) noexcept;

    IAPEIO *input_;
    bool seekable_ = false;
    StreamHeader header_;
    std::int64_t fileSize_ = -1;
    std::uint32_t blockAlign_ = 0;
    // Without seeking, the bytes read for the header are served again to the demuxer.
    std::vector<std::uint8_t> replay_;
    std::size_t replayed_ = 0;
    std::int64_t position_ = 0;

    // The demuxer reads through the I/O context, which therefore goes first and is released last.
    audiotoolbox::ffmpeg::IOContextPtr io_;
    audiotoolbox::ffmpeg::FormatContextPtr format_;
    audiotoolbox::ffmpeg::CodecContextPtr codec_;
    audiotoolbox::ffmpeg::PacketPtr packet_;
    audiotoolbox::ffmpeg::FramePtr frame_;
    int audioStream_ = -1;

    // Decoded blocks not handed out yet, interleaved at the stream's width.
    std::vector<std::uint8_t> pending_;
    std::size_t pendingOffset_ = 0;
    bool ended_ = false;
    // A frame that failed after others were delivered, for the next GetData.
    int failure_ = 0;
    std::int64_t currentBlock_ = 0;
};

} // namespace APE
