#pragma once

#include <cstddef>

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// Where the samples of a stream live: one buffer for interleaved audio, one per channel otherwise.

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void *mData;
};
static_assert(sizeof(AudioBuffer) == 16);

// A variable-length record: mNumberBuffers buffers follow the count, so a list occupies
// AudioBufferListByteSize(mNumberBuffers) bytes, never sizeof.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};
static_assert(offsetof(AudioBufferList, mBuffers) == 8);

constexpr std::size_t AudioBufferListByteSize(UInt32 numberBuffers) noexcept {
    return offsetof(AudioBufferList, mBuffers) + static_cast<std::size_t>(numberBuffers) * sizeof(AudioBuffer);
}
