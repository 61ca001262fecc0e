/*
 * Keeps the graph of attached nodes and their connections under a recursive mutex, and turns it
 * into a render plan by walking upstream from the output node along each node's input bus 0. Each
 * plan is published into the slot the device renders from, but only once prepare or a start has
 * marked the engine prepared. The output device is the chosen one, or the default when none is
 * chosen or it is gone. Device announcements, arriving on any thread, are compared with the device
 * and format last seen under a separate mutex. A real change is numbered and handled on the
 * engine's queue, which stops an engine started before that change and then posts
 * AVAudioEngineConfigurationChangeNotification.
 */
#include "platform/avfaudio/AVAudioEngine.h"

#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/avfaudio/AVAudioUnit.h"
#include "platform/avfaudio/AVAudioUnitEffect.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cmath>

namespace avfaudio {

namespace {

// Created on first use and shared by every engine in the process.
const oslog::Logger &Log() {
    static const oslog::Logger log("org.lyrafon.AudioEngine", "AVAudioEngine");
    return log;
}

// Fills outError only when one is given and always answers false, so callers can write `return
// Fail(...)`.
bool Fail(foundation::NSErrorPtr *outError, OSStatus status) {
    if (outError)
        *outError = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
    return false;
}

// The device's layout, when it names one that fits its channels.
std::shared_ptr<AVAudioChannelLayout> LayoutOf(const coreaudio::DeviceFormat &device) {
    std::shared_ptr<AVAudioChannelLayout> layout;
    // Only the channel label of each description is set from the device; each description gets one
    // label, in the device's channel order.
    if (device.layoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        const auto record = AudioChannelLayoutAllocate(static_cast<UInt32>(device.channelLabels.size()));
        if (!record)
            return nullptr;
        record->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
        for (std::size_t c = 0; c < device.channelLabels.size(); ++c)
            record->mChannelDescriptions[c].mChannelLabel = device.channelLabels[c];
        layout = AVAudioChannelLayout::layoutWithLayout(record.get());
    } else if (device.layoutTag != 0) {
        layout = AVAudioChannelLayout::layoutWithLayoutTag(device.layoutTag);
    }
    // A layout that disagrees with the device, such as a stereo tag on a six-channel device, gives
    // null, so FormatOf falls back to a format built from the channel count alone.
    return layout && layout->channelCount() == device.channels ? layout : nullptr;
}

std::shared_ptr<AVAudioFormat> FormatOf(const coreaudio::DeviceFormat &device) {
    if (auto layout = LayoutOf(device))
        return AVAudioFormat::initStandardFormatWithSampleRate(device.sampleRate, std::move(layout));
    // For example, 48,000 Hz with two channels and layout tag 0 gives a standard 48,000 Hz stereo
    // format.
    return AVAudioFormat::initStandardFormatWithSampleRate(device.sampleRate, device.channels);
}

// Rate and channels alike: a node between them can pass its input through.
bool SameShape(const AVAudioFormat &a, const AVAudioFormat &b) {
    // Equal counts are not enough, because two layouts of the same size can still map channels
    // differently; the matrix must send each channel to itself.
    return a.sampleRate() == b.sampleRate() && a.channelCount() == b.channelCount() &&
           detail::ChannelMatrix::between(a, b).isIdentity();
}

} // namespace

std::shared_ptr<AVAudioEngine> AVAudioEngine::init() {
    auto engine = std::make_shared<AVAudioEngine>(Passkey{});
    // setEngine needs the shared_ptr, so it runs only after make_shared has returned.
    engine->outputNode_->setEngine(engine);
    engine->nodes_.push_back(engine->outputNode_);
    // The observer holds only a weak reference, so the registry never keeps the engine alive, and
    // an announcement arriving after destruction does nothing.
    std::weak_ptr<AVAudioEngine> weak = engine;
    engine->observer_ =
        coreaudio::AudioDeviceRegistry::shared().addObserver([weak](const coreaudio::DeviceNotification &notification) {
            if (const auto strong = weak.lock())
                strong->deviceChanged(&notification);
        });
    // What the engine sees now is the base its changes are told from.
    engine->deviceChanged(nullptr);
    return engine;
}

AVAudioEngine::AVAudioEngine(Passkey)
    : outputNode_(AVAudioOutputNode::init()),
      queue_(dispatch::DispatchQueue::create("org.lyrafon.AudioEngine.AVAudioEngine")) {}

AVAudioEngine::~AVAudioEngine() {
    // The observer is removed first, then the device is stopped before the slot is emptied, so the
    // last plan is dropped only once rendering from it has ended.
    coreaudio::AudioDeviceRegistry::shared().removeObserver(observer_);
    std::lock_guard lock(mutex_);
    stopLocked();
    slot_.exchange(nullptr);
}

std::shared_ptr<coreaudio::AudioOutputDevice> AVAudioEngine::resolveDevice() const {
    auto &registry = coreaudio::AudioDeviceRegistry::shared();
    AudioObjectID chosen;
    {
        std::lock_guard lock(deviceMutex_);
        chosen = chosenDevice_;
    }
    // If the chosen device is gone from the registry, the default is used instead; with no default
    // either, the result is null.
    if (chosen != kAudioObjectUnknown) {
        if (auto device = registry.device(chosen))
            return device;
    }
    return registry.device(registry.defaultOutputDevice());
}

AudioObjectID AVAudioEngine::outputDeviceID() const {
    const auto device = resolveDevice();
    return device ? device->objectID() : kAudioObjectUnknown;
}

std::shared_ptr<AVAudioFormat> AVAudioEngine::outputDeviceFormat() const {
    const auto device = resolveDevice();
    return device ? FormatOf(device->format()) : AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
}

bool AVAudioEngine::setOutputDeviceID(AudioObjectID deviceID, foundation::NSErrorPtr *outError) {
    // An unknown id is refused before anything is stored.
    if (!coreaudio::AudioDeviceRegistry::shared().device(deviceID))
        return Fail(outError, kAudioHardwareBadDeviceError);
    {
        std::lock_guard lock(deviceMutex_);
        chosenDevice_ = deviceID;
    }
    // Counts a change only if the resolved device differs from a device already seen.
    deviceChanged(nullptr);
    return true;
}

// Called for every device announcement (and, without one, after the engine chose another device):
// when the device the engine renders to, or its format, is not the one seen before, or the device
// announced a configuration change, the engine stops and tells its observers, from its queue.
void AVAudioEngine::deviceChanged(const coreaudio::DeviceNotification *notification) {
    auto &registry = coreaudio::AudioDeviceRegistry::shared();
    bool changed = false;
    {
        std::lock_guard lock(deviceMutex_);
        // Only the removal of the chosen device clears the choice; removing any other device
        // leaves it.
        if (notification && notification->change == coreaudio::DeviceChange::removed &&
            notification->device == chosenDevice_)
            chosenDevice_ = kAudioObjectUnknown; // back to following the default
        auto device = registry.device(chosenDevice_);
        if (!device)
            device = registry.device(registry.defaultOutputDevice());
        const AudioObjectID id = device ? device->objectID() : kAudioObjectUnknown;
        const auto format = device ? std::optional(device->format()) : std::nullopt;
        if (notification) {
            // For example, while following default device A, an announcement that device B was
            // added changes neither A's id nor A's format, so nothing happens; A going from 44,100
            // to 48,000 Hz does count as a change.
            changed = id != seenDevice_ || format != seenFormat_ ||
                      (notification->change == coreaudio::DeviceChange::configuration && notification->device == id);
        } else {
            // Without an announcement only a switch of device counts, and never the first
            // sighting; this is why the call from init records the device without stopping
            // anything.
            changed = id != seenDevice_ && seenDevice_ != kAudioObjectUnknown;
        }
        // Recorded every time, so the next announcement is compared with the present state.
        seenDevice_ = id;
        seenFormat_ = format;
    }
    if (!changed)
        return;
    // The number tags this change, so stopForChange can tell whether the engine started before or
    // after it.
    const std::uint64_t change = changes_.fetch_add(1, std::memory_order_acq_rel) + 1;
    std::weak_ptr<AVAudioEngine> weak = weak_from_this();
    // The task holds a weak reference, so a queued task never outlives the engine's ownership; the
    // post comes after the stop, so observers find the engine stopped.
    queue_->async([weak, change] {
        const auto engine = weak.lock();
        if (!engine)
            return;
        engine->stopForChange(change);
        foundation::NotificationCenter::defaultCenter().post(AVAudioEngineConfigurationChangeNotification,
                                                             engine.get());
    });
}

void AVAudioEngine::stopForChange(std::uint64_t change) {
    std::lock_guard lock(mutex_);
    // An engine started after the change already renders to the device as it is now.
    if (changesAtStart_ < change)
        stopLocked();
}

void AVAudioEngine::attachNode(const std::shared_ptr<AVAudioNode> &node) {
    NSParameterAssert(node != nullptr);
    std::lock_guard lock(mutex_);
    // Attaching the same node twice does nothing.
    if (std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end())
        return;
    NSAssert(node->engine() == nullptr, "AVAudioNode is attached to another AVAudioEngine");
    // shared_from_this needs the engine to be owned by a shared_ptr, which init guarantees.
    node->setEngine(shared_from_this());
    nodes_.push_back(node);
}

void AVAudioEngine::detachNode(const std::shared_ptr<AVAudioNode> &node) {
    std::lock_guard lock(mutex_);
    // The output node cannot be detached, and a node that is not attached is ignored.
    if (node == outputNode_ || std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end())
        return;
    removeConnectionsLocked([&](const Connection &c) { return c.source == node || c.destination == node; });
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), node));
    node->setEngine(nullptr);
    // Clearing mainMixer_ makes mainMixerNode build and connect a new mixer on its next call.
    if (node == mainMixer_)
        mainMixer_.reset();
    graphChangedLocked();
}

std::vector<std::shared_ptr<AVAudioNode>> AVAudioEngine::attachedNodes() const {
    std::lock_guard lock(mutex_);
    return nodes_;
}

void AVAudioEngine::removeConnectionsLocked(const std::function<bool(const Connection &)> &matches) {
    for (auto at = connections_.begin(); at != connections_.end();) {
        if (!matches(*at)) {
            ++at;
            continue;
        }
        // Both ends lose the format of the connection; erase returns the next element, so the loop
        // neither skips nor revisits any entry.
        at->source->setOutputFormat(at->sourceBus, nullptr);
        at->destination->setInputFormat(at->destinationBus, nullptr);
        at = connections_.erase(at);
    }
}

void AVAudioEngine::connect(const std::shared_ptr<AVAudioNode> &node1, const std::shared_ptr<AVAudioNode> &node2,
                            AVAudioNodeBus bus1, AVAudioNodeBus bus2, std::shared_ptr<AVAudioFormat> format) {
    NSParameterAssert(node1 != nullptr && node2 != nullptr);
    NSParameterAssert(bus1 < node1->numberOfOutputs() && bus2 < node2->numberOfInputs());
    // A null format is replaced before the assertion, so it is node1's output format that must be
    // standard.
    if (!format)
        format = node1->outputFormatForBus(bus1);
    NSAssert(format && format->isStandard(), "AVAudioEngine connections carry deinterleaved 32-bit float only");
    std::lock_guard lock(mutex_);
    const auto attached = [&](const std::shared_ptr<AVAudioNode> &node) {
        return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
    };
    NSAssert(attached(node1) && attached(node2), "AVAudioEngine connects attached nodes only");
    // A source bus and a destination bus each keep at most one connection; any older connection on
    // either one goes.
    removeConnectionsLocked([&](const Connection &c) {
        return (c.source == node1 && c.sourceBus == bus1) || (c.destination == node2 && c.destinationBus == bus2);
    });
    connections_.push_back(Connection{node1, bus1, node2, bus2, format});
    // The formats are set on the nodes after the connection is recorded; graphChangedLocked then
    // rebuilds only when the engine is prepared.
    node1->setOutputFormat(bus1, format);
    node2->setInputFormat(bus2, format);
    graphChangedLocked();
}

void AVAudioEngine::connect(const std::shared_ptr<AVAudioNode> &node1, const std::shared_ptr<AVAudioNode> &node2,
                            std::shared_ptr<AVAudioFormat> format) {
    connect(node1, node2, 0, 0, std::move(format));
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode> &node, AVAudioNodeBus bus) {
    std::lock_guard lock(mutex_);
    removeConnectionsLocked([&](const Connection &c) { return c.destination == node && c.destinationBus == bus; });
    graphChangedLocked();
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode> &node) {
    std::lock_guard lock(mutex_);
    removeConnectionsLocked([&](const Connection &c) { return c.destination == node; });
    graphChangedLocked();
}

void AVAudioEngine::disconnectNodeOutput(const std::shared_ptr<AVAudioNode> &node, AVAudioNodeBus bus) {
    std::lock_guard lock(mutex_);
    removeConnectionsLocked([&](const Connection &c) { return c.source == node && c.sourceBus == bus; });
    graphChangedLocked();
}

void AVAudioEngine::disconnectNodeOutput(const std::shared_ptr<AVAudioNode> &node) {
    std::lock_guard lock(mutex_);
    removeConnectionsLocked([&](const Connection &c) { return c.source == node; });
    graphChangedLocked();
}

// A linear search whose pointer stays valid only until connections_ next changes, which is why
// callers hold mutex_.
const AVAudioEngine::Connection *AVAudioEngine::inputConnectionLocked(const AVAudioNode &node,
                                                                      AVAudioNodeBus bus) const {
    for (const auto &c : connections_) {
        if (c.destination.get() == &node && c.destinationBus == bus)
            return &c;
    }
    return nullptr;
}

const AVAudioEngine::Connection *AVAudioEngine::outputConnectionLocked(const AVAudioNode &node,
                                                                       AVAudioNodeBus bus) const {
    for (const auto &c : connections_) {
        if (c.source.get() == &node && c.sourceBus == bus)
            return &c;
    }
    return nullptr;
}

std::optional<AVAudioConnectionPoint>
AVAudioEngine::inputConnectionPointForNode(const std::shared_ptr<AVAudioNode> &node, AVAudioNodeBus bus) const {
    std::lock_guard lock(mutex_);
    if (const Connection *c = inputConnectionLocked(*node, bus))
        return AVAudioConnectionPoint{c->source, c->sourceBus};
    return std::nullopt;
}

std::vector<AVAudioConnectionPoint>
AVAudioEngine::outputConnectionPointsForNode(const std::shared_ptr<AVAudioNode> &node, AVAudioNodeBus bus) const {
    std::lock_guard lock(mutex_);
    std::vector<AVAudioConnectionPoint> points;
    // connect keeps a single connection per source bus, so the list has at most one entry.
    if (const Connection *c = outputConnectionLocked(*node, bus))
        points.push_back({c->destination, c->destinationBus});
    return points;
}

std::shared_ptr<AVAudioMixerNode> AVAudioEngine::mainMixerNode() {
    std::lock_guard lock(mutex_);
    // The mutex is recursive, so attachNode and connect can lock it again here.
    if (!mainMixer_) {
        auto mixer = AVAudioMixerNode::init();
        attachNode(mixer);
        mainMixer_ = mixer;
        connect(mixer, outputNode_, 0, 0, outputNode_->outputFormatForBus(0));
    }
    return mainMixer_;
}

void AVAudioEngine::graphChangedLocked() {
    // Nothing is built before prepare or a start; a running engine's plan is built for the device
    // it actually renders to.
    if (prepared_)
        publishPlanLocked(runningDevice_ ? runningDevice_ : resolveDevice());
}

void AVAudioEngine::nodeSettingsChanged() {
    std::lock_guard lock(mutex_);
    graphChangedLocked();
}

void AVAudioEngine::publishPlanLocked(const std::shared_ptr<coreaudio::AudioOutputDevice> &device) {
    auto old = slot_.exchange(buildPlanLocked(device.get()));
    // Freed here, on the caller's thread, never by a cycle.
    old.reset();
}

detail::Stage *AVAudioEngine::buildStageLocked(detail::RenderPlan &plan, const std::shared_ptr<AVAudioNode> &node,
                                               std::size_t maximumFrames, std::size_t typicalFrames, int depth) const {
    // The output format of the node: the device's for the output node, its output connection's otherwise.
    const auto output = node == outputNode_ ? outputNode_->outputFormatForBus(0) : node->outputFormatForBus(0);
    // Source nodes end the walk upstream.
    if (auto *source = dynamic_cast<AVAudioSourceNode *>(node.get()))
        return &plan.add(detail::MakeSourceStage(*source, *output));

    const Connection *input = inputConnectionLocked(*node, 0);
    // A graph that loops back into itself renders silence where it closes.
    if (!input || depth > 64)
        return &plan.add(detail::MakeSilenceStage(output->channelCount()));

    auto *unit = dynamic_cast<AVAudioUnit *>(node.get());
    auto *effect = dynamic_cast<AVAudioUnitEffect *>(node.get());
    // Nodes that are not units, or units without a recipe, give no recipe.
    const auto recipe = unit ? unit->resamplerRecipe() : std::nullopt;
    // An effect whose input already has the output's rate and channel map, and that needs no
    // resampler, renders in place on its upstream's buffers.
    if (effect && !recipe && SameShape(*input->format, *output)) {
        detail::Stage *upstream = buildStageLocked(plan, input->source, maximumFrames, typicalFrames, depth + 1);
        return &plan.add(detail::MakePassStage(*node, *upstream, output->sampleRate(), output->channelCount()));
    }

    std::string failure;
    // A node without a recipe gets the default resampler settings; the converter is sized for
    // maximumFrames output frames per cycle.
    auto converter = detail::ChannelRateConverter::make(*input->format, *output, recipe.value_or(soxr::Recipe{}),
                                                        maximumFrames, &failure);
    if (!converter) {
        Log().error("Error creating resampler from %g Hz to %g Hz: %{public}s", input->format->sampleRate(),
                    output->sampleRate(), failure.c_str());
        // A failed converter silences this branch; its upstream nodes are then never built into
        // the plan, so they do not render.
        return &plan.add(detail::MakeSilenceStage(output->channelCount()));
    }
    converter->warm(typicalFrames);
    // For example, a 44,100 Hz input into 48,000 Hz gives a ratio of 0.91875, so a 512-frame cycle
    // warms the upstream node for ceil(470.4) = 471 frames.
    const double ratio = input->format->sampleRate() / output->sampleRate();
    detail::Stage *upstream =
        buildStageLocked(plan, input->source, converter->maximumInputFrames(),
                         static_cast<std::size_t>(std::ceil(double(typicalFrames) * ratio)), depth + 1);
    const auto role = node == outputNode_                            ? detail::ConversionRole::output
                      : dynamic_cast<AVAudioMixerNode *>(node.get()) ? detail::ConversionRole::mixer
                                                                     : detail::ConversionRole::plain;
    return &plan.add(detail::MakeConversionStage(*node, *upstream, std::move(converter), output->sampleRate(), role));
}

std::unique_ptr<detail::RenderPlan> AVAudioEngine::buildPlanLocked(const coreaudio::AudioOutputDevice *device) const {
    const auto format = device ? FormatOf(device->format()) : outputNode_->outputFormatForBus(0);
    // The device's buffer size, or 512 without a device, is capped at the plan's maximum; for
    // example, a 4096-frame buffer with a kMaximumFrames of 1024 warms the converters for 1024.
    const std::size_t cycle =
        std::min<std::size_t>(device ? device->bufferFrameSize() : 512, detail::RenderPlan::kMaximumFrames);
    // The plan is given every attached node, including nodes the walk does not reach.
    auto plan = std::make_unique<detail::RenderPlan>(format->channelCount(), nodes_);
    plan->setRoot(buildStageLocked(*plan, outputNode_, detail::RenderPlan::kMaximumFrames, cycle, 0));
    return plan;
}

void AVAudioEngine::prepare() {
    std::lock_guard lock(mutex_);
    // From now on every change to the graph rebuilds the plan.
    prepared_ = true;
    publishPlanLocked(runningDevice_ ? runningDevice_ : resolveDevice());
}

bool AVAudioEngine::startAndReturnError(foundation::NSErrorPtr *outError) {
    std::lock_guard lock(mutex_);
    // A running engine just reports success.
    if (running_.load(std::memory_order_acquire))
        return true;
    if (paused_) {
        paused_ = false;
        // A resume keeps the plan and the nodes' state; only a failed resume falls through to a
        // fresh start.
        const OSStatus status = runningDevice_->resume(&slot_);
        if (status == noErr) {
            running_.store(true, std::memory_order_release);
            return true;
        }
        // Started anew, or failing as a start fails.
        Log().error("Error resuming output device 0x%x: %d", runningDevice_->objectID(), status);
        runningDevice_->stop(&slot_);
        runningDevice_.reset();
    }
    // Read before resolving the device: a change counted after this point stops the engine, even
    // though it may already be rendering to the new device.
    changesAtStart_ = changes_.load(std::memory_order_acquire);
    const auto device = resolveDevice();
    if (!device)
        return Fail(outError, kAudioHardwareBadDeviceError);
    prepared_ = true;
    publishPlanLocked(device);
    for (const auto &node : nodes_) {
        // Each node's rendered-frame count and time start again with this fresh start.
        node->renderState().framesRendered.store(0, std::memory_order_relaxed);
        node->renderState().time.invalidate();
    }
    const OSStatus status = device->start(detail::PlanSlot::render, &slot_);
    if (status != noErr) {
        Log().error("Error starting output device 0x%x: %d", device->objectID(), status);
        // On failure the plan stays published and prepared_ stays true, but runningDevice_ is
        // unset.
        return Fail(outError, status);
    }
    runningDevice_ = device;
    running_.store(true, std::memory_order_release);
    return true;
}

void AVAudioEngine::stopLocked(bool playOut) {
    if (runningDevice_) {
        // With playOut the device plays what it holds before stopping; otherwise it drops it.
        playOut ? runningDevice_->stopAfterPlayingOut(&slot_) : runningDevice_->stop(&slot_);
        runningDevice_.reset();
    }
    running_.store(false, std::memory_order_release);
    paused_ = false;
    // Only the main mixer is reset here; the other nodes keep their state.
    if (mainMixer_)
        mainMixer_->reset();
}

void AVAudioEngine::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

void AVAudioEngine::pause() {
    std::lock_guard lock(mutex_);
    // Only a running engine with a device that accepts the pause becomes paused; otherwise nothing
    // changes.
    if (!running_.load(std::memory_order_acquire) || !runningDevice_ || runningDevice_->pause(&slot_) != noErr)
        return;
    paused_ = true;
    running_.store(false, std::memory_order_release);
}

void AVAudioEngine::dropPausedOutput() {
    std::lock_guard lock(mutex_);
    if (!paused_ || !runningDevice_)
        return;
    if (const OSStatus status = runningDevice_->flush(&slot_); status != noErr)
        Log().error("Error dropping what output device 0x%x holds: %d", runningDevice_->objectID(), status);
    // The converters hold the last input they took (a resampler its delay) and the effects their tails: built
    // anew, no cycle runs meanwhile, they start from silence.
    for (const auto &node : nodes_)
        node->reset();
    // Rebuilt for the paused device, so the next resume renders from fresh converters.
    if (prepared_)
        publishPlanLocked(runningDevice_);
}

void AVAudioEngine::stopAfterPlayingOut() {
    std::lock_guard lock(mutex_);
    stopLocked(true);
}

void AVAudioEngine::drainGraph() {
    std::lock_guard lock(mutex_);
    // Marks the published plan as draining; the mark is lost when a later start, prepare or graph
    // change publishes a new plan.
    slot_.drain();
}

bool AVAudioEngine::graphIsDrained() const {
    std::lock_guard lock(mutex_);
    // A stopped engine counts as drained; a running or paused one is drained only once the slot
    // says so.
    return (!running_.load(std::memory_order_acquire) && !paused_) || slot_.isDrained();
}

std::optional<UInt64> AVAudioEngine::outputPlayedHostTime() const {
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (running_.load(std::memory_order_acquire))
            device = runningDevice_;
    }
    // Asked without the lock: the device may wait for its server.
    return device ? device->playedHostTime(&slot_) : std::nullopt;
}

bool AVAudioEngine::graphIsDraining() const {
    std::lock_guard lock(mutex_);
    // Draining only while running or paused and the slot's plan has not drained yet.
    return (running_.load(std::memory_order_acquire) || paused_) && slot_.isDraining();
}

void AVAudioEngine::reset() {
    std::lock_guard lock(mutex_);
    // Nothing may render while the nodes forget their state; a running engine goes on afterwards.
    const auto device = runningDevice_;
    if (device)
        device->stop(&slot_);
    for (const auto &node : nodes_)
        node->reset();
    if (prepared_)
        publishPlanLocked(device ? device : resolveDevice());
    // A failed restart leaves the engine stopped, with no running device.
    if (device && device->start(detail::PlanSlot::render, &slot_) != noErr) {
        runningDevice_.reset();
        running_.store(false, std::memory_order_release);
        paused_ = false;
    } else if (device && paused_ && device->pause(&slot_) != noErr) {
        // It runs again, then.
        paused_ = false;
        running_.store(true, std::memory_order_release);
    }
}

} // namespace avfaudio
