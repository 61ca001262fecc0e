#include "platform/coreaudio/AudioHardware.h"

#include <atomic>

namespace coreaudio {

AudioObjectID AllocateAudioObjectID() noexcept {
    static std::atomic<AudioObjectID> next{kAudioObjectSystemObject + 1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace coreaudio
