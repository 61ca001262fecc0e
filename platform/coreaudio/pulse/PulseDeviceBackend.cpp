#include "platform/coreaudio/pulse/PulseDeviceBackend.h"

#include "platform/coreaudio/pulse/Failure.h"
#include "platform/coreaudio/pulse/Operation.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <pulse/def.h>
#include <pulse/error.h>
#include <unistd.h>

namespace coreaudio::pulse {

namespace {

constexpr char kClientName[] = "Lyrafon";
constexpr auto kFirstListingTimeout = std::chrono::seconds(2);
constexpr std::chrono::milliseconds kFirstReconnectionDelay{100};
constexpr std::chrono::milliseconds kLongestReconnectionDelay{2000};
constexpr auto kSinkChangeTimeout = std::chrono::seconds(5);

PulseOutputDevice::Sink SinkOf(const pa_sink_info &info) {
    std::string name = info.name ? info.name : "";
    std::string description = info.description ? info.description : name;
    return {info.index,       std::move(name), std::move(description), info.sample_spec,
            info.channel_map, info.volume,     info.mute != 0};
}

// What the server answered to a change of a sink.
struct SinkChangeAnswer {
    const ThreadedMainloop &loop;
    bool received = false;
    bool succeeded = false;
};

void SinkChangeAnswered(pa_context *, int success, void *userdata) noexcept {
    auto &answer = *static_cast<SinkChangeAnswer *>(userdata);
    answer.received = true;
    answer.succeeded = success != 0;
    answer.loop.signal();
}

ThreadedMainloop *ProcessLoop = nullptr;
pid_t LoopProcess = 0;

// Ends the main loop's thread before the process's static objects go, so that no callback runs into
// them; a forked child, which has no such thread, leaves it alone.
void StopAtExit() noexcept {
    if (::getpid() == LoopProcess)
        ProcessLoop->stopThread();
}

} // namespace

void PulseDeviceBackend::start(AudioDeviceRegistry &registry) {
    auto loop = ThreadedMainloop::make();
    if (!loop)
        return;
    // Never destroyed, as the registry it serves: its devices live there until the process ends.
    auto *backend = new PulseDeviceBackend(registry, std::move(loop));
    ProcessLoop = backend->loop_.get();
    LoopProcess = ::getpid();
    // Made before the handler is registered, so that it is destroyed after the handler ran.
    oslog::Logger::defaultLog();
    std::atexit(StopAtExit);

    ThreadedMainloop::Lock lock(*backend->loop_);
    backend->connect(PA_CONTEXT_NOAUTOSPAWN);
    backend->loop_->waitFor([backend] { return backend->firstAttemptOver_; }, kFirstListingTimeout);
}

PulseDeviceBackend::PulseDeviceBackend(AudioDeviceRegistry &registry, std::unique_ptr<ThreadedMainloop> loop)
    : registry_(registry), loop_(std::move(loop)), reconnectionDelay_(kFirstReconnectionDelay) {}

const Context *PulseDeviceBackend::readyContext() const noexcept {
    return context_ && context_->state() == PA_CONTEXT_READY ? context_.get() : nullptr;
}

void PulseDeviceBackend::connect(pa_context_flags_t flags) {
    listed_ = false;
    listing_.clear();
    requestedSinks_.clear();
    failedStreams_.clear();
    context_ = Context::make(*loop_, kClientName);
    if (!context_) {
        connectionFailed(PA_ERR_INTERNAL);
        return;
    }
    pa_context_set_state_callback(context_->get(), contextStateChanged, this);
    pa_context_set_subscribe_callback(context_->get(), subscriptionEvent, this);
    // A context waiting for a server can wait for ever where libpulse has no bus to learn of one
    // on: unless it is connected by then, the next attempt follows after the delay.
    if (flags & PA_CONTEXT_NOFAIL)
        scheduleAttempt();
    if (const int error = context_->connect(flags))
        connectionFailed(error);
}

void PulseDeviceBackend::scheduleAttempt() {
    if (reconnection_)
        return;
    reconnection_ = std::make_unique<TimeEvent>(loop_->api(), reconnectionDelay_, reconnect, this);
    reconnectionDelay_ = std::min(reconnectionDelay_ * 2, kLongestReconnectionDelay);
}

// The connection failed or was refused: its devices go, and a new context waits for a server.
void PulseDeviceBackend::connectionFailed(int error) {
    firstAttemptOver_ = true;
    loop_->signal();
    // Failed again while waiting for a server (which has no devices), or twice: from its callback
    // and from its call.
    if (reconnection_)
        return;
    if (!failureLogged_) {
        LogFailure("pa_context_connect", error);
        failureLogged_ = true;
    }
    listed_ = false;
    listing_.clear();
    requestedSinks_.clear();
    failedStreams_.clear();
    // The default goes last, so that the default output changes once, to none.
    auto devices = std::exchange(devices_, {});
    const AudioObjectID defaultDevice = registry_.defaultOutputDevice();
    std::vector<std::shared_ptr<PulseOutputDevice>> removed;
    for (auto &[index, device] : devices)
        removed.push_back(std::move(device));
    std::stable_partition(removed.begin(), removed.end(),
                          [&](const auto &device) { return device->objectID() != defaultDevice; });
    for (const auto &device : removed) {
        device->markGone();
        registry_.removeDevice(device->objectID());
    }
    scheduleAttempt();
}

void PulseDeviceBackend::reconnect(void *userdata) noexcept {
    auto &backend = *static_cast<PulseDeviceBackend *>(userdata);
    try {
        backend.reconnection_.reset();
        switch (backend.context_ ? backend.context_->state() : PA_CONTEXT_FAILED) {
        case PA_CONTEXT_READY: return;
        // Connected, and still introducing itself.
        case PA_CONTEXT_AUTHORIZING:
        case PA_CONTEXT_SETTING_NAME: backend.scheduleAttempt(); return;
        default: break;
        }
        // A server that is not there yet is waited for where libpulse can (its name appearing on
        // D-Bus), and asked for again after the delay.
        backend.connect(static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL));
    } catch (...) {
        // Out of memory: nothing more can be tried.
    }
}

void PulseDeviceBackend::contextStateChanged(pa_context *context, void *userdata) noexcept {
    auto &backend = *static_cast<PulseDeviceBackend *>(userdata);
    try {
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            backend.failureLogged_ = false;
            backend.reconnection_.reset();
            backend.reconnectionDelay_ = kFirstReconnectionDelay;
            const auto mask =
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
            Operation subscription(pa_context_subscribe(context, mask, nullptr, nullptr), "pa_context_subscribe",
                                   context);
            Operation server(pa_context_get_server_info(context, serverInfoReceived, &backend),
                             "pa_context_get_server_info", context);
            Operation sinks(pa_context_get_sink_info_list(context, listedSink, &backend),
                            "pa_context_get_sink_info_list", context);
            if (!sinks)
                backend.publishListing();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: backend.connectionFailed(pa_context_errno(context)); break;
        default: break;
        }
    } catch (...) {
        // Out of memory: the devices stay as they were.
    }
    backend.loop_->signal();
}

void PulseDeviceBackend::subscriptionEvent(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index,
                                           void *userdata) noexcept {
    auto &backend = *static_cast<PulseDeviceBackend *>(userdata);
    try {
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        // New, changed and removed sinks alike are asked for, so that every change applies in the
        // order the server made it (a default that moves before its old sink goes, for one).
        case PA_SUBSCRIPTION_EVENT_SINK: backend.requestSink(index); break;
        case PA_SUBSCRIPTION_EVENT_SERVER: {
            Operation server(pa_context_get_server_info(context, serverInfoReceived, &backend),
                             "pa_context_get_server_info", context);
            break;
        }
        default: break;
        }
    } catch (...) {
        // Out of memory: this change is missed.
    }
}

void PulseDeviceBackend::requestSink(std::uint32_t index) {
    Operation request(pa_context_get_sink_info_by_index(context_->get(), index, requestedSink, this),
                      "pa_context_get_sink_info_by_index", context_->get());
    if (request)
        requestedSinks_.push_back(index);
}

OSStatus PulseDeviceBackend::changeSink(std::uint32_t index, const char *call, const SinkRequest &request) {
    const Context *connection = readyContext();
    if (connection == nullptr)
        return kAudioHardwareNotReadyError;
    SinkChangeAnswer answer{*loop_};
    Operation change(request(connection->get(), SinkChangeAnswered, &answer), call, connection->get());
    if (!change)
        return kAudioHardwareUnspecifiedError;
    // The sink is asked for at once, in the same order as the sinks the server tells of: the server
    // answers requests in turn, so it describes the sink as changed (or as it stayed), and its answer
    // applies even after the wait gave up.
    Operation refresh(pa_context_get_sink_info_by_index(connection->get(), index, requestedSink, this),
                      "pa_context_get_sink_info_by_index", connection->get());
    if (refresh)
        requestedSinks_.push_back(index);
    // A connection that fails meanwhile cancels both, without an answer.
    loop_->waitFor(
        [&] {
            return (answer.received || change.state() != PA_OPERATION_RUNNING) &&
                   refresh.state() != PA_OPERATION_RUNNING;
        },
        kSinkChangeTimeout);
    if (!answer.received) {
        if (change.state() != PA_OPERATION_RUNNING)
            return kAudioHardwareBadDeviceError;
        // No answer may come later for an answer that is gone.
        change.cancel();
        return kAudioHardwareNotReadyError;
    }
    if (!answer.succeeded) {
        connection = readyContext();
        const int error = connection ? connection->error() : PA_ERR_CONNECTIONTERMINATED;
        LogFailure(call, error);
        return error == PA_ERR_NOENTITY || !connection ? kAudioHardwareBadDeviceError : kAudioHardwareUnspecifiedError;
    }
    if (!refresh)
        return kAudioHardwareUnspecifiedError;
    return refresh.state() == PA_OPERATION_RUNNING ? kAudioHardwareNotReadyError : kAudioHardwareNoError;
}

void PulseDeviceBackend::serverInfoReceived(pa_context *, const pa_server_info *info, void *userdata) noexcept {
    auto &backend = *static_cast<PulseDeviceBackend *>(userdata);
    try {
        if (info)
            backend.applyDefaultSink(info->default_sink_name ? info->default_sink_name : "");
    } catch (...) {
        // Out of memory: the default stays as it was.
    }
}

void PulseDeviceBackend::listedSink(pa_context *context, const pa_sink_info *info, int eol, void *userdata) noexcept {
    auto &backend = *static_cast<PulseDeviceBackend *>(userdata);
    try {
        if (info) {
            backend.listing_.push_back(SinkOf(*info));
            return;
        }
        if (eol < 0)
            LogFailure("pa_context_get_sink_info_list", pa_context_errno(context));
        backend.publishListing();
    } catch (...) {
        // Out of memory: the sinks are missed until the next connection.
    }
}

void PulseDeviceBackend::requestedSink(pa_context *context, const pa_sink_info *info, int eol,
                                       void *userdata) noexcept {
    auto &backend = *static_cast<PulseDeviceBackend *>(userdata);
    try {
        if (info) {
            backend.applySink(SinkOf(*info));
            return;
        }
        // A change of a sink waits for the sink as the server holds it after.
        backend.loop_->signal();
        if (backend.requestedSinks_.empty())
            return;
        const std::uint32_t index = backend.requestedSinks_.front();
        backend.requestedSinks_.pop_front();
        if (eol >= 0)
            return;
        if (const int error = pa_context_errno(context); error == PA_ERR_NOENTITY)
            backend.removeSink(index);
        else
            LogFailure("pa_context_get_sink_info_by_index", error);
    } catch (...) {
        // Out of memory: this change is missed.
    }
}

// The connection's sinks become devices, the default sink first, so that the registry never makes
// another the default on the way.
void PulseDeviceBackend::publishListing() {
    if (listed_ || !readyContext())
        return;
    listed_ = true;
    auto listing = std::exchange(listing_, {});
    std::stable_partition(listing.begin(), listing.end(), [&](const auto &sink) { return sink.name == defaultSink_; });
    for (auto &sink : listing)
        applySink(std::move(sink));
    firstAttemptOver_ = true;
    loop_->signal();
}

void PulseDeviceBackend::applySink(PulseOutputDevice::Sink sink) {
    const bool streamFailed = failedStreams_.erase(sink.index) > 0;
    if (const auto found = devices_.find(sink.index); found != devices_.end()) {
        const auto &device = found->second;
        const AudioObjectID id = device->objectID();
        auto changes = device->update(sink);
        if (changes.format)
            registry_.notify({DeviceChange::format, id});
        else if (streamFailed)
            registry_.notify({DeviceChange::configuration, id});
        if (!changes.volumes.empty())
            registry_.notify({DeviceChange::volume, id, std::move(changes.volumes)});
        if (changes.mute)
            registry_.notify({DeviceChange::mute, id, {0}});
        return;
    }
    const bool isDefault = sink.name == defaultSink_;
    auto device = std::make_shared<PulseOutputDevice>(*this, std::move(sink));
    devices_.emplace(device->sinkIndex(), device);
    registry_.addDevice(device);
    if (isDefault)
        registry_.setDefaultOutputDevice(device->objectID());
}

void PulseDeviceBackend::removeSink(std::uint32_t index) {
    failedStreams_.erase(index);
    const auto found = devices_.find(index);
    if (found == devices_.end())
        return;
    const auto device = found->second;
    devices_.erase(found);
    device->markGone();
    registry_.removeDevice(device->objectID());
}

void PulseDeviceBackend::applyDefaultSink(std::string name) {
    defaultSink_ = std::move(name);
    for (const auto &[index, device] : devices_) {
        if (device->uid() == defaultSink_) {
            registry_.setDefaultOutputDevice(device->objectID());
            return;
        }
    }
}

void PulseDeviceBackend::streamUnderflowed(const PulseOutputDevice &device) {
    registry_.notify({DeviceChange::overload, device.objectID()});
}

void PulseDeviceBackend::streamFailed(const PulseOutputDevice &device) {
    if (!readyContext())
        return;
    failedStreams_.insert(device.sinkIndex());
    requestSink(device.sinkIndex());
}

} // namespace coreaudio::pulse
