#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/opus/lib/OggOpusFile.h"

inline constexpr char KMRAudioDecoderNameOggOpus[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggOpus");

// Decodes Opus in Ogg through opusfile, which reads the input source through callbacks and decodes
// straight into the caller's buffer. Always delivers interleaved 32-bit floats at 48 kHz, whatever
// input rate the header names; the channels come in the Vorbis order of the first link.
class KMROggOpusDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameOggOpus; }
    static std::set<std::string> supportedPathExtensions() { return {"opus"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=opus"}; }
    // An Ogg page whose first packet is an OpusHead; no ID3v2 tag skipping.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    bool decodingIsLossless() const override { return false; }
    bool isOpen() const override { return opusFile_ != nullptr; }
    // Over all links; -1 when opusfile cannot tell or the decoder is closed.
    avfaudio::AVAudioFramePosition frameLength() const override;
    // -1 when opusfile cannot tell or the decoder is closed.
    avfaudio::AVAudioFramePosition framePosition() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    // A chained stream whose next link has another channel count ends with a decoding error.
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What opusfile's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    kmr::opus::OggOpusFilePtr opusFile_;
};
