#pragma once

#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"

#include <memory>

namespace kmr {

// The block buffer of a decoder whose library produces audio in blocks of its own size: one block
// in a PCM buffer of the processing format, allocated once at open and sized to the largest block,
// handed out to the caller's buffers front first. Nothing here allocates after allocate().
class BlockBuffer {
public:
    // False when the buffer cannot be had (a format that is not PCM, or no memory).
    bool allocate(std::shared_ptr<avfaudio::AVAudioFormat> format, avfaudio::AVAudioFrameCount capacity);
    void release() noexcept;

    avfaudio::AVAudioFrameCount capacity() const noexcept { return buffer_ ? buffer_->frameCapacity() : 0; }
    // Frames not yet handed out.
    avfaudio::AVAudioFrameCount pendingFrames() const noexcept { return buffer_ ? buffer_->frameLength() : 0; }

    // The storage of a new block: the library writes up to capacity() frames here and then calls
    // setBlockLength, which replaces whatever was pending.
    const AudioBufferList &storage() const noexcept { return *buffer_->audioBufferList(); }
    AudioBufferList &mutableStorage() noexcept { return *buffer_->mutableAudioBufferList(); }
    void setBlockLength(avfaudio::AVAudioFrameCount frameLength) { buffer_->setFrameLength(frameLength); }
    // Drops the pending frames.
    void clear() noexcept;

    // Appends up to count pending frames to the destination, which must have this buffer's format,
    // and removes them here; answers the count moved.
    avfaudio::AVAudioFrameCount moveInto(avfaudio::AVAudioPCMBuffer &destination, avfaudio::AVAudioFrameCount count);

private:
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> buffer_;
};

} // namespace kmr
