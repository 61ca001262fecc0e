#pragma once

#include "engine/decoding/KMROutputTarget.h"
#include "platform/avfaudio/AVAudioBuffer.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/avfaudio/AVAudioTypes.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>

// What every encoder offers. An encoder is driven by one thread at a time, in this order: settings
// (optional), source format, estimated frames (optional), open, any number of encode calls with
// buffers of the processing format, finish, close.
class KMRAudioEncoding {
public:
    virtual ~KMRAudioEncoding() = default;

    // The PCM format the encoder would consume for a source format; null when it cannot encode it.
    virtual std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) = 0;
    // Sets the source format and the processing format made for it; a failure changes neither.
    virtual bool setSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat,
                                 foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool open(foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool close(foundation::NSErrorPtr *error = nullptr) = 0;
    // Encodes the buffer's valid frames; the buffer must be a PCM buffer of the processing format.
    virtual bool encodeFromBuffer(const avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) = 0;
    // Flushes the codec and completes the stream (trailers, rewritten headers); true only when the
    // stream in the output target is complete.
    virtual bool finishEncoding(foundation::NSErrorPtr *error = nullptr) = 0;

    virtual const std::shared_ptr<KMROutputTarget> &outputTarget() const = 0;
    virtual std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const = 0;
    virtual std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const = 0;
    // The format of the encoded stream, known once open.
    virtual std::shared_ptr<avfaudio::AVAudioFormat> outputFormat() const = 0;
    virtual bool encodingIsLossless() const = 0;
    virtual bool isOpen() const = 0;
    virtual const std::optional<foundation::Dictionary> &settings() const = 0;
    virtual void setSettings(std::optional<foundation::Dictionary> settings) = 0;
};

// What a PCM encoder offers: encoding part of a buffer, its position and the estimate of the frames
// to come.
class KMRPCMEncoding : public KMRAudioEncoding {
public:
    using KMRAudioEncoding::encodeFromBuffer;
    // Encodes the first min(frameLength, the buffer's frame length) frames of a buffer of the
    // processing format.
    virtual bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                  foundation::NSErrorPtr *error = nullptr) = 0;
    virtual avfaudio::AVAudioFramePosition framePosition() const = 0;
    // The frames the caller expects to deliver, 0 when unknown; set before open to have an effect.
    virtual avfaudio::AVAudioFramePosition estimatedFramesToEncode() const = 0;
    virtual void setEstimatedFramesToEncode(avfaudio::AVAudioFramePosition estimatedFramesToEncode) = 0;
};
