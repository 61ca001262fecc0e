#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/avfaudio/AVAudioBuffer.h"

namespace avfaudio {

// A buffer of linear-PCM frames: room for frameCapacity frames, of which the first frameLength
// are valid. Deinterleaved formats get one buffer per channel, interleaved formats one buffer.
class AVAudioPCMBuffer final : public AVAudioBuffer {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Null unless the format is linear PCM with channels and a non-zero frame size, when a
    // channel's buffer would exceed 4 GiB, or when the memory cannot be had.
    static std::shared_ptr<AVAudioPCMBuffer> initWithPCMFormat(std::shared_ptr<AVAudioFormat> format,
                                                               AVAudioFrameCount frameCapacity);

    AVAudioPCMBuffer(Passkey, std::shared_ptr<AVAudioFormat> format, BufferListPtr list, MemoryPtr memory,
                     AVAudioFrameCount frameCapacity);

    AVAudioFrameCount frameCapacity() const noexcept { return frameCapacity_; }
    AVAudioFrameCount frameLength() const noexcept { return frameLength_; }
    // Also sets every buffer's mDataByteSize to frameLength × bytes per frame. A length beyond
    // the capacity throws std::invalid_argument and changes nothing.
    void setFrameLength(AVAudioFrameCount frameLength);

    // Samples from one frame of a channel to its next: the channel count when interleaved, else 1.
    std::size_t stride() const noexcept { return stride_; }
    // One pointer per buffer of the list (one for an interleaved format), or null unless the
    // format's common format is 32-bit float, 16-bit or 32-bit integer respectively.
    float *const *floatChannelData() const noexcept { return pointerArray(floatChannelData_); }
    SInt16 *const *int16ChannelData() const noexcept { return pointerArray(int16ChannelData_); }
    SInt32 *const *int32ChannelData() const noexcept { return pointerArray(int32ChannelData_); }

private:
    template <typename T>
    static T *const *pointerArray(const std::vector<T *> &pointers) noexcept {
        return pointers.empty() ? nullptr : pointers.data();
    }

    AVAudioFrameCount frameCapacity_;
    AVAudioFrameCount frameLength_ = 0;
    std::size_t stride_;
    std::vector<float *> floatChannelData_;
    std::vector<SInt16 *> int16ChannelData_;
    std::vector<SInt32 *> int32ChannelData_;
};

} // namespace avfaudio
