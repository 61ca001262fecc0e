#pragma once

#include "engine/decoding/KMRInputSource.h"
#include "platform/avfaudio/AVAudioBuffer.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/avfaudio/AVAudioTypes.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A key under which values are attached to decoders: one object of static storage duration per
// key, told apart from the others by its address (the name is for reading only).
class KMRAttachmentKey {
public:
    explicit constexpr KMRAttachmentKey(const char *name) noexcept : name_(name) {}
    KMRAttachmentKey(const KMRAttachmentKey &) = delete;
    KMRAttachmentKey &operator=(const KMRAttachmentKey &) = delete;

    const char *name() const noexcept { return name_; }

private:
    const char *name_;
};

// What every decoder, PCM or DSD, offers. A decoder is driven by one thread at a time.
class KMRAudioDecoding {
public:
    KMRAudioDecoding() = default;
    KMRAudioDecoding(const KMRAudioDecoding &) = delete;
    KMRAudioDecoding &operator=(const KMRAudioDecoding &) = delete;
    virtual ~KMRAudioDecoding() = default;

    // The source the decoder reads and owns.
    virtual std::shared_ptr<KMRInputSource> inputSource() const = 0;
    // The format of the encoded stream; known once open.
    virtual std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const = 0;
    // The format of the buffers that decoding fills; known once open.
    virtual std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const = 0;
    virtual bool decodingIsLossless() const = 0;
    virtual std::optional<foundation::Dictionary> properties() const = 0;
    virtual bool isOpen() const = 0;
    virtual bool supportsSeeking() const = 0;

    virtual bool open(foundation::NSErrorPtr *error = nullptr) = 0;
    virtual bool close(foundation::NSErrorPtr *error = nullptr) = 0;
    // Fills the buffer, which must be of the processing format, to its capacity where the stream
    // allows; true with nothing in it once the stream is exhausted.
    virtual bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) = 0;

    // For logs: "<ClassName 0x...: "file name">".
    virtual std::string description() const = 0;

    // Values that the users of a decoder attach to it: the player marks the decoders it canceled,
    // playback control attaches the item that a decoder plays. Safe from any thread, whichever
    // thread drives the decoder. A null value removes the key's value; a key without one answers null.
    void setAttachment(const KMRAttachmentKey &key, foundation::Value value);
    foundation::Value attachment(const KMRAttachmentKey &key) const;

private:
    mutable std::mutex attachmentsMutex_;
    std::vector<std::pair<const KMRAttachmentKey *, foundation::Value>> attachments_;
};

// What a PCM decoder offers: decoding into PCM buffers, frame positions and seeking.
class KMRPCMDecoding : public KMRAudioDecoding {
public:
    // The next frame that decoding delivers; -1 when unknown.
    virtual avfaudio::AVAudioFramePosition framePosition() const = 0;
    // The frames in the stream; -1 when unknown.
    virtual avfaudio::AVAudioFramePosition frameLength() const = 0;

    using KMRAudioDecoding::decodeIntoBuffer;
    // Decodes up to frameLength frames (never more than the buffer's capacity) into a buffer of the
    // processing format and sets its frame length to the frames delivered: fewer only at the end of
    // the stream, 0 once it is exhausted.
    virtual bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                  foundation::NSErrorPtr *error = nullptr) = 0;
    // frame must not be negative.
    virtual bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) = 0;
};
