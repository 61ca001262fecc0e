#pragma once

#include "platform/audiotoolbox/PCMSamplePacking.h"
#include "platform/audiotoolbox/ffmpeg/AudioConverterObject.h"
#include "platform/audiotoolbox/ffmpeg/FFmpegHandles.h"
#include "platform/audiotoolbox/ffmpeg/OutputFile.h"
#include "platform/coreaudio/AudioChannelLayout.h"

#include <memory>
#include <optional>

namespace audiotoolbox::ffmpeg {

// The writing side of an extended audio file: converts the client's PCM, by the sample-packing unit,
// into the frames of the file's FFmpeg encoder and hands the packets to the file's multiplexer.
// The encoder starts, and the file's header is written, on the first write (or at finish, for an
// empty file); until then client format, layout and converter properties may change.
class StreamEncoder {
public:
    // The file must outlive the encoder.
    explicit StreamEncoder(OutputFile &file);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder &) = delete;
    StreamEncoder &operator=(const StreamEncoder &) = delete;

    // The converter whose properties tune the encoder; null for linear PCM, µ-law and A-law.
    AudioConverterRef converter() noexcept { return converter_.get(); }
    const AudioStreamBasicDescription &clientFormat() const noexcept { return clientFormat_; }
    bool started() const noexcept { return started_; }
    SInt64 framesWritten() const noexcept { return written_; }

    // PCM the sample-packing unit stores, at the file's rate and channel count.
    OSStatus setClientFormat(const AudioStreamBasicDescription &format);
    // A layout of the file's channel count; its speakers become the stream's where FFmpeg's channel
    // order has them in the same order.
    OSStatus setClientChannelLayout(const AudioChannelLayout &layout, UInt32 size);
    OSStatus write(UInt32 frames, const AudioBufferList &buffers);
    // Encodes what is held, drains the encoder and completes the file; the first failure of the
    // file's writing, also one that an earlier call answered.
    OSStatus finish();

private:
    OSStatus start();
    // Sends the frames gathered so far (none: drains the encoder) and writes what comes out.
    OSStatus encode(bool drain);
    void convert(const AudioBufferList &buffers, UInt32 from, int to, int count);
    OSStatus fail(OSStatus status) noexcept;

    OutputFile &file_;
    std::unique_ptr<OpaqueAudioConverter> converter_;
    AudioStreamBasicDescription clientFormat_{};
    std::optional<PCMSampleLayout> client_;
    PCMSampleLayout codecLayout_;
    AVChannelLayout channelLayout_{};
    CodecContextPtr codec_;
    FramePtr frame_;
    PacketPtr packet_;
    int frameSize_ = 0;
    int filled_ = 0;
    SInt64 nextPts_ = 0;
    SInt64 written_ = 0;
    bool started_ = false;
    bool finished_ = false;
    OSStatus firstFailure_ = noErr;
};

} // namespace audiotoolbox::ffmpeg
