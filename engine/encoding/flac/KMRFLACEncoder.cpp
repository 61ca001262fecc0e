/*
 * Drives libFLAC's stream encoder for native FLAC and, through the virtual
 * initializeFLACStreamEncoder, for the Ogg subclass. open builds and configures the encoder from
 * the processing format and the settings, attaches a padding block and, when the frame count is
 * estimated, a seek table, then initialises it with static callbacks whose client data is this
 * encoder and which reach the output target. encodeFromBuffer hands it interleaved 32-bit words,
 * shifting narrower samples right first, and finishEncoding flushes the stream. The encoder, its
 * two metadata blocks and the pointer array given to libFLAC live together from a successful open
 * until close.
 */
#include "engine/encoding/flac/KMRFLACEncoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/encoding/flac/FLACSampleChunks.h"
#include "platform/foundation/Assertion.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// The client data is the `this` passed to the init call, so every callback finds its encoder here.
KMRFLACEncoder &encoderOf(void *clientData) noexcept {
    NSParameterAssert(clientData != nullptr);
    return *static_cast<KMRFLACEncoder *>(clientData);
}

// The FLAC channel order of each count.
AudioChannelLayoutTag layoutTagForChannels(UInt32 channels) {
    // processingFormatForSourceFormat admits only 1 to 8 channels, so the default case serves 8.
    switch (channels) {
    case 1: return kAudioChannelLayoutTag_Mono;
    case 2: return kAudioChannelLayoutTag_Stereo;
    case 3: return kAudioChannelLayoutTag_MPEG_3_0_A;
    case 4: return kAudioChannelLayoutTag_WAVE_4_0_B;
    case 5: return kAudioChannelLayoutTag_MPEG_5_0_A;
    case 6: return kAudioChannelLayoutTag_MPEG_5_1_A;
    case 7: return kAudioChannelLayoutTag_WAVE_6_1;
    default: return kAudioChannelLayoutTag_WAVE_7_1;
    }
}

// The platform's flags for the bit depth of lossless source data; 0 for other depths.
AudioFormatFlags sourceDepthFlags(UInt32 bits) {
    // The processing format's bits are always a multiple of 8, so of these only 16, 24 and 32
    // occur here; 8-bit data gets no flag.
    switch (bits) {
    case 16: return kAppleLosslessFormatFlag_16BitSourceData;
    case 20: return kAppleLosslessFormatFlag_20BitSourceData;
    case 24: return kAppleLosslessFormatFlag_24BitSourceData;
    case 32: return kAppleLosslessFormatFlag_32BitSourceData;
    default: return 0;
    }
}

// One error for every libFLAC failure; the detail goes to the log, with libFLAC's state text.
foundation::NSErrorPtr internalError() {
    return foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                     static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
}

} // namespace

KMRFLACEncoder::~KMRFLACEncoder() {
    // The qualified call runs this class's close, which frees the libFLAC objects before the base
    // close; its error is dropped.
    if (isOpen())
        KMRFLACEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRFLACEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const AudioStreamBasicDescription &source = *sourceFormat->streamDescription();
    // Rounds up to whole bytes: 12 bits give 16, 20 give 24, 0 stays 0 and 33 give 40, the last
    // two refused below.
    const UInt32 bits = (source.mBitsPerChannel + 7) / 8 * 8;
    // Float data, no channels, more than 8 channels or more than 32 bits leave no processing
    // format.
    if ((source.mFormatFlags & kAudioFormatFlagIsFloat) != 0 || source.mChannelsPerFrame == 0 ||
        source.mChannelsPerFrame > 8 || bits == 0 || bits > 32)
        return nullptr;

    AudioStreamBasicDescription processing{};
    processing.mSampleRate = source.mSampleRate;
    processing.mFormatID = kAudioFormatLinearPCM;
    // A 32-bit sample fills its word and is packed; narrower ones sit in the word's high bits, so
    // a 24-bit sample has 8 zero bits below it, which processRightAligned shifts out.
    processing.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | (bits == 32 ? kAudioFormatFlagIsPacked : kAudioFormatFlagIsAlignedHigh);
    // Four bytes per channel whatever the bits: a stereo frame is 8 bytes.
    processing.mBytesPerPacket = 4 * source.mChannelsPerFrame;
    processing.mFramesPerPacket = 1;
    processing.mBytesPerFrame = processing.mBytesPerPacket;
    processing.mChannelsPerFrame = source.mChannelsPerFrame;
    processing.mBitsPerChannel = bits;
    return avfaudio::AVAudioFormat::initWithStreamDescription(
        &processing,
        avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(layoutTagForChannels(source.mChannelsPerFrame)));
}

bool KMRFLACEncoder::open(foundation::NSErrorPtr *error) {
    // Everything below is built in locals and moved into members only at the end, so any failure
    // returns with flac_ still null (isOpen false) and the unique pointers free what was made.
    if (!KMRAudioEncoder::open(error))
        return false;

    kmr::flac::StreamEncoderPtr flac(FLAC__stream_encoder_new());
    if (!flac) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    const AudioStreamBasicDescription &format = *processingFormat_->streamDescription();
    // The rate is truncated to whole hertz, e.g. 44100.0 gives 44100.
    FLAC__stream_encoder_set_sample_rate(flac.get(), static_cast<uint32_t>(format.mSampleRate));
    FLAC__stream_encoder_set_channels(flac.get(), format.mChannelsPerFrame);
    FLAC__stream_encoder_set_bits_per_sample(flac.get(), format.mBitsPerChannel);
    if (estimatedFramesToEncode_ > 0)
        FLAC__stream_encoder_set_total_samples_estimate(flac.get(),
                                                        static_cast<FLAC__uint64>(estimatedFramesToEncode_));

    // Levels 0 to 8 are applied; 9 or more is logged and ignored, leaving libFLAC's default, while
    // a refused level fails open.
    if (const auto level = uint32Setting(KMRAudioEncodingSettingsKeyFLACCompressionLevel)) {
        if (*level > 8) {
            log().info("Ignoring invalid FLAC compression level: %d", *level);
        } else if (!FLAC__stream_encoder_set_compression_level(flac.get(), *level)) {
            log().error("FLAC__stream_encoder_set_compression_level failed: %{public}s",
                        kmr::flac::resolvedStateString(flac.get()));
            if (error)
                *error = internalError();
            return false;
        }
    }
    if (const auto verify = boolSetting(KMRAudioEncodingSettingsKeyFLACVerifyEncoding))
        FLAC__stream_encoder_set_verify(flac.get(), *verify);

    kmr::flac::MetadataPtr padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (!padding) {
        log().error("FLAC__metadata_object_new failed");
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    // libFLAC reserves this many bytes of padding in the stream; the block is written as given.
    padding->length = 8192;

    kmr::flac::MetadataPtr seektable;
    if (estimatedFramesToEncode_ > 0) {
        seektable.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
        if (!seektable) {
            log().error("FLAC__metadata_object_new failed");
            if (error)
                *error = kmr::outOfMemoryError();
            return false;
        }
        // Template points at multiples of ten seconds of samples below the estimate: at 44100 Hz
        // the spacing is 441000, so an estimate of 10000000 frames gives 23 points (0, 441000, ...
        // 9702000); libFLAC fills in their offsets as it writes.
        if (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                seektable.get(), static_cast<uint32_t>(format.mSampleRate * 10),
                static_cast<FLAC__uint64>(estimatedFramesToEncode_))) {
            log().error("FLAC__metadata_object_seektable_template_append_spaced_points_by_samples failed");
            if (error)
                *error = kmr::outOfMemoryError();
            return false;
        }
        // Sorts the points without compacting them.
        if (!FLAC__metadata_object_seektable_template_sort(seektable.get(), false)) {
            log().error("FLAC__metadata_object_seektable_template_sort failed");
            if (error)
                *error = kmr::outOfMemoryError();
            return false;
        }
    }

    // Padding first, then the seek table; without one the count is 1, so the null second slot is
    // never read. The array must outlive this call, hence a member.
    metadata_ = {padding.get(), seektable.get()};
    if (!FLAC__stream_encoder_set_metadata(flac.get(), metadata_.data(), seektable ? 2 : 1)) {
        log().error("FLAC__stream_encoder_set_metadata failed: %{public}s", kmr::flac::resolvedStateString(flac.get()));
        if (error)
            *error = internalError();
        return false;
    }

    // Virtual: native FLAC here, Ogg in the subclass; must come after all setters, which libFLAC
    // accepts only before init.
    if (!initializeFLACStreamEncoder(flac.get(), error))
        return false;

    // Describes the encoded stream; bytes per packet and per frame stay zero since FLAC packets
    // vary in size, and frames per packet take libFLAC's chosen block size.
    AudioStreamBasicDescription output{};
    output.mSampleRate = format.mSampleRate;
    output.mFormatID = kAudioFormatFLAC;
    output.mFormatFlags = sourceDepthFlags(format.mBitsPerChannel);
    output.mFramesPerPacket = FLAC__stream_encoder_get_blocksize(flac.get());
    output.mChannelsPerFrame = format.mChannelsPerFrame;
    output.mBitsPerChannel = format.mBitsPerChannel;
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());

    // Only now, with every step done, does the encoder become open.
    flac_ = std::move(flac);
    seektable_ = std::move(seektable);
    padding_ = std::move(padding);
    framePosition_ = 0;
    return true;
}

bool KMRFLACEncoder::initializeFLACStreamEncoder(FLAC__StreamEncoder *encoder, foundation::NSErrorPtr *error) {
    NSParameterAssert(encoder != nullptr);
    return initialized(FLAC__stream_encoder_init_stream(encoder, &writeCallback, &seekCallback, &tellCallback,
                                                        &metadataCallback, this),
                       "FLAC__stream_encoder_init_stream", encoder, error);
}

bool KMRFLACEncoder::initialized(FLAC__StreamEncoderInitStatus status, const char *function,
                                 FLAC__StreamEncoder *encoder, foundation::NSErrorPtr *error) {
    if (status == FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return true;
    // The function name becomes part of the log's format string.
    log().error(std::string(function) + " failed: %{public}s", kmr::flac::resolvedStateString(encoder));
    if (error)
        *error = internalError();
    return false;
}

bool KMRFLACEncoder::close(foundation::NSErrorPtr *error) {
    // The encoder goes first: its deleter finishes a still-initialised stream, writing through the
    // callbacks to the output target, which the base close comes last to close, and the metadata
    // blocks it points at must still exist while it does.
    flac_.reset();
    seektable_.reset();
    padding_.reset();
    metadata_ = {};
    return KMRAudioEncoder::close(error);
}

bool KMRFLACEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                      foundation::NSErrorPtr *error) {
    // Zero frames to encode is a success with nothing handed to libFLAC.
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    NSParameterAssert(flac_ != nullptr);

    const AudioStreamBasicDescription &format = *processingFormat_->streamDescription();
    // Interleaved data has a single buffer, whose words libFLAC reads as int32.
    const auto *samples = static_cast<const std::int32_t *>(buffer.audioBufferList()->mBuffers[0].mData);
    bool processed;
    // 32-bit samples are already right-aligned and go straight through; narrower ones are shifted
    // in chunks, e.g. 1000 frames of 16-bit stereo go as 256, 256, 256 and 232 frames, each
    // shifted right by 16.
    if (format.mBitsPerChannel == 32)
        processed = FLAC__stream_encoder_process_interleaved(flac_.get(), samples, frames);
    else
        processed = kmr::flac::processRightAligned(samples, format.mChannelsPerFrame, format.mBitsPerChannel, frames,
                                                   [this](const std::int32_t *chunk, std::uint32_t count) {
                                                       return FLAC__stream_encoder_process_interleaved(
                                                                  flac_.get(), chunk, count) != 0;
                                                   });
    if (!processed) {
        log().error("FLAC__stream_encoder_process_interleaved failed: %{public}s",
                    kmr::flac::resolvedStateString(flac_.get()));
        if (error)
            *error = internalError();
        return false;
    }
    return true;
}

bool KMRFLACEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(flac_ != nullptr);
    // Finishing flushes the last frames and, on a seekable target, goes back to rewrite the stream
    // header and seek table through the seek callback. flac_ stays set, so the encoder is still
    // open until close.
    if (!FLAC__stream_encoder_finish(flac_.get())) {
        log().error("FLAC__stream_encoder_finish failed: %{public}s", kmr::flac::resolvedStateString(flac_.get()));
        if (error)
            *error = internalError();
        return false;
    }
    return true;
}

FLAC__StreamEncoderWriteStatus KMRFLACEncoder::writeCallback(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                                             size_t bytes, uint32_t samples, uint32_t currentFrame,
                                                             void *clientData) noexcept {
    KMRFLACEncoder &self = encoderOf(clientData);
    // Exceptions must not cross into libFLAC's C code, so any of them becomes a fatal status that
    // stops the encoder.
    try {
        std::int64_t written = 0;
        // A short write is as fatal as a failed one: libFLAC has no way to resume a partial write.
        if (!self.outputTarget_->writeBytes(buffer, static_cast<std::int64_t>(bytes), &written) ||
            written != static_cast<std::int64_t>(bytes))
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        // Metadata carries no samples; audio frames move the position.
        if (samples != 0)
            self.framePosition_ = currentFrame;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
}

FLAC__StreamEncoderSeekStatus KMRFLACEncoder::seekCallback(const FLAC__StreamEncoder *, FLAC__uint64 absoluteByteOffset,
                                                           void *clientData) noexcept {
    // Unsupported tells libFLAC to skip rewriting the header at finish, so a non-seeking target
    // still gets a complete stream.
    try {
        KMROutputTarget &target = *encoderOf(clientData).outputTarget_;
        if (!target.supportsSeeking())
            return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
        // Offsets beyond int64 are an error rather than a wrapped negative seek.
        if (absoluteByteOffset > static_cast<FLAC__uint64>(std::numeric_limits<std::int64_t>::max()) ||
            !target.seekToOffset(static_cast<std::int64_t>(absoluteByteOffset)))
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
}

FLAC__StreamEncoderTellStatus
KMRFLACEncoder::tellCallback(const FLAC__StreamEncoder *, FLAC__uint64 *absoluteByteOffset, void *clientData) noexcept {
    try {
        std::int64_t offset = 0;
        // A negative offset is treated as a failure, since libFLAC's offset is unsigned.
        if (!encoderOf(clientData).outputTarget_->getOffset(&offset) || offset < 0)
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *absoluteByteOffset = static_cast<FLAC__uint64>(offset);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    } catch (...) {
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    }
}

// The metadata that libFLAC hands back at the end is in the stream it wrote already.
void KMRFLACEncoder::metadataCallback(const FLAC__StreamEncoder *, const FLAC__StreamMetadata *, void *) noexcept {}
