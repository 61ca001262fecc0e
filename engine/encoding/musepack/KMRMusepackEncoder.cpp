/*
 * Encodes Musepack through the mpc stream encoder, which writes the stream by calling back into
 * the output target with this encoder as the context. open creates the stream encoder, applies the
 * estimated frame count and the quality setting, then initializes it with the processing format's
 * channels and rate. encodeFromBuffer hands over interleaved 16-bit frames and counts them,
 * finishEncoding asks the library to complete the stream, and close destroys it. isOpen follows
 * whether the stream encoder exists.
 */
#include "engine/encoding/musepack/KMRMusepackEncoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/foundation/Assertion.h"

#include <cstdio>

namespace {

const oslog::Logger &Log() {
    return kmr::log::audioEncoder();
}

// Turns the callback context back into the encoder that open passed to mpc_stream_encoder_init.
KMRMusepackEncoder &EncoderOf(void *context) noexcept {
    NSParameterAssert(context != nullptr);
    return *static_cast<KMRMusepackEncoder *>(context);
}

} // namespace

// Calls this class's close by name, so the stream encoder is released even when the owner never
// closed.
KMRMusepackEncoder::~KMRMusepackEncoder() {
    if (isOpen())
        KMRMusepackEncoder::close();
}

// Clearing the pointer makes a second call do nothing and makes isOpen answer false.
void KMRMusepackEncoder::destroyStreamEncoder() noexcept {
    if (enc_ != nullptr) {
        mpc_stream_encoder_destroy(enc_);
        enc_ = nullptr;
    }
}

// Nothing may escape these callbacks, which are noexcept: an output target that throws counts as
// one that failed.

std::size_t KMRMusepackEncoder::writeCallback(const void *bytes, std::size_t size, std::size_t count,
                                              void *context) noexcept {
    KMRMusepackEncoder &encoder = EncoderOf(context);
    // A zero item size answers 0 items at once, which also keeps the division below from dividing
    // by zero.
    if (size == 0)
        return 0;
    try {
        std::int64_t written = 0;
        if (!encoder.outputTarget()->writeBytes(bytes, static_cast<std::int64_t>(size * count), &written, nullptr))
            return 0;
        // Answers whole items in the manner of fwrite: with size 4 and count 3 the target is asked
        // for 12 bytes, and if it writes 10 the answer is 2.
        return static_cast<std::size_t>(written) / size;
    } catch (...) {
        return 0;
    }
}

// Answers 0 once the target has moved and can report its new offset, and -1 otherwise; SEEK_SET,
// like any other origin, keeps a base of 0, so the offset is taken as absolute.
int KMRMusepackEncoder::seekCallback(void *context, std::int64_t offset, int origin) noexcept {
    KMROutputTarget &target = *EncoderOf(context).outputTarget();
    try {
        // Relative to the current offset or the length, a query that fails counting as 0.
        std::int64_t base = 0;
        if (origin == SEEK_CUR && !target.getOffset(&base, nullptr))
            base = 0;
        else if (origin == SEEK_END && !target.getLength(&base, nullptr))
            base = 0;
        std::int64_t position = 0;
        // An offset whose sum with the base would overflow 64 bits fails instead of wrapping.
        if (__builtin_add_overflow(base, offset, &position) || !target.seekToOffset(position, nullptr))
            return -1;
        return target.getOffset(&position, nullptr) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// The target's current offset, or -1 when it cannot say or throws.
std::int64_t KMRMusepackEncoder::tellCallback(void *context) noexcept {
    KMROutputTarget &target = *EncoderOf(context).outputTarget();
    try {
        std::int64_t offset = 0;
        return target.getOffset(&offset, nullptr) ? offset : -1;
    } catch (...) {
        return -1;
    }
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRMusepackEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const AudioStreamBasicDescription &source = *sourceFormat->streamDescription();
    // Only mono and stereo go through; any other channel count gets no processing format.
    if (source.mChannelsPerFrame == 0 || source.mChannelsPerFrame > 2)
        return nullptr;
    // No resampling: the rates the format has.
    if (source.mSampleRate != 44100 && source.mSampleRate != 48000 && source.mSampleRate != 37800 &&
        source.mSampleRate != 32000)
        return nullptr;
    // Same rate and channel count, as interleaved signed 16-bit samples, which encodeFromBuffer
    // hands over as one array.
    return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatInt16, source.mSampleRate,
                                                         source.mChannelsPerFrame, true);
}

bool KMRMusepackEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    // Drops a stream encoder left from an earlier open before making a new one.
    destroyStreamEncoder();
    enc_ = mpc_stream_encoder_create();
    if (enc_ == nullptr) {
        Log().error("mpc_stream_encoder_create() failed");
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    // A failed open keeps nothing: isOpen answers false until an open succeeds.
    auto fail = [&](const char *message) {
        Log().error("%{public}s", message);
        destroyStreamEncoder();
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    };

    // A count of 0 or less sets nothing.
    if (estimatedFramesToEncode_ > 0 &&
        mpc_stream_encoder_set_estimated_total_frames(enc_, estimatedFramesToEncode_) != 0)
        return fail("mpc_stream_encoder_set_estimated_total_frames failed");

    if (const foundation::Value *setting = this->setting(KMRAudioEncodingSettingsKeyMusepackQuality)) {
        // A setting that is not a number is skipped without a log; one outside 0 to 10 is logged
        // and not passed on.
        if (const auto quality = setting->asDouble()) {
            if (*quality < 0 || *quality > 10)
                Log().info("Ignoring invalid Musepack quality: %g", *quality);
            else if (mpc_stream_encoder_set_quality(enc_, static_cast<float>(*quality)) != 0)
                return fail("mpc_stream_encoder_set_quality failed");
        }
    }

    const AudioStreamBasicDescription &processing = *processingFormat_->streamDescription();
    // this becomes the context of all three callbacks, so the encoder must stay at this address
    // while the stream encoder lives.
    if (mpc_stream_encoder_init(enc_, static_cast<std::int32_t>(processing.mChannelsPerFrame), &writeCallback,
                                &seekCallback, &tellCallback, this, static_cast<float>(processing.mSampleRate)) != 0)
        return fail("mpc_stream_encoder_init failed");

    AudioStreamBasicDescription output{};
    output.mSampleRate = processing.mSampleRate;
    output.mFormatID = FourCC("MPC ");
    output.mChannelsPerFrame = processing.mChannelsPerFrame;
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output);
    // Counting restarts with each open.
    framePosition_ = 0;
    return true;
}

bool KMRMusepackEncoder::close(foundation::NSErrorPtr *error) {
    destroyStreamEncoder();
    return KMRAudioEncoder::close(error);
}

bool KMRMusepackEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                          avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    NSParameterAssert(enc_ != nullptr);
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    // Channel 0's pointer is the whole interleaved array, since the processing format is
    // interleaved.
    if (mpc_stream_encoder_encode(enc_, buffer.int16ChannelData()[0], frames) != 0) {
        Log().error("mpc_stream_encoder_encode failed");
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    // Advances only after the library has taken the frames.
    framePosition_ += frames;
    return true;
}

bool KMRMusepackEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(enc_ != nullptr);
    // The stream encoder stays alive after this; close destroys it.
    if (mpc_stream_encoder_finish(enc_) != 0) {
        Log().error("mpc_stream_encoder_finish failed");
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    return true;
}
