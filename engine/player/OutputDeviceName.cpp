/*
 * Reads an output device's name through the Core Audio property interface and turns the returned
 * CFString into a std::string.
 */
#include "engine/player/OutputDeviceName.h"

#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"
#include "engine/player/AudioPlayerInternal.h"
#include "platform/corefoundation/CFBridging.h"

namespace kmr {

std::optional<std::string> OutputDeviceName(AudioObjectID device) {
    const AudioObjectPropertyAddress address = {kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput,
                                                kAudioObjectPropertyElementMain};
    CFStringRef name = nullptr;
    // size goes in as the room for one CFStringRef, which is all the call may write into name.
    UInt32 size = sizeof name;
    const OSStatus status = AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &name);
    // The name comes with one reference, ours.
    const auto owned = corefoundation::CFReference<CFStringRef>::adopt(name);
    // Because the name is adopted before this check, a name returned alongside a failing status is
    // still released when owned goes out of scope.
    if (status != kAudioHardwareNoError || !owned) {
        PlayerLog().error("AudioObjectGetPropertyData (kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput, "
                          "kAudioObjectPropertyElementMain) failed: %d '%{public}.4s'",
                          status, coreaudio::statusCharacters(status));
        return std::nullopt;
    }
    return corefoundation::toString(owned.get());
}

} // namespace kmr
