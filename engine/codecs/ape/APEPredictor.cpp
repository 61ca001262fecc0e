/*
 * Runs the file's predictor backwards, one block at a time, turning channel samples into the
 * residuals the decoder expects. Stereo<Word>::compress handles one channel of one block: it
 * writes delayed values and their signs into a sliding history shared by both channels. From that
 * history it forms stage A and stage B predictions, keeps output minus prediction, and adapts the
 * coefficients by the residual's sign. compressStereo calls it for the first channel, then the
 * second, then advance, in 32-bit or 64-bit state chosen by wide_. compressMono reuses the 32-bit
 * state with stage A only. reset must come at each frame's start.
 */
#include "engine/codecs/ape/APEPredictor.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace APE {

namespace {

// Offsets into the window of one block: the delays and adaptation signs of stages A and B, for
// the first channel (Y) and the second (X).
constexpr int kYDelayA = 50;
constexpr int kYDelayB = 42;
constexpr int kXDelayA = 34;
constexpr int kXDelayB = 26;
// The adapt offsets hold negated signs used to update coefficients; every slot of both channels is
// a distinct offset, so the channels never overwrite each other.
constexpr int kYAdaptA = 18;
constexpr int kXAdaptA = 14;
constexpr int kYAdaptB = 10;
constexpr int kXAdaptB = 5;

// Stage A's starting coefficients, restored for both channels at every reset.
constexpr std::int32_t kInitialCoefficientsA[4] = {360, 317, -109, 98};

// -1 for positive, 1 for negative, 0 for zero.
template <typename Value>
Value NegatedSign(Value x) {
    // NegatedSign(5) is -1, NegatedSign(-3) is 1.
    return Value((x < 0) - (x > 0));
}

} // namespace

template <typename Word>
void Predictor::Stereo<Word>::reset() {
    history.fill(0);
    position = 0;
    for (int c = 0; c < 2; ++c) {
        lastA[c] = filterA[c] = filterB[c] = 0;
        for (int i = 0; i < 4; ++i)
            coefficientsA[c][i] = Word(Value(kInitialCoefficientsA[i]));
        std::fill(std::begin(coefficientsB[c]), std::end(coefficientsB[c]), Word(0));
    }
}

template <typename Word>
void Predictor::Stereo<Word>::advance() {
    // Once position reaches 512, the last 50 values move to the front, so the next block's window
    // still sees the past; the highest write, buf[50] at position 511, stays inside the 562 slots.
    if (++position == kHistorySize) {
        std::memmove(history.data(), history.data() + position, kWindowSize * sizeof(Value));
        position = 0;
    }
}

template <typename Word>
typename Predictor::Stereo<Word>::Value Predictor::Stereo<Word>::compress(std::int32_t output, int channel, int delayA,
                                                                          int delayB, int adaptA, int adaptB) {
    // Sums, differences and products wrap in the width, as the decoder's do.
    auto wrap = [](Word x) { return Value(x); };
    // 31/32 of the value, as the decoder's smoothing takes it.
    auto smoothed = [](Value x) { return Value(Word(x) * 31u) >> 5; };
    // buf slides one slot per block, so a value written at offset k is read at k - 1 in the next
    // block.
    Value *buf = history.data() + position;

    buf[delayA] = lastA[channel];
    buf[adaptA] = NegatedSign(buf[delayA]);
    // Before this write, buf[delayA - 1] still holds the previous block's buf[delayA], so this
    // stores the first difference of lastA.
    buf[delayA - 1] = wrap(Word(buf[delayA]) - Word(buf[delayA - 1]));
    buf[adaptA - 1] = NegatedSign(buf[delayA - 1]);
    const Word predictionA =
        Word(buf[delayA]) * coefficientsA[channel][0] + Word(buf[delayA - 1]) * coefficientsA[channel][1] +
        Word(buf[delayA - 2]) * coefficientsA[channel][2] + Word(buf[delayA - 3]) * coefficientsA[channel][3];

    // For the first channel, filterA of the second is still the previous block's; for the second,
    // it is this block's first-channel output. That is why the first channel must run first.
    buf[delayB] = wrap(Word(filterA[channel ^ 1]) - Word(smoothed(filterB[channel])));
    buf[adaptB] = NegatedSign(buf[delayB]);
    buf[delayB - 1] = wrap(Word(buf[delayB]) - Word(buf[delayB - 1]));
    buf[adaptB - 1] = NegatedSign(buf[delayB - 1]);
    // The raw value is kept; the next block smooths it to 31/32.
    filterB[channel] = filterA[channel ^ 1];
    const Word predictionB =
        Word(buf[delayB]) * coefficientsB[channel][0] + Word(buf[delayB - 1]) * coefficientsB[channel][1] +
        Word(buf[delayB - 2]) * coefficientsB[channel][2] + Word(buf[delayB - 3]) * coefficientsB[channel][3] +
        Word(buf[delayB - 4]) * coefficientsB[channel][4];

    // The first-order smoothing the decoder undoes: previous output 64, output 100 gives 100 - (64
    // * 31 >> 5) = 100 - 62 = 38.
    const Value last = wrap(Word(Value(output)) - Word(smoothed(filterA[channel])));
    // Stage A plus half of stage B, scaled down by 1024 with an arithmetic shift.
    const Value prediction = wrap(predictionA + Word(wrap(predictionB) >> 1)) >> 10;
    const Value residual = wrap(Word(last) - Word(prediction));
    lastA[channel] = last;
    filterA[channel] = output;

    // The decoder adapts by the sign of its 32-bit input.
    const Word sign = Word(NegatedSign(std::int32_t(residual)));
    for (int i = 0; i < 4; ++i)
        coefficientsA[channel][i] += Word(Value(std::int32_t(buf[adaptA - i]))) * sign;
    for (int i = 0; i < 5; ++i)
        coefficientsB[channel][i] += Word(Value(std::int32_t(buf[adaptB - i]))) * sign;
    return residual;
}

void Predictor::reset() {
    narrow_.reset();
    broad_.reset();
}

bool Predictor::compressStereo(std::int32_t *first, std::int32_t *second, std::size_t count) {
    if (!wide_) {
        for (std::size_t n = 0; n < count; ++n) {
            first[n] = narrow_.compress(first[n], 0, kYDelayA, kYDelayB, kYAdaptA, kYAdaptB);
            second[n] = narrow_.compress(second[n], 1, kXDelayA, kXDelayB, kXAdaptA, kXAdaptB);
            narrow_.advance();
        }
        return true;
    }
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
    for (std::size_t n = 0; n < count; ++n) {
        const std::int64_t x = broad_.compress(first[n], 0, kYDelayA, kYDelayB, kYAdaptA, kYAdaptB);
        const std::int64_t y = broad_.compress(second[n], 1, kXDelayA, kXDelayB, kXAdaptA, kXAdaptB);
        // On failure, earlier samples are already replaced and the state has moved on, so the
        // frame cannot be used.
        if (x < kLowest || x > kHighest || y < kLowest || y > kHighest)
            return false;
        first[n] = std::int32_t(x);
        second[n] = std::int32_t(y);
        broad_.advance();
    }
    return true;
}

void Predictor::compressMono(std::int32_t *data, std::size_t count) {
    // Mono has stage A only, in 32 bits at every width; it shares the stereo state's storage.
    Stereo<std::uint32_t> &p = narrow_;
    auto wrap = [](std::uint32_t x) { return std::int32_t(x); };
    for (std::size_t n = 0; n < count; ++n) {
        std::int32_t *buf = p.history.data() + p.position;
        buf[kYDelayA] = p.lastA[0];
        buf[kYDelayA - 1] = wrap(std::uint32_t(buf[kYDelayA]) - std::uint32_t(buf[kYDelayA - 1]));
        const std::uint32_t predictionA = std::uint32_t(buf[kYDelayA]) * p.coefficientsA[0][0] +
                                          std::uint32_t(buf[kYDelayA - 1]) * p.coefficientsA[0][1] +
                                          std::uint32_t(buf[kYDelayA - 2]) * p.coefficientsA[0][2] +
                                          std::uint32_t(buf[kYDelayA - 3]) * p.coefficientsA[0][3];

        const std::int32_t output = data[n];
        const std::int32_t last =
            wrap(std::uint32_t(output) - std::uint32_t(wrap(std::uint32_t(p.filterA[0]) * 31u) >> 5));
        const std::int32_t residual = wrap(std::uint32_t(last) - std::uint32_t(wrap(predictionA) >> 10));
        data[n] = residual;

        // Here the signs are written after the residual, but they depend only on delay values
        // already stored, so the result matches the stereo order.
        buf[kYAdaptA] = NegatedSign(buf[kYDelayA]);
        buf[kYAdaptA - 1] = NegatedSign(buf[kYDelayA - 1]);
        const std::uint32_t sign = std::uint32_t(NegatedSign(residual));
        for (int i = 0; i < 4; ++i)
            p.coefficientsA[0][i] += std::uint32_t(buf[kYAdaptA - i]) * sign;

        // lastA and filterA live outside the history, so updating them after advance changes
        // nothing.
        p.advance();
        p.lastA[0] = last;
        p.filterA[0] = output;
    }
}

} // namespace APE
