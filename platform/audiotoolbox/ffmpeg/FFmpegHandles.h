#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <memory>

// Owners of the FFmpeg objects behind the audio-file services.
namespace audiotoolbox::ffmpeg {

struct IOContextDeleter {
    void operator()(AVIOContext *context) const noexcept {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
// A custom I/O context together with its buffer (which FFmpeg may have replaced).
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextDeleter>;

struct FormatContextDeleter {
    void operator()(AVFormatContext *context) const noexcept { avformat_close_input(&context); }
};
// An opened demuxer; its custom I/O context is owned separately and must outlive it.
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const noexcept { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct PacketDeleter {
    void operator()(AVPacket *packet) const noexcept { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame *frame) const noexcept { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace audiotoolbox::ffmpeg
