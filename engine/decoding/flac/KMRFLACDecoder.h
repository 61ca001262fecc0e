#pragma once

#include "engine/decoding/BlockBuffer.h"
#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/flac/lib/FLACStreamDecoder.h"

#include <FLAC/format.h>

#include <cstdint>
#include <optional>
#include <utility>

inline constexpr char KMRAudioDecoderNameFLAC[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.FLAC");

// Decodes native FLAC through libFLAC's stream decoder, fed from the input source by callbacks.
// Delivers the stream's samples losslessly as non-interleaved integers in 32-bit words, each sample
// in the word's high bits.
class KMRFLACDecoder : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameFLAC; }
    static std::set<std::string> supportedPathExtensions() { return {"flac"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/flac"}; }
    // "fLaC" after an ID3v2 tag, if any.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    ~KMRFLACDecoder() override;

    bool decodingIsLossless() const override { return true; }
    bool isOpen() const override { return flac_ != nullptr; }
    // total_samples of STREAMINFO, or -1 when it states none.
    avfaudio::AVAudioFramePosition frameLength() const override;
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // When libFLAC cannot reach the frame exactly, it is flushed and resumes at the next frame it
    // finds: the seek then succeeds with the frame position at that frame's first sample.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // libFLAC's handlers, called from its callbacks during open, decode and seek. The write and
    // error handlers only record what went wrong: the call into libFLAC logs it and builds the
    // error once libFLAC has returned.
    FLAC__StreamDecoderWriteStatus handleFLACWrite(const FLAC__StreamDecoder *decoder, const FLAC__Frame *frame,
                                                   const FLAC__int32 *const buffer[]) noexcept;
    void handleFLACMetadata(const FLAC__StreamDecoder *decoder, const FLAC__StreamMetadata *metadata);
    void handleFLACError(const FLAC__StreamDecoder *decoder, FLAC__StreamDecoderErrorStatus status) noexcept;
    // What libFLAC's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

protected:
    // Asks for VORBIS_COMMENT blocks and initialises the stream decoder with this decoder's callbacks.
    virtual bool initializeFLACStreamDecoder(FLAC__StreamDecoder *decoder, foundation::NSErrorPtr *error);

    // libFLAC's init functions for native and Ogg streams share this signature.
    using InitFunction = FLAC__StreamDecoderInitStatus (*)(
        FLAC__StreamDecoder *, FLAC__StreamDecoderReadCallback, FLAC__StreamDecoderSeekCallback,
        FLAC__StreamDecoderTellCallback, FLAC__StreamDecoderLengthCallback, FLAC__StreamDecoderEofCallback,
        FLAC__StreamDecoderWriteCallback, FLAC__StreamDecoderMetadataCallback, FLAC__StreamDecoderErrorCallback,
        void *);
    // The initialisation with the init function given; a failure is logged under its name and
    // answered with the invalid-format error of the format name.
    bool initializeWith(FLAC__StreamDecoder *decoder, InitFunction initFunction, const char *initFunctionName,
                        const char *formatName, foundation::NSErrorPtr *error);

private:
    // What the write handler found wrong with a frame.
    struct FrameFailure {
        enum class Kind : std::uint8_t { none, channelCountChange, sampleRateChange, oversizedFrame };
        Kind kind = Kind::none;
        // The channel counts or sample rates before and in the frame; for an oversized frame, its
        // block size and bit depth.
        unsigned previous = 0;
        unsigned current = 0;
    };

    // After a call into libFLAC: logs what its callbacks recorded, turning a frame failure or a failed
    // read into the write error; false when a callback threw or a read failed.
    bool takeCallbackRecords(const char *call);

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    kmr::flac::StreamDecoderPtr flac_;
    FLAC__StreamMetadata_StreamInfo streamInfo_{};
    // The WAVE channel mask of a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment; 0 for none.
    std::uint32_t channelMask_ = 0;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    FLAC__FrameHeader previousFrameHeader_{};
    kmr::BlockBuffer frameBuffer_;
    foundation::NSErrorPtr writeError_;
    FrameFailure frameFailure_;
    // The bit depths before and in a frame that changed it.
    std::optional<std::pair<unsigned, unsigned>> depthChange_;
    // The last stream error libFLAC reported and how many it reported since the last call returned.
    FLAC__StreamDecoderErrorStatus lastStreamError_{};
    unsigned streamErrorCount_ = 0;
};
