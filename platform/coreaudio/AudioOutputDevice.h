#pragma once

#include <memory>
#include <optional>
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

// An output device: a name, a UID, a format, a nominal rate, IO with render procedures, and the
// controls of its volume and mute. Made by a backend (the hardware's, or the virtual device of the
// tests) and published through the AudioDeviceRegistry, which also carries its announcements.
//
// Volume and mute live on elements: 0 is the whole device, k its channel k (from 1). A volume is a
// scalar from 0 (silence) to 1 (full).
//
// IO is per client: a client starts with its render procedure and a context of its own, and names
// that context to pause, resume, stop or ask of its IO. Any number of clients may run at once, each
// with an IO of its own that the device mixes (a sink's streams), as a device runs several IO
// procedures; a device that takes one client at a time says so, and answers
// kAudioHardwareIllegalOperationError to another client's start while one runs.
//
// Contract of every backend:
// - The ids (the device's and its stream's) are taken from AllocateAudioObjectID at construction.
// - A format change stops every client's IO before it is announced (DeviceChange::format); clients
//   start again.
// - stop(context) returns once no cycle of the client runs any more, dropping what the device holds
//   still unheard of it; stopAfterPlayingOut(context) also returns once no cycle runs, but after what
//   the cycles rendered has been heard. Neither may be called from the render procedure; a client
//   that does not run is stopped already.
// - pause(context) holds the client's IO where it stands: once it returns no cycle of it runs until
//   resume(context), and what the device holds still unheard of it waits to be heard first after
//   resume, no frame lost or played twice. The sample time goes on from where it stood; host times,
//   from when the frames are heard. Neither may be called from the render procedure. Other clients
//   play on.
// - A change of a volume or a mute, made here or outside, is announced (DeviceChange::volume,
//   DeviceChange::mute) with the elements whose values changed; an IO cycle that came too late is
//   announced as DeviceChange::overload. Volume and mute are the device's, shared by its clients.
class AudioOutputDevice {
public:
    virtual ~AudioOutputDevice();
    AudioOutputDevice(const AudioOutputDevice &) = delete;
    AudioOutputDevice &operator=(const AudioOutputDevice &) = delete;

    AudioObjectID objectID() const noexcept { return objectID_; }
    // The device's one output stream, as the hardware interface names it.
    AudioObjectID streamID() const noexcept { return streamID_; }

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

    // Starts the client's IO: kAudioHardwareIllegalOperationError while that client runs already.
    virtual OSStatus start(DeviceRenderProcedure procedure, void *context) = 0;
    virtual OSStatus stop(const void *context) = 0;
    // A device that holds nothing of its own past the cycle it renders stops as stop() does.
    virtual OSStatus stopAfterPlayingOut(const void *context) { return stop(context); }
    // Stops every client's IO, as a device that goes away does.
    virtual void stopAllIO() = 0;
    // A paused client still runs. kAudioHardwareNotRunningError while the client does not run; a device
    // that cannot hold its IO answers kAudioHardwareUnsupportedOperationError and goes on as it was.
    virtual OSStatus pause(const void *context);
    virtual OSStatus resume(const void *context);
    // Drops what the device holds still unheard of the client's paused IO, so that what resumes starts with
    // the first cycle rendered after the resume (a seek or another item while paused). Not while the IO
    // flows. kAudioHardwareNotRunningError while the client does not run; a device that holds nothing past
    // the cycle it renders has nothing to drop.
    virtual OSStatus flush(const void *context);
    // Whether the client's IO runs, and whether any client's does.
    virtual bool isRunning(const void *context) const = 0;
    virtual bool isRunning() const = 0;
    // The host time that the time stamps of the client's cycles gave the frame the device plays of it now,
    // asked of the device anew: a device that fell behind its time stamps (a loaded machine, a sink that
    // stalled) plays the frames stamped since later than they foretold. None when the device cannot tell,
    // as one that holds nothing past the cycle it renders, or when the client does not run or is paused.
    virtual std::optional<UInt64> playedHostTime(const void *) { return std::nullopt; }

    // The elements that carry a volume, and those that carry a mute, in ascending order. A device
    // without controls has none and answers kAudioHardwareUnknownPropertyError for every element.
    virtual std::vector<AudioObjectPropertyElement> volumeElements() const { return {}; }
    virtual std::vector<AudioObjectPropertyElement> muteElements() const { return {}; }
    virtual OSStatus volume(AudioObjectPropertyElement element, Float32 *outScalar) const;
    // The scalar lies in 0...1.
    virtual OSStatus setVolume(AudioObjectPropertyElement element, Float32 scalar);
    virtual OSStatus mute(AudioObjectPropertyElement element, bool *outMuted) const;
    virtual OSStatus setMute(AudioObjectPropertyElement element, bool muted);

protected:
    AudioOutputDevice();

private:
    AudioObjectID objectID_;
    AudioObjectID streamID_;
};

} // namespace coreaudio
