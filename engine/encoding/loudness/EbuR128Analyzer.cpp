/*
 * Measures loudness in the EBU R128 way. Process turns four sample types in three layouts into
 * floats, K-weights each measured channel through two filter stages, and adds energies and peaks
 * into per-channel step sums. At the end of each tenth-of-a-second step, step() rolls these into
 * rings covering a block and a short-term window and appends momentary and short-term loudness,
 * peaks, peak-to-loudness ratios and step RMS to series. Blocks above the absolute gate are
 * summed, and integrated loudness is computed on request from one analyzer or several pooled.
 */
#include "engine/encoding/loudness/EbuR128Analyzer.h"

#include "engine/encoding/loudness/KWeightingFilter.h"
#include "engine/encoding/loudness/TruePeakPhases.h"

#include <algorithm>
#include <cmath>

namespace loudness {

// The absolute gate of -70 LUFS as a power, inverting loudnessOfPower: 10^(-6.9309), about
// 1.17e-7.
const float kPowerAbsoluteThreshold = std::pow(10.0f, 0.1f * (-70.0f + 0.691f));

namespace {

// Levels below this (silence, and the NaN of an empty measurement) are reported as this.
constexpr float kLevelFloor = -10000.0f;

// NaN fails the comparison and -infinity (the log of zero power) is below it, so both become
// -10000.
float floored(float level) noexcept {
    return level >= kLevelFloor ? level : kLevelFloor;
}

float loudnessOfPower(float power) noexcept {
    // A power of 1 gives -0.691; a power of 0 gives -infinity.
    return 10.0f * std::log10(power) - 0.691f;
}

// Not 1/32768: full-scale positive reads as exactly 1.
constexpr float kInt16Scale = 1.0f / 32767;
// INT32_MIN reads as exactly -1, INT32_MAX just under 1.
constexpr float kInt32Scale = 0x1p-31f;

inline float toFloat(std::int16_t sample) noexcept {
    // -32768 reads as about -1.00003.
    return float(sample) * kInt16Scale;
}
inline float toFloat(std::int32_t sample) noexcept {
    return float(sample) * kInt32Scale;
}
inline float toFloat(float sample) noexcept {
    return sample;
}
inline float toFloat(double sample) noexcept {
    return float(sample);
}

// NaN never replaces the maximum.
inline void raise(float &maximum, float value) noexcept {
    if (value > maximum)
        maximum = value;
}

// The power 10 LU below the mean of the blocks that passed the absolute gate, never below that gate.
float relativeGate(float gatedPowerSum, std::int64_t gatedBlockCount) {
    // Example: a mean gated power of loudness -20 puts the gate at the power of -30 LUFS; below
    // -60 the max keeps the absolute gate.
    const float absoluteLoudness = loudnessOfPower(gatedPowerSum / float(gatedBlockCount));
    return std::max(std::pow(10.0f, 0.1f * ((absoluteLoudness + -10.0f) + 0.691f)), kPowerAbsoluteThreshold);
}

// The loudness of the blocks above the gate; -10000 when there are none.
template <typename Series>
float gatedLoudness(const Series &blockPowerSeries, float gate) {
    float sum = 0;
    std::int64_t count = 0;
    for (std::span<const float> powers : blockPowerSeries) {
        for (float power : powers) {
            // Strictly above: a block equal to the gate is left out. The series may span several
            // analyzers.
            if (power > gate) {
                sum += power;
                ++count;
            }
        }
    }
    if (count == 0)
        return kLevelFloor;
    return floored(loudnessOfPower(sum / float(count)));
}

} // namespace

std::vector<float> DefaultChannelWeights() {
    // The fourth channel weighs nothing and the fifth and sixth 1.41; further channels have no
    // weight.
    return {1.0f, 1.0f, 1.0f, 0.0f, 1.41f, 1.41f};
}

EbuR128Analyzer::EbuR128Analyzer(int channels, std::vector<float> weights, int sampleRate, bool truePeak)
    : channelCount_(channels) {
    const auto rate = float(sampleRate);
    // Lengths are truncated to whole frames: at 48000 Hz a block is 19200, a short-term window
    // 144000 and a step 4800.
    blockLength_ = std::int64_t(0.4f * rate);
    blockLengthReciprocal_ = 1.0f / float(blockLength_);
    shortTermLength_ = std::int64_t(3.0f * rate);
    shortTermLengthReciprocal_ = 1.0f / float(shortTermLength_);
    stepLength_ = std::int64_t(0.1f * rate);
    stepLengthReciprocal_ = 1.0f / float(stepLength_);
    truePeakEnabled_ = truePeak;

    // Measured channels are the fewest of channels, weights and kMaxChannels, and never negative:
    // 8 channels with the 6 default weights measure 6.
    const auto weighted = int(std::min<std::size_t>(weights.size(), kMaxChannels));
    measuredChannelCount_ = std::clamp(channels, 0, weighted);
    std::copy_n(weights.begin(), measuredChannelCount_, weights_.begin());

    InitKWeightingFilter(sampleRate, stage1_, stage2_);
}

void EbuR128Analyzer::Process(const void *data, std::int64_t frames, SampleFormat format, SampleLayout layout) {
    // Non-positive frame counts and unknown layouts are ignored without error.
    if (frames <= 0)
        return;
    if (layout != SampleLayout::Interleaved && layout != SampleLayout::Planar &&
        layout != SampleLayout::ChannelPointers)
        return;
    switch (format) {
    case SampleFormat::Int16: return processSamples<std::int16_t>(data, frames, layout);
    case SampleFormat::Int32: return processSamples<std::int32_t>(data, frames, layout);
    case SampleFormat::Float32: return processSamples<float>(data, frames, layout);
    case SampleFormat::Float64: return processSamples<double>(data, frames, layout);
    }
}

template <typename Sample>
void EbuR128Analyzer::processSamples(const void *data, std::int64_t frames, SampleLayout layout) {
    std::array<const Sample *, kMaxChannels> starts{};
    std::ptrdiff_t stride = 1;
    const auto *base = static_cast<const Sample *>(data);
    for (int c = 0; c < measuredChannelCount_; ++c) {
        switch (layout) {
        case SampleLayout::Interleaved:
            starts[c] = base + c;
            // Interleaved data steps over every channel, measured or not.
            stride = channelCount_;
            break;
        case SampleLayout::Planar: starts[c] = base + c * frames; break;
        case SampleLayout::ChannelPointers:
            starts[c] = static_cast<const Sample *>(static_cast<const void *const *>(data)[c]);
            break;
        }
    }

    // Channels are independent between steps, so each runs through the rest of the step on its own;
    // the result is the same as going frame by frame, and the filter state stays in registers.
    std::int64_t done = 0;
    while (done < frames) {
        std::int64_t count = frames - done;
        if (stepLength_ > 0)
            count = std::min(count, stepLength_ - framesInStep_);
        for (int c = 0; c < measuredChannelCount_; ++c) {
            const Sample *samples = starts[c] + done * stride;
            if (truePeakEnabled_)
                filterChannel<true>(c, samples, stride, count);
            else
                filterChannel<false>(c, samples, stride, count);
        }
        done += count;
        framesInStep_ += count;
        if (framesInStep_ == stepLength_) {
            framesInStep_ = 0;
            step();
        }
    }
}

template <bool TruePeak, typename Sample>
void EbuR128Analyzer::filterChannel(int channel, const Sample *samples, std::ptrdiff_t stride, std::int64_t frames) {
    // State is copied into locals for the loop and written back once at the end.
    const auto [a1, a2, b0, b1, b2] = stage1_;
    const float highPassA1 = stage2_[0];
    const float highPassA2 = stage2_[1];
    auto [w1, w2, v1, v2] = filterState_[channel];
    ChannelRecord &record = channels_[channel];
    float sumSquares = record.stepSumSquares;
    float sumWeighted = record.stepSumWeightedBlock;
    float stepPeak = record.stepPeak;
    // Sample and true peak are shared by all channels; the other sums are per channel.
    float samplePeak = samplePeak_;
    float truePeak = truePeak_;
    std::int32_t historyIndex = record.truePeakIndex;

    for (std::int64_t i = 0; i < frames; ++i) {
        const float x = toFloat(samples[i * stride]);
        const float magnitude = std::fabs(x);
        raise(samplePeak, magnitude);

        // First stage: a biquad in direct form II, w being its delayed internal value.
        const float w = x - a1 * w1 - a2 * w2;
        const float y1 = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        // The high-pass numerator is always 1, -2, 1.
        const float v = y1 - highPassA1 * v1 - highPassA2 * v2;
        const float y = v - 2.0f * v1 + v2;
        v2 = v1;
        v1 = v;

        // Unweighted energy feeds the step RMS; weighted energy feeds loudness.
        sumSquares += x * x;
        sumWeighted += y * y;
        raise(stepPeak, magnitude);

        if constexpr (TruePeak) {
            // Each sample is kept twice, so that the last 12 lie in one run ending at x.
            auto &history = record.truePeakHistory;
            history[historyIndex] = x;
            history[historyIndex + kTruePeakTaps] = x;
            const float *newest = &history[historyIndex + kTruePeakTaps];
            historyIndex = (historyIndex + 1) % kTruePeakTaps;
            // Each phase interpolates one point between samples from the last kTruePeakTaps
            // inputs, newest first.
            for (const auto &phase : kTruePeakPhases) {
                float out = 0;
                for (int k = 0; k < kTruePeakTaps; ++k)
                    out += phase[k] * newest[-k];
                raise(truePeak, std::fabs(out));
            }
            // Keeps the true peak at least the sample peak.
            raise(truePeak, samplePeak);
        }
    }

    filterState_[channel] = {w1, w2, v1, v2};
    record.stepSumSquares = sumSquares;
    record.stepSumWeightedBlock = sumWeighted;
    // Both step sums receive the same weighted energy; they differ only in which ring they enter.
    record.stepSumWeightedShortTerm = sumWeighted;
    record.stepPeak = stepPeak;
    record.truePeakIndex = historyIndex;
    samplePeak_ = samplePeak;
    truePeak_ = truePeak;
}

void EbuR128Analyzer::step() {
    framesProcessed_ += stepLength_;

    for (int c = 0; c < measuredChannelCount_; ++c) {
        ChannelRecord &record = channels_[c];
        record.lastStepSumSquares = record.stepSumSquares;

        float &blockEntry = record.blockRing[record.blockIndex];
        // Running sums: the entry about to be overwritten leaves as the new step enters, so the
        // sum always covers the ring's last steps.
        record.blockSum = (record.blockSum - blockEntry) + record.stepSumWeightedBlock;
        blockEntry = record.stepSumWeightedBlock;
        record.blockIndex = (record.blockIndex + 1) % kBlockSteps;

        float &shortTermEntry = record.shortTermRing[record.shortTermIndex];
        record.shortTermSum = (record.shortTermSum - shortTermEntry) + record.stepSumWeightedShortTerm;
        shortTermEntry = record.stepSumWeightedShortTerm;
        record.stepPeakRing[record.shortTermIndex] = record.stepPeak;
        // The short-term peak is rescanned over the whole ring, since a leaving maximum cannot be
        // subtracted.
        float shortTermPeak = 0;
        for (float peak : record.stepPeakRing)
            raise(shortTermPeak, peak);
        record.shortTermPeak = shortTermPeak;
        record.shortTermIndex = (record.shortTermIndex + 1) % kShortTermSteps;

        record.stepSumSquares = 0;
        record.stepSumWeightedBlock = 0;
        record.stepSumWeightedShortTerm = 0;
        record.stepPeak = 0;
    }

    // Blocks start once a full block has passed (at 48000 Hz after 19200 frames) and then come at
    // every step, so they overlap.
    if (framesProcessed_ >= blockLength_) {
        float weighted = 0;
        for (int c = 0; c < measuredChannelCount_; ++c)
            weighted += weights_[c] * channels_[c].blockSum;
        const float power = weighted * blockLengthReciprocal_;
        blockPowers_.push_back(power);
        momentaryLoudness_.push_back(loudnessOfPower(power));
        if (power > kPowerAbsoluteThreshold) {
            gatedPowerSum_ += power;
            ++gatedBlockCount_;
        }
    }

    if (framesProcessed_ >= shortTermLength_) {
        float weighted = 0;
        float peak = 0;
        for (int c = 0; c < measuredChannelCount_; ++c) {
            weighted += weights_[c] * channels_[c].shortTermSum;
            raise(peak, channels_[c].shortTermPeak);
        }
        const float shortTermLoudness = loudnessOfPower(weighted * shortTermLengthReciprocal_);
        // A silent window gives log10 of 0, floored to -10000.
        const float peakLevel = floored(20.0f * std::log10(std::fabs(peak)));
        shortTermLoudness_.push_back(shortTermLoudness);
        shortTermPeaks_.push_back(peak);
        peakToShortTermRatios_.push_back(peakLevel - shortTermLoudness);
    }

    if (framesProcessed_ >= stepLength_) {
        float weighted = 0;
        for (int c = 0; c < measuredChannelCount_; ++c)
            weighted += weights_[c] * channels_[c].lastStepSumSquares;
        // Mean over the step's frames and measured channels: two full-scale channels of weight 1
        // give 1, i.e. 0 dB. With no measured channels 0/0 gives NaN, floored.
        const float meanSquare = weighted * stepLengthReciprocal_ / float(measuredChannelCount_);
        stepRmsLevels_.push_back(floored(20.0f * std::log10(std::sqrt(meanSquare))));
    }
}

std::optional<float> EbuR128Analyzer::GetRelativeGatedIntegratedLoudness() const {
    // No blocks at all gives no value; blocks all below the absolute gate give -10000.
    if (blockPowers_.empty())
        return std::nullopt;
    if (gatedBlockCount_ == 0)
        return kLevelFloor;
    const std::span<const float> series[] = {blockPowers_};
    return gatedLoudness(series, relativeGate(gatedPowerSum_, gatedBlockCount_));
}

std::optional<float>
EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(std::vector<const EbuR128Analyzer *> analyzers) {
    // Null entries are dropped; blocks of every remaining analyzer share one gate and one mean.
    std::erase(analyzers, nullptr);
    std::vector<std::span<const float>> series;
    series.reserve(analyzers.size());
    float gatedPowerSum = 0;
    std::int64_t gatedBlockCount = 0;
    bool anyBlock = false;
    for (const EbuR128Analyzer *analyzer : analyzers) {
        series.emplace_back(analyzer->blockPowers_);
        anyBlock = anyBlock || !analyzer->blockPowers_.empty();
        gatedPowerSum += analyzer->gatedPowerSum_;
        gatedBlockCount += analyzer->gatedBlockCount_;
    }
    if (!anyBlock)
        return std::nullopt;
    if (gatedBlockCount == 0)
        return kLevelFloor;
    return gatedLoudness(series, relativeGate(gatedPowerSum, gatedBlockCount));
}

} // namespace loudness
