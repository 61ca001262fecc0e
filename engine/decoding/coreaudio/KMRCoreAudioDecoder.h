#pragma once

#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/coreaudio/lib/AudioFileWrapper.h"
#include "engine/decoding/coreaudio/lib/ExtAudioFileWrapper.h"

inline constexpr char KMRAudioDecoderNameCoreAudio[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.CoreAudio");

// The decoder of last resort: every file type that the audio-file services read (MPEG-4 and M4A
// with AAC or Apple Lossless, CAF, AIFF, WAVE, ...), its bytes read through the input source.
// Lossless streams arrive as interleaved integers at their source bit depth, linear PCM as stored,
// lossy streams as the standard deinterleaved float format.
class KMRCoreAudioDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameCoreAudio; }
    // The extensions and MIME types of the readable file types.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes();
    // True for an MPEG-4, CAF, AIFF or WAVE header; unknown for anything else, never false.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    ~KMRCoreAudioDecoder() override;

    bool decodingIsLossless() const override;
    bool isOpen() const override { return static_cast<bool>(eaf_); }
    avfaudio::AVAudioFramePosition framePosition() const override;
    avfaudio::AVAudioFramePosition frameLength() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What the audio-file services' callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    static OSStatus readProc(void *inClientData, SInt64 inPosition, UInt32 requestCount, void *buffer,
                             UInt32 *actualCount) noexcept;
    static SInt64 getSizeProc(void *inClientData) noexcept;

    // The invalid-format error of a failed open, with the platform's status underneath.
    foundation::NSErrorPtr formatError(OSStatus status) const;
    // The error with the platform's status added as its underlying error.
    static foundation::NSErrorPtr withUnderlyingStatus(const foundation::NSErrorPtr &error, OSStatus status);

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    AudioFileWrapper af_;
    ExtAudioFileWrapper eaf_;
};
