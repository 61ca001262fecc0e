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

bool AudioPlayer::writeRenderingEvent(const PendingRenderingEvent &event) noexcept {
    if (event.command == startScheduled)
        return renderingEvents_.writeValues(static_cast<std::uint32_t>(startScheduled), event.eventNumber,
                                            event.hostTime);
    const double seconds =
        double(event.cycleFrames - event.lastCycleFrames) / audioRingBuffer_.format().mSampleRate * event.rateScalar;
    const std::uint64_t before = host_time::from_nanoseconds(static_cast<std::uint64_t>(std::max(seconds, 0.0) * 1e9));
    return renderingEvents_.writeValues(static_cast<std::uint32_t>(framesRendered), event.eventNumber,
                                        event.hostTime - std::min(event.hostTime, before), event.rateScalar,
                                        event.frames, event.cycleFrames, event.breaks, event.from);
}

void AudioPlayer::writePendingRenderingEvents() noexcept {
    std::size_t written = 0;
    while (written < pendingRenderingEventCount_ && writeRenderingEvent(pendingRenderingEvents_[written]))
        ++written;
    if (written == 0)
        return;
    std::copy(pendingRenderingEvents_.begin() + written, pendingRenderingEvents_.begin() + pendingRenderingEventCount_,
              pendingRenderingEvents_.begin());
    pendingRenderingEventCount_ -= written;
}

bool AudioPlayer::writeOrKeepRenderingEvent(const PendingRenderingEvent &event) noexcept {
    if (pendingRenderingEventCount_ == 0 && writeRenderingEvent(event))
        return true;
    if (pendingRenderingEventCount_ == kPendingRenderingEvents)
        return false;
    pendingRenderingEvents_[pendingRenderingEventCount_++] = event;
    return true;
}

void AudioPlayer::recordFramesRendered(const AudioTimeStamp &timeStamp, std::uint32_t cycleFrames, std::uint64_t from,
                                       std::uint64_t frames) noexcept {
    if (!audioSinceStart_.load(std::memory_order_relaxed))
        audioSinceStart_.store(true, std::memory_order_release);
    const std::uint32_t breaks = renderTimelineBreaks_.load(std::memory_order_acquire);
    const bool sampleTimeValid = (timeStamp.mFlags & kAudioTimeStampSampleTimeValid) != 0;
    // Frames that go on from the last pending record's, in the ring and in time: its cycles were full
    // and this one comes right after them, on the same timeline.
    if (pendingRenderingEventCount_ > 0) {
        PendingRenderingEvent &last = pendingRenderingEvents_[pendingRenderingEventCount_ - 1];
        if (last.command == framesRendered && last.breaks == breaks && last.from + last.frames == from &&
            sampleTimeValid && last.nextSampleTime == timeStamp.mSampleTime &&
            std::uint64_t(last.frames) + frames <= UINT32_MAX &&
            std::uint64_t(last.cycleFrames) + cycleFrames <= UINT32_MAX) {
            last.hostTime = timeStamp.mHostTime;
            last.rateScalar = timeStamp.mRateScalar;
            last.frames += static_cast<std::uint32_t>(frames);
            last.cycleFrames += cycleFrames;
            last.lastCycleFrames = cycleFrames;
            if (frames < cycleFrames)
                last.nextSampleTime.reset();
            else
                *last.nextSampleTime += cycleFrames;
            return;
        }
    }
    PendingRenderingEvent event{.command = framesRendered,
                                .eventNumber = NextEventNumber(),
                                .hostTime = timeStamp.mHostTime,
                                .rateScalar = timeStamp.mRateScalar,
                                .frames = static_cast<std::uint32_t>(frames),
                                .cycleFrames = cycleFrames,
                                .lastCycleFrames = cycleFrames,
                                .breaks = breaks,
                                .from = from,
                                .nextSampleTime = std::nullopt};
    if (sampleTimeValid && frames == cycleFrames)
        event.nextSampleTime = timeStamp.mSampleTime + cycleFrames;
    if (!writeOrKeepRenderingEvent(event))
        droppedRenderingEvents_.fetch_add(1, std::memory_order_relaxed);
}

OSStatus AudioPlayer::render(bool &isSilence, const AudioTimeStamp &timeStamp, avfaudio::AVAudioFrameCount frameCount,
                             AudioBufferList *outputData) noexcept {
    std::uint32_t flags = flags_.load(std::memory_order_acquire);
    // What earlier cycles could not write goes first, whatever this cycle renders: the records stay in
    // order, and the last frames of a decoder are told though no audio follows them.
    writePendingRenderingEvents();
    const auto recordRead = [&](std::uint64_t from, std::uint64_t frames) noexcept {
        recordFramesRendered(timeStamp, frameCount, from, frames);
    };
    // The records of the timeline that ends go out first where they fit; those that stay pending keep the
    // count of breaks they were rendered under.
    const auto breakTimeline = [&]() noexcept {
        writePendingRenderingEvents();
        breakRenderTimeline();
    };
    const auto silence = [&]() noexcept {
        ZeroFrom(*outputData, 0);
        isSilence = true;
        breakTimeline();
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
                recordRead(read, played);
                if (played < before)
                    return noErr;
            }
        }
        audioRingBuffer_.discard();
        flags_.fetch_and(~std::uint32_t(Flags::drainRequired), std::memory_order_acq_rel);
        breakTimeline();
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
            // Kept behind the frames still pending, so that the event thread takes them in the order made.
            if (!writeOrKeepRenderingEvent(
                    {.command = startScheduled, .eventNumber = NextEventNumber(), .hostTime = start}))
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
        if (read > 0)
            recordRead(from, read);
        else
            isSilence = true;
        // The ring ran dry: what comes next follows a gap of silent frames, not this cycle's last frame.
        if (read < frameCount)
            breakTimeline();
        return noErr;
    }

    // Paused: the ring keeps its audio.
    return silence();
}

} // namespace kmr
