#pragma once

#include <algorithm>
#include <cstdint>

// The per-channel model of TTA1, shared by the encoder and the decoder so that both run the very
// same adaptation: an adaptive Rice coder for the residuals, an eight-tap adaptive ("hybrid")
// filter, and a fixed first-order predictor. Every frame starts each channel afresh.
//
// The reference arithmetic is 32-bit two's complement with wrap-around; it is done here in
// unsigned integers so that a hostile stream cannot reach undefined behaviour.
namespace tta {

// Adaptive Rice parameters: k0 codes values below 2^k0 directly, k1 codes the excess of the
// others after a unary prefix; each follows a running sum of the values it coded.
struct TTARice {
    // The largest parameter: valid streams stay far below it, a hostile one saturates here.
    static constexpr std::uint32_t kMaxK = 31;

    std::uint32_t k0, k1, sum0, sum1;

    void reset() noexcept {
        k0 = k1 = 10;
        sum0 = sum1 = threshold(10);
    }

    // 2^(k+4), saturating at 2^31.
    static std::uint32_t threshold(std::uint32_t k) noexcept { return 1u << std::min(k + 4, 31u); }

    static void adapt(std::uint32_t &sum, std::uint32_t &k, std::uint32_t value) noexcept {
        sum += value - (sum >> 4);
        if (k > 0 && sum < threshold(k))
            --k;
        else if (k < kMaxK && sum > threshold(k + 1))
            ++k;
    }
};

// The adaptive filter. The coefficients qm move by dx in the direction of the last residual's
// sign; dl holds the last four inputs' tail and the value with its first three differences.
struct TTAFilter {
    std::uint32_t qm[8], dx[8], dl[8];
    std::int32_t error;
    std::uint32_t round;
    std::uint32_t shift;

    // Shift per sample depth in bytes (1, 2, 3).
    void reset(std::uint32_t depth) noexcept {
        static constexpr std::uint32_t kShift[3] = {10, 9, 10};
        *this = TTAFilter{};
        shift = kShift[depth - 1];
        round = 1u << (shift - 1);
    }

    // Adapts to the last residual and answers the prediction for the next value.
    std::int32_t predict() noexcept {
        // The coefficients step by dx towards the last residual's sign; without a branch the
        // step and the dot product vectorise.
        const std::uint32_t direction = std::uint32_t((error > 0) - (error < 0));
        std::uint32_t sum = round;
        for (int i = 0; i < 8; ++i) {
            qm[i] += dx[i] * direction;
            sum += dl[i] * qm[i];
        }

        for (int i = 0; i < 4; ++i) {
            dx[i] = dx[i + 1];
            dl[i] = dl[i + 1];
        }
        dx[4] = std::uint32_t(std::int32_t(dl[4]) >> 30) | 1u;
        dx[5] = (std::uint32_t(std::int32_t(dl[5]) >> 30) | 2u) & ~1u;
        dx[6] = (std::uint32_t(std::int32_t(dl[6]) >> 30) | 2u) & ~1u;
        dx[7] = (std::uint32_t(std::int32_t(dl[7]) >> 30) | 4u) & ~3u;
        return std::int32_t(sum) >> shift;
    }

    // Takes in the filtered value and the residual that coded it.
    void update(std::uint32_t value, std::int32_t residual) noexcept {
        error = residual;
        dl[4] = -dl[5];
        dl[5] = -dl[6];
        dl[6] = value - dl[7];
        dl[7] = value;
        dl[5] += dl[6];
        dl[4] += dl[5];
    }
};

struct TTAChannel {
    TTARice rice;
    TTAFilter filter;
    std::int32_t previous;

    void reset(std::uint32_t depth) noexcept {
        rice.reset();
        filter.reset(depth);
        previous = 0;
    }
};

// The fixed first-order predictor: previous × (2^k − 1) / 2^k, with k = 4 for 8-bit streams
// and 5 otherwise.
inline std::int32_t fixedPrediction(std::int32_t previous, std::uint32_t depth) noexcept {
    const int k = depth == 1 ? 4 : 5;
    return std::int32_t(std::uint32_t((std::int64_t(previous) * ((1 << k) - 1)) >> k));
}

// Residuals travel as unsigned values: 1, −1, 2, −2, ... become 1, 2, 3, 4, ...
inline std::uint32_t foldResidual(std::int32_t r) noexcept {
    return r > 0 ? std::uint32_t(r) * 2 - 1 : (0u - std::uint32_t(r)) * 2;
}

inline std::int32_t unfoldResidual(std::uint32_t v) noexcept {
    return (v & 1) ? std::int32_t((v >> 1) + 1) : std::int32_t(0u - (v >> 1));
}

} // namespace tta
