#pragma once

#include "engine/decoding/wavpack/lib/WavpackContextPtr.h"
#include "engine/encoding/KMRAudioEncoder.h"
#include "platform/commoncrypto/CommonDigest.h"

#include <cstdint>
#include <vector>

namespace kmr::names {
inline constexpr char wavPackEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.WavPack");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameWavPack{kmr::names::wavPackEncoder};

// Encodes lossless WavPack from interleaved integers in 32-bit words, handed to the library
// straight from the caller's buffer; the MD5 digest of the samples, as WavPack's tools compute it,
// is stored in the file. The library's blocks reach the output target through a callback; when the
// frames to come were not given in advance, finishing rewrites the first block with the true count.
// The compression level comes from KMRAudioEncodingSettingsKeyWavPackCompressionLevel ("Fast",
// "High", "Very High"); without it, the library's normal mode.
class KMRWavPackEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameWavPack; }
    static std::set<std::string> supportedPathExtensions() { return {"wv"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/wavpack", "audio/x-wavpack"}; }

    ~KMRWavPackEncoder() override;

    // Signed integers of the source's bits in the low bits of 32-bit words, interleaved, with the
    // source layout as a channel bitmap where it has one; nothing for floats or more than 32 channels.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return true; }
    bool isOpen() const override { return wpc_ != nullptr; }
    // The frames handed to the library.
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Flushes the library, stores the digest and, when the count in the first block is not the
    // frames encoded, rewrites that block at the start of the output target.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // Adds the frames' samples to the digest, each as its low bytes in little-endian order.
    void updateDigest(const std::int32_t *samples, avfaudio::AVAudioFrameCount frames);

    // The library's block output over the output target; the id is the encoder.
    static int blockOutput(void *id, void *data, int32_t bcount) noexcept;

    kmr::wavpack::WavpackContextPtr wpc_;
    WavpackConfig config_{};
    CC_MD5_CTX md5_;
    // A copy of the first block written, whose sample count finishing may correct.
    std::vector<std::uint8_t> firstBlock_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
