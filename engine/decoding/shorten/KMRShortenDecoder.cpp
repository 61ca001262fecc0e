#include "engine/decoding/shorten/KMRShortenDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/shorten/ShortenEmbeddedHeader.h"
#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/KMRAudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kFormatName[] = "Shorten";
constexpr uint32_t kMagic = 0x616A6B67; // "ajkg"
constexpr uint32_t kVerbatimCommand = 9;
constexpr uint32_t kMinimumHeaderSize = 44;
constexpr uint32_t kMaximumHeaderSize = 256;

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

uint32_t BE32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

bool KMRShortenDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                        foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRShortenDetectionSize, false, &isShortenHeader, formatIsSupported, error);
}

KMRShortenDecoder::~KMRShortenDecoder() {
    if (isOpen())
        close();
}

bool KMRShortenDecoder::parseShortenHeader(foundation::NSErrorPtr *error) {
    auto invalid = [&] {
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    };
    auto unsupported = [&](const char *recoverySuggestion) {
        if (error)
            *error = unsupportedFormatError(kFormatName, recoverySuggestion);
        return false;
    };

    uint32_t magic = 0;
    if (!inputSource_->readUInt32BigEndian(&magic) || magic != kMagic)
        return invalid();
    uint8_t version = 0;
    if (!inputSource_->readUInt8(&version) || version < 1 || version > 3) {
        Log().error("Unsupported version: %u", version);
        return unsupported("The Shorten version is not supported.");
    }
    parameters_.version = version;

    std::weak_ptr<KMRInputSource> source = inputSource_;
    const bool allocated = input_.Allocate([source](void *destination, int64_t length, int64_t &bytesRead) {
        const std::shared_ptr<KMRInputSource> inputSource = source.lock();
        return inputSource && inputSource->readBytes(destination, length, &bytesRead);
    });
    if (!allocated) {
        Log().error("Unable to allocate variable-length input");
        if (error)
            *error = inputSource_->posixErrorWithCode(ENOMEM);
        return false;
    }

    uint32_t value = 0;
    if (!input_.ReadHeaderValue(value))
        return invalid();
    if (value < 1 || value > 6) {
        Log().error("Unsupported audio type: %u", value);
        return unsupported("The audio type is invalid or unsupported.");
    }
    parameters_.fileType = static_cast<int32_t>(value);

    value = 0;
    if (!input_.ReadHeaderValue(value) || value < 1 || value > 8) {
        Log().error("Invalid or unsupported channel count: %u", value);
        return unsupported("The number of channels is invalid or unsupported.");
    }
    parameters_.channelCount = static_cast<int32_t>(value);

    value = 0;
    if (!input_.ReadHeaderValue(value) || value < 4 || value > 65535) {
        Log().error("Invalid or unsupported block size: %u", value);
        return unsupported("The block size is invalid or unsupported.");
    }
    parameters_.blockSize = static_cast<int32_t>(value);

    value = 0;
    if (!input_.ReadHeaderValue(value) || value > 1024) {
        Log().error("Invalid maximum linear predictor order: %u", value);
        return unsupported("The maximum linear predictor order is invalid or unsupported.");
    }
    parameters_.maxLPC = static_cast<int32_t>(value);

    value = 0;
    if (!input_.ReadHeaderValue(value) || value > 32768) {
        Log().error("Invalid mean: %u", value);
        return unsupported("The mean is invalid or unsupported.");
    }
    parameters_.mean = static_cast<int32_t>(value);

    uint32_t skipCount = 0;
    if (!input_.ReadHeaderValue(skipCount))
        return invalid();
    for (uint32_t i = 0; i < skipCount; ++i)
        if (!input_.ReadHeaderValue(value))
            return invalid();

    uint32_t command = 0;
    if (!input_.ReadRice(2, command) || command != kVerbatimCommand) {
        Log().error("Missing initial verbatim section");
        if (error)
            *error = invalidFormatError(kFormatName, "The initial verbatim section is missing.");
        return false;
    }

    uint32_t headerSize = 0;
    if (!input_.ReadRice(5, headerSize) || headerSize < kMinimumHeaderSize || headerSize > kMaximumHeaderSize) {
        Log().error("Incorrect header size: %u", headerSize);
        return invalid();
    }
    std::vector<uint8_t> header(headerSize);
    for (uint8_t &byte : header) {
        if (!input_.ReadRice(8, value))
            return invalid();
        byte = static_cast<uint8_t>(value);
    }
    return parseEmbeddedHeader(header, error);
}

bool KMRShortenDecoder::parseEmbeddedHeader(const std::vector<uint8_t> &header, foundation::NSErrorPtr *error) {
    kmr::ShortenEmbeddedHeader embedded;
    kmr::ShortenEmbeddedHeader::Status status;
    const uint32_t form = BE32(header.data());
    const auto contentSize = static_cast<uint32_t>(header.size() - 8);
    if (form == FourCC("RIFF")) {
        status = embedded.ParseRIFFChunk(header.data() + 8, contentSize, parameters_.channelCount);
    } else if (form == FourCC("FORM")) {
        status = embedded.ParseFORMChunk(header.data() + 8, contentSize, parameters_.channelCount);
    } else {
        Log().error("Unsupported data format: %u", form);
        if (error)
            *error = unsupportedFormatError(kFormatName, "The audio data format is not supported.");
        return false;
    }

    switch (status) {
    case kmr::ShortenEmbeddedHeader::Status::ok: break;
    case kmr::ShortenEmbeddedHeader::Status::invalidFormat:
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    case kmr::ShortenEmbeddedHeader::Status::unsupportedFormatTag:
        if (error)
            *error = unsupportedFormatError(kFormatName, "The WAVE format tag is not supported.");
        return false;
    }
    sampleRate_ = embedded.sampleRate;
    bitsPerSample_ = embedded.bitsPerSample;
    frameLength_ = embedded.frameLength;
    bigEndian_ = embedded.bigEndian;
    return true;
}

bool KMRShortenDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error) || !parseShortenHeader(error))
        return false;

    if (bitsPerSample_ != 8 && bitsPerSample_ != 16) {
        Log().error("Unsupported bit depth: %u", bitsPerSample_);
        if (error)
            *error = unsupportedFormatError(kFormatName, "The audio bit depth is not supported.");
        return false;
    }
    const int32_t fileType = parameters_.fileType;
    if ((bitsPerSample_ == 8 && fileType > 2) || (bitsPerSample_ == 16 && fileType < 3)) {
        Log().error("Unsupported bit depth/audio type combination: %u, %u", bitsPerSample_,
                    static_cast<uint32_t>(fileType));
        if (error)
            *error = unsupportedFormatError(kFormatName,
                                            "The audio bit depth and sample type combination is not supported.");
        return false;
    }

    if (!scanForSeekTable(error))
        return false;

    const auto channels = static_cast<UInt32>(parameters_.channelCount);
    const AudioChannelLayoutTag layoutTag = channels == 1   ? kAudioChannelLayoutTag_Mono
                                            : channels == 2 ? kAudioChannelLayoutTag_Stereo
                                                            : kAudioChannelLayoutTag_Unknown | channels;
    const auto layout = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(layoutTag);

    const bool isSigned = fileType == 1 || fileType == 3 || fileType == 5;
    AudioStreamBasicDescription processing{};
    processing.mFormatID = kAudioFormatLinearPCM;
    processing.mFormatFlags = (isSigned ? kAudioFormatFlagIsSignedInteger : 0) | kAudioFormatFlagsNativeEndian |
                              kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    processing.mSampleRate = sampleRate_;
    processing.mChannelsPerFrame = channels;
    processing.mBitsPerChannel = bitsPerSample_;
    processing.mBytesPerPacket = (bitsPerSample_ + 7) / 8;
    processing.mFramesPerPacket = 1;
    processing.mBytesPerFrame = (bitsPerSample_ + 7) / 8;

    AudioStreamBasicDescription source{};
    source.mFormatID = KMRAudioFormatShorten;
    source.mSampleRate = sampleRate_;
    source.mChannelsPerFrame = channels;
    source.mBitsPerChannel = bitsPerSample_;
    source.mFramesPerPacket = static_cast<UInt32>(parameters_.blockSize);

    processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&processing, layout);
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&source, layout);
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
    frameBuffer_ = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(
        processingFormat_, static_cast<avfaudio::AVAudioFrameCount>(parameters_.blockSize));
    if (!frameBuffer_ || !block_.Allocate(parameters_)) {
        frameBuffer_.reset();
        if (error)
            *error = inputSource_->posixErrorWithCode(ENOMEM);
        return false;
    }
    eos_ = false;
    return true;
}

bool KMRShortenDecoder::close(foundation::NSErrorPtr *error) {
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
        block_.WriteBlock(planes, 0);
        frameBuffer_->setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(block_.BlockSize()));
        frameBufferStart_ = 0;
        return true;
    }
    case Status::endOfStream: eos_ = true; return true;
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
    if (error)
        *error = genericDecodingError();
    return false;
}

bool KMRShortenDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                         foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;

    const UInt32 bytesPerFrame = processingFormat_->streamDescription()->mBytesPerFrame;
    const AudioBufferList *from = frameBuffer_->audioBufferList();
    const AudioBufferList *to = buffer.audioBufferList();
    avfaudio::AVAudioFrameCount delivered = 0;
    for (;;) {
        const avfaudio::AVAudioFrameCount n = std::min(framesHeld(), wanted - delivered);
        if (n > 0) {
            for (UInt32 c = 0; c < from->mNumberBuffers; ++c)
                std::memcpy(static_cast<uint8_t *>(to->mBuffers[c].mData) + size_t{delivered} * bytesPerFrame,
                            static_cast<const uint8_t *>(from->mBuffers[c].mData) +
                                size_t{frameBufferStart_} * bytesPerFrame,
                            size_t{n} * bytesPerFrame);
            frameBufferStart_ += n;
            delivered += n;
            buffer.setFrameLength(delivered);
        }
        if (delivered == wanted || eos_)
            break;
        if (!decodeBlock(error)) {
            Log().error("Error decoding Shorten block");
            return false;
        }
    }
    framePosition_ += delivered;
    return true;
}
