#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/coreaudio/AudioBufferList.h"

namespace avfaudio {

// The base of the PCM and compressed buffers: a format and the buffer list that points at the
// buffer's memory. The memory is allocated once, when the buffer is made; nothing reallocates it,
// so a buffer can be filled on a thread that must not allocate.
class AVAudioBuffer {
public:
    virtual ~AVAudioBuffer();
    AVAudioBuffer(const AVAudioBuffer &) = delete;
    AVAudioBuffer &operator=(const AVAudioBuffer &) = delete;

    const std::shared_ptr<AVAudioFormat> &format() const noexcept { return format_; }
    // The buffers' mDataByteSize always spans the valid content, not the capacity.
    const AudioBufferList *audioBufferList() const noexcept { return list_.get(); }
    AudioBufferList *mutableAudioBufferList() noexcept { return list_.get(); }

protected:
    struct FreeDeleter {
        void operator()(void *memory) const noexcept { std::free(memory); }
    };
    using BufferListPtr = std::unique_ptr<AudioBufferList, FreeDeleter>;
    using MemoryPtr = std::unique_ptr<std::byte, FreeDeleter>;

    // A zero-filled list of the given number of buffers; null when the memory cannot be had.
    static BufferListPtr allocateBufferList(UInt32 numberBuffers) noexcept;
    // Zero-filled memory; null when the memory cannot be had, and for a size of 0.
    static MemoryPtr allocateMemory(std::size_t byteSize) noexcept;

    AVAudioBuffer(std::shared_ptr<AVAudioFormat> format, BufferListPtr list, MemoryPtr memory) noexcept;

private:
    std::shared_ptr<AVAudioFormat> format_;
    BufferListPtr list_;
    MemoryPtr memory_;
};

} // namespace avfaudio
