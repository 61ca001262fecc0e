/*
 * Converts the client's PCM into frames for the file's FFmpeg encoder and hands the encoded
 * packets to the OutputFile. The constructor and the two setters settle the client format and the
 * channel layout. The first write, or finish for an empty file, calls start: it opens the codec,
 * allocates one reusable frame and writes the header. write fills that frame through convert, and
 * encode sends each full frame and passes every packet that comes out to writePacket. finish sends
 * the partial frame, drains the encoder and writes the trailer; the first failure is kept by fail
 * and answered by later calls.
 */
#include "platform/audiotoolbox/ffmpeg/StreamEncoder.h"

#include "platform/audiotoolbox/AudioConverter.h"
#include "platform/audiotoolbox/ChannelLayoutTable.h"
#include "platform/audiotoolbox/ExtAudioFile.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace audiotoolbox::ffmpeg {

namespace {

// The frames an encoder without a frame size of its own (linear PCM) takes at once.
constexpr int kPCMFrameSize = 4096;
// Samples cross between layouts through blocks on the stack.
constexpr int kBlock = 256;

// How an FFmpeg sample format lays its samples out, for the sample-packing unit: integers at the top
// of their container (FFmpeg's 32-bit samples are full scale whatever the bits kept).
PCMSampleLayout LayoutOf(AVSampleFormat format, int channels) {
    // The packed format is checked so that planar formats count too: S16P is signed, and FLTP is
    // float.
    PCMSampleLayout layout;
    const auto packed = av_get_packed_sample_fmt(format);
    layout.isFloat = packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    layout.isSigned = packed != AV_SAMPLE_FMT_U8;
    layout.containerBytes = static_cast<UInt32>(av_get_bytes_per_sample(format));
    // Bits always equal the container's size. A 24-bit file in an S32 container therefore gets 32
    // here, and its samples sit at the top.
    layout.bits = layout.containerBytes * 8;
    layout.channels = static_cast<UInt32>(channels);
    layout.interleaved = !av_sample_fmt_is_planar(format);
    // For planar data each buffer holds one channel, so FLTP stereo gives 4 bytes per frame;
    // interleaved S16 stereo also gives 4 (2 bytes × 2 channels).
    layout.bytesPerFrame = layout.containerBytes * (layout.interleaved ? layout.channels : 1);
    return layout;
}

// The stream's channels: the speakers of the client's layout when they come in FFmpeg's order and
// the encoder takes them, else the encoder's (or FFmpeg's) usual layout of the count.
OSStatus ChannelLayoutFor(const AVCodec &codec, int channels, const AVChannelLayout &wanted, AVChannelLayout *out) {
    // With no list of layouts, the client's layout is kept if its count matches; otherwise
    // FFmpeg's default layout for the count is used.
    if (!codec.ch_layouts) {
        if (wanted.nb_channels == channels)
            return av_channel_layout_copy(out, &wanted) < 0 ? kAudio_MemFullError : noErr;
        av_channel_layout_default(out, channels);
        return noErr;
    }
    const AVChannelLayout *fallback = nullptr;
    // The list ends at an entry with zero channels. An exact match wins; otherwise the first
    // layout of the same count is used; with neither, the format is refused.
    for (const AVChannelLayout *layout = codec.ch_layouts; layout->nb_channels != 0; ++layout) {
        if (av_channel_layout_compare(layout, &wanted) == 0)
            return av_channel_layout_copy(out, layout) < 0 ? kAudio_MemFullError : noErr;
        if (!fallback && layout->nb_channels == channels)
            fallback = layout;
    }
    if (!fallback)
        return kAudioConverterErr_FormatNotSupported;
    return av_channel_layout_copy(out, fallback) < 0 ? kAudio_MemFullError : noErr;
}

// A codec quality of 0 to 127 on a range of compression levels.
int CompressionLevel(UInt32 quality, int highest) {
    // Quality 64 with a highest level of 12 gives 64 × 12 / 127 ≈ 6.05, which rounds to 6. Quality
    // 200 is clamped to 127 and gives 12.
    return static_cast<int>(std::lround(double(std::min<UInt32>(quality, 127)) * highest / 127));
}

} // namespace

StreamEncoder::StreamEncoder(OutputFile &file) : file_(file) {
    const AudioFormatID formatID = file.format().mFormatID;
    // Only these compressed formats get a converter, whose properties start reads to tune the
    // encoder.
    if (formatID == kAudioFormatMPEG4AAC || formatID == kAudioFormatAppleLossless || formatID == kAudioFormatFLAC) {
        converter_ = std::make_unique<OpaqueAudioConverter>();
        converter_->formatID = formatID;
    }
    // A file of linear PCM takes its own format from the client until told otherwise.
    if (formatID == kAudioFormatLinearPCM)
        setClientFormat(file.format());
    codecLayout_ = LayoutOf(file.encoded().sampleFormat, file.encoded().channels);
    // The default layout for the count stays until setClientChannelLayout replaces it;
    // ChannelLayoutFor may still swap it for one the encoder lists.
    av_channel_layout_default(&channelLayout_, file.encoded().channels);
}

StreamEncoder::~StreamEncoder() {
    av_channel_layout_uninit(&channelLayout_);
}

OSStatus StreamEncoder::setClientFormat(const AudioStreamBasicDescription &format) {
    // Once the codec is open with the current settings, changes are refused.
    if (started_)
        return kExtAudioFileError_InvalidOperationOrder;
    const auto layout = PCMSampleLayout::of(format);
    if (!layout)
        return kExtAudioFileError_NonPCMClientFormat;
    // Nothing converts rate or channel count, so both must match the file.
    if (format.mSampleRate != file_.format().mSampleRate ||
        layout->channels != static_cast<UInt32>(file_.encoded().channels))
        return kAudioConverterErr_FormatNotSupported;
    clientFormat_ = format;
    client_ = layout;
    return noErr;
}

OSStatus StreamEncoder::setClientChannelLayout(const AudioChannelLayout &layout, UInt32 size) {
    if (started_)
        return kExtAudioFileError_InvalidOperationOrder;
    // The size must cover the fixed part and every channel description the layout declares.
    if (size < AudioChannelLayoutByteSize(0) || size < AudioChannelLayoutByteSize(layout.mNumberChannelDescriptions))
        return kExtAudioFileError_InvalidPropertySize;
    const auto channels = ChannelsOfLayout(layout);
    if (!channels || channels->size() != static_cast<std::size_t>(file_.encoded().channels))
        return kExtAudioFileError_InvalidChannelMap;
    av_channel_layout_uninit(&channelLayout_);
    if (const auto bitmap = BitmapForChannels(*channels))
        av_channel_layout_from_mask(&channelLayout_, *bitmap);
    else
        av_channel_layout_default(&channelLayout_, file_.encoded().channels);
    return noErr;
}

OSStatus StreamEncoder::start() {
    // Set first, so a failed start is not retried; its status is kept through fail, and write
    // answers it before it would start again.
    started_ = true;
    if (converter_)
        converter_->started = true;
    const EncodedFormat &encoded = file_.encoded();
    const AVCodec *codec = avcodec_find_encoder(encoded.codec);
    if (codec == nullptr)
        return fail(kAudioConverterErr_FormatNotSupported);
    codec_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !frame_ || !packet_)
        return fail(kAudio_MemFullError);

    codec_->sample_fmt = encoded.sampleFormat;
    codec_->sample_rate = encoded.sampleRate;
    // A time base of one over the rate makes timestamps count samples, which is why nextPts_
    // advances by frames.
    codec_->time_base = AVRational{1, encoded.sampleRate};
    codec_->bits_per_raw_sample = encoded.bitsPerRawSample;
    if (const OSStatus status = ChannelLayoutFor(*codec, encoded.channels, channelLayout_, &codec_->ch_layout);
        status != noErr)
        return fail(status);
    // With the global-header flag the codec's parameters go to extradata, which writeHeader needs
    // for mp4 and m4a.
    if (file_.wantsGlobalHeader())
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (converter_) {
        if (const auto quality = converter_->property(kAudioCodecPropertySoundQualityForVBR)) {
            // FFmpeg's AAC encoder takes qualities of 0.1 to 2.
            codec_->flags |= AV_CODEC_FLAG_QSCALE;
            // Quality 0 gives 0.1 and quality 127 gives 2.0, each times FF_QP2LAMBDA. A VBR
            // quality takes precedence over a bit rate.
            codec_->global_quality =
                static_cast<int>(std::lround((0.1 + 1.9 * std::min<UInt32>(*quality, 127) / 127.0) * FF_QP2LAMBDA));
        } else if (const auto bitRate = converter_->property(kAudioConverterEncodeBitRate)) {
            codec_->bit_rate = *bitRate;
        }
        if (const auto quality = converter_->property(kAudioConverterCodecQuality))
            codec_->compression_level = CompressionLevel(*quality, encoded.codec == AV_CODEC_ID_ALAC ? 2 : 12);
    }
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0)
        return fail(kAudioConverterErr_FormatNotSupported);

    // Encoders that report no frame size, such as the PCM encoders, get 4096.
    frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : kPCMFrameSize;
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = codec_->sample_rate;
    frame_->nb_samples = frameSize_;
    // The buffer is allocated once at the full frame size; shorter frames reuse it with a lower
    // nb_samples.
    if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_.get(), 0) < 0)
        return fail(kAudio_MemFullError);
    // The header goes out only after the codec is open, so the encoder's extradata exists.
    if (const OSStatus status = file_.writeHeader(*codec_); status != noErr)
        return fail(status);
    return noErr;
}

OSStatus StreamEncoder::write(UInt32 frames, const AudioBufferList &buffers) {
    if (finished_)
        return kExtAudioFileError_InvalidOperationOrder;
    // A failure is sticky: every later write answers the first one.
    if (firstFailure_ != noErr)
        return firstFailure_;
    if (!client_)
        return kExtAudioFileError_NonPCMClientFormat;
    if (buffers.mNumberBuffers != client_->bufferCount())
        return kAudio_ParamError;
    for (UInt32 i = 0; i < buffers.mNumberBuffers; ++i) {
        // Each buffer must hold at least the given frames. The division rounds down, so a trailing
        // partial frame of bytes does not count.
        if (buffers.mBuffers[i].mDataByteSize / client_->bytesPerFrame < frames)
            return kAudio_ParamError;
    }
    // Starting waits until the arguments have passed their checks, so a rejected call does not
    // open the codec.
    if (!started_) {
        if (const OSStatus status = start(); status != noErr)
            return status;
    }
    for (UInt32 done = 0; done < frames;) {
        // Made writable only when a new frame begins, since the encoder may still hold the buffer
        // sent before.
        if (filled_ == 0 && av_frame_make_writable(frame_.get()) < 0)
            return fail(kAudio_MemFullError);
        // With a frame size of 1024, 1000 frames filled and 100 to write: 24 complete the frame,
        // which is encoded, then 76 begin the next one.
        const int count = static_cast<int>(std::min<UInt32>(frames - done, static_cast<UInt32>(frameSize_ - filled_)));
        convert(buffers, done, filled_, count);
        filled_ += count;
        done += static_cast<UInt32>(count);
        if (filled_ == frameSize_) {
            if (const OSStatus status = encode(false); status != noErr)
                return status;
        }
    }
    // This counts client frames accepted, including those still waiting in the partial frame.
    written_ += frames;
    return noErr;
}

OSStatus StreamEncoder::finish() {
    // A repeated finish answers the same status again.
    if (finished_)
        return firstFailure_;
    // An empty file is started here so that it still gets a header; a failure there is caught by
    // the check below.
    if (!started_ && firstFailure_ == noErr)
        start();
    // Set before the remaining steps, so write is refused even if finishing fails.
    finished_ = true;
    if (firstFailure_ != noErr)
        return firstFailure_;
    if (filled_ > 0 && encode(false) != noErr)
        return firstFailure_;
    if (encode(true) != noErr)
        return firstFailure_;
    // fail also returns noErr when nothing has failed before and the trailer succeeds.
    return fail(file_.writeTrailer());
}

OSStatus StreamEncoder::encode(bool drain) {
    int result;
    if (drain) {
        result = avcodec_send_frame(codec_.get(), nullptr);
    } else {
        // The frame carries only the filled samples and the next timestamp; nb_samples is restored
        // after sending so the next fill has the full size.
        frame_->nb_samples = filled_;
        frame_->pts = nextPts_;
        nextPts_ += filled_;
        filled_ = 0;
        result = avcodec_send_frame(codec_.get(), frame_.get());
        frame_->nb_samples = frameSize_;
    }
    if (result < 0)
        return fail(kAudioConverterErr_FormatNotSupported);
    for (;;) {
        result = avcodec_receive_packet(codec_.get(), packet_.get());
        // EAGAIN means the encoder wants more input, and EOF means draining is complete; neither
        // is a failure.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return noErr;
        if (result < 0)
            return fail(kAudioConverterErr_FormatNotSupported);
        // The packet's timestamps are in the codec's time base, which is passed along with it.
        if (const OSStatus status = file_.writePacket(*packet_, codec_->time_base); status != noErr)
            return fail(status);
    }
}

void StreamEncoder::convert(const AudioBufferList &buffers, UInt32 from, int to, int count) {
    // When both sides are integers, samples go through int32 so their bits stay exact; any float
    // side goes through doubles.
    const bool integers = !client_->isFloat && !codecLayout_.isFloat;
    const std::size_t bytes = codecLayout_.containerBytes;
    for (UInt32 c = 0; c < codecLayout_.channels; ++c) {
        const ChannelSamples in = SamplesOfChannel(*client_, buffers, c, from);
        std::uint8_t *base = frame_->extended_data[codecLayout_.interleaved ? 0 : c];
        // Interleaved data has every channel in plane 0 with a stride of channels × bytes. For S16
        // stereo, channel 1 at frame 10 starts at (10 × 2 + 1) × 2 = 42 bytes, with a stride of 4.
        const ChannelSamples out = codecLayout_.interleaved
                                       ? ChannelSamples{base + (std::size_t(to) * codecLayout_.channels + c) * bytes,
                                                        bytes * codecLayout_.channels}
                                       : ChannelSamples{base + std::size_t(to) * bytes, bytes};
        // Samples move in blocks of at most 256 so the temporary buffer fits on the stack.
        for (int done = 0; done < count; done += kBlock) {
            const auto n = static_cast<std::size_t>(std::min(kBlock, count - done));
            const ChannelSamples source{in.first + std::size_t(done) * in.stride, in.stride};
            const ChannelSamples target{out.first + std::size_t(done) * out.stride, out.stride};
            // Integers keep their exact bits; anything with floating point goes through doubles.
            if (integers) {
                std::int32_t block[kBlock];
                UnpackSamples(*client_, source, n, block);
                PackSamples(codecLayout_, target, n, block);
            } else {
                double block[kBlock];
                UnpackSamples(*client_, source, n, block);
                PackSamples(codecLayout_, target, n, block);
            }
        }
    }
}

OSStatus StreamEncoder::fail(OSStatus status) noexcept {
    // Only the first failure is stored; later ones return it instead of their own.
    if (firstFailure_ == noErr)
        firstFailure_ = status;
    return firstFailure_;
}

} // namespace audiotoolbox::ffmpeg
