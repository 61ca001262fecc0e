#pragma once

#include "engine/decoding/flac/KMRFLACDecoder.h"

inline constexpr char KMRAudioDecoderNameOggFLAC[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggFLAC");

// FLAC carried in Ogg: the FLAC decoder with libFLAC's Ogg layer.
class KMROggFLACDecoder final : public KMRFLACDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameOggFLAC; }
    static std::set<std::string> supportedPathExtensions() { return {"oga"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=flac"}; }
    // An Ogg page whose first packet is a FLAC mapping header; no ID3v2 tag skipping.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

protected:
    bool initializeFLACStreamDecoder(FLAC__StreamDecoder *decoder, foundation::NSErrorPtr *error) override;
};
