#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pulse/channelmap.h>
#include <pulse/sample.h>
#include <pulse/volume.h>

#include "platform/coreaudio/AudioOutputDevice.h"
#include "platform/coreaudio/pulse/PlaybackStream.h"

namespace coreaudio::pulse {

class PulseDeviceBackend;

// A sink of the sound server as an output device: its UID is the sink's name, its name the sink's
// description, its format float32 at the sink's rate and channels (SinkFormat.h). The sink's rate
// is the only nominal rate. Each client's IO plays into a playback stream of its own on the sink
// (PlaybackStream), which the server mixes with the others, in the sink's own rate and channel map,
// 200 ms ahead, rendering in cycles of at most 4,096 frames on the main loop's thread. A new stream
// plays from its first 40 ms on, and fills to its target length 40 ms further at each request of the
// server's (StreamRenderer). A stream running dry while audio flowed is an overload of the device.
// Pause corks the client's stream, keeping what it holds for resume; no cycle of it runs meanwhile.
//
// Volume: element 0 is the loudest channel of the sink's volume, and writing it scales every channel,
// keeping the balance; element k is channel k alone. A scalar is the volume over PA_VOLUME_NORM. Mute
// is on element 0 alone. Both are read from the sink as the backend last heard of it; a write waits
// for the server (at most 5 s, else kAudioHardwareNotReadyError) and for the sink as it holds it then.
//
// Made and updated by the backend on the main loop's thread; its IO is started and stopped from
// any other thread.
class PulseOutputDevice final : public AudioOutputDevice {
public:
    struct Sink {
        std::uint32_t index;
        std::string name;
        std::string description;
        pa_sample_spec spec;
        pa_channel_map map;
        pa_cvolume volume;
        bool muted;
    };

    // What changed of a sink, as update answers it.
    struct Changes {
        // The IO has stopped.
        bool format = false;
        // The volume elements whose values changed, in ascending order.
        std::vector<AudioObjectPropertyElement> volumes = {};
        bool mute = false;
    };

    // How far ahead the stream is filled, and how much the server asks for at least at a time: far
    // enough ahead that a loaded machine (a cycle delivered tens of milliseconds late) does not run
    // the stream dry. What is heard when is told by where the sink reads (StreamRenderer), so the
    // length does not move positions, gapless joins or scheduled changes.
    static constexpr pa_usec_t kTargetLength = 200'000;
    static constexpr pa_usec_t kMinimumRequest = 20'000;
    // What a new stream is given first and starts playing from (its prebuffer): two minimum requests,
    // so that it holds out until the server's next request, a minimum request later, is answered.
    static constexpr pa_usec_t kStartLength = 2 * kMinimumRequest;

    // The buffer attributes of the device's streams, of the sample spec.
    static pa_buffer_attr bufferAttributes(const pa_sample_spec &spec);
    // How the device's streams connect. The renderer reckons their timing on from the updates it asks
    // for, none while corked (StreamRenderer).
    static constexpr pa_stream_flags_t kStreamFlags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

    PulseOutputDevice(PulseDeviceBackend &backend, Sink sink);
    ~PulseOutputDevice() override;

    std::string name() const override;
    std::string uid() const override;
    DeviceFormat format() const override;
    Float64 nominalSampleRate() const override { return format().sampleRate; }
    // kAudioHardwareIllegalOperationError for any rate but the sink's.
    OSStatus setNominalSampleRate(Float64 rate) override;
    std::vector<AudioValueRange> availableNominalSampleRates() const override;
    UInt32 bufferFrameSize() const override;
    UInt32 latency() const override;

    // Waits at most 2 s for the client's stream to be ready. kAudioHardwareBadDeviceError ('!dev') when
    // the sink is gone, kAudioHardwareUnspecifiedError ('what') for any other failure;
    // kAudioHardwareIllegalOperationError while the client runs or on the main loop's thread.
    OSStatus start(DeviceRenderProcedure procedure, void *context) override;
    // Both hold the main loop's lock, so that no cycle of the client runs once they return. stop
    // disconnects its stream at once, dropping what it holds unheard; stopAfterPlayingOut first lets the
    // stream play out what was rendered (at most 1 s), as between two items whose graph is rebuilt.
    OSStatus stop(const void *context) override;
    OSStatus stopAfterPlayingOut(const void *context) override;
    void stopAllIO() override;
    // Cork and uncork the client's stream, waiting for the server's answer (at most 1 s);
    // kAudioHardwareIllegalOperationError on the main loop's thread.
    OSStatus pause(const void *context) override;
    OSStatus resume(const void *context) override;
    // Flushes the client's corked stream, waiting for the server's answer (at most 1 s);
    // kAudioHardwareIllegalOperationError on the main loop's thread or while the stream is not corked.
    OSStatus flush(const void *context) override;
    bool isRunning(const void *context) const override;
    bool isRunning() const override { return runningStreams_.load(std::memory_order_acquire) > 0; }
    // From the client's stream's timing as the server tells it now (waiting at most 100 ms): what the sink
    // has taken from the stream, less what it holds unplayed (StreamRenderer::heardFrame). None on the main
    // loop's thread.
    std::optional<UInt64> playedHostTime(const void *context) override;

    std::vector<AudioObjectPropertyElement> volumeElements() const override;
    std::vector<AudioObjectPropertyElement> muteElements() const override { return {0}; }
    OSStatus volume(AudioObjectPropertyElement element, Float32 *outScalar) const override;
    // kAudioHardwareIllegalOperationError for NaN, and on the main loop's thread.
    OSStatus setVolume(AudioObjectPropertyElement element, Float32 scalar) override;
    OSStatus mute(AudioObjectPropertyElement element, bool *outMuted) const override;
    // kAudioHardwareIllegalOperationError on the main loop's thread.
    OSStatus setMute(AudioObjectPropertyElement element, bool muted) override;

    // The backend's, on the main loop's thread:
    std::uint32_t sinkIndex() const noexcept { return index_; }
    // The sink as the server describes it now; answers what changed.
    Changes update(const Sink &sink);
    // The sink or the connection is gone: IO cannot start any more.
    void markGone();

private:
    // With the main loop's lock held: the client's stream, or null. Whoever waits on it (the lock
    // released meanwhile) keeps a reference, so that a stop meanwhile does not take it away under it.
    std::shared_ptr<PlaybackStream> streamOf(const void *context) const;
    // With the main loop's lock held: takes the client's stream out of the device.
    std::shared_ptr<PlaybackStream> takeStream(const void *context);
    OSStatus stop(const void *context, bool playOut);
    OSStatus cork(const void *context, bool corked);
    // With the main loop's lock held.
    void stopAllLocked();

    PulseDeviceBackend &backend_;
    const std::uint32_t index_;
    mutable std::mutex mutex_; // sink_ and format_, which any thread reads; never taken by a cycle
    Sink sink_;
    DeviceFormat format_;

    // With the main loop's lock held: the clients' streams, each with its client's context.
    struct Client {
        const void *context;
        std::shared_ptr<PlaybackStream> stream;
    };
    std::vector<Client> clients_;
    bool gone_ = false;
    std::atomic<unsigned> runningStreams_{0};
};

} // namespace coreaudio::pulse
