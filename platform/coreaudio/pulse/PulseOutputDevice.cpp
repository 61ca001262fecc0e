/*
 * Stands for one sink of the sound server as an output device. It keeps a copy of the sink (name,
 * description, sample spec, channel map, volume, mute) and the format derived from it under
 * `mutex_`. Playback is one stream per client context, kept in `clients_` and started, stopped,
 * corked and flushed with the main loop's lock held. The backend pushes each new description of
 * the sink through `update`, which reports what changed. Volume and mute changes go to the server
 * through `changeSink`, and the copy changes only when the server's refreshed sink arrives. Calls
 * that wait for the server refuse to run on the loop's thread.
 */
#include "platform/coreaudio/pulse/PulseOutputDevice.h"

#include "platform/coreaudio/pulse/PulseDeviceBackend.h"
#include "platform/coreaudio/pulse/SinkFormat.h"

#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace coreaudio::pulse {

namespace {

// Microseconds times rate, divided after the multiplication in 64 bits: 20000 µs at 48000 Hz gives
// 960 frames.
UInt32 Frames(pa_usec_t duration, const pa_sample_spec &spec) {
    return static_cast<UInt32>(duration * spec.rate / PA_USEC_PER_SEC);
}

// Counts whole frames of the spec: for example 960 frames of stereo float32 take 7680 bytes.
std::uint32_t Bytes(pa_usec_t duration, const pa_sample_spec &spec) {
    return static_cast<std::uint32_t>(pa_usec_to_bytes(duration, &spec));
}

// Element 0 is the loudest channel, element k channel k; 0 for an element the volume has not.
pa_volume_t VolumeOfElement(const pa_cvolume &volume, AudioObjectPropertyElement element) {
    // A stereo volume of {40000, 65536} gives 65536 for element 0 and 65536 for element 2.
    if (element == 0)
        return pa_cvolume_max(&volume);
    // With that stereo volume, element 3 gives `PA_VOLUME_MUTED`.
    return element <= volume.channels ? volume.values[element - 1] : PA_VOLUME_MUTED;
}

// The scalar, taken within 0...1, as a volume of the server's, rounded.
pa_volume_t VolumeOfScalar(Float32 scalar) {
    // A scalar of 0.5 becomes lround(0.5 × 65536) = 32768; values outside 0...1 are clamped first.
    return static_cast<pa_volume_t>(std::lround(std::clamp<double>(scalar, 0, 1) * PA_VOLUME_NORM));
}

} // namespace

// A maxlength and fragsize of (uint32_t)-1 leave those to the server; the other three follow the
// device's durations in bytes of this spec.
pa_buffer_attr PulseOutputDevice::bufferAttributes(const pa_sample_spec &spec) {
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = Bytes(kTargetLength, spec);
    attributes.prebuf = Bytes(kStartLength, spec);
    attributes.minreq = Bytes(kMinimumRequest, spec);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

// The index is kept apart from the sink copy so that requests can use it without taking `mutex_`.
PulseOutputDevice::PulseOutputDevice(PulseDeviceBackend &backend, Sink sink)
    : backend_(backend), index_(sink.index), sink_(std::move(sink)),
      format_(DeviceFormatOfSink(sink_.spec, sink_.map)) {}

// Stops every client's stream with the loop's lock held, before the device's members go.
PulseOutputDevice::~PulseOutputDevice() {
    stopAllIO();
}

std::string PulseOutputDevice::name() const {
    std::lock_guard lock(mutex_);
    return sink_.description;
}

std::string PulseOutputDevice::uid() const {
    std::lock_guard lock(mutex_);
    return sink_.name;
}

DeviceFormat PulseOutputDevice::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

// The sink's rate cannot be changed from here: only the current rate is accepted.
OSStatus PulseOutputDevice::setNominalSampleRate(Float64 rate) {
    return rate == nominalSampleRate() ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

std::vector<AudioValueRange> PulseOutputDevice::availableNominalSampleRates() const {
    const Float64 rate = nominalSampleRate();
    return {AudioValueRange{rate, rate}};
}

// Reported in frames of the sink's current rate, so it changes when the rate does.
UInt32 PulseOutputDevice::bufferFrameSize() const {
    std::lock_guard lock(mutex_);
    return Frames(kMinimumRequest, sink_.spec);
}

UInt32 PulseOutputDevice::latency() const {
    std::lock_guard lock(mutex_);
    return Frames(kTargetLength, sink_.spec);
}

// A client may restart only after its stream failed; a gone or disconnected device refuses. The
// sink is copied under `mutex_` because `update` may replace it meanwhile.
OSStatus PulseOutputDevice::start(DeviceRenderProcedure procedure, void *context) {
    if (procedure == nullptr)
        return kAudio_ParamError;
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait below needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    if (const auto running = streamOf(context)) {
        if (running->isRunning())
            return kAudioHardwareIllegalOperationError;
        // Its stream failed: it starts anew.
        takeStream(context)->stop(false);
    }
    if (gone_ || backend_.readyContext() == nullptr)
        return kAudioHardwareBadDeviceError;
    Sink sink;
    {
        std::lock_guard sinkLock(mutex_);
        sink = sink_;
    }
    const auto stream = std::make_shared<PlaybackStream>(backend_, *this, runningStreams_);
    // Registered before starting, so that a stop of this client or a format change during the
    // start finds the stream and stops it.
    clients_.push_back({context, stream});
    const OSStatus status = stream->start(sink.name.c_str(), sink.spec, sink.map, procedure, context);
    if (status == kAudioHardwareNoError)
        return status;
    // Unless stopped meanwhile, with the device's other clients.
    if (streamOf(context) == stream)
        takeStream(context);
    // The sink may have gone while the start waited, and that outranks the stream's own status.
    return gone_ ? kAudioHardwareBadDeviceError : status;
}

// Clients are found by their context pointer, one stream each; null when the context has none.
std::shared_ptr<PlaybackStream> PulseOutputDevice::streamOf(const void *context) const {
    for (const Client &client : clients_) {
        if (client.context == context)
            return client.stream;
    }
    return nullptr;
}

// Removes the client and hands its stream to the caller, which stops it.
std::shared_ptr<PlaybackStream> PulseOutputDevice::takeStream(const void *context) {
    const auto at =
        std::find_if(clients_.begin(), clients_.end(), [&](const Client &c) { return c.context == context; });
    if (at == clients_.end())
        return nullptr;
    auto stream = std::move(at->stream);
    clients_.erase(at);
    return stream;
}

OSStatus PulseOutputDevice::stop(const void *context) {
    return stop(context, false);
}

OSStatus PulseOutputDevice::stopAfterPlayingOut(const void *context) {
    return stop(context, true);
}

OSStatus PulseOutputDevice::stop(const void *context, bool playOut) {
    ThreadedMainloop::Lock lock(backend_.mainloop());
    // Let go with the lock held, after the stream stopped.
    if (const auto stream = takeStream(context))
        stream->stop(playOut);
    // Stopping a context that has no stream is not an error.
    return kAudioHardwareNoError;
}

void PulseOutputDevice::stopAllIO() {
    ThreadedMainloop::Lock lock(backend_.mainloop());
    stopAllLocked();
}

void PulseOutputDevice::stopAllLocked() {
    // The list is emptied first, so none of the streams being stopped is still found as a client.
    const std::vector<Client> clients = std::exchange(clients_, {});
    for (const Client &client : clients)
        client.stream->stop(false);
}

bool PulseOutputDevice::isRunning(const void *context) const {
    ThreadedMainloop::Lock lock(backend_.mainloop());
    const auto stream = streamOf(context);
    return stream && stream->isRunning();
}

// Runs from the backend's sink callbacks on the loop's thread, which holds the loop's lock as
// `stopAllLocked` needs. Every element from 0 to the new channel count is compared, and one past
// the old count counts as changed. Going from 2 to 3 channels lists element 3, and element 0 too
// if the loudest changed.
PulseOutputDevice::Changes PulseOutputDevice::update(const Sink &sink) {
    const DeviceFormat format = DeviceFormatOfSink(sink.spec, sink.map);
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        changes.format = format != format_;
        for (AudioObjectPropertyElement element = 0; element <= sink.volume.channels; ++element) {
            if (element > sink_.volume.channels ||
                VolumeOfElement(sink.volume, element) != VolumeOfElement(sink_.volume, element))
                changes.volumes.push_back(element);
        }
        changes.mute = sink.muted != sink_.muted;
    }
    // Stopped before the new format shows, so that no client sees it while the old one plays.
    if (changes.format)
        stopAllLocked();
    std::lock_guard lock(mutex_);
    sink_ = sink;
    format_ = format;
    return changes;
}

std::vector<AudioObjectPropertyElement> PulseOutputDevice::volumeElements() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectPropertyElement> elements;
    // A stereo sink has the elements {0, 1, 2}, with 0 standing for the loudest channel.
    for (AudioObjectPropertyElement element = 0; element <= sink_.volume.channels; ++element)
        elements.push_back(element);
    return elements;
}

OSStatus PulseOutputDevice::volume(AudioObjectPropertyElement element, Float32 *outScalar) const {
    std::lock_guard lock(mutex_);
    if (element > sink_.volume.channels)
        return kAudioHardwareUnknownPropertyError;
    *outScalar = static_cast<Float32>(static_cast<double>(VolumeOfElement(sink_.volume, element)) / PA_VOLUME_NORM);
    return kAudioHardwareNoError;
}

OSStatus PulseOutputDevice::setVolume(AudioObjectPropertyElement element, Float32 scalar) {
    if (std::isnan(scalar))
        return kAudioHardwareIllegalOperationError;
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait for the server needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    pa_cvolume volume;
    {
        std::lock_guard sinkLock(mutex_);
        if (element > sink_.volume.channels)
            return kAudioHardwareUnknownPropertyError;
        volume = sink_.volume;
    }
    // Scaling keeps the balance between channels: {32768, 65536} set to 0.5 becomes {16384,
    // 32768}.
    if (element == 0)
        pa_cvolume_scale(&volume, VolumeOfScalar(scalar));
    else
        volume.values[element - 1] = VolumeOfScalar(scalar);
    // The lambda reads `volume` by reference, which holds because `changeSink` makes the request
    // before returning. The cached volume changes only when the refreshed sink is applied.
    return backend_.changeSink(index_, "pa_context_set_sink_volume_by_index",
                               [&](pa_context *context, pa_context_success_cb_t answered, void *userdata) {
                                   return pa_context_set_sink_volume_by_index(context, index_, &volume, answered,
                                                                              userdata);
                               });
}

OSStatus PulseOutputDevice::mute(AudioObjectPropertyElement element, bool *outMuted) const {
    if (element != 0)
        return kAudioHardwareUnknownPropertyError;
    std::lock_guard lock(mutex_);
    *outMuted = sink_.muted;
    return kAudioHardwareNoError;
}

OSStatus PulseOutputDevice::setMute(AudioObjectPropertyElement element, bool muted) {
    // Mute exists only on element 0, for the whole sink.
    if (element != 0)
        return kAudioHardwareUnknownPropertyError;
    const ThreadedMainloop &loop = backend_.mainloop();
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    return backend_.changeSink(index_, "pa_context_set_sink_mute_by_index",
                               [&](pa_context *context, pa_context_success_cb_t answered, void *userdata) {
                                   return pa_context_set_sink_mute_by_index(context, index_, muted ? 1 : 0, answered,
                                                                            userdata);
                               });
}

void PulseOutputDevice::markGone() {
    // Set by the backend when the sink or the connection goes; `start` then refuses with a
    // bad-device error.
    gone_ = true;
}

OSStatus PulseOutputDevice::pause(const void *context) {
    return cork(context, true);
}

OSStatus PulseOutputDevice::resume(const void *context) {
    return cork(context, false);
}

OSStatus PulseOutputDevice::cork(const void *context, bool corked) {
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait for the server needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    const auto stream = streamOf(context);
    // Without a stream for the context, there is nothing to pause or resume.
    return stream ? stream->cork(corked) : kAudioHardwareNotRunningError;
}

OSStatus PulseOutputDevice::flush(const void *context) {
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait for the server needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    const auto stream = streamOf(context);
    return stream ? stream->flush() : kAudioHardwareNotRunningError;
}

std::optional<UInt64> PulseOutputDevice::playedHostTime(const void *context) {
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait for the server needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return std::nullopt;
    ThreadedMainloop::Lock lock(loop);
    const auto stream = streamOf(context);
    // No stream for the context and a call on the loop's thread both give no time.
    return stream ? stream->playedHostTime() : std::nullopt;
}

} // namespace coreaudio::pulse
