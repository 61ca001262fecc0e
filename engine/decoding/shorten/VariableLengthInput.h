#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kmr {

// The bit reader of a Shorten stream: big-endian 32-bit words read most significant bit first,
// fed from the input source in 512-byte pieces, and the stream's Rice codes on top of them.
//
// Every value comes from an untrusted file, so Rice parameters of any size are read without
// undefined shifts: a parameter of 32 or more keeps only the low 32 bits of the binary part.
class VariableLengthInput {
public:
    // Reads up to `length` bytes into `destination`, stores how many it read; answers success.
    using ReadBlock = std::function<bool(void *destination, int64_t length, int64_t &bytesRead)>;

    static constexpr uint32_t kBufferSize = 512;

    VariableLengthInput() = default;
    VariableLengthInput(const VariableLengthInput &) = delete;
    VariableLengthInput &operator=(const VariableLengthInput &) = delete;

    // Sets up the byte buffer and the read callback; false when the buffer cannot be had or the
    // reader already has one.
    bool Allocate(ReadBlock inputBlock) noexcept;

    // Forgets every unread byte and bit, as before the first read.
    void Reset() noexcept;
    // Loads the next piece when fewer than 4 bytes are unread; fails when fewer than 4 come.
    bool Refill();

    // Restores the state recorded at a block boundary after a Refill from the recorded offset.
    // Fails when the recorded bytes lie outside what that Refill loaded or the bit count is
    // impossible.
    bool Restore(uint32_t bufferPosition, uint32_t bytesAvailable, uint32_t bitBuffer, uint32_t bitsAvailable) noexcept;

    // ReadRice(n): q zero bits before a 1, then n bits r; q * 2^n + r kept to 32 bits.
    bool ReadRice(uint64_t n, uint32_t &value);
    // ReadRice(n + 1) folded to 0, -1, 1, -2, 2, ...
    bool ReadSignedRice(uint64_t n, int32_t &value);
    // k = ReadRice(2), then ReadRice(k).
    bool ReadHeaderValue(uint32_t &value);

private:
    bool FetchWord();
    bool ReadBitsSlow(uint64_t n, uint32_t &value);

    ReadBlock inputBlock_;
    uint64_t size_ = kBufferSize;
    std::unique_ptr<std::array<uint8_t, kBufferSize>> byteBuffer_;
    uint32_t byteBufferPosition_ = 0;
    int32_t bytesAvailable_ = 0;
    // Bytes the last Refill loaded; a restored state may not reach past them.
    int32_t bytesLoaded_ = 0;
    uint32_t bitBuffer_ = 0;
    int32_t bitsAvailable_ = 0;
};

inline bool VariableLengthInput::FetchWord() {
    if (bytesAvailable_ < 4 && !Refill())
        return false;
    const uint8_t *p = byteBuffer_->data() + byteBufferPosition_;
    bitBuffer_ = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    byteBufferPosition_ += 4;
    bytesAvailable_ -= 4;
    bitsAvailable_ = 32;
    return true;
}

inline bool VariableLengthInput::ReadRice(uint64_t n, uint32_t &value) {
    uint32_t q = 0;
    for (;;) {
        if (bitsAvailable_ == 0 && !FetchWord())
            return false;
        // The unread bits are the low bitsAvailable_ bits of the word (1 to 32 of them).
        const uint32_t window = bitBuffer_ << (32 - bitsAvailable_);
        if (window != 0) {
            const int zeros = __builtin_clz(window);
            q += static_cast<uint32_t>(zeros);
            bitsAvailable_ -= zeros + 1;
            break;
        }
        q += static_cast<uint32_t>(bitsAvailable_);
        bitsAvailable_ = 0;
    }

    if (n == 0) {
        value = q;
        return true;
    }
    uint32_t r;
    if (n <= static_cast<uint64_t>(bitsAvailable_) && n < 32) {
        bitsAvailable_ -= static_cast<int32_t>(n);
        r = (bitBuffer_ >> bitsAvailable_) & ((uint32_t{1} << n) - 1);
    } else if (!ReadBitsSlow(n, r)) {
        return false;
    }
    value = n >= 32 ? r : (q << n) | r;
    return true;
}

inline bool VariableLengthInput::ReadSignedRice(uint64_t n, int32_t &value) {
    uint32_t u;
    if (!ReadRice(n + 1, u))
        return false;
    value = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    return true;
}

inline bool VariableLengthInput::ReadHeaderValue(uint32_t &value) {
    uint32_t k;
    return ReadRice(2, k) && ReadRice(k, value);
}

} // namespace kmr
