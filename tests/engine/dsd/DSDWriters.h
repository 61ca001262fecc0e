#pragma once

// Writers of DSF and DSDIFF files for the DSD decoder tests, with every header field open to
// change so that tests can write the files a decoder must refuse.

#include <cstdint>
#include <string>
#include <vector>

namespace dsd_fixture {

using Bytes = std::vector<uint8_t>;

inline void PutBE(Bytes &b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutLE(Bytes &b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutTag(Bytes &b, const std::string &tag) {
    b.insert(b.end(), tag.begin(), tag.end());
}

// DSD bytes of a channel: a deterministic pattern that differs between channels.
inline Bytes Pattern(size_t count, uint32_t channel, uint32_t seed = 1) {
    Bytes b(count);
    uint32_t x = 0x12345678u * (channel + 1) + seed;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = uint8_t(x);
    }
    return b;
}

struct DSFOptions {
    uint64_t dsdChunkSize = 28;
    uint64_t fmtChunkSize = 52;
    uint32_t formatVersion = 1;
    uint32_t formatID = 0;
    uint32_t channelType = 2;
    uint32_t channelCount = 2;
    uint32_t sampleRate = 2822400;
    uint32_t bitsPerSample = 1;
    uint64_t sampleCount = 0; // 0: 8 per byte of the channel data given
    uint32_t blockSize = 4096;
    uint32_t reserved = 0;
};

// A DSF file of the channels' bytes (equal lengths), in block groups of 4,096 bytes per channel,
// the last group padded with zeros.
inline Bytes DSF(const std::vector<Bytes> &channels, DSFOptions o = {}) {
    const size_t perChannel = channels.empty() ? 0 : channels[0].size();
    if (o.sampleCount == 0)
        o.sampleCount = uint64_t(perChannel) * 8;
    const size_t groups = (perChannel + 4095) / 4096;
    const uint64_t dataSize = 12 + uint64_t(groups) * 4096 * channels.size();
    Bytes b;
    PutTag(b, "DSD ");
    PutLE(b, o.dsdChunkSize, 8);
    PutLE(b, 80 + dataSize, 8);
    PutLE(b, 0, 8);
    PutTag(b, "fmt ");
    PutLE(b, o.fmtChunkSize, 8);
    PutLE(b, o.formatVersion, 4);
    PutLE(b, o.formatID, 4);
    PutLE(b, o.channelType, 4);
    PutLE(b, o.channelCount, 4);
    PutLE(b, o.sampleRate, 4);
    PutLE(b, o.bitsPerSample, 4);
    PutLE(b, o.sampleCount, 8);
    PutLE(b, o.blockSize, 4);
    PutLE(b, o.reserved, 4);
    PutTag(b, "data");
    PutLE(b, dataSize, 8);
    for (size_t g = 0; g < groups; ++g) {
        for (const Bytes &channel : channels) {
            for (size_t i = 0; i < 4096; ++i) {
                const size_t at = g * 4096 + i;
                b.push_back(at < channel.size() ? channel[at] : 0);
            }
        }
    }
    return b;
}

// A DSDIFF chunk: identifier, big-endian 64-bit size, data, and after data of odd size the pad byte
// that the size does not count.
inline Bytes Chunk(const std::string &id, const Bytes &data, uint64_t declaredSize = UINT64_MAX) {
    Bytes b;
    PutTag(b, id);
    PutBE(b, declaredSize == UINT64_MAX ? data.size() : declaredSize, 8);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        b.push_back(0);
    return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

struct DSDIFFOptions {
    uint32_t formatVersion = 0x01050000;
    uint32_t sampleRate = 2822400;
    std::vector<std::string> channelIDs; // empty: SLFT SRGT for two channels, else C000...
    bool includeFVER = true;
    bool includeFS = true;
    bool includeCHNL = true;
    bool includeSound = true;
    std::string compressionName = "not compressed";
    Bytes extraPropChunks; // appended inside 'PROP'
    Bytes extraFormChunks; // placed between 'PROP' and 'DSD '
    uint64_t soundSizeOverride = UINT64_MAX;
};

inline Bytes CHNL(const std::vector<std::string> &ids) {
    Bytes d;
    PutBE(d, ids.size(), 2);
    for (const std::string &id : ids)
        PutTag(d, id);
    return Chunk("CHNL", d);
}

// A DSDIFF file whose 'DSD ' chunk holds the channels' bytes interleaved (one packet per index).
inline Bytes DSDIFF(const std::vector<Bytes> &channels, const DSDIFFOptions &o = {}) {
    std::vector<std::string> ids = o.channelIDs;
    if (ids.empty()) {
        if (channels.size() == 2)
            ids = {"SLFT", "SRGT"};
        else
            for (size_t c = 0; c < channels.size(); ++c)
                ids.push_back("C" + std::to_string(100 + c));
    }
    Bytes prop;
    PutTag(prop, "SND ");
    if (o.includeFS) {
        Bytes fs;
        PutBE(fs, o.sampleRate, 4);
        prop = Concat({prop, Chunk("FS  ", fs)});
    }
    if (o.includeCHNL)
        prop = Concat({prop, CHNL(ids)});
    Bytes cmpr;
    PutTag(cmpr, "DSD ");
    cmpr.push_back(uint8_t(o.compressionName.size()));
    PutTag(cmpr, o.compressionName);
    if (o.compressionName.size() % 2 == 0)
        cmpr.push_back(0); // the pad byte that brings the name to an even end (the data starts even)
    prop = Concat({prop, Chunk("CMPR", cmpr)});
    prop = Concat({prop, o.extraPropChunks});

    Bytes sound;
    const size_t perChannel = channels.empty() ? 0 : channels[0].size();
    for (size_t i = 0; i < perChannel; ++i)
        for (const Bytes &channel : channels)
            sound.push_back(channel[i]);

    Bytes form;
    PutTag(form, "DSD ");
    if (o.includeFVER) {
        Bytes v;
        PutBE(v, o.formatVersion, 4);
        form = Concat({form, Chunk("FVER", v)});
    }
    form = Concat({form, Chunk("PROP", prop), o.extraFormChunks});
    if (o.includeSound)
        form = Concat({form, Chunk("DSD ", sound, o.soundSizeOverride)});
    return Chunk("FRM8", form);
}

} // namespace dsd_fixture
