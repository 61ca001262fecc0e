#include "platform/coreaudio/AudioOutputDevice.h"

namespace coreaudio {

AudioOutputDevice::AudioOutputDevice() : objectID_(AllocateAudioObjectID()) {}

AudioOutputDevice::~AudioOutputDevice() = default;

} // namespace coreaudio
