#pragma once

#include "engine/decoding/coreaudio/lib/AudioFileWrapper.h"
#include "engine/decoding/coreaudio/lib/ExtAudioFileWrapper.h"
#include "engine/encoding/KMRAudioEncoder.h"

namespace kmr::names {
inline constexpr char coreAudioEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.CoreAudio");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameCoreAudio{kmr::names::coreAudioEncoder};

// The encoder of last resort: every file type and data format that the audio-file services write
// (MPEG-4 and M4A with AAC or Apple Lossless, CAF, AIFF, WAVE, ADTS, FLAC, ...). An audio file is
// created over the output target through callbacks and wrapped in an extended audio file, which
// converts the PCM it is given into the file's data format. File type, data format, flags and bit
// depth come from the settings (KMRAudioEncodingSettingsKeyCoreAudio...), or are guessed from the
// target's path extension; properties of the extended audio file's converter may be set through
// the settings too (a dictionary from the property's four characters to a number).
class KMRCoreAudioEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameCoreAudio; }
    // Of the writable file types, listed once per process.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes();

    ~KMRCoreAudioEncoder() override;

    // The source format itself, when it is linear PCM.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    // For Apple Lossless, FLAC and linear PCM.
    bool encodingIsLossless() const override;
    bool isOpen() const override { return static_cast<bool>(eaf_); }
    // The frames written; after finish, the last count; -1 when it cannot be read.
    avfaudio::AVAudioFramePosition framePosition() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Disposes of the extended audio file and closes the audio file, which completes the file in the
    // output target; a failing status is logged and answered in the status domain. The handles are
    // gone afterwards (finishing again answers true); closing then closes only the target.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // The audio file's callbacks over the output target; the client data is the encoder.
    static OSStatus readProc(void *inClientData, SInt64 inPosition, UInt32 requestCount, void *buffer,
                             UInt32 *actualCount) noexcept;
    static OSStatus writeProc(void *inClientData, SInt64 inPosition, UInt32 requestCount, const void *buffer,
                              UInt32 *actualCount) noexcept;
    static SInt64 getSizeProc(void *inClientData) noexcept;
    static OSStatus setSizeProc(void *inClientData, SInt64 inSize) noexcept;

    // Moves the target to the position a callback names; 0, or the status the callback answers.
    OSStatus moveTo(SInt64 position);
    // Sets the converter properties of the settings; false (with the error) when one is refused.
    bool applyConverterSettings(ExtAudioFileRef eaf, const foundation::Dictionary &properties,
                                foundation::NSErrorPtr *error);

    AudioFileWrapper af_;
    ExtAudioFileWrapper eaf_;
    avfaudio::AVAudioFramePosition finishedFramePosition_ = 0;
};
