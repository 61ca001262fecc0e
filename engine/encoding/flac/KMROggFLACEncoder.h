#pragma once

#include "engine/encoding/flac/KMRFLACEncoder.h"

namespace kmr::names {
inline constexpr char oggFLACEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.OggFLAC");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameOggFLAC{kmr::names::oggFLACEncoder};

// FLAC in Ogg: the FLAC encoder with libFLAC's Ogg layer, each stream under a serial number of its
// own drawn from the system's random source.
class KMROggFLACEncoder final : public KMRFLACEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameOggFLAC; }
    static std::set<std::string> supportedPathExtensions() { return {"oga"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=flac"}; }

protected:
    bool initializeFLACStreamEncoder(FLAC__StreamEncoder *encoder, foundation::NSErrorPtr *error) override;
};
