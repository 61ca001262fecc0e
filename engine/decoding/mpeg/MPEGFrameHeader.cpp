#include "engine/decoding/mpeg/MPEGFrameHeader.h"

namespace kmr::mpeg {

namespace {

// 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5.
unsigned version(const std::uint8_t *header) noexcept {
    return (header[1] >> 3) & 0x03;
}

} // namespace

bool isFrameHeader(const std::uint8_t *p) noexcept {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[1] & 0x18) != 0x08 &&
           (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

bool isLayerI(const std::uint8_t *header) noexcept {
    return (header[1] & 0x06) == 0x06;
}

std::int64_t frameLength(const std::uint8_t *header) noexcept {
    // Kilobits per second by bit-rate index, for MPEG-1 layers I to III, then MPEG-2 and 2.5 layer I
    // and layers II and III.
    static constexpr std::int64_t kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    const unsigned layer = 4 - ((header[1] >> 1) & 0x03);
    const bool mpeg1 = version(header) == 3;
    const std::int64_t bitRate = 1000 * kBitRates[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][header[2] >> 4];
    const std::int64_t rate = sampleRate(header);
    if (bitRate == 0)
        return 0;
    if (layer == 1)
        return (12 * bitRate / rate) * 4 + padding(header);
    // Layer III of MPEG-2 and 2.5 holds half the samples per frame.
    return (layer == 3 && !mpeg1 ? 72 : 144) * bitRate / rate + padding(header);
}

bool isSameStream(const std::uint8_t *header, const std::uint8_t *next) noexcept {
    return isFrameHeader(next) && ((header[1] ^ next[1]) & 0x1E) == 0 && ((header[2] ^ next[2]) & 0x0C) == 0 &&
           channelCount(header) == channelCount(next);
}

int layer(const std::uint8_t *header) noexcept {
    return 4 - ((header[1] >> 1) & 0x03);
}

int samplesPerFrame(const std::uint8_t *header) noexcept {
    const int l = layer(header);
    return l == 1 ? 384 : l == 3 && version(header) != 3 ? 576 : 1152;
}

long sampleRate(const std::uint8_t *header) noexcept {
    static constexpr long kSampleRates[3] = {44100, 48000, 32000};
    const unsigned v = version(header);
    return kSampleRates[(header[2] >> 2) & 0x03] >> (v == 3 ? 0 : v == 2 ? 1 : 2);
}

int channelCount(const std::uint8_t *header) noexcept {
    return (header[3] & 0xC0) == 0xC0 ? 1 : 2;
}

bool isFrameLengthOfStream(const std::uint8_t *header, std::int64_t length) noexcept {
    for (std::uint8_t bitRateIndex = 1; bitRateIndex < 15; ++bitRateIndex) {
        for (std::uint8_t padded = 0; padded < 2; ++padded) {
            const std::uint8_t other[3] = {
                header[0], header[1], static_cast<std::uint8_t>(bitRateIndex << 4 | (header[2] & 0x0C) | padded << 1)};
            if (frameLength(other) == length)
                return true;
        }
    }
    return false;
}

bool holdsAllowedAllocation(const std::uint8_t *frame, std::int64_t available) noexcept {
    if (!isLayerI(frame))
        return true;
    // Four bits a subband and channel, one for both channels above the bound of joint stereo.
    const unsigned mode = frame[3] >> 6;
    const unsigned channels = mode == 3 ? 1 : 2;
    const unsigned bound = mode == 1 ? 4 * (((frame[3] >> 4) & 0x03) + 1) : 32;
    const bool crc = (frame[1] & 0x01) == 0;
    std::int64_t nibble = 2 * (crc ? 6 : 4);
    for (unsigned subband = 0; subband < 32; ++subband) {
        for (unsigned channel = 0; channel < (subband < bound ? channels : 1); ++channel, ++nibble) {
            if (nibble / 2 >= available)
                return true;
            const std::uint8_t byte = frame[nibble / 2];
            if ((nibble % 2 == 0 ? byte >> 4 : byte & 0x0F) == 0x0F)
                return false;
        }
    }
    return true;
}

std::int64_t paddingSlot(const std::uint8_t *header) noexcept {
    return isLayerI(header) ? 4 : 1;
}

std::int64_t padding(const std::uint8_t *header) noexcept {
    return (header[2] & 0x02) != 0 ? paddingSlot(header) : 0;
}

} // namespace kmr::mpeg
