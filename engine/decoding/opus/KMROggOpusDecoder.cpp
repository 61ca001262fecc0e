/*
 * Decodes Ogg Opus through opusfile, whose read, seek and tell callbacks reach the decoder's input
 * source through kmr::guardedCallback and the decoder's callback guard, each passing -1 as its
 * failure result. open resets the guard, runs opusfile's test and full open, and builds 48 kHz
 * float formats from link 0's header. It moves the stream into the decoder only when every step
 * succeeds. decodeIntoBuffer appends interleaved frames until the buffer is full or the stream
 * ends. After each opusfile call the guard is asked whether a callback failed, because opusfile
 * alone cannot tell a failed read from the end of the data.
 */
#include "engine/decoding/opus/KMROggOpusDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/VorbisChannelLayout.h"

#include <climits>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

// opusfile always decodes at 48 kHz, so the processing format uses this rate; the header's input
// rate only describes the source format.
constexpr double kOpusSampleRate = 48000;

// opusfile's callbacks. opusfile ends a stream whose read failed as if the data ended there: the
// decoder's guard tells the two apart.

int readCallback(void *stream, unsigned char *ptr, int nbytes) noexcept {
    return kmr::guardedCallback<KMROggOpusDecoder>(stream, -1, [&](KMROggOpusDecoder &decoder) {
        std::int64_t bytesRead = 0;
        if (!decoder.callbackGuard().readBytes(*decoder.inputSource(), ptr, nbytes, &bytesRead))
            return -1;
        // The cast cannot overflow, since the read asks for at most nbytes.
        return static_cast<int>(bytesRead);
    });
}

int seekCallback(void *stream, opus_int64 offset, int whence) noexcept {
    return kmr::guardedCallback<KMROggOpusDecoder>(stream, -1, [&](KMROggOpusDecoder &decoder) {
        std::int64_t target = 0;
        // opusfile wants 0 on success and -1 on failure; the resolved target offset is not needed
        // here.
        return kmr::seekForRequest(*decoder.inputSource(), offset, whence, &target) ? 0 : -1;
    });
}

opus_int64 tellCallback(void *stream) noexcept {
    return kmr::guardedCallback<KMROggOpusDecoder>(stream, -1, [](KMROggOpusDecoder &decoder) -> opus_int64 {
        std::int64_t offset = 0;
        return decoder.inputSource()->getOffset(&offset) ? offset : -1;
    });
}

// With no close callback, op_free leaves the input source alone.
const OpusFileCallbacks callbacks = {
    .read = &readCallback,
    .seek = &seekCallback,
    .tell = &tellCallback,
    .close = nullptr,
};

} // namespace

bool KMROggOpusDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                        foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMROggOpusDetectionSize, false, &isOggOpusHeader, formatIsSupported, error);
}

avfaudio::AVAudioFramePosition KMROggOpusDecoder::frameLength() const {
    // opusfile's queries need a stream.
    if (!opusFile_)
        return -1;
    // -1 asks for the total over all links; opusfile answers OP_EINVAL, for example for an
    // unseekable stream, and that becomes -1.
    const ogg_int64_t total = op_pcm_total(opusFile_.get(), -1);
    return total == OP_EINVAL ? -1 : total;
}

avfaudio::AVAudioFramePosition KMROggOpusDecoder::framePosition() const {
    if (!opusFile_)
        return -1;
    const ogg_int64_t position = op_pcm_tell(opusFile_.get());
    return position == OP_EINVAL ? -1 : position;
}

bool KMROggOpusDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // Cleared so that a failure recorded in an earlier session is not blamed on this open.
    callbackGuard_.reset();
    // The decoder itself is the stream handle that the callbacks cast back, so it must stay at
    // this address while opusFile_ lives.
    kmr::opus::OggOpusFilePtr opusFile(op_test_callbacks(this, &callbacks, nullptr, 0, nullptr));
    // The guard is asked before the null test, so a read error thrown inside a callback is
    // reported even when opusfile also returned null.
    if (callbackGuard_.failed("op_test_callbacks") || !opusFile) {
        if (error)
            *error = invalidFormatError("Ogg Opus");
        return false;
    }
    const int opened = op_test_open(opusFile.get());
    if (callbackGuard_.failed("op_test_open") || opened != 0) {
        log().error("op_test_open failed");
        if (error)
            *error = genericInternalError();
        return false;
    }

    // Link 0's header fixes the format; decodeIntoBuffer rejects later links with a different
    // channel count.
    const OpusHead *head = op_head(opusFile.get(), 0);
    if (head == nullptr || head->channel_count < 1) {
        if (error)
            *error = invalidFormatError("Ogg Opus");
        return false;
    }
    // The check above keeps the count at 1 or more, so the unsigned cast is exact.
    const auto channels = static_cast<UInt32>(head->channel_count);
    auto layout = kmr::vorbisChannelLayout(channels);
    auto processingFormat =
        avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, kOpusSampleRate, true, layout);

    // The source format keeps the rate the header names, for example 44100, while the processing
    // format stays at 48000.
    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mSampleRate = head->input_sample_rate;
    sourceDescription.mFormatID = kAudioFormatOpus;
    sourceDescription.mChannelsPerFrame = channels;
    auto sourceFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    if (!processingFormat || !sourceFormat) {
        if (error)
            *error = invalidFormatError("Ogg Opus");
        return false;
    }

    // Members change only after every check passes, so a failed open leaves isOpen false and the
    // local pointer frees the stream.
    opusFile_ = std::move(opusFile);
    processingFormat_ = std::move(processingFormat);
    sourceFormat_ = std::move(sourceFormat);
    properties_ = foundation::Dictionary{
        {"version", head->version},
        {"channel_count", head->channel_count},
        {"pre_skip", head->pre_skip},
        {"input_sample_rate", head->input_sample_rate},
        {"output_gain", head->output_gain},
        {"mapping_family", head->mapping_family},
        {"stream_count", head->stream_count},
        {"coupled_count", head->coupled_count},
        {"mapping", foundation::Data(head->mapping, channels)},
    };
    return true;
}

bool KMROggOpusDecoder::close(foundation::NSErrorPtr *error) {
    // The opusfile stream is freed first, so it no longer refers to the decoder when the base
    // closes the source.
    opusFile_.reset();
    return KMRAudioDecoder::close(error);
}

bool KMROggOpusDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                         foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    const int channels = static_cast<int>(processingFormat_->channelCount());
    // Interleaved data sits in one plane, so channel 0's pointer covers every channel.
    float *const data = buffer.floatChannelData()[0];
    avfaudio::AVAudioFrameCount missing = wanted;
    while (missing > 0) {
        // Capacity is in floats, not frames: 1024 missing stereo frames give 2048. It is clamped
        // because op_read_float takes an int.
        const std::size_t capacity = std::min<std::size_t>(std::size_t{missing} * buffer.stride(), INT_MAX);
        int link = 0;
        // Writing starts after the frames already held: after 960 stereo frames it starts at float
        // 1920.
        const int frames = op_read_float(opusFile_.get(), data + std::size_t{buffer.frameLength()} * buffer.stride(),
                                         static_cast<int>(capacity), &link);
        foundation::NSErrorPtr readError;
        // The guard goes first because a failed read reaches opusfile as the end of data, which
        // could return 0 frames with no error.
        if (callbackGuard_.failed("op_read_float", &readError) || frames < 0) {
            log().error("Ogg Opus decoding error");
            if (error)
                *error = readError ? readError : genericDecodingError();
            return false;
        }
        // End of stream: the buffer may hold fewer frames than asked for, and that still counts as
        // success.
        if (frames == 0)
            break;
        // opusfile writes the link's own channel count per frame; the format was fixed by the first.
        if (op_channel_count(opusFile_.get(), link) != channels) {
            log().error("Change in channel count from %d to %d detected", channels,
                        op_channel_count(opusFile_.get(), link));
            if (error)
                *error = genericDecodingError();
            return false;
        }
        // op_read_float counts frames per channel, so the value adds directly to the frame length.
        buffer.setFrameLength(buffer.frameLength() + static_cast<avfaudio::AVAudioFrameCount>(frames));
        missing -= static_cast<avfaudio::AVAudioFrameCount>(frames);
    }
    return true;
}

bool KMROggOpusDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // The position is in 48 kHz samples counted over all links.
    const int sought = op_pcm_seek(opusFile_.get(), frame);
    if (callbackGuard_.failed("op_pcm_seek") || sought != 0) {
        log().error("Ogg Opus seek error");
        if (error)
            *error = genericSeekError();
        return false;
    }
    return true;
}
