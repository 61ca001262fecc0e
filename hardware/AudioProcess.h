#pragma once

#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"

#include <sys/types.h>

namespace halvoria {

class AudioDevice;

// A client process of the hardware interface (class 'clnt'). Its properties live at (global, main), except
// its devices, which are kept per scope.
class AudioProcess : public AudioObject, public GlobalSelectors<AudioProcess> {
public:
    struct Selector : AudioObject::Selector {
        using S = AudioObjectSelector<AudioProcess>;
        static constexpr S pid{kAudioProcessPropertyPID};
        static constexpr S bundleID{kAudioProcessPropertyBundleID};
        static constexpr S devices{kAudioProcessPropertyDevices};
        static constexpr S isRunning{kAudioProcessPropertyIsRunning};
        static constexpr S isRunningInput{kAudioProcessPropertyIsRunningInput};
        static constexpr S isRunningOutput{kAudioProcessPropertyIsRunningOutput};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // The system's process objects in its order, made without reading their class (the id 0 names none).
    static std::vector<std::shared_ptr<AudioProcess>> processes();
    // The object of the process, or null when there is none (which is no failure).
    static std::shared_ptr<AudioProcess> makeProcess(pid_t pid);

    pid_t pid() const;
    std::string bundleID() const;
    // The devices the process uses in the scope, each through AudioDevice::make; the first failure fails the
    // list.
    std::vector<std::shared_ptr<AudioDevice>> devices(PropertyScope scope) const;
    bool isRunning() const;
    bool isRunningInput() const;
    bool isRunningOutput() const;

    // "<AudioProcess: 0x20, pid 412, running>", or "not running"; the object's plain description when a
    // read fails.
    std::string debugDescription() const override;
};

} // namespace halvoria
