#include "platform/coreaudio/pulse/PlaybackStream.h"

#include "platform/coreaudio/pulse/Failure.h"
#include "platform/coreaudio/pulse/Operation.h"
#include "platform/coreaudio/pulse/PulseDeviceBackend.h"
#include "platform/coreaudio/pulse/PulseOutputDevice.h"
#include "platform/log/Logger.h"

#include <pulse/error.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

namespace coreaudio::pulse {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(2);
// Far more than the stream holds (its target length and the sink's latency); a stream that stalls
// (a suspended sink) is cut off then.
constexpr auto kDrainTimeout = std::chrono::seconds(1);
constexpr auto kCorkTimeout = std::chrono::seconds(1);
constexpr auto kTimingTimeout = std::chrono::milliseconds(100);

UInt32 Frames(pa_usec_t duration, const pa_sample_spec &spec) {
    return static_cast<UInt32>(duration * spec.rate / PA_USEC_PER_SEC);
}

// With the loop's lock held, off its thread: waits at most the timeout for the server's answer to an
// operation given the stream as its callback's data, or for the stream to be stopped meanwhile. An answer
// still to come is cancelled then: the stream may be freed before a server that stalls (or that answers a
// drain only once the stream has played out) gets round to it. Answers whether the answer came.
bool AwaitAnswer(const ThreadedMainloop &loop, Operation &operation, const std::unique_ptr<Stream> &stream,
                 std::chrono::milliseconds timeout) {
    loop.waitFor([&] { return !stream || operation.state() != PA_OPERATION_RUNNING; }, timeout);
    if (operation.state() == PA_OPERATION_RUNNING)
        operation.cancel();
    return operation.state() == PA_OPERATION_DONE;
}

} // namespace

PlaybackStream::PlaybackStream(PulseDeviceBackend &backend, const PulseOutputDevice &device,
                               std::atomic<unsigned> &running)
    : backend_(backend), device_(device), runningStreams_(running) {}

PlaybackStream::~PlaybackStream() {
    stop(false);
}

void PlaybackStream::setRunning(bool running) noexcept {
    if (running_ == running)
        return;
    running_ = running;
    if (running)
        runningStreams_.fetch_add(1, std::memory_order_acq_rel);
    else
        runningStreams_.fetch_sub(1, std::memory_order_acq_rel);
}

OSStatus PlaybackStream::start(const char *sink, const pa_sample_spec &sinkSpec, const pa_channel_map &map,
                               DeviceRenderProcedure procedure, void *context) {
    const Context *connection = backend_.readyContext();
    if (connection == nullptr)
        return kAudioHardwareBadDeviceError;
    // Float at the sink's rate and channels, so that the server converts at most the sample format of a
    // sink that is not float.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sinkSpec.rate, sinkSpec.channels};
    renderer_ = std::make_unique<StreamRenderer>(procedure, context, spec.channels, spec.rate,
                                                 Frames(PulseOutputDevice::kStartLength, spec));
    stream_ = Stream::make(*connection, "Lyrafon", spec, map);
    if (!stream_) {
        renderer_.reset();
        return kAudioHardwareUnspecifiedError;
    }
    pa_stream_set_state_callback(stream_->get(), stateChanged, this);
    pa_stream_set_write_callback(stream_->get(), writeRequested, this);
    pa_stream_set_underflow_callback(stream_->get(), underflowed, this);

    const pa_buffer_attr attributes = PulseOutputDevice::bufferAttributes(spec);
    pa_cvolume volume;
    pa_cvolume_reset(&volume, spec.channels);
    if (!stream_->connectPlayback(sink, attributes, PulseOutputDevice::kStreamFlags, volume)) {
        stop(false);
        return kAudioHardwareUnspecifiedError;
    }

    // Until the stream is ready, failed, or stopped meanwhile because its sink went away.
    const ThreadedMainloop &loop = backend_.mainloop();
    loop.waitFor([&] { return !stream_ || stream_->state() != PA_STREAM_CREATING; }, kStartTimeout);
    if (stream_ && stream_->state() == PA_STREAM_READY) {
        const pa_buffer_attr *set = pa_stream_get_buffer_attr(stream_->get());
        targetFrames_ = (set ? set->tlength : attributes.tlength) / pa_frame_size(&spec);
        setRunning(true);
        return kAudioHardwareNoError;
    }
    // The connection may have gone meanwhile, and its context with it.
    connection = backend_.readyContext();
    const int error = !stream_ || !connection                  ? PA_ERR_NOENTITY
                      : stream_->state() == PA_STREAM_CREATING ? PA_ERR_TIMEOUT
                                                               : connection->error();
    LogFailure("pa_stream_connect_playback", error);
    stop(false);
    return error == PA_ERR_NOENTITY ? kAudioHardwareBadDeviceError : kAudioHardwareUnspecifiedError;
}

void PlaybackStream::stop(bool playOut) {
    setRunning(false);
    // The loop's own thread stops streams whose sink or connection is gone: nothing to play out.
    if (playOut && stream_ && !backend_.mainloop().inLoopThread())
        this->playOut();
    stream_.reset();
    renderer_.reset();
    corked_ = false;
    writtenAtUnderflow_ = 0;
    // A start, a cork or a wait for the timing learns that the stream is gone.
    backend_.mainloop().signal();
}

// What was rendered is heard before the stream goes, as a device plays out the cycle it was given:
// a graph rebuilt between two tracks must not cut the first one's last 200 ms. No cycle runs from here on.
void PlaybackStream::playOut() {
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
    Operation drain(pa_stream_drain(stream_->get(), answered, this), "pa_stream_drain", connection->get());
    if (drain)
        AwaitAnswer(backend_.mainloop(), drain, stream_, kDrainTimeout);
}

OSStatus PlaybackStream::cork(bool corked) {
    const Context *connection = backend_.readyContext();
    if (!running_ || !stream_ || stream_->state() != PA_STREAM_READY || connection == nullptr)
        return kAudioHardwareNotRunningError;
    if (corked_ == corked)
        return kAudioHardwareNoError;
    // From here on no cycle runs, not even for a request that the server made before it heard of the cork.
    corked_ = corked;
    Operation operation(pa_stream_cork(stream_->get(), corked ? 1 : 0, answered, this), "pa_stream_cork",
                        connection->get());
    if (!operation) {
        corked_ = !corked;
        return kAudioHardwareUnspecifiedError;
    }
    if (corked)
        renderer_->paused();
    AwaitAnswer(backend_.mainloop(), operation, stream_, kCorkTimeout);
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

OSStatus PlaybackStream::flush() {
    const Context *connection = backend_.readyContext();
    if (!running_ || !stream_ || stream_->state() != PA_STREAM_READY || connection == nullptr)
        return kAudioHardwareNotRunningError;
    // A stream that plays on would run dry, or play on from what it is given meanwhile.
    if (!corked_)
        return kAudioHardwareIllegalOperationError;
    Operation flush(pa_stream_flush(stream_->get(), answered, this), "pa_stream_flush", connection->get());
    if (!flush)
        return kAudioHardwareUnspecifiedError;
    const bool flushed = AwaitAnswer(backend_.mainloop(), flush, stream_, kCorkTimeout);
    if (!stream_)
        return kAudioHardwareNotRunningError;
    if (!flushed)
        return kAudioHardwareUnspecifiedError;
    Operation update(pa_stream_update_timing_info(stream_->get(), answered, this), "pa_stream_update_timing_info",
                     connection->get());
    if (update)
        AwaitAnswer(backend_.mainloop(), update, stream_, kTimingTimeout);
    if (!stream_)
        return kAudioHardwareNotRunningError;
    // Untold, the timing from before the flush is the best guess: a corked stream is not read.
    renderer_->flushed(stream_->get());
    // Empty again, the stream starts as a new one does: running dry before it is filled is no overload.
    writtenAtUnderflow_ = renderer_->framesWritten();
    return kAudioHardwareNoError;
}

std::optional<UInt64> PlaybackStream::playedHostTime() {
    const Context *connection = backend_.readyContext();
    if (!running_ || corked_ || !stream_ || !renderer_ || stream_->state() != PA_STREAM_READY || connection == nullptr)
        return std::nullopt;
    Operation update(pa_stream_update_timing_info(stream_->get(), answered, this), "pa_stream_update_timing_info",
                     connection->get());
    if (!update)
        return std::nullopt;
    if (!AwaitAnswer(backend_.mainloop(), update, stream_, kTimingTimeout) || !stream_ || !renderer_)
        return std::nullopt;
    // Reckoned as the time stamps were, so that a device that keeps up with them plays now what they
    // stamped now.
    const auto heard = renderer_->heardFrame(stream_->get());
    if (!heard)
        return std::nullopt;
    return renderer_->stampedHostTime(*heard);
}

void PlaybackStream::answered(pa_stream *, int, void *userdata) noexcept {
    static_cast<PlaybackStream *>(userdata)->backend_.mainloop().signal();
}

void PlaybackStream::stateChanged(pa_stream *stream, void *userdata) noexcept {
    auto &self = *static_cast<PlaybackStream *>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    self.backend_.mainloop().signal();
    if ((state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) || !self.running_)
        return;
    self.setRunning(false);
    try {
        oslog::Logger::defaultLog().error("Error playing on sink %{public}s: %{public}s", self.device_.uid(),
                                          pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        self.backend_.streamFailed(self.device_);
    } catch (...) {
        // Nothing to report it to: the backend learns of a gone sink from the server as well.
    }
}

void PlaybackStream::underflowed(pa_stream *stream, void *userdata) noexcept {
    auto &self = *static_cast<PlaybackStream *>(userdata);
    // Before a stream was first filled to its target length, and before it was filled again after it ran
    // dry, it was starting: running dry then is no overload of audio that flowed. Where it ran dry is the
    // server's word: a request answered late has often been written by the time this is heard of.
    const std::int64_t index = pa_stream_get_underflow_index(stream);
    const UInt64 dryAt = !self.renderer_ ? 0
                         : index >= 0    ? self.renderer_->frameOfIndex(index)
                                         : self.renderer_->framesWritten();
    const bool flowed = dryAt >= self.writtenAtUnderflow_ + self.targetFrames_;
    self.writtenAtUnderflow_ = dryAt;
    if (!flowed)
        return;
    try {
        self.backend_.streamUnderflowed(self.device_);
    } catch (...) {
        // Out of memory: this overload goes unreported.
    }
}

void PlaybackStream::writeRequested(pa_stream *stream, std::size_t bytes, void *userdata) noexcept {
    auto &self = *static_cast<PlaybackStream *>(userdata);
    if (self.renderer_ && !self.corked_)
        self.renderer_->writeRequested(stream, bytes);
}

} // namespace coreaudio::pulse
