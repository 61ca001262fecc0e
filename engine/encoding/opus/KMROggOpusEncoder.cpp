/*
 * Feeds interleaved float PCM to libopusenc in fixed-size frames and lets the library frame the
 * Ogg stream and send its pages to the output target through writeCallback. open builds the
 * comment set, the library encoder and the frame buffer as locals, applies the settings through
 * ope_encoder_ctl, and moves all three into the members only when every step has succeeded.
 * encodeFromBuffer fills the frame buffer and hands it over each time it is full; finishEncoding
 * hands over the remainder and drains, and close releases the encoder, comments and buffer.
 */
#include "engine/encoding/opus/KMROggOpusEncoder.h"

#include "engine/decoding/AVAudioPCMBuffer+KMRBufferUtilities.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/VorbisChannelLayout.h"
#include "platform/foundation/Assertion.h"

#include <opus.h>

#include <cstdio>
#include <utility>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// An Opus frame of the default duration, 20 ms at 48 kHz.
constexpr avfaudio::AVAudioFrameCount kDefaultFrameCapacity = 960;

// One accepted frame-duration setting: the constant it must equal, the value for
// OPUS_SET_EXPERT_FRAME_DURATION and the frame buffer's capacity.
struct FrameDuration {
    const KMRAudioEncodingSettingsValue &constant;
    opus_int32 request;
    // The duration's length at 48 kHz, whatever the processing rate.
    avfaudio::AVAudioFrameCount capacity;
};

// Compares the value with each constant in turn; a value equal to none of them gives nullptr,
// which open logs before keeping the 960-frame default.
const FrameDuration *frameDurationFor(const foundation::Value &value) {
    static const FrameDuration durations[] = {
        {KMRAudioEncodingSettingsValueOpusFrameDuration2_5ms, OPUS_FRAMESIZE_2_5_MS, 120},
        {KMRAudioEncodingSettingsValueOpusFrameDuration5ms, OPUS_FRAMESIZE_5_MS, 240},
        {KMRAudioEncodingSettingsValueOpusFrameDuration10ms, OPUS_FRAMESIZE_10_MS, 480},
        {KMRAudioEncodingSettingsValueOpusFrameDuration20ms, OPUS_FRAMESIZE_20_MS, 960},
        {KMRAudioEncodingSettingsValueOpusFrameDuration40ms, OPUS_FRAMESIZE_40_MS, 1920},
        {KMRAudioEncodingSettingsValueOpusFrameDuration60ms, OPUS_FRAMESIZE_60_MS, 2880},
        {KMRAudioEncodingSettingsValueOpusFrameDuration80ms, OPUS_FRAMESIZE_80_MS, 3840},
        {KMRAudioEncodingSettingsValueOpusFrameDuration100ms, OPUS_FRAMESIZE_100_MS, 4800},
        {KMRAudioEncodingSettingsValueOpusFrameDuration120ms, OPUS_FRAMESIZE_120_MS, 5760},
    };
    for (const FrameDuration &duration : durations) {
        if (value == duration.constant)
            return &duration;
    }
    return nullptr;
}

foundation::NSErrorPtr internalError() {
    return foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                     static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
}

} // namespace

// Calls this class's close by name, releasing the library encoder even when the owner never
// closed.
KMROggOpusEncoder::~KMROggOpusEncoder() {
    if (isOpen())
        KMROggOpusEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMROggOpusEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const UInt32 channels = sourceFormat->channelCount();
    // 1 to 255 channels pass; 0 and 256 or more get no processing format.
    if (channels == 0 || channels >= 256)
        return nullptr;
    // Without the preserve setting the processing rate is 48 kHz, whatever the source's rate.
    double sampleRate = 48000;
    if (boolSetting(KMRAudioEncodingSettingsKeyOpusPreserveSampleRate).value_or(false)) {
        sampleRate = sourceFormat->sampleRate();
        // A preserved rate must lie from 100 Hz to 768 kHz; outside that range there is no
        // processing format.
        if (sampleRate < 100 || sampleRate > 768000)
            return nullptr;
    }
    return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, sampleRate, true,
                                                         kmr::vorbisChannelLayout(channels));
}

bool KMROggOpusEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    kmr::opus::OggOpusCommentsPtr comments(ope_comments_create());
    if (!comments) {
        log().error("ope_comments_create failed");
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    char encoder[128];
    // snprintf truncates a longer version string to fit the 128 bytes, keeping the terminator.
    std::snprintf(encoder, sizeof encoder, "KMRAudioEngine Ogg Opus Encoder (%s)", opus_get_version_string());
    if (const int result = ope_comments_add(comments.get(), "ENCODER", encoder); result != OPE_OK) {
        log().error("ope_comments_add(ENCODER) failed: %{public}s", ope_strerror(result));
        if (error)
            *error = internalError();
        return false;
    }

    const UInt32 channels = processingFormat_->channelCount();
    // Picks the channel mapping family from the count: 1 or 2 channels give family 0, 3 to 8 give
    // 1, and 9 to 255 give 255; for example, 6 channels give family 1.
    const int family = channels <= 2 ? 0 : channels <= 8 ? 1 : 255;
    const OpusEncCallbacks callbacks = {&writeCallback, &closeCallback};
    int result = OPE_OK;
    // this is the callbacks' user data, so the encoder must stay at this address while the library
    // encoder lives.
    kmr::opus::OggOpusEncPtr enc(ope_encoder_create_callbacks(&callbacks, this, comments.get(),
                                                              static_cast<opus_int32>(processingFormat_->sampleRate()),
                                                              static_cast<int>(channels), family, &result));
    if (!enc) {
        log().error("ope_encoder_create_callbacks failed: %{public}s", ope_strerror(result));
        if (error)
            *error = internalError();
        return false;
    }

    // A request the library refuses ends the open; a value out of range only skips its request.
    auto request = [&](const char *name, auto... arguments) {
        // Forwards the ctl arguments as given; the name only labels the log line.
        if (const int status = ope_encoder_ctl(enc.get(), arguments...); status != OPE_OK) {
            log().error(std::string(name) + " failed: %{public}s", ope_strerror(status));
            if (error)
                *error = internalError();
            return false;
        }
        return true;
    };

    if (const auto bitrate = int32Setting(KMRAudioEncodingSettingsKeyOpusBitrate)) {
        // The setting is in kilobits per second: 128 becomes a request for 128000 bits per second,
        // and values below 6 or above 256 are logged and skipped.
        if (*bitrate < 6 || *bitrate > 256)
            log().error("Ignoring invalid Opus bitrate: %d", *bitrate);
        else if (!request("OPUS_SET_BITRATE", OPUS_SET_BITRATE(*bitrate * 1000)))
            return false;
    }

    if (const foundation::Value *mode = setting(KMRAudioEncodingSettingsKeyOpusBitrateMode)) {
        // Stays true for an unknown mode, which is only logged, so only a refused request ends the
        // open.
        bool requested = true;
        if (*mode == KMRAudioEncodingSettingsValueOpusBitrateModeVBR)
            requested = request("OPUS_SET_VBR[_CONSTRAINT]", OPUS_SET_VBR(1));
        else if (*mode == KMRAudioEncodingSettingsValueOpusBitrateModeConstrainedVBR)
            requested = request("OPUS_SET_VBR[_CONSTRAINT]", OPUS_SET_VBR_CONSTRAINT(1));
        else if (*mode == KMRAudioEncodingSettingsValueOpusBitrateModeHardCBR)
            requested = request("OPUS_SET_VBR[_CONSTRAINT]", OPUS_SET_VBR(0));
        else
            log().error("Ignoring unknown Opus bitrate mode: %{public}@", *mode);
        if (!requested)
            return false;
    }

    // Read unsigned, so that a negative complexity is out of range too.
    if (const auto complexity = uint32Setting(KMRAudioEncodingSettingsKeyOpusComplexity)) {
        // The cast back to signed prints the value as a signed number, so a wrapped negative shows
        // as negative in the log.
        if (*complexity > 10)
            log().error("Ignoring invalid Opus complexity: %d", static_cast<std::int32_t>(*complexity));
        else if (!request("OPUS_SET_COMPLEXITY", OPUS_SET_COMPLEXITY(static_cast<opus_int32>(*complexity))))
            return false;
    }

    if (const foundation::Value *signal = setting(KMRAudioEncodingSettingsKeyOpusSignalType)) {
        // As with the mode, an unknown signal type is only logged and the open goes on.
        bool requested = true;
        if (*signal == KMRAudioEncodingSettingsValueOpusSignalTypeVoice)
            requested = request("OPUS_SET_SIGNAL", OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        else if (*signal == KMRAudioEncodingSettingsValueOpusSignalTypeMusic)
            requested = request("OPUS_SET_SIGNAL", OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
        else
            log().error("Ignoring unknown Opus signal type: %{public}@", *signal);
        if (!requested)
            return false;
    }

    // 960 frames unless a known frame duration replaces it; the capacity comes from the table even
    // when the processing rate is not 48 kHz.
    avfaudio::AVAudioFrameCount frameCapacity = kDefaultFrameCapacity;
    if (const foundation::Value *value = setting(KMRAudioEncodingSettingsKeyOpusFrameDuration)) {
        if (const FrameDuration *duration = frameDurationFor(*value)) {
            if (!request("OPUS_SET_EXPERT_FRAME_DURATION", OPUS_SET_EXPERT_FRAME_DURATION(duration->request)))
                return false;
            frameCapacity = duration->capacity;
        } else {
            log().error("Ignoring unknown Opus frame duration: %{public}@", *value);
        }
    }

    // Gathers frames across encodeFromBuffer calls until one Opus frame's worth is ready.
    auto frameBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processingFormat_, frameCapacity);
    if (!frameBuffer) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    AudioStreamBasicDescription output{};
    output.mSampleRate = processingFormat_->sampleRate();
    output.mFormatID = kAudioFormatOpus;
    output.mChannelsPerFrame = channels;
    // The output format carries the same channel layout as the processing format.
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());

    // Members change only here; any early return above lets the locals' owners free the comments
    // and the encoder.
    frameBuffer_ = std::move(frameBuffer);
    enc_ = std::move(enc);
    comments_ = std::move(comments);
    framePosition_ = 0;
    return true;
}

bool KMROggOpusEncoder::close(foundation::NSErrorPtr *error) {
    // The encoder is released before the comment set it was created with.
    enc_.reset();
    comments_.reset();
    frameBuffer_.reset();
    return KMRAudioEncoder::close(error);
}

bool KMROggOpusEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                         avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    NSParameterAssert(enc_ != nullptr);

    // Each pass copies as much as fits, hands over a full buffer, and resumes where the copy
    // stopped; with 2000 frames and an empty 960-frame buffer, two full frames go out and 80
    // frames stay for the next call or for finishEncoding.
    for (avfaudio::AVAudioFrameCount readOffset = 0; readOffset < frames;) {
        readOffset += appendFromBuffer(*frameBuffer_, buffer, readOffset, frames - readOffset);
        if (isFull(*frameBuffer_) && !writeFrameBuffer(error))
            return false;
    }
    return true;
}

bool KMROggOpusEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(enc_ != nullptr);
    // A partly filled buffer goes out as a short last frame; an empty one is skipped.
    if (!isEmpty(*frameBuffer_) && !writeFrameBuffer(error))
        return false;
    // The drain writes the stream's last pages through writeCallback.
    if (const int result = ope_encoder_drain(enc_.get()); result != OPE_OK) {
        log().error("ope_encoder_drain failed: %{public}s", ope_strerror(result));
        if (error)
            *error = internalError();
        return false;
    }
    return true;
}

bool KMROggOpusEncoder::writeFrameBuffer(foundation::NSErrorPtr *error) {
    // The processing format is interleaved, so the first buffer holds every channel's samples.
    const auto *samples = static_cast<const float *>(frameBuffer_->audioBufferList()->mBuffers[0].mData);
    const avfaudio::AVAudioFrameCount frames = frameBuffer_->frameLength();
    if (const int result = ope_encoder_write_float(enc_.get(), samples, static_cast<int>(frames)); result != OPE_OK) {
        log().error("ope_encoder_write_float failed: %{public}s", ope_strerror(result));
        if (error)
            *error = internalError();
        return false;
    }
    // Frames are counted and the buffer emptied only after the library has accepted them; on
    // failure they stay in the buffer.
    framePosition_ += frames;
    frameBuffer_->setFrameLength(0);
    return true;
}

// Answers 0 when the target took all len bytes and 1 otherwise, a short write or an exception
// included; nothing may leave this noexcept function.
int KMROggOpusEncoder::writeCallback(void *user_data, const unsigned char *ptr, opus_int32 len) noexcept {
    NSParameterAssert(user_data != nullptr);
    try {
        std::int64_t written = 0;
        KMROutputTarget &target = *static_cast<KMROggOpusEncoder *>(user_data)->outputTarget_;
        return target.writeBytes(ptr, len, &written) && written == len ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// libopusenc calls this when it ends the stream, inside the drain, and ignores the answer. The
// output target is the encoder's to close, so that its bytes outlive the drain and a failing close
// is reported.
int KMROggOpusEncoder::closeCallback(void *) noexcept {
    return 0;
}
