#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/AudioOutputDevice.h"

namespace coreaudio {

// An output device that plays nowhere, for tests and benchmarks: it records every frame and time
// stamp it renders, in storage made up front, and lets a test change it the way hardware changes.
//
// Paced, it runs its cycles on a thread of its own at the monotonic clock's pace, the first at
// start. Stepped, it runs nothing by itself: runCycles(n) renders n cycles on the calling thread,
// with host times advancing one cycle's duration each from steppedStartHostTime. Either way cycle
// k's host time is its start plus the latency, its sample time k × bufferFrameSize. Paused, it runs
// no cycle; paced, it goes on a cycle after resume, its host times later by the time it was paused.
//
// It takes one client at a time: another client's start fails while one runs.
//
// Its volume and mute live in memory, on the elements its configuration names, each at full volume
// and not muted at first. A test changes them with setVolume and setMute, as the device's own
// controls would, and raises an overload with raiseOverload.
class VirtualOutputDevice final : public AudioOutputDevice, public std::enable_shared_from_this<VirtualOutputDevice> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    struct Configuration {
        std::string name = "Virtual Output";
        std::string uid = "org.lyrafon.VirtualOutput";
        DeviceFormat format{44100, 2, 0};
        std::vector<Float64> availableRates{44100, 48000, 88200, 96000};
        // The rate ranges reported in place of one range per available rate, as some hardware reports
        // continuous or nonsensical ranges; the rates the device takes stay the available rates.
        std::optional<std::vector<AudioValueRange>> reportedRateRanges = std::nullopt;
        UInt32 bufferFrameSize = 512;
        UInt32 latency = 0;
        bool paced = false;
        // Cycles rendered within start, before it returns, as a sound server asks for a new stream's
        // first request while it connects.
        std::size_t cyclesAtStart = 0;
        UInt64 steppedStartHostTime = 1'000'000'000;
        // Frames of every channel kept; later frames are rendered but not kept.
        std::size_t recordingCapacity = 480'000;
        // The most channels the device can be given.
        UInt32 maximumChannels = 8;
        // The elements that carry a volume and a mute (0 the whole device, k channel k).
        std::vector<AudioObjectPropertyElement> controlElements = {};
    };

    // When a nominal-rate change applies: at once, after a delay (from a thread of the device), or never.
    enum class NominalRateChange { immediate, delayed, never };

    // Called on the IO thread around every render, so that a test can tell cycles apart.
    class CycleObserver {
    public:
        virtual void cycleWillRender() noexcept = 0;
        virtual void cycleDidRender() noexcept = 0;

    protected:
        ~CycleObserver() = default;
    };

    static std::shared_ptr<VirtualOutputDevice> make(Configuration configuration);
    VirtualOutputDevice(Passkey, Configuration configuration);
    ~VirtualOutputDevice() override;

    std::string name() const override { return configuration_.name; }
    std::string uid() const override { return configuration_.uid; }
    DeviceFormat format() const override;
    Float64 nominalSampleRate() const override { return format().sampleRate; }
    OSStatus setNominalSampleRate(Float64 rate) override;
    std::vector<AudioValueRange> availableNominalSampleRates() const override;
    UInt32 bufferFrameSize() const override { return configuration_.bufferFrameSize; }
    UInt32 latency() const override { return configuration_.latency; }
    OSStatus start(DeviceRenderProcedure procedure, void *context) override;
    OSStatus stop(const void *context) override;
    void stopAllIO() override;
    OSStatus pause(const void *context) override;
    OSStatus resume(const void *context) override;
    bool isRunning(const void *context) const override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    bool isPaused() const { return paused_.load(std::memory_order_acquire); }
    std::vector<AudioObjectPropertyElement> volumeElements() const override;
    std::vector<AudioObjectPropertyElement> muteElements() const override;
    OSStatus volume(AudioObjectPropertyElement element, Float32 *outScalar) const override;
    OSStatus setVolume(AudioObjectPropertyElement element, Float32 scalar) override;
    OSStatus mute(AudioObjectPropertyElement element, bool *outMuted) const override;
    OSStatus setMute(AudioObjectPropertyElement element, bool muted) override;

    // Stepped: renders up to n cycles now; answers how many ran (none unless running and not paused).
    std::size_t runCycles(std::size_t n);

    // Changes the format as hardware does: stops the IO, then announces DeviceChange::format.
    void setSampleRate(Float64 rate);
    void setChannels(UInt32 channels, AudioChannelLayoutTag layoutTag = 0);
    // Announces DeviceChange::configuration, format and IO unchanged.
    void raiseConfigurationChange();
    // Announces DeviceChange::overload.
    void raiseOverload();
    // The next start fails with the status, once.
    void failNextStart(OSStatus status);
    void setNominalRateChange(NominalRateChange when, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void setCycleObserver(CycleObserver *observer) { cycleObserver_.store(observer, std::memory_order_release); }

    // What was rendered since the last clearRecording: frames of each channel, one time stamp per cycle.
    std::vector<std::vector<float>> recordedFrames() const;
    std::vector<AudioTimeStamp> recordedTimeStamps() const;
    std::size_t recordedFrameCount() const { return recordedFrames_.load(std::memory_order_acquire); }
    std::size_t cyclesRendered() const { return cycles_.load(std::memory_order_acquire); }
    // Only while stopped.
    void clearRecording();

private:
    struct Control {
        AudioObjectPropertyElement element;
        Float32 volume = 1;
        bool muted = false;
    };

    // The control of the element among the controls, or null. Called with the mutex held.
    template <typename Controls>
    static auto controlOf(Controls &controls, AudioObjectPropertyElement element) -> decltype(controls.data());
    void renderCycle(UInt64 startHostTime) noexcept;
    void runPaced() noexcept;
    // With the IO mutex held: ends the paced thread.
    void joinPacedThread();
    // With the IO mutex held.
    void stopLocked();
    void changeFormat(DeviceFormat format);

    Configuration configuration_;
    mutable std::mutex mutex_; // the format, the controls and the fault settings; never taken by a cycle
    std::mutex ioMutex_;       // start, stop and format changes, one at a time
    DeviceFormat format_;
    OSStatus nextStartFailure_ = noErr;
    NominalRateChange rateChange_ = NominalRateChange::immediate;
    std::chrono::milliseconds rateChangeDelay_{0};
    // The elements are fixed at construction; their values are guarded by the mutex.
    std::vector<Control> controls_;

    // Read by cycles; set while stopped. The client's context is asked of from any thread.
    DeviceRenderProcedure procedure_ = nullptr;
    std::atomic<void *> context_{nullptr};
    UInt32 ioChannels_ = 0;
    Float64 ioRate_ = 0;
    UInt64 ioStartHostTime_ = 0;
    UInt64 ioSampleTime_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<CycleObserver *> cycleObserver_{nullptr};
    std::thread thread_;

    std::vector<float> cycleMemory_;
    std::vector<std::byte> bufferListMemory_;
    std::vector<float> recording_; // channel-major, recordingCapacity frames each
    std::vector<AudioTimeStamp> timeStamps_;
    std::atomic<std::size_t> recordedFrames_{0};
    std::atomic<std::size_t> cycles_{0};
};

} // namespace coreaudio
