/*
 * Buffers bytes from the read callback and turns them into 32-bit words for the inline Rice
 * readers. Allocate must come first; Refill loads pieces, Restore puts back a state saved at a
 * block boundary, and ReadBitsSlow takes over from ReadRice when the binary part does not fit the
 * current word.
 */
#include "engine/decoding/shorten/VariableLengthInput.h"

#include <new>
#include <utility>

namespace kmr {

bool VariableLengthInput::Allocate(ReadBlock inputBlock) noexcept {
    // A second call fails rather than replacing the buffer and callback already in use.
    if (byteBuffer_)
        return false;
    byteBuffer_.reset(new (std::nothrow) std::array<uint8_t, kBufferSize>{});
    if (!byteBuffer_)
        return false;
    inputBlock_ = std::move(inputBlock);
    size_ = kBufferSize;
    // Reset also clears bytesLoaded_, so Restore accepts only an all-empty state until a Refill
    // has loaded data.
    Reset();
    return true;
}

void VariableLengthInput::Reset() noexcept {
    byteBufferPosition_ = 0;
    bytesAvailable_ = 0;
    bytesLoaded_ = 0;
    bitBuffer_ = 0;
    bitsAvailable_ = 0;
}

bool VariableLengthInput::Refill() {
    if (bytesAvailable_ >= 4)
        return true;
    if (!byteBuffer_ || !inputBlock_)
        return false;
    int64_t bytesRead = 0;
    // Pieces always land at the start of the buffer. A piece shorter than 4 bytes cannot yield a
    // word, and a count above the buffer size is refused.
    if (!inputBlock_(byteBuffer_->data(), static_cast<int64_t>(size_), bytesRead) || bytesRead < 4 ||
        bytesRead > static_cast<int64_t>(size_))
        return false;
    byteBufferPosition_ = 0;
    bytesAvailable_ = static_cast<int32_t>(bytesRead);
    bytesLoaded_ = bytesAvailable_;
    return true;
}

bool VariableLengthInput::Restore(uint32_t bufferPosition, uint32_t bytesAvailable, uint32_t bitBuffer,
                                  uint32_t bitsAvailable) noexcept {
    const auto loaded = static_cast<uint32_t>(bytesLoaded_);
    // Example: after a 512-byte load, position 500 allows at most 12 available bytes, and 13
    // fails.
    if (bufferPosition > loaded || bitsAvailable > 32 || bytesAvailable > loaded - bufferPosition)
        return false;
    byteBufferPosition_ = bufferPosition;
    bytesAvailable_ = static_cast<int32_t>(bytesAvailable);
    bitBuffer_ = bitBuffer;
    bitsAvailable_ = static_cast<int32_t>(bitsAvailable);
    return true;
}

// The binary part of a Rice code when it runs past the current word or is 32 bits or longer:
// whole words are consumed as needed and only the last 32 bits read are kept.
bool VariableLengthInput::ReadBitsSlow(uint64_t n, uint32_t &value) {
    uint32_t r = 0;
    while (n > 0) {
        if (bitsAvailable_ == 0 && !FetchWord())
            return false;
        const auto take = static_cast<int32_t>(n < static_cast<uint64_t>(bitsAvailable_) ? n : bitsAvailable_);
        bitsAvailable_ -= take;
        // Example, n = 40 with 5 bits left: r takes those 5 bits, then a whole word replaces r,
        // since a 32-bit shift would be undefined. The last 3 bits then shift that word's top 3
        // bits out.
        if (take == 32) {
            r = bitBuffer_;
        } else {
            const uint32_t chunk = (bitBuffer_ >> bitsAvailable_) & ((uint32_t{1} << take) - 1);
            r = (r << take) | chunk;
        }
        n -= static_cast<uint64_t>(take);
    }
    value = r;
    return true;
}

} // namespace kmr
