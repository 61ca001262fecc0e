// The render callback, on the output's real-time thread. It reads the player flags and the audio
// ring (its consumer) and writes the rendering ring (its producer); it never locks, allocates, logs,
// dispatches or signals: the event thread polls for its records.

#include "engine/player/AudioPlayer.h"

#include "engine/player/AudioPlayerInternal.h"

#include <algorithm>
#include <cstring>

namespace kmr {

namespace {

// Zeroes every buffer from the byte offset to its end.
void ZeroFrom(AudioBufferList &list, std::uint64_t byteOffset) noexcept {
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
        AudioBuffer &buffer = list.mBuffers[i];
        if (byteOffset < buffer.mDataByteSize)
            std::memset(static_cast<std::byte *>(buffer.mData) + byteOffset, 0, buffer.mDataByteSize - byteOffset);
    }
}

} // namespace

OSStatus AudioPlayer::render(bool &isSilence, const AudioTimeStamp &timeStamp, avfaudio::AVAudioFrameCount frameCount,
                             AudioBufferList *outputData) noexcept {
    const std::uint32_t flags = flags_.load(std::memory_order_acquire);
    const auto recordFramesRendered = [&](std::uint64_t frames) noexcept {
        if (!renderingEvents_.writeValues(static_cast<std::uint32_t>(framesRendered), NextEventNumber(),
                                          timeStamp.mHostTime, timeStamp.mRateScalar,
                                          static_cast<std::uint32_t>(frames)))
            droppedRenderingEvents_.fetch_add(1, std::memory_order_relaxed);
    };

    if ((flags & Flags::drainRequired) != 0) {
        std::uint64_t played = 0;
        // What lies before the drain's start is the audio of decoders still heard: it plays out first,
        // unless an immediate enqueue replaces everything.
        if ((flags & Flags::isMuted) == 0) {
            const std::uint64_t start = drainStart_.load(std::memory_order_acquire);
            const std::uint64_t read = audioRingBuffer_.readPosition();
            if (start > read) {
                if ((flags & Flags::isPlaying) == 0) {
                    // Paused: kept for resuming.
                    ZeroFrom(*outputData, 0);
                    isSilence = true;
                    return noErr;
                }
                const std::uint64_t before = start - read;
                played = audioRingBuffer_.read(outputData, std::min<std::uint64_t>(frameCount, before));
                ZeroFrom(*outputData, played * audioRingBuffer_.format().mBytesPerFrame);
                recordFramesRendered(played);
                if (played < before)
                    return noErr;
            }
        }
        audioRingBuffer_.discard();
        flags_.fetch_and(~std::uint32_t(Flags::drainRequired), std::memory_order_acq_rel);
        if (played == 0) {
            ZeroFrom(*outputData, 0);
            isSilence = true;
        }
        return noErr;
    }

    if ((flags & Flags::isPlaying) != 0 && (flags & Flags::isMuted) == 0) {
        const std::uint64_t read = audioRingBuffer_.read(outputData, frameCount);
        if (read > 0)
            recordFramesRendered(read);
        else
            isSilence = true;
        return noErr;
    }

    // Paused, or muted until an immediate enqueue's audio is there: the ring keeps its audio.
    ZeroFrom(*outputData, 0);
    isSilence = true;
    return noErr;
}

} // namespace kmr
