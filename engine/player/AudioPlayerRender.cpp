// The render callback, on the output's real-time thread. It reads the player flags and the audio
// ring (its consumer) and writes the rendering ring (its producer); it never locks, allocates, logs,
// dispatches or signals: the event thread polls for its records.

#include "engine/player/AudioPlayer.h"

#include "engine/player/AudioPlayerInternal.h"
#include "engine/player/host_time.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kmr {

namespace {

// How far ahead of a muted player's new decoder the render callback tells of its start: time for the
// event thread to pick the record up and for the delegate to act on it.
constexpr double kStartLeadSeconds = 0.03;
// How long past that lead the start waits at most for the delegate to have heard of it.
constexpr double kStartToldWaitSeconds = 0.5;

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
    std::uint32_t flags = flags_.load(std::memory_order_acquire);
    // Frames whose records did not fit are told as if they had played just before this cycle: the record
    // starts that much earlier and spans them too, so that the timeline after it stays exact.
    const auto writeFramesRendered = [&](std::uint64_t from, std::uint64_t frames, std::uint64_t cycleFrames) noexcept {
        std::uint64_t hostTime = timeStamp.mHostTime;
        if (unrecordedFrames_ > 0) {
            const double seconds =
                double(unrecordedFrames_) / audioRingBuffer_.format().mSampleRate * timeStamp.mRateScalar;
            hostTime -= std::min(hostTime,
                                 host_time::from_nanoseconds(static_cast<std::uint64_t>(std::max(seconds, 0.0) * 1e9)));
        }
        const std::uint64_t total = unrecordedFrames_ + frames;
        if (renderingEvents_.writeValues(
                static_cast<std::uint32_t>(framesRendered), NextEventNumber(), hostTime, timeStamp.mRateScalar,
                static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(unrecordedFrames_ + cycleFrames),
                renderTimelineBreaks_.load(std::memory_order_acquire), from - unrecordedFrames_)) {
            unrecordedFrames_ = 0;
        } else {
            unrecordedFrames_ = total;
            droppedRenderingEvents_.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const auto recordFramesRendered = [&](std::uint64_t from, std::uint64_t frames) noexcept {
        if (!audioSinceStart_.load(std::memory_order_relaxed))
            audioSinceStart_.store(true, std::memory_order_release);
        writeFramesRendered(from, frames, frameCount);
    };
    // A cycle that renders no audio still tells of the frames not yet told: the last ones of a decoder may
    // be among them, and its end must come.
    const auto recordUnrecordedFrames = [&]() noexcept {
        if (unrecordedFrames_ > 0)
            writeFramesRendered(audioRingBuffer_.readPosition(), 0, 0);
    };
    const auto silence = [&]() noexcept {
        ZeroFrom(*outputData, 0);
        isSilence = true;
        // Before the break: those frames were rendered on the timeline that ends here.
        recordUnrecordedFrames();
        breakRenderTimeline();
        return noErr;
    };

    if ((flags & Flags::drainRequired) != 0) {
        std::uint64_t played = 0;
        // What lies before the drain's start is the audio of decoders still heard: it plays out first,
        // unless an immediate enqueue replaces everything.
        if ((flags & Flags::isMuted) == 0) {
            const std::uint64_t start = drainStart_.load(std::memory_order_acquire);
            const std::uint64_t read = audioRingBuffer_.readPosition();
            if (start > read) {
                // Paused: kept for resuming.
                if ((flags & Flags::isPlaying) == 0)
                    return silence();
                const std::uint64_t before = start - read;
                played = audioRingBuffer_.read(outputData, std::min<std::uint64_t>(frameCount, before));
                ZeroFrom(*outputData, played * audioRingBuffer_.format().mBytesPerFrame);
                recordFramesRendered(read, played);
                if (played < before)
                    return noErr;
            }
        }
        audioRingBuffer_.discard();
        flags_.fetch_and(~std::uint32_t(Flags::drainRequired), std::memory_order_acq_rel);
        breakRenderTimeline();
        if (played == 0)
            return silence();
        return noErr;
    }

    // Muted after an immediate enqueue: silent, the ring kept, until the new decoder's audio is there.
    // Then the start goes some cycles ahead, and the event thread hears of its host time first, so that
    // whatever is timed to the decoder's first frame is ready before that frame is mixed.
    if ((flags & Flags::isMuted) != 0) {
        if ((flags & Flags::readyToStart) == 0) {
            cyclesUntilStart_ = -1;
            return silence();
        }
        if ((flags & Flags::isPlaying) == 0)
            return silence();
        if (cyclesUntilStart_ < 0) {
            const double rate = audioRingBuffer_.format().mSampleRate;
            const double cycle = std::max<double>(frameCount, 1);
            cyclesUntilStart_ =
                std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(kStartLeadSeconds * rate / cycle)));
            cyclesToWaitForStartTold_ = static_cast<std::int64_t>(std::ceil(kStartToldWaitSeconds * rate / cycle));
            const double seconds = double(cyclesUntilStart_) * frameCount / rate * timeStamp.mRateScalar;
            const std::uint64_t start =
                timeStamp.mHostTime + host_time::from_nanoseconds(static_cast<std::uint64_t>(seconds * 1e9));
            if (!renderingEvents_.writeValues(static_cast<std::uint32_t>(startScheduled), NextEventNumber(), start))
                droppedStartEvents_.fetch_add(1, std::memory_order_relaxed);
        }
        if (cyclesUntilStart_ > 0) {
            --cyclesUntilStart_;
            return silence();
        }
        // A start that went ahead of the delegate would have it act late; one that waits for it too long
        // would let a stalled delegate hold up playback.
        if ((flags & Flags::startTold) == 0 && cyclesToWaitForStartTold_ > 0) {
            --cyclesToWaitForStartTold_;
            return silence();
        }
        cyclesUntilStart_ = -1;
        flags_.fetch_and(~std::uint32_t(Flags::isMuted | Flags::readyToStart | Flags::startTold),
                         std::memory_order_acq_rel);
        flags &= ~std::uint32_t(Flags::isMuted);
    }

    if ((flags & Flags::isPlaying) != 0) {
        const std::uint64_t from = audioRingBuffer_.readPosition();
        const std::uint64_t read = audioRingBuffer_.read(outputData, frameCount);
        if (read > 0) {
            recordFramesRendered(from, read);
        } else {
            isSilence = true;
            recordUnrecordedFrames();
        }
        return noErr;
    }

    // Paused: the ring keeps its audio.
    return silence();
}

} // namespace kmr
