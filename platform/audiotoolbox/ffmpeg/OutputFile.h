#pragma once

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/audiotoolbox/ffmpeg/FFmpegHandles.h"
#include "platform/audiotoolbox/ffmpeg/WritableTypes.h"

#include <memory>

namespace audiotoolbox::ffmpeg {

struct OutputFormatContextDeleter {
    void operator()(AVFormatContext *context) const noexcept { avformat_free_context(context); }
};
// A multiplexer; its custom I/O context is owned separately and must outlive it.
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;

// The writing side of an audio file: FFmpeg's multiplexer for the type, writing and seeking through
// the caller's callbacks at a position of its own. The header goes out with the encoder's parameters
// (its extradata), once; the first status a callback failed with is kept and answered from then on.
class OutputFile {
public:
    static OSStatus create(void *clientData, AudioFile_WriteProc write, AudioFile_GetSizeProc getSize,
                           const WritableType &type, const AudioStreamBasicDescription &format,
                           const EncodedFormat &encoded, std::unique_ptr<OutputFile> *out);

    const AudioStreamBasicDescription &format() const noexcept { return format_; }
    const EncodedFormat &encoded() const noexcept { return encoded_; }
    // Whether the container keeps the codec's parameters out of band (mp4 and m4a).
    bool wantsGlobalHeader() const noexcept;
    bool headerWritten() const noexcept { return headerWritten_; }

    // Writes the header with the stream described by the encoder and its channel layout.
    OSStatus writeHeader(const AVCodecContext &codec);
    // The packet's timestamps are in the encoder's time base.
    OSStatus writePacket(AVPacket &packet, AVRational codecTimeBase);
    // Completes the file: trailer, rewritten headers, everything flushed.
    OSStatus writeTrailer();

private:
    static int writePacketCallback(void *opaque, std::uint8_t *buffer, int size) noexcept;
    static std::int64_t seekCallback(void *opaque, std::int64_t offset, int whence) noexcept;
    // The status to answer for a failing FFmpeg call: the callback's when one failed.
    OSStatus failure(OSStatus otherwise) noexcept;

    void *clientData_ = nullptr;
    AudioFile_WriteProc write_ = nullptr;
    AudioFile_GetSizeProc getSize_ = nullptr;
    SInt64 position_ = 0;
    OSStatus firstFailure_ = noErr;
    AudioStreamBasicDescription format_{};
    EncodedFormat encoded_{};
    const WritableType *type_ = nullptr;
    bool headerWritten_ = false;
    bool trailerWritten_ = false;

    // The multiplexer writes through the I/O context, which therefore goes last.
    IOContextPtr io_;
    OutputFormatContextPtr muxer_;
    AVStream *stream_ = nullptr;
};

} // namespace audiotoolbox::ffmpeg
