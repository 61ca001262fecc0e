#pragma once

#include <cstdint>
#include <memory>

#include "engine/decoding/shorten/VariableLengthInput.h"

namespace kmr {

// Command codes of a Shorten stream, each read as ReadRice(2).
enum ShortenCommand : uint32_t {
    kShortenCommandDiff0 = 0,
    kShortenCommandDiff1 = 1,
    kShortenCommandDiff2 = 2,
    kShortenCommandDiff3 = 3,
    kShortenCommandQuit = 4,
    kShortenCommandBlockSize = 5,
    kShortenCommandBitShift = 6,
    kShortenCommandQLPC = 7,
    kShortenCommandZero = 8,
    kShortenCommandVerbatim = 9,
};

// The sample state of a Shorten stream between blocks (per channel: history samples before the
// block and past block means; the predictor coefficients, block size and bit shift) and the
// decoding of the stream's commands into it.
//
// All sample arithmetic is 32-bit two's complement that wraps, done in unsigned arithmetic so
// that hostile streams cannot reach undefined behaviour.
class ShortenBlockDecoder {
public:
    struct Parameters {
        int32_t version = 0;
        int32_t fileType = 0;
        int32_t channelCount = 0;
        int32_t blockSize = 0;
        int32_t maxLPC = 0;
        int32_t mean = 0;
    };

    enum class Status {
        block,                 // one block of every channel is decoded
        endOfStream,           // the end command was read
        readFailure,           // the bit stream ended or could not be read
        invalidBlockSize,      // value: the block size
        invalidBitShift,       // value: the bit shift
        invalidVerbatimLength, // value: the length
        invalidCommand,        // value: the command
        invalidPredictorOrder, // value: the order
    };

    struct Result {
        Status status;
        int64_t value = 0;
    };

    // The file type's initial past mean: 128 and 32,768 for the unsigned types, else 0.
    static int32_t InitialMean(int32_t fileType) noexcept;

    ShortenBlockDecoder() = default;
    ShortenBlockDecoder(const ShortenBlockDecoder &) = delete;
    ShortenBlockDecoder &operator=(const ShortenBlockDecoder &) = delete;
    ~ShortenBlockDecoder();

    // Allocates the sample arrays for the (already checked) parameters and resets the state: zero
    // history, the file type's initial means, the initial block size, bit shift 0.
    // False when memory is short.
    bool Allocate(const Parameters &parameters) noexcept;
    void Free() noexcept;
    bool IsAllocated() const noexcept { return buffer_ != nullptr; }

    // Reads commands until one block of every channel is decoded or the stream ends.
    Result DecodeBlock(VariableLengthInput &input);

    // Writes the last block, shifted by the bit shift and clamped to the file type's range, into
    // the channels' planes (8- or 16-bit samples in native byte order) starting at `frameOffset`.
    void WriteBlock(void *const *planes, uint32_t frameOffset) const noexcept;

    int32_t BlockSize() const noexcept { return blockSize_; }
    void SetBlockSize(int32_t blockSize) noexcept { blockSize_ = blockSize; }
    void SetBitShift(int32_t bitShift) noexcept { bitShift_ = bitShift; }

    // Channel c's samples: the indexes before 0 are the history (as many as the larger of 3 and
    // the maximum predictor order), 0 to BlockSize() - 1 the block.
    int32_t *Samples(int32_t c) noexcept { return buffer_.get() + static_cast<int64_t>(c) * stride_ + wrap_; }
    const int32_t *Samples(int32_t c) const noexcept {
        return buffer_.get() + static_cast<int64_t>(c) * stride_ + wrap_;
    }
    // Replaces channel c's MeanCount() past block means, given oldest first.
    void SetMeans(int32_t c, const int32_t *oldestFirst) noexcept;

private:
    int32_t MeanEstimate(int32_t c) const noexcept;
    void UpdateMeans(int32_t c) noexcept;
    Result DecodeAudio(VariableLengthInput &input, uint32_t command, int32_t c);

    Parameters parameters_;
    int32_t wrap_ = 0;
    int32_t meanCount_ = 0;
    int32_t lpcQuantOffset_ = 0;
    int64_t stride_ = 0;
    int32_t blockSize_ = 0;
    int32_t bitShift_ = 0;
    std::unique_ptr<int32_t[]> buffer_;
    // Per channel, the past block means as a ring whose oldest entry is at meanHead_[c], and
    // their sum modulo 2^32: the mean estimate and its update cost the same for any mean count,
    // which a hostile header may set to 32,768 with blocks of 4 samples.
    std::unique_ptr<int32_t[]> offset_;
    std::unique_ptr<int32_t[]> meanHead_;
    std::unique_ptr<uint32_t[]> meanSum_;
    std::unique_ptr<int32_t[]> qlpc_;
};

} // namespace kmr
