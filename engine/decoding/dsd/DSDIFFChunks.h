#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KMRInputSource;

// The chunk tree of a DSD Interchange File Format file, built while a file is opened. Every number
// in the file is big-endian; identifiers are compared as the big-endian value of their four bytes.
namespace kmr::dsdiff {

struct DSDIFFChunk : std::enable_shared_from_this<DSDIFFChunk> {
    virtual ~DSDIFFChunk() = default;

    uint32_t chunkID = 0;
    uint64_t dataSize = 0;
    // Where the chunk's data begins in the file.
    int64_t dataOffset = 0;
};

using ChunkMap = std::map<uint32_t, std::shared_ptr<DSDIFFChunk>>;

struct FormDSDChunk : DSDIFFChunk {
    uint32_t formType = 0;
    ChunkMap localChunks;
};

struct FormatVersionChunk : DSDIFFChunk {
    uint32_t formatVersion = 0;
};

struct PropertyChunk : DSDIFFChunk {
    uint32_t propertyType = 0;
    ChunkMap localChunks;
};

struct SampleRateChunk : DSDIFFChunk {
    uint32_t sampleRate = 0;
};

struct ChannelsChunk : DSDIFFChunk {
    uint16_t numberChannels = 0;
    std::vector<uint32_t> channelIDs;
};

struct CompressionTypeChunk : DSDIFFChunk {
    uint32_t compressionType = 0;
    std::string compressionName;
};

struct AbsoluteStartTimeChunk : DSDIFFChunk {
    uint16_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint32_t samples = 0;
};

struct LoudspeakerConfigurationChunk : DSDIFFChunk {
    uint16_t loudspeakerConfiguration = 0;
};

struct DSDSoundDataChunk : DSDIFFChunk {};

// The most channels a file may declare: more would only drive allocations downstream.
inline constexpr uint16_t kMaximumChannels = 8;

// Reads the 'FRM8' chunk and the local chunks the decoder uses from the input source's current
// position, logging every problem in the DSD decoder log. Null when the structure is broken.
std::unique_ptr<FormDSDChunk> ParseDSDIFF(KMRInputSource &inputSource);

// The chunk of a map under an identifier, as the given type, or null.
template <typename T>
std::shared_ptr<T> FindChunk(const ChunkMap &chunks, uint32_t chunkID) {
    const auto found = chunks.find(chunkID);
    return found == chunks.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
}

} // namespace kmr::dsdiff
