#include "platform/coreaudio/pulse/StreamRenderer.h"

#include "platform/coreaudio/pulse/Failure.h"
#include "platform/os/MachTime.h"

#include <pulse/timeval.h>

#include <algorithm>
#include <cstring>

namespace coreaudio::pulse {

namespace {

// Interleaves frames frames of channels planar channels, stride apart, into out. Stereo, the common
// case, in one pass that the compiler vectorizes.
void Interleave(const float *planar, std::size_t stride, UInt32 channels, std::size_t frames, float *out) noexcept {
    if (channels == 1) {
        std::memcpy(out, planar, frames * sizeof(float));
    } else if (channels == 2) {
        const float *left = planar;
        const float *right = planar + stride;
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
    } else {
        for (UInt32 c = 0; c < channels; ++c) {
            const float *channel = planar + c * stride;
            for (std::size_t i = 0; i < frames; ++i)
                out[i * channels + c] = channel[i];
        }
    }
}

} // namespace

StreamRenderer::StreamRenderer(DeviceRenderProcedure procedure, void *context, UInt32 channels, Float64 sampleRate,
                               std::size_t startFrames)
    : procedure_(procedure), context_(context), channels_(channels), sampleRate_(sampleRate), startFrames_(startFrames),
      planar_(std::size_t(channels) * kMaximumCycleFrames, 0.0f), bufferListMemory_(AudioBufferListByteSize(channels)) {
    auto &list = *reinterpret_cast<AudioBufferList *>(bufferListMemory_.data());
    list.mNumberBuffers = channels_;
    for (UInt32 c = 0; c < channels_; ++c)
        list.mBuffers[c] = AudioBuffer{1, 0, planar_.data() + std::size_t(c) * kMaximumCycleFrames};
}

StreamRenderer::~StreamRenderer() {
    // Its answer may come after the stream is gone (before the server has answered its disconnection).
    if (timingRequest_)
        timingRequest_->cancel();
}

std::optional<double> StreamRenderer::heardFrame(pa_stream *stream) const noexcept {
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (timing == nullptr || timing->read_index_corrupt || timing->read_index < 0 ||
        pa_timeval_cmp(&timing->timestamp, &resumedAt_) <= 0)
        return std::nullopt;
    // What the sink had taken less what it held unplayed was heard then; it plays on at the sample rate,
    // up to the last frame written (a stream that ran dry plays no further). libpulse's own interpolation
    // is of no use: it stands still while the server calls the stream not playing, as it does at every
    // update for a sink that skips what it plays (a null sink that nothing records from).
    const double read = static_cast<double>(timing->read_index) / (double(channels_) * sizeof(float)) +
                        static_cast<double>(indexOffset_);
    const double held = static_cast<double>(timing->sink_usec) / PA_USEC_PER_SEC;
    // A corked stream plays nothing further.
    const double since = pa_stream_is_corked(stream) > 0
                             ? 0.0
                             : static_cast<double>(pa_timeval_age(&timing->timestamp)) / PA_USEC_PER_SEC;
    return std::min(read + (since - held) * sampleRate_, static_cast<double>(framesWritten_));
}

void StreamRenderer::writeRequested(pa_stream *stream, std::size_t bytes) noexcept {
    answer(stream, bytes, true);
}

void StreamRenderer::answer(pa_stream *stream, std::size_t bytes, bool awaitTiming) noexcept {
    const UInt64 now = mach_absolute_time();
    const auto heard = heardFrame(stream);
    if (!heard && awaitTiming) {
        // The stream holds what it was given (a new one nothing yet, and it plays nothing before it is given
        // its start length): it is answered once the server has told the timing, a round trip later.
        if (!timingRequest_) {
            timingRequest_.emplace(pa_stream_update_timing_info(stream, timingTold, this),
                                   "pa_stream_update_timing_info", pa_stream_get_context(stream));
            if (!*timingRequest_)
                timingRequest_.reset();
        }
        if (timingRequest_)
            return;
    }
    UInt64 firstHeard = now;
    // The frames that have been heard: the stream may hold as many more as its fill allows.
    UInt64 played = 0;
    if (heard) {
        const double ahead = static_cast<double>(framesWritten_) - *heard;
        firstHeard += static_cast<UInt64>(std::max(ahead, 0.0) * 1'000'000'000.0 / sampleRate_);
        played = static_cast<UInt64>(std::max(*heard, 0.0));
    } else if (const auto stamped = stampedHostTime(static_cast<double>(framesWritten_))) {
        // Untold still, the stream is taken to play on as the requests before stamped it; one that ran dry
        // meanwhile plays the new frames from now on.
        firstHeard = std::max(*stamped, now);
    }
    const std::size_t frameSize = std::size_t(channels_) * sizeof(float);
    if (requestsAnswered_ % kTimingRequests == 0)
        updateTiming(stream);
    const UInt64 allowed = played + UInt64(startFrames_) * ++requestsAnswered_;
    const std::size_t requested =
        std::min<UInt64>(bytes / frameSize, allowed > framesWritten_ ? allowed - framesWritten_ : 0);
    if (requested > 0)
        stamps_[stampsTaken_++ % kStampedRequests] = {framesWritten_, firstHeard};
    std::size_t done = 0;
    for (std::size_t remaining = requested; remaining > 0;) {
        const auto hostTime =
            firstHeard + static_cast<UInt64>(static_cast<double>(done) * 1'000'000'000.0 / sampleRate_);
        const std::size_t written = writeCycle(stream, std::min<std::size_t>(remaining, kMaximumCycleFrames), hostTime);
        if (written == 0)
            return;
        done += written;
        remaining -= written;
    }
}

void StreamRenderer::timingTold(pa_stream *stream, int, void *userdata) noexcept {
    auto &renderer = *static_cast<StreamRenderer *>(userdata);
    renderer.timingRequest_.reset();
    // Paused meanwhile: the requests of the server are answered once it resumes.
    if (renderer.paused_)
        return;
    const std::size_t writable = pa_stream_writable_size(stream);
    if (writable != static_cast<std::size_t>(-1) && writable > 0)
        renderer.answer(stream, writable, false);
}

std::optional<UInt64> StreamRenderer::stampedHostTime(double frame) const noexcept {
    if (stampsTaken_ == 0)
        return std::nullopt;
    const UInt64 kept = std::min<UInt64>(stampsTaken_, kStampedRequests);
    // From the newest request back to the one that wrote the frame, or to the oldest kept.
    const Stamp *stamp = nullptr;
    for (UInt64 back = 1; back <= kept; ++back) {
        stamp = &stamps_[(stampsTaken_ - back) % kStampedRequests];
        if (static_cast<double>(stamp->frame) <= frame)
            break;
    }
    const double seconds = (frame - static_cast<double>(stamp->frame)) / sampleRate_;
    const double hostTime = static_cast<double>(stamp->hostTime) + seconds * 1'000'000'000.0;
    return hostTime > 0 ? static_cast<UInt64>(hostTime) : 0;
}

void StreamRenderer::paused() noexcept {
    paused_ = true;
    pausedAt_ = mach_absolute_time();
}

void StreamRenderer::resumed() noexcept {
    paused_ = false;
    const UInt64 paused = mach_absolute_time() - pausedAt_;
    for (Stamp &stamp : stamps_)
        stamp.hostTime += paused;
    pa_gettimeofday(&resumedAt_);
}

void StreamRenderer::flushed(pa_stream *stream) noexcept {
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (timing != nullptr && !timing->read_index_corrupt && timing->read_index >= 0)
        indexOffset_ = static_cast<std::int64_t>(framesWritten_) -
                       static_cast<std::int64_t>(timing->read_index / (std::int64_t(channels_) * sizeof(float)));
    stampsTaken_ = 0;
}

UInt64 StreamRenderer::frameOfIndex(std::int64_t index) const noexcept {
    const std::int64_t frame = index / static_cast<std::int64_t>(std::size_t(channels_) * sizeof(float)) + indexOffset_;
    return frame > 0 ? static_cast<UInt64>(frame) : 0;
}

void StreamRenderer::updateTiming(pa_stream *stream) noexcept {
    pa_operation *operation = pa_stream_update_timing_info(stream, nullptr, nullptr);
    if (operation == nullptr)
        LogFailure("pa_stream_update_timing_info", pa_context_errno(pa_stream_get_context(stream)));
    else
        pa_operation_unref(operation);
}

std::size_t StreamRenderer::writeCycle(pa_stream *stream, std::size_t frames, UInt64 hostTime) noexcept {
    const std::size_t frameSize = std::size_t(channels_) * sizeof(float);
    void *memory = nullptr;
    std::size_t bytes = std::min<std::size_t>(frames, kMaximumCycleFrames) * frameSize;
    if (const int result = pa_stream_begin_write(stream, &memory, &bytes); result < 0) {
        LogFailure("pa_stream_begin_write", -result);
        return 0;
    }
    frames = std::min<std::size_t>(bytes / frameSize, frames);
    if (frames == 0) {
        pa_stream_cancel_write(stream);
        return 0;
    }

    auto &list = *reinterpret_cast<AudioBufferList *>(bufferListMemory_.data());
    for (UInt32 c = 0; c < channels_; ++c)
        list.mBuffers[c].mDataByteSize = static_cast<UInt32>(frames * sizeof(float));
    AudioTimeStamp time{};
    time.mSampleTime = static_cast<Float64>(framesWritten_);
    time.mHostTime = hostTime;
    time.mRateScalar = 1.0;
    time.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    procedure_(context_, time, static_cast<UInt32>(frames), list);

    Interleave(planar_.data(), kMaximumCycleFrames, channels_, frames, static_cast<float *>(memory));
    if (const int result = pa_stream_write(stream, memory, frames * frameSize, nullptr, 0, PA_SEEK_RELATIVE);
        result < 0) {
        LogFailure("pa_stream_write", -result);
        return 0;
    }
    framesWritten_ += frames;
    return frames;
}

} // namespace coreaudio::pulse
