#include "platform/coreaudio/AudioChannelLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void AudioChannelLayoutDeleter::operator()(AudioChannelLayout *layout) const noexcept {
    std::free(layout);
}

AudioChannelLayoutPtr AudioChannelLayoutAllocate(UInt32 numberChannelDescriptions) noexcept {
    // Never less than the struct itself, so that a record without descriptions can still be
    // handled as a whole AudioChannelLayout.
    const auto size = std::max(AudioChannelLayoutByteSize(numberChannelDescriptions), sizeof(AudioChannelLayout));
    AudioChannelLayoutPtr layout{static_cast<AudioChannelLayout *>(std::calloc(1, size))};
    if (layout)
        layout->mNumberChannelDescriptions = numberChannelDescriptions;
    return layout;
}

AudioChannelLayoutPtr AudioChannelLayoutCopy(const AudioChannelLayout *layout) noexcept {
    if (layout == nullptr)
        return nullptr;
    auto copy = AudioChannelLayoutAllocate(layout->mNumberChannelDescriptions);
    if (copy)
        std::memcpy(copy.get(), layout, AudioChannelLayoutByteSize(layout->mNumberChannelDescriptions));
    return copy;
}
