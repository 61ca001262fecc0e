#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/sndfile/lib/SndfileHandle.h"

#include <sndfile.h>

inline constexpr char KMRAudioDecoderNameLibsndfile[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Libsndfile");

// Decodes every container and encoding that libsndfile reads, through its virtual I/O over the
// input source. Registered below the format-specific decoders, so it serves the files that no other
// decoder claims more strongly. Delivers interleaved PCM: integers for integer encodings, floats
// for everything else.
class KMRLibsndfileDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameLibsndfile; }
    // The extensions of libsndfile's major formats, computed once.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes() { return {}; }
    // True for WAVE and AIFF headers, unknown otherwise; never false.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    ~KMRLibsndfileDecoder() override;

    // For integer PCM, FLAC and ALAC; float and double count as lossy.
    bool decodingIsLossless() const override;
    bool isOpen() const override { return sndfile_ != nullptr; }
    avfaudio::AVAudioFramePosition frameLength() const override { return sfinfo_.frames; }
    // libsndfile keeps the position.
    avfaudio::AVAudioFramePosition framePosition() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What libsndfile's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    // The libsndfile read that fills the processing format's samples.
    enum ReadMethod : std::int32_t { none = 0, shortSamples = 1, intSamples = 2, floatSamples = 3, doubleSamples = 4 };

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    kmr::sndfile::SndfilePtr sndfile_;
    SF_INFO sfinfo_{};
    ReadMethod readMethod_ = none;
};
