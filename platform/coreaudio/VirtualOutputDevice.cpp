/*
 * Implements a virtual output device that plays one client at a time. Start renders the configured
 * warm-up cycles at once; after that, either a paced thread renders each cycle when the monotonic
 * clock reaches its host time, or the caller drives cycles with runCycles. Every cycle zeroes one
 * buffer per channel, stamps it, calls the client's procedure and copies the result and its stamp
 * into a fixed-size recording until that fills. ioMutex_ orders start, stop, pause, resume and
 * runCycles, while mutex_ guards the format, the controls and the test hooks.
 */
#include "platform/coreaudio/VirtualOutputDevice.h"

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/os/MachTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace coreaudio {

namespace {

// The host time of a sample time after IO started at startHostTime, at rate.
UInt64 HostTimeOf(UInt64 startHostTime, UInt64 sampleTime, Float64 rate) {
    // Frames become nanoseconds, the unit in which runPaced's deadlines treat host time: 512
    // frames at 48000 Hz add llround(10666666.7) = 10666667.
    return startHostTime + static_cast<UInt64>(std::llround(static_cast<double>(sampleTime) * 1e9 / rate));
}

} // namespace

std::shared_ptr<VirtualOutputDevice> VirtualOutputDevice::make(Configuration configuration) {
    // The Passkey limits construction to make, so every device is owned by a shared_ptr, which
    // shared_from_this in setNominalSampleRate needs.
    return std::make_shared<VirtualOutputDevice>(Passkey{}, std::move(configuration));
}

VirtualOutputDevice::VirtualOutputDevice(Passkey, Configuration configuration)
    : configuration_(std::move(configuration)), format_(configuration_.format) {
    // Buffers are sized for the wider of maximumChannels and the starting format, and the frame
    // size is at least 1; no division by bufferFrameSize is by zero, and setChannels never
    // outgrows the buffers.
    const UInt32 channels = std::max(configuration_.maximumChannels, configuration_.format.channels);
    configuration_.maximumChannels = channels;
    configuration_.bufferFrameSize = std::max<UInt32>(configuration_.bufferFrameSize, 1);
    cycleMemory_.assign(std::size_t(channels) * configuration_.bufferFrameSize, 0.0f);
    bufferListMemory_.assign(AudioBufferListByteSize(channels), std::byte{0});
    // Stored channel-major: channel c's recording starts at c × recordingCapacity.
    recording_.assign(std::size_t(channels) * configuration_.recordingCapacity, 0.0f);
    // One stamp per cycle that can record: a capacity of 1000 at 512 frames gives 1000 / 512 + 1 =
    // 2, one for a full cycle and one for a cycle that keeps 488 frames.
    timeStamps_.resize(configuration_.recordingCapacity / configuration_.bufferFrameSize + 1);
    // Sorted and deduplicated, so the element lists answer in ascending order with each element
    // once: {2, 0, 2} becomes {0, 2}.
    auto elements = configuration_.controlElements;
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    for (const AudioObjectPropertyElement element : elements)
        controls_.push_back({element});
}

VirtualOutputDevice::~VirtualOutputDevice() {
    // The paced thread runs on this object; joining it here keeps it from outliving the members it
    // renders into.
    stopAllIO();
}

DeviceFormat VirtualOutputDevice::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

std::vector<AudioValueRange> VirtualOutputDevice::availableNominalSampleRates() const {
    if (configuration_.reportedRateRanges)
        return *configuration_.reportedRateRanges;
    std::vector<AudioValueRange> ranges;
    for (const Float64 rate : configuration_.availableRates)
        ranges.push_back({rate, rate});
    return ranges;
}

// Returns noErr whether the change applies now, after the delay or never. The format change is
// announced only when setSampleRate runs, and asking for the current rate announces nothing.
OSStatus VirtualOutputDevice::setNominalSampleRate(Float64 rate) {
    const auto &rates = configuration_.availableRates;
    if (std::find(rates.begin(), rates.end(), rate) == rates.end())
        return kAudioDeviceUnsupportedFormatError;
    NominalRateChange when;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        if (format_.sampleRate == rate)
            return noErr;
        when = rateChange_;
        delay = rateChangeDelay_;
    }
    // The mode is copied under mutex_ and acted on after the lock is released, because
    // setSampleRate takes mutex_ again through format() and changeFormat.
    switch (when) {
    case NominalRateChange::immediate: setSampleRate(rate); break;
    case NominalRateChange::delayed: {
        // The weak pointer lets the device be destroyed before the delay ends, in which case the
        // change is dropped.
        std::weak_ptr<VirtualOutputDevice> weak = shared_from_this();
        dispatch::DispatchQueue::global()->asyncAfter(
            dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(delay.count()), [weak, rate] {
                if (auto device = weak.lock())
                    device->setSampleRate(rate);
            });
        break;
    }
    case NominalRateChange::never: break;
    }
    return noErr;
}

void VirtualOutputDevice::setNominalRateChange(NominalRateChange when, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    rateChange_ = when;
    rateChangeDelay_ = delay;
}

// One lookup serves const and non-const vectors, since data() yields Control* or const Control*;
// it searches linearly and returns nullptr for an element that was not configured.
template <typename Controls>
auto VirtualOutputDevice::controlOf(Controls &controls, AudioObjectPropertyElement element)
    -> decltype(controls.data()) {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const Control &control) { return control.element == element; });
    return found != controls.end() ? &*found : nullptr;
}

std::vector<AudioObjectPropertyElement> VirtualOutputDevice::volumeElements() const {
    std::vector<AudioObjectPropertyElement> elements;
    for (const Control &control : controls_)
        elements.push_back(control.element);
    return elements;
}

std::vector<AudioObjectPropertyElement> VirtualOutputDevice::muteElements() const {
    return volumeElements();
}

OSStatus VirtualOutputDevice::volume(AudioObjectPropertyElement element, Float32 *outScalar) const {
    std::lock_guard lock(mutex_);
    const Control *control = controlOf(controls_, element);
    if (!control)
        return kAudioHardwareUnknownPropertyError;
    *outScalar = control->volume;
    return noErr;
}

OSStatus VirtualOutputDevice::setVolume(AudioObjectPropertyElement element, Float32 scalar) {
    {
        std::lock_guard lock(mutex_);
        Control *control = controlOf(controls_, element);
        if (!control)
            return kAudioHardwareUnknownPropertyError;
        if (control->volume == scalar)
            return noErr;
        control->volume = scalar;
    }
    // Announced only on an actual change, and after the lock is released, so a listener that reads
    // the value back through volume() does not block on mutex_.
    AudioDeviceRegistry::shared().notify({DeviceChange::volume, objectID(), {element}});
    return noErr;
}

OSStatus VirtualOutputDevice::mute(AudioObjectPropertyElement element, bool *outMuted) const {
    std::lock_guard lock(mutex_);
    const Control *control = controlOf(controls_, element);
    if (!control)
        return kAudioHardwareUnknownPropertyError;
    *outMuted = control->muted;
    return noErr;
}

OSStatus VirtualOutputDevice::setMute(AudioObjectPropertyElement element, bool muted) {
    {
        std::lock_guard lock(mutex_);
        Control *control = controlOf(controls_, element);
        if (!control)
            return kAudioHardwareUnknownPropertyError;
        if (control->muted == muted)
            return noErr;
        control->muted = muted;
    }
    AudioDeviceRegistry::shared().notify({DeviceChange::mute, objectID(), {element}});
    return noErr;
}

void VirtualOutputDevice::raiseOverload() {
    AudioDeviceRegistry::shared().notify({DeviceChange::overload, objectID()});
}

// One-shot: the next start that gets past its null-procedure and already-running checks returns
// this status and clears it.
void VirtualOutputDevice::failNextStart(OSStatus status) {
    std::lock_guard lock(mutex_);
    nextStartFailure_ = status;
}

OSStatus VirtualOutputDevice::start(DeviceRenderProcedure procedure, void *context) {
    if (procedure == nullptr)
        return kAudio_ParamError;
    std::lock_guard io(ioMutex_);
    // Only one client at a time: while IO runs, paused or not, any other start gets this answer
    // whatever its context.
    if (running_.load(std::memory_order_acquire))
        return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard lock(mutex_);
        if (nextStartFailure_ != noErr)
            return std::exchange(nextStartFailure_, noErr);
        // renderCycle reads this snapshot without mutex_; a format change stops IO before storing
        // the new format, so the snapshot cannot change under a running cycle.
        ioChannels_ = format_.channels;
        ioRate_ = format_.sampleRate;
    }
    procedure_ = procedure;
    context_.store(context, std::memory_order_release);
    ioSampleTime_ = 0;
    stopRequested_.store(false, std::memory_order_release);
    paused_.store(false, std::memory_order_release);
    // running_ is published last, so a thread that sees it true by acquire also sees the
    // procedure, the context and the reset sample time.
    running_.store(true, std::memory_order_release);
    // A stepped device starts from a configured host time, so its stamps are exact: with a start
    // of 1000, 48000 Hz and latency 0, the second 512-frame cycle is stamped 1000 + 10666667.
    ioStartHostTime_ = configuration_.paced ? mach_absolute_time() : configuration_.steppedStartHostTime;
    // Warm-up cycles render on the caller's thread before start returns, before any paced thread
    // exists.
    for (std::size_t cycle = 0; cycle < configuration_.cyclesAtStart; ++cycle)
        renderCycle(HostTimeOf(ioStartHostTime_, ioSampleTime_, ioRate_));
    if (configuration_.paced) {
        try {
            thread_ = std::thread([this] { runPaced(); });
        } catch (...) {
            running_.store(false, std::memory_order_release);
            return kAudioHardwareUnspecifiedError;
        }
    }
    return noErr;
}

void VirtualOutputDevice::joinPacedThread() {
    // The thread checks the flag only after each sleep, so joining can wait up to one cycle's
    // period; clearing the flag afterwards lets a later thread run.
    stopRequested_.store(true, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
    stopRequested_.store(false, std::memory_order_release);
}

bool VirtualOutputDevice::isRunning(const void *context) const {
    return running_.load(std::memory_order_acquire) && context_.load(std::memory_order_acquire) == context;
}

OSStatus VirtualOutputDevice::stop(const void *context) {
    std::lock_guard io(ioMutex_);
    // Another client never started here.
    if (context != context_.load(std::memory_order_acquire))
        return noErr;
    stopLocked();
    return noErr;
}

void VirtualOutputDevice::stopAllIO() {
    std::lock_guard io(ioMutex_);
    stopLocked();
}

// Called with ioMutex_ held. Joining before clearing running_ ensures no cycle runs once stop
// returns, and clearing paused_ keeps the next start from being held.
void VirtualOutputDevice::stopLocked() {
    joinPacedThread();
    running_.store(false, std::memory_order_release);
    paused_.store(false, std::memory_order_release);
}

OSStatus VirtualOutputDevice::pause(const void *context) {
    std::lock_guard io(ioMutex_);
    if (!isRunning(context))
        return kAudioHardwareNotRunningError;
    // A stepped device has no thread, so paused_ alone makes runCycles render nothing. The sample
    // time stays where it was, and nothing is held past a cycle, so nothing is replayed.
    joinPacedThread();
    paused_.store(true, std::memory_order_release);
    return noErr;
}

OSStatus VirtualOutputDevice::resume(const void *context) {
    std::lock_guard io(ioMutex_);
    if (!isRunning(context))
        return kAudioHardwareNotRunningError;
    if (!paused_.exchange(false, std::memory_order_acq_rel) || !configuration_.paced)
        return noErr;
    // The next cycle starts now.
    const UInt64 now = mach_absolute_time();
    // Moves the start back so the next cycle's host time is now: with 48000 frames rendered at
    // 48000 Hz and now at 5e9, the start becomes 4e9. It is clamped at 0 when now is smaller.
    const UInt64 elapsed = HostTimeOf(0, ioSampleTime_, ioRate_);
    ioStartHostTime_ = now > elapsed ? now - elapsed : 0;
    try {
        thread_ = std::thread([this] { runPaced(); });
    } catch (...) {
        running_.store(false, std::memory_order_release);
        return kAudioHardwareUnspecifiedError;
    }
    return noErr;
}

std::size_t VirtualOutputDevice::runCycles(std::size_t n) {
    std::lock_guard io(ioMutex_);
    std::size_t ran = 0;
    // Only stepped devices render here; the conditions are checked again before each cycle, and
    // the number of cycles rendered is returned.
    for (; ran < n && running_.load(std::memory_order_acquire) && !paused_.load(std::memory_order_acquire) &&
           !configuration_.paced;
         ++ran)
        renderCycle(HostTimeOf(ioStartHostTime_, ioSampleTime_, ioRate_));
    return ran;
}

void VirtualOutputDevice::runPaced() noexcept {
    while (!stopRequested_.load(std::memory_order_acquire)) {
        // Each deadline comes from the start host time and the sample time rather than from the
        // last wake-up, so lateness does not accumulate; cycles whose time has already passed
        // render back to back.
        const UInt64 cycleStart = HostTimeOf(ioStartHostTime_, ioSampleTime_, ioRate_);
        timespec deadline{static_cast<time_t>(cycleStart / 1'000'000'000u),
                          static_cast<long>(cycleStart % 1'000'000'000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        if (stopRequested_.load(std::memory_order_acquire))
            break;
        renderCycle(cycleStart);
    }
}

void VirtualOutputDevice::renderCycle(UInt64 cycleStart) noexcept {
    const UInt32 frames = configuration_.bufferFrameSize;
    const UInt32 channels = ioChannels_;
    // The list lives in bufferListMemory_, sized for maximumChannels. Each buffer points at its
    // channel's slice of cycleMemory_ and is zeroed, so a procedure that writes nothing leaves
    // silence.
    auto &list = *reinterpret_cast<AudioBufferList *>(bufferListMemory_.data());
    list.mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
        list.mBuffers[c] =
            AudioBuffer{1, frames * UInt32(sizeof(float)), cycleMemory_.data() + std::size_t(c) * frames};
        std::memset(list.mBuffers[c].mData, 0, frames * sizeof(float));
    }
    AudioTimeStamp time{};
    time.mSampleTime = static_cast<Float64>(ioSampleTime_);
    // The heard time adds the latency converted to nanoseconds: 256 frames at 48000 Hz add 5333333
    // ns.
    time.mHostTime = cycleStart + static_cast<UInt64>(std::llround(configuration_.latency * 1e9 / ioRate_));
    time.mRateScalar = 1.0;
    time.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;

    CycleObserver *observer = cycleObserver_.load(std::memory_order_acquire);
    if (observer)
        observer->cycleWillRender();
    procedure_(context_.load(std::memory_order_relaxed), time, frames, list);
    if (observer)
        observer->cycleDidRender();

    const std::size_t recorded = recordedFrames_.load(std::memory_order_relaxed);
    const std::size_t capacity = configuration_.recordingCapacity;
    const std::size_t cycle = cycles_.load(std::memory_order_relaxed);
    // Once the recording is full, cycles still render and advance the sample time and cycles_, but
    // no samples or stamps are kept; the last recorded cycle may keep only part of its frames.
    if (recorded < capacity) {
        const std::size_t keep = std::min<std::size_t>(frames, capacity - recorded);
        for (UInt32 c = 0; c < channels; ++c)
            std::memcpy(recording_.data() + std::size_t(c) * capacity + recorded, list.mBuffers[c].mData,
                        keep * sizeof(float));
        if (cycle < timeStamps_.size())
            timeStamps_[cycle] = time;
        // Stored with release after the copies, so a reader that acquires the count finds the
        // samples already in place.
        recordedFrames_.store(recorded + keep, std::memory_order_release);
    }
    ioSampleTime_ += frames;
    cycles_.store(cycle + 1, std::memory_order_release);
}

// An equal format changes nothing; otherwise IO stops before the new format is stored and
// announced. mutex_ is released around stopAllIO because start takes ioMutex_ before mutex_, and
// taking them in the reverse order could deadlock.
void VirtualOutputDevice::changeFormat(DeviceFormat format) {
    {
        std::lock_guard lock(mutex_);
        if (format_ == format)
            return;
    }
    stopAllIO();
    {
        std::lock_guard lock(mutex_);
        format_ = format;
    }
    AudioDeviceRegistry::shared().notify({DeviceChange::format, objectID()});
}

void VirtualOutputDevice::setSampleRate(Float64 rate) {
    DeviceFormat changed = format();
    changed.sampleRate = rate;
    changeFormat(changed);
}

void VirtualOutputDevice::setChannels(UInt32 channels, AudioChannelLayoutTag layoutTag) {
    DeviceFormat changed = format();
    // Clamped to 1...maximumChannels: 8 with a maximum of 6 becomes 6, and 0 becomes 1. The
    // channel labels are left unchanged.
    changed.channels = std::clamp<UInt32>(channels, 1, configuration_.maximumChannels);
    changed.layoutTag = layoutTag;
    changeFormat(changed);
}

void VirtualOutputDevice::raiseConfigurationChange() {
    AudioDeviceRegistry::shared().notify({DeviceChange::configuration, objectID()});
}

std::vector<std::vector<float>> VirtualOutputDevice::recordedFrames() const {
    const std::size_t frames = recordedFrames_.load(std::memory_order_acquire);
    const std::size_t capacity = configuration_.recordingCapacity;
    // One entry per channel the last start rendered, with at least one entry, each as long as the
    // recorded frame count.
    std::vector<std::vector<float>> channels(std::max<UInt32>(ioChannels_, 1));
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const float *first = recording_.data() + c * capacity;
        channels[c].assign(first, first + frames);
    }
    return channels;
}

std::vector<AudioTimeStamp> VirtualOutputDevice::recordedTimeStamps() const {
    const std::size_t cycles = std::min(cycles_.load(std::memory_order_acquire), timeStamps_.size());
    // Rounded up, because the last cycle may keep a partial buffer: 1000 frames at 512 per cycle
    // gives 2 stamps.
    const std::size_t kept = (recordedFrames_.load(std::memory_order_acquire) + configuration_.bufferFrameSize - 1) /
                             configuration_.bufferFrameSize;
    return {timeStamps_.begin(), timeStamps_.begin() + std::ptrdiff_t(std::min(cycles, kept))};
}

void VirtualOutputDevice::clearRecording() {
    // Only the counters reset: the next cycles overwrite the samples, and the sample time keeps
    // counting, so stamps taken after a clear do not restart at 0.
    recordedFrames_.store(0, std::memory_order_release);
    cycles_.store(0, std::memory_order_release);
}

} // namespace coreaudio
