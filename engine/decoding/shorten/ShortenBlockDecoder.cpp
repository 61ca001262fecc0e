/*
 * Decodes the command stream of a Shorten stream into per-channel 32-bit sample rows, each laid
 * out as history samples followed by the current block. DecodeBlock reads commands, applies
 * block-size, bit-shift and verbatim commands to the shared state, and passes each audio command
 * to DecodeAudio for the next channel in order until every channel has a block. DecodeAudio
 * rebuilds samples from Rice residuals and a predictor, then updates the channel's running block
 * means and slides its history. Allocate must run before decoding, and WriteBlock then shifts and
 * clamps the last block into the caller's planes.
 */
#include "engine/decoding/shorten/ShortenBlockDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kmr {

namespace {

// Widths passed to ReadRice and ReadSignedRice for each field; kLPCQuantization is the shift that
// brings a prediction sum counted in 1/32 units back to samples.
constexpr uint32_t kResidualParameterSize = 3;
constexpr uint32_t kPredictorOrderSize = 2;
constexpr uint32_t kCoefficientSize = 5;
constexpr uint32_t kBitShiftSize = 2;
constexpr uint32_t kVerbatimLengthSize = 5;
constexpr uint32_t kVerbatimByteSize = 8;
constexpr int kLPCQuantization = 5;
constexpr uint32_t kMaximumVerbatimLength = 256;
constexpr uint32_t kMaximumBlockSize = 65535;

// A 32-bit value shifted left by 0 to 32 bits; 32 leaves 0.
inline int32_t ShiftLeft(int32_t value, int32_t shift) noexcept {
    // Shifting through uint32_t keeps negative values defined, and 32 is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    return shift >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
}

// Wraps modulo 2^32 instead of overflowing: Add(INT32_MAX, 1) gives INT32_MIN.
inline int32_t Add(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t Subtract(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

template <typename Sample>
void Store(const int32_t *samples, int32_t n, int32_t shift, int32_t low, int32_t high, Sample *out) noexcept {
    // Each sample is shifted first and clamped after, so with type 1's range a sample of 100 and
    // shift 1 gives 200, stored as 127.
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(std::clamp(ShiftLeft(samples[i], shift), low, high));
}

} // namespace

// Matches WriteBlock's layouts: type 2 is stored as unsigned 8-bit and types 4 and 6 fall to
// unsigned 16-bit, so their means start mid-range; signed types start at 0.
int32_t ShortenBlockDecoder::InitialMean(int32_t fileType) noexcept {
    switch (fileType) {
    case 2: return 128;
    case 4:
    case 6: return 32768;
    default: return 0;
    }
}

ShortenBlockDecoder::~ShortenBlockDecoder() = default;

bool ShortenBlockDecoder::Allocate(const Parameters &parameters) noexcept {
    parameters_ = parameters;
    // At least 3 history samples because Diff3 reads s[i - 3], and at least maxLPC so a QLPC
    // predictor of the largest allowed order finds its history.
    wrap_ = std::max(3, parameters.maxLPC);
    // At least one slot per channel, since a mean of 0 still reads the first slot as a fixed
    // estimate.
    meanCount_ = std::max(1, parameters.mean);
    lpcQuantOffset_ = parameters.version >= 2 ? 1 << kLPCQuantization : 0;
    // Each channel's row holds wrap_ history samples and then the header block size; DecodeBlock
    // only lets the block size shrink, so every later block fits the row.
    stride_ = static_cast<int64_t>(wrap_) + parameters.blockSize;
    blockSize_ = parameters.blockSize;
    bitShift_ = 0;

    const auto channels = static_cast<size_t>(parameters.channelCount);
    // The () zero-fills the history, so the first block predicts from zeros.
    buffer_.reset(new (std::nothrow) int32_t[channels * static_cast<size_t>(stride_)]());
    offset_.reset(new (std::nothrow) int32_t[channels * static_cast<size_t>(meanCount_)]);
    meanHead_.reset(new (std::nothrow) int32_t[channels]());
    meanSum_.reset(new (std::nothrow) uint32_t[channels]);
    if (parameters.maxLPC > 0)
        qlpc_.reset(new (std::nothrow) int32_t[static_cast<size_t>(parameters.maxLPC)]());
    // Any partial allocation is released so IsAllocated stays false.
    if (!buffer_ || !offset_ || !meanHead_ || !meanSum_ || (parameters.maxLPC > 0 && !qlpc_)) {
        Free();
        return false;
    }
    const int32_t initial = InitialMean(parameters.fileType);
    std::fill_n(offset_.get(), channels * static_cast<size_t>(meanCount_), initial);
    // The ring sum starts as meanCount_ copies of the initial mean: mean 4 with type 2 gives 512.
    std::fill_n(meanSum_.get(), channels, static_cast<uint32_t>(meanCount_) * static_cast<uint32_t>(initial));
    return true;
}

void ShortenBlockDecoder::Free() noexcept {
    buffer_.reset();
    offset_.reset();
    meanHead_.reset();
    meanSum_.reset();
    qlpc_.reset();
}

int32_t ShortenBlockDecoder::MeanEstimate(int32_t c) const noexcept {
    const int32_t mean = parameters_.mean;
    // With no past means the estimate is the first slot: the file type's initial mean or what
    // SetMeans put there, since UpdateMeans leaves it alone.
    if (mean == 0)
        return offset_[static_cast<size_t>(c) * static_cast<size_t>(meanCount_)];
    const bool v2 = parameters_.version >= 2;
    // Version 2 adds half the count before dividing so the quotient rounds: a sum of 10 over 4
    // means gives 3 instead of 2.
    const uint32_t sum = (v2 ? static_cast<uint32_t>(mean / 2) : 0) + meanSum_[static_cast<size_t>(c)];
    int32_t m = static_cast<int32_t>(sum) / mean;
    // Means are stored unshifted, so the estimate is brought back to the shifted scale; the shift
    // is split in two so a bit shift of 32 never shifts by 32 at once.
    if (v2 && bitShift_ > 0)
        m = (m >> (bitShift_ - 1)) >> 1;
    return m;
}

void ShortenBlockDecoder::UpdateMeans(int32_t c) noexcept {
    const int32_t mean = parameters_.mean;
    if (mean <= 0)
        return;
    const bool v2 = parameters_.version >= 2;
    const int32_t *s = Samples(c);
    // Version 2 rounds the block mean the same way by starting at half the block size: four
    // samples summing to 10 give 3.
    uint32_t sum = v2 ? static_cast<uint32_t>(blockSize_ / 2) : 0;
    for (int32_t i = 0; i < blockSize_; ++i)
        sum += static_cast<uint32_t>(s[i]);
    const int32_t quotient = static_cast<int32_t>(sum) / blockSize_;
    // Stored in unshifted units; MeanEstimate shifts it back.
    const int32_t newest = v2 ? ShiftLeft(quotient, bitShift_) : quotient;

    // The newest mean takes the place of the oldest, which leaves the sum.
    int32_t *ring = offset_.get() + static_cast<int64_t>(c) * meanCount_;
    int32_t &head = meanHead_[static_cast<size_t>(c)];
    // Unsigned arithmetic keeps the running sum modulo 2^32, equal to a full resum of the ring.
    meanSum_[static_cast<size_t>(c)] += static_cast<uint32_t>(newest) - static_cast<uint32_t>(ring[head]);
    ring[head] = newest;
    // head wraps at mean, which equals meanCount_ here because mean is positive.
    head = head + 1 == mean ? 0 : head + 1;
}

void ShortenBlockDecoder::SetMeans(int32_t c, const int32_t *oldestFirst) noexcept {
    int32_t *ring = offset_.get() + static_cast<int64_t>(c) * meanCount_;
    uint32_t sum = 0;
    for (int32_t k = 0; k < meanCount_; ++k) {
        ring[k] = oldestFirst[k];
        sum += static_cast<uint32_t>(oldestFirst[k]);
    }
    // Given oldest first, the oldest sits at index 0, where the head must point.
    meanHead_[static_cast<size_t>(c)] = 0;
    meanSum_[static_cast<size_t>(c)] = sum;
}

ShortenBlockDecoder::Result ShortenBlockDecoder::DecodeAudio(VariableLengthInput &input, uint32_t command, int32_t c) {
    int32_t *s = Samples(c);
    const int32_t n = blockSize_;
    uint32_t parameter = 0;
    // The zero command carries no Rice parameter.
    if (command != kShortenCommandZero && !input.ReadRice(kResidualParameterSize, parameter))
        return {Status::readFailure};
    const uint64_t riceN = parameter;
    const int32_t m = MeanEstimate(c);
    int32_t r;

    switch (command) {
    case kShortenCommandDiff0:
        for (int32_t i = 0; i < n; ++i) {
            if (!input.ReadSignedRice(riceN, r))
                return {Status::readFailure};
            // Diff0 adds the mean estimate to each residual.
            s[i] = Add(r, m);
        }
        break;
    case kShortenCommandDiff1:
        for (int32_t i = 0; i < n; ++i) {
            if (!input.ReadSignedRice(riceN, r))
                return {Status::readFailure};
            // For i = 0, s[-1] is the last history sample, so prediction runs across block
            // boundaries.
            s[i] = Add(r, s[i - 1]);
        }
        break;
    case kShortenCommandDiff2:
        for (int32_t i = 0; i < n; ++i) {
            if (!input.ReadSignedRice(riceN, r))
                return {Status::readFailure};
            // Linear extrapolation: after 5 and 7 the prediction is 9, and a residual of 1 gives
            // 10.
            const uint32_t p = 2u * static_cast<uint32_t>(s[i - 1]) - static_cast<uint32_t>(s[i - 2]);
            s[i] = static_cast<int32_t>(static_cast<uint32_t>(r) + p);
        }
        break;
    case kShortenCommandDiff3:
        for (int32_t i = 0; i < n; ++i) {
            if (!input.ReadSignedRice(riceN, r))
                return {Status::readFailure};
            // After 1, 4 and 9 this predicts 3 × 5 + 1 = 16.
            const uint32_t p = 3u * (static_cast<uint32_t>(s[i - 1]) - static_cast<uint32_t>(s[i - 2])) +
                               static_cast<uint32_t>(s[i - 3]);
            s[i] = static_cast<int32_t>(static_cast<uint32_t>(r) + p);
        }
        break;
    case kShortenCommandZero: std::fill_n(s, n, 0); break;
    case kShortenCommandQLPC: {
        uint32_t order;
        if (!input.ReadRice(kPredictorOrderSize, order))
            return {Status::readFailure};
        // The order is bounded by maxLPC, which sizes qlpc_ and is at most wrap_, so q[j] and s[i
        // - 1 - j] stay inside the row.
        if (order > static_cast<uint32_t>(parameters_.maxLPC))
            return {Status::invalidPredictorOrder, static_cast<int32_t>(order)};
        const auto p = static_cast<int32_t>(order);
        int32_t *q = qlpc_.get();
        for (int32_t j = 0; j < p; ++j)
            if (!input.ReadSignedRice(kCoefficientSize, q[j]))
                return {Status::readFailure};
        // The mean estimate is taken out of the p history samples the predictor reads, and added
        // to the block after prediction.
        for (int32_t i = -p; i < 0; ++i)
            s[i] = Subtract(s[i], m);
        for (int32_t i = 0; i < n; ++i) {
            // From version 2 each sum starts at 1 << 5.
            uint32_t acc = static_cast<uint32_t>(lpcQuantOffset_);
            for (int32_t j = 0; j < p; ++j)
                acc += static_cast<uint32_t>(q[j]) * static_cast<uint32_t>(s[i - 1 - j]);
            if (!input.ReadSignedRice(riceN, r))
                return {Status::readFailure};
            // The sum counts in 1/32 units: order 1, coefficient 32 and previous sample 100 give
            // 3200 in version 1, shifted to 100, and a residual of 2 makes 102.
            s[i] = Add(static_cast<int32_t>(acc) >> kLPCQuantization, r);
        }
        if (m != 0)
            for (int32_t i = 0; i < n; ++i)
                s[i] = Add(s[i], m);
        break;
    }
    default: return {Status::invalidCommand, command};
    }

    // Runs before the history slides, while Samples(c)[0..n) is still the block; after the move,
    // with wrap_ 3 and a block of 256, s[253] to s[255] become s[-3] to s[-1].
    UpdateMeans(c);
    // The history is the last wrap_ samples of history and block together; a block shorter
    // than the history keeps part of the old history.
    std::memmove(s - wrap_, s - wrap_ + n, static_cast<size_t>(wrap_) * sizeof(int32_t));
    return {Status::block};
}

ShortenBlockDecoder::Result ShortenBlockDecoder::DecodeBlock(VariableLengthInput &input) {
    // c counts channels decoded in this call: audio commands fill channels in order, and other
    // commands may come between them.
    int32_t c = 0;
    for (;;) {
        uint32_t command;
        if (!input.ReadRice(2, command))
            return {Status::readFailure};
        switch (command) {
        // Returned even when some channels of the current block are already decoded.
        case kShortenCommandQuit: return {Status::endOfStream};
        case kShortenCommandBlockSize: {
            uint32_t v;
            if (!input.ReadHeaderValue(v))
                return {Status::readFailure};
            // A new block size must exceed the history length and may not exceed the current one,
            // so it only shrinks and always fits the row Allocate sized.
            if (v < 1 || v > kMaximumBlockSize || v <= static_cast<uint32_t>(wrap_) ||
                v > static_cast<uint32_t>(blockSize_))
                return {Status::invalidBlockSize, v};
            blockSize_ = static_cast<int32_t>(v);
            break;
        }
        case kShortenCommandBitShift: {
            uint32_t v;
            if (!input.ReadRice(kBitShiftSize, v))
                return {Status::readFailure};
            // Up to 32, which ShiftLeft and MeanEstimate take without an undefined shift.
            if (v > 32)
                return {Status::invalidBitShift, v};
            bitShift_ = static_cast<int32_t>(v);
            break;
        }
        case kShortenCommandVerbatim: {
            uint32_t length;
            if (!input.ReadRice(kVerbatimLengthSize, length))
                return {Status::readFailure};
            if (length > kMaximumVerbatimLength)
                return {Status::invalidVerbatimLength, length};
            // Verbatim bytes are read and discarded.
            for (uint32_t i = 0; i < length; ++i) {
                uint32_t byte;
                if (!input.ReadRice(kVerbatimByteSize, byte))
                    return {Status::readFailure};
            }
            break;
        }
        case kShortenCommandDiff0:
        case kShortenCommandDiff1:
        case kShortenCommandDiff2:
        case kShortenCommandDiff3:
        case kShortenCommandQLPC:
        case kShortenCommandZero: {
            const Result result = DecodeAudio(input, command, c);
            if (result.status != Status::block)
                return result;
            // The block status is returned only once the last channel is decoded.
            if (++c == parameters_.channelCount)
                return result;
            break;
        }
        default: return {Status::invalidCommand, command};
        }
    }
}

// Sample types by file type: 1 signed 8-bit, 2 unsigned 8-bit, 3 and 5 signed 16-bit, any other
// unsigned 16-bit; frameOffset counts samples, not bytes.
void ShortenBlockDecoder::WriteBlock(void *const *planes, uint32_t frameOffset) const noexcept {
    for (int32_t c = 0; c < parameters_.channelCount; ++c) {
        const int32_t *s = Samples(c);
        switch (parameters_.fileType) {
        case 1: Store(s, blockSize_, bitShift_, -128, 127, static_cast<int8_t *>(planes[c]) + frameOffset); break;
        case 2: Store(s, blockSize_, bitShift_, 0, 255, static_cast<uint8_t *>(planes[c]) + frameOffset); break;
        case 3:
        case 5: Store(s, blockSize_, bitShift_, -32768, 32767, static_cast<int16_t *>(planes[c]) + frameOffset); break;
        default: Store(s, blockSize_, bitShift_, 0, 65535, static_cast<uint16_t *>(planes[c]) + frameOffset); break;
        }
    }
}

} // namespace kmr
