/*
 * Encodes interleaved integer PCM to Monkey's Audio. The codec's compressor writes into the output
 * target through an APEIOInterface adapter. processingFormatForSourceFormat derives the packed
 * signed-integer format the codec accepts, keeping only a bitmap form of the source's channel
 * layout. open builds the adapter and compressor, starts the stream in that format at the level
 * the settings name, and publishes the output format. encodeFromBuffer passes raw interleaved
 * bytes to the compressor and counts frames. finishEncoding ends the stream, and close then
 * releases the compressor before the adapter it writes through.
 */
#include "engine/encoding/ape/KMRMonkeysAudioEncoder.h"

#include "engine/encoding/ape/APEIOInterface.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <exception>
#include <utility>

namespace {

const oslog::Logger &Log() {
    return kmr::log::audioEncoder();
}

// The level a setting names; the default, Normal, for none or an unknown value.
int CompressionLevel(const foundation::Value *setting) {
    if (setting == nullptr)
        return APE::COMPRESSION_LEVEL_NORMAL;
    const std::pair<const KMRAudioEncodingSettingsValue &, int> levels[] = {
        {KMRAudioEncodingSettingsValueAPECompressionLevelFast, APE::COMPRESSION_LEVEL_FAST},
        {KMRAudioEncodingSettingsValueAPECompressionLevelNormal, APE::COMPRESSION_LEVEL_NORMAL},
        {KMRAudioEncodingSettingsValueAPECompressionLevelHigh, APE::COMPRESSION_LEVEL_HIGH},
        {KMRAudioEncodingSettingsValueAPECompressionLevelExtraHigh, APE::COMPRESSION_LEVEL_EXTRA_HIGH},
        {KMRAudioEncodingSettingsValueAPECompressionLevelInsane, APE::COMPRESSION_LEVEL_INSANE},
    };
    // The pairs are compared in table order and the first equal value wins; for example, "High"
    // gives COMPRESSION_LEVEL_HIGH.
    for (const auto &[constant, level] : levels) {
        if (*setting == constant)
            return level;
    }
    Log().info("Ignoring unknown APE compression level: %{public}@", *setting);
    return APE::COMPRESSION_LEVEL_NORMAL;
}

} // namespace

// This calls this class's own close, so an encoder dropped while open still releases its
// compressor before the adapter.
KMRMonkeysAudioEncoder::~KMRMonkeysAudioEncoder() {
    if (isOpen())
        KMRMonkeysAudioEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRMonkeysAudioEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const AudioStreamBasicDescription &source = *sourceFormat->streamDescription();
    // Float samples, zero channels or more than 32 channels give no processing format, so such a
    // source cannot be encoded.
    if ((source.mFormatFlags & kAudioFormatFlagIsFloat) != 0 || source.mChannelsPerFrame == 0 ||
        source.mChannelsPerFrame > 32)
        return nullptr;

    APE::WAVEFORMATEX waveFormat;
    // The codec checks rate, depth and channel count itself; any result other than success means
    // no processing format.
    if (const int result =
            APE::FillWaveFormatEx(&waveFormat, APE::WAVE_FORMAT_PCM, static_cast<int>(source.mSampleRate),
                                  static_cast<int>(source.mBitsPerChannel), static_cast<int>(source.mChannelsPerFrame));
        result != APE::ERROR_SUCCESS) {
        Log().error("FillWaveFormatEx() failed: %d", result);
        return nullptr;
    }

    // Samples are signed, packed and interleaved in one buffer. For example, 24-bit stereo takes
    // (24 + 7) / 8 * 2 = 6 bytes per frame.
    AudioStreamBasicDescription processing{};
    processing.mSampleRate = waveFormat.nSamplesPerSec;
    processing.mFormatID = kAudioFormatLinearPCM;
    processing.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    processing.mBitsPerChannel = waveFormat.wBitsPerSample;
    processing.mChannelsPerFrame = waveFormat.nChannels;
    processing.mBytesPerFrame = (processing.mBitsPerChannel + 7) / 8 * processing.mChannelsPerFrame;
    processing.mBytesPerPacket = processing.mBytesPerFrame;
    processing.mFramesPerPacket = 1;

    std::shared_ptr<avfaudio::AVAudioChannelLayout> layout;
    // The source layout is reduced to its tag's bitmap. A tag that the format services cannot turn
    // into a bitmap leaves the processing format with no layout.
    if (const auto &sourceLayout = sourceFormat->channelLayout()) {
        const AudioChannelLayoutTag tag = sourceLayout->layoutTag();
        AudioChannelBitmap bitmap = 0;
        UInt32 size = sizeof bitmap;
        const OSStatus status =
            AudioFormatGetProperty(kAudioFormatProperty_BitmapForLayoutTag, sizeof tag, &tag, &size, &bitmap);
        if (status == noErr) {
            AudioChannelLayout bitmapLayout{};
            bitmapLayout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
            bitmapLayout.mChannelBitmap = bitmap;
            layout = avfaudio::AVAudioChannelLayout::layoutWithLayout(&bitmapLayout);
        } else {
            const std::uint32_t code = static_cast<std::uint32_t>(status);
            // These are the status's four bytes, highest first, as text for the log's
            // four-character field.
            const char text[] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0'};
            Log().info("AudioFormatGetProperty(kAudioFormatProperty_BitmapForLayoutTag), layoutTag = %d failed: %d "
                       "'%{public}.4s'",
                       static_cast<int>(tag), static_cast<int>(status), text);
        }
    }
    return avfaudio::AVAudioFormat::initWithStreamDescription(&processing, layout);
}

bool KMRMonkeysAudioEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    // A failed open keeps nothing: isOpen answers false until an open succeeds.
    auto fail = [&](foundation::NSErrorPtr failure) {
        compressor_.reset();
        ioInterface_.reset();
        if (error)
            *error = std::move(failure);
        return false;
    };

    try {
        int code = APE::ERROR_SUCCESS;
        // The code is filled in only so it can be logged when no compressor comes back.
        std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress(&code));
        if (!compressor) {
            Log().error("CreateIAPECompress() failed: %d", code);
            return fail(kmr::outOfMemoryError());
        }
        // The old compressor is destroyed before the adapter it writes through is replaced.
        compressor_.reset();
        ioInterface_ = std::make_unique<APEIOInterface>(outputTarget_);
        compressor_ = std::move(compressor);
    } catch (const std::exception &e) {
        Log().error("Error creating Monkey's Audio encoder: %{public}s", e.what());
        return fail(kmr::outOfMemoryError());
    }

    // An absent or unrecognised level setting falls back to Normal.
    const int level = CompressionLevel(setting(KMRAudioEncodingSettingsKeyAPECompressionLevel));

    // The format is rebuilt from the processing format chosen earlier, so it should pass the same
    // check that produced it.
    const AudioStreamBasicDescription &processing = *processingFormat_->streamDescription();
    APE::WAVEFORMATEX waveFormat;
    if (const int result = APE::FillWaveFormatEx(
            &waveFormat, APE::WAVE_FORMAT_PCM, static_cast<int>(processing.mSampleRate),
            static_cast<int>(processing.mBitsPerChannel), static_cast<int>(processing.mChannelsPerFrame));
        result != APE::ERROR_SUCCESS) {
        Log().error("FillWaveFormatEx() failed: %d", result);
        return fail(errorWithCode(KMRAudioEncoderErrorCode::invalidFormat));
    }

    // The stream starts on the adapter at the chosen level, with the total audio size given as
    // unknown.
    if (const int result = compressor_->StartEx(ioInterface_.get(), &waveFormat, false, APE::MAX_AUDIO_BYTES_UNKNOWN,
                                                level, nullptr, APE::CREATE_WAV_HEADER_ON_DECOMPRESSION);
        result != APE::ERROR_SUCCESS) {
        Log().error("_compressor->StartEx() failed: %d", result);
        return fail(errorWithCode(KMRAudioEncoderErrorCode::invalidFormat));
    }

    // Only rate, format ID, channels and depth are set; the byte and packet sizes stay zero.
    AudioStreamBasicDescription output{};
    output.mSampleRate = waveFormat.nSamplesPerSec;
    output.mFormatID = FourCC("APE ");
    output.mChannelsPerFrame = waveFormat.nChannels;
    output.mBitsPerChannel = waveFormat.wBitsPerSample;
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());
    // The count restarts at 0 with each successful open.
    framePosition_ = 0;
    return true;
}

bool KMRMonkeysAudioEncoder::close(foundation::NSErrorPtr *error) {
    compressor_.reset();
    ioInterface_.reset();
    return KMRAudioEncoder::close(error);
}

bool KMRMonkeysAudioEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                              avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    NSParameterAssert(compressor_ != nullptr);
    // beginEncode gives the number of frames to take from this buffer; 0 means nothing to write,
    // which still counts as success.
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    // For example, 4096 frames of 6 bytes each is 24576 bytes, all read from the first buffer,
    // which holds the interleaved samples.
    const std::uint32_t bytes = frames * processingFormat_->streamDescription()->mBytesPerFrame;
    const auto *data = static_cast<const unsigned char *>(buffer.audioBufferList()->mBuffers[0].mData);
    if (const int result = compressor_->AddData(data, bytes); result != APE::ERROR_SUCCESS) {
        Log().error("_compressor->AddData() failed: %lld", static_cast<long long>(result));
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    // The position advances only after the codec has accepted the data.
    framePosition_ += frames;
    return true;
}

bool KMRMonkeysAudioEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(compressor_ != nullptr);
    // Finish is given no trailing data. The compressor is kept, so isOpen stays true until close.
    if (const int result = compressor_->Finish(nullptr, 0, 0); result != APE::ERROR_SUCCESS) {
        Log().error("_compressor->Finish() failed: %d", result);
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::internalError);
        return false;
    }
    return true;
}
