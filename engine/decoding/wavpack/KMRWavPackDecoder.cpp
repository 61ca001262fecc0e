/*
 * Decodes WavPack through the library's stream reader, whose callbacks, set up in the constructor,
 * run on the decoder's input source and report thrown exceptions through callbackGuard_. open
 * opens a context and takes a channel layout from the stream's channel mask, or else from its
 * per-channel identities. It picks a processing format: high-aligned signed 32-bit integers for
 * lossless integer streams, and Float32 otherwise, both non-interleaved. decodeIntoBuffer unpacks
 * interleaved 32-bit words into buffer_ in chunks of at most kUnpackFrames and spreads them per
 * channel. Integer words are shifted high, float words are copied, and lossy integers are scaled
 * to float. A failed library seek latches seekFailure_, which refuses later decodes and seeks
 * until the next open.
 */
#include "engine/decoding/wavpack/KMRWavPackDecoder.h"

#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/audiotoolbox/AudioFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char kFormatName[] = "WavPack";

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

// Runs the body of one of WavPack's stream reader callbacks on the decoder's input source.
template <typename Body>
auto Guarded(void *id, std::invoke_result_t<Body &, KMRInputSource &> failure, Body &&body) noexcept {
    return kmr::guardedCallback<KMRWavPackDecoder>(
        id, failure, [&](KMRWavPackDecoder &decoder) { return body(*decoder.inputSource()); });
}

// The Core Audio label of a WavPack channel identity: the WAVE speaker positions and WavPack's own
// identities for the roles that WAVE has no bit for.
AudioChannelLabel LabelForChannelIdentity(unsigned identity) {
    // These three ranges pass through unchanged; 221 to 224 move up by 80, so 222 becomes 302. The
    // listed identities are remapped, 255 becomes Unknown, and any other value, 0 included, is
    // logged and marked Unused.
    if ((identity >= 1 && identity <= 18) || (identity >= 33 && identity <= 44) || (identity >= 200 && identity <= 207))
        return identity;
    if (identity >= 221 && identity <= 224)
        return identity + 80;
    switch (identity) {
    case 30: return 1;
    case 31: return 2;
    case 127: return 13;
    case 128: return 15;
    case 138: return 57;
    case 139: return 59;
    case 140: return 58;
    case 141: return 65;
    case 142: return 66;
    case 255: return kAudioChannelLabel_Unknown;
    default:
        Log().error("Invalid WavPack channel ID: %d", static_cast<int>(identity));
        return kAudioChannelLabel_Unused;
    }
}

} // namespace

bool KMRWavPackDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                        foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMRWavPackDetectionSize, false, &isWavPackHeader, formatIsSupported, error);
}

// Each callback is a captureless lambda, so it converts to the plain function pointer the reader
// record holds. The id it receives is the decoder pointer passed to WavpackOpenFileInputEx64,
// which is how guardedCallback finds the decoder.
KMRWavPackDecoder::KMRWavPackDecoder() {
    streamReader_.read_bytes = [](void *id, void *data, int32_t bcount) noexcept {
        // Answers the byte count read, or -1 when readBytes fails or the callback throws.
        return kmr::guardedCallback<KMRWavPackDecoder>(id, -1, [&](KMRWavPackDecoder &decoder) -> int32_t {
            std::int64_t bytesRead = 0;
            if (!decoder.callbackGuard().readBytes(*decoder.inputSource(), data, bcount, &bytesRead))
                return -1;
            return static_cast<int32_t>(bytesRead);
        });
    };
    // WavPack has no failure answer for get_pos; 0 is what it gets when the offset cannot be had.
    streamReader_.get_pos = [](void *id) noexcept {
        return Guarded(id, 0, [](KMRInputSource &source) -> int64_t {
            std::int64_t offset = 0;
            return source.getOffset(&offset, nullptr) ? offset : 0;
        });
    };
    // Answers 0 on success and -1 on failure.
    streamReader_.set_pos_abs = [](void *id, int64_t pos) noexcept {
        return Guarded(id, -1, [&](KMRInputSource &source) { return source.seekToOffset(pos, nullptr) ? 0 : -1; });
    };
    streamReader_.set_pos_rel = [](void *id, int64_t delta, int mode) noexcept {
        // mode carries the whence value and is passed to seekForRequest unchanged.
        return Guarded(id, -1, [&](KMRInputSource &source) {
            std::int64_t target = 0;
            return kmr::seekForRequest(source, delta, mode, &target) ? 0 : -1;
        });
    };
    // The byte is read again from the source rather than kept.
    streamReader_.push_back_byte = [](void *id, int c) noexcept {
        return Guarded(id, EOF, [&](KMRInputSource &source) {
            std::int64_t offset = 0;
            // The push back fails with EOF when the source cannot seek, its offset is unknown, or
            // it is already at offset 0. At offset 100 it seeks to 99 and answers the byte it was
            // given.
            if (!source.supportsSeeking() || !source.getOffset(&offset, nullptr) || offset <= 0 ||
                !source.seekToOffset(offset - 1, nullptr))
                return EOF;
            return c;
        });
    };
    streamReader_.get_length = [](void *id) noexcept {
        // -1 when the source cannot give its length.
        return Guarded(id, -1, [](KMRInputSource &source) -> int64_t {
            std::int64_t length = 0;
            return source.getLength(&length, nullptr) ? length : -1;
        });
    };
    streamReader_.can_seek = [](void *id) noexcept {
        return Guarded(id, 0, [](KMRInputSource &source) { return source.supportsSeeking() ? 1 : 0; });
    };
}

bool KMRWavPackDecoder::decodingIsLossless() const {
    // false while no context is open.
    return wpc_ && (WavpackGetMode(wpc_.get()) & MODE_LOSSLESS) != 0;
}

std::shared_ptr<avfaudio::AVAudioChannelLayout> KMRWavPackDecoder::channelLayout() const {
    const auto channels = static_cast<avfaudio::AVAudioChannelCount>(WavpackGetNumChannels(wpc_.get()));
    // A non-zero mask is turned into a channel-bitmap layout, and AudioFormat is asked for a
    // matching layout tag; when it finds none, the bitmap layout itself is used.
    if (const int mask = WavpackGetChannelMask(wpc_.get()); mask != 0) {
        AudioChannelLayout bitmapLayout{};
        bitmapLayout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        bitmapLayout.mChannelBitmap = static_cast<AudioChannelBitmap>(mask);
        AudioChannelLayoutTag tag = 0;
        UInt32 size = sizeof tag;
        std::shared_ptr<avfaudio::AVAudioChannelLayout> layout =
            AudioFormatGetProperty(kAudioFormatProperty_TagForChannelLayout, sizeof bitmapLayout, &bitmapLayout, &size,
                                   &tag) == noErr
                ? avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(tag)
                : avfaudio::AVAudioChannelLayout::layoutWithLayout(&bitmapLayout);
        // A mask may name fewer speakers than the stream has channels; the identities name them all.
        if (layout && layout->channelCount() == channels)
            return layout;
    }

    // The library writes one identity per channel and a terminating zero.
    std::vector<unsigned char> identities(std::size_t(channels) + 1);
    WavpackGetChannelIdentities(wpc_.get(), identities.data());
    std::vector<AudioChannelLabel> labels(channels);
    for (std::size_t i = 0; i < channels; ++i)
        labels[i] = LabelForChannelIdentity(identities[i]);
    return layoutWithChannelLabels(labels.data(), channels);
}

void KMRWavPackDecoder::setProperties() {
    WavpackContext *wpc = wpc_.get();
    // Each library getter is recorded under its own name; the 64-bit sample count is cast so that
    // the dictionary gets a std::int64_t.
    properties_ = foundation::Dictionary{
        {"WavpackGetMode", WavpackGetMode(wpc)},
        {"WavpackGetQualifyMode", WavpackGetQualifyMode(wpc)},
        {"WavpackGetVersion", WavpackGetVersion(wpc)},
        {"WavpackGetFileFormat", WavpackGetFileFormat(wpc)},
        {"WavpackGetNumSamples64", static_cast<std::int64_t>(WavpackGetNumSamples64(wpc))},
        {"WavpackGetNumSamplesInFrame", WavpackGetNumSamplesInFrame(wpc)},
        {"WavpackGetSampleRate", WavpackGetSampleRate(wpc)},
        {"WavpackGetNativeSampleRate", WavpackGetNativeSampleRate(wpc)},
        {"WavpackGetBitsPerSample", WavpackGetBitsPerSample(wpc)},
        {"WavpackGetBytesPerSample", WavpackGetBytesPerSample(wpc)},
        {"WavpackGetNumChannels", WavpackGetNumChannels(wpc)},
        {"WavpackGetChannelMask", WavpackGetChannelMask(wpc)},
        {"WavpackGetReducedChannels", WavpackGetReducedChannels(wpc)},
        {"WavpackGetFloatNormExp", WavpackGetFloatNormExp(wpc)},
        {"WavpackGetRatio", WavpackGetRatio(wpc)},
    };
}

bool KMRWavPackDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // The library writes its message into this buffer; zeroing it keeps the text terminated when
    // no message is written.
    char errorText[80] = {};
    callbackGuard_.reset();
    seekFailure_.reset();
    // No correction-file reader is given. OPEN_NORMALIZE asks the library for float samples
    // normalized to ±1.0, which is why decodeIntoBuffer copies float words unscaled.
    wpc_.reset(WavpackOpenFileInputEx64(&streamReader_, this, nullptr, errorText, OPEN_WVC | OPEN_NORMALIZE, 0));
    // A context returned while a callback threw is discarded as well.
    if (callbackGuard_.failed("WavpackOpenFileInputEx64") || !wpc_) {
        wpc_.reset();
        Log().error("Error opening WavPack file: %s", errorText);
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }
    WavpackContext *wpc = wpc_.get();

    const auto layout = channelLayout();
    const int mode = WavpackGetMode(wpc);
    const auto sampleRate = static_cast<double>(WavpackGetSampleRate(wpc));
    const auto channels = static_cast<UInt32>(WavpackGetNumChannels(wpc));
    const auto bitsPerSample = static_cast<UInt32>(WavpackGetBitsPerSample(wpc));

    // Every sample is delivered in a 32-bit word, whatever its bit depth, so that decodeIntoBuffer
    // can store it unconverted. Depths under 32 are flagged as aligned high because the decode
    // loop shifts them up.
    if ((mode & MODE_LOSSLESS) && !(mode & MODE_FLOAT)) {
        AudioStreamBasicDescription asbd{};
        asbd.mFormatID = kAudioFormatLinearPCM;
        asbd.mFormatFlags = bitsPerSample == 32 ? kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved
                                                : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh |
                                                      kAudioFormatFlagIsNonInterleaved;
        asbd.mSampleRate = sampleRate;
        asbd.mChannelsPerFrame = channels;
        asbd.mBitsPerChannel = bitsPerSample;
        asbd.mBytesPerPacket = 4;
        asbd.mFramesPerPacket = 1;
        asbd.mBytesPerFrame = 4;
        processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&asbd, layout);
    } else if (layout) {
        processingFormat_ =
            avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, sampleRate, false, layout);
    }

    AudioStreamBasicDescription source{};
    source.mFormatID = FourCC("WV  ");
    source.mSampleRate = sampleRate;
    source.mChannelsPerFrame = channels;
    source.mBitsPerChannel = bitsPerSample;
    // The source format records the stored bytes per sample only, with no frame or packet size.
    source.mBytesPerPacket = static_cast<UInt32>(WavpackGetBytesPerSample(wpc));
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&source, layout);

    // A rate of 0 describes no audio, and the formats cannot be made.
    if (!layout || !processingFormat_ || !sourceFormat_) {
        Log().error("Unsupported WavPack stream: %u channels at %g Hz", channels, sampleRate);
        wpc_.reset();
        processingFormat_.reset();
        sourceFormat_.reset();
        if (error)
            *error = invalidFormatError(kFormatName);
        return false;
    }

    // Both are fixed by the stream's first block; the library keeps them for the whole stream.
    mode_ = mode;
    // The clamp keeps the decode shift in 0 to 24 and the float scale's exponent in 7 to 31; 3
    // bytes gives a shift of 8 and a scale of 1/2^23.
    bytesPerSample_ = std::clamp(WavpackGetBytesPerSample(wpc), 1, 4);
    framePosition_ = 0;
    frameLength_ = WavpackGetNumSamples64(wpc);
    setProperties();

    // Room for kUnpackFrames interleaved frames of 32-bit words. The nothrow allocation turns a
    // failure into an error result instead of an exception, and the context is dropped so isOpen
    // reports false.
    buffer_.reset(new (std::nothrow) std::int32_t[std::size_t(channels) * kUnpackFrames]);
    if (!buffer_) {
        wpc_.reset();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    return true;
}

bool KMRWavPackDecoder::close(foundation::NSErrorPtr *error) {
    // The scratch buffer and the context are released before the base class closes.
    buffer_.reset();
    wpc_.reset();
    return KMRAudioDecoder::close(error);
}

bool KMRWavPackDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                         foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (seekFailure_.refuse(error))
        return false;
    WavpackContext *wpc = wpc_.get();
    const std::uint32_t channels = processingFormat_->channelCount();
    AudioBufferList &list = *buffer.mutableAudioBufferList();

    avfaudio::AVAudioFrameCount remaining = wanted;
    while (remaining > 0) {
        // The count is capped so that the unpacked words fit buffer_; the library writes one
        // 32-bit word per sample, interleaved, and answers the number of frames it unpacked.
        const std::uint32_t count = std::min(remaining, kUnpackFrames);
        const std::uint32_t unpacked = WavpackUnpackSamples(wpc, buffer_.get(), count);
        // WavPack unpacks nothing after a failed read, as at the end of the stream: the guard tells
        // the two apart.
        if (foundation::NSErrorPtr readError; callbackGuard_.failed("WavpackUnpackSamples", &readError)) {
            // A read failure is reported but not latched: the next decode calls the library again.
            if (error)
                *error = readError ? readError : genericDecodingError();
            return false;
        }
        // End of stream: the call succeeds with what was decoded so far.
        if (unpacked == 0)
            break;

        const avfaudio::AVAudioFrameCount at = buffer.frameLength();
        for (std::uint32_t c = 0; c < channels; ++c) {
            // in starts at channel c and steps by the channel count; with two channels, channel 1
            // reads words 1, 3, 5 and so on.
            const std::int32_t *in = buffer_.get() + c;
            if (mode_ & MODE_FLOAT) {
                auto *out = static_cast<float *>(list.mBuffers[c].mData) + at;
                for (std::uint32_t i = 0; i < unpacked; ++i, in += channels)
                    std::memcpy(out + i, in, sizeof(float));
            } else if (mode_ & MODE_LOSSLESS) {
                auto *out = static_cast<std::int32_t *>(list.mBuffers[c].mData) + at;
                const int shift = 32 - 8 * bytesPerSample_;
                for (std::uint32_t i = 0; i < unpacked; ++i, in += channels)
                    out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(*in) << shift);
            } else {
                auto *out = static_cast<float *>(list.mBuffers[c].mData) + at;
                // Maps full scale to ±1.0: with 2 bytes the scale is 1/32768, so -32768 becomes
                // -1.0.
                const float scale = 1.0f / static_cast<float>(1u << (8 * bytesPerSample_ - 1));
                for (std::uint32_t i = 0; i < unpacked; ++i, in += channels)
                    out[i] = static_cast<float>(*in) * scale;
            }
        }
        // The buffer length and framePosition_ advance together by the frames this pass added.
        buffer.setFrameLength(at + unpacked);
        framePosition_ += unpacked;
        remaining -= unpacked;
    }
    return true;
}

bool KMRWavPackDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    if (seekFailure_.refuse(error))
        return false;
    // WavPack refuses these before it moves; after any other failed seek the context is not to be
    // used again, by the library's own rule.
    const bool seekable = callbackGuard_.run(false, [&] { return supportsSeeking(); });
    // frameLength_ itself is refused, so the last frame is the furthest target; failures caught
    // here are not latched.
    if (callbackGuard_.failed("WavpackSeekSample64") || frame >= frameLength_ || !seekable) {
        Log().error("WavPack seek error");
        if (error)
            *error = genericSeekError();
        return false;
    }
    const int sought = WavpackSeekSample64(wpc_.get(), frame);
    if (callbackGuard_.failed("WavpackSeekSample64") || !sought) {
        Log().error("WavPack seek error");
        // A failure inside the library is latched, so no later decode or seek uses the context
        // again.
        return seekFailure_.fail(genericSeekError(), error);
    }
    // Moved only after a successful seek, so a failure leaves the recorded position unchanged.
    framePosition_ = frame;
    return true;
}
