#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/coreaudio/AudioTimeStamp.h"

namespace coreaudio {

// What an output device plays: its rate, its channels and, when it names them, their layout.
struct DeviceFormat {
    Float64 sampleRate = 44100;
    UInt32 channels = 2;
    // 0 when the device names no layout.
    AudioChannelLayoutTag layoutTag = 0;
    // With kAudioChannelLayoutTag_UseChannelDescriptions: each channel's label, in channel order.
    std::vector<AudioChannelLabel> channelLabels = {};
    friend bool operator==(const DeviceFormat &, const DeviceFormat &) = default;
};

// Renders one IO cycle: fills every buffer of output (deinterleaved 32-bit float, one buffer per
// channel of the device's format, each of frames frames) for the cycle that time describes: its
// first frame's sample time on the device's timeline since IO started, and the host time at which
// that frame is heard (the cycle's start plus the device's latency); flags sample time, host time
// and rate scalar valid. Runs on the device's real-time thread: it must not allocate, lock, log,
// dispatch or call the system. The answer is not used.
using DeviceRenderProcedure = OSStatus (*)(void *context, const AudioTimeStamp &time, UInt32 frames,
                                           AudioBufferList &output) noexcept;

// An output device: a name, a UID, a format, a nominal rate and IO with one render procedure.
// Made by a backend (the hardware's, or the virtual device of the tests) and published through
// the AudioDeviceRegistry, which also carries its announcements.
//
// Contract of every backend:
// - The id is taken from AllocateAudioObjectID at construction.
// - A format change stops the IO before it is announced (DeviceChange::format); clients start again.
// - stop() returns once no cycle runs any more; it must not be called from the render procedure.
class AudioOutputDevice {
public:
    virtual ~AudioOutputDevice();
    AudioOutputDevice(const AudioOutputDevice &) = delete;
    AudioOutputDevice &operator=(const AudioOutputDevice &) = delete;

    AudioObjectID objectID() const noexcept { return objectID_; }

    virtual std::string name() const = 0;
    virtual std::string uid() const = 0;
    virtual DeviceFormat format() const = 0;

    virtual Float64 nominalSampleRate() const = 0;
    // Asks for another rate; the device announces the format change once it applies.
    // kAudioDeviceUnsupportedFormatError for a rate outside availableNominalSampleRates.
    virtual OSStatus setNominalSampleRate(Float64 rate) = 0;
    virtual std::vector<AudioValueRange> availableNominalSampleRates() const = 0;

    // The frames of one IO cycle, and the frames between a cycle's start and its first frame being heard.
    virtual UInt32 bufferFrameSize() const = 0;
    virtual UInt32 latency() const = 0;

    // One client at a time: kAudioHardwareIllegalOperationError while running.
    virtual OSStatus start(DeviceRenderProcedure procedure, void *context) = 0;
    virtual OSStatus stop() = 0;
    virtual bool isRunning() const = 0;

protected:
    AudioOutputDevice();

private:
    AudioObjectID objectID_;
};

} // namespace coreaudio
