#pragma once

#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"

#include <optional>
#include <string_view>

namespace halvoria {

// The root object of the hardware interface (id 1): the process-wide settings and the lists of devices,
// plug-ins and other objects. Every property lives at (global, main).
class AudioSystem : public AudioObject, public GlobalSelectors<AudioSystem> {
public:
    struct Selector : AudioObject::Selector {
        static constexpr AudioObjectSelector<AudioSystem> devices{kAudioHardwarePropertyDevices};
        static constexpr AudioObjectSelector<AudioSystem> defaultInputDevice{kAudioHardwarePropertyDefaultInputDevice};
        static constexpr AudioObjectSelector<AudioSystem> defaultOutputDevice{
            kAudioHardwarePropertyDefaultOutputDevice};
        static constexpr AudioObjectSelector<AudioSystem> defaultSystemOutputDevice{
            kAudioHardwarePropertyDefaultSystemOutputDevice};
        static constexpr AudioObjectSelector<AudioSystem> translateUIDToDevice{
            kAudioHardwarePropertyTranslateUIDToDevice};
        static constexpr AudioObjectSelector<AudioSystem> mixStereoToMono{kAudioHardwarePropertyMixStereoToMono};
        static constexpr AudioObjectSelector<AudioSystem> plugInList{kAudioHardwarePropertyPlugInList};
        static constexpr AudioObjectSelector<AudioSystem> translateBundleIDToPlugIn{
            kAudioHardwarePropertyTranslateBundleIDToPlugIn};
        static constexpr AudioObjectSelector<AudioSystem> transportManagerList{
            kAudioHardwarePropertyTransportManagerList};
        static constexpr AudioObjectSelector<AudioSystem> translateBundleIDToTransportManager{
            kAudioHardwarePropertyTranslateBundleIDToTransportManager};
        static constexpr AudioObjectSelector<AudioSystem> boxList{kAudioHardwarePropertyBoxList};
        static constexpr AudioObjectSelector<AudioSystem> translateUIDToBox{kAudioHardwarePropertyTranslateUIDToBox};
        static constexpr AudioObjectSelector<AudioSystem> clockDeviceList{kAudioHardwarePropertyClockDeviceList};
        static constexpr AudioObjectSelector<AudioSystem> translateUIDToClockDevice{
            kAudioHardwarePropertyTranslateUIDToClockDevice};
        static constexpr AudioObjectSelector<AudioSystem> processIsMain{kAudioHardwarePropertyProcessIsMain};
        static constexpr AudioObjectSelector<AudioSystem> processIsMaster{kAudioHardwarePropertyProcessIsMaster};
        static constexpr AudioObjectSelector<AudioSystem> isInitingOrExiting{kAudioHardwarePropertyIsInitingOrExiting};
        static constexpr AudioObjectSelector<AudioSystem> userIDChanged{kAudioHardwarePropertyUserIDChanged};
        static constexpr AudioObjectSelector<AudioSystem> processInputMute{kAudioHardwarePropertyProcessInputMute};
        static constexpr AudioObjectSelector<AudioSystem> processIsAudible{kAudioHardwarePropertyProcessIsAudible};
        static constexpr AudioObjectSelector<AudioSystem> sleepingIsAllowed{kAudioHardwarePropertySleepingIsAllowed};
        static constexpr AudioObjectSelector<AudioSystem> unloadingIsAllowed{kAudioHardwarePropertyUnloadingIsAllowed};
        static constexpr AudioObjectSelector<AudioSystem> hogModeIsAllowed{kAudioHardwarePropertyHogModeIsAllowed};
        static constexpr AudioObjectSelector<AudioSystem> userSessionIsActiveOrHeadless{
            kAudioHardwarePropertyUserSessionIsActiveOrHeadless};
        // Only for listeners: there is nothing to read or write.
        static constexpr AudioObjectSelector<AudioSystem> serviceRestarted{kAudioHardwarePropertyServiceRestarted};
        static constexpr AudioObjectSelector<AudioSystem> powerHint{kAudioHardwarePropertyPowerHint};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // The one system object, made on first use and never destroyed: its listeners stay registered until
    // the process ends, and no call of the interface runs during static destruction.
    static const std::shared_ptr<AudioSystem> &instance();

    // The objects an identifier names, or none when it names nothing (which is no failure). Each passes
    // the identifier to the interface as a string, held for the call only.
    std::optional<AudioObjectID> deviceID(std::string_view uid) const;
    std::optional<AudioObjectID> plugInID(std::string_view bundleID) const;
    std::optional<AudioObjectID> transportManagerID(std::string_view bundleID) const;
    std::optional<AudioObjectID> boxID(std::string_view uid) const;
    std::optional<AudioObjectID> clockDeviceID(std::string_view uid) const;
    std::optional<AudioObjectID> tapID(std::string_view uid) const;

    bool mixStereoToMono() const;
    void setMixStereoToMono(bool value) const;
    bool processIsMain() const;
    bool processIsMaster() const;
    bool isInitingOrExiting() const;
    // Tells the system that the process's user changed: writes 1.
    void setUserIDChanged() const;
    bool processInputMute() const;
    void setProcessInputMute(bool value) const;
    bool processIsAudible() const;
    void setProcessIsAudible(bool value) const;
    bool sleepingIsAllowed() const;
    void setSleepingIsAllowed(bool value) const;
    bool unloadingIsAllowed() const;
    void setUnloadingIsAllowed(bool value) const;
    bool hogModeIsAllowed() const;
    void setHogModeIsAllowed(bool value) const;
    bool userSessionIsActiveOrHeadless() const;
    AudioHardwarePowerHint powerHint() const;
    void setPowerHint(AudioHardwarePowerHint hint) const;
};

} // namespace halvoria
