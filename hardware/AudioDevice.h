#pragma once

#include "hardware/AudioClockDevice.h"
#include "hardware/AudioDeviceItem.h"
#include "hardware/ChannelPair.h"
#include "hardware/ScopedSelectors.h"
#include "hardware/descriptions/AudioBufferListWrapper.h"
#include "hardware/descriptions/AudioChannelLayoutWrapper.h"
#include "hardware/descriptions/AudioHardwareIOProcStreamUsageWrapper.h"
#include "platform/corefoundation/OSWorkgroup.h"
#include "platform/foundation/URL.h"

#include <sys/types.h>

#include <utility>

namespace halvoria {

class AudioStream;

// An audio device (class 'adev'): a clock device that also has streams, controls and I/O. Its
// properties vary by scope (input, output, global) and element (0 for the whole scope, channels from 1).
// Nothing is cached and nothing is checked against the device: an element or scope without the property
// fails as the interface answers; ask hasSelector first.
class AudioDevice : public AudioClockDevice, public ScopedSelectors<AudioDevice> {
public:
    using TransportType = AudioDeviceTransportType;
    using DataSource = AudioDeviceDataSource;
    using ClockSource = AudioDeviceClockSource;
    using ChannelNominalLineLevel = AudioDeviceChannelNominalLineLevel;
    using HighPassFilterSetting = AudioDeviceHighPassFilterSetting;
    using PlayThroughDestination = AudioDevicePlayThroughDestination;
    using ChannelPair = halvoria::ChannelPair;

    struct Selector : AudioClockDevice::Selector {
        using S = AudioObjectSelector<AudioDevice>;
        static constexpr S configurationApplication{kAudioDevicePropertyConfigurationApplication};
        static constexpr S deviceUID{kAudioDevicePropertyDeviceUID};
        static constexpr S modelUID{kAudioDevicePropertyModelUID};
        static constexpr S transportType{kAudioDevicePropertyTransportType};
        static constexpr S relatedDevices{kAudioDevicePropertyRelatedDevices};
        static constexpr S clockDomain{kAudioDevicePropertyClockDomain};
        static constexpr S deviceIsAlive{kAudioDevicePropertyDeviceIsAlive};
        static constexpr S deviceIsRunning{kAudioDevicePropertyDeviceIsRunning};
        static constexpr S deviceCanBeDefaultDevice{kAudioDevicePropertyDeviceCanBeDefaultDevice};
        static constexpr S deviceCanBeDefaultSystemDevice{kAudioDevicePropertyDeviceCanBeDefaultSystemDevice};
        static constexpr S latency{kAudioDevicePropertyLatency};
        static constexpr S streams{kAudioDevicePropertyStreams};
        static constexpr S controlList{kAudioObjectPropertyControlList};
        static constexpr S safetyOffset{kAudioDevicePropertySafetyOffset};
        static constexpr S nominalSampleRate{kAudioDevicePropertyNominalSampleRate};
        static constexpr S availableNominalSampleRates{kAudioDevicePropertyAvailableNominalSampleRates};
        static constexpr S icon{kAudioDevicePropertyIcon};
        static constexpr S isHidden{kAudioDevicePropertyIsHidden};
        static constexpr S preferredChannelsForStereo{kAudioDevicePropertyPreferredChannelsForStereo};
        static constexpr S preferredChannelLayout{kAudioDevicePropertyPreferredChannelLayout};
        static constexpr S plugIn{kAudioDevicePropertyPlugIn};
        static constexpr S hasChanged{kAudioDevicePropertyDeviceHasChanged};
        static constexpr S isRunningSomewhere{kAudioDevicePropertyDeviceIsRunningSomewhere};
        static constexpr S processorOverload{kAudioDeviceProcessorOverload};
        // Spelled so.
        static constexpr S ioStoppedAbornormally{kAudioDevicePropertyIOStoppedAbnormally};
        static constexpr S hogMode{kAudioDevicePropertyHogMode};

        static constexpr S bufferFrameSize{kAudioDevicePropertyBufferFrameSize};
        static constexpr S bufferFrameSizeRange{kAudioDevicePropertyBufferFrameSizeRange};
        static constexpr S usesVariableBufferFrameSizes{kAudioDevicePropertyUsesVariableBufferFrameSizes};
        static constexpr S ioCycleUsage{kAudioDevicePropertyIOCycleUsage};
        static constexpr S streamConfiguration{kAudioDevicePropertyStreamConfiguration};
        static constexpr S ioProcStreamUsage{kAudioDevicePropertyIOProcStreamUsage};
        static constexpr S actualSampleRate{kAudioDevicePropertyActualSampleRate};
        static constexpr S clockDevice{kAudioDevicePropertyClockDevice};
        static constexpr S ioThreadOSWorkgroup{kAudioDevicePropertyIOThreadOSWorkgroup};
        static constexpr S processMute{kAudioDevicePropertyProcessMute};

        static constexpr S jackIsConnected{kAudioDevicePropertyJackIsConnected};
        static constexpr S volumeScalar{kAudioDevicePropertyVolumeScalar};
        static constexpr S volumeDb{kAudioDevicePropertyVolumeDecibels};
        static constexpr S volumeRangeDb{kAudioDevicePropertyVolumeRangeDecibels};
        static constexpr S volumeScalarToDb{kAudioDevicePropertyVolumeScalarToDecibels};
        static constexpr S volumeDbToScalar{kAudioDevicePropertyVolumeDecibelsToScalar};
        static constexpr S stereoPan{kAudioDevicePropertyStereoPan};
        static constexpr S stereoPanChannels{kAudioDevicePropertyStereoPanChannels};
        static constexpr S mute{kAudioDevicePropertyMute};
        static constexpr S solo{kAudioDevicePropertySolo};
        static constexpr S phantomPower{kAudioDevicePropertyPhantomPower};
        static constexpr S phaseInvert{kAudioDevicePropertyPhaseInvert};
        static constexpr S clipLight{kAudioDevicePropertyClipLight};
        static constexpr S talkback{kAudioDevicePropertyTalkback};
        static constexpr S listenback{kAudioDevicePropertyListenback};

        static constexpr S dataSource{kAudioDevicePropertyDataSource};
        static constexpr S dataSources{kAudioDevicePropertyDataSources};
        static constexpr S dataSourceNameForID{kAudioDevicePropertyDataSourceNameForIDCFString};
        static constexpr S dataSourceKindForID{kAudioDevicePropertyDataSourceKindForID};
        static constexpr S clockSource{kAudioDevicePropertyClockSource};
        static constexpr S clockSources{kAudioDevicePropertyClockSources};
        static constexpr S clockSourceNameForID{kAudioDevicePropertyClockSourceNameForIDCFString};
        static constexpr S clockSourceKindForID{kAudioDevicePropertyClockSourceKindForID};

        static constexpr S playThru{kAudioDevicePropertyPlayThru};
        static constexpr S playThruSolo{kAudioDevicePropertyPlayThruSolo};
        static constexpr S playThruVolumeScalar{kAudioDevicePropertyPlayThruVolumeScalar};
        static constexpr S playThruVolumeDb{kAudioDevicePropertyPlayThruVolumeDecibels};
        static constexpr S playThruVolumeRangeDb{kAudioDevicePropertyPlayThruVolumeRangeDecibels};
        static constexpr S playThruVolumeScalarToDb{kAudioDevicePropertyPlayThruVolumeScalarToDecibels};
        static constexpr S playThruVolumeDbToScalar{kAudioDevicePropertyPlayThruVolumeDecibelsToScalar};
        static constexpr S playThruStereoPan{kAudioDevicePropertyPlayThruStereoPan};
        static constexpr S playThruStereoPanChannels{kAudioDevicePropertyPlayThruStereoPanChannels};
        static constexpr S playThruDestination{kAudioDevicePropertyPlayThruDestination};
        static constexpr S playThruDestinations{kAudioDevicePropertyPlayThruDestinations};
        static constexpr S playThruDestinationNameForID{kAudioDevicePropertyPlayThruDestinationNameForIDCFString};

        static constexpr S channelNominalLineLevel{kAudioDevicePropertyChannelNominalLineLevel};
        static constexpr S channelNominalLineLevels{kAudioDevicePropertyChannelNominalLineLevels};
        static constexpr S channelNominalLineLevelNameForID{
            kAudioDevicePropertyChannelNominalLineLevelNameForIDCFString};
        static constexpr S highPassFilterSetting{kAudioDevicePropertyHighPassFilterSetting};
        static constexpr S highPassFilterSettings{kAudioDevicePropertyHighPassFilterSettings};
        static constexpr S highPassFilterSettingNameForID{kAudioDevicePropertyHighPassFilterSettingNameForIDCFString};
        static constexpr S subVolumeScalar{kAudioDevicePropertySubVolumeScalar};
        static constexpr S subVolumeDb{kAudioDevicePropertySubVolumeDecibels};
        static constexpr S subVolumeRangeDb{kAudioDevicePropertySubVolumeRangeDecibels};
        static constexpr S subVolumeScalarToDb{kAudioDevicePropertySubVolumeScalarToDecibels};
        static constexpr S subVolumeDbToScalar{kAudioDevicePropertySubVolumeDecibelsToScalar};
        static constexpr S subMute{kAudioDevicePropertySubMute};
        static constexpr S voiceActivityDetectionEnable{kAudioDevicePropertyVoiceActivityDetectionEnable};
        static constexpr S voiceActivityDetectionState{kAudioDevicePropertyVoiceActivityDetectionState};
    };

    using AudioClockDevice::AudioClockDevice;

    // The typed selector operations: a device's selectors at any scope and element, and those of the
    // object and of clock devices (which live at global, main) as they are.
    using AudioClockDevice::hasSelector;
    using AudioClockDevice::isSelectorSettable;
    using AudioClockDevice::whenSelectorChanges;
    using AudioObject::hasSelector;
    using AudioObject::isSelectorSettable;
    using AudioObject::whenSelectorChanges;
    using ScopedSelectors<AudioDevice>::hasSelector;
    using ScopedSelectors<AudioDevice>::isSelectorSettable;
    using ScopedSelectors<AudioDevice>::whenSelectorChanges;

    // The device class its class says ('aagg', 'asub', 'edev', 'endp'; 'adev' and any other class, which
    // is logged at debug level, a plain AudioDevice). Fails when the class cannot be read. The id must be 2
    // or more.
    static std::shared_ptr<AudioDevice> make(AudioObjectID objectID);

    // The system's devices in its order, each through make (the ids 0 and 1 name no device); the first
    // failure fails the list.
    static std::vector<std::shared_ptr<AudioDevice>> devices();
    // The default devices, or null when there is none (which is no failure).
    static std::shared_ptr<AudioDevice> defaultInputDevice();
    static std::shared_ptr<AudioDevice> defaultOutputDevice();
    static std::shared_ptr<AudioDevice> defaultSystemOutputDevice();
    // The device with the UID, of the class the factory chooses, or null when there is none.
    static std::shared_ptr<AudioDevice> makeDevice(std::string_view uid);

    // "<AudioDevice: 0x4f \"Speakers\">" with the class's name; without the name when it cannot be read.
    std::string debugDescription() const override;

    std::string deviceUID() const override;
    // Logs "Setting device 0x%x nominal sample rate to %.2f Hz" before the write, also when it fails.
    void setNominalSampleRate(Float64 rate) const override;

    // Whether the stream configuration of the scope holds a buffer; a failed read fails.
    bool supportsInput() const;
    bool supportsOutput() const;

    // Device I/O. The IOProc (null for the hardware alone) is passed as given; a failure is logged and
    // thrown with the status alone, without a description.
    void start(AudioDeviceIOProcID ioProcID = nullptr) const;
    // The start time the device will use.
    AudioTimeStamp start(const AudioTimeStamp &requestedStartTime, UInt32 flags,
                         AudioDeviceIOProcID ioProcID = nullptr) const;
    void stop(AudioDeviceIOProcID ioProcID = nullptr) const;
    // The time now in the representations the flags ask for.
    AudioTimeStamp currentTime(UInt32 flags) const;
    // Sample and host time.
    AudioTimeStamp currentTime() const;
    AudioTimeStamp nearestStartTime(const AudioTimeStamp &requestedStartTime, UInt32 flags) const;
    // The time in the representations the flags ask for.
    AudioTimeStamp translateTime(const AudioTimeStamp &time, UInt32 flags) const;

    // Identity, state, timing and configuration (main element).

    std::string configurationApplication() const;
    std::string modelUID() const;
    std::vector<std::shared_ptr<AudioDevice>> relatedDevices() const;
    void setIsRunning(bool running) const;
    bool canBeDefault(PropertyScope scope) const;
    bool canBeSystemDefault(PropertyScope scope) const;
    using AudioClockDevice::latency;
    // In frames.
    std::int64_t latency(PropertyScope scope) const;
    std::int64_t inputLatency() const;
    std::int64_t outputLatency() const;
    // The streams of the scope, made without reading their class (the id 0 names none).
    std::vector<std::shared_ptr<AudioStream>> streams(PropertyScope scope) const;
    std::int64_t safetyOffset(PropertyScope scope) const;
    std::int64_t inputSafetyOffset() const;
    std::int64_t outputSafetyOffset() const;
    foundation::URL icon() const;
    bool isHidden() const;
    // A reply of other than two channels fails the read with kAudioHardwareUnspecifiedError.
    ChannelPair preferredStereoChannels(PropertyScope scope) const;
    void setPreferredStereoChannels(const ChannelPair &channels, PropertyScope scope) const;
    ChannelPair preferredInputStereoChannels() const;
    void setPreferredInputStereoChannels(const ChannelPair &channels) const;
    ChannelPair preferredOutputStereoChannels() const;
    void setPreferredOutputStereoChannels(const ChannelPair &channels) const;
    std::unique_ptr<omberlyn::AudioChannelLayoutWrapper> preferredChannelLayout(PropertyScope scope) const;
    // Writes the layout with its mNumberChannelDescriptions descriptions.
    void setPreferredChannelLayout(const AudioChannelLayout *layout, PropertyScope scope) const;
    // A status of the device's plug-in.
    SInt32 plugIn() const;
    bool isRunningSomewhere() const;
    // The process that has the device to itself, or -1.
    pid_t hogMode() const;
    void setHogMode(pid_t owner) const;
    bool isHogged() const;
    bool isHogModeOwner() const;
    // Asks for the device for this process (logging when it has it already, and when another has it).
    void takeHogMode() const;
    // Gives the device back (logging when nobody has it, and when another process has it).
    void releaseHogMode() const;
    std::int64_t bufferFrameSize() const;
    // From 0 to 4294967295 frames; anything else is refused with kAudio_ParamError before any call.
    void setBufferFrameSize(std::int64_t frames) const;
    // Each bound truncated toward zero; bounds that are no finite 64-bit numbers, or in the wrong order,
    // fail the read with kAudioHardwareUnspecifiedError.
    ClosedRange<std::int64_t> bufferFrameSizeRange() const;
    UInt32 usesVariableBufferFrameSizes() const;
    Float32 ioCycleUsage() const;

    // The variable-size structures. A structure whose reported or read size does not cover its header and
    // the entries its counts announce fails the read with kAudioHardwareBadPropertySizeError.
    std::unique_ptr<omberlyn::AudioBufferListWrapper> streamConfiguration(PropertyScope scope) const;
    std::unique_ptr<omberlyn::AudioBufferListWrapper> inputStreamConfiguration() const;
    std::unique_ptr<omberlyn::AudioBufferListWrapper> outputStreamConfiguration() const;
    // The streams the IOProc uses.
    std::unique_ptr<omberlyn::AudioHardwareIOProcStreamUsageWrapper> ioProcStreamUsage(void *ioProc,
                                                                                       PropertyScope scope) const;
    // Writes the usage with its mNumberStreams flags; more than 0x3FFFFFFC streams are refused with
    // kAudio_ParamError before any call.
    void setIOProcStreamUsage(const AudioHardwareIOProcStreamUsage *usage, PropertyScope scope) const;

    Float64 actualSampleRate() const;
    // The UID of the clock device the device follows.
    std::string clockDevice() const;
    // The workgroup of the I/O thread, owned by the caller.
    corefoundation::CFReference<os_workgroup_t> ioThreadOSWorkgroup(PropertyScope scope) const;

    // Per-channel controls: `channel` is an element (0 the whole scope), passed as given.

    bool processMute(PropertyScope scope) const;
    void setProcessMute(bool mute, PropertyScope scope) const;
    bool jackIsConnected(PropertyElement channel, PropertyScope scope) const;
    Float32 volumeScalar(PropertyElement channel, PropertyScope scope) const;
    void setVolumeScalar(Float32 volume, PropertyElement channel, PropertyScope scope) const;
    Float32 volumeDb(PropertyElement channel, PropertyScope scope) const;
    void setVolumeDb(Float32 volume, PropertyElement channel, PropertyScope scope) const;
    // A range whose bounds are no numbers or in the wrong order fails the read.
    ClosedRange<Float32> volumeRangeDb(PropertyElement channel, PropertyScope scope) const;
    // The device's own curve: whatever the interface leaves in the value it was given.
    Float32 convertVolumeToDb(Float32 scalar, PropertyElement channel, PropertyScope scope) const;
    Float32 convertVolumeToScalar(Float32 db, PropertyElement channel, PropertyScope scope) const;
    Float32 stereoPan(PropertyScope scope) const;
    void setStereoPan(Float32 pan, PropertyScope scope) const;
    ChannelPair stereoPanChannels(PropertyScope scope) const;
    void setStereoPanChannels(const ChannelPair &channels, PropertyScope scope) const;
    bool mute(PropertyScope scope, PropertyElement element) const;
    void setMute(bool value, PropertyScope scope, PropertyElement element) const;
    bool solo(PropertyScope scope, PropertyElement element) const;
    void setSolo(bool value, PropertyScope scope, PropertyElement element) const;
    bool phantomPower(PropertyScope scope, PropertyElement element) const;
    void setPhantomPower(bool value, PropertyScope scope, PropertyElement element) const;
    bool phaseInvert(PropertyScope scope, PropertyElement element) const;
    void setPhaseInvert(bool value, PropertyScope scope, PropertyElement element) const;
    bool clipLight(PropertyScope scope, PropertyElement element) const;
    void setClipLight(bool value, PropertyScope scope, PropertyElement element) const;
    bool talkback(PropertyScope scope, PropertyElement element) const;
    void setTalkback(bool value, PropertyScope scope, PropertyElement element) const;
    bool listenback(PropertyScope scope, PropertyElement element) const;
    void setListenback(bool value, PropertyScope scope, PropertyElement element) const;
    Float32 subVolumeScalar(PropertyElement channel, PropertyScope scope) const;
    void setSubVolumeScalar(Float32 volume, PropertyElement channel, PropertyScope scope) const;
    Float32 subVolumeDb(PropertyElement channel, PropertyScope scope) const;
    void setSubVolumeDb(Float32 volume, PropertyElement channel, PropertyScope scope) const;
    ClosedRange<Float32> subVolumeRangeDb(PropertyElement channel, PropertyScope scope) const;
    Float32 convertSubVolumeToDb(Float32 scalar, PropertyElement channel, PropertyScope scope) const;
    Float32 convertSubVolumeToScalar(Float32 db, PropertyElement channel, PropertyScope scope) const;
    bool subMute(PropertyScope scope, PropertyElement element) const;
    void setSubMute(bool value, PropertyScope scope, PropertyElement element) const;
    bool voiceActivityDetectionEnable(PropertyScope scope, PropertyElement element) const;
    void setVoiceActivityDetectionEnable(bool value, PropertyScope scope, PropertyElement element) const;
    bool voiceActivityDetectionState(PropertyScope scope, PropertyElement element) const;

    // Selectable items: data sources, clock sources, play-through destinations, line levels and high-pass
    // filter settings. Each family has a list of all its item ids and a selection (the current ones),
    // both lists of ids at (selector, scope, main), written as given (4 bytes each, in order). Names and
    // kinds are translations of one id. The available, active and selected forms give item values that
    // name the device by id and ask it again for names and kinds. The play-through family always lives
    // in the play-through scope.

    std::vector<UInt32> dataSource(PropertyScope scope) const;
    void setDataSource(std::span<const UInt32> ids, PropertyScope scope) const;
    std::vector<UInt32> dataSources(PropertyScope scope) const;
    std::string nameOfDataSource(UInt32 id, PropertyScope scope) const;
    UInt32 kindOfDataSource(UInt32 id, PropertyScope scope) const;
    std::vector<DataSource> availableDataSources(PropertyScope scope) const;
    std::vector<DataSource> activeDataSources(PropertyScope scope) const;

    std::vector<UInt32> clockSource(PropertyScope scope) const;
    void setClockSource(std::span<const UInt32> ids, PropertyScope scope) const;
    std::vector<UInt32> clockSources(PropertyScope scope) const;
    std::string nameOfClockSource(UInt32 id, PropertyScope scope) const;
    UInt32 kindOfClockSource(UInt32 id, PropertyScope scope) const;
    std::vector<ClockSource> availableClockSources(PropertyScope scope) const;
    std::vector<ClockSource> activeClockSources(PropertyScope scope) const;

    // Whether play-through is on; there is no switching it here.
    bool playThrough(PropertyElement element) const;
    bool playThroughSolo(PropertyElement element) const;
    void setPlayThroughSolo(bool solo, PropertyElement element) const;
    Float32 playThroughVolumeScalar(PropertyElement channel) const;
    void setPlayThroughVolumeScalar(Float32 volume, PropertyElement channel) const;
    Float32 playThroughVolumeDb(PropertyElement channel) const;
    void setPlayThroughVolumeDb(Float32 volume, PropertyElement channel) const;
    // A range whose bounds are no numbers or in the wrong order fails the read.
    ClosedRange<Float32> playThroughVolumeRangeDb(PropertyElement channel) const;
    // The device's own curve: whatever the interface leaves in the value it was given.
    Float32 convertPlayThroughVolumeToDb(Float32 scalar, PropertyElement channel) const;
    Float32 convertPlayThroughVolumeToScalar(Float32 db, PropertyElement channel) const;
    Float32 playThroughStereoPan() const;
    void setPlayThroughStereoPan(Float32 pan) const;
    // A reply of other than two channels fails the read with kAudioHardwareUnspecifiedError.
    ChannelPair playThroughStereoPanChannels() const;
    void setPlayThroughStereoPanChannels(const ChannelPair &channels) const;
    std::vector<UInt32> playThroughDestination() const;
    void setPlayThroughDestination(std::span<const UInt32> ids) const;
    std::vector<UInt32> playThroughDestinations() const;
    std::string nameOfPlayThroughDestination(UInt32 id) const;
    std::vector<PlayThroughDestination> availablePlayThroughDestinations() const;
    std::vector<PlayThroughDestination> selectedPlayThroughDestinations() const;

    std::vector<UInt32> channelNominalLineLevel(PropertyScope scope) const;
    void setChannelNominalLineLevel(std::span<const UInt32> ids, PropertyScope scope) const;
    std::vector<UInt32> channelNominalLineLevels(PropertyScope scope) const;
    std::string nameOfChannelNominalLineLevel(UInt32 id, PropertyScope scope) const;
    std::vector<ChannelNominalLineLevel> availableChannelNominalLineLevels(PropertyScope scope) const;
    std::vector<ChannelNominalLineLevel> selectedChannelNominalLineLevels(PropertyScope scope) const;

    std::vector<UInt32> highPassFilterSetting(PropertyScope scope) const;
    void setHighPassFilterSetting(std::span<const UInt32> ids, PropertyScope scope) const;
    std::vector<UInt32> highPassFilterSettings(PropertyScope scope) const;
    std::string nameOfHighPassFilterSetting(UInt32 id, PropertyScope scope) const;
    std::vector<HighPassFilterSetting> availableHighPassFilterSettings(PropertyScope scope) const;
    std::vector<HighPassFilterSetting> selectedHighPassFilterSettings(PropertyScope scope) const;

private:
    static std::shared_ptr<AudioDevice> defaultDevice(AudioObjectPropertySelector selector);
    std::vector<UInt32> itemIDs(AudioObjectPropertySelector selector, PropertyScope scope) const;
    void setItemIDs(AudioObjectPropertySelector selector, std::span<const UInt32> ids, PropertyScope scope) const;
    // One item value per id of the list at the selector.
    template <typename Item>
    std::vector<Item> items(AudioObjectPropertySelector selector, PropertyScope scope) const;
};

namespace detail {

// Each id of the list through AudioDevice::make, in order, leaving out 0 and 1 (which name no device); the
// first failure fails the list.
std::vector<std::shared_ptr<AudioDevice>> makeDevices(const std::vector<AudioObjectID> &ids);

// Appends "[<AudioDevice: 0x4f \"Speakers\">, <AudioSubdevice: 0x50>]": the devices of the ids as
// the device factory makes them, each as a device describes itself. The classes are read first, all of
// them, as the factory reads them; the first failure fails the whole and appends nothing. The ids 0 and 1
// name no device.
void appendDeviceDescriptions(std::string &text, const std::vector<AudioObjectID> &ids);
// The same for endpoints, which are made without reading their class (0 names none).
void appendEndpointDescriptions(std::string &text, const std::vector<AudioObjectID> &ids);

} // namespace detail

} // namespace halvoria
