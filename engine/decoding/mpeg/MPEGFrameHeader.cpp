#include "engine/decoding/mpeg/MPEGFrameHeader.h"

#include <cstring>

namespace kmr::mpeg {

namespace {

// 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5.
unsigned version(const std::uint8_t *header) noexcept {
    return (header[1] >> 3) & 0x03;
}

// The bit rate that the header states, in kb/s; 0 for free format.
std::int64_t bitRateOf(const std::uint8_t *header) noexcept {
    // By bit-rate index, for MPEG-1 layers I to III, then MPEG-2 and 2.5 layer I and layers II and III.
    static constexpr std::int64_t kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    const int l = layer(header);
    return kBitRates[version(header) == 3 ? l - 1 : (l == 1 ? 3 : 4)][header[2] >> 4];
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
    const std::int64_t bitRate = 1000 * bitRateOf(header);
    const std::int64_t rate = sampleRate(header);
    if (bitRate == 0)
        return 0;
    if (layer(header) == 1)
        return (12 * bitRate / rate) * 4 + padding(header);
    // Layer III of MPEG-2 and 2.5 holds half the samples per frame.
    return (layer(header) == 3 && version(header) != 3 ? 72 : 144) * bitRate / rate + padding(header);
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

namespace {

// Reads bits from the bytes at hand of a frame, most significant first; past them, reads fail.
class BitReader {
public:
    BitReader(const std::uint8_t *bytes, std::int64_t available, std::int64_t offset) noexcept
        : bytes_(bytes), available_(available), bit_(8 * offset) {}

    // Whether the next count bits are at hand.
    bool has(std::int64_t count) const noexcept { return bit_ + count <= 8 * available_; }
    // Passes over count bits; check has() first.
    void skip(std::int64_t count) noexcept { bit_ += count; }
    // The next count bits (at most 16); check has() first.
    unsigned read(unsigned count) noexcept {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_)
            value = value << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
        return value;
    }

private:
    const std::uint8_t *bytes_;
    std::int64_t available_;
    std::int64_t bit_;
};

// The bytes of the header and of its CRC, if any.
std::int64_t headerAndCRC(const std::uint8_t *frame) noexcept {
    return (frame[1] & 0x01) == 0 ? 6 : 4;
}

// The bound of joint stereo: the subbands below it code their channels apart.
unsigned jointBound(const std::uint8_t *frame, unsigned subbands) noexcept {
    const unsigned mode = frame[3] >> 6;
    const unsigned bound = mode == 1 ? 4 * (((frame[3] >> 4) & 0x03) + 1) : subbands;
    return bound < subbands ? bound : subbands;
}

// Whether the frame holds an info frame's tag in place of audio, which the MP3 file class reads in a
// frame of any layer: its codes past the allocation are the tag's bytes.
bool holdsInfoTag(const std::uint8_t *frame, std::int64_t length, std::int64_t available) noexcept {
    const std::int64_t end = length < available ? length : available;
    for (std::int64_t at = 4; at + 4 <= end; ++at) {
        if (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)
            return true;
    }
    return false;
}

// Layer I: four bits of allocation a subband and channel (one for both above the bound), six of scale
// factor for each allocated subband and channel, and twelve samples of allocation + 1 bits each where a
// subband is allocated. No allocation or sample code is all ones. A scale factor may be: encoders write
// index 63 for an allocated subband whose samples are digital zero, which decoders play as silence.
bool layerIFits(const std::uint8_t *frame, std::int64_t length, std::int64_t available) noexcept {
    const unsigned channels = channelCount(frame);
    const unsigned bound = jointBound(frame, 32);
    BitReader bits(frame, available, headerAndCRC(frame));
    std::int64_t needed = 8 * headerAndCRC(frame);
    std::int64_t scaleFactorBits = 0;
    unsigned allocations[32][2] = {};
    for (unsigned subband = 0; subband < 32; ++subband) {
        const unsigned coded = subband < bound ? channels : 1;
        if (!bits.has(4 * coded))
            return true;
        for (unsigned channel = 0; channel < coded; ++channel) {
            allocations[subband][channel] = bits.read(4);
            if (allocations[subband][channel] == 15)
                return false;
            needed += 4;
        }
        if (coded == 1 && channels == 2)
            allocations[subband][1] = allocations[subband][0];
        for (unsigned channel = 0; channel < channels; ++channel) {
            if (allocations[subband][channel] == 0)
                continue;
            scaleFactorBits += 6;
            needed += 6 + (channel < coded ? 12 * (allocations[subband][channel] + 1) : 0);
        }
    }
    if (needed > 8 * length)
        return false;
    if (holdsInfoTag(frame, length, available))
        return true;
    if (!bits.has(scaleFactorBits))
        return true;
    bits.skip(scaleFactorBits);
    for (unsigned sample = 0; sample < 12; ++sample) {
        for (unsigned subband = 0; subband < 32; ++subband) {
            for (unsigned channel = 0; channel < (subband < bound ? channels : 1); ++channel) {
                const unsigned width = allocations[subband][channel] + 1;
                if (width == 1)
                    continue;
                if (!bits.has(width))
                    return true;
                if (bits.read(width) == (1u << width) - 1)
                    return false;
            }
        }
    }
    return true;
}

// The allocation tables of layer II: for each allocation code from 1 on, the quantization levels of its
// samples. Three samples of 3, 5 or 9 levels share a code word; the others take a code each.
struct AllocationRow {
    unsigned codeBits;
    std::uint16_t levels[15];
};
constexpr AllocationRow kLowSubbands{4, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}};
constexpr AllocationRow kMiddleSubbands{4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}};
constexpr AllocationRow kUpperSubbands{3, {3, 5, 7, 9, 15, 31, 65535}};
constexpr AllocationRow kHighSubbands{2, {3, 5, 65535}};
constexpr AllocationRow kFewLow{4, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}};
constexpr AllocationRow kFewHigh{3, {3, 5, 9, 15, 31, 63, 127}};
constexpr AllocationRow kHalfRateLow{4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}};
constexpr AllocationRow kHalfRateMiddle{3, {3, 5, 9, 15, 31, 63, 127}};
constexpr AllocationRow kHalfRateHigh{2, {3, 5, 9}};

// Whether three samples of the levels share a code word.
bool isGrouped(unsigned levels) noexcept {
    return levels == 3 || levels == 5 || levels == 9;
}

// The bits of a code word of samples of the levels: of three where they are grouped.
unsigned codeBits(unsigned levels) noexcept {
    if (isGrouped(levels))
        return levels == 3 ? 5 : levels == 5 ? 7 : 10;
    unsigned width = 0;
    while ((1u << width) <= levels)
        ++width;
    return width;
}

// The row of the subband in the table that the frame's sample rate, bit rate (of a frame of length
// bytes where the header states none) and channels choose; the table's subbands.
const AllocationRow &allocationRow(const std::uint8_t *frame, std::int64_t length, unsigned subband,
                                   unsigned *subbands) noexcept {
    if (version(frame) != 3) {
        *subbands = 30;
        return subband < 4 ? kHalfRateLow : subband < 11 ? kHalfRateMiddle : kHalfRateHigh;
    }
    const long rate = sampleRate(frame);
    // A free-format frame's bit rate is what its length makes of it.
    const std::int64_t stated = bitRateOf(frame);
    const std::int64_t kbps = stated != 0 ? stated : ((length - padding(frame)) * rate + 72000) / 144000;
    const std::int64_t perChannel = kbps / channelCount(frame);
    if (perChannel <= 48) {
        *subbands = rate == 32000 ? 12 : 8;
        return subband < 2 ? kFewLow : kFewHigh;
    }
    *subbands = perChannel >= 96 && rate != 48000 ? 30 : 27;
    return subband < 3 ? kLowSubbands : subband < 11 ? kMiddleSubbands : subband < 23 ? kUpperSubbands : kHighSubbands;
}

// Layer II: the allocation, then two bits of scale factor selection for each allocated subband and
// channel, the one, two or three scale factors of six bits it selects, and twelve triples of samples
// (one for both channels above the bound). No sample's code is all ones, and a grouped code word codes
// three samples of its levels. A scale factor may be all ones, as in layer I.
bool layerIIFits(const std::uint8_t *frame, std::int64_t length, std::int64_t available) noexcept {
    const unsigned channels = channelCount(frame);
    unsigned subbands = 0;
    allocationRow(frame, length, 0, &subbands);
    const unsigned bound = jointBound(frame, subbands);
    BitReader bits(frame, available, headerAndCRC(frame));
    std::int64_t needed = 8 * headerAndCRC(frame);
    // The levels of each subband and channel's samples; 0 where it is not allocated.
    unsigned levels[32][2] = {};
    for (unsigned subband = 0; subband < subbands; ++subband) {
        const AllocationRow &row = allocationRow(frame, length, subband, &subbands);
        const unsigned coded = subband < bound ? channels : 1;
        if (!bits.has(row.codeBits * coded))
            return true;
        for (unsigned channel = 0; channel < coded; ++channel) {
            const unsigned allocation = bits.read(row.codeBits);
            levels[subband][channel] = allocation == 0 ? 0 : row.levels[allocation - 1];
            needed += row.codeBits;
            if (levels[subband][channel] != 0) {
                const unsigned perTriple = codeBits(levels[subband][channel]);
                needed += 12 * (isGrouped(levels[subband][channel]) ? perTriple : 3 * perTriple);
            }
        }
        if (coded == 1 && channels == 2)
            levels[subband][1] = levels[subband][0];
    }
    // Selection 0 codes three scale factors, 1 and 3 two, 2 one.
    std::int64_t scaleFactorBits = 0;
    for (unsigned subband = 0; subband < subbands; ++subband) {
        for (unsigned channel = 0; channel < channels; ++channel) {
            if (levels[subband][channel] == 0)
                continue;
            if (!bits.has(2))
                return true;
            const unsigned selection = bits.read(2);
            scaleFactorBits += 6 * (selection == 0 ? 3 : selection == 2 ? 1 : 2);
            needed += 2;
        }
    }
    needed += scaleFactorBits;
    if (needed > 8 * length)
        return false;
    if (holdsInfoTag(frame, length, available))
        return true;
    if (!bits.has(scaleFactorBits))
        return true;
    bits.skip(scaleFactorBits);
    for (unsigned triple = 0; triple < 12; ++triple) {
        for (unsigned subband = 0; subband < subbands; ++subband) {
            for (unsigned channel = 0; channel < (subband < bound ? channels : 1); ++channel) {
                const unsigned quantized = levels[subband][channel];
                if (quantized == 0)
                    continue;
                const unsigned width = codeBits(quantized);
                for (unsigned code = 0; code < (isGrouped(quantized) ? 1u : 3u); ++code) {
                    if (!bits.has(width))
                        return true;
                    const unsigned value = bits.read(width);
                    if (isGrouped(quantized) ? value >= quantized * quantized * quantized : value == quantized)
                        return false;
                }
            }
        }
    }
    return true;
}

// Whether the layer III frame is an info frame: "Xing" or "Info" where its side information ends, as
// encoders write it and libmpg123 reads it.
bool holdsLayerIIIInfoTag(const std::uint8_t *frame, std::int64_t mainData, std::int64_t available) noexcept {
    return mainData + 4 <= available &&
           (std::memcmp(frame + mainData, "Xing", 4) == 0 || std::memcmp(frame + mainData, "Info", 4) == 0);
}

// The lengths in bits of the two groups of scale factors that scalefac_compress selects in MPEG-1.
constexpr std::uint8_t kScaleFactorLengths[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                                                     {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};
// The scale factor bands of each of the four scfsi groups of a long block, and which length codes them.
constexpr unsigned kSelectionBands[4] = {6, 5, 5, 5};

// Layer III: the side information, then the main data of its granules, which starts main_data_begin
// bytes back from the frame's own.
bool layerIIIFits(const std::uint8_t *frame, std::int64_t length, std::int64_t available,
                  std::int64_t *reservoir) noexcept {
    const bool mpeg1 = version(frame) == 3;
    const unsigned channels = channelCount(frame);
    const unsigned granules = mpeg1 ? 2 : 1;
    const std::int64_t sideInformation = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    const std::int64_t reservoirBefore = *reservoir;
    *reservoir = kUnknownReservoir;
    if (headerAndCRC(frame) + sideInformation > available)
        return true;
    const std::int64_t ownMainData = length - headerAndCRC(frame) - sideInformation;
    if (ownMainData < 0)
        return false;
    BitReader bits(frame, available, headerAndCRC(frame));
    const std::int64_t mainDataBegin = bits.read(mpeg1 ? 9 : 8);
    bits.read(mpeg1 ? (channels == 1 ? 5 : 3) : channels);
    unsigned selection[2] = {};
    if (mpeg1) {
        for (unsigned channel = 0; channel < channels; ++channel)
            selection[channel] = bits.read(4);
    }
    std::int64_t mainDataBits = 0;
    for (unsigned granule = 0; granule < granules; ++granule) {
        for (unsigned channel = 0; channel < channels; ++channel) {
            const unsigned part23 = bits.read(12);
            const unsigned bigValues = bits.read(9);
            bits.read(8);
            const unsigned scaleFactorCompress = bits.read(mpeg1 ? 4 : 9);
            const bool windowSwitching = bits.read(1) != 0;
            unsigned blockType = 0;
            bool mixed = false;
            if (windowSwitching) {
                blockType = bits.read(2);
                mixed = bits.read(1) != 0;
                bits.read(10);
                bits.read(9);
                // A switched window is a start, short or stop block: block type 0 is reserved there.
                if (blockType == 0)
                    return false;
            } else {
                bits.read(15);
                bits.read(7);
            }
            bits.read(mpeg1 ? 3 : 2);
            // The big values pairs cover no more than a granule's 576 lines.
            if (bigValues > 288)
                return false;
            if (mpeg1) {
                // The scale factors, less those that the second granule takes from the first, come
                // first in the granule's part2_3_length bits.
                const unsigned short1 = kScaleFactorLengths[scaleFactorCompress][0];
                const unsigned short2 = kScaleFactorLengths[scaleFactorCompress][1];
                unsigned scaleFactorBits = 0;
                if (blockType == 2)
                    scaleFactorBits = (mixed ? 17 : 18) * short1 + 18 * short2;
                else {
                    for (unsigned group = 0; group < 4; ++group) {
                        if (granule == 0 || ((selection[channel] >> (3 - group)) & 1u) == 0)
                            scaleFactorBits += kSelectionBands[group] * (group < 2 ? short1 : short2);
                    }
                }
                if (scaleFactorBits > part23)
                    return false;
            }
            mainDataBits += part23;
        }
    }
    // The granules' bits lie between where the frame's main data starts, main_data_begin bytes back,
    // and the end of the frame; the frames before hold no more than what they left.
    if (reservoirBefore != kUnknownReservoir && mainDataBegin > reservoirBefore)
        return false;
    const std::int64_t reach = mainDataBegin + ownMainData;
    if (mainDataBits > 8 * reach)
        return false;
    // An info frame carries a tag, not audio, and is no part of the reservoir: a stream cut at a frame
    // boundary keeps it before frames whose main data starts in bytes that were cut away.
    *reservoir = holdsLayerIIIInfoTag(frame, headerAndCRC(frame) + sideInformation, available)
                     ? kUnknownReservoir
                     : reach - (mainDataBits + 7) / 8;
    return true;
}

} // namespace

bool fitsFrame(const std::uint8_t *frame, std::int64_t length, std::int64_t available,
               std::int64_t *reservoir) noexcept {
    switch (layer(frame)) {
    case 1: return layerIFits(frame, length, available);
    case 2: return layerIIFits(frame, length, available);
    default: return layerIIIFits(frame, length, available, reservoir);
    }
}

std::int64_t paddingSlot(const std::uint8_t *header) noexcept {
    return isLayerI(header) ? 4 : 1;
}

std::int64_t padding(const std::uint8_t *header) noexcept {
    return (header[2] & 0x02) != 0 ? paddingSlot(header) : 0;
}

} // namespace kmr::mpeg
