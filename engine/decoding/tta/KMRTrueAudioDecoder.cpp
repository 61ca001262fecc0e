/*
 * Decodes True Audio through tta_decoder, which reads the input source through two noexcept
 * callbacks. The callbacks find this decoder through the owner field of the callback block. open
 * creates the codec, reads its stream information and builds the formats. decodeIntoBuffer has the
 * codec write integer samples straight into the caller's buffer, then shifts depths that are not
 * whole bytes into the top of three bytes. seekToFrame moves the codec by whole seconds and
 * records how many frames the next decode must discard to reach the exact frame. Codec errors
 * arrive as tta_exception, and callbackGuard_ keeps any input-source error so that error can be
 * reported instead.
 */
#include "engine/decoding/tta/KMRTrueAudioDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"

#include <algorithm>
#include <limits>

namespace {

constexpr char kFormatName[] = "True Audio";

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// Counts 1 and 2 get the mono and stereo tags. Any other count, such as 6, gets the unknown tag
// carrying that count.
std::shared_ptr<avfaudio::AVAudioChannelLayout> LayoutForChannelCount(std::uint32_t channels) {
    switch (channels) {
    case 1: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Mono);
    case 2: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    default: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | channels);
    }
}

} // namespace

bool KMRTrueAudioDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                          foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRTrueAudioDetectionSize, true, &isTrueAudioHeader, formatIsSupported, error);
}

KMRTrueAudioDecoder::~KMRTrueAudioDecoder() {
    // The codec reads through the callback block, so it goes first.
    decoder_.reset();
    callbacks_.reset();
}

// The codec turns a failure answer into its own exception, which the calling method catches; one
// that the input source throws must not reach it through these callbacks, which are noexcept.

std::int32_t KMRTrueAudioDecoder::readCallback(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) noexcept {
    NSParameterAssert(io != nullptr);
    // The owner pointer in the callback block leads back to this decoder. -1 is the failure answer
    // handed to guardedCallback.
    return kmr::guardedCallback<KMRTrueAudioDecoder>(
        TTACallbacks::from(io).owner, -1, [&](KMRTrueAudioDecoder &decoder) -> std::int32_t {
            // The read goes through callbackGuard_, and decodeIntoBuffer later asks that guard for
            // the error behind a failed codec call.
            std::int64_t bytesRead = 0;
            // The codec asks for at most 2^30 bytes at a time, so the count fits the answer.
            if (!decoder.callbackGuard_.readBytes(*decoder.inputSource_, buffer, size, &bytesRead))
                return -1;
            return static_cast<std::int32_t>(bytesRead);
        });
}

std::int64_t KMRTrueAudioDecoder::seekCallback(TTA_io_callback *io, std::int64_t offset) noexcept {
    NSParameterAssert(io != nullptr);
    return kmr::guardedCallback<KMRTrueAudioDecoder>(
        TTACallbacks::from(io).owner, -1, [&](KMRTrueAudioDecoder &decoder) -> std::int64_t {
            // On success the answer is the requested offset, which becomes the new position. Any
            // failure answers -1.
            return decoder.inputSource_->seekToOffset(offset, nullptr) ? offset : -1;
        });
}

bool KMRTrueAudioDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // The old codec reads through the old callback block, so the codec is destroyed before that
    // block is replaced.
    decoder_.reset();
    auto callbacks = std::make_unique<TTACallbacks>();
    callbacks->iocb.read = &readCallback;
    callbacks->iocb.seek = &seekCallback;
    // The static callbacks reach this object only through owner.
    callbacks->owner = this;
    callbacks_ = std::move(callbacks);

    TTA_info info{};
    // Clears whatever an earlier codec call left in the guard, so a failure below reports only its
    // own error.
    callbackGuard_.reset();
    try {
        decoder_ = std::make_unique<tta::tta_decoder>(&callbacks_->iocb);
        decoder_->init_get_info(&info, 0);
    } catch (const tta::tta_exception &e) {
        callbackGuard_.failed("tta_decoder::init_get_info");
        Log().error("Error creating True Audio decoder: %d", static_cast<int>(e.code()));
        decoder_.reset();
        if (error)
            *error = genericInternalError();
        return false;
    }

    // Only 16 to 24 bits are decoded, so every sample below fits in two or three bytes.
    if (info.bps < 16 || info.bps > 24) {
        Log().error("Unsupported bit depth: %u", info.bps);
        decoder_.reset();
        if (error)
            *error = unsupportedFormatError(kFormatName, "The audio bit depth is not supported.");
        return false;
    }

    const auto layout = LayoutForChannelCount(info.nch);
    // Bytes per sample are rounded up: 20-bit stereo gives (20 + 7) / 8 = 3 bytes, times 2
    // channels, for 6 bytes per frame.
    const UInt32 bytesPerFrame = (info.bps + 7) / 8 * info.nch;

    AudioStreamBasicDescription processingDescription{};
    processingDescription.mFormatID = kAudioFormatLinearPCM;
    // Whole-byte depths are packed. Other depths, such as 20 bits, sit in the high bits of three
    // bytes, and alignSamplesHigh puts them there after each decode.
    processingDescription.mFormatFlags = info.bps % 8 == 0
                                             ? kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked
                                             : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh;
    processingDescription.mSampleRate = info.sps;
    processingDescription.mChannelsPerFrame = info.nch;
    processingDescription.mBitsPerChannel = info.bps;
    processingDescription.mBytesPerPacket = bytesPerFrame;
    processingDescription.mFramesPerPacket = 1;
    processingDescription.mBytesPerFrame = bytesPerFrame;

    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mFormatID = FourCC("TTA ");
    sourceDescription.mSampleRate = info.sps;
    sourceDescription.mChannelsPerFrame = info.nch;
    sourceDescription.mBitsPerChannel = info.bps;

    processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&processingDescription, layout);
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    // A missing layout is reported together with failed formats, as out of memory.
    if (!layout || !processingFormat_ || !sourceFormat_) {
        decoder_.reset();
        processingFormat_.reset();
        sourceFormat_.reset();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    framePosition_ = 0;
    // The codec's per-channel sample count becomes the stream length.
    frameLength_ = info.samples;
    framesToSkip_ = 0;
    bitsPerSample_ = info.bps;
    properties_ = foundation::Dictionary{
        {"format", info.format}, {"nch", info.nch}, {"bps", info.bps}, {"sps", info.sps}, {"samples", info.samples},
    };
    return true;
}

bool KMRTrueAudioDecoder::close(foundation::NSErrorPtr *error) {
    decoder_.reset();
    callbacks_.reset();
    return KMRAudioDecoder::close(error);
}

// Each sample is read as three little-endian bytes, shifted left by 24 minus the depth, and
// written back. At 20 bits the shift is 4, so 0x0ABCDE becomes 0xABCDE0. It runs only for depths
// of 17 to 23 bits, all of which take three bytes.
void KMRTrueAudioDecoder::alignSamplesHigh(std::uint8_t *data, std::uint64_t frames) const noexcept {
    const unsigned shift = 24 - bitsPerSample_;
    const std::uint64_t samples = frames * processingFormat_->channelCount();
    for (std::uint64_t i = 0; i < samples; ++i, data += 3) {
        const std::uint32_t value =
            (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16) << shift;
        data[0] = std::uint8_t(value);
        data[1] = std::uint8_t(value >> 8);
        data[2] = std::uint8_t(value >> 16);
    }
}

bool KMRTrueAudioDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                           foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;

    auto *data = static_cast<std::uint8_t *>(buffer.mutableAudioBufferList()->mBuffers[0].mData);
    const std::uint64_t bytesPerFrame = processingFormat_->streamDescription()->mBytesPerFrame;
    // A request's bytes stay within the buffer's, which never exceed 32 bits.
    auto capacityFor = [&](std::uint64_t frames) {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(frames * bytesPerFrame, std::numeric_limits<std::uint32_t>::max()));
    };

    try {
        // After a seek, the frames between the codec's resume point and the target are decoded
        // into the caller's buffer and discarded, at most wanted at a time. The real decode below
        // then overwrites them.
        while (framesToSkip_ != 0) {
            const std::uint32_t count = std::min(wanted, framesToSkip_);
            const int skipped = decoder_->process_stream(data, capacityFor(count));
            // The stream ended before the target was reached, so nothing is delivered.
            if (skipped == 0)
                return true;
            framesToSkip_ -= static_cast<std::uint32_t>(skipped);
        }

        // The codec answers with the number of frames decoded, and 0 means the end of the stream.
        const int decoded = decoder_->process_stream(data, capacityFor(wanted));
        if (decoded == 0)
            return true;
        if (bitsPerSample_ % 8 != 0)
            alignSamplesHigh(data, static_cast<std::uint64_t>(decoded));
        buffer.setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(decoded));
        framePosition_ += decoded;
        return true;
    } catch (const tta::tta_exception &e) {
        foundation::NSErrorPtr readError;
        // If the input source reported an error during the failing call, that error replaces the
        // generic decoding error.
        callbackGuard_.failed("tta_decoder::process_stream", &readError);
        Log().error("True Audio decoding error: %d", static_cast<int>(e.code()));
        if (error)
            *error = readError ? readError : genericDecodingError();
        return false;
    }
}

bool KMRTrueAudioDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    const auto target = static_cast<std::uint64_t>(frame);
    const auto sampleRate = static_cast<std::uint64_t>(processingFormat_->sampleRate());
    // The codec seeks by whole seconds: at 44100 Hz, frame 100000 falls in second 2.
    const std::uint64_t seconds = target / sampleRate;
    try {
        // A second count beyond 32 bits is thrown as a seek error, so it takes the same failure
        // path as the codec's own errors.
        if (seconds > std::numeric_limits<std::uint32_t>::max())
            throw tta::tta_exception(TTA_SEEK_ERROR);
        std::uint32_t resumeSecond = 0;
        std::uint64_t resumeFrame = 0;
        // The codec reports the frame where decoding resumes. If that frame is 88200,
        // framesToSkip_ becomes 100000 - 88200 = 11800.
        decoder_->set_position(static_cast<std::uint32_t>(seconds), &resumeSecond, &resumeFrame);
        // The codec's frames last 256/245 s, so the target lies less than that past its start.
        framesToSkip_ = static_cast<std::uint32_t>(target - resumeFrame);
    } catch (const tta::tta_exception &e) {
        callbackGuard_.failed("tta_decoder::set_position");
        Log().error("True Audio seek error: %d", static_cast<int>(e.code()));
        if (error)
            *error = genericSeekError();
        return false;
    }
    // The position is the requested frame, because the next decode discards the frames up to it.
    framePosition_ = frame;
    return true;
}
