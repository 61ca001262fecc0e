/*
 * Keeps one decoded block in a PCM buffer and hands it out front first: moveInto appends frames to
 * the caller's buffer, then trims the moved frames so the rest slide to the front.
 */
#include "engine/decoding/BlockBuffer.h"

#include "engine/decoding/AVAudioPCMBuffer+KMRBufferUtilities.h"

namespace kmr {

// Allocating again replaces the old buffer along with its pending frames.
bool BlockBuffer::allocate(std::shared_ptr<avfaudio::AVAudioFormat> format, avfaudio::AVAudioFrameCount capacity) {
    buffer_ = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(std::move(format), capacity);
    return buffer_ != nullptr;
}

void BlockBuffer::release() noexcept {
    buffer_.reset();
}

void BlockBuffer::clear() noexcept {
    if (buffer_)
        buffer_->setFrameLength(0);
}

avfaudio::AVAudioFrameCount BlockBuffer::moveInto(avfaudio::AVAudioPCMBuffer &destination,
                                                  avfaudio::AVAudioFrameCount count) {
    // This check also covers a buffer that was never allocated, so buffer_ is not dereferenced
    // when null.
    if (pendingFrames() == 0 || count == 0)
        return 0;
    const avfaudio::AVAudioFrameCount moved = appendFromBuffer(destination, *buffer_, 0, count);
    trimAtOffset(*buffer_, 0, moved);
    return moved;
}

} // namespace kmr
