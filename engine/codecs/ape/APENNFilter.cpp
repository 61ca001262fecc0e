#include "engine/codecs/ape/APENNFilter.h"

#include <algorithm>
#include <cstring>

namespace APE {

namespace {

// -1 for positive, 1 for negative, 0 for zero: the format's sign, the opposite of the usual one.
inline std::int32_t NegatedSign(std::int32_t x) {
    return (x < 0) - (x > 0);
}

// Products of 16-bit values summed in 32 bits, wrapping as the decoder's sum does.
inline std::int32_t DotProduct(const std::int16_t *a, const std::int16_t *b, unsigned order) {
    std::uint32_t sum = 0;
    for (unsigned i = 0; i < order; ++i)
        sum += static_cast<std::uint32_t>(std::int32_t(a[i]) * std::int32_t(b[i]));
    return static_cast<std::int32_t>(sum);
}

// coefficients += sign * steps, in 16 bits; the sign is -1, 0 or 1.
inline void Adapt(std::int16_t *coefficients, const std::int16_t *steps, std::int32_t sign, unsigned order) {
    if (sign > 0) {
        for (unsigned i = 0; i < order; ++i)
            coefficients[i] = static_cast<std::int16_t>(std::uint16_t(coefficients[i]) + std::uint16_t(steps[i]));
    } else if (sign < 0) {
        for (unsigned i = 0; i < order; ++i)
            coefficients[i] = static_cast<std::int16_t>(std::uint16_t(coefficients[i]) - std::uint16_t(steps[i]));
    }
}

inline std::int16_t Clip16(std::int32_t x) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(x, INT16_MIN, INT16_MAX));
}

} // namespace

NNFilter::NNFilter(unsigned order, unsigned fractionBits)
    : order_(order), fractionBits_(fractionBits), coefficients_(order), outputs_(order + kWindowRoom),
      steps_(order + kWindowRoom) {
    reset();
}

void NNFilter::reset() {
    std::fill(coefficients_.begin(), coefficients_.end(), 0);
    std::fill(outputs_.begin(), outputs_.end(), 0);
    std::fill(steps_.begin(), steps_.end(), 0);
    position_ = order_;
    average_ = 0;
}

void NNFilter::compress(std::int32_t *data, std::size_t count) {
    const std::int64_t rounding = std::int64_t(1) << (fractionBits_ - 1);
    for (std::size_t n = 0; n < count; ++n) {
        std::int16_t *window = outputs_.data() + position_ - order_;
        std::int16_t *steps = steps_.data() + position_ - order_;

        const auto prediction = static_cast<std::int32_t>(
            (std::int64_t(DotProduct(coefficients_.data(), window, order_)) + rounding) >> fractionBits_);
        const std::int32_t output = data[n];
        const auto input =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(output) - static_cast<std::uint32_t>(prediction));
        data[n] = input;
        Adapt(coefficients_.data(), steps, NegatedSign(input), order_);

        outputs_[position_] = Clip16(output);
        const std::uint32_t magnitude =
            output < 0 ? 0u - static_cast<std::uint32_t>(output) : static_cast<std::uint32_t>(output);
        std::int16_t step = 0;
        if (magnitude != 0) {
            const unsigned scale = (magnitude > std::uint64_t(average_) * 3) + (magnitude > average_ + average_ / 3);
            step = static_cast<std::int16_t>(NegatedSign(output) * (8 << scale));
        }
        steps_[position_] = step;
        average_ += static_cast<std::uint32_t>(static_cast<std::int32_t>(magnitude - average_) / 16);
        steps_[position_ - 1] >>= 1;
        steps_[position_ - 2] >>= 1;
        steps_[position_ - 8] >>= 1;

        if (++position_ == outputs_.size()) {
            std::memmove(outputs_.data(), outputs_.data() + position_ - order_, order_ * sizeof(std::int16_t));
            std::memmove(steps_.data(), steps_.data() + position_ - order_, order_ * sizeof(std::int16_t));
            position_ = order_;
        }
    }
}

} // namespace APE
