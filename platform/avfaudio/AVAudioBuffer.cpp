/*
 * Allocates, with calloc, the zero-filled buffer list and sample memory that subclasses pass to
 * the base constructor, which then owns them, with the format, until the buffer is destroyed.
 */
#include "platform/avfaudio/AVAudioBuffer.h"

#include <algorithm>

namespace avfaudio {

AVAudioBuffer::~AVAudioBuffer() = default;

AVAudioBuffer::BufferListPtr AVAudioBuffer::allocateBufferList(UInt32 numberBuffers) noexcept {
    // At least one whole AudioBufferList, so mNumberBuffers can be written even when numberBuffers
    // is 0.
    const auto size = std::max(AudioBufferListByteSize(numberBuffers), sizeof(AudioBufferList));
    BufferListPtr list{static_cast<AudioBufferList *>(std::calloc(1, size))};
    if (list)
        list->mNumberBuffers = numberBuffers;
    return list;
}

AVAudioBuffer::MemoryPtr AVAudioBuffer::allocateMemory(std::size_t byteSize) noexcept {
    if (byteSize == 0)
        return nullptr;
    return MemoryPtr{static_cast<std::byte *>(std::calloc(1, byteSize))};
}

AVAudioBuffer::AVAudioBuffer(std::shared_ptr<AVAudioFormat> format, BufferListPtr list, MemoryPtr memory) noexcept
    : format_(std::move(format)), list_(std::move(list)), memory_(std::move(memory)) {}

} // namespace avfaudio
