#pragma once

#include "engine/codecs/ape/APEFrameEncoder.h"
#include "engine/codecs/ape/APEHeader.h"
#include "engine/codecs/ape/IAPECompress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace APE {

// Our compressor: writes the descriptor, the header and a seek table with room for every frame the
// announced (or largest) length needs at StartEx, the frames as their PCM fills them, and at Finish
// the final frame, the terminating data and the completed descriptor, header and seek table.
class APECompressor final : public IAPECompress {
public:
    int StartEx(IAPEIO *output, const WAVEFORMATEX *waveFormat, bool isFloat, std::int64_t maxAudioBytes,
                int compressionLevel, const void *headerData, std::int64_t headerBytes) override;
    int AddData(const unsigned char *data, std::int64_t bytes) override;
    int Finish(const unsigned char *terminatingData, std::int64_t terminatingBytes,
               std::int64_t wavTerminatingBytes) override;

private:
    int write(const void *bytes, std::size_t count);
    int writeHeaderAndSeekTable();
    int writeFrame(const std::uint8_t *pcm, std::size_t blocks);

    IAPEIO *output_ = nullptr;
    bool finished_ = false;
    std::int64_t start_ = 0;
    StreamHeader header_;
    std::optional<FrameEncoder> encoder_;
    std::uint32_t blockAlign_ = 0;
    std::uint64_t maxAudioBytes_ = 0;
    std::uint64_t audioBytes_ = 0;
    // Offsets of the frames from the start of the descriptor, as many as there is room for.
    std::vector<std::uint32_t> seekTable_;
    // PCM of the frame being filled, and the encoded frame.
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> frame_;
};

} // namespace APE
