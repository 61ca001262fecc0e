/*
 * Writes True Audio by pairing an owned callback block with the codec's encoder. open checks that
 * the frame estimate fits the header's 32-bit sample count, builds the callback block, whose owner
 * points back at this encoder, and then creates the codec from the processing format and that
 * count. encodeFromBuffer hands each buffer's interleaved bytes to process_stream, and
 * finishEncoding finalizes the stream. The static callbacks find the encoder again through the
 * block's owner and route writes and seeks to the output target. Codec exceptions become error
 * codes at every call.
 */
#include "engine/encoding/tta/KMRTrueAudioEncoder.h"

#include "platform/foundation/Assertion.h"

#include <limits>

namespace {

const oslog::Logger &Log() {
    return kmr::log::audioEncoder();
}

// info.samples is a 32-bit count, so an estimate of 2^32 frames or more is refused before the
// codec is made.
constexpr avfaudio::AVAudioFramePosition kLargestFrameCount = std::numeric_limits<std::uint32_t>::max();

// The io pointer is the iocb member of the block built in open, whose owner was set to this
// encoder there.
KMRTrueAudioEncoder &EncoderOf(TTA_io_callback *io) noexcept {
    NSParameterAssert(io != nullptr);
    return *static_cast<KMRTrueAudioEncoder *>(TTACallbacks::from(io).owner);
}

} // namespace

// close resets both owners and closes the base, so it is called only on an open encoder.
KMRTrueAudioEncoder::~KMRTrueAudioEncoder() {
    if (isOpen())
        KMRTrueAudioEncoder::close();
}

// The codec turns a -1 into its own exception; nothing may escape these callbacks, which are
// noexcept: an output target that throws counts as one that failed.

std::int32_t KMRTrueAudioEncoder::writeCallback(TTA_io_callback *io, const std::uint8_t *buffer,
                                                std::uint32_t size) noexcept {
    try {
        std::int64_t written = 0;
        // writeBytes reports the bytes actually written, which become the codec's answer; a false
        // return becomes -1.
        if (!EncoderOf(io).outputTarget()->writeBytes(buffer, size, &written, nullptr))
            return -1;
        // The codec writes less than 2^31 bytes at a time.
        return static_cast<std::int32_t>(written);
    } catch (...) {
        return -1;
    }
}

std::int64_t KMRTrueAudioEncoder::seekCallback(TTA_io_callback *io, std::int64_t offset) noexcept {
    try {
        // On success the codec is told the offset it asked for; on failure it gets -1.
        return EncoderOf(io).outputTarget()->seekToOffset(offset, nullptr) ? offset : -1;
    } catch (...) {
        return -1;
    }
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRTrueAudioEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const AudioStreamBasicDescription &source = *sourceFormat->streamDescription();
    // Float input, depths outside 16 to 24 bits and channel counts of 0 or above 6 get no
    // processing format.
    if ((source.mFormatFlags & kAudioFormatFlagIsFloat) != 0 || source.mBitsPerChannel < 16 ||
        source.mBitsPerChannel > 24 || source.mChannelsPerFrame == 0 || source.mChannelsPerFrame > 6)
        return nullptr;

    AudioStreamBasicDescription processing{};
    processing.mSampleRate = source.mSampleRate;
    processing.mFormatID = kAudioFormatLinearPCM;
    processing.mFormatFlags =
        kAudioFormatFlagIsSignedInteger |
        (source.mBitsPerChannel == 16 || source.mBitsPerChannel == 24 ? kAudioFormatFlagIsPacked : 0);
    processing.mBitsPerChannel = source.mBitsPerChannel;
    // Whole bytes per sample times channels; for example 20 bits in 2 channels gives (27 / 8) * 2
    // = 6 bytes.
    processing.mBytesPerFrame = (source.mBitsPerChannel + 7) / 8 * source.mChannelsPerFrame;
    processing.mBytesPerPacket = processing.mBytesPerFrame;
    processing.mFramesPerPacket = 1;
    processing.mChannelsPerFrame = source.mChannelsPerFrame;
    return avfaudio::AVAudioFormat::initWithStreamDescription(&processing);
}

bool KMRTrueAudioEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    // The header states the length up front, so an estimate of 0 or less cannot describe the
    // stream.
    if (estimatedFramesToEncode_ < 1) {
        Log().error("True Audio encoding requires an accurate value for _estimatedFramesToEncode");
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    if (estimatedFramesToEncode_ > kLargestFrameCount) {
        Log().error("True Audio encoding only supports up to %u frames", static_cast<unsigned>(kLargestFrameCount));
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }

    // The old encoder points into the old callback block, so it goes before the block is replaced.
    encoder_.reset();
    auto callbacks = std::make_unique<TTACallbacks>();
    callbacks->iocb.write = &writeCallback;
    callbacks->iocb.seek = &seekCallback;
    callbacks->owner = this;
    callbacks_ = std::move(callbacks);

    const AudioStreamBasicDescription &processing = *processingFormat_->streamDescription();
    TTA_info info{};
    info.format = TTA_FORMAT_SIMPLE;
    info.nch = processing.mChannelsPerFrame;
    info.bps = processing.mBitsPerChannel;
    // The rate is truncated to whole samples per second.
    info.sps = static_cast<std::uint32_t>(processing.mSampleRate);
    // The check above keeps this cast from losing bits.
    info.samples = static_cast<std::uint32_t>(estimatedFramesToEncode_);

    try {
        encoder_ = std::make_unique<tta::tta_encoder>(&callbacks_->iocb);
        encoder_->init_set_info(&info, 0);
    } catch (const tta::tta_exception &e) {
        Log().error("Error creating True Audio encoder: %d", static_cast<int>(e.code()));
        // A failed open keeps nothing: isOpen answers false until an open succeeds.
        encoder_.reset();
        callbacks_.reset();
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::invalidFormat);
        return false;
    }

    AudioStreamBasicDescription output{};
    output.mSampleRate = processing.mSampleRate;
    output.mFormatID = FourCC("TTA ");
    output.mChannelsPerFrame = processing.mChannelsPerFrame;
    output.mBitsPerChannel = processing.mBitsPerChannel;
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());
    // Starts counting afresh for this stream.
    framePosition_ = 0;
    return true;
}

bool KMRTrueAudioEncoder::close(foundation::NSErrorPtr *error) {
    encoder_.reset();
    callbacks_.reset();
    return KMRAudioEncoder::close(error);
}

bool KMRTrueAudioEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                           avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    NSParameterAssert(encoder_ != nullptr);
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    // Interleaved input lies in the first buffer; for example 4096 frames at 6 bytes per frame
    // make 24576 bytes.
    const std::uint32_t bytes = frames * processingFormat_->streamDescription()->mBytesPerFrame;
    try {
        encoder_->process_stream(static_cast<const std::uint8_t *>(buffer.audioBufferList()->mBuffers[0].mData), bytes);
    } catch (const tta::tta_exception &e) {
        // Also audio beyond the length the header states, which the codec refuses whole.
        Log().error("_encoder->process_stream() failed: %d", static_cast<int>(e.code()));
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    // Counted only once the codec has taken the bytes.
    framePosition_ += frames;
    return true;
}

bool KMRTrueAudioEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(encoder_ != nullptr);
    try {
        // The codec must be finalized before close, which destroys it.
        encoder_->finalize();
    } catch (const tta::tta_exception &e) {
        // Also a stream that fell short of the length its header states.
        Log().error("_encoder->finalize() failed: %d", static_cast<int>(e.code()));
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    return true;
}
