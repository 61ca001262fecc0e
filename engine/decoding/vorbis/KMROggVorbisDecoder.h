#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/vorbis/lib/OggVorbisFile.h"

inline constexpr char KMRAudioDecoderNameOggVorbis[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggVorbis");

// Decodes Vorbis in Ogg through vorbisfile, which reads the input source through callbacks and
// lends its own per-channel arrays, copied into the caller's buffer. Delivers non-interleaved
// 32-bit floats at the stream's rate, in the Vorbis channel order.
class KMROggVorbisDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameOggVorbis; }
    static std::set<std::string> supportedPathExtensions() { return {"oga", "ogg"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=vorbis"}; }
    // An Ogg page whose first packet is a Vorbis identification header; no ID3v2 tag skipping.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    bool decodingIsLossless() const override { return false; }
    bool isOpen() const override { return vorbisFile_.holdsStream(); }
    // Over the whole stream; -1 when vorbisfile cannot tell.
    avfaudio::AVAudioFramePosition frameLength() const override;
    avfaudio::AVAudioFramePosition framePosition() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    // A chained stream whose next link has another channel count ends with a decoding error; a link
    // at another rate is decoded into the first link's format.
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Once a decode or a seek has failed, vorbisfile is not called again: every later one fails with
    // the same error.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What vorbisfile's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    // Releases the stream, logging a failure.
    void clearVorbisFile();

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    // vorbisfile's queries take a non-const record even when they only read it.
    mutable kmr::vorbis::OggVorbisFile vorbisFile_;
    kmr::LatchedFailure failure_;
};
