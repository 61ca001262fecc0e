#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/wavpack/lib/WavpackContextPtr.h"

#include <cstdint>
#include <memory>

inline constexpr char KMRAudioDecoderNameWavPack[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.WavPack");

// Decodes WavPack (extension wv) from its main stream alone. Lossless integer audio arrives as
// non-interleaved 32-bit integers with the sample's top bit at bit 31; floating-point and lossy
// (hybrid) audio as non-interleaved 32-bit float.
class KMRWavPackDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameWavPack; }
    static std::set<std::string> supportedPathExtensions() { return {"wv"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/wavpack", "audio/x-wavpack"}; }
    // "wvpk" at the start.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    KMRWavPackDecoder();

    bool decodingIsLossless() const override;
    bool isOpen() const override { return wpc_ != nullptr; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // After a seek that WavPack failed, every decode and seek fails with its error.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // The frames the library unpacks at a time.
    static constexpr std::uint32_t kUnpackFrames = 2048;

    // What WavPack's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    std::shared_ptr<avfaudio::AVAudioChannelLayout> channelLayout() const;
    void setProperties();

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    WavpackStreamReader64 streamReader_{};
    kmr::wavpack::WavpackContextPtr wpc_;
    std::unique_ptr<std::int32_t[]> buffer_;
    // The library's mode and bytes per sample, which decide how unpacked samples are converted.
    int mode_ = 0;
    int bytesPerSample_ = 4;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = 0;
    kmr::LatchedFailure seekFailure_;
};
