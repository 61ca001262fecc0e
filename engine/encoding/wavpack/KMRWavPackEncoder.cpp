/*
 * Encodes integer PCM to WavPack through the WavPack library. processingFormatForSourceFormat
 * picks the 32-bit signed integer layout the encoder takes. open builds the library context and
 * its configuration from that format and the source's bit depth. Each encodeFromBuffer hands the
 * samples to the library and to an MD5 digest, and finishEncoding flushes, stores the digest and,
 * when the sample count given up front proved wrong, rewrites the first block. The library emits
 * blocks through blockOutput, which writes them to the output target and keeps a copy of the
 * first; open must succeed before encoding, and close drops the context and that copy.
 */
#include "engine/encoding/wavpack/KMRWavPackEncoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"
#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <array>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// Sets an internal-error NSError only when the caller asked for one and returns false, so each
// failure path can end with return wavPackFailed(error).
bool wavPackFailed(foundation::NSErrorPtr *error) {
    if (error)
        *error = foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                           static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
    return false;
}

// The configuration flag of the very constant given; nothing for any other value.
std::optional<int> compressionFlagFor(const foundation::Value &value) {
    if (value == KMRAudioEncodingSettingsValueWavPackCompressionLevelFast)
        return CONFIG_FAST_FLAG;
    if (value == KMRAudioEncodingSettingsValueWavPackCompressionLevelHigh)
        return CONFIG_HIGH_FLAG;
    if (value == KMRAudioEncodingSettingsValueWavPackCompressionLevelVeryHigh)
        return CONFIG_VERY_HIGH_FLAG;
    return std::nullopt;
}

} // namespace

// Calls this class's close directly, releasing the library context and the first-block copy before
// the base class closes; any error is dropped.
KMRWavPackEncoder::~KMRWavPackEncoder() {
    KMRWavPackEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRWavPackEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const AudioStreamBasicDescription &source = *sourceFormat->streamDescription();
    // Rejects float samples, zero or more than 32 channels, and zero or more than 32 bits; the
    // null result tells the caller this source cannot be encoded.
    if ((source.mFormatFlags & kAudioFormatFlagIsFloat) != 0 || source.mChannelsPerFrame == 0 ||
        source.mChannelsPerFrame > 32 || source.mBitsPerChannel == 0 || source.mBitsPerChannel > 32)
        return nullptr;

    // Not packed: a sample narrower than 32 bits sits in the low bits of its word, as WavPack takes it.
    // WavPack takes a sample left-justified in its bytes (and stores the unused low bits as a shift),
    // so the samples fill whole bytes: a 20-bit sample arrives as 24 bits whose low 4 are zero.
    AudioStreamBasicDescription processing{};
    processing.mSampleRate = source.mSampleRate;
    processing.mFormatID = kAudioFormatLinearPCM;
    processing.mFormatFlags = kAudioFormatFlagIsSignedInteger;
    // Each sample takes a full 32-bit word whatever its depth, so a stereo frame is 8 bytes;
    // encodeFromBuffer hands this buffer to the library as int32_t values.
    processing.mBytesPerPacket = 4 * source.mChannelsPerFrame;
    processing.mFramesPerPacket = 1;
    processing.mBytesPerFrame = processing.mBytesPerPacket;
    processing.mChannelsPerFrame = source.mChannelsPerFrame;
    // Rounds the depth up to whole bytes: 20 bits gives (20 + 7) / 8 * 8 = 24, and 16 stays 16.
    processing.mBitsPerChannel = (source.mBitsPerChannel + 7) / 8 * 8;

    std::shared_ptr<avfaudio::AVAudioChannelLayout> layout;
    if (const auto &sourceLayout = sourceFormat->channelLayout()) {
        AudioChannelLayoutTag tag = sourceLayout->layoutTag();
        AudioChannelBitmap bitmap = 0;
        UInt32 size = sizeof bitmap;
        // The layout tag is turned into a channel bitmap, which open passes on as the channel
        // mask; on failure the processing format has no layout and open uses its own fallback
        // mask.
        if (const OSStatus status =
                AudioFormatGetProperty(kAudioFormatProperty_BitmapForLayoutTag, sizeof tag, &tag, &size, &bitmap);
            status != noErr) {
            log().info("AudioFormatGetProperty(kAudioFormatProperty_BitmapForLayoutTag), layoutTag = %d failed: %d "
                       "'%{public}.4s'",
                       tag, static_cast<int>(status), kmr::coreaudio::statusCharacters(status));
        } else {
            AudioChannelLayout bitmapLayout{};
            bitmapLayout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
            bitmapLayout.mChannelBitmap = bitmap;
            layout = avfaudio::AVAudioChannelLayout::layoutWithLayout(&bitmapLayout);
        }
    }
    // layout is still null here when the source had no layout or the bitmap lookup failed.
    return avfaudio::AVAudioFormat::initWithStreamDescription(&processing, std::move(layout));
}

bool KMRWavPackEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    // The encoder itself is the callback's id, so blockOutput can reach this object's output
    // target; no correction-file id is given.
    kmr::wavpack::WavpackContextPtr wpc(WavpackOpenFileOutput(&blockOutput, this, nullptr));
    if (!wpc) {
        log().error("WavpackOpenFileOutput failed");
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    const AudioStreamBasicDescription &format = *processingFormat_->streamDescription();
    WavpackConfig config{};
    config.sample_rate = static_cast<int32_t>(format.mSampleRate);
    config.num_channels = static_cast<int>(format.mChannelsPerFrame);
    // The source's depth: the samples' unused low bits are not stored.
    const UInt32 bits = sourceFormat_->streamDescription()->mBitsPerChannel;
    // The source's depth is used, not the rounded processing depth: a 20-bit source gets
    // bits_per_sample 20 and bytes_per_sample (20 + 7) / 8 = 3.
    config.bits_per_sample = static_cast<int>(bits);
    config.bytes_per_sample = (config.bits_per_sample + 7) / 8;
    if (const auto &layout = processingFormat_->channelLayout())
        config.channel_mask = static_cast<int32_t>(layout->layout()->mChannelBitmap);
    else
        config.channel_mask = config.num_channels == 1 ? 1 : config.num_channels == 2 ? 3 : 0;
    // The MD5 flag is set in every case, matching the digest finishEncoding stores.
    config.flags = CONFIG_MD5_CHECKSUM;
    if (const foundation::Value *level = setting(KMRAudioEncodingSettingsKeyWavPackCompressionLevel)) {
        if (const auto flag = compressionFlagFor(*level))
            config.flags |= *flag;
        else
            log().info("Ignoring unknown WavPack compression level: %{public}@", *level);
    }

    // A positive estimate goes to the library as the total; otherwise -1 is passed, and
    // finishEncoding later writes the true count into the first block.
    const std::int64_t totalSamples = estimatedFramesToEncode_ > 0 ? estimatedFramesToEncode_ : -1;
    if (!WavpackSetConfiguration64(wpc.get(), &config, totalSamples, nullptr)) {
        log().error("%{public}s", WavpackGetErrorMessage(wpc.get()));
        return wavPackFailed(error);
    }
    if (!WavpackPackInit(wpc.get())) {
        log().error("WavpackPackInit failed: %{public}s", WavpackGetErrorMessage(wpc.get()));
        return wavPackFailed(error);
    }
    // The digest starts only once the library is ready, so it covers the samples of every buffer
    // packed from here on.
    if (!CC_MD5_Init(&md5_)) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    AudioStreamBasicDescription output{};
    output.mSampleRate = format.mSampleRate;
    // The output format carries the source's bit depth rather than the 32-bit word, and the
    // processing format's layout.
    output.mFormatID = FourCC("WV  ");
    output.mChannelsPerFrame = format.mChannelsPerFrame;
    output.mBitsPerChannel = bits;
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());

    // Members are set only after every step above succeeded, so a failed open leaves wpc_ as it
    // was and the context created here is released.
    config_ = config;
    wpc_ = std::move(wpc);
    framePosition_ = 0;
    return true;
}

bool KMRWavPackEncoder::close(foundation::NSErrorPtr *error) {
    wpc_.reset();
    // Emptying the copy lets blockOutput record the first block of a later session.
    firstBlock_ = {};
    return KMRAudioEncoder::close(error);
}

bool KMRWavPackEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                         avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    // beginEncode decides how many frames to take from the buffer; zero means nothing to pack and
    // is not an error.
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    NSParameterAssert(wpc_ != nullptr);

    // The library reads the samples and leaves them as they are.
    auto *samples = static_cast<std::int32_t *>(buffer.audioBufferList()->mBuffers[0].mData);
    // The library counts frames, so frames is passed, not frames times channels.
    if (!WavpackPackSamples(wpc_.get(), samples, frames)) {
        log().error("WavpackPackSamples failed: %{public}s", WavpackGetErrorMessage(wpc_.get()));
        return wavPackFailed(error);
    }
    // The digest is fed only after the library accepted the samples, so it covers just what went
    // into the file.
    updateDigest(samples, frames);
    framePosition_ += frames;
    return true;
}

void KMRWavPackEncoder::updateDigest(const std::int32_t *samples, avfaudio::AVAudioFrameCount frames) {
    // Every channel's samples are hashed in interleaved order: 1024 stereo frames make 2048
    // samples.
    const std::size_t count = std::size_t(frames) * static_cast<std::size_t>(config_.num_channels);
    const int bytes = config_.bytes_per_sample;
    // Four-byte samples are hashed straight from the words as they lie in memory, with no
    // conversion.
    if (bytes == 4) {
        CC_MD5_Update(&md5_, samples, static_cast<CC_LONG>(count * 4));
        return;
    }
    // The scratch holds 4096 samples at the widest converted size of 3 bytes; 10000 samples go
    // through in chunks of 4096, 4096 and 1808.
    std::array<std::uint8_t, 3 * 4096> scratch;
    const std::size_t perChunk = scratch.size() / 3;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, perChunk);
        const std::int32_t *from = samples + done;
        std::uint8_t *out = scratch.data();
        switch (bytes) {
        case 1:
            // WavPack's tools check 8-bit audio as the unsigned bytes of a WAVE file: the sample plus 128.
            for (std::size_t i = 0; i < n; ++i)
                *out++ = static_cast<std::uint8_t>(from[i] + 128);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) {
                *out++ = static_cast<std::uint8_t>(from[i]);
                *out++ = static_cast<std::uint8_t>(from[i] >> 8);
            }
            break;
        // Three-byte samples keep their low 24 bits, least significant first: 0x123456 is hashed
        // as 56 34 12.
        default:
            for (std::size_t i = 0; i < n; ++i) {
                *out++ = static_cast<std::uint8_t>(from[i]);
                *out++ = static_cast<std::uint8_t>(from[i] >> 8);
                *out++ = static_cast<std::uint8_t>(from[i] >> 16);
            }
            break;
        }
        // out minus the start is the bytes filled: 1808 three-byte samples make 5424.
        CC_MD5_Update(&md5_, scratch.data(), static_cast<CC_LONG>(out - scratch.data()));
        done += n;
    }
}

bool KMRWavPackEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(wpc_ != nullptr);
    // Pending samples are written out first, so the digest goes after all the audio blocks.
    if (!WavpackFlushSamples(wpc_.get())) {
        log().error("WavpackFlushSamples failed: %{public}s", WavpackGetErrorMessage(wpc_.get()));
        return wavPackFailed(error);
    }
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5_Final(digest, &md5_);
    if (!WavpackStoreMD5Sum(wpc_.get(), digest)) {
        log().error("WavpackStoreMD5Sum failed: %{public}s", WavpackGetErrorMessage(wpc_.get()));
        return wavPackFailed(error);
    }
    // The block that carries the digest.
    if (!WavpackFlushSamples(wpc_.get())) {
        log().error("WavpackFlushSamples failed: %{public}s", WavpackGetErrorMessage(wpc_.get()));
        return wavPackFailed(error);
    }

    // No rewrite when the estimate given at open matched the frames encoded, or when no block was
    // ever written; an estimate of 0 with 44100 frames encoded goes on to patch the first block.
    if (estimatedFramesToEncode_ == framePosition_ || firstBlock_.empty())
        return true;
    // The library writes the final sample count into the header of the copied first block, in
    // place.
    WavpackUpdateNumSamples(wpc_.get(), firstBlock_.data());
    // The copy keeps its size, so writing it at offset 0 covers exactly the first block written.
    if (!outputTarget_->seekToOffset(0, error))
        return false;
    return outputTarget_->writeData(foundation::Data(firstBlock_.data(), firstBlock_.size()), error);
}

int KMRWavPackEncoder::blockOutput(void *id, void *data, int32_t bcount) noexcept {
    NSParameterAssert(id != nullptr);
    // Exceptions must not cross into the C library; any exception is reported to it as a failed
    // write, 0.
    try {
        auto &encoder = *static_cast<KMRWavPackEncoder *>(id);
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        // Only the first block is copied; later blocks leave firstBlock_ as it is until close
        // clears it.
        if (encoder.firstBlock_.empty())
            encoder.firstBlock_.assign(bytes, bytes + bcount);
        std::int64_t written = 0;
        // Non-zero only when the target accepted all bcount bytes; a short write counts as
        // failure.
        return encoder.outputTarget_->writeBytes(data, bcount, &written) && written == bcount;
    } catch (...) {
        return 0;
    }
}
