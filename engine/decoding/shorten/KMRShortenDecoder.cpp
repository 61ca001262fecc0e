/*
 * Decodes Shorten without a codec library. open parses the header through the bit reader, checks
 * the bit depth and file type, scans for a seek table and builds planar integer formats. It then
 * allocates the block decoder and a frame buffer one block long. decodeIntoBuffer copies
 * undelivered frames out of that frame buffer and calls decodeBlock to refill it whenever it
 * empties, until the request is met or the stream ends. The bit reader's reads pass through the
 * callback guard, so a source error is reported instead of surfacing as a block that cannot be
 * finished.
 */
#include "engine/decoding/shorten/KMRShortenDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/shorten/ShortenHeader.h"
#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/KMRAudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kFormatName[] = "Shorten";

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

} // namespace

bool KMRShortenDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                        foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRShortenDetectionSize, false, &isShortenHeader, formatIsSupported, error);
}

// Closing an open decoder here frees the block storage and frame buffer and runs the base's close.
KMRShortenDecoder::~KMRShortenDecoder() {
    if (isOpen())
        close();
}

bool KMRShortenDecoder::parseShortenHeader(foundation::NSErrorPtr *error) {
    // Every failure path stores its error, if asked for, and returns false.
    auto fail = [&](foundation::NSErrorPtr made) {
        if (error)
            *error = std::move(made);
        return false;
    };
    auto unsupported = [&](const char *recoverySuggestion) {
        return fail(unsupportedFormatError(kFormatName, recoverySuggestion));
    };

    // The bit reader takes a failed read, like the end of the data, for a block it cannot finish: the
    // guard keeps the read's error for the caller.
    std::weak_ptr<KMRInputSource> source = inputSource_;
    kmr::ShortenHeader header;
    using Status = kmr::ShortenHeader::Status;
    // Cleared so that only failures of this parse are seen below.
    callbackGuard_.reset();
    // The reader holds the source weakly; once the source is gone, lock gives null and the read
    // reports failure instead of touching freed memory.
    const Status status = header.Read(
        [this, source](void *destination, int64_t length, int64_t &bytesRead) {
            const std::shared_ptr<KMRInputSource> inputSource = source.lock();
            return inputSource && callbackGuard_.readBytes(*inputSource, destination, length, &bytesRead);
        },
        input_);
    // A read error wins over the status, which would otherwise present a failed read as a
    // malformed or unsupported header.
    if (foundation::NSErrorPtr readError; callbackGuard_.failed("the Shorten header reader", &readError))
        return fail(readError);
    // Unsupported values come with a recovery suggestion; structural faults report an invalid
    // format.
    switch (status) {
    case Status::ok: break;
    case Status::invalidFormat: return fail(invalidFormatError(kFormatName));
    case Status::unsupportedVersion:
        Log().error("Unsupported version: %u", header.value);
        return unsupported("The Shorten version is not supported.");
    case Status::outOfMemory:
        Log().error("Unable to allocate variable-length input");
        return fail(inputSource_->posixErrorWithCode(ENOMEM));
    case Status::unsupportedFileType:
        Log().error("Unsupported audio type: %u", header.value);
        return unsupported("The audio type is invalid or unsupported.");
    case Status::unsupportedChannelCount:
        Log().error("Invalid or unsupported channel count: %u", header.value);
        return unsupported("The number of channels is invalid or unsupported.");
    case Status::unsupportedBlockSize:
        Log().error("Invalid or unsupported block size: %u", header.value);
        return unsupported("The block size is invalid or unsupported.");
    case Status::unsupportedPredictorOrder:
        Log().error("Invalid maximum linear predictor order: %u", header.value);
        return unsupported("The maximum linear predictor order is invalid or unsupported.");
    case Status::unsupportedMean:
        Log().error("Invalid mean: %u", header.value);
        return unsupported("The mean is invalid or unsupported.");
    case Status::missingVerbatimSection:
        Log().error("Missing initial verbatim section");
        return fail(invalidFormatError(kFormatName, "The initial verbatim section is missing."));
    case Status::invalidHeaderSize:
        Log().error("Incorrect header size: %u", header.value);
        return fail(invalidFormatError(kFormatName));
    case Status::unsupportedDataFormat:
        Log().error("Unsupported data format: %u", header.value);
        return unsupported("The audio data format is not supported.");
    case Status::invalidEmbeddedHeader: return fail(invalidFormatError(kFormatName));
    case Status::unsupportedFormatTag: return unsupported("The WAVE format tag is not supported.");
    }

    // Header values are copied only when the status is ok.
    parameters_ = header.parameters;
    sampleRate_ = header.embedded.sampleRate;
    bitsPerSample_ = header.embedded.bitsPerSample;
    frameLength_ = header.embedded.frameLength;
    bigEndian_ = header.embedded.bigEndian;
    return true;
}

bool KMRShortenDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error) || !parseShortenHeader(error))
        return false;

    // Only 8-bit and 16-bit samples are decoded.
    if (bitsPerSample_ != 8 && bitsPerSample_ != 16) {
        Log().error("Unsupported bit depth: %u", bitsPerSample_);
        if (error)
            *error = unsupportedFormatError(kFormatName, "The audio bit depth is not supported.");
        return false;
    }
    const int32_t fileType = parameters_.fileType;
    // File types 1 and 2 are accepted only with 8 bits, and 3 and above only with 16 bits; for
    // example, type 3 with 8 bits is refused.
    if ((bitsPerSample_ == 8 && fileType > 2) || (bitsPerSample_ == 16 && fileType < 3)) {
        Log().error("Unsupported bit depth/audio type combination: %u, %u", bitsPerSample_,
                    static_cast<uint32_t>(fileType));
        if (error)
            *error = unsupportedFormatError(kFormatName,
                                            "The audio bit depth and sample type combination is not supported.");
        return false;
    }

    // Must follow the header parse: the table is checked against the offset the parse left the
    // source at and against parameters_.
    if (!scanForSeekTable(error))
        return false;

    const auto channels = static_cast<UInt32>(parameters_.channelCount);
    // Mono and stereo get named layouts; any other count is an unknown tag carrying the count, for
    // example Unknown | 6.
    const AudioChannelLayoutTag layoutTag = channels == 1   ? kAudioChannelLayoutTag_Mono
                                            : channels == 2 ? kAudioChannelLayoutTag_Stereo
                                                            : kAudioChannelLayoutTag_Unknown | channels;
    const auto layout = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(layoutTag);

    // Types 1, 3 and 5 are signed; every other type is unsigned.
    const bool isSigned = fileType == 1 || fileType == 3 || fileType == 5;
    AudioStreamBasicDescription processing{};
    processing.mFormatID = kAudioFormatLinearPCM;
    // Samples are native-endian with one plane per channel; bigEndian_ is only reported in the
    // properties.
    processing.mFormatFlags = (isSigned ? kAudioFormatFlagIsSignedInteger : 0) | kAudioFormatFlagsNativeEndian |
                              kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    processing.mSampleRate = sampleRate_;
    processing.mChannelsPerFrame = channels;
    processing.mBitsPerChannel = bitsPerSample_;
    // Bytes round up from bits: 8 gives 1 and 16 gives 2. Planar data makes a frame of one plane
    // as wide as one sample.
    processing.mBytesPerPacket = (bitsPerSample_ + 7) / 8;
    processing.mFramesPerPacket = 1;
    processing.mBytesPerFrame = (bitsPerSample_ + 7) / 8;

    AudioStreamBasicDescription source{};
    source.mFormatID = KMRAudioFormatShorten;
    source.mSampleRate = sampleRate_;
    source.mChannelsPerFrame = channels;
    source.mBitsPerChannel = bitsPerSample_;
    // One source packet is one block of the header's block size.
    source.mFramesPerPacket = static_cast<UInt32>(parameters_.blockSize);

    processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&processing, layout);
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&source, layout);
    // Both are dropped together so that the decoder is never left with only one of the formats.
    if (!processingFormat_ || !sourceFormat_) {
        // A sample rate of 0 in the embedded header describes no audio.
        Log().error("Unsupported sample rate: %u", sampleRate_);
        processingFormat_.reset();
        sourceFormat_.reset();
        if (error)
            *error = unsupportedFormatError(kFormatName, "The audio format is not supported.");
        return false;
    }

    properties_ = foundation::Dictionary{
        {"_version", static_cast<int64_t>(parameters_.version)},
        {"_fileType", static_cast<int64_t>(parameters_.fileType)},
        {"_channelCount", static_cast<int64_t>(parameters_.channelCount)},
        {"_blocksize", static_cast<int64_t>(parameters_.blockSize)},
        {"_sampleRate", static_cast<uint64_t>(sampleRate_)},
        {"_bitsPerSample", static_cast<uint64_t>(bitsPerSample_)},
        {"_bigEndian", bigEndian_},
    };

    framePosition_ = 0;
    frameBufferStart_ = 0;
    // The frame buffer holds exactly one block; decodeBlock fills it, and framesHeld reads it.
    frameBuffer_ = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(
        processingFormat_, static_cast<avfaudio::AVAudioFrameCount>(parameters_.blockSize));
    // On either failure the buffer goes too, so isOpen stays false and nothing half-made remains.
    if (!frameBuffer_ || !block_.Allocate(parameters_)) {
        frameBuffer_.reset();
        if (error)
            *error = inputSource_->posixErrorWithCode(ENOMEM);
        return false;
    }
    // Cleared for the new session, so that a stream decodes from its start.
    eos_ = false;
    return true;
}

bool KMRShortenDecoder::close(foundation::NSErrorPtr *error) {
    // Freeing the block decoder is what makes isOpen false.
    block_.Free();
    frameBuffer_.reset();
    return KMRAudioDecoder::close(error);
}

bool KMRShortenDecoder::decodeBlock(foundation::NSErrorPtr *error) {
    using Status = kmr::ShortenBlockDecoder::Status;
    const kmr::ShortenBlockDecoder::Result result = block_.DecodeBlock(input_);
    switch (result.status) {
    case Status::block: {
        const AudioBufferList *list = frameBuffer_->audioBufferList();
        void *planes[8];
        for (int32_t c = 0; c < parameters_.channelCount; ++c)
            planes[c] = list->mBuffers[c].mData;
        // Each channel is written to its own plane, starting at frame 0.
        block_.WriteBlock(planes, 0);
        // The block decoder's current block size is used, since it can differ from the header's,
        // as in the final block.
        frameBuffer_->setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(block_.BlockSize()));
        // The whole new block is undelivered.
        frameBufferStart_ = 0;
        return true;
    }
    // The end of the stream counts as success; decodeIntoBuffer stops once eos_ is set.
    case Status::endOfStream: eos_ = true; return true;
    // A read failure logs nothing here; the guard below supplies its error.
    case Status::readFailure: break;
    case Status::invalidBlockSize:
        Log().error("Invalid or unsupported block size: %u", static_cast<uint32_t>(result.value));
        break;
    case Status::invalidBitShift:
        Log().error("Invalid or unsupported bit shift: %u", static_cast<uint32_t>(result.value));
        break;
    case Status::invalidVerbatimLength:
        Log().error("Invalid verbatim chunk length: %u", static_cast<uint32_t>(result.value));
        break;
    case Status::invalidCommand:
        Log().error("Sanity check failed for function: %d", static_cast<int>(result.value));
        break;
    case Status::invalidPredictorOrder:
        Log().error("Invalid or unsupported linear predictor order: %d", static_cast<int>(result.value));
        break;
    }
    // The guard's read error is preferred, and a generic decoding error is used when there is
    // none.
    foundation::NSErrorPtr readError;
    callbackGuard_.failed("the Shorten block decoder", &readError);
    if (error)
        *error = readError ? readError : genericDecodingError();
    return false;
}

bool KMRShortenDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                         foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    // Returning early leaves the frame buffer untouched when nothing is wanted.
    if (wanted == 0)
        return true;

    // The width of one frame in one plane; each plane is copied separately.
    const UInt32 bytesPerFrame = processingFormat_->streamDescription()->mBytesPerFrame;
    const AudioBufferList *from = frameBuffer_->audioBufferList();
    const AudioBufferList *to = buffer.audioBufferList();
    avfaudio::AVAudioFrameCount delivered = 0;
    for (;;) {
        // Copies what is held, up to what is still wanted: with 4096 wanted and 256 held, 256 are
        // copied, then a block is decoded.
        const avfaudio::AVAudioFrameCount n = std::min(framesHeld(), wanted - delivered);
        if (n > 0) {
            for (UInt32 c = 0; c < from->mNumberBuffers; ++c)
                std::memcpy(static_cast<uint8_t *>(to->mBuffers[c].mData) + size_t{delivered} * bytesPerFrame,
                            static_cast<const uint8_t *>(from->mBuffers[c].mData) +
                                size_t{frameBufferStart_} * bytesPerFrame,
                            size_t{n} * bytesPerFrame);
            frameBufferStart_ += n;
            delivered += n;
            // The length is updated on each pass, so the buffer shows every copied frame even if a
            // later block fails.
            buffer.setFrameLength(delivered);
        }
        // The end is tested after copying, so the last block's remaining frames are delivered
        // before the loop stops.
        if (delivered == wanted || eos_)
            break;
        // This runs only once the frame buffer is empty, because n took every held frame while
        // more were still wanted.
        if (!decodeBlock(error)) {
            Log().error("Error decoding Shorten block");
            return false;
        }
    }
    // The position advances only when the whole call succeeds.
    framePosition_ += delivered;
    return true;
}
