/*
 * Parses the chunk tree of a DSDIFF file, from the input source's current offset, into a
 * FormDSDChunk. The tree is the 'FRM8' container with form type 'DSD ', its local chunks keyed by
 * ID, and the 'PROP' chunk's own local chunks nested inside it. Each chunk parser reads a 12-byte
 * header through ReadChunkHeader, records where its data starts through MakeChunk, then reads its
 * fields big-endian. ParseLocalChunks drives both container levels, counting the bytes left and
 * stepping over pad bytes. Sound data is only located and stepped over, never read here.
 */
#include "engine/decoding/dsd/DSDIFFChunks.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRInputSource.h"
#include "platform/coreaudio/CoreAudioBaseTypes.h"
#include "platform/foundation/Assertion.h"

#include <limits>

namespace kmr::dsdiff {

namespace {

// IDs are packed most significant byte first, the same way ReadID builds them, so parsed IDs
// compare directly with these.
constexpr uint32_t kFRM8 = FourCC("FRM8");
constexpr uint32_t kDSD = FourCC("DSD ");
constexpr uint32_t kFVER = FourCC("FVER");
constexpr uint32_t kPROP = FourCC("PROP");
constexpr uint32_t kSND = FourCC("SND ");
constexpr uint32_t kFS = FourCC("FS  ");
constexpr uint32_t kCHNL = FourCC("CHNL");
constexpr uint32_t kCMPR = FourCC("CMPR");
constexpr uint32_t kABSS = FourCC("ABSS");
constexpr uint32_t kLSCO = FourCC("LSCO");

// A 'FVER' version equal to or above this value is refused.
constexpr uint32_t kHighestFormatVersion = 0x01050001;

const oslog::Logger &Log() {
    return kmr::log::dsdDecoder();
}

// Unpacks a packed ID back into its four characters, first byte first, for the "%.4s" log formats.
std::string FourCharacters(uint32_t id) {
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

bool ReadID(KMRInputSource &inputSource, uint32_t &chunkID) {
    uint8_t bytes[4];
    int64_t bytesRead;
    if (!inputSource.readBytes(bytes, 4, &bytesRead) || bytesRead != 4) {
        Log().error("Unable to read chunk ID");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        // Every byte must be printable ASCII, 0x20 to 0x7E, and the first may not be a space: "FS
        // " passes and " DSD" does not. A rejected ID leaves chunkID at 0.
        if (bytes[i] < 0x20 || bytes[i] > 0x7E || (i == 0 && bytes[i] == 0x20)) {
            chunkID = 0;
            Log().error("Illegal chunk ID");
            return false;
        }
    }
    chunkID = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
}

// A chunk header is the four-byte ID followed by a big-endian 64-bit data size, 12 bytes in all.
// That is why ParseLocalChunks needs at least 12 bytes left to read another chunk.
bool ReadChunkHeader(KMRInputSource &inputSource, uint32_t &chunkID, uint64_t &dataSize) {
    if (!ReadID(inputSource, chunkID))
        return false;
    if (!inputSource.readUInt64BigEndian(&dataSize)) {
        Log().error("Unable to read chunk data size");
        return false;
    }
    return true;
}

// Called right after the header, so the current offset is the first byte of the chunk's data.
bool TakeDataOffset(KMRInputSource &inputSource, DSDIFFChunk &chunk, uint32_t chunkID, uint64_t dataSize) {
    chunk.chunkID = chunkID;
    chunk.dataSize = dataSize;
    if (!inputSource.getOffset(&chunk.dataOffset)) {
        Log().error("Error getting chunk data offset");
        return false;
    }
    return true;
}

// Moves past a chunk's data; the end must be an offset the file could have.
bool SkipChunkData(KMRInputSource &inputSource, const DSDIFFChunk &chunk) {
    // A negative offset, or a size larger than INT64_MAX minus the offset, is refused before the
    // sum is formed, so the target offset cannot overflow.
    if (chunk.dataOffset < 0 ||
        chunk.dataSize > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - chunk.dataOffset) ||
        !inputSource.seekToOffset(chunk.dataOffset + static_cast<int64_t>(chunk.dataSize))) {
        Log().error("Error skipping chunk data");
        return false;
    }
    return true;
}

// The chunk comes back with its header fields and data offset filled in, or null when the offset
// cannot be read.
template <typename T>
std::shared_ptr<T> MakeChunk(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = std::make_shared<T>();
    return TakeDataOffset(inputSource, *chunk, chunkID, dataSize) ? chunk : nullptr;
}

std::shared_ptr<DSDIFFChunk> SkipUnknownChunk(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = MakeChunk<DSDIFFChunk>(inputSource, chunkID, dataSize);
    return chunk && SkipChunkData(inputSource, *chunk) ? chunk : nullptr;
}

std::shared_ptr<DSDIFFChunk> ParseFormatVersion(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = MakeChunk<FormatVersionChunk>(inputSource, chunkID, dataSize);
    if (!chunk)
        return nullptr;
    if (!inputSource.readUInt32BigEndian(&chunk->formatVersion)) {
        Log().error("Unable to read format version in 'FVER' chunk");
        return nullptr;
    }
    if (chunk->formatVersion >= kHighestFormatVersion) {
        Log().error("Unsupported format version in 'FVER': %u", chunk->formatVersion);
        return nullptr;
    }
    return chunk;
}

std::shared_ptr<DSDIFFChunk> ParseSampleRate(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = MakeChunk<SampleRateChunk>(inputSource, chunkID, dataSize);
    if (chunk && !inputSource.readUInt32BigEndian(&chunk->sampleRate)) {
        Log().error("Unable to read sample rate in 'FS  ' chunk");
        return nullptr;
    }
    return chunk;
}

// A channel count outside 1 to 8 breaks the whole parse (`invalid`): such a file is refused.
std::shared_ptr<DSDIFFChunk> ParseChannels(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize,
                                           bool &invalid) {
    auto chunk = MakeChunk<ChannelsChunk>(inputSource, chunkID, dataSize);
    if (!chunk)
        return nullptr;
    if (!inputSource.readUInt16BigEndian(&chunk->numberChannels)) {
        Log().error("Unable to read number channels in 'CHNL' chunk");
        return nullptr;
    }
    // Only this range check sets `invalid`. A failed read of the count or of an ID returns null
    // without it, so the enclosing loop goes on.
    if (chunk->numberChannels < 1 || chunk->numberChannels > kMaximumChannels) {
        Log().error("Unsupported number of channels in 'CHNL' chunk: %u", chunk->numberChannels);
        invalid = true;
        return nullptr;
    }
    // Each channel ID goes through ReadID's character rules, so an unprintable ID also fails the
    // chunk.
    for (uint16_t i = 0; i < chunk->numberChannels; ++i) {
        uint32_t channelID;
        if (!ReadID(inputSource, channelID)) {
            Log().error("Unable to read channel ID in 'CHNL' chunk");
            return nullptr;
        }
        chunk->channelIDs.push_back(channelID);
    }
    return chunk;
}

std::shared_ptr<DSDIFFChunk> ParseCompressionType(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = MakeChunk<CompressionTypeChunk>(inputSource, chunkID, dataSize);
    if (!chunk)
        return nullptr;
    if (!ReadID(inputSource, chunk->compressionType)) {
        Log().error("Unable to read compression type in 'CMPR' chunk");
        return nullptr;
    }
    // The name is a count byte followed by that many bytes. The count is at most 255, which fits
    // the 256-byte buffer.
    uint8_t count;
    if (!inputSource.readUInt8(&count)) {
        Log().error("Unable to read count in 'CMPR' chunk");
        return nullptr;
    }
    char name[256];
    int64_t bytesRead;
    if (!inputSource.readBytes(name, count, &bytesRead) || bytesRead != count) {
        Log().error("Unable to read compressionName in 'CMPR' chunk");
        return nullptr;
    }
    chunk->compressionName.assign(name, count);
    int64_t offset;
    if (!inputSource.getOffset(&offset)) {
        Log().error("Error getting chunk data offset");
        return nullptr;
    }
    // The name is padded to an even absolute offset. With data starting at an even offset, a
    // 4-byte ID, a 1-byte count and a 3-byte name end even and no pad is read; a 4-byte name ends
    // odd and one dummy byte is read.
    uint8_t pad;
    if (offset % 2 != 0 && !inputSource.readUInt8(&pad)) {
        Log().error("Unable to read dummy byte in 'CMPR' chunk");
        return nullptr;
    }
    return chunk;
}

// Reads the fields in file order: 16-bit hours, 8-bit minutes, 8-bit seconds and 32-bit samples,
// eight bytes in all.
std::shared_ptr<DSDIFFChunk> ParseAbsoluteStartTime(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = MakeChunk<AbsoluteStartTimeChunk>(inputSource, chunkID, dataSize);
    if (!chunk)
        return nullptr;
    if (!inputSource.readUInt16BigEndian(&chunk->hours)) {
        Log().error("Unable to read hours in 'ABSS' chunk");
        return nullptr;
    }
    if (!inputSource.readUInt8(&chunk->minutes)) {
        Log().error("Unable to read minutes in 'ABSS' chunk");
        return nullptr;
    }
    if (!inputSource.readUInt8(&chunk->seconds)) {
        Log().error("Unable to read seconds in 'ABSS' chunk");
        return nullptr;
    }
    if (!inputSource.readUInt32BigEndian(&chunk->samples)) {
        Log().error("Unable to read samples in 'ABSS' chunk");
        return nullptr;
    }
    return chunk;
}

std::shared_ptr<DSDIFFChunk> ParseLoudspeakerConfiguration(KMRInputSource &inputSource, uint32_t chunkID,
                                                           uint64_t dataSize) {
    auto chunk = MakeChunk<LoudspeakerConfigurationChunk>(inputSource, chunkID, dataSize);
    if (chunk && !inputSource.readUInt16BigEndian(&chunk->loudspeakerConfiguration)) {
        Log().error("Unable to read loudspeaker configuration in 'LSCO' chunk");
        return nullptr;
    }
    return chunk;
}

// Only the position and size of the sound data are kept. The samples are stepped over, leaving the
// source at the next chunk.
std::shared_ptr<DSDIFFChunk> ParseSoundData(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize) {
    auto chunk = MakeChunk<DSDSoundDataChunk>(inputSource, chunkID, dataSize);
    return chunk && SkipChunkData(inputSource, *chunk) ? chunk : nullptr;
}

// The loop over a container's local chunks: `remaining` bytes of chunks follow. `parseLocal`
// parses one chunk (null when it failed and is left out) and sets its `broken` argument when the
// failure must end the whole parse. False when the structure is broken.
template <typename ParseLocal>
bool ParseLocalChunks(KMRInputSource &inputSource, uint64_t remaining, const char *container, ChunkMap &chunks,
                      ParseLocal parseLocal) {
    // Fewer than 12 trailing bytes cannot hold a header and are ignored. For example, with 30
    // bytes left a header takes 12, leaving 18; a 5-byte chunk leaves 13; its pad byte leaves 12;
    // and one more header can be read.
    while (remaining >= 12) {
        uint32_t chunkID;
        uint64_t dataSize;
        if (!ReadChunkHeader(inputSource, chunkID, dataSize)) {
            Log().error("Error reading local chunk in '%{public}s' chunk", container);
            return false;
        }
        remaining -= 12;
        // A chunk that claims more bytes than its container has left ends the whole parse.
        if (dataSize > remaining) {
            Log().error("Invalid data size for local chunk '%{public}.4s' in '%{public}s' chunk",
                        FourCharacters(chunkID), container);
            return false;
        }
        int64_t dataOffset;
        if (!inputSource.getOffset(&dataOffset)) {
            Log().error("Error getting chunk data offset");
            return false;
        }
        bool broken = false;
        if (auto chunk = parseLocal(chunkID, dataSize, broken))
            chunks[chunkID] = std::move(chunk);
        if (broken)
            return false;
        remaining -= dataSize;
        // A chunk of odd size is followed by a pad byte that its size does not count.
        if ((dataSize & 1) != 0 && remaining > 0) {
            // The seek is absolute, from the recorded data offset, so it lands after the pad byte
            // whatever the chunk's parser consumed. The overflow check mirrors SkipChunkData's,
            // with room for the extra byte.
            if (dataSize > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - dataOffset - 1) ||
                !inputSource.seekToOffset(dataOffset + static_cast<int64_t>(dataSize) + 1)) {
                Log().error("Error skipping the pad byte of chunk '%{public}.4s'", FourCharacters(chunkID));
                return false;
            }
            remaining -= 1;
        }
    }
    return true;
}

std::shared_ptr<DSDIFFChunk> ParseProperty(KMRInputSource &inputSource, uint32_t chunkID, uint64_t dataSize,
                                           bool &broken) {
    auto chunk = MakeChunk<PropertyChunk>(inputSource, chunkID, dataSize);
    if (!chunk)
        return nullptr;
    if (!ReadID(inputSource, chunk->propertyType)) {
        Log().error("Unable to read property type in 'PROP' chunk");
        return nullptr;
    }
    // Only a 'SND ' property is accepted. Any other type gives a null chunk without setting
    // `broken`, so the 'FRM8' loop goes on.
    if (chunk->propertyType != kSND) {
        Log().error("Unexpected property type in 'PROP' chunk: %u", chunk->propertyType);
        return nullptr;
    }
    // The property type lies inside the declared data; a smaller size would wrap the count of
    // local chunk bytes.
    if (dataSize < 4) {
        Log().error("Invalid data size for 'PROP' chunk: %llu", static_cast<unsigned long long>(dataSize));
        return nullptr;
    }
    // The loop covers the declared size less the four-byte property type.
    const bool parsed =
        ParseLocalChunks(inputSource, dataSize - 4, "PROP", chunk->localChunks,
                         [&](uint32_t id, uint64_t size, bool &invalid) -> std::shared_ptr<DSDIFFChunk> {
                             switch (id) {
                             case kFS: return ParseSampleRate(inputSource, id, size);
                             // `invalid` ends this 'PROP' loop and is copied into `broken`, so a
                             // bad channel count also ends the 'FRM8' loop.
                             case kCHNL: {
                                 auto channels = ParseChannels(inputSource, id, size, invalid);
                                 broken = broken || invalid;
                                 return channels;
                             }
                             case kCMPR: return ParseCompressionType(inputSource, id, size);
                             case kABSS: return ParseAbsoluteStartTime(inputSource, id, size);
                             case kLSCO: return ParseLoudspeakerConfiguration(inputSource, id, size);
                             // Unknown local chunks are kept as bare chunks once skipped. A failed
                             // skip ends only this loop, and ParseProperty then returns null.
                             default: {
                                 auto skipped = SkipUnknownChunk(inputSource, id, size);
                                 invalid = !skipped;
                                 return skipped;
                             }
                             }
                         });
    return parsed ? chunk : nullptr;
}

} // namespace

// Returns null on any failure, with the cause logged. On success the form holds every top-level
// chunk that parsed, keyed by ID.
std::unique_ptr<FormDSDChunk> ParseDSDIFF(KMRInputSource &inputSource) {
    auto form = std::make_unique<FormDSDChunk>();
    uint32_t chunkID;
    uint64_t dataSize;
    if (!ReadChunkHeader(inputSource, chunkID, dataSize))
        return nullptr;
    // The source must begin with an 'FRM8' header whose form type is 'DSD '.
    if (chunkID != kFRM8) {
        Log().error("Missing 'FRM8' chunk");
        return nullptr;
    }
    if (!TakeDataOffset(inputSource, *form, chunkID, dataSize))
        return nullptr;
    if (!ReadID(inputSource, form->formType)) {
        Log().error("Unable to read formType in 'FRM8' chunk");
        return nullptr;
    }
    if (form->formType != kDSD) {
        Log().error("Unexpected formType in 'FRM8' chunk: '%{public}.4s'", FourCharacters(form->formType));
        return nullptr;
    }
    // The form type counts toward the declared size, so a size under 4 bytes is refused before 4
    // is subtracted from it.
    if (dataSize < 4) {
        Log().error("Invalid data size for 'FRM8' chunk: %llu", static_cast<unsigned long long>(dataSize));
        return nullptr;
    }

    // At the top level, 'FVER', 'PROP' and 'DSD ' chunks are parsed and all others are skipped. A
    // 'PROP' whose channel count is out of range sets `invalid` and ends the parse.
    const bool parsed =
        ParseLocalChunks(inputSource, dataSize - 4, "FRM8", form->localChunks,
                         [&](uint32_t id, uint64_t size, bool &invalid) -> std::shared_ptr<DSDIFFChunk> {
                             switch (id) {
                             case kFVER: return ParseFormatVersion(inputSource, id, size);
                             case kPROP: return ParseProperty(inputSource, id, size, invalid);
                             case kDSD: return ParseSoundData(inputSource, id, size);
                             // An unknown chunk that cannot be skipped ends the parse.
                             default: {
                                 auto skipped = SkipUnknownChunk(inputSource, id, size);
                                 invalid = !skipped;
                                 return skipped;
                             }
                             }
                         });
    // A broken structure discards everything parsed so far.
    return parsed ? std::move(form) : nullptr;
}

} // namespace kmr::dsdiff
