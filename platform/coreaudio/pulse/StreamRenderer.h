#pragma once

#include <cstddef>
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

    // latencyWithoutTimingData stands for the stream's latency until the server has told it.
    StreamRenderer(DeviceRenderProcedure procedure, void *context, UInt32 channels, Float64 sampleRate,
                   pa_usec_t latencyWithoutTimingData);

    // Answers the stream's write request: cycles until bytes are written (or the stream refuses more),
    // the first heard after the stream's latency from now, each next one after the frames before it.
    void writeRequested(pa_stream *stream, std::size_t bytes) noexcept;

    // One cycle of up to frames frames (at most kMaximumCycleFrames), its first frame heard at
    // hostTime. Answers the frames written: fewer when the stream offers less memory, 0 when it
    // offers none or a call fails (logged).
    std::size_t writeCycle(pa_stream *stream, std::size_t frames, UInt64 hostTime) noexcept;

    // Frames written since the renderer was made: the next cycle's sample time.
    UInt64 framesWritten() const noexcept { return framesWritten_; }

private:
    DeviceRenderProcedure procedure_;
    void *context_;
    UInt32 channels_;
    Float64 sampleRate_;
    pa_usec_t latencyWithoutTimingData_;
    std::vector<float> planar_; // kMaximumCycleFrames frames of each channel, one after the other
    std::vector<std::byte> bufferListMemory_;
    UInt64 framesWritten_ = 0;
};

} // namespace coreaudio::pulse
