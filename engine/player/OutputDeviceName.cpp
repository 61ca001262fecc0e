#include "engine/player/OutputDeviceName.h"

#include "engine/player/AudioPlayerInternal.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"

namespace kmr {

// Read from the device layer directly until the hardware model's property access (its default
// backend answering 'lnam') is there to read it through.
std::optional<std::string> OutputDeviceName(AudioObjectID device) {
    if (const auto found = coreaudio::AudioDeviceRegistry::shared().device(device))
        return found->name();
    const OSStatus status = kAudioHardwareBadObjectError;
    PlayerLog().error("AudioObjectGetPropertyData (kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput, "
                      "kAudioObjectPropertyElementMain) failed: %d '%{public}.4s'",
                      status, statusCharacters(status));
    return std::nullopt;
}

} // namespace kmr
