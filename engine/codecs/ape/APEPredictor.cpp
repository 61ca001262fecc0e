#include "engine/codecs/ape/APEPredictor.h"

#include <algorithm>
#include <cstring>

namespace APE {

namespace {

// Offsets into the window of one block: the delays and adaptation signs of stages A and B, for
// the first channel (Y) and the second (X).
constexpr int kYDelayA = 50;
constexpr int kYDelayB = 42;
constexpr int kXDelayA = 34;
constexpr int kXDelayB = 26;
constexpr int kYAdaptA = 18;
constexpr int kXAdaptA = 14;
constexpr int kYAdaptB = 10;
constexpr int kXAdaptB = 5;

constexpr std::int32_t kInitialCoefficientsA[4] = {360, 317, -109, 98};

// -1 for positive, 1 for negative, 0 for zero.
inline std::int32_t NegatedSign(std::int32_t x) {
    return (x < 0) - (x > 0);
}

inline std::uint32_t U(std::int32_t x) {
    return static_cast<std::uint32_t>(x);
}

inline std::int32_t S(std::uint32_t x) {
    return static_cast<std::int32_t>(x);
}

// 31/32 of the value, as the decoder's smoothing takes it.
inline std::int32_t Smoothed(std::int32_t x) {
    return S(U(x) * 31u) >> 5;
}

} // namespace

void Predictor::reset() {
    history_.fill(0);
    position_ = 0;
    for (int c = 0; c < 2; ++c) {
        lastA_[c] = filterA_[c] = filterB_[c] = 0;
        for (int i = 0; i < 4; ++i)
            coefficientsA_[c][i] = U(kInitialCoefficientsA[i]);
        std::fill(std::begin(coefficientsB_[c]), std::end(coefficientsB_[c]), 0u);
    }
}

void Predictor::advance() {
    if (++position_ == kHistorySize) {
        std::memmove(history_.data(), history_.data() + position_, kWindowSize * sizeof(std::int32_t));
        position_ = 0;
    }
}

std::int32_t Predictor::compressStereoSample(std::int32_t output, int channel, int delayA, int delayB, int adaptA,
                                             int adaptB) {
    std::int32_t *buf = history_.data() + position_;

    buf[delayA] = lastA_[channel];
    buf[adaptA] = NegatedSign(buf[delayA]);
    buf[delayA - 1] = S(U(buf[delayA]) - U(buf[delayA - 1]));
    buf[adaptA - 1] = NegatedSign(buf[delayA - 1]);
    const std::uint32_t predictionA =
        U(buf[delayA]) * coefficientsA_[channel][0] + U(buf[delayA - 1]) * coefficientsA_[channel][1] +
        U(buf[delayA - 2]) * coefficientsA_[channel][2] + U(buf[delayA - 3]) * coefficientsA_[channel][3];

    buf[delayB] = S(U(filterA_[channel ^ 1]) - U(Smoothed(filterB_[channel])));
    buf[adaptB] = NegatedSign(buf[delayB]);
    buf[delayB - 1] = S(U(buf[delayB]) - U(buf[delayB - 1]));
    buf[adaptB - 1] = NegatedSign(buf[delayB - 1]);
    filterB_[channel] = filterA_[channel ^ 1];
    const std::uint32_t predictionB =
        U(buf[delayB]) * coefficientsB_[channel][0] + U(buf[delayB - 1]) * coefficientsB_[channel][1] +
        U(buf[delayB - 2]) * coefficientsB_[channel][2] + U(buf[delayB - 3]) * coefficientsB_[channel][3] +
        U(buf[delayB - 4]) * coefficientsB_[channel][4];

    const std::int32_t lastA = S(U(output) - U(Smoothed(filterA_[channel])));
    const std::int32_t prediction = S(predictionA + U(S(predictionB) >> 1)) >> 10;
    const std::int32_t residual = S(U(lastA) - U(prediction));
    lastA_[channel] = lastA;
    filterA_[channel] = output;

    const std::uint32_t sign = U(NegatedSign(residual));
    for (int i = 0; i < 4; ++i)
        coefficientsA_[channel][i] += U(buf[adaptA - i]) * sign;
    for (int i = 0; i < 5; ++i)
        coefficientsB_[channel][i] += U(buf[adaptB - i]) * sign;
    return residual;
}

void Predictor::compressStereo(std::int32_t *first, std::int32_t *second, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        first[n] = compressStereoSample(first[n], 0, kYDelayA, kYDelayB, kYAdaptA, kYAdaptB);
        second[n] = compressStereoSample(second[n], 1, kXDelayA, kXDelayB, kXAdaptA, kXAdaptB);
        advance();
    }
}

void Predictor::compressMono(std::int32_t *data, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        std::int32_t *buf = history_.data() + position_;
        buf[kYDelayA] = lastA_[0];
        buf[kYDelayA - 1] = S(U(buf[kYDelayA]) - U(buf[kYDelayA - 1]));
        const std::uint32_t predictionA =
            U(buf[kYDelayA]) * coefficientsA_[0][0] + U(buf[kYDelayA - 1]) * coefficientsA_[0][1] +
            U(buf[kYDelayA - 2]) * coefficientsA_[0][2] + U(buf[kYDelayA - 3]) * coefficientsA_[0][3];

        const std::int32_t output = data[n];
        const std::int32_t lastA = S(U(output) - U(Smoothed(filterA_[0])));
        const std::int32_t residual = S(U(lastA) - U(S(predictionA) >> 10));
        data[n] = residual;

        buf[kYAdaptA] = NegatedSign(buf[kYDelayA]);
        buf[kYAdaptA - 1] = NegatedSign(buf[kYDelayA - 1]);
        const std::uint32_t sign = U(NegatedSign(residual));
        for (int i = 0; i < 4; ++i)
            coefficientsA_[0][i] += U(buf[kYAdaptA - i]) * sign;

        advance();
        lastA_[0] = lastA;
        filterA_[0] = output;
    }
}

} // namespace APE
