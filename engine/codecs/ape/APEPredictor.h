#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace APE {

// The predictor of file version 3.95 and later, run backwards. Per channel the decoder smooths its
// input with a first-order filter and adds two adaptive predictions: one from the channel's own
// past (stage A) and, in stereo, one from the other channel's smoothed past (stage B); the encoder
// computes the same predictions from the samples it already has and keeps what remains.
//
// Stereo arithmetic wraps in 32 bits, except for 24-bit audio at the Insane level, where the
// format's later writers work in 64 bits (32 overflow there) and decoders follow them.
class Predictor {
public:
    explicit Predictor(bool wide = false) : wide_(wide) { reset(); }

    // Back to the state at the start of a frame.
    void reset();
    // Replaces the two decorrelated channels by their residuals; the first channel is predicted
    // first in each block, as the decoder does. False when a residual leaves the format's 32 bits,
    // which only 64-bit arithmetic on pathological input can bring about.
    bool compressStereo(std::int32_t *first, std::int32_t *second, std::size_t count);
    void compressMono(std::int32_t *data, std::size_t count);

private:
    static constexpr std::size_t kHistorySize = 512;
    // The window of past values that one block's predictions read, both channels' in one.
    static constexpr std::size_t kWindowSize = 50;

    // The state of the stereo stages in one width. Word is the unsigned type the arithmetic wraps
    // in, Value its signed counterpart.
    template <typename Word>
    struct Stereo {
        using Value = std::make_signed_t<Word>;
        std::array<Value, kHistorySize + kWindowSize> history{};
        std::size_t position = 0;
        Value lastA[2]{};
        Value filterA[2]{};
        Value filterB[2]{};
        Word coefficientsA[2][4]{};
        Word coefficientsB[2][5]{};

        void reset();
        // The residual that makes the decoder output `output`, in the width's arithmetic.
        Value compress(std::int32_t output, int channel, int delayA, int delayB, int adaptA, int adaptB);
        void advance();
    };

    bool wide_;
    Stereo<std::uint32_t> narrow_;
    Stereo<std::uint64_t> broad_;
};

} // namespace APE
