/*
 * Decodes Ogg Vorbis by giving vorbisfile a set of callbacks that read, seek and tell on the
 * decoder's input source, with the decoder itself passed as the datasource. open tests the stream,
 * finishes opening it, and builds a non-interleaved Float32 processing format and a Vorbis source
 * format from the current link's info. decodeIntoBuffer pulls float frames with ov_read_float and
 * copies each channel into the caller's buffer, and seekToFrame goes through ov_pcm_seek. After
 * each library call, callbackGuard_ is checked for an exception thrown in a callback. A failed
 * decode or library seek is latched in failure_ and refused by later decodes and seeks until open
 * resets it.
 */
#include "engine/decoding/vorbis/KMROggVorbisDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/VorbisChannelLayout.h"
#include "platform/coreaudio/KMRAudioFormat.h"

#include <climits>
#include <cstring>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

// vorbisfile's callbacks. A failed read answers 0, which vorbisfile takes for the end of the data:
// the decoder's guard tells the two apart.

size_t readCallback(void *ptr, size_t size, size_t nmemb, void *datasource) noexcept {
    // A request whose byte count overflows size_t or exceeds INT64_MAX is answered with 0 without
    // touching the source; for example, size 1 with nmemb 4096 asks readBytes for 4096 bytes.
    return kmr::guardedCallback<KMROggVorbisDecoder>(datasource, 0, [&](KMROggVorbisDecoder &decoder) -> size_t {
        size_t length = 0;
        if (__builtin_mul_overflow(size, nmemb, &length) || length > static_cast<size_t>(INT64_MAX))
            return 0;
        std::int64_t bytesRead = 0;
        if (!decoder.callbackGuard().readBytes(*decoder.inputSource(), ptr, static_cast<std::int64_t>(length),
                                               &bytesRead))
            return 0;
        // May be shorter than asked; vorbisfile reads again for the rest.
        return static_cast<size_t>(bytesRead);
    });
}

int seekCallback(void *datasource, ogg_int64_t offset, int whence) noexcept {
    // Answers 0 on success and -1 on failure, as vorbisfile expects; offset and whence go to
    // seekForRequest unchanged.
    return kmr::guardedCallback<KMROggVorbisDecoder>(datasource, -1, [&](KMROggVorbisDecoder &decoder) {
        std::int64_t target = 0;
        return kmr::seekForRequest(*decoder.inputSource(), offset, whence, &target) ? 0 : -1;
    });
}

long tellCallback(void *datasource) noexcept {
    // The source's offset as a long, or -1 when it cannot be had or the callback threw.
    return kmr::guardedCallback<KMROggVorbisDecoder>(datasource, -1L, [](KMROggVorbisDecoder &decoder) {
        std::int64_t offset = 0;
        return decoder.inputSource()->getOffset(&offset) ? static_cast<long>(offset) : -1L;
    });
}

// With no close function, ov_clear releases only vorbisfile's own state and leaves the input
// source to the decoder.
const ov_callbacks callbacks = {
    .read_func = &readCallback,
    .seek_func = &seekCallback,
    .close_func = nullptr,
    .tell_func = &tellCallback,
};

} // namespace

bool KMROggVorbisDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                          foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMROggVorbisDetectionSize, false, &isOggVorbisHeader, formatIsSupported, error);
}

avfaudio::AVAudioFramePosition KMROggVorbisDecoder::frameLength() const {
    // A link of -1 asks for the whole chained stream; vorbisfile answers OV_EINVAL when the stream
    // is not open or cannot seek.
    const ogg_int64_t total = ov_pcm_total(vorbisFile_.get(), -1);
    return total == OV_EINVAL ? -1 : total;
}

avfaudio::AVAudioFramePosition KMROggVorbisDecoder::framePosition() const {
    const ogg_int64_t position = ov_pcm_tell(vorbisFile_.get());
    return position == OV_EINVAL ? -1 : position;
}

void KMROggVorbisDecoder::clearVorbisFile() {
    if (vorbisFile_.clear() != 0)
        log().error("ov_clear failed");
}

bool KMROggVorbisDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // Both are cleared first so that a failure latched by an earlier stream does not refuse the
    // new one.
    callbackGuard_.reset();
    failure_.reset();
    // The decoder is the datasource the callbacks receive, and no bytes are already buffered.
    const int tested = ov_test_callbacks(this, vorbisFile_.get(), nullptr, 0, callbacks);
    // A thrown callback counts as failure even when vorbisfile reported success.
    if (callbackGuard_.failed("ov_test_callbacks") || tested != 0) {
        clearVorbisFile();
        if (error)
            *error = invalidFormatError("Ogg Vorbis");
        return false;
    }
    // The header was already accepted by the test, so a failure here is reported as internal
    // rather than as a wrong format.
    const int opened = ov_test_open(vorbisFile_.get());
    if (callbackGuard_.failed("ov_test_open") || opened != 0) {
        log().error("ov_test_open failed");
        clearVorbisFile();
        if (error)
            *error = genericInternalError();
        return false;
    }
    // With -1, the info of the current link, which right after opening is the first one; it fixes
    // the channel count and rate for the whole decode.
    const vorbis_info *info = ov_info(vorbisFile_.get(), -1);
    if (info == nullptr) {
        log().error("ov_info failed");
        clearVorbisFile();
        if (error)
            *error = genericInternalError();
        return false;
    }

    const auto channels = static_cast<UInt32>(info->channels);
    auto layout = kmr::vorbisChannelLayout(channels);
    auto processingFormat = avfaudio::AVAudioFormat::initWithCommonFormat(
        avfaudio::AVAudioPCMFormatFloat32, static_cast<double>(info->rate), false, layout);
    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mSampleRate = static_cast<double>(info->rate);
    sourceDescription.mFormatID = KMRAudioFormatVorbis;
    sourceDescription.mChannelsPerFrame = channels;
    auto sourceFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    // Nothing is stored unless both formats were made, and the record is released so isOpen
    // reports false.
    if (!processingFormat || !sourceFormat) {
        clearVorbisFile();
        if (error)
            *error = invalidFormatError("Ogg Vorbis");
        return false;
    }

    processingFormat_ = std::move(processingFormat);
    sourceFormat_ = std::move(sourceFormat);
    properties_ = foundation::Dictionary{
        {"version", info->version},
        {"channels", info->channels},
        {"rate", info->rate},
        {"bitrate_upper", info->bitrate_upper},
        {"bitrate_nominal", info->bitrate_nominal},
        {"bitrate_lower", info->bitrate_lower},
        {"bitrate_window", info->bitrate_window},
    };
    return true;
}

bool KMROggVorbisDecoder::close(foundation::NSErrorPtr *error) {
    clearVorbisFile();
    return KMRAudioDecoder::close(error);
}

bool KMROggVorbisDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                           foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (failure_.refuse(error))
        return false;
    // Taken from the processing format, that is, from the first link.
    const int channels = static_cast<int>(processingFormat_->channelCount());
    float *const *out = buffer.floatChannelData();
    avfaudio::AVAudioFrameCount missing = wanted;
    // ov_read_float may return fewer frames than asked, so the loop keeps asking: 4096 wanted with
    // 1024 frames per call takes four passes, and the count is capped at INT_MAX because
    // vorbisfile takes an int.
    while (missing > 0) {
        float **pcm = nullptr;
        int link = 0;
        const long frames = ov_read_float(
            vorbisFile_.get(), &pcm, static_cast<int>(std::min<avfaudio::AVAudioFrameCount>(missing, INT_MAX)), &link);
        foundation::NSErrorPtr readError;
        // The guard is checked before the return value, and the callback's own error, when there
        // is one, is latched in place of the generic one.
        if (callbackGuard_.failed("ov_read_float", &readError) || frames < 0) {
            log().error("Ogg Vorbis decoding error");
            return failure_.fail(readError ? readError : genericDecodingError(), error);
        }
        // End of stream: the buffer keeps what was decoded so far and the call succeeds.
        if (frames == 0)
            break;
        // vorbisfile hands out the link's own channels; the format was fixed by the first link.
        const vorbis_info *info = ov_info(vorbisFile_.get(), link);
        if (info == nullptr || info->channels != channels) {
            log().error("Change in channel count from %d to %d detected", channels, info ? info->channels : 0);
            if (error)
                *error = genericDecodingError();
            return false;
        }
        // Each pass appends after the frames already in the buffer; pcm points into vorbisfile's
        // storage, which the next read reuses, so it is copied now.
        const avfaudio::AVAudioFrameCount offset = buffer.frameLength();
        for (int channel = 0; channel < channels; ++channel)
            std::memcpy(out[channel] + offset, pcm[channel], static_cast<std::size_t>(frames) * sizeof(float));
        buffer.setFrameLength(offset + static_cast<avfaudio::AVAudioFrameCount>(frames));
        missing -= static_cast<avfaudio::AVAudioFrameCount>(frames);
    }
    return true;
}

bool KMROggVorbisDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    if (failure_.refuse(error))
        return false;
    // A target that vorbisfile refuses before it moves (past the end, or in a stream that cannot
    // seek) fails here, and leaves the decoder as it was.
    const avfaudio::AVAudioFramePosition length = frameLength();
    // A frame equal to the length is accepted and lands at the end of the stream.
    if (length < 0 || frame > length) {
        log().error("Ogg Vorbis seek error");
        if (error)
            *error = genericSeekError();
        return false;
    }
    const int sought = ov_pcm_seek(vorbisFile_.get(), frame);
    if (callbackGuard_.failed("ov_pcm_seek") || sought != 0) {
        log().error("Ogg Vorbis seek error");
        // A failure inside vorbisfile is latched, unlike the range check above.
        return failure_.fail(genericSeekError(), error);
    }
    return true;
}
