#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/shorten/ShortenBlockDecoder.h"
#include "engine/decoding/shorten/ShortenSeekTable.h"
#include "engine/decoding/shorten/VariableLengthInput.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr char KMRAudioDecoderNameShorten[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Shorten");

// The engine's own decoder of Shorten streams (extension shn), read bit by bit without a codec
// library. A stream decodes only from its start; seeking needs a seek table, appended to the file
// or in a neighbouring ".skt" file, that records the decoder's state at block boundaries.
//
// The bit reader is set up by the first open and kept until the decoder goes, so a decoder that was
// opened and closed cannot be opened again (the second open fails with ENOMEM).
class KMRShortenDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameShorten; }
    static std::set<std::string> supportedPathExtensions() { return {"shn"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/x-shorten"}; }
    // True when the file begins with "ajkg".
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    KMRShortenDecoder() = default;
    ~KMRShortenDecoder() override;

    bool decodingIsLossless() const override { return true; }
    bool isOpen() const override { return block_.IsAllocated(); }
    // Only with a seek table that fits the stream.
    bool supportsSeeking() const override { return !seekTableEntries_.empty(); }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }
    // As the embedded WAVE or AIFF header gives it; 0 when it gives none.
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Restores the seek-table entry at or before the frame, then decodes and drops up to it. Every
    // seek restores the header's block size, which encoders change only for the final block.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

private:
    bool parseShortenHeader(foundation::NSErrorPtr *error);
    // Failing only when the Shorten file itself cannot be read; finding no usable table is success.
    bool scanForSeekTable(foundation::NSErrorPtr *error);
    // A table file is untrusted like the stream: one entry per block cannot outnumber the
    // stream's bytes, so a longer table is refused before it drives allocations.
    std::vector<kmr::SeekTableEntry> parseExternalSeekTable(const foundation::URL &url, uint64_t maximumEntries) const;
    bool seekTableIsValid(const std::vector<kmr::SeekTableEntry> &entries, int64_t startOffset) const;
    bool restoreSeekTableEntry(const kmr::SeekTableEntry &entry, foundation::NSErrorPtr *error);

    // Decodes one block of every channel into the frame buffer, or reads the end of the stream.
    bool decodeBlock(foundation::NSErrorPtr *error);
    // Frames of the frame buffer not yet delivered.
    avfaudio::AVAudioFrameCount framesHeld() const noexcept { return frameBuffer_->frameLength() - frameBufferStart_; }

    // Reads for the bit reader (see CallbackGuard); first, so that it outlives the reader.
    kmr::CallbackGuard callbackGuard_;
    kmr::VariableLengthInput input_;
    kmr::ShortenBlockDecoder block_;
    kmr::ShortenBlockDecoder::Parameters parameters_;
    uint32_t sampleRate_ = 0;
    uint32_t bitsPerSample_ = 0;
    bool bigEndian_ = false;
    bool eos_ = false;
    std::vector<kmr::SeekTableEntry> seekTableEntries_;
    // One decoded block; the frames before frameBufferStart_ are delivered already.
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> frameBuffer_;
    avfaudio::AVAudioFrameCount frameBufferStart_ = 0;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = 0;
};
