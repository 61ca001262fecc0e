#pragma once

#include "engine/codecs/tta/TTABitWriter.h"
#include "engine/codecs/tta/TTAChannel.h"
#include "engine/codecs/tta/TTAFormat.h"
#include "engine/codecs/tta/TTATypes.h"
#include "engine/codecs/tta/tta_exception.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tta {

// Encodes interleaved little-endian PCM of (bps + 7) / 8 bytes per sample (unsigned 8-bit,
// signed 16-bit or signed 24-bit) into a TTA1 stream written through an I/O callback record,
// which needs write and seek. The sample count is stated up front and must be met exactly:
// the header and the seek table depend on it. Every failure throws tta_exception; after a
// failed write or seek the encoder refuses further work.
class tta_encoder {
public:
    // The record must outlive the encoder.
    explicit tta_encoder(TTA_io_callback *iocb) noexcept;
    ~tta_encoder();
    tta_encoder(const tta_encoder &) = delete;
    tta_encoder &operator=(const tta_encoder &) = delete;

    // Writes the header and room for the seek table at byte `pos` of the output.
    void init_set_info(const TTA_info *info, std::uint64_t pos);

    // Encodes `in_bytes` bytes of PCM; a sample frame may be split across calls. Throws
    // TTA_FORMAT_ERROR, encoding nothing, when the bytes hold more samples than the stream has
    // left.
    void process_stream(const std::uint8_t *input, std::uint32_t in_bytes, TTA_CALLBACK tta_callback = nullptr);

    // Writes the seek table and leaves the output at the stream's end. Throws TTA_FORMAT_ERROR
    // when fewer samples arrived than the header states.
    void finalize();

private:
    void encodeSamples(const std::uint8_t *input, std::uint32_t count);
    template <std::uint32_t Depth, std::uint32_t Channels>
    void encodeSamplesAs(const std::uint8_t *input, std::uint32_t count);
    void finishFrame(TTA_CALLBACK tta_callback);
    void checkUsable() const;

    TTA_io_callback *io_;
    std::optional<TTALayout> layout_;
    TTA_info info_{};
    std::uint64_t tableOffset_ = 0; // where the seek table goes
    std::uint64_t endOffset_ = 0;   // the end of what has been written
    std::vector<std::uint32_t> frameSizes_;
    std::vector<TTAChannel> channels_;
    TTABitWriter writer_;
    std::uint64_t samplesDone_ = 0;
    std::uint64_t frameRemaining_ = 0;            // sample frames the current frame still takes
    std::uint8_t partial_[kMaxChannels * 3] = {}; // a sample frame split across calls
    std::uint32_t partialBytes_ = 0;
    bool finalized_ = false;
    tta_error failure_ = TTA_NO_ERROR;
};

} // namespace tta
