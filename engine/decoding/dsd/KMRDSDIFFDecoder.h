#pragma once

#include "engine/decoding/dsd/KMRDSDDecoder.h"

inline constexpr char KMRDSDDecoderNameDSDIFF[] = KMR_AUDIO_ENGINE_IDENTIFIER("DSDDecoder.DSDIFF");

// Reads DSD Interchange File Format files (extension dff) with uncompressed sound data: parses the
// chunk tree on open and hands out the 'DSD ' chunk's packets straight from the input source.
class KMRDSDIFFDecoder final : public KMRDSDDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRDSDDecoderNameDSDIFF; }
    static std::set<std::string> supportedPathExtensions() { return {"dff"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/dsdiff"}; }
    // True for 'FRM8' at byte 0 and 'DSD ' at byte 12.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    bool decodingIsLossless() const override { return true; }
    bool isOpen() const override { return isOpen_; }
    avfaudio::AVAudioFramePosition packetPosition() const override { return packetPosition_; }
    avfaudio::AVAudioFramePosition packetCount() const override { return packetCount_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRDSDDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioCompressedBuffer &buffer, avfaudio::AVAudioPacketCount packetCount,
                          foundation::NSErrorPtr *error = nullptr) override;
    // The target is not checked against the packet count: decoding past the end gives nothing.
    bool seekToPacket(avfaudio::AVAudioFramePosition packet, foundation::NSErrorPtr *error = nullptr) override;

private:
    bool isOpen_ = false;
    avfaudio::AVAudioFramePosition packetPosition_ = 0;
    avfaudio::AVAudioFramePosition packetCount_ = 0;
    // The file offset of the first byte of sound data.
    avfaudio::AVAudioFramePosition audioOffset_ = 0;
};
