#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <pulse/stream.h>

#include "platform/coreaudio/AudioOutputDevice.h"

namespace coreaudio::pulse {

// Plays a device's render procedure into a playback stream of 32-bit float in the device's
// channels: each cycle renders deinterleaved audio, interleaves it into the memory that
// pa_stream_begin_write offers and commits it with pa_stream_write. Everything a cycle needs is
// made with the renderer; a cycle allocates and locks nothing of its own (the libpulse calls around
// the render are the library's). Runs on the main loop's thread, or with its lock held.
class StreamRenderer {
public:
    // The most frames one cycle renders: the graph's prepared buffers.
    static constexpr UInt32 kMaximumCycleFrames = 4096;

    // startFrames is the start length (writeRequested).
    StreamRenderer(DeviceRenderProcedure procedure, void *context, UInt32 channels, Float64 sampleRate,
                   std::size_t startFrames);

    // Answers the stream's write request: cycles until bytes are written (or the stream refuses more),
    // the first heard after the stream's latency from now, each next one after the frames before it.
    // Until the server has told the latency, the stream is taken to hold all that was written.
    //
    // The first request asks for the whole target length at once. Answered in full, its cycles would all
    // be rendered before any time passes: audio that waits for something to happen first (a player whose
    // delegate must hear of a start before it renders it) would be heard only after a target length of
    // silence. So the k-th answer (from 0) brings what was written to at most k + 1 start lengths: the
    // stream plays from its first start length on while it fills, a start length further at each request
    // (a minimum request apart), and audio that becomes ready meanwhile is rendered at the next request.
    void writeRequested(pa_stream *stream, std::size_t bytes) noexcept;

    // Asks the server for the stream's timing (logged when the request fails). The renderer asks at the
    // first request and every kTimingRequests after; the latency is interpolated in between, and a stream
    // that is corked, and so asked for nothing, asks nothing either.
    static void updateTiming(pa_stream *stream) noexcept;
    static constexpr UInt64 kTimingRequests = 16;

    // One cycle of up to frames frames (at most kMaximumCycleFrames), its first frame heard at
    // hostTime. Answers the frames written: fewer when the stream offers less memory, 0 when it
    // offers none or a call fails (logged).
    std::size_t writeCycle(pa_stream *stream, std::size_t frames, UInt64 hostTime) noexcept;

    // Frames written since the renderer was made: the next cycle's sample time.
    UInt64 framesWritten() const noexcept { return framesWritten_; }

    // The host time that the time stamps of the cycles gave the frame (counted as framesWritten counts
    // them), as one of the last kStampedRequests requests stamped it, or reckoned back from the oldest;
    // none before the first request.
    std::optional<UInt64> stampedHostTime(UInt64 frame) const noexcept;
    static constexpr std::size_t kStampedRequests = 64;

private:
    DeviceRenderProcedure procedure_;
    void *context_;
    UInt32 channels_;
    Float64 sampleRate_;
    std::size_t startFrames_;
    UInt64 requestsAnswered_ = 0;
    std::vector<float> planar_; // kMaximumCycleFrames frames of each channel, one after the other
    std::vector<std::byte> bufferListMemory_;
    UInt64 framesWritten_ = 0;
    // Each request's first frame and the host time its cycles gave that frame, the last ones round.
    struct Stamp {
        UInt64 frame;
        UInt64 hostTime;
    };
    std::array<Stamp, kStampedRequests> stamps_{};
    UInt64 stampsTaken_ = 0;
};

} // namespace coreaudio::pulse
