#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <pulse/stream.h>
#include <sys/time.h>

#include "platform/coreaudio/AudioOutputDevice.h"
#include "platform/coreaudio/pulse/Operation.h"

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
    // With the main loop's lock held.
    ~StreamRenderer();
    StreamRenderer(const StreamRenderer &) = delete;
    StreamRenderer &operator=(const StreamRenderer &) = delete;

    // Answers the stream's write request: cycles until bytes are written (or the stream refuses more),
    // the first heard once the frames the stream holds ahead of it have been played (heardFrame), each
    // next one after the frames before it. While the server has not told the stream's timing (since the
    // stream was made or last resumed), asks for it and answers what the stream can take once it is told;
    // should the request fail, the stream is taken to play on as the requests before stamped it.
    //
    // The first request asks for the whole target length at once. Answered in full, its cycles would all
    // be rendered before any time passes: audio that waits for something to happen first (a player whose
    // delegate must hear of a start before it renders it) would be heard only after a target length of
    // silence. So the k-th answer (from 0) brings what was written to at most k + 1 start lengths ahead of
    // what the sink has played (heardFrame): the stream plays from its first start length on while it
    // fills, a start length further at each request, and audio that becomes ready meanwhile is rendered at
    // the next request. Reckoned from what was played, not from the start, so that a sink that takes its
    // data in blocks longer than a start length (a null sink, a sink scheduled by a timer), a request a
    // block apart, still has the stream filled.
    void writeRequested(pa_stream *stream, std::size_t bytes) noexcept;

    // Asks the server for the stream's timing (logged when the request fails). The renderer asks at the
    // first request and every kTimingRequests after, and reckons on from the last answer in between
    // (heardFrame); a stream that is corked, and so asked for nothing, asks nothing either.
    static void updateTiming(pa_stream *stream) noexcept;
    static constexpr UInt64 kTimingRequests = 16;

    // One cycle of up to frames frames (at most kMaximumCycleFrames), its first frame heard at
    // hostTime. Answers the frames written: fewer when the stream offers less memory, 0 when it
    // offers none or a call fails (logged).
    std::size_t writeCycle(pa_stream *stream, std::size_t frames, UInt64 hostTime) noexcept;

    // The frame (counted as framesWritten counts them) that the sink plays now, by the stream's timing as
    // the server last told it: what the sink had taken from the stream then less what it held unplayed,
    // and as many frames more as the time since lasts (none while the stream is corked), up to the last
    // frame written. Negative while the first frame is still on its way; none while the server has not
    // told the timing since the stream was made or last resumed. Reads only what libpulse holds.
    std::optional<double> heardFrame(pa_stream *stream) const noexcept;

    // The stream is corked, and then uncorked: what was stamped before is heard as much later as the pause
    // lasted, and the timing told before the pause is stale.
    void paused() noexcept;
    void resumed() noexcept;
    // The corked stream was flushed: what it held unplayed is gone, and the sink goes on from where it stood
    // in the stream (its read index, by the timing the server last told) with the next frame written. The
    // stamps of the frames that were dropped go with them.
    void flushed(pa_stream *stream) noexcept;

    // The frame (counted as framesWritten counts them) at a byte index of the server's into the stream.
    UInt64 frameOfIndex(std::int64_t index) const noexcept;

    // Frames written since the renderer was made: the next cycle's sample time.
    UInt64 framesWritten() const noexcept { return framesWritten_; }

    // The host time that the time stamps of the cycles gave the frame (counted as framesWritten counts
    // them), as one of the last kStampedRequests requests stamped it, or reckoned back from the oldest
    // (before the first frame too); none before the first request.
    std::optional<UInt64> stampedHostTime(double frame) const noexcept;
    static constexpr std::size_t kStampedRequests = 64;

private:
    // awaitTiming: whether an answer while the timing is untold waits until it is told.
    void answer(pa_stream *stream, std::size_t bytes, bool awaitTiming) noexcept;
    static void timingTold(pa_stream *stream, int success, void *userdata) noexcept;

    DeviceRenderProcedure procedure_;
    void *context_;
    UInt32 channels_;
    Float64 sampleRate_;
    std::size_t startFrames_;
    UInt64 requestsAnswered_ = 0;
    std::vector<float> planar_; // kMaximumCycleFrames frames of each channel, one after the other
    std::vector<std::byte> bufferListMemory_;
    UInt64 framesWritten_ = 0;
    // framesWritten_ less the server's frame index into the stream: a flush moves the server's write index
    // back to its read index, while framesWritten_ goes on.
    std::int64_t indexOffset_ = 0;
    // Each request's first frame and the host time its cycles gave that frame, the last ones round.
    struct Stamp {
        UInt64 frame;
        UInt64 hostTime;
    };
    std::array<Stamp, kStampedRequests> stamps_{};
    UInt64 stampsTaken_ = 0;
    // The request for the timing that a request of the server's waits for.
    std::optional<Operation> timingRequest_;
    bool paused_ = false;
    UInt64 pausedAt_ = 0;
    // When the stream was last resumed, on the clock of the server's timing.
    timeval resumedAt_{};
};

} // namespace coreaudio::pulse
