/*
 * Copies, inserts, removes and pads frames in PCM buffers in place, and tests buffers for digital
 * silence. Every insert, prepend and append variant reaches insertFromBuffer, which opens a gap
 * with moveFramesUp and copies each channel buffer into it. Trims move the tail down and lower the
 * frame length, and silence inserts open the same kind of gap and zero it. All addressing goes
 * through frameAddress, which scales a frame index by the format's bytes per frame in each channel
 * buffer. The silence test picks a float or an integer comparison from the format flags.
 */
#include "engine/decoding/AVAudioPCMBuffer+KMRBufferUtilities.h"

#include "engine/KMRAudioEngine.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using avfaudio::AVAudioFrameCount;
using avfaudio::AVAudioPCMBuffer;

namespace {

// Bytes of one frame in each of the buffer's channel buffers.
std::size_t bytesPerFrame(const AVAudioPCMBuffer &buffer) noexcept {
    return buffer.format()->streamDescription()->mBytesPerFrame;
}

// For non-interleaved formats each channel buffer holds one channel, so the frame times the
// per-buffer frame size lands on that channel's sample. For interleaved formats there is one
// buffer, and the address points at the whole frame.
std::byte *frameAddress(AVAudioPCMBuffer &buffer, UInt32 channelBuffer, AVAudioFrameCount frame) noexcept {
    return static_cast<std::byte *>(buffer.mutableAudioBufferList()->mBuffers[channelBuffer].mData) +
           static_cast<std::size_t>(frame) * bytesPerFrame(buffer);
}

const std::byte *frameAddress(const AVAudioPCMBuffer &buffer, UInt32 channelBuffer, AVAudioFrameCount frame) noexcept {
    return static_cast<const std::byte *>(buffer.audioBufferList()->mBuffers[channelBuffer].mData) +
           static_cast<std::size_t>(frame) * bytesPerFrame(buffer);
}

// Opens a gap of count frames at offset by moving the frames from offset to the end up.
void moveFramesUp(AVAudioPCMBuffer &buffer, AVAudioFrameCount offset, AVAudioFrameCount count) noexcept {
    const AVAudioFrameCount length = buffer.frameLength();
    // When offset equals the length, as when appending, no frames lie at or behind offset and
    // nothing moves.
    if (offset >= length || count == 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(length - offset) * bytesPerFrame(buffer);
    for (UInt32 i = 0; i < buffer.audioBufferList()->mNumberBuffers; ++i)
        std::memmove(frameAddress(buffer, i, offset + count), frameAddress(buffer, i, offset), bytes);
}

bool isFloatSilence(const AVAudioPCMBuffer &buffer, UInt32 bitsPerChannel) {
    const AudioBufferList *list = buffer.audioBufferList();
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        const AudioBuffer &channel = list->mBuffers[i];
        // Only called with 32 or 64 bits; any width other than 32 is read as double.
        if (bitsPerChannel == 32) {
            const auto *samples = static_cast<const float *>(channel.mData);
            if (!std::all_of(samples, samples + channel.mDataByteSize / sizeof(float),
                             [](float s) { return s == 0.0F; }))
                return false;
        } else {
            const auto *samples = static_cast<const double *>(channel.mData);
            if (!std::all_of(samples, samples + channel.mDataByteSize / sizeof(double),
                             [](double s) { return s == 0.0; }))
                return false;
        }
    }
    return true;
}

// One loop per width and byte order over the raw bytes, comparing each sample with the silence value.
template <std::size_t Width, bool BigEndian>
bool isIntegerSilence(const AVAudioPCMBuffer &buffer, std::uint64_t silence) {
    const AudioBufferList *list = buffer.audioBufferList();
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        const auto *bytes = static_cast<const std::uint8_t *>(list->mBuffers[i].mData);
        const std::size_t count = list->mBuffers[i].mDataByteSize / Width;
        for (std::size_t sample = 0; sample < count; ++sample, bytes += Width) {
            std::uint64_t value = 0;
            for (std::size_t b = 0; b < Width; ++b)
                value |= static_cast<std::uint64_t>(bytes[BigEndian ? b : Width - 1 - b]) << (8 * (Width - 1 - b));
            if (value != silence)
                return false;
        }
    }
    return true;
}

template <bool BigEndian>
bool isIntegerSilence(const AVAudioPCMBuffer &buffer, UInt32 width, std::uint64_t silence) {
    switch (width) {
    case 1: return isIntegerSilence<1, BigEndian>(buffer, silence);
    case 2: return isIntegerSilence<2, BigEndian>(buffer, silence);
    case 3: return isIntegerSilence<3, BigEndian>(buffer, silence);
    case 4: return isIntegerSilence<4, BigEndian>(buffer, silence);
    // Width 8 is the only width left after the caller's check.
    default: return isIntegerSilence<8, BigEndian>(buffer, silence);
    }
}

} // namespace

AVAudioFrameCount insertFromBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer, AVAudioFrameCount readOffset,
                                   AVAudioFrameCount frameLength, AVAudioFrameCount offset) {
    NSParameterAssert(self.format()->isEqual(*buffer.format()));
    NSParameterAssert(&self != &buffer);

    const AVAudioFrameCount length = self.frameLength();
    // readOffset may equal buffer's frame length; count then comes out 0 below.
    if (readOffset > buffer.frameLength() || frameLength == 0 || offset > length || buffer.frameLength() == 0)
        return 0;
    // Clamps to the free capacity, to what buffer holds from readOffset and to the request.
    // Example: capacity 8 with 5 frames, and a buffer of 10 frames read from 4 with a request of
    // 6, gives min(3, 6, 6) = 3.
    const AVAudioFrameCount count =
        std::min({self.frameCapacity() - length, buffer.frameLength() - readOffset, frameLength});
    if (count == 0)
        return 0;

    // The gap is opened before copying so that the frames at offset survive; at an offset equal to
    // the length nothing moves.
    moveFramesUp(self, offset, count);
    const std::size_t bytes = static_cast<std::size_t>(count) * bytesPerFrame(self);
    // Equal formats give both buffers the same number of channel buffers and the same frame size.
    for (UInt32 i = 0; i < buffer.audioBufferList()->mNumberBuffers; ++i)
        std::memcpy(frameAddress(self, i, offset), frameAddress(buffer, i, readOffset), bytes);
    self.setFrameLength(length + count);
    return count;
}

AVAudioFrameCount prependContentsOfBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer) {
    return insertFromBuffer(self, buffer, 0, buffer.frameLength(), 0);
}

AVAudioFrameCount prependFromBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer,
                                    AVAudioFrameCount readOffset) {
    if (readOffset > buffer.frameLength())
        return 0;
    return insertFromBuffer(self, buffer, readOffset, buffer.frameLength() - readOffset, 0);
}

AVAudioFrameCount prependFromBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer,
                                    AVAudioFrameCount readOffset, AVAudioFrameCount frameLength) {
    return insertFromBuffer(self, buffer, readOffset, frameLength, 0);
}

AVAudioFrameCount appendContentsOfBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer) {
    return insertFromBuffer(self, buffer, 0, buffer.frameLength(), self.frameLength());
}

AVAudioFrameCount appendFromBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer,
                                   AVAudioFrameCount readOffset) {
    if (readOffset > buffer.frameLength())
        return 0;
    return insertFromBuffer(self, buffer, readOffset, buffer.frameLength() - readOffset, self.frameLength());
}

AVAudioFrameCount appendFromBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer, AVAudioFrameCount readOffset,
                                   AVAudioFrameCount frameLength) {
    return insertFromBuffer(self, buffer, readOffset, frameLength, self.frameLength());
}

AVAudioFrameCount insertContentsOfBuffer(AVAudioPCMBuffer &self, const AVAudioPCMBuffer &buffer,
                                         AVAudioFrameCount offset) {
    return insertFromBuffer(self, buffer, 0, buffer.frameLength(), offset);
}

AVAudioFrameCount trimAtOffset(AVAudioPCMBuffer &self, AVAudioFrameCount offset, AVAudioFrameCount frameLength) {
    const AVAudioFrameCount length = self.frameLength();
    if (frameLength == 0 || offset > length)
        return 0;
    // Example: length 10, offset 3 and request 4 give count 4, and the 3 frames from 7 on move
    // down to 3. When the removed span reaches the end, nothing moves.
    const AVAudioFrameCount count = std::min(length - offset, frameLength);
    if (offset + count < length) {
        const std::size_t bytes = static_cast<std::size_t>(length - offset - count) * bytesPerFrame(self);
        for (UInt32 i = 0; i < self.audioBufferList()->mNumberBuffers; ++i)
            std::memmove(frameAddress(self, i, offset), frameAddress(self, i, offset + count), bytes);
    }
    self.setFrameLength(length - count);
    return count;
}

AVAudioFrameCount trimFirst(AVAudioPCMBuffer &self, AVAudioFrameCount frameLength) {
    return trimAtOffset(self, 0, frameLength);
}

AVAudioFrameCount trimLast(AVAudioPCMBuffer &self, AVAudioFrameCount frameLength) {
    // Clamped so the frame length never wraps below zero.
    const AVAudioFrameCount count = std::min(frameLength, self.frameLength());
    self.setFrameLength(self.frameLength() - count);
    return count;
}

AVAudioFrameCount insertSilenceAtOffset(AVAudioPCMBuffer &self, AVAudioFrameCount offset,
                                        AVAudioFrameCount frameLength) {
    const AVAudioFrameCount length = self.frameLength();
    if (frameLength == 0 || offset > length)
        return 0;
    // Silence past the capacity is dropped rather than treated as an error; count may be 0 on a
    // full buffer.
    const AVAudioFrameCount count = std::min(self.frameCapacity() - length, frameLength);

    const AudioFormatFlags flags = self.format()->streamDescription()->mFormatFlags;
    // Only float and packed signed integer samples are silent at all-zero bytes; unsigned silence
    // is the midpoint that isDigitalSilence computes.
    const bool zeroIsSilence =
        (flags & kAudioFormatFlagIsFloat) != 0 ||
        ((flags & kAudioFormatFlagIsSignedInteger) != 0 && (flags & kAudioFormatFlagIsPacked) != 0);
    NSAssert(zeroIsSilence, "Inserting silence for unsigned integer or unpacked samples not supported");

    moveFramesUp(self, offset, count);
    if (count == 0)
        return 0;
    const std::size_t bytes = static_cast<std::size_t>(count) * bytesPerFrame(self);
    for (UInt32 i = 0; i < self.audioBufferList()->mNumberBuffers; ++i)
        std::memset(frameAddress(self, i, offset), 0, bytes);
    self.setFrameLength(length + count);
    return count;
}

AVAudioFrameCount appendSilenceOfLength(AVAudioPCMBuffer &self, AVAudioFrameCount frameLength) {
    return insertSilenceAtOffset(self, self.frameLength(), frameLength);
}

AVAudioFrameCount fillRemainderWithSilence(AVAudioPCMBuffer &self) {
    // On a full buffer the request is 0 and nothing happens.
    return insertSilenceAtOffset(self, self.frameLength(), self.frameCapacity() - self.frameLength());
}

bool isEmpty(const AVAudioPCMBuffer &self) noexcept {
    return self.frameLength() == 0;
}

bool isFull(const AVAudioPCMBuffer &self) noexcept {
    return self.frameLength() == self.frameCapacity();
}

bool isDigitalSilence(const AVAudioPCMBuffer &self) {
    if (self.frameLength() == 0)
        return true;

    const AudioStreamBasicDescription &asbd = *self.format()->streamDescription();
    const AudioFormatFlags flags = asbd.mFormatFlags;
    if (flags & kAudioFormatFlagIsFloat) {
        if (asbd.mBitsPerChannel == 32 || asbd.mBitsPerChannel == 64)
            return isFloatSilence(self, asbd.mBitsPerChannel);
        // A format that no decoder makes; answering is safer than stopping the caller.
        kmr::log::audioDecoder().fault("Unsupported mBitsPerChannel %d for kAudioFormatFlagIsFloat",
                                       asbd.mBitsPerChannel);
        return false;
    }

    // Non-interleaved buffers hold one channel each, so mBytesPerFrame is already one sample's
    // width; interleaved 24-bit stereo packed in 6 bytes gives width 3.
    const UInt32 interleavedChannels = (flags & kAudioFormatFlagIsNonInterleaved) ? 1 : asbd.mChannelsPerFrame;
    // Zero channels gives width 0, which the check below rejects.
    const UInt32 width = interleavedChannels == 0 ? 0 : asbd.mBytesPerFrame / interleavedChannels;
    if (width != 1 && width != 2 && width != 3 && width != 4 && width != 8) {
        kmr::log::audioDecoder().fault("Unsupported sample width %d", width);
        return false;
    }

    std::uint64_t silence = 0;
    if (!(flags & kAudioFormatFlagIsSignedInteger)) {
        const bool packed = (flags & kAudioFormatFlagIsPacked) != 0;
        const bool alignedHigh = (flags & kAudioFormatFlagIsAlignedHigh) != 0;
        // Packed or high-aligned samples use every bit of the width; otherwise the format's bit
        // depth counts, clamped to the width so the shift below stays in range.
        const UInt32 significantBits =
            packed || alignedHigh ? 8 * width : std::clamp<UInt32>(asbd.mBitsPerChannel, 1, 8 * width);
        // This is the unsigned midpoint: 8-bit gives 0x80, 16-bit gives 0x8000, and 24 significant
        // bits in 4 bytes give 0x800000.
        silence = std::uint64_t{1} << (significantBits - 1);
    }
    if (flags & kAudioFormatFlagIsBigEndian)
        return isIntegerSilence<true>(self, width, silence);
    return isIntegerSilence<false>(self, width, silence);
}
