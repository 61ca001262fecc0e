#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include "platform/coreaudio/AudioOutputDevice.h"
#include "platform/coreaudio/pulse/Stream.h"
#include "platform/coreaudio/pulse/StreamRenderer.h"

namespace coreaudio::pulse {

class PulseDeviceBackend;
class PulseOutputDevice;

// One client's IO on a sink: a playback stream in the sink's rate and channel map that the client's
// render procedure fills (StreamRenderer), paused by corking it. The server mixes the streams of a
// sink, so every client of a device plays at once, each started, paused and stopped on its own.
//
// The stream running dry while audio flowed is an overload of the device; one that runs dry before
// it was first filled to its target length has not flowed yet: that is its start-up (a slow first
// request), not an overload. A stream that fails stops, and the device's clients are told of a
// configuration change (PulseDeviceBackend::streamFailed).
//
// Every member is used with the main loop's lock held (callbacks run with it); the last reference
// goes with it held too, as the stream and the renderer need.
class PlaybackStream {
public:
    // running counts the device's running streams, which this one joins while it runs.
    PlaybackStream(PulseDeviceBackend &backend, const PulseOutputDevice &device, std::atomic<unsigned> &running);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream &) = delete;
    PlaybackStream &operator=(const PlaybackStream &) = delete;

    // Off the loop's thread: connects a stream of float at the sink's rate and channels and waits at most
    // 2 s for it to be ready. kAudioHardwareBadDeviceError when the sink or the connection went meanwhile,
    // kAudioHardwareUnspecifiedError for any other failure (logged).
    OSStatus start(const char *sink, const pa_sample_spec &sinkSpec, const pa_channel_map &map,
                   DeviceRenderProcedure procedure, void *context);
    // Disconnects the stream, dropping what it holds unheard; with playOut, off the loop's thread, first
    // lets it play out what was rendered (at most 1 s). No cycle runs once it returns.
    void stop(bool playOut);
    // Off the loop's thread: corks or uncorks the stream, waiting for the server's answer (at most 1 s).
    OSStatus cork(bool corked);
    // Off the loop's thread, while corked: drops what the stream holds unplayed, waiting for the server's
    // answer (at most 1 s), and then for its timing (at most 100 ms), which tells where the sink stands in
    // the stream: the frames rendered after the flush are heard from there.
    OSStatus flush();
    // Off the loop's thread: from the stream's timing as the server tells it now (waiting at most 100 ms),
    // the host time that the cycles' time stamps gave the frame the sink plays now. None while corked.
    std::optional<UInt64> playedHostTime();

    bool isRunning() const noexcept { return running_; }

private:
    static void stateChanged(pa_stream *stream, void *userdata) noexcept;
    static void writeRequested(pa_stream *stream, std::size_t bytes, void *userdata) noexcept;
    static void underflowed(pa_stream *stream, void *userdata) noexcept;
    // Wakes the waits of start, stop, cork and playedHostTime.
    static void answered(pa_stream *stream, int success, void *userdata) noexcept;
    void setRunning(bool running) noexcept;
    void playOut();

    PulseDeviceBackend &backend_;
    const PulseOutputDevice &device_;
    std::atomic<unsigned> &runningStreams_;
    std::unique_ptr<StreamRenderer> renderer_;
    std::unique_ptr<Stream> stream_;
    bool running_ = false;
    bool corked_ = false;
    // The stream's target length as the server set it, and the frames written when it last ran dry:
    // audio flows once the stream has been given its target length since it started or last ran dry.
    std::size_t targetFrames_ = 0;
    UInt64 writtenAtUnderflow_ = 0;
};

} // namespace coreaudio::pulse
