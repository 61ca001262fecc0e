#pragma once

#include <cstdint>
#include <vector>

namespace APE {

// One adaptive filter stage of a compression level, run backwards: the decoder adds to each input
// the filter's rounded prediction from its past outputs and adapts its 16-bit coefficients by the
// input's sign; the encoder, which knows the outputs, subtracts the same prediction and adapts
// alike. Histories are windows of the last `order` values, as the decoder keeps them.
class NNFilter {
public:
    NNFilter(unsigned order, unsigned fractionBits);

    // Back to the state at the start of a frame.
    void reset();
    // Replaces each of the `count` outputs by the input the decoder needs to produce it.
    void compress(std::int32_t *data, std::size_t count);

private:
    // Window storage: the last `order_` entries before the write position are the window (one more
    // for the steps, see compress); when the storage is full they move back to the front.
    static constexpr std::size_t kWindowRoom = 512;

    unsigned order_;
    unsigned fractionBits_;
    std::vector<std::int16_t> coefficients_;
    // Past outputs clipped to 16 bits.
    std::vector<std::int16_t> outputs_;
    // Past adaptation steps: -8, -16 or -32 times the output's sign, by its size against the
    // running average, halved as they age.
    std::vector<std::int16_t> steps_;
    std::size_t position_ = 0;
    std::uint32_t average_ = 0;
    // The adaptation of the coefficients that the last sample's input called for, not yet made:
    // its sign, and what the halving of three of its steps since took from them.
    std::int32_t pendingSign_ = 0;
    std::int16_t halvedAway_[3] = {};
};

} // namespace APE
