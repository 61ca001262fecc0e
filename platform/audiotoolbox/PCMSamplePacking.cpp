/*
 * Moves linear-PCM samples between buffer memory laid out as an AudioStreamBasicDescription says
 * and arrays of one channel's samples as int32, float or double. PCMSampleLayout::of checks a
 * format and derives container size, alignment, signedness and byte order. SamplesOfChannel gives
 * a channel's start and stride, which the Unpack and Pack functions walk; ForContainer picks a
 * loop templated on byte count and byte order. Integer and floating forms meet in the top-aligned
 * 32-bit integer, converted through stack blocks of kBlock samples.
 */
#include "platform/audiotoolbox/PCMSamplePacking.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace audiotoolbox {

namespace {

// Load, Store and the float memcpy shortcuts rely on the host placing a word's first byte lowest.
static_assert(std::endian::native == std::endian::little, "samples are assembled as little-endian words");

// The container's bytes as an unsigned word, the first byte lowest unless big-endian.
template <UInt32 Bytes, bool BigEndian>
inline std::uint64_t Load(const std::uint8_t *p) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, p, Bytes);
    // For big-endian the swap puts the first byte on top and the shift brings the Bytes bytes back
    // down: bytes 12 34 load as 0x3412, swap to 0x1234 followed by six zero bytes, and shift right
    // by 48 to 0x1234.
    if constexpr (BigEndian)
        word = __builtin_bswap64(word) >> (64 - 8 * Bytes);
    return word;
}

template <UInt32 Bytes, bool BigEndian>
inline void Store(std::uint8_t *p, std::uint64_t word) noexcept {
    if constexpr (BigEndian)
        word = __builtin_bswap64(word) >> (64 - 8 * Bytes);
    std::memcpy(p, &word, Bytes);
}

// Runs body.template operator()<Bytes, BigEndian>() for the layout's container.
template <typename Body>
inline void ForContainer(const PCMSampleLayout &layout, Body &&body) noexcept {
    const bool big = layout.bigEndian;
    switch (layout.containerBytes) {
    case 1: return big ? body.template operator()<1, true>() : body.template operator()<1, false>();
    case 2: return big ? body.template operator()<2, true>() : body.template operator()<2, false>();
    case 3: return big ? body.template operator()<3, true>() : body.template operator()<3, false>();
    case 4: return big ? body.template operator()<4, true>() : body.template operator()<4, false>();
    case 8: return big ? body.template operator()<8, true>() : body.template operator()<8, false>();
    default: return;
    }
}

// The mask of an n-bit sample's bits once it stands at the top of 32 bits.
inline std::uint32_t TopBits(UInt32 bits) noexcept {
    // Testing bits ≥ 32 avoids an undefined shift by 32; for 24 bits, ~0u >> 24 is 0xFF, so the
    // mask is 0xFFFFFF00.
    return bits >= 32 ? ~0u : ~(~0u >> bits);
}

template <UInt32 Bytes, bool BigEndian>
void UnpackIntegers(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, std::int32_t *out) noexcept {
    constexpr UInt32 containerBits = 8 * Bytes;
    const UInt32 lowShift = layout.alignedHigh ? 0 : containerBits - layout.bits;
    // Unsigned samples are offset binary; once a low-aligned sample is shifted up, flipping the
    // container's top bit makes it two's complement, so 8-bit 0x80 becomes 0.
    const std::uint32_t signFlip = layout.isSigned ? 0 : 1u << (containerBits - 1);
    const std::uint32_t mask = TopBits(layout.bits);
    const std::uint8_t *p = from.first;
    for (std::size_t i = 0; i < count; ++i, p += from.stride) {
        std::uint32_t word = static_cast<std::uint32_t>(Load<Bytes, BigEndian>(p)) << lowShift;
        word ^= signFlip;
        // The shift to the top of 32 bits drops any sign-extension above the sample and the mask
        // clears padding below it: 20 bits low-aligned in 3 bytes as 0xFFFFFF shift by 4, then by
        // 8, to 0xFFFFF000, which is −1 × 2^12.
        out[i] = static_cast<std::int32_t>((word << (32 - containerBits)) & mask);
    }
}

template <UInt32 Bytes, bool BigEndian>
void PackIntegers(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count,
                  const std::int32_t *in) noexcept {
    constexpr UInt32 containerBits = 8 * Bytes;
    const UInt32 bits = layout.bits;
    const std::uint32_t mask = TopBits(bits);
    std::uint8_t *p = to.first;
    for (std::size_t i = 0; i < count; ++i, p += to.stride) {
        std::uint32_t word;
        if (layout.alignedHigh) {
            word = (static_cast<std::uint32_t>(in[i]) & mask) >> (32 - containerBits);
            if (!layout.isSigned)
                word ^= 1u << (containerBits - 1);
        } else if (layout.isSigned) {
            // Sign-extended through the container's unused high bits.
            word = static_cast<std::uint32_t>(in[i] >> (32 - bits));
        } else {
            // Flipping bit 31 before the logical shift gives offset binary with zeros in the
            // container's unused high bits.
            word = (static_cast<std::uint32_t>(in[i]) ^ 0x80000000u) >> (32 - bits);
        }
        Store<Bytes, BigEndian>(p, word);
    }
}

template <typename Value, UInt32 Bytes, bool BigEndian>
void UnpackFloats(ChannelSamples from, std::size_t count, Value *out) noexcept {
    const std::uint8_t *p = from.first;
    for (std::size_t i = 0; i < count; ++i, p += from.stride) {
        const std::uint64_t word = Load<Bytes, BigEndian>(p);
        if constexpr (Bytes == 4)
            out[i] = static_cast<Value>(std::bit_cast<float>(static_cast<std::uint32_t>(word)));
        else
            out[i] = static_cast<Value>(std::bit_cast<double>(word));
    }
}

template <typename Value, UInt32 Bytes, bool BigEndian>
void PackFloats(ChannelSamples to, std::size_t count, const Value *in) noexcept {
    std::uint8_t *p = to.first;
    for (std::size_t i = 0; i < count; ++i, p += to.stride) {
        if constexpr (Bytes == 4)
            Store<Bytes, BigEndian>(p, std::bit_cast<std::uint32_t>(static_cast<float>(in[i])));
        else
            Store<Bytes, BigEndian>(p, std::bit_cast<std::uint64_t>(static_cast<double>(in[i])));
    }
}

// Samples are converted through a small block on the stack, so nothing here allocates.
constexpr std::size_t kBlock = 256;

// An integer sample from floating point: scaled by 2^(bits−1), rounded, clipped, at the top of 32 bits.
template <typename Value>
inline std::int32_t IntegerOf(Value value, UInt32 bits, double scale, double lowest, double highest) noexcept {
    double scaled = static_cast<double>(value) * scale;
    if (!(scaled == scaled))
        scaled = 0; // NaN
    scaled = std::nearbyint(scaled);
    // Clipping before the cast keeps infinities and overflow defined: with 16 bits, 1.0 scales to
    // 32768 and clips to 32767.
    scaled = scaled < lowest ? lowest : (scaled > highest ? highest : scaled);
    const auto sample = static_cast<std::int64_t>(scaled);
    // The shift is done on an unsigned 64-bit word so no negative value is shifted left; with 16
    // bits, 32767 becomes 0x7FFF0000 and −32768 becomes 0x80000000.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sample) << (32 - bits)));
}

template <typename Value>
void UnpackAny(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, Value *out) noexcept {
    if (layout.isFloat) {
        ForContainer(layout, [&]<UInt32 Bytes, bool Big>() { UnpackFloats<Value, Bytes, Big>(from, count, out); });
        return;
    }
    std::int32_t block[kBlock];
    // A top-aligned sample times 2^−31 is v × 2^−(n−1): a 16-bit 16384 unpacks to 0x40000000 and
    // scales to 0.5.
    constexpr double scale = 1.0 / 2147483648.0;
    for (std::size_t done = 0; done < count;) {
        // Each block starts done strides on, so blocks of up to kBlock samples continue one
        // another.
        const std::size_t n = count - done < kBlock ? count - done : kBlock;
        UnpackSamples(layout, ChannelSamples{from.first + done * from.stride, from.stride}, n, block);
        for (std::size_t i = 0; i < n; ++i)
            out[done + i] = static_cast<Value>(static_cast<double>(block[i]) * scale);
        done += n;
    }
}

template <typename Value>
void PackAny(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const Value *in) noexcept {
    if (layout.isFloat) {
        ForContainer(layout, [&]<UInt32 Bytes, bool Big>() { PackFloats<Value, Bytes, Big>(to, count, in); });
        return;
    }
    const UInt32 bits = layout.bits;
    // For 24 bits scale is 8388608, so values clip to the range −8388608 through 8388607.
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    const double lowest = -scale;
    const double highest = scale - 1;
    std::int32_t block[kBlock];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = count - done < kBlock ? count - done : kBlock;
        for (std::size_t i = 0; i < n; ++i)
            block[i] = IntegerOf(in[done + i], bits, scale, lowest, highest);
        PackSamples(layout, ChannelSamples{to.first + done * to.stride, to.stride}, n, block);
        done += n;
    }
}

} // namespace

std::optional<PCMSampleLayout> PCMSampleLayout::of(const AudioStreamBasicDescription &format) noexcept {
    // Only linear PCM with one frame per packet and a nonzero frame size equal to the packet size
    // is accepted.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0 || format.mFramesPerPacket != 1 ||
        format.mBytesPerPacket != format.mBytesPerFrame || format.mBytesPerFrame == 0)
        return std::nullopt;
    PCMSampleLayout layout;
    const AudioFormatFlags flags = format.mFormatFlags;
    layout.isFloat = (flags & kAudioFormatFlagIsFloat) != 0;
    layout.isSigned = (flags & kAudioFormatFlagIsSignedInteger) != 0;
    layout.bigEndian = (flags & kAudioFormatFlagIsBigEndian) != 0;
    layout.interleaved = (flags & kAudioFormatFlagIsNonInterleaved) == 0;
    layout.channels = format.mChannelsPerFrame;
    layout.bits = format.mBitsPerChannel;
    layout.bytesPerFrame = format.mBytesPerFrame;
    if (layout.interleaved) {
        // An interleaved frame must split evenly into containers: stereo at 6 bytes per frame
        // gives 3-byte containers, while 5 bytes is rejected.
        if (format.mBytesPerFrame % layout.channels != 0)
            return std::nullopt;
        layout.containerBytes = format.mBytesPerFrame / layout.channels;
    } else {
        layout.containerBytes = format.mBytesPerFrame;
    }
    // A sample that fills its container counts as high-aligned, so for layouts made here the
    // low-aligned shifts see only samples narrower than their container.
    layout.alignedHigh = (flags & kAudioFormatFlagIsAlignedHigh) != 0 || layout.bits == 8 * layout.containerBytes;
    if (layout.isFloat) {
        // Float layouts pass only as 32 bits in 4 bytes or 64 bits in 8.
        if ((layout.bits == 32 && layout.containerBytes == 4) || (layout.bits == 64 && layout.containerBytes == 8))
            return layout;
        return std::nullopt;
    }
    // Integers need a 1- to 4-byte container holding 8 or more bits, so every sample fits the
    // 32-bit form.
    if (layout.containerBytes < 1 || layout.containerBytes > 4 || layout.bits < 8 ||
        layout.bits > 8 * layout.containerBytes)
        return std::nullopt;
    return layout;
}

ChannelSamples SamplesOfChannel(const PCMSampleLayout &layout, const AudioBufferList &buffers, UInt32 channel,
                                std::size_t frame) noexcept {
    // Nothing checks channel here: it must be below layout.channels, and a non-interleaved list
    // needs bufferCount() buffers.
    const AudioBuffer &buffer = buffers.mBuffers[layout.interleaved ? 0 : channel];
    auto *base = static_cast<std::uint8_t *>(buffer.mData);
    const std::size_t offset = layout.interleaved ? std::size_t(channel) * layout.containerBytes : 0;
    // Interleaved stereo 16-bit: channel 1 at frame 10 starts 10 × 4 + 2 = 42 bytes in, with
    // stride 4.
    return ChannelSamples{base + frame * layout.bytesPerFrame + offset, layout.bytesPerFrame};
}

void UnpackSamples(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, std::int32_t *out) noexcept {
    ForContainer(layout, [&]<UInt32 Bytes, bool Big>() {
        // Only floats use 8-byte containers; skipping that instantiation keeps the integer loop's
        // shifts within 32 bits, and out is then left unwritten.
        if constexpr (Bytes <= 4)
            UnpackIntegers<Bytes, Big>(layout, from, count, out);
    });
}

void UnpackSamples(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, float *out) noexcept {
    // A stride of 4 means the floats are contiguous, as in one channel's own buffer, so they copy
    // directly.
    if (layout.isNativeFloat32() && from.stride == sizeof(float)) {
        std::memcpy(out, from.first, count * sizeof(float));
        return;
    }
    UnpackAny(layout, from, count, out);
}

void UnpackSamples(const PCMSampleLayout &layout, ChannelSamples from, std::size_t count, double *out) noexcept {
    UnpackAny(layout, from, count, out);
}

void PackSamples(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const std::int32_t *in) noexcept {
    // Integers go into a float layout as v × 2^−31, through a double block and the double
    // overload.
    if (layout.isFloat) {
        double block[kBlock];
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = count - done < kBlock ? count - done : kBlock;
            for (std::size_t i = 0; i < n; ++i)
                block[i] = static_cast<double>(in[done + i]) * (1.0 / 2147483648.0);
            PackSamples(layout, ChannelSamples{to.first + done * to.stride, to.stride}, n, block);
            done += n;
        }
        return;
    }
    ForContainer(layout, [&]<UInt32 Bytes, bool Big>() {
        if constexpr (Bytes <= 4)
            PackIntegers<Bytes, Big>(layout, to, count, in);
    });
}

void PackSamples(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const float *in) noexcept {
    if (layout.isNativeFloat32() && to.stride == sizeof(float)) {
        std::memcpy(to.first, in, count * sizeof(float));
        return;
    }
    PackAny(layout, to, count, in);
}

void PackSamples(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count, const double *in) noexcept {
    PackAny(layout, to, count, in);
}

void PackSilence(const PCMSampleLayout &layout, ChannelSamples to, std::size_t count) noexcept {
    // All-zero bits are 0 in two's complement and +0.0 in IEEE floats, so memset serves.
    if (layout.isSigned || layout.isFloat) {
        if (to.stride == layout.containerBytes) {
            std::memset(to.first, 0, count * layout.containerBytes);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            std::memset(to.first + i * to.stride, 0, layout.containerBytes);
        return;
    }
    // Unsigned silence is the midpoint, which packing zero yields through the top-bit flip: 0x80
    // for 8 bits.
    const std::int32_t zero[kBlock] = {};
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = count - done < kBlock ? count - done : kBlock;
        PackSamples(layout, ChannelSamples{to.first + done * to.stride, to.stride}, n, zero);
        done += n;
    }
}

} // namespace audiotoolbox
