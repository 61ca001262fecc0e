#pragma once

#include "engine/decoding/sndfile/lib/SndfileHandle.h"
#include "engine/encoding/KMRAudioEncoder.h"

#include <cstdint>
#include <vector>

namespace kmr::names {
inline constexpr char libsndfileEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.Libsndfile");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameLibsndfile{kmr::names::libsndfileEncoder};

// Writes libsndfile's containers (WAV, AIFF, AU, CAF, FLAC, ...) with integer or floating-point
// samples, through a virtual I/O table over the output target. The container, the sample encoding
// and the byte order come from the settings (major format, subtype, file endian: value constants of
// KMRAudioEncodingSettings.h); an absent container is guessed from the target's path extension
// (the first of libsndfile's major formats with exactly that extension), an absent encoding from
// the processing format. Samples reach libsndfile by the call that fits the processing format:
// shorts for 8 and 16 bits, ints for 24 and 32, floats, doubles; a subtype of another width is
// converted by libsndfile.
class KMRLibsndfileEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameLibsndfile; }
    // The extensions of libsndfile's major formats, listed once per process.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes() { return {}; }

    ~KMRLibsndfileEncoder() override;

    // Floats of 32 or 64 bits stay so, interleaved; integers become signed, packed, interleaved
    // integers of their bits rounded up to a multiple of 8.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    // By the format chosen at open: a FLAC container, or integer PCM or ALAC samples.
    bool encodingIsLossless() const override;
    bool isOpen() const override { return sndfile_ != nullptr; }
    // libsndfile's frame position; after finish the last one.
    avfaudio::AVAudioFramePosition framePosition() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Closes the libsndfile handle, which writes the final header: the output target then holds the
    // complete file. A failing close is code 2; finishing again answers true.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // libsndfile's write call: 0 none, 1 sf_writef_short, 2 sf_writef_int, 3 sf_writef_float,
    // 4 sf_writef_double.
    enum WriteMethod : std::int32_t { none = 0, shortSamples = 1, intSamples = 2, floatSamples = 3, doubleSamples = 4 };

    bool write(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frames, sf_count_t *written);

    kmr::sndfile::SndfilePtr sndfile_;
    SF_INFO sfinfo_{};
    WriteMethod writeMethod_ = none;
    // Samples of 1 or 3 bytes, widened for libsndfile; sized at open.
    std::vector<short> shortScratch_;
    std::vector<int> intScratch_;
    avfaudio::AVAudioFramePosition finishedFramePosition_ = 0;
};
