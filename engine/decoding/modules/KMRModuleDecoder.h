#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/modules/lib/DumbHandles.h"

#include <cstdint>

inline constexpr char KMRAudioDecoderNameModule[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Module");

// Renders tracker modules through DUMB, which reads IT, XM, S3M and MOD. A module is synthesised
// rather than decoded, so the output format is chosen here: interleaved 16-bit stereo at 65,536 Hz,
// the rate at which DUMB's time unit (1/65,536 s) is one frame. The module plays once: rendering
// ends where it would loop back or where an XM sets speed 0.
//
// The decoder claims only the types DUMB 0.9.3 reads: the extensions and MIME types are what the
// importer goes by, and the other tracker formats (STM, PTM, 669, PSM, MTM, ASY, AMF, OKT) would
// only fill the library with tracks that never play.
//
// Data without an IT, XM or S3M signature is taken for a MOD only when the file's extension is
// "mod": DUMB's MOD reader accepts almost anything, so such data under any other name (or under a
// MIME type alone) fails with the invalid-format error rather than play noise. The same error
// refuses what DUMB 0.9.3 would not survive (see DumbModuleReader.h) and modules that play for
// more than four hours.
class KMRModuleDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameModule; }
    static std::set<std::string> supportedPathExtensions() { return {"it", "xm", "s3m", "mod"}; }
    static std::set<std::string> supportedMIMETypes() {
        return {"audio/it", "audio/xm", "audio/s3m", "audio/mod", "audio/x-mod"};
    }
    // Reads nothing and answers unknown: modules are chosen by extension or MIME type alone.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    // The frames rendered per call into DUMB, which allocates a scratch buffer of the call's size
    // on every call.
    static constexpr long kRenderFrames = 512;
    // The longest play a module may have: four hours. Finding the length of a module takes time in
    // proportion to its play, so a longer one is taken for a file made to stall the open.
    static constexpr long kMaximumFrameLength = 65536L * 60 * 60 * 4;

    ~KMRModuleDecoder() override;

    bool decodingIsLossless() const override { return false; }
    bool isOpen() const override { return df_ && duh_ && dsr_; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }
    // The play length up to where the module would loop, in DUMB's time unit.
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    // Never fails.
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Renders and discards up to the frame; a backward seek, or any seek after a failed one, loads
    // the module again from where the open found it. A frame beyond the end is taken as the
    // position, and decoding then gives nothing.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What DUMB's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    // Builds the DUMB file, the module and the renderer from the input source's current position.
    bool openDecoder(foundation::NSErrorPtr *error);
    void closeDecoder() noexcept;

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    DUMBFILE_SYSTEM dfs_{};
    kmr::dumb::FilePtr df_;
    kmr::dumb::DuhPtr duh_;
    kmr::dumb::SigRendererPtr dsr_;
    // Where the module starts in the input source.
    std::int64_t startOffset_ = 0;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = 0;
};
