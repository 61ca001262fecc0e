#pragma once

#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/flac/lib/FLACStreamEncoder.h"

#include <array>
#include <cstdint>

namespace kmr::names {
inline constexpr char flacEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.FLAC");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameFLAC{kmr::names::flacEncoder};

// Encodes native FLAC with libFLAC's stream encoder, which writes to the output target through
// callbacks. Takes signed integers of 1 to 8 channels, interleaved in 32-bit words, the sample in the
// word's high bits; a padding block of 8192 bytes, and a seek table with a point every ten seconds
// when the frames to come are known, precede the audio.
class KMRFLACEncoder : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameFLAC; }
    static std::set<std::string> supportedPathExtensions() { return {"flac"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/flac"}; }

    ~KMRFLACEncoder() override;

    // Integers (not float) of 1 to 8 channels: the bits rounded up to 8, 16, 24 or 32, in 32-bit
    // words, interleaved, with the FLAC channel layout of the count.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return true; }
    bool isOpen() const override { return flac_ != nullptr; }
    // The number of the last FLAC frame written, as libFLAC counts them (not PCM frames).
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

protected:
    // Initialises the configured stream encoder with this encoder's callbacks; native FLAC here.
    virtual bool initializeFLACStreamEncoder(FLAC__StreamEncoder *encoder, foundation::NSErrorPtr *error);
    // The result of an init function: true for OK, else logged under the function's name and
    // answered with internalError.
    static bool initialized(FLAC__StreamEncoderInitStatus status, const char *function, FLAC__StreamEncoder *encoder,
                            foundation::NSErrorPtr *error);

    // libFLAC's callbacks over the output target; the client data is the encoder.
    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder *encoder, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t samples, uint32_t currentFrame,
                                                        void *clientData) noexcept;
    static FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder *encoder,
                                                      FLAC__uint64 absoluteByteOffset, void *clientData) noexcept;
    static FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder *encoder,
                                                      FLAC__uint64 *absoluteByteOffset, void *clientData) noexcept;
    static void metadataCallback(const FLAC__StreamEncoder *encoder, const FLAC__StreamMetadata *metadata,
                                 void *clientData) noexcept;

private:
    kmr::flac::StreamEncoderPtr flac_;
    kmr::flac::MetadataPtr seektable_;
    kmr::flac::MetadataPtr padding_;
    // Handed to libFLAC, which keeps the pointer for as long as the stream encoder lives.
    std::array<FLAC__StreamMetadata *, 2> metadata_{};
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
