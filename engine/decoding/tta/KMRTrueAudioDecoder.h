#pragma once

#include "engine/codecs/tta/tta_decoder.h"
#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/tta/TTACallbacks.h"

#include <cstdint>
#include <memory>

inline constexpr char KMRAudioDecoderNameTrueAudio[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.TrueAudio");

// Decodes True Audio (extension tta) through the engine's own True Audio codec into interleaved
// signed-integer PCM of 16 to 24 bits, written by the codec straight into the caller's buffer.
class KMRTrueAudioDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameTrueAudio; }
    static std::set<std::string> supportedPathExtensions() { return {"tta"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/x-tta"}; }
    // "TTA1" at the start, after an ID3v2 tag there.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    ~KMRTrueAudioDecoder() override;

    bool decodingIsLossless() const override { return true; }
    bool isOpen() const override { return decoder_ != nullptr; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Lands on the very frame asked for: the codec resumes at the start of its frame that holds
    // the second, and the frames up to the target are decoded and dropped by the next decode.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What the True Audio codec's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    static std::int32_t readCallback(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) noexcept;
    static std::int64_t seekCallback(TTA_io_callback *io, std::int64_t offset) noexcept;

    // The codec delivers narrower samples in the low bits of their bytes; the processing format
    // has them aligned high.
    void alignSamplesHigh(std::uint8_t *data, std::uint64_t frames) const noexcept;

    // First, so that it outlives the codec.
    kmr::CallbackGuard callbackGuard_;
    std::unique_ptr<tta::tta_decoder> decoder_;
    std::unique_ptr<TTACallbacks> callbacks_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = 0;
    std::uint32_t framesToSkip_ = 0;
    std::uint32_t bitsPerSample_ = 0;
};
