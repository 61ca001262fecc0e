#include "engine/decoding/musepack/KMRMusepackDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/accelerate/vDSP.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr char kFormatName[] = "Musepack";

// 1 - 2^-23: the largest float below 1.0 whose conversion to 24-bit integers cannot overflow.
constexpr float kClipHigh = 0.99999988f;
constexpr float kClipLow = -1.0f;

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// Runs the body of one of libmpcdec's reader callbacks on the decoder that the reader belongs to.
template <typename Body>
auto Guarded(mpc_reader *reader, std::invoke_result_t<Body &, KMRMusepackDecoder &> failure, Body &&body) noexcept {
    NSParameterAssert(reader != nullptr);
    return kmr::guardedCallback<KMRMusepackDecoder>(reader->data, failure, body);
}

std::shared_ptr<avfaudio::AVAudioChannelLayout> LayoutForChannelCount(std::uint32_t channels) {
    switch (channels) {
    case 1: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Mono);
    case 2: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    default: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | channels);
    }
}

} // namespace

bool KMRMusepackDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                         foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRMusepackDetectionSize, true, &isMusepackHeader, formatIsSupported, error);
}

KMRMusepackDecoder::KMRMusepackDecoder() {
    reader_.data = this;
    // libmpcdec has no failure answer for a read: it adds what it gets to its buffer position, so -1
    // would have it write before its buffer. A failed read answers 0, the end of the data, and the
    // guard tells the two apart.
    reader_.read = [](mpc_reader *reader, void *ptr, mpc_int32_t size) noexcept {
        return Guarded(reader, 0, [&](KMRMusepackDecoder &decoder) -> mpc_int32_t {
            std::int64_t bytesRead = 0;
            if (!decoder.callbackGuard().readBytes(*decoder.inputSource(), ptr, size, &bytesRead))
                return 0;
            return static_cast<mpc_int32_t>(bytesRead);
        });
    };
    reader_.seek = [](mpc_reader *reader, mpc_int32_t offset) noexcept {
        return Guarded(reader, MPC_FALSE, [&](KMRMusepackDecoder &decoder) -> mpc_bool_t {
            return decoder.inputSource()->seekToOffset(offset, nullptr) ? MPC_TRUE : MPC_FALSE;
        });
    };
    reader_.tell = [](mpc_reader *reader) noexcept {
        return Guarded(reader, -1, [](KMRMusepackDecoder &decoder) -> mpc_int32_t {
            std::int64_t offset = 0;
            return decoder.inputSource()->getOffset(&offset, nullptr) ? static_cast<mpc_int32_t>(offset) : -1;
        });
    };
    reader_.get_size = [](mpc_reader *reader) noexcept {
        return Guarded(reader, -1, [](KMRMusepackDecoder &decoder) -> mpc_int32_t {
            std::int64_t length = 0;
            return decoder.inputSource()->getLength(&length, nullptr) ? static_cast<mpc_int32_t>(length) : -1;
        });
    };
    reader_.canseek = [](mpc_reader *reader) noexcept {
        return Guarded(reader, MPC_FALSE, [](KMRMusepackDecoder &decoder) -> mpc_bool_t {
            return decoder.supportsSeeking() ? MPC_TRUE : MPC_FALSE;
        });
    };
}

void KMRMusepackDecoder::setProperties(const mpc_streaminfo &info) {
    properties_ = foundation::Dictionary{
        {"sample_freq", info.sample_freq},
        {"channels", info.channels},
        {"stream_version", info.stream_version},
        {"bitrate", info.bitrate},
        {"average_bitrate", info.average_bitrate},
        {"max_band", info.max_band},
        {"ms", info.ms != 0},
        {"fast_seek", info.fast_seek != 0},
        {"block_pwr", info.block_pwr},
        {"gain_title", info.gain_title},
        {"gain_album", info.gain_album},
        {"peak_album", info.peak_album},
        {"peak_title", info.peak_title},
        {"is_true_gapless", info.is_true_gapless != 0},
        {"samples", static_cast<std::uint64_t>(info.samples)},
        {"beg_silence", static_cast<std::uint64_t>(info.beg_silence)},
        {"encoder_version", info.encoder_version},
        {"encoder", std::string(info.encoder, strnlen(info.encoder, sizeof info.encoder))},
        {"pns", static_cast<std::uint8_t>(info.pns)},
        {"profile", info.profile},
        {"profile_name", std::string(info.profile_name ? info.profile_name : "")},
        {"header_position", static_cast<std::int64_t>(info.header_position)},
        {"tag_offset", static_cast<std::int64_t>(info.tag_offset)},
        {"total_file_length", static_cast<std::int64_t>(info.total_file_length)},
    };
}

bool KMRMusepackDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    callbackGuard_.reset();
    // The check reads the input source as libmpcdec's callbacks do, and so through the same guard.
    const bool withinBounds =
        callbackGuard_.run(false, [&] { return kmr::musepack::headerPacketsAreWithinBounds(*inputSource_); });
    if (callbackGuard_.failed("the header packet check before mpc_demux_init") || !withinBounds) {
        Log().error("Error opening Musepack stream: its seek table would take libmpcdec past its arithmetic or its "
                    "buffer");
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }
    demux_.reset(mpc_demux_init(&reader_));
    if (callbackGuard_.failed("mpc_demux_init") || !demux_) {
        demux_.reset();
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    mpc_streaminfo info{};
    mpc_demux_get_info(demux_.get(), &info);

    // libmpcdec synthesises at most two channels into a frame buffer sized for them; a header that
    // states more would have it write past that buffer. libmpcdec 0.1~r495 already refuses such a
    // header in mpc_demux_init; this keeps the buffer safe with a build of the library that does not.
    if (info.channels < 1 || info.channels > 2) {
        Log().error("Unsupported Musepack channel count: %u", info.channels);
        demux_.reset();
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    const auto layout = LayoutForChannelCount(info.channels);
    processingFormat_ = avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32,
                                                                      info.sample_freq, false, layout);
    AudioStreamBasicDescription source{};
    source.mFormatID = FourCC("MPC ");
    source.mSampleRate = info.sample_freq;
    source.mChannelsPerFrame = info.channels;
    source.mFramesPerPacket = info.block_pwr < 32 ? 1u << info.block_pwr : 0;
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&source, layout);
    if (!processingFormat_ || !sourceFormat_) {
        Log().error("Unsupported Musepack sample rate: %u", info.sample_freq);
        demux_.reset();
        processingFormat_.reset();
        sourceFormat_.reset();
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    framePosition_ = 0;
    frameLength_ = mpc_streaminfo_get_length_samples(&info);
    // An SV7 header states its frame count alone, which nothing else in the stream bears out; the
    // length it gives is bounded by the frames that the bytes after it can hold, as a damaged count
    // would stand for up to 2^32 frames (more than a year). A source that tells no length keeps it.
    if (info.stream_version == 7 && info.total_file_length >= 0) {
        const std::uint64_t capacity =
            kmr::musepack::sv7FrameCapacity(info.total_file_length - info.header_position, info.max_band);
        if (info.samples > capacity * MPC_FRAME_LENGTH) {
            Log().error("Error reading Musepack header: %llu samples exceed the %llu frames that the stream's %lld "
                        "bytes can hold",
                        static_cast<unsigned long long>(info.samples), static_cast<unsigned long long>(capacity),
                        static_cast<long long>(info.total_file_length - info.header_position));
            frameLength_ = static_cast<avfaudio::AVAudioFramePosition>(capacity * MPC_FRAME_LENGTH);
        }
    }
    setProperties(info);
    info_ = info;
    packets_.reset();
    sv7Frames_.reset();

    if (!buffer_.allocate(processingFormat_, MPC_FRAME_LENGTH)) {
        demux_.reset();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    return true;
}

bool KMRMusepackDecoder::close(foundation::NSErrorPtr *error) {
    demux_.reset();
    buffer_.release();
    return KMRAudioDecoder::close(error);
}

bool KMRMusepackDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                          foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    const std::uint32_t channels = processingFormat_->channelCount();
    avfaudio::AVAudioFrameCount delivered = 0;

    for (;;) {
        delivered += buffer_.moveInto(buffer, wanted - delivered);
        if (delivered == wanted)
            break;

        MPC_SAMPLE_FORMAT samples[MPC_DECODER_BUFFER_LENGTH];
        mpc_frame_info frame{};
        frame.buffer = samples;
        const mpc_status status = mpc_demux_decode(demux_.get(), &frame);
        foundation::NSErrorPtr readError;
        if (callbackGuard_.failed("mpc_demux_decode", &readError) || status != MPC_STATUS_OK) {
            Log().error("Musepack decoding error");
            if (error)
                *error = readError ? readError : genericDecodingError();
            return false;
        }
        if (frame.bits == -1)
            break;

        const std::uint32_t count = std::min<std::uint32_t>(frame.samples, buffer_.capacity());
        vDSP_vclip(samples, 1, &kClipLow, &kClipHigh, samples, 1, vDSP_Length{count} * channels);
        AudioBufferList &storage = buffer_.mutableStorage();
        for (std::uint32_t c = 0; c < channels; ++c) {
            auto *out = static_cast<float *>(storage.mBuffers[c].mData);
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = samples[i * channels + c];
        }
        buffer_.setBlockLength(count);
    }

    framePosition_ += delivered;
    return true;
}

// libmpcdec seeks an SV8 stream by walking its packets from the nearest entry of its seek table and
// counting audio packets until it reaches the target's (see SV8Packets), and an SV7 stream by
// stepping over its frames' length fields in the same way (see SV7Frames). A target whose packet or
// frame the file does not hold (a truncated file, or a sample count that the data does not bear
// out), or a seek table whose entries do not point at their packets, has it walk the zeros it reads
// past the end for ever, or land elsewhere. The same walk runs here, over the packet headers or
// frame lengths alone: a target in a packet or frame that it does not find is refused, and so is
// every target of a stream whose seek table does not match its packets.
bool KMRMusepackDecoder::canReachFrame(avfaudio::AVAudioFramePosition frame) {
    // The target's packet, an SV7 stream's frame, as libmpcdec computes it.
    const std::uint64_t blockSamples = std::uint64_t{MPC_FRAME_LENGTH} << info_.block_pwr;
    const std::uint64_t target =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(frame) + info_.beg_silence, info_.samples);
    const std::uint64_t packet = target / blockSamples;
    if (info_.stream_version < 8) {
        // The frames that libmpcdec's decoder counts: a last frame of fewer samples counts whole.
        if (!sv7Frames_)
            sv7Frames_.emplace(info_.header_position,
                               info_.samples / MPC_FRAME_LENGTH + (info_.samples % MPC_FRAME_LENGTH != 0));
        return sv7Frames_->reaches(*inputSource_, packet);
    }
    if (!packets_) {
        packets_ = kmr::musepack::walkSV8Packets(*inputSource_, info_);
        if (!packets_)
            return false;
        if (!packets_->seekTableMatches)
            Log().error("Musepack seek table does not match the stream's packets: seeks in the stream fail");
    }
    if (!packets_->seekTableMatches)
        return false;
    return packet < packets_->audioPackets || (packet == packets_->audioPackets && packets_->streamEndFollows);
}

bool KMRMusepackDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // The walk reads the input source as libmpcdec's callbacks do, and so through the same guard.
    const bool reachable = callbackGuard_.run(false, [&] { return canReachFrame(frame); });
    if (callbackGuard_.failed("the packet or frame walk before mpc_demux_seek_sample") || !reachable) {
        Log().error("Musepack seek error: frame %lld cannot be reached through the stream's packets or frames",
                    static_cast<long long>(frame));
        if (error)
            *error = genericSeekError();
        return false;
    }
    const mpc_status status = mpc_demux_seek_sample(demux_.get(), static_cast<mpc_uint64_t>(frame));
    if (callbackGuard_.failed("mpc_demux_seek_sample") || status != MPC_STATUS_OK) {
        Log().error("Musepack seek error");
        if (error)
            *error = genericSeekError();
        return false;
    }
    buffer_.clear();
    framePosition_ = frame;
    return true;
}
