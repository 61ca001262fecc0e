#pragma once

#include "engine/codecs/ape/IAPEDecompress.h"
#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"

#include <memory>

inline constexpr char KMRAudioDecoderNameMonkeysAudio[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.MonkeysAudio");

// Decodes Monkey's Audio (extension ape) through the engine's Monkey's Audio codec, which reads
// the file through an adapter over the decoder's input source, into interleaved signed-integer PCM
// at the file's bit depth (8, 16 or 24).
class KMRMonkeysAudioDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameMonkeysAudio; }
    static std::set<std::string> supportedPathExtensions() { return {"ape"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/monkeys-audio", "audio/x-monkeys-audio"}; }
    // "MAC " at the start, after an ID3v2 tag there.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    ~KMRMonkeysAudioDecoder() override;

    bool decodingIsLossless() const override { return true; }
    bool isOpen() const override { return decompressor_ != nullptr; }
    // The codec's; 0 while closed.
    avfaudio::AVAudioFramePosition framePosition() const override;
    avfaudio::AVAudioFramePosition frameLength() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

private:
    // What the adapter's reads found (see CallbackGuard); first, so that it outlives the adapter.
    kmr::CallbackGuard callbackGuard_;
    // The codec reads through the adapter, so the decompressor is declared after it and goes first.
    std::unique_ptr<APE::IAPEIO> ioInterface_;
    std::unique_ptr<APE::IAPEDecompress> decompressor_;
};
