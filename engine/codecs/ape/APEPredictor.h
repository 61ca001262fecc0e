#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace APE {

// The predictor of file version 3.95 and later, run backwards. Per channel the decoder smooths its
// input with a first-order filter and adds two adaptive predictions: one from the channel's own
// past (stage A) and, in stereo, one from the other channel's smoothed past (stage B); the encoder
// computes the same predictions from the samples it already has and keeps what remains.
class Predictor {
public:
    Predictor() { reset(); }

    // Back to the state at the start of a frame.
    void reset();
    // Replaces the two decorrelated channels by their residuals; the first channel is predicted
    // first in each block, as the decoder does.
    void compressStereo(std::int32_t *first, std::int32_t *second, std::size_t count);
    void compressMono(std::int32_t *data, std::size_t count);

private:
    static constexpr std::size_t kHistorySize = 512;
    // The window of past values that one block's predictions read, both channels' in one.
    static constexpr std::size_t kWindowSize = 50;

    std::int32_t compressStereoSample(std::int32_t output, int channel, int delayA, int delayB, int adaptA, int adaptB);
    void advance();

    std::array<std::int32_t, kHistorySize + kWindowSize> history_{};
    std::size_t position_ = 0;
    std::int32_t lastA_[2]{};
    std::int32_t filterA_[2]{};
    std::int32_t filterB_[2]{};
    // Kept unsigned: the decoder's products and sums wrap in 32 bits.
    std::uint32_t coefficientsA_[2][4]{};
    std::uint32_t coefficientsB_[2][5]{};
};

} // namespace APE
