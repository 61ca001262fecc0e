#include "engine/decoding/modules/lib/DumbModuleReader.h"

#include <cstring>
#include <string_view>

namespace kmr::dumb {

namespace {

std::uint16_t littleEndian16(const std::uint8_t *bytes) noexcept {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t littleEndian32(const std::uint8_t *bytes) noexcept {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// IT: a table of 32-bit pattern offsets after the orders and the instrument and sample offsets;
// offset 0 is an empty pattern of 64 rows, any other points at the pattern's byte length and
// row count.
bool itPatternsHaveRows(const ReadAt &readAt) {
    std::uint8_t counts[8];
    if (!readAt(0x20, counts, sizeof counts))
        return true;
    const std::uint16_t orders = littleEndian16(counts);
    const std::uint16_t instruments = littleEndian16(counts + 2);
    const std::uint16_t samples = littleEndian16(counts + 4);
    const std::uint16_t patterns = littleEndian16(counts + 6);
    const std::int64_t table = 0xC0 + std::int64_t{orders} + 4 * (std::int64_t{instruments} + std::int64_t{samples});
    for (std::int64_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint8_t offset[4];
        if (!readAt(table + 4 * pattern, offset, sizeof offset))
            return true;
        const std::uint32_t patternOffset = littleEndian32(offset);
        std::uint8_t rows[2];
        if (patternOffset != 0 && readAt(std::int64_t{patternOffset} + 2, rows, sizeof rows) &&
            littleEndian16(rows) == 0)
            return false;
    }
    return true;
}

// XM: the patterns follow the header one after another, each a header (its length, packing type,
// row count and data size) and its data.
bool xmPatternsHaveRows(const ReadAt &readAt) {
    std::uint8_t header[12];
    if (!readAt(60, header, sizeof header))
        return true;
    const std::uint16_t patterns = littleEndian16(header + 10);
    std::int64_t position = 60 + std::int64_t{littleEndian32(header)};
    for (std::uint16_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint8_t patternHeader[9];
        if (!readAt(position, patternHeader, sizeof patternHeader))
            return true;
        if (littleEndian16(patternHeader + 5) == 0)
            return false;
        position += std::int64_t{littleEndian32(patternHeader)} + littleEndian16(patternHeader + 7);
    }
    return true;
}

// The bytes of a sample of the frame count with the flags of a format: 16-bit and stereo double it.
std::uint64_t sampleBytes(std::uint32_t frames, bool sixteenBit, bool stereo) noexcept {
    return std::uint64_t{frames} << ((sixteenBit ? 1 : 0) + (stereo ? 1 : 0));
}

// IT: a table of 32-bit sample header offsets after the orders and the instrument offsets; a
// header holds the flags (bit 0 data, 1 16-bit, 2 stereo, 3 compressed) at 0x12 and the frame
// count at 0x30.
bool itSamplesFit(const ReadAt &readAt, std::int64_t length) {
    std::uint8_t counts[6];
    if (!readAt(0x20, counts, sizeof counts))
        return true;
    const std::uint16_t orders = littleEndian16(counts);
    const std::uint16_t instruments = littleEndian16(counts + 2);
    const std::uint16_t samples = littleEndian16(counts + 4);
    const std::int64_t table = 0xC0 + std::int64_t{orders} + 4 * std::int64_t{instruments};
    for (std::int64_t sample = 0; sample < samples; ++sample) {
        std::uint8_t offset[4];
        std::uint8_t header[0x34];
        if (!readAt(table + 4 * sample, offset, sizeof offset) ||
            !readAt(std::int64_t{littleEndian32(offset)}, header, sizeof header))
            return false;
        const std::uint8_t flags = header[0x12];
        if ((flags & 0x01) == 0)
            continue;
        const std::uint64_t bytes = sampleBytes(littleEndian32(header + 0x30), flags & 0x02, flags & 0x04);
        const std::uint64_t limit = static_cast<std::uint64_t>(length) * ((flags & 0x08) ? 32 : 1);
        if (bytes > limit)
            return false;
    }
    return true;
}

// S3M: 16-bit parapointers (in 16-byte units) to the instruments after the orders; a sample
// instrument (type 1) holds the frame count at 0x10 and the flags (bit 1 stereo, bit 2 16-bit) at
// 0x1F.
bool s3mSamplesFit(const ReadAt &readAt, std::int64_t length) {
    std::uint8_t counts[4];
    if (!readAt(32, counts, sizeof counts))
        return true;
    const std::uint16_t orders = littleEndian16(counts);
    const std::uint16_t instruments = littleEndian16(counts + 2);
    for (std::int64_t instrument = 0; instrument < instruments; ++instrument) {
        std::uint8_t pointer[2];
        std::uint8_t header[0x20];
        if (!readAt(0x60 + std::int64_t{orders} + 2 * instrument, pointer, sizeof pointer) ||
            !readAt(16 * std::int64_t{littleEndian16(pointer)}, header, sizeof header))
            return false;
        if (header[0] != 1)
            continue;
        const std::uint8_t flags = header[0x1F];
        if (sampleBytes(littleEndian32(header + 0x10), flags & 0x04, flags & 0x02) > static_cast<std::uint64_t>(length))
            return false;
    }
    return true;
}

// XM: the instruments follow the patterns, each its header (its size, and from 27 the sample
// count and the size of a sample header), then the sample headers (the byte count first), then
// the samples' data.
bool xmSamplesFit(const ReadAt &readAt, std::int64_t length) {
    std::uint8_t header[14];
    if (!readAt(60, header, sizeof header))
        return true;
    const std::uint16_t patterns = littleEndian16(header + 10);
    const std::uint16_t instruments = littleEndian16(header + 12);
    std::int64_t position = 60 + std::int64_t{littleEndian32(header)};
    for (std::uint16_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint8_t patternHeader[9];
        if (!readAt(position, patternHeader, sizeof patternHeader))
            return true;
        position += std::int64_t{littleEndian32(patternHeader)} + littleEndian16(patternHeader + 7);
    }
    for (std::uint16_t instrument = 0; instrument < instruments; ++instrument) {
        std::uint8_t instrumentHeader[33];
        if (!readAt(position, instrumentHeader, 29))
            return true;
        const std::uint16_t samples = littleEndian16(instrumentHeader + 27);
        const std::uint32_t instrumentSize = littleEndian32(instrumentHeader);
        if (samples == 0) {
            position += instrumentSize;
            continue;
        }
        if (!readAt(position, instrumentHeader, sizeof instrumentHeader))
            return false;
        const std::uint32_t sampleHeaderSize = littleEndian32(instrumentHeader + 29);
        // The sample headers must hold their byte counts and fit the module, which also bounds
        // the reads here.
        if (sampleHeaderSize < 4 || std::int64_t{samples} * sampleHeaderSize > length)
            return false;
        std::int64_t sampleHeader = position + instrumentSize;
        std::int64_t data = 0;
        for (std::uint16_t sample = 0; sample < samples; ++sample, sampleHeader += sampleHeaderSize) {
            std::uint8_t frames[4];
            if (!readAt(sampleHeader, frames, sizeof frames))
                return false;
            const std::uint32_t bytes = littleEndian32(frames);
            if (bytes > static_cast<std::uint64_t>(length))
                return false;
            data += bytes;
        }
        position = sampleHeader + data;
    }
    return true;
}

bool hasSignature(const std::uint8_t *header, std::size_t length, std::size_t offset, std::string_view signature) {
    return length >= offset + signature.size() && std::memcmp(header + offset, signature.data(), signature.size()) == 0;
}

} // namespace

ModuleType moduleTypeOfHeader(const std::uint8_t *header, std::size_t length) noexcept {
    if (hasSignature(header, length, 0, "IMPM"))
        return ModuleType::it;
    if (hasSignature(header, length, 0, "Extended Module: "))
        return ModuleType::xm;
    if (hasSignature(header, length, 44, "SCRM"))
        return ModuleType::s3m;
    return ModuleType::mod;
}

bool hasInitialTempo(ModuleType type, const std::uint8_t *header, std::size_t length) noexcept {
    std::size_t offset = 0;
    switch (type) {
    case ModuleType::it: offset = 0x33; break;
    case ModuleType::xm:
        offset = 78; // the low byte of the little-endian BPM
        break;
    case ModuleType::s3m: offset = 50; break;
    case ModuleType::mod: return true;
    }
    return length > offset && header[offset] != 0;
}

bool patternsHaveRows(ModuleType type, const ReadAt &readAt) {
    switch (type) {
    case ModuleType::it: return itPatternsHaveRows(readAt);
    case ModuleType::xm: return xmPatternsHaveRows(readAt);
    case ModuleType::s3m:
    case ModuleType::mod: break;
    }
    return true;
}

bool samplesFitModule(ModuleType type, const ReadAt &readAt, std::int64_t length) {
    switch (type) {
    case ModuleType::it: return itSamplesFit(readAt, length);
    case ModuleType::xm: return xmSamplesFit(readAt, length);
    case ModuleType::s3m: return s3mSamplesFit(readAt, length);
    case ModuleType::mod: break;
    }
    return true;
}

DuhPtr readModule(DUMBFILE *file, ModuleType type) noexcept {
    switch (type) {
    case ModuleType::it: return DuhPtr(dumb_read_it_quick(file));
    case ModuleType::xm: return DuhPtr(dumb_read_xm_quick(file));
    case ModuleType::s3m: return DuhPtr(dumb_read_s3m_quick(file));
    case ModuleType::mod: break;
    }
    return DuhPtr(dumb_read_mod_quick(file));
}

SigRendererPtr startRenderer(DUH *duh) noexcept {
    SigRendererPtr renderer(duh_start_sigrenderer(duh, 0, 2, 0));
    if (!renderer)
        return nullptr;
    if (DUMB_IT_SIGRENDERER *itRenderer = duh_get_it_sigrenderer(renderer.get())) {
        dumb_it_set_loop_callback(itRenderer, &dumb_it_callback_terminate, nullptr);
        dumb_it_set_xm_speed_zero_callback(itRenderer, &dumb_it_callback_terminate, nullptr);
    }
    return renderer;
}

long playLength(DUH_SIGRENDERER *renderer, long limit) noexcept {
    // Rendering without output costs time per tick, not per frame: a minute at a time is cheap.
    constexpr long kStep = 65536L * 60;
    long length = 0;
    while (length <= limit) {
        const long rendered = duh_sigrenderer_generate_samples(renderer, 1.0f, 1.0f, kStep, nullptr);
        length += rendered;
        if (rendered < kStep)
            return length <= limit ? length : -1;
    }
    return -1;
}

} // namespace kmr::dumb
