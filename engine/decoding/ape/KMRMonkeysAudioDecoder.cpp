/*
 * Adapts the Monkey's Audio codec to the decoder interface. open builds an APEIOInterface over the
 * input source and hands it to CreateIAPEDecompressEx. It then reads the sample rate, channel
 * count and bit depth from the decompressor to build the processing and source formats, and copies
 * the codec's info fields into properties_. decodeIntoBuffer and seekToFrame call the decompressor
 * directly, then ask the shared callback guard through failed whether one of the adapter's
 * callbacks failed meanwhile. The guard belongs to the decoder and the adapter holds it by
 * reference, so both see the same record.
 */
#include "engine/decoding/ape/KMRMonkeysAudioDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr char kFormatName[] = "Monkey's Audio";

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// The codec's byte store over the decoder's input source: reading and seeking only, each through the
// decoder's guard, since the codec calls them from FFmpeg's callbacks and takes a failed read for the
// end of the data.
class APEIOInterface final : public APE::IAPEIO {
public:
    APEIOInterface(std::shared_ptr<KMRInputSource> inputSource, kmr::CallbackGuard &callbackGuard)
        : inputSource_(std::move(inputSource)), callbackGuard_(callbackGuard) {}

    // The codec never opens a file by name through this adapter; it gets data only from the
    // already-open input source.
    int Open(const wchar_t *, bool) override { return APE::ERROR_INVALID_INPUT_FILE; }
    int Close() override { return APE::ERROR_SUCCESS; }
    // bytesRead is set only on success. count fits in unsigned int because it is at most
    // bytesToRead.
    int Read(void *buffer, unsigned int bytesToRead, unsigned int *bytesRead) override {
        return callbackGuard_.run(APE::ERROR_IO_READ, [&] {
            std::int64_t count = 0;
            if (!callbackGuard_.readBytes(*inputSource_, buffer, bytesToRead, &count))
                return APE::ERROR_IO_READ;
            *bytesRead = static_cast<unsigned int>(count);
            return APE::ERROR_SUCCESS;
        });
    }
    // Write, Create, Delete and SetEOF all answer ERROR_IO_WRITE, so the store can only be read.
    int Write(const void *, unsigned int, unsigned int *) override { return APE::ERROR_IO_WRITE; }
    int Seek(std::int64_t position, APE::SeekMethod method) override {
        return callbackGuard_.run(APE::ERROR_IO_READ, [&] {
            std::int64_t target = 0;
            // Any method other than current or end is taken as absolute (SEEK_SET).
            const int whence = method == APE::SeekFileCurrent ? SEEK_CUR
                               : method == APE::SeekFileEnd   ? SEEK_END
                                                              : SEEK_SET;
            // The reached target is not needed here. Every false from seekForRequest (no seeking,
            // overflow, failed seek) is reported to the codec as a read error.
            return kmr::seekForRequest(*inputSource_, position, whence, &target) ? APE::ERROR_SUCCESS
                                                                                 : APE::ERROR_IO_READ;
        });
    }
    int Create(const wchar_t *) override { return APE::ERROR_IO_WRITE; }
    int Delete() override { return APE::ERROR_IO_WRITE; }
    int SetEOF() override { return APE::ERROR_IO_WRITE; }
    unsigned char *GetBuffer(int *) override { return nullptr; }
    // -1 stands for an unknown position, both when getOffset fails and when the body throws.
    // GetSize below works the same way.
    std::int64_t GetPosition() override {
        return callbackGuard_.run(std::int64_t{-1}, [&] {
            std::int64_t offset = 0;
            return inputSource_->getOffset(&offset, nullptr) ? offset : std::int64_t{-1};
        });
    }
    std::int64_t GetSize() override {
        return callbackGuard_.run(std::int64_t{-1}, [&] {
            std::int64_t length = 0;
            return inputSource_->getLength(&length, nullptr) ? length : std::int64_t{-1};
        });
    }
    int GetName(wchar_t *) override { return APE::ERROR_SUCCESS; }

private:
    std::shared_ptr<KMRInputSource> inputSource_;
    kmr::CallbackGuard &callbackGuard_;
};

// Only mono and stereo get channel assignments. Any other count gets an unknown layout carrying
// the count; for example, 6 channels give kAudioChannelLayoutTag_Unknown | 6.
std::shared_ptr<avfaudio::AVAudioChannelLayout> LayoutForChannelCount(std::uint32_t channels) {
    switch (channels) {
    case 1: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Mono);
    case 2: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    default: return avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | channels);
    }
}

} // namespace

bool KMRMonkeysAudioDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                             foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRAPEDetectionSize, true, &isAPEHeader, formatIsSupported, error);
}

KMRMonkeysAudioDecoder::~KMRMonkeysAudioDecoder() {
    // The explicit resets keep the order that the member declarations give: the decompressor goes
    // before the adapter it reads through.
    decompressor_.reset();
    ioInterface_.reset();
}

avfaudio::AVAudioFramePosition KMRMonkeysAudioDecoder::framePosition() const {
    return decompressor_ ? decompressor_->GetInfo(APE::APE_DECOMPRESS_CURRENT_BLOCK) : 0;
}

avfaudio::AVAudioFramePosition KMRMonkeysAudioDecoder::frameLength() const {
    return decompressor_ ? decompressor_->GetInfo(APE::APE_DECOMPRESS_TOTAL_BLOCKS) : 0;
}

bool KMRMonkeysAudioDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    auto ioInterface = std::make_unique<APEIOInterface>(inputSource_, callbackGuard_);
    // Clears what an earlier open or decode recorded, so that failed below reports only what
    // creating the decompressor ran into.
    callbackGuard_.reset();
    std::unique_ptr<APE::IAPEDecompress> decompressor(APE::CreateIAPEDecompressEx(ioInterface.get()));
    // A callback failure counts as an invalid format even when a decompressor came back; that
    // decompressor is then freed before the adapter.
    if (callbackGuard_.failed("CreateIAPEDecompressEx") || !decompressor) {
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }
    // Any previous decompressor is dropped before the adapter it reads through is replaced.
    decompressor_.reset();
    ioInterface_ = std::move(ioInterface);
    decompressor_ = std::move(decompressor);

    auto info = [this](APE::APE_DECOMPRESS_FIELDS field) { return decompressor_->GetInfo(field); };
    const auto sampleRate = static_cast<double>(info(APE::APE_INFO_SAMPLE_RATE));
    const auto channels = static_cast<UInt32>(info(APE::APE_INFO_CHANNELS));
    const auto bits = static_cast<UInt32>(info(APE::APE_INFO_BITS_PER_SAMPLE));
    const auto layout = LayoutForChannelCount(channels);

    AudioStreamBasicDescription processingDescription{};
    processingDescription.mFormatID = kAudioFormatLinearPCM;
    processingDescription.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    processingDescription.mSampleRate = sampleRate;
    processingDescription.mChannelsPerFrame = channels;
    processingDescription.mBitsPerChannel = bits;
    // Samples are packed and interleaved, using integer division: 24 bits and 2 channels give 3 ×
    // 2 = 6 bytes per frame.
    processingDescription.mBytesPerPacket = bits / 8 * channels;
    processingDescription.mFramesPerPacket = 1;
    processingDescription.mBytesPerFrame = bits / 8 * channels;

    // The source format carries only the codec's ID and the stream's shape; its byte counts stay
    // 0.
    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mFormatID = FourCC("APE ");
    sourceDescription.mSampleRate = sampleRate;
    sourceDescription.mChannelsPerFrame = channels;
    sourceDescription.mBitsPerChannel = bits;

    processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&processingDescription, layout);
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    // A null layout is treated as an allocation failure too. Everything is torn down, so isOpen
    // answers false.
    if (!layout || !processingFormat_ || !sourceFormat_) {
        decompressor_.reset();
        ioInterface_.reset();
        processingFormat_.reset();
        sourceFormat_.reset();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    // Each value is the codec's raw integer, except APE_INFO_APL, which is stored as a bool.
    properties_ = foundation::Dictionary{
        {"APE_INFO_FILE_VERSION", info(APE::APE_INFO_FILE_VERSION)},
        {"APE_INFO_COMPRESSION_LEVEL", info(APE::APE_INFO_COMPRESSION_LEVEL)},
        {"APE_INFO_FORMAT_FLAGS", info(APE::APE_INFO_FORMAT_FLAGS)},
        {"APE_INFO_SAMPLE_RATE", info(APE::APE_INFO_SAMPLE_RATE)},
        {"APE_INFO_BITS_PER_SAMPLE", info(APE::APE_INFO_BITS_PER_SAMPLE)},
        {"APE_INFO_BYTES_PER_SAMPLE", info(APE::APE_INFO_BYTES_PER_SAMPLE)},
        {"APE_INFO_CHANNELS", info(APE::APE_INFO_CHANNELS)},
        {"APE_INFO_BLOCK_ALIGN", info(APE::APE_INFO_BLOCK_ALIGN)},
        {"APE_INFO_BLOCKS_PER_FRAME", info(APE::APE_INFO_BLOCKS_PER_FRAME)},
        {"APE_INFO_FINAL_FRAME_BLOCKS", info(APE::APE_INFO_FINAL_FRAME_BLOCKS)},
        {"APE_INFO_TOTAL_FRAMES", info(APE::APE_INFO_TOTAL_FRAMES)},
        {"APE_INFO_WAV_HEADER_BYTES", info(APE::APE_INFO_WAV_HEADER_BYTES)},
        {"APE_INFO_WAV_TERMINATING_BYTES", info(APE::APE_INFO_WAV_TERMINATING_BYTES)},
        {"APE_INFO_WAV_DATA_BYTES", info(APE::APE_INFO_WAV_DATA_BYTES)},
        {"APE_INFO_WAV_TOTAL_BYTES", info(APE::APE_INFO_WAV_TOTAL_BYTES)},
        {"APE_INFO_APE_TOTAL_BYTES", info(APE::APE_INFO_APE_TOTAL_BYTES)},
        {"APE_INFO_DECOMPRESSED_BITRATE", info(APE::APE_INFO_DECOMPRESSED_BITRATE)},
        {"APE_INFO_APL", info(APE::APE_INFO_APL) != 0},
        {"APE_DECOMPRESS_TOTAL_BLOCKS", info(APE::APE_DECOMPRESS_TOTAL_BLOCKS)},
        {"APE_DECOMPRESS_LENGTH_MS", info(APE::APE_DECOMPRESS_LENGTH_MS)},
        {"APE_DECOMPRESS_AVERAGE_BITRATE", info(APE::APE_DECOMPRESS_AVERAGE_BITRATE)},
    };
    return true;
}

bool KMRMonkeysAudioDecoder::close(foundation::NSErrorPtr *error) {
    decompressor_.reset();
    ioInterface_.reset();
    return KMRAudioDecoder::close(error);
}

bool KMRMonkeysAudioDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer,
                                              avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    // wanted is at most the buffer's capacity, so GetData writes interleaved frames straight into
    // the first buffer, and retrieved counts frames.
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;
    auto *data = static_cast<unsigned char *>(buffer.mutableAudioBufferList()->mBuffers[0].mData);
    std::int64_t retrieved = 0;
    const int result = decompressor_->GetData(data, wanted, &retrieved);
    foundation::NSErrorPtr readError;
    // A callback's own error takes precedence over the generic decoding error; the log line is the
    // same for both.
    if (callbackGuard_.failed("GetData", &readError) || result != APE::ERROR_SUCCESS) {
        Log().error("Monkey's Audio invalid checksum");
        if (error)
            *error = readError ? readError : genericDecodingError();
        return false;
    }
    // Fewer frames than wanted still count as success; the caller sees the shortfall in the
    // buffer's frameLength.
    buffer.setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(retrieved));
    return true;
}

bool KMRMonkeysAudioDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // The codec's result is taken first, then the guard is asked, so a callback failure during
    // Seek fails the call even when Seek answered success.
    if (const int result = decompressor_->Seek(frame); callbackGuard_.failed("Seek") || result != APE::ERROR_SUCCESS) {
        Log().error("Monkey's Audio seek error: %d", result);
        if (error)
            *error = genericSeekError();
        return false;
    }
    return true;
}
