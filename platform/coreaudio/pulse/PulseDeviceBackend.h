#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/pulse/Context.h"
#include "platform/coreaudio/pulse/PulseOutputDevice.h"
#include "platform/coreaudio/pulse/ThreadedMainloop.h"
#include "platform/coreaudio/pulse/TimeEvent.h"

namespace coreaudio::pulse {

// The process's connection to its sound server (PulseAudio, or PipeWire serving its protocol): one
// threaded main loop and one context, client name "Lyrafon". Every sink is a device of the registry
// and the server's default sink its default output device; subscriptions to the sinks and the server
// keep the list, the default and the formats current. A device keeps its id while its sink exists;
// when the connection fails, every device goes, and a new context waits for a server, whose sinks
// become new devices. The backend never starts a server.
//
// Its callbacks run on the main loop's thread: they change the registry, whose observers follow on
// queues of their own, and never call into an engine.
class PulseDeviceBackend {
public:
    // Connects, once per process, by the registry at its first use. Waits at most 2 s for the first
    // listing; when no server answers, returns at once without devices.
    static void start(AudioDeviceRegistry &registry);

    const ThreadedMainloop &mainloop() const noexcept { return *loop_; }
    // With the loop's lock held: the context while it is connected, else null.
    const Context *readyContext() const noexcept;
    // On the loop's thread: the device's playback stream failed. The device goes when its sink is
    // gone; otherwise its clients are told of a configuration change, so that they start again.
    void streamFailed(const PulseOutputDevice &device);
    // On the loop's thread: the device's playback stream ran dry, which is announced as an overload.
    void streamUnderflowed(const PulseOutputDevice &device);

    // Makes the request that changes a sink, given the callback that its answer goes to.
    using SinkRequest = std::function<pa_operation *(pa_context *, pa_context_success_cb_t, void *)>;
    // With the loop's lock held, off its thread: asks the server to change the sink at the index and,
    // in the same breath, for the sink as it holds it after, which applies (and is announced) like any
    // change of it, so that the device reads what the server holds once this returns. Waits at most 5 s in all:
    // kAudioHardwareNotReadyError without a connection or without an answer by then,
    // kAudioHardwareBadDeviceError when the sink or the connection went, kAudioHardwareUnspecifiedError
    // when the server refused otherwise (logged).
    OSStatus changeSink(std::uint32_t index, const char *call, const SinkRequest &request);

private:
    PulseDeviceBackend(AudioDeviceRegistry &registry, std::unique_ptr<ThreadedMainloop> loop);

    void connect(pa_context_flags_t flags);
    void connectionFailed(int error);
    void scheduleAttempt();
    void requestSink(std::uint32_t index);
    void publishListing();
    void applySink(PulseOutputDevice::Sink sink);
    void removeSink(std::uint32_t index);
    void applyDefaultSink(std::string name);

    static void contextStateChanged(pa_context *context, void *userdata) noexcept;
    static void subscriptionEvent(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index,
                                  void *userdata) noexcept;
    static void serverInfoReceived(pa_context *context, const pa_server_info *info, void *userdata) noexcept;
    static void listedSink(pa_context *context, const pa_sink_info *info, int eol, void *userdata) noexcept;
    static void requestedSink(pa_context *context, const pa_sink_info *info, int eol, void *userdata) noexcept;
    static void reconnect(void *userdata) noexcept;

    AudioDeviceRegistry &registry_;
    std::unique_ptr<ThreadedMainloop> loop_;

    // With the loop's lock held, or on its thread:
    std::unique_ptr<Context> context_;
    // Whether the first connection has been listed or refused: the first start waits for it.
    bool firstAttemptOver_ = false;
    // Whether this connection's sinks are devices yet; until then its listing collects them.
    bool listed_ = false;
    std::vector<PulseOutputDevice::Sink> listing_;
    // The sinks asked for one at a time, in the order the server answers.
    std::deque<std::uint32_t> requestedSinks_;
    // Sinks whose stream failed while they may still exist.
    std::set<std::uint32_t> failedStreams_;
    std::map<std::uint32_t, std::shared_ptr<PulseOutputDevice>> devices_;
    std::string defaultSink_;
    // The next connection attempt, while there is no connection.
    std::unique_ptr<TimeEvent> reconnection_;
    std::chrono::milliseconds reconnectionDelay_;
    // A server that stays away is logged once, until a connection works again.
    bool failureLogged_ = false;
};

} // namespace coreaudio::pulse
