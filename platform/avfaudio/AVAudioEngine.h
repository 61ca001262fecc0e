#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/avfaudio/AVAudioNode.h"
#include "platform/avfaudio/AVAudioOutputNode.h"
#include "platform/avfaudio/detail/RenderPlan.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"

namespace avfaudio {

// Posted (object: the engine's address) from a serial queue of the engine's own after the engine
// stopped itself because its device changed: a format or configuration change, the device gone or
// replaced (another device id, or another default while it follows the default).
inline constexpr char AVAudioEngineConfigurationChangeNotification[] = "AVAudioEngineConfigurationChangeNotification";

struct AVAudioConnectionPoint {
    std::shared_ptr<AVAudioNode> node;
    AVAudioNodeBus bus;
};

// The audio-engine graph: attached nodes joined by connections of deinterleaved 32-bit float,
// rendered into an output device (the default output device until another is set, and again once
// that one goes away).
//
// The graph is kept under a lock that the render thread never takes. The render thread runs an
// immutable plan (RenderPlan) that prepare, start and every change to a prepared engine build on
// the caller's thread and publish with one atomic exchange; the caller frees the old plan once no
// cycle can still run it. stop returns after the cycle under way.
class AVAudioEngine final : public std::enable_shared_from_this<AVAudioEngine> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static std::shared_ptr<AVAudioEngine> init();
    explicit AVAudioEngine(Passkey);
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine &) = delete;
    AVAudioEngine &operator=(const AVAudioEngine &) = delete;

    void attachNode(const std::shared_ptr<AVAudioNode> &node);
    // Also removes the node's connections.
    void detachNode(const std::shared_ptr<AVAudioNode> &node);
    std::vector<std::shared_ptr<AVAudioNode>> attachedNodes() const;

    // Joins node1's output bus to node2's input bus, replacing what either was connected to. A null
    // format takes node1's output format. Formats must be deinterleaved 32-bit float (an assertion).
    void connect(const std::shared_ptr<AVAudioNode> &node1, const std::shared_ptr<AVAudioNode> &node2,
                 AVAudioNodeBus bus1, AVAudioNodeBus bus2, std::shared_ptr<AVAudioFormat> format);
    void connect(const std::shared_ptr<AVAudioNode> &node1, const std::shared_ptr<AVAudioNode> &node2,
                 std::shared_ptr<AVAudioFormat> format);
    void disconnectNodeInput(const std::shared_ptr<AVAudioNode> &node, AVAudioNodeBus bus);
    void disconnectNodeInput(const std::shared_ptr<AVAudioNode> &node);
    void disconnectNodeOutput(const std::shared_ptr<AVAudioNode> &node, AVAudioNodeBus bus);
    void disconnectNodeOutput(const std::shared_ptr<AVAudioNode> &node);
    std::optional<AVAudioConnectionPoint> inputConnectionPointForNode(const std::shared_ptr<AVAudioNode> &node,
                                                                      AVAudioNodeBus bus) const;
    std::vector<AVAudioConnectionPoint> outputConnectionPointsForNode(const std::shared_ptr<AVAudioNode> &node,
                                                                      AVAudioNodeBus bus) const;

    // Made, attached and connected to the output node in the device's format on first use.
    std::shared_ptr<AVAudioMixerNode> mainMixerNode();
    const std::shared_ptr<AVAudioOutputNode> &outputNode() const noexcept { return outputNode_; }

    // Builds what rendering needs (buffers, warmed resamplers) for the current device.
    void prepare();
    // Fails with kAudioHardwareBadDeviceError ('!dev') without an output device, or with the device's status.
    bool startAndReturnError(foundation::NSErrorPtr *outError = nullptr);
    // The device drops what it holds unheard.
    void stop();
    // Holds the device's IO where it stands: the engine no longer runs, and startAndReturnError resumes
    // it with the graph's rendering state and what the device holds unheard, which is heard first. A
    // device that cannot hold its IO goes on running, and so does the engine.
    void pause();
    // A paused engine's device drops what it holds unheard (AudioOutputDevice::flush), and the nodes forget
    // their rendering state, as by reset: the resume starts with what the source nodes render next. Nothing
    // while the engine runs or is stopped.
    void dropPausedOutput();
    // Stops once the device has played what the engine rendered (between two items, say, whose graph
    // is rebuilt); drainGraph first, so that the converters' tails are among it.
    void stopAfterPlayingOut();
    // The source nodes' audio has ended: from the next cycle on they render silence without being
    // asked, and every converter renders out the input it holds (and its resampler's delay) before its
    // silence. Until the plan is next built (a start, a prepare, a change of the graph).
    void drainGraph();
    // Whether every frame the source nodes rendered before drainGraph has left the output node; true
    // as well when the engine is stopped, as nothing more will leave it (a paused engine resumes first).
    bool graphIsDrained() const;
    // Whether drainGraph was asked for and a running graph has not drained yet.
    bool graphIsDraining() const;
    // The running output device's playedHostTime; none while the engine does not run.
    std::optional<UInt64> outputPlayedHostTime() const;
    // Clears every node's rendering state; the connections stay.
    void reset();
    bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }

    // The output device: the one set, or the default (kAudioObjectUnknown when there is none).
    AudioObjectID outputDeviceID() const;
    bool setOutputDeviceID(AudioObjectID deviceID, foundation::NSErrorPtr *outError = nullptr);
    // The device's format as deinterleaved 32-bit float; 44,100 Hz stereo without a device.
    std::shared_ptr<AVAudioFormat> outputDeviceFormat() const;

    // A node changed how it renders: the next cycles render the new way.
    void nodeSettingsChanged();

private:
    struct Connection {
        std::shared_ptr<AVAudioNode> source;
        AVAudioNodeBus sourceBus;
        std::shared_ptr<AVAudioNode> destination;
        AVAudioNodeBus destinationBus;
        std::shared_ptr<AVAudioFormat> format;
    };

    std::shared_ptr<coreaudio::AudioOutputDevice> resolveDevice() const;
    void removeConnectionsLocked(const std::function<bool(const Connection &)> &matches);
    void graphChangedLocked();
    void publishPlanLocked(const std::shared_ptr<coreaudio::AudioOutputDevice> &device);
    std::unique_ptr<detail::RenderPlan> buildPlanLocked(const coreaudio::AudioOutputDevice *device) const;
    detail::Stage *buildStageLocked(detail::RenderPlan &plan, const std::shared_ptr<AVAudioNode> &node,
                                    std::size_t maximumFrames, std::size_t typicalFrames, int depth) const;
    const Connection *inputConnectionLocked(const AVAudioNode &node, AVAudioNodeBus bus) const;
    const Connection *outputConnectionLocked(const AVAudioNode &node, AVAudioNodeBus bus) const;
    void stopLocked(bool playOut = false);
    void deviceChanged(const coreaudio::DeviceNotification *notification);
    void stopForChange(std::uint64_t change);

    mutable std::recursive_mutex mutex_; // the graph; a node's settings change may come back in
    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
    std::vector<Connection> connections_;
    std::shared_ptr<AVAudioMixerNode> mainMixer_;
    std::shared_ptr<AVAudioOutputNode> outputNode_;
    std::shared_ptr<coreaudio::AudioOutputDevice> runningDevice_;
    bool prepared_ = false;
    std::atomic<bool> running_{false};
    // runningDevice_ is paused.
    bool paused_ = false;
    detail::PlanSlot slot_;

    // The device chosen and the device and format last seen, for telling changes apart; kept apart
    // from the graph's lock because the device announcements arrive on any thread.
    mutable std::mutex deviceMutex_;
    AudioObjectID chosenDevice_ = kAudioObjectUnknown;
    AudioObjectID seenDevice_ = kAudioObjectUnknown;
    std::optional<coreaudio::DeviceFormat> seenFormat_;

    // Device changes so far, and how many there had been when the engine last started: a change
    // stops only an engine started before it.
    std::atomic<std::uint64_t> changes_{0};
    std::uint64_t changesAtStart_ = 0;

    std::shared_ptr<dispatch::DispatchQueue> queue_;
    coreaudio::AudioDeviceRegistry::ObserverToken observer_ = 0;
};

} // namespace avfaudio
