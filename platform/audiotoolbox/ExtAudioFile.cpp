/*
 * Wraps an AudioFileID in an ExtAudioFile handle, either to read it or to write it. A handle for
 * writing forwards its calls to a StreamEncoder, which ExtAudioFileDispose finishes. A handle for
 * reading opens an FFmpeg decoder for the file's stream and describes the stored format in
 * fileFormat. The caller must then set a linear-PCM client format before ExtAudioFileRead will
 * deliver samples. ExtAudioFileRead pulls frames through decodeFrame and packs them with convert
 * into the client's buffers, and position counts the frames delivered. ExtAudioFileSeek moves the
 * demuxer to a point before the target and decodes forward until it reaches the exact frame.
 */
#include "platform/audiotoolbox/ExtAudioFile.h"

#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/audiotoolbox/PCMSamplePacking.h"
#include "platform/audiotoolbox/ffmpeg/AudioFileObject.h"
#include "platform/audiotoolbox/ffmpeg/StreamEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using namespace audiotoolbox::ffmpeg;

// Decoders of the codecs that the readable containers carry; no other is opened.
constexpr char kDecoders[] =
    "aac,aac_fixed,alac,flac,mp3float,mp3,mp2float,mp2,ac3,ac3_fixed,eac3,pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,"
    "pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_mulaw,pcm_alaw,adpcm_ima_qt,adpcm_ima_"
    "wav";

// Lossy streams need audio before the target to decode it correctly after a seek.
constexpr SInt64 kSeekPreroll = 8192;

// Apple Lossless's format flags for the source bit depth.
UInt32 SourceBitDepthFlags(int bits) {
    // Any other depth gives 0, which sets no flags.
    switch (bits) {
    case 16: return 1;
    case 20: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// The stored description of a linear-PCM codec; false for other codecs.
bool PCMDescription(AVCodecID id, AudioStreamBasicDescription &asbd) {
    // One row for each linear-PCM codec: its sample width and its format flags.
    struct PCM {
        AVCodecID id;
        UInt32 bits;
        AudioFormatFlags flags;
    };
    // Rows without BE are little-endian. The U8 row carries only the packed flag, with neither the
    // signed nor the float flag, so it reads as unsigned.
    constexpr AudioFormatFlags S = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    constexpr AudioFormatFlags F = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    constexpr AudioFormatFlags BE = kAudioFormatFlagIsBigEndian;
    static constexpr PCM table[] = {
        {AV_CODEC_ID_PCM_U8, 8, kAudioFormatFlagIsPacked},
        {AV_CODEC_ID_PCM_S8, 8, S},
        {AV_CODEC_ID_PCM_S16LE, 16, S},
        {AV_CODEC_ID_PCM_S16BE, 16, S | BE},
        {AV_CODEC_ID_PCM_S24LE, 24, S},
        {AV_CODEC_ID_PCM_S24BE, 24, S | BE},
        {AV_CODEC_ID_PCM_S32LE, 32, S},
        {AV_CODEC_ID_PCM_S32BE, 32, S | BE},
        {AV_CODEC_ID_PCM_F32LE, 32, F},
        {AV_CODEC_ID_PCM_F32BE, 32, F | BE},
        {AV_CODEC_ID_PCM_F64LE, 64, F},
        {AV_CODEC_ID_PCM_F64BE, 64, F | BE},
    };
    // Only the fields that depend on the sample format are written. The caller must already have
    // set mChannelsPerFrame, because the frame size is derived from it.
    for (const PCM &pcm : table) {
        if (pcm.id != id)
            continue;
        asbd.mFormatID = kAudioFormatLinearPCM;
        asbd.mFormatFlags = pcm.flags;
        asbd.mBitsPerChannel = pcm.bits;
        // For example, 24-bit stereo gives 24 / 8 * 2 = 6 bytes per frame, and one frame per
        // packet.
        asbd.mBytesPerFrame = pcm.bits / 8 * asbd.mChannelsPerFrame;
        asbd.mBytesPerPacket = asbd.mBytesPerFrame;
        asbd.mFramesPerPacket = 1;
        return true;
    }
    // No row matched, so asbd is left as it was.
    return false;
}

// Maps the compressed codecs to their format IDs. Every other codec gives 0, including the
// linear-PCM ones that PCMDescription handles.
AudioFormatID FormatID(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_AAC: return kAudioFormatMPEG4AAC;
    case AV_CODEC_ID_ALAC: return FourCC("alac");
    case AV_CODEC_ID_FLAC: return FourCC("flac");
    case AV_CODEC_ID_MP3: return FourCC(".mp3");
    case AV_CODEC_ID_MP2: return kAudioFormatMPEGLayer2;
    case AV_CODEC_ID_AC3: return kAudioFormatAC3;
    case AV_CODEC_ID_EAC3: return FourCC("ec-3");
    case AV_CODEC_ID_PCM_MULAW: return kAudioFormatULaw;
    case AV_CODEC_ID_PCM_ALAW: return kAudioFormatALaw;
    case AV_CODEC_ID_ADPCM_IMA_QT: return kAudioFormatAppleIMA4;
    default: return 0;
    }
}

// A decoded sample scaled to the full signed 32-bit range, and as a float of -1 to 1.
std::int32_t SampleAsInt32(const AVFrame &frame, UInt32 channel, int index) {
    // Planar formats keep one plane per channel, so the index is used as is. Packed formats
    // interleave the channels: in stereo, frame 3 of channel 1 sits at 3 * 2 + 1 = 7.
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    const std::uint8_t *base = frame.extended_data[planar ? channel : 0];
    const std::size_t at = planar ? std::size_t(index) : std::size_t(index) * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    // U8 stores silence as 128. Subtracting 128 and moving the result to the top byte turns 0 into
    // INT32_MIN and 255 into 127 << 24.
    case AV_SAMPLE_FMT_U8: return std::int32_t(std::uint32_t(base[at] - 128) << 24);
    // The 16 bits move to the top of the 32-bit range, so -1 becomes 0xFFFF0000.
    case AV_SAMPLE_FMT_S16: return std::int32_t(std::uint32_t(reinterpret_cast<const std::int16_t *>(base)[at]) << 16);
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const std::int32_t *>(base)[at];
    // Only the top 32 bits of a 64-bit sample are kept.
    case AV_SAMPLE_FMT_S64: return std::int32_t(reinterpret_cast<const std::int64_t *>(base)[at] >> 32);
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: {
        const double v = av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_FLT
                             ? reinterpret_cast<const float *>(base)[at]
                             : reinterpret_cast<const double *>(base)[at];
        // The product is clamped because 1.0 * 2^31 does not fit in an int32. So 1.0 gives
        // 2147483647, and -1.0 gives -2147483648.
        return std::int32_t(std::clamp(std::nearbyint(v * 2147483648.0), -2147483648.0, 2147483647.0));
    }
    // decodeFrame rejects any format outside the six handled here before a conversion can happen.
    default: return 0;
    }
}

// Float and double samples are returned unscaled and unclamped. S64 is divided by 2^63. Every
// other format goes through SampleAsInt32 and is divided by 2^31, so an S16 value of 16384 becomes
// 2^30 and then 0.5.
double SampleAsDouble(const AVFrame &frame, UInt32 channel, int index) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    const std::uint8_t *base = frame.extended_data[planar ? channel : 0];
    const std::size_t at = planar ? std::size_t(index) : std::size_t(index) * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float *>(base)[at];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double *>(base)[at];
    case AV_SAMPLE_FMT_S64: return double(reinterpret_cast<const std::int64_t *>(base)[at]) / 9223372036854775808.0;
    default: return double(SampleAsInt32(frame, channel, index)) / 2147483648.0;
    }
}

// The planar and packed variants both map to the packed form, so either layout is accepted.
bool IsKnownSampleFormat(int format) {
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return true;
    default: return false;
    }
}

} // namespace

// The state behind one ExtAudioFileRef. A handle for reading uses every field except writer.
// Dispose deletes only this record and leaves the AudioFileID it points to open.
struct OpaqueExtAudioFile {
    AudioFileID file = nullptr;
    // Set for a file wrapped for writing, which uses nothing else here.
    std::unique_ptr<audiotoolbox::ffmpeg::StreamEncoder> writer;
    // The decoder, and the packet and frame that are reused for each decode. They are allocated
    // only when the file is wrapped for reading.
    CodecContextPtr codec;
    PacketPtr packet;
    FramePtr frame;
    AudioStreamBasicDescription fileFormat{};
    AudioStreamBasicDescription clientFormat{};
    // Stays zeroed until the client format is set. Read treats client.channels == 0 as "no client
    // format yet".
    audiotoolbox::PCMSampleLayout client;
    // Decides whether a seek lands kSeekPreroll frames before its target.
    bool lossy = false;
    // The stream's rate. A client format must match it, because no resampling is done.
    double sampleRate = 0;
    SInt64 length = -1;     // frames, when the container states them
    SInt64 startPts = 0;    // the stream's first timestamp
    SInt64 position = 0;    // the next frame a read delivers
    bool haveFrame = false; // frame holds samples not yet delivered, from frameOffset on
    // The index, within frame, of the next sample still to be delivered.
    int frameOffset = 0;
    // draining means the demuxer has run out and the null packet has been sent. finished means the
    // decoder will give no more frames.
    bool draining = false;
    bool finished = false;

    AVStream &stream() const { return *file->stream; }

    // Converts a stream timestamp into a frame index counted from the stream's start. For example,
    // with a time_base of 1/90000 at 44100 Hz, pts - startPts = 90000 gives frame 44100.
    SInt64 framesOfPts(std::int64_t pts) const {
        return av_rescale_q(pts - startPts, stream().time_base, AVRational{1, int(sampleRate)});
    }

    // The next decoded frame into `frame`; kAudioFileEndOfFileError at the end.
    OSStatus decodeFrame() {
        // Cleared first, so that a failed call never leaves a stale frame marked as ready.
        haveFrame = false;
        // Asks the decoder for a frame first. On EAGAIN it feeds the decoder one packet. At the
        // demuxer's end it sends a null packet to flush the decoder. Once the flush is under way,
        // any further EAGAIN means the stream is over.
        for (;;) {
            if (finished)
                return kAudioFileEndOfFileError;
            int result = avcodec_receive_frame(codec.get(), frame.get());
            if (result == 0) {
                // Checked for every frame, because convert reads one plane or slot per client
                // channel. ExtAudioFileSetProperty ties that channel count to fileFormat.
                if (frame->ch_layout.nb_channels != int(fileFormat.mChannelsPerFrame) ||
                    !IsKnownSampleFormat(frame->format))
                    return kAudioFileInvalidFileError;
                // Frames that hold no samples are skipped rather than delivered.
                if (frame->nb_samples <= 0)
                    continue;
                haveFrame = true;
                frameOffset = 0;
                return noErr;
            }
            if (result == AVERROR_EOF) {
                finished = true;
                continue;
            }
            if (result != AVERROR(EAGAIN))
                return kAudioFileInvalidFileError;
            if (draining) {
                finished = true;
                continue;
            }
            result = av_read_frame(file->format.get(), packet.get());
            // The null packet asks the decoder to give up the frames it still holds. If the
            // decoder refuses it, the stream ends at once.
            if (result == AVERROR_EOF) {
                draining = true;
                if (avcodec_send_packet(codec.get(), nullptr) < 0)
                    finished = true;
                continue;
            }
            if (result < 0)
                return kAudioFileInvalidFileError;
            // Packets from the file's other streams are dropped. In that case result keeps
            // av_read_frame's non-negative value, so the drop is not treated as an error.
            if (packet->stream_index == stream().index)
                result = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (result < 0 && result != AVERROR(EAGAIN))
                return kAudioFileInvalidFileError;
        }
    }

    // The common lossless case: 16- or 32-bit decoded integers into little-endian packed integers.
    template <typename Source>
    void convertIntegers(AudioBufferList &buffers, UInt32 at, int count) {
        const UInt32 channels = client.channels;
        const UInt32 bytes = client.containerBytes;
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
        // The number of bits to drop from each sample. An int32 source into a 24-bit client gives
        // a shift of 8, keeping the top 24 bits in 3 bytes. An int16 source into a 32-bit client
        // gives -16, a left shift.
        const int shift = int(sizeof(Source) * 8) - int(client.bits);
        for (UInt32 c = 0; c < channels; ++c) {
            const auto *in = reinterpret_cast<const Source *>(frame->extended_data[planar ? c : 0]) +
                             (planar ? std::size_t(frameOffset) : std::size_t(frameOffset) * channels + c);
            const std::size_t inStride = planar ? 1 : channels;
            // An interleaved client has one buffer, with channel c at byte c * bytes inside a
            // frame of bytes * channels. A non-interleaved client has one buffer per channel, with
            // frames bytes apart.
            auto *base = static_cast<std::uint8_t *>(buffers.mBuffers[client.interleaved ? 0 : c].mData);
            const std::size_t stride = client.interleaved ? std::size_t(bytes) * channels : bytes;
            std::uint8_t *out = base + std::size_t(at) * stride + (client.interleaved ? std::size_t(c) * bytes : 0);
            for (int i = 0; i < count; ++i, in += inStride, out += stride) {
                // Shifting in the source's width keeps the top `bits` bits, as the generic path does.
                const std::uint32_t value =
                    shift >= 0 ? std::uint32_t(std::int32_t(*in) >> shift) : std::uint32_t(std::int32_t(*in)) << -shift;
                // The sample is written byte by byte, least significant first, so the output is
                // little-endian whatever the host's byte order.
                out[0] = std::uint8_t(value);
                if (bytes > 1)
                    out[1] = std::uint8_t(value >> 8);
                if (bytes > 2)
                    out[2] = std::uint8_t(value >> 16);
                if (bytes > 3)
                    out[3] = std::uint8_t(value >> 24);
            }
        }
    }

    // Converts count frames of the decoded frame, from frameOffset on, into the buffers at frame `at`.
    void convert(AudioBufferList &buffers, UInt32 at, int count) {
        const auto packedFormat = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format));
        // The fast path covers only signed little-endian integers that fill their container
        // exactly. Everything else goes through PackSamples below.
        if (!client.isFloat && client.isSigned && !client.bigEndian && client.bits == 8 * client.containerBytes) {
            if (packedFormat == AV_SAMPLE_FMT_S16 && client.bits >= 16)
                return convertIntegers<std::int16_t>(buffers, at, count);
            if (packedFormat == AV_SAMPLE_FMT_S32)
                return convertIntegers<std::int32_t>(buffers, at, count);
        }

        // A native float32, non-interleaved client fed by planar float needs no conversion, so
        // each plane is copied directly, 4 bytes per sample.
        const bool plainFloat = client.isNativeFloat32() && !client.interleaved && frame->format == AV_SAMPLE_FMT_FLTP;
        const bool floatSource = packedFormat == AV_SAMPLE_FMT_FLT || packedFormat == AV_SAMPLE_FMT_DBL;
        for (UInt32 c = 0; c < client.channels; ++c) {
            const audiotoolbox::ChannelSamples to = audiotoolbox::SamplesOfChannel(client, buffers, c, at);
            if (plainFloat) {
                std::memcpy(to.first, frame->extended_data[c] + std::size_t(frameOffset) * 4, std::size_t(count) * 4);
                continue;
            }
            // Integer sources keep their exact bits; floating-point ones are rounded at the client's depth.
            constexpr int kBlock = 256;
            for (int done = 0; done < count; done += kBlock) {
                const int n = std::min(kBlock, count - done);
                // The block starts done samples further into the channel, one stride per sample.
                const audiotoolbox::ChannelSamples block{to.first + std::size_t(done) * to.stride, to.stride};
                if (floatSource) {
                    double samples[kBlock];
                    for (int i = 0; i < n; ++i)
                        samples[i] = SampleAsDouble(*frame, c, frameOffset + done + i);
                    audiotoolbox::PackSamples(client, block, std::size_t(n), samples);
                } else {
                    std::int32_t samples[kBlock];
                    for (int i = 0; i < n; ++i)
                        samples[i] = SampleAsInt32(*frame, c, frameOffset + done + i);
                    audiotoolbox::PackSamples(client, block, std::size_t(n), samples);
                }
            }
        }
    }
};

// A handle for reading needs a decodable stream with a positive channel count and sample rate. Any
// failure leaves *outExtAudioFile null, and the unique_ptr frees the partial record.
OSStatus ExtAudioFileWrapAudioFileID(AudioFileID inFileID, Boolean inForWriting, ExtAudioFileRef *outExtAudioFile) {
    if (inFileID == nullptr || outExtAudioFile == nullptr)
        return kAudio_ParamError;
    *outExtAudioFile = nullptr;
    // A file is either read or written.
    if (static_cast<bool>(inForWriting) != static_cast<bool>(inFileID->output))
        return kAudioFileOperationNotSupportedError;

    auto ext = std::make_unique<OpaqueExtAudioFile>();
    ext->file = inFileID;
    if (inForWriting) {
        // A handle for writing sets up no decoder; every later call goes to this encoder.
        ext->writer = std::make_unique<audiotoolbox::ffmpeg::StreamEncoder>(*inFileID->output);
        *outExtAudioFile = ext.release();
        return noErr;
    }
    const AVCodecParameters &parameters = *inFileID->stream->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(parameters.codec_id);
    if (decoder == nullptr || parameters.ch_layout.nb_channels <= 0 || parameters.sample_rate <= 0)
        return kAudioFileUnsupportedDataFormatError;

    ext->codec.reset(avcodec_alloc_context3(decoder));
    ext->packet.reset(av_packet_alloc());
    ext->frame.reset(av_frame_alloc());
    if (!ext->codec || !ext->packet || !ext->frame)
        return kAudio_MemFullError;
    if (avcodec_parameters_to_context(ext->codec.get(), &parameters) < 0)
        return kAudioFileUnsupportedDataFormatError;
    // Makes the decoder's timestamps use the stream's time_base, which framesOfPts and Seek rely
    // on.
    ext->codec->pkt_timebase = inFileID->stream->time_base;
    AVDictionary *options = nullptr;
    // avcodec_open2 opens the decoder only if it is one of the codecs named in kDecoders.
    av_dict_set(&options, "codec_whitelist", kDecoders, 0);
    const int opened = avcodec_open2(ext->codec.get(), decoder, &options);
    av_dict_free(&options);
    if (opened < 0)
        return kAudioFileUnsupportedDataFormatError;

    AudioStreamBasicDescription &asbd = ext->fileFormat;
    asbd.mSampleRate = parameters.sample_rate;
    asbd.mChannelsPerFrame = static_cast<UInt32>(parameters.ch_layout.nb_channels);
    // Linear PCM is described in full. Other codecs get a format ID, and frames per packet from
    // the codec's frame size, or 0 when the codec states none. ALAC and FLAC also get the source
    // bit-depth flags.
    if (!PCMDescription(parameters.codec_id, asbd)) {
        asbd.mFormatID = FormatID(parameters.codec_id);
        asbd.mFramesPerPacket = parameters.frame_size > 0 ? static_cast<UInt32>(parameters.frame_size) : 0;
        if (parameters.codec_id == AV_CODEC_ID_ALAC || parameters.codec_id == AV_CODEC_ID_FLAC)
            asbd.mFormatFlags = SourceBitDepthFlags(ext->codec->bits_per_raw_sample);
    }
    // Anything other than linear PCM, ALAC and FLAC counts as lossy, including codecs whose format
    // ID is 0.
    ext->lossy =
        asbd.mFormatID != kAudioFormatLinearPCM && asbd.mFormatID != FourCC("alac") && asbd.mFormatID != FourCC("flac");
    ext->sampleRate = parameters.sample_rate;
    const AVStream &stream = *inFileID->stream;
    // A stream with no start time is taken to start at timestamp 0.
    ext->startPts = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    // A length guessed from the bit rate is exact only for linear PCM; for anything else it could
    // cut the stream short, so the length stays unknown.
    const bool guessed = inFileID->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE &&
                         asbd.mFormatID != kAudioFormatLinearPCM;
    // The stream's duration is converted into frames at the sample rate. For example, 90000 ticks
    // at 1/90000 and 48 kHz gives 48000.
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && !guessed)
        ext->length = av_rescale_q(stream.duration, stream.time_base, AVRational{1, parameters.sample_rate});

    *outExtAudioFile = ext.release();
    return noErr;
}

// The writer is finished before the record is deleted. The record is deleted even when finish
// fails, and finish's status is returned.
OSStatus ExtAudioFileDispose(ExtAudioFileRef inExtAudioFile) {
    if (inExtAudioFile == nullptr)
        return kAudio_ParamError;
    const OSStatus status = inExtAudioFile->writer ? inExtAudioFile->writer->finish() : noErr;
    delete inExtAudioFile;
    return status;
}

namespace {

// The layout record of the stream's channels, when their roles are known: the WAVE speaker bits
// that FFmpeg uses are Core Audio's channel bits.
AudioChannelLayoutPtr FileChannelLayout(const OpaqueExtAudioFile &ext) {
    // A copy of the stream's layout, so that filling in the default below does not touch the
    // stream.
    AVChannelLayout channels = ext.stream().codecpar->ch_layout;
    // Containers without channel roles (plain WAVE, CAF without a layout) hold mono or stereo.
    if (channels.order == AV_CHANNEL_ORDER_UNSPEC && channels.nb_channels <= 2)
        av_channel_layout_default(&channels, channels.nb_channels);
    // A layout is only built from a native-order mask that is non-zero and lies within the lowest
    // 18 bits.
    if (channels.order != AV_CHANNEL_ORDER_NATIVE || channels.u.mask == 0 || channels.u.mask > 0x3FFFF)
        return nullptr;
    // The layout holds no channel descriptions, so its size is always
    // AudioChannelLayoutByteSize(0).
    AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(0);
    if (!layout)
        return nullptr;
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    layout->mChannelBitmap = static_cast<AudioChannelBitmap>(channels.u.mask);
    AudioChannelLayoutTag tag = 0;
    UInt32 size = sizeof tag;
    // If a named tag matches the bitmap, the tag replaces it. Otherwise the layout keeps the
    // bitmap.
    if (AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, AudioChannelLayoutByteSize(0), layout.get(),
                               &size, &tag) == noErr) {
        layout->mChannelLayoutTag = tag;
        layout->mChannelBitmap = 0;
    }
    return layout;
}

} // namespace

namespace {

// The properties of a file wrapped for writing.
OSStatus WriterPropertyInfo(ExtAudioFilePropertyID property, UInt32 *size, Boolean *writable) {
    switch (property) {
    case kExtAudioFileProperty_FileDataFormat: *size = sizeof(AudioStreamBasicDescription), *writable = false; break;
    case kExtAudioFileProperty_ClientDataFormat: *size = sizeof(AudioStreamBasicDescription), *writable = true; break;
    case kExtAudioFileProperty_ClientChannelLayout:
        *size = static_cast<UInt32>(AudioChannelLayoutByteSize(0)), *writable = true;
        break;
    case kExtAudioFileProperty_AudioConverter: *size = sizeof(AudioConverterRef), *writable = false; break;
    case kExtAudioFileProperty_ConverterConfig: *size = sizeof(void *), *writable = true; break;
    default: return kExtAudioFileError_InvalidProperty;
    }
    return noErr;
}

OSStatus GetWriterProperty(audiotoolbox::ffmpeg::StreamEncoder &writer, const AudioFileID file,
                           ExtAudioFilePropertyID property, UInt32 *ioPropertyDataSize, void *outPropertyData) {
    // Copies the value only when the caller's buffer is large enough, then reports the size
    // written. A buffer that is too small gets an error and nothing is copied.
    auto answer = [&](const void *value, UInt32 size) {
        if (*ioPropertyDataSize < size)
            return kExtAudioFileError_InvalidPropertySize;
        std::memcpy(outPropertyData, value, size);
        *ioPropertyDataSize = size;
        return noErr;
    };
    switch (property) {
    case kExtAudioFileProperty_FileDataFormat:
        return answer(&file->output->format(), sizeof(AudioStreamBasicDescription));
    case kExtAudioFileProperty_ClientDataFormat:
        return answer(&writer.clientFormat(), sizeof(AudioStreamBasicDescription));
    case kExtAudioFileProperty_AudioConverter: {
        // Copied into a local variable so that its address can be handed to answer.
        const AudioConverterRef converter = writer.converter();
        return answer(&converter, sizeof converter);
    }
    default: return kExtAudioFileError_InvalidProperty;
    }
}

OSStatus SetWriterProperty(audiotoolbox::ffmpeg::StreamEncoder &writer, ExtAudioFilePropertyID property, UInt32 size,
                           const void *data) {
    switch (property) {
    case kExtAudioFileProperty_ClientDataFormat: {
        if (size < sizeof(AudioStreamBasicDescription))
            return kExtAudioFileError_InvalidPropertySize;
        // Copied into an aligned local, because data need not be aligned.
        AudioStreamBasicDescription format;
        std::memcpy(&format, data, sizeof format);
        return writer.setClientFormat(format);
    }
    case kExtAudioFileProperty_ClientChannelLayout:
        // The data must hold at least a layout header with no descriptions. The writer is given
        // the full size so that it can read any descriptions that follow.
        if (size < AudioChannelLayoutByteSize(0))
            return kExtAudioFileError_InvalidPropertySize;
        return writer.setClientChannelLayout(*static_cast<const AudioChannelLayout *>(data), size);
    case kExtAudioFileProperty_ConverterConfig: {
        // The converter's properties take effect when encoding starts; a property list has no form here.
        if (size != sizeof(void *))
            return kExtAudioFileError_InvalidPropertySize;
        // The property's data is a pointer value. Only null is accepted, and only before encoding
        // has started.
        const void *configuration;
        std::memcpy(&configuration, data, sizeof configuration);
        if (configuration != nullptr)
            return kAudio_ParamError;
        return writer.started() ? kExtAudioFileError_InvalidOperationOrder : noErr;
    }
    default: return kExtAudioFileError_InvalidProperty;
    }
}

} // namespace

OSStatus ExtAudioFileGetPropertyInfo(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                     UInt32 *outSize, Boolean *outWritable) {
    if (inExtAudioFile == nullptr)
        return kAudio_ParamError;
    UInt32 size = 0;
    Boolean writable = false;
    if (inExtAudioFile->writer) {
        if (const OSStatus status = WriterPropertyInfo(inPropertyID, &size, &writable); status != noErr)
            return status;
        if (outSize)
            *outSize = size;
        if (outWritable)
            *outWritable = writable;
        return noErr;
    }
    // A handle for reading answers four properties, and only the client format can be written.
    switch (inPropertyID) {
    case kExtAudioFileProperty_FileDataFormat: size = sizeof(AudioStreamBasicDescription); break;
    case kExtAudioFileProperty_ClientDataFormat:
        size = sizeof(AudioStreamBasicDescription);
        writable = true;
        break;
    case kExtAudioFileProperty_FileLengthFrames: size = sizeof(SInt64); break;
    case kExtAudioFileProperty_FileChannelLayout:
        // The layout is built here only to check that one exists.
        if (!FileChannelLayout(*inExtAudioFile))
            return kAudioFileUnsupportedPropertyError;
        size = static_cast<UInt32>(AudioChannelLayoutByteSize(0));
        break;
    default: return kExtAudioFileError_InvalidProperty;
    }
    if (outSize)
        *outSize = size;
    if (outWritable)
        *outWritable = writable;
    return noErr;
}

OSStatus ExtAudioFileGetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 *ioPropertyDataSize, void *outPropertyData) {
    if (inExtAudioFile == nullptr || ioPropertyDataSize == nullptr || outPropertyData == nullptr)
        return kAudio_ParamError;
    if (inExtAudioFile->writer)
        return GetWriterProperty(*inExtAudioFile->writer, inExtAudioFile->file, inPropertyID, ioPropertyDataSize,
                                 outPropertyData);
    const OpaqueExtAudioFile &ext = *inExtAudioFile;
    auto answer = [&](const void *value, UInt32 size) {
        if (*ioPropertyDataSize < size)
            return kExtAudioFileError_InvalidPropertySize;
        std::memcpy(outPropertyData, value, size);
        *ioPropertyDataSize = size;
        return noErr;
    };
    switch (inPropertyID) {
    case kExtAudioFileProperty_FileDataFormat: return answer(&ext.fileFormat, sizeof ext.fileFormat);
    case kExtAudioFileProperty_ClientDataFormat: return answer(&ext.clientFormat, sizeof ext.clientFormat);
    case kExtAudioFileProperty_FileLengthFrames:
        // A length that is unknown, because the container gives none or it was guessed from the
        // bit rate, is reported as an error.
        if (ext.length < 0)
            return kAudioFileUnspecifiedError;
        return answer(&ext.length, sizeof ext.length);
    case kExtAudioFileProperty_FileChannelLayout: {
        const AudioChannelLayoutPtr layout = FileChannelLayout(ext);
        if (!layout)
            return kAudioFileUnsupportedPropertyError;
        return answer(layout.get(), static_cast<UInt32>(AudioChannelLayoutByteSize(0)));
    }
    default: return kExtAudioFileError_InvalidProperty;
    }
}

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 inPropertyDataSize, const void *inPropertyData) {
    if (inExtAudioFile == nullptr || inPropertyData == nullptr)
        return kAudio_ParamError;
    if (inExtAudioFile->writer)
        return SetWriterProperty(*inExtAudioFile->writer, inPropertyID, inPropertyDataSize, inPropertyData);
    // A handle for reading can set only its client format.
    if (inPropertyID != kExtAudioFileProperty_ClientDataFormat)
        return kExtAudioFileError_InvalidProperty;
    if (inPropertyDataSize < sizeof(AudioStreamBasicDescription))
        return kExtAudioFileError_InvalidPropertySize;
    AudioStreamBasicDescription asbd;
    std::memcpy(&asbd, inPropertyData, sizeof asbd);
    // The format must be linear PCM with the file's sample rate and channel count, because no
    // resampling or remixing is done. For example, a 48000 Hz client format on a 44100 Hz file is
    // refused.
    const auto layout = audiotoolbox::PCMSampleLayout::of(asbd);
    if (asbd.mSampleRate != inExtAudioFile->sampleRate || !layout ||
        layout->channels != inExtAudioFile->fileFormat.mChannelsPerFrame)
        return kExtAudioFileError_NonPCMClientFormat;
    inExtAudioFile->clientFormat = asbd;
    inExtAudioFile->client = *layout;
    return noErr;
}

OSStatus ExtAudioFileRead(ExtAudioFileRef inExtAudioFile, UInt32 *ioNumberFrames, AudioBufferList *ioData) {
    if (inExtAudioFile == nullptr || ioNumberFrames == nullptr || ioData == nullptr)
        return kAudio_ParamError;
    if (inExtAudioFile->writer)
        return kAudioFileOperationNotSupportedError;
    OpaqueExtAudioFile &ext = *inExtAudioFile;
    if (ext.client.channels == 0)
        return kExtAudioFileError_NonPCMClientFormat;
    // The client buffers must be one buffer for interleaved data, or one per channel otherwise.
    const UInt32 buffers = ext.client.interleaved ? 1 : ext.client.channels;
    if (ioData->mNumberBuffers != buffers)
        return kAudio_ParamError;

    // The number of frames is capped by the smallest buffer. A 4096-byte buffer with 8 bytes per
    // frame allows 512 frames.
    UInt32 wanted = *ioNumberFrames;
    for (UInt32 i = 0; i < buffers; ++i)
        wanted = std::min(wanted, ioData->mBuffers[i].mDataByteSize / ext.client.bytesPerFrame);
    // The container's length excludes the encoder's padding, which the decoders still deliver.
    if (ext.length >= 0)
        wanted = static_cast<UInt32>(std::clamp<SInt64>(ext.length - ext.position, 0, wanted));

    UInt32 done = 0;
    OSStatus status = noErr;
    while (done < wanted) {
        if (!ext.haveFrame) {
            status = ext.decodeFrame();
            if (status != noErr)
                break;
        }
        // Takes as many frames as are wanted and as the current frame still holds.
        const int count = std::min<int>(int(wanted - done), ext.frame->nb_samples - ext.frameOffset);
        ext.convert(*ioData, done, count);
        done += static_cast<UInt32>(count);
        ext.frameOffset += count;
        if (ext.frameOffset == ext.frame->nb_samples)
            ext.haveFrame = false;
    }
    // Frames delivered before an error still count toward the position.
    ext.position += done;
    *ioNumberFrames = done;
    // Each buffer's byte size is set to what was actually written into it.
    for (UInt32 i = 0; i < buffers; ++i)
        ioData->mBuffers[i].mDataByteSize = done * ext.client.bytesPerFrame;
    // Reaching the end is not an error. The caller sees it as fewer frames than asked for, or as
    // 0.
    return status == kAudioFileEndOfFileError ? noErr : status;
}

OSStatus ExtAudioFileSeek(ExtAudioFileRef inExtAudioFile, SInt64 inFrameOffset) {
    if (inExtAudioFile == nullptr)
        return kAudio_ParamError;
    if (inExtAudioFile->writer)
        return kAudioFileOperationNotSupportedError;
    OpaqueExtAudioFile &ext = *inExtAudioFile;
    // A target equal to the stated length is allowed, and lands at the end.
    if (inFrameOffset < 0 || (ext.length >= 0 && inFrameOffset > ext.length))
        return kExtAudioFileError_InvalidSeek;

    // Land before the target, by a preroll for lossy codecs, then decode forward. The preroll may
    // reach before the first frame: the packets of an encoder's priming lie there, and a lossy
    // decoder needs them to rebuild the first frames.
    const SInt64 preroll = ext.lossy ? kSeekPreroll : 0;
    // Two attempts: first from before the target, then from the very start when the first attempt
    // lands past the target.
    const SInt64 starts[2] = {inFrameOffset - preroll, -preroll};
    for (const SInt64 from : starts) {
        const std::int64_t timestamp =
            ext.startPts + av_rescale_q(from, AVRational{1, int(ext.sampleRate)}, ext.stream().time_base);
        // If seeking to the timestamp fails, the seek falls back to the stream's start.
        if (av_seek_frame(ext.file->format.get(), ext.stream().index, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(ext.file->format.get(), ext.stream().index, ext.startPts, AVSEEK_FLAG_BACKWARD) < 0)
            return kExtAudioFileError_InvalidSeek;
        // Frames and flags left from before the seek must not leak into the decoding that follows.
        avcodec_flush_buffers(ext.codec.get());
        ext.haveFrame = false;
        ext.draining = false;
        ext.finished = false;

        for (;;) {
            const OSStatus status = ext.decodeFrame();
            if (status == kAudioFileEndOfFileError) {
                // Nothing left: the target lies at or past the end.
                ext.position = inFrameOffset;
                return noErr;
            }
            if (status != noErr)
                return status;
            // The decoder moves pts past the priming it drops; the best-effort timestamp may not.
            const std::int64_t pts =
                ext.frame->pts != AV_NOPTS_VALUE ? ext.frame->pts : ext.frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                return kExtAudioFileError_InvalidSeek;
            const SInt64 first = ext.framesOfPts(pts);
            if (first > inFrameOffset)
                break; // landed past the target: start again from the beginning
            // The frame ends before the target, so it is skipped.
            if (first + ext.frame->nb_samples <= inFrameOffset)
                continue;
            // The target lies inside this frame. With first = 1024, 1024 samples and a target of
            // 1500, reading resumes at offset 476.
            ext.haveFrame = true;
            ext.frameOffset = static_cast<int>(inFrameOffset - first);
            ext.position = inFrameOffset;
            return noErr;
        }
    }
    // Both attempts landed past the target.
    return kExtAudioFileError_InvalidSeek;
}

OSStatus ExtAudioFileWrite(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList *ioData) {
    if (inExtAudioFile == nullptr || ioData == nullptr)
        return kAudio_ParamError;
    if (!inExtAudioFile->writer)
        return kAudioFileOperationNotSupportedError;
    return inExtAudioFile->writer->write(inNumberFrames, *ioData);
}

// For reading, the position counts the frames delivered since the last seek, starting from the
// seek's target.
OSStatus ExtAudioFileTell(ExtAudioFileRef inExtAudioFile, SInt64 *outFrameOffset) {
    if (inExtAudioFile == nullptr || outFrameOffset == nullptr)
        return kAudio_ParamError;
    *outFrameOffset = inExtAudioFile->writer ? inExtAudioFile->writer->framesWritten() : inExtAudioFile->position;
    return noErr;
}
