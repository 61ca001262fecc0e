#include "engine/codecs/ape/APENNFilter.h"

#include <algorithm>
#include <cstring>

namespace APE {

namespace {

// -1 for positive, 1 for negative, 0 for zero: the format's sign, the opposite of the usual one.
inline std::int32_t NegatedSign(std::int32_t x) {
    return (x < 0) - (x > 0);
}

inline std::int16_t Clip16(std::int32_t x) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(x, INT16_MIN, INT16_MAX));
}

// The steps halved after each sample, counted back from the newest: the newest but one, but two and
// but eight.
constexpr unsigned kHalved[3] = {1, 2, 8};

// coefficients += sign * steps, in 16 bits, then the dot product of the coefficients with the window,
// its products summed in 32 bits wrapping as the decoder's sum does. One pass for both: the
// coefficients are read once.
template <int Sign>
std::int32_t AdaptAndDot(std::int16_t *coefficients, const std::int16_t *steps, const std::int16_t *window,
                         unsigned order) {
    std::uint32_t sum = 0;
    for (unsigned i = 0; i < order; ++i) {
        std::int16_t c = coefficients[i];
        if constexpr (Sign > 0)
            c = static_cast<std::int16_t>(std::uint16_t(c) + std::uint16_t(steps[i]));
        else if constexpr (Sign < 0)
            c = static_cast<std::int16_t>(std::uint16_t(c) - std::uint16_t(steps[i]));
        coefficients[i] = c;
        sum += static_cast<std::uint32_t>(std::int32_t(c) * std::int32_t(window[i]));
    }
    return static_cast<std::int32_t>(sum);
}

} // namespace

NNFilter::NNFilter(unsigned order, unsigned fractionBits)
    : order_(order), fractionBits_(fractionBits), coefficients_(order), outputs_(order + 1 + kWindowRoom),
      steps_(order + 1 + kWindowRoom) {
    reset();
}

void NNFilter::reset() {
    std::fill(coefficients_.begin(), coefficients_.end(), 0);
    std::fill(outputs_.begin(), outputs_.end(), 0);
    std::fill(steps_.begin(), steps_.end(), 0);
    position_ = order_ + 1;
    average_ = 0;
    pendingSign_ = 0;
}

// The decoder adapts the coefficients by each input's sign right after its dot product. The
// encoder learns the sign only after the dot product, so it makes each sample's adaptation at the
// start of the next one, in the same pass as that sample's dot product: by the steps as they were
// then, at the three that were halved since with what halving took put back first.
void NNFilter::compress(std::int32_t *data, std::size_t count) {
    const std::int64_t rounding = std::int64_t(1) << (fractionBits_ - 1);
    std::int16_t *coefficients = coefficients_.data();
    for (std::size_t n = 0; n < count; ++n) {
        const std::int16_t *window = outputs_.data() + position_ - order_;
        const std::int16_t *previousSteps = steps_.data() + position_ - 1 - order_;

        std::int32_t dot;
        if (pendingSign_ > 0) {
            for (unsigned k = 0; k < 3; ++k)
                coefficients[order_ - kHalved[k]] += halvedAway_[k];
            dot = AdaptAndDot<1>(coefficients, previousSteps, window, order_);
        } else if (pendingSign_ < 0) {
            for (unsigned k = 0; k < 3; ++k)
                coefficients[order_ - kHalved[k]] -= halvedAway_[k];
            dot = AdaptAndDot<-1>(coefficients, previousSteps, window, order_);
        } else {
            dot = AdaptAndDot<0>(coefficients, previousSteps, window, order_);
        }

        const auto prediction = static_cast<std::int32_t>((std::int64_t(dot) + rounding) >> fractionBits_);
        const std::int32_t output = data[n];
        const auto input =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(output) - static_cast<std::uint32_t>(prediction));
        data[n] = input;
        pendingSign_ = NegatedSign(input);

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
        for (unsigned k = 0; k < 3; ++k) {
            std::int16_t &aged = steps_[position_ - kHalved[k]];
            const std::int16_t halved = static_cast<std::int16_t>(aged >> 1);
            halvedAway_[k] = static_cast<std::int16_t>(aged - halved);
            aged = halved;
        }

        if (++position_ == outputs_.size()) {
            std::memmove(outputs_.data(), outputs_.data() + position_ - order_ - 1,
                         (order_ + 1) * sizeof(std::int16_t));
            std::memmove(steps_.data(), steps_.data() + position_ - order_ - 1, (order_ + 1) * sizeof(std::int16_t));
            position_ = order_ + 1;
        }
    }
}

} // namespace APE
