#pragma once

#include "engine/codecs/ape/IAPEIO.h"
#include "engine/codecs/ape/WaveFormat.h"

#include <cstdint>

namespace APE {

// The compression levels, each a cascade of adaptive filters of its own in front of the shared
// predictor.
enum CompressionLevel : int {
    COMPRESSION_LEVEL_FAST = 1000,
    COMPRESSION_LEVEL_NORMAL = 2000,
    COMPRESSION_LEVEL_HIGH = 3000,
    COMPRESSION_LEVEL_EXTRA_HIGH = 4000,
    COMPRESSION_LEVEL_INSANE = 5000,
};

// StartEx's header size that asks for no stored WAVE header: the decompressor makes one.
inline constexpr std::int64_t CREATE_WAV_HEADER_ON_DECOMPRESSION = -1;
// StartEx's total that announces no length: room is reserved for 4 GiB of PCM.
inline constexpr std::int64_t MAX_AUDIO_BYTES_UNKNOWN = -1;

// Writes a Monkey's Audio stream (file version 3.99) through a caller's byte store: StartEx, then
// AddData any number of times, then Finish, which completes the header. The byte store must be
// able to seek back for that. Everything is written from the store's position at StartEx on.
class IAPECompress {
public:
    virtual ~IAPECompress() = default;

    // Starts the stream on `output` (not owned; it must outlive the compressor) for integer PCM as
    // the record describes, or answers ERROR_UNSUPPORTED_FORMAT. `maxAudioBytes` is the PCM to come, or
    // MAX_AUDIO_BYTES_UNKNOWN; it sizes the seek table, and AddData refuses more. `headerData` of `headerBytes` bytes
    // is kept as the stream's WAVE header, or none with CREATE_WAV_HEADER_ON_DECOMPRESSION.
    virtual int StartEx(IAPEIO *output, const WAVEFORMATEX *waveFormat, bool isFloat, std::int64_t maxAudioBytes,
                        int compressionLevel = COMPRESSION_LEVEL_NORMAL, const void *headerData = nullptr,
                        std::int64_t headerBytes = CREATE_WAV_HEADER_ON_DECOMPRESSION) = 0;
    // Interleaved little-endian samples of the record's width; 8-bit samples are signed.
    virtual int AddData(const unsigned char *data, std::int64_t bytes) = 0;
    // Writes what is buffered, the terminating data (kept after the audio; `wavTerminatingBytes`
    // of them count as the WAVE file's tail) and the completed header.
    virtual int Finish(const unsigned char *terminatingData, std::int64_t terminatingBytes,
                       std::int64_t wavTerminatingBytes) = 0;
};

// A new compressor, or null with ERROR_INSUFFICIENT_MEMORY in `errorCode` when one cannot be made.
IAPECompress *CreateIAPECompress(int *errorCode = nullptr);

} // namespace APE
