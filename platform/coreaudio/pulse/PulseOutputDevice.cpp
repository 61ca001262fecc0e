#include "platform/coreaudio/pulse/PulseOutputDevice.h"

#include "platform/coreaudio/pulse/Failure.h"
#include "platform/coreaudio/pulse/Operation.h"
#include "platform/coreaudio/pulse/PulseDeviceBackend.h"
#include "platform/coreaudio/pulse/SinkFormat.h"
#include "platform/log/Logger.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace coreaudio::pulse {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(2);
// Far more than the stream holds (its target length and the sink's latency); a stream that stalls
// (a suspended sink) is cut off then.
constexpr auto kDrainTimeout = std::chrono::seconds(1);
constexpr auto kCorkTimeout = std::chrono::seconds(1);
constexpr auto kTimingTimeout = std::chrono::milliseconds(100);

// The stream's sample spec: float at the sink's rate and channels, so that the server converts at
// most the sample format of a sink that is not float.
pa_sample_spec StreamSpec(const pa_sample_spec &sink) {
    return pa_sample_spec{PA_SAMPLE_FLOAT32LE, sink.rate, sink.channels};
}

UInt32 Frames(pa_usec_t duration, const pa_sample_spec &spec) {
    return static_cast<UInt32>(duration * spec.rate / PA_USEC_PER_SEC);
}

std::uint32_t Bytes(pa_usec_t duration, const pa_sample_spec &spec) {
    return static_cast<std::uint32_t>(pa_usec_to_bytes(duration, &spec));
}

// Element 0 is the loudest channel, element k channel k; 0 for an element the volume has not.
pa_volume_t VolumeOfElement(const pa_cvolume &volume, AudioObjectPropertyElement element) {
    if (element == 0)
        return pa_cvolume_max(&volume);
    return element <= volume.channels ? volume.values[element - 1] : PA_VOLUME_MUTED;
}

// The scalar, taken within 0...1, as a volume of the server's, rounded.
pa_volume_t VolumeOfScalar(Float32 scalar) {
    return static_cast<pa_volume_t>(std::lround(std::clamp<double>(scalar, 0, 1) * PA_VOLUME_NORM));
}

} // namespace

pa_buffer_attr PulseOutputDevice::bufferAttributes(const pa_sample_spec &spec) {
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = Bytes(kTargetLength, spec);
    attributes.prebuf = Bytes(kStartLength, spec);
    attributes.minreq = Bytes(kMinimumRequest, spec);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

PulseOutputDevice::PulseOutputDevice(PulseDeviceBackend &backend, Sink sink)
    : backend_(backend), index_(sink.index), sink_(std::move(sink)),
      format_(DeviceFormatOfSink(sink_.spec, sink_.map)) {}

PulseOutputDevice::~PulseOutputDevice() {
    stop();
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

OSStatus PulseOutputDevice::setNominalSampleRate(Float64 rate) {
    return rate == nominalSampleRate() ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

std::vector<AudioValueRange> PulseOutputDevice::availableNominalSampleRates() const {
    const Float64 rate = nominalSampleRate();
    return {AudioValueRange{rate, rate}};
}

UInt32 PulseOutputDevice::bufferFrameSize() const {
    std::lock_guard lock(mutex_);
    return Frames(kMinimumRequest, sink_.spec);
}

UInt32 PulseOutputDevice::latency() const {
    std::lock_guard lock(mutex_);
    return Frames(kTargetLength, sink_.spec);
}

OSStatus PulseOutputDevice::start(DeviceRenderProcedure procedure, void *context) {
    if (procedure == nullptr)
        return kAudio_ParamError;
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait below needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    if (stream_)
        return kAudioHardwareIllegalOperationError;
    const Context *connection = backend_.readyContext();
    if (gone_ || connection == nullptr)
        return kAudioHardwareBadDeviceError;
    Sink sink;
    {
        std::lock_guard sinkLock(mutex_);
        sink = sink_;
    }
    const pa_sample_spec spec = StreamSpec(sink.spec);
    renderer_ =
        std::make_unique<StreamRenderer>(procedure, context, spec.channels, spec.rate, Frames(kStartLength, spec));
    stream_ = Stream::make(*connection, "Lyrafon", spec, sink.map);
    if (!stream_) {
        renderer_.reset();
        return kAudioHardwareUnspecifiedError;
    }
    pa_stream_set_state_callback(stream_->get(), streamStateChanged, this);
    pa_stream_set_write_callback(stream_->get(), streamWriteRequested, this);
    pa_stream_set_underflow_callback(stream_->get(), streamUnderflowed, this);

    const pa_buffer_attr attributes = bufferAttributes(spec);
    pa_cvolume volume;
    pa_cvolume_reset(&volume, spec.channels);
    if (!stream_->connectPlayback(sink.name.c_str(), attributes, kStreamFlags, volume)) {
        stopLocked();
        return kAudioHardwareUnspecifiedError;
    }

    // Until the stream is ready, failed, or stopped meanwhile because its sink went away.
    loop.waitFor([&] { return !stream_ || stream_->state() != PA_STREAM_CREATING; }, kStartTimeout);
    if (stream_ && stream_->state() == PA_STREAM_READY) {
        const pa_buffer_attr *set = pa_stream_get_buffer_attr(stream_->get());
        targetFrames_ = (set ? set->tlength : attributes.tlength) / pa_frame_size(&spec);
        running_.store(true, std::memory_order_release);
        return kAudioHardwareNoError;
    }
    // The connection may have gone meanwhile, and its context with it.
    connection = backend_.readyContext();
    const int error = !stream_ || !connection                  ? PA_ERR_NOENTITY
                      : stream_->state() == PA_STREAM_CREATING ? PA_ERR_TIMEOUT
                                                               : connection->error();
    LogFailure("pa_stream_connect_playback", error);
    stopLocked();
    return gone_ || error == PA_ERR_NOENTITY ? kAudioHardwareBadDeviceError : kAudioHardwareUnspecifiedError;
}

OSStatus PulseOutputDevice::stop() {
    return stop(false);
}

OSStatus PulseOutputDevice::stopAfterPlayingOut() {
    return stop(true);
}

OSStatus PulseOutputDevice::stop(bool playOut) {
    const ThreadedMainloop &loop = backend_.mainloop();
    ThreadedMainloop::Lock lock(loop);
    running_.store(false, std::memory_order_release);
    // The loop's own thread stops streams whose sink or connection is gone: nothing to play out.
    if (playOut && stream_ && !loop.inLoopThread())
        playOutLocked();
    stopLocked();
    return kAudioHardwareNoError;
}

// What was rendered is heard before the stream goes, as a device plays out the cycle it was given:
// a graph rebuilt between two tracks must not cut the first one's last 200 ms. No cycle runs from here on.
void PulseOutputDevice::playOutLocked() {
    pa_stream_set_write_callback(stream_->get(), nullptr, nullptr);
    // Nor a request that waits for the server's timing.
    renderer_->paused();
    // Played out, the stream runs dry on purpose.
    pa_stream_set_underflow_callback(stream_->get(), nullptr, nullptr);
    const Context *connection = backend_.readyContext();
    if (stream_->state() != PA_STREAM_READY || connection == nullptr)
        return;
    // A corked stream would never drain; the server takes the requests in order.
    if (corked_) {
        corked_ = false;
        Operation uncork(pa_stream_cork(stream_->get(), 0, nullptr, nullptr), "pa_stream_cork", connection->get());
    }
    Operation drain(pa_stream_drain(stream_->get(), streamDrained, this), "pa_stream_drain", connection->get());
    if (drain)
        backend_.mainloop().waitFor([&] { return !stream_ || drain.state() != PA_OPERATION_RUNNING; }, kDrainTimeout);
}

void PulseOutputDevice::streamDrained(pa_stream *, int, void *userdata) noexcept {
    static_cast<PulseOutputDevice *>(userdata)->backend_.mainloop().signal();
}

void PulseOutputDevice::stopLocked() {
    running_.store(false, std::memory_order_release);
    stream_.reset();
    renderer_.reset();
    corked_ = false;
    writtenAtUnderflow_ = 0;
    // A start waiting for the stream learns that it is gone.
    backend_.mainloop().signal();
}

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
        stopLocked();
    std::lock_guard lock(mutex_);
    sink_ = sink;
    format_ = format;
    return changes;
}

std::vector<AudioObjectPropertyElement> PulseOutputDevice::volumeElements() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioObjectPropertyElement> elements;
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
    if (element == 0)
        pa_cvolume_scale(&volume, VolumeOfScalar(scalar));
    else
        volume.values[element - 1] = VolumeOfScalar(scalar);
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
    gone_ = true;
}

void PulseOutputDevice::streamStateChanged(pa_stream *stream, void *userdata) noexcept {
    auto &device = *static_cast<PulseOutputDevice *>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    device.backend_.mainloop().signal();
    if ((state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) || !device.running_.load())
        return;
    device.running_.store(false, std::memory_order_release);
    try {
        oslog::Logger::defaultLog().error("Error playing on sink %{public}s: %{public}s", device.uid(),
                                          pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        device.backend_.streamFailed(device);
    } catch (...) {
        // Nothing to report it to: the backend learns of a gone sink from the server as well.
    }
}

OSStatus PulseOutputDevice::pause() {
    return cork(true);
}

OSStatus PulseOutputDevice::resume() {
    return cork(false);
}

OSStatus PulseOutputDevice::cork(bool corked) {
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait for the server needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return kAudioHardwareIllegalOperationError;
    ThreadedMainloop::Lock lock(loop);
    const Context *connection = backend_.readyContext();
    if (!running_.load(std::memory_order_acquire) || !stream_ || stream_->state() != PA_STREAM_READY ||
        connection == nullptr)
        return kAudioHardwareNotRunningError;
    if (corked_ == corked)
        return kAudioHardwareNoError;
    // From here on no cycle runs, not even for a request that the server made before it heard of the cork.
    corked_ = corked;
    Operation operation(pa_stream_cork(stream_->get(), corked ? 1 : 0, streamCorked, this), "pa_stream_cork",
                        connection->get());
    if (!operation) {
        corked_ = !corked;
        return kAudioHardwareUnspecifiedError;
    }
    if (corked)
        renderer_->paused();
    loop.waitFor([&] { return !stream_ || operation.state() != PA_OPERATION_RUNNING; }, kCorkTimeout);
    // Stopped meanwhile.
    if (!stream_)
        return kAudioHardwareNotRunningError;
    // What the server asked for while the stream was corked, once it has told the timing it plays on with.
    if (!corked) {
        renderer_->resumed();
        const std::size_t writable = pa_stream_writable_size(stream_->get());
        if (writable != static_cast<std::size_t>(-1) && writable > 0)
            renderer_->writeRequested(stream_->get(), writable);
    }
    return kAudioHardwareNoError;
}

void PulseOutputDevice::streamCorked(pa_stream *, int, void *userdata) noexcept {
    static_cast<PulseOutputDevice *>(userdata)->backend_.mainloop().signal();
}

std::optional<UInt64> PulseOutputDevice::playedHostTime() {
    const ThreadedMainloop &loop = backend_.mainloop();
    // The wait for the server needs the loop's thread running callbacks.
    if (loop.inLoopThread())
        return std::nullopt;
    ThreadedMainloop::Lock lock(loop);
    const Context *connection = backend_.readyContext();
    if (!running_.load(std::memory_order_acquire) || corked_ || !stream_ || !renderer_ ||
        stream_->state() != PA_STREAM_READY || connection == nullptr)
        return std::nullopt;
    Operation update(pa_stream_update_timing_info(stream_->get(), streamTimingUpdated, this),
                     "pa_stream_update_timing_info", connection->get());
    if (!update)
        return std::nullopt;
    loop.waitFor([&] { return !stream_ || update.state() != PA_OPERATION_RUNNING; }, kTimingTimeout);
    // Too late to wait for: its answer no longer calls back into the device.
    if (update.state() == PA_OPERATION_RUNNING)
        update.cancel();
    if (!stream_ || !renderer_ || update.state() != PA_OPERATION_DONE)
        return std::nullopt;
    // Reckoned as the time stamps were, so that a device that keeps up with them plays now what they
    // stamped now.
    const auto heard = renderer_->heardFrame(stream_->get());
    if (!heard)
        return std::nullopt;
    return renderer_->stampedHostTime(*heard);
}

void PulseOutputDevice::streamTimingUpdated(pa_stream *, int, void *userdata) noexcept {
    static_cast<PulseOutputDevice *>(userdata)->backend_.mainloop().signal();
}

void PulseOutputDevice::streamUnderflowed(pa_stream *stream, void *userdata) noexcept {
    auto &device = *static_cast<PulseOutputDevice *>(userdata);
    // Before a stream was first filled to its target length, and before it was filled again after it ran
    // dry, it was starting: running dry then is no overload of audio that flowed. Where it ran dry is the
    // server's word: a request answered late has often been written by the time this is heard of.
    const std::int64_t index = pa_stream_get_underflow_index(stream);
    const UInt64 dryAt = index >= 0 ? static_cast<UInt64>(index) / pa_frame_size(pa_stream_get_sample_spec(stream))
                         : device.renderer_ ? device.renderer_->framesWritten()
                                            : 0;
    const bool flowed = dryAt >= device.writtenAtUnderflow_ + device.targetFrames_;
    device.writtenAtUnderflow_ = dryAt;
    if (!flowed)
        return;
    try {
        device.backend_.streamUnderflowed(device);
    } catch (...) {
        // Out of memory: this overload goes unreported.
    }
}

void PulseOutputDevice::streamWriteRequested(pa_stream *stream, std::size_t bytes, void *userdata) noexcept {
    auto &device = *static_cast<PulseOutputDevice *>(userdata);
    if (device.renderer_ && !device.corked_)
        device.renderer_->writeRequested(stream, bytes);
}

} // namespace coreaudio::pulse
