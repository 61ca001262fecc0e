#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace loudness {

// The mean-square power of the absolute gate, -70 LUFS: 10^(0.1 (-70 + 0.691)) in single precision.
extern const float kPowerAbsoluteThreshold;

enum class SampleFormat : int {
    Int16 = 0, // scaled by the float nearest 1/32767, so that -32768 reads slightly below -1
    Int32 = 1, // scaled by 2^-31
    Float32 = 2,
    Float64 = 3, // rounded to float
};

enum class SampleLayout : int {
    Interleaved = 0,     // sample (f, c) at f * channel count + c, with the meter's channel count
    Planar = 1,          // channel c starts at c * the call's frame count
    ChannelPointers = 2, // an array of per-channel pointers
};

// The BS.1770 weights of L, R, C, LFE, Ls, Rs, applied in the input's channel order.
std::vector<float> DefaultChannelWeights();

// Loudness after ITU-R BS.1770 and EBU R128, in single precision: K-weighting per channel, 400 ms
// blocks in 100 ms steps gated at -70 LUFS and 10 LU below the absolutely gated mean, the sample
// peak and, when asked for, the true peak. One thread feeds a meter at a time; it reports no errors,
// takes no locks and allocates only when its per-step series grow (std::bad_alloc passes out of
// Process).
class EbuR128Analyzer {
public:
    static constexpr int kMaxChannels = 32;

    // Measures the first min(channels, 32, weights.size()) channels with those weights.
    EbuR128Analyzer(int channels, std::vector<float> weights, int sampleRate, bool truePeak);
    virtual ~EbuR128Analyzer() = default;

    EbuR128Analyzer(const EbuR128Analyzer &) = delete;
    EbuR128Analyzer &operator=(const EbuR128Analyzer &) = delete;

    // Feeds frames in order; a partial step waits for the next call. A frame count <= 0, or a format
    // or layout outside the enumerations, changes nothing.
    void Process(const void *data, std::int64_t frames, SampleFormat format, SampleLayout layout);

    // The integrated loudness in LUFS: nothing before the first whole block, -10000 when no block
    // passes the gates.
    std::optional<float> GetRelativeGatedIntegratedLoudness() const;
    // The same over the blocks of all the meters pooled (an album), so that a long stream weighs
    // more than a short one. Null entries count as meters without blocks.
    static std::optional<float> GetRelativeGatedIntegratedLoudness(std::vector<const EbuR128Analyzer *> analyzers);

    float GetSamplePeak() const noexcept { return samplePeak_; }
    // Linear; 0 unless made with true peak, then never below the sample peak.
    float GetTruePeak() const noexcept { return truePeak_; }

    // One entry per step once enough audio has passed: per block (after 0.4 s) its mean-square power
    // and momentary loudness; per short-term window (after 3 s) its loudness, its sample peak
    // (linear) and the peak level minus that loudness; per step its weighted RMS level in dB of the
    // unfiltered signal.
    std::span<const float> GetBlockPowers() const noexcept { return blockPowers_; }
    std::span<const float> GetMomentaryLoudness() const noexcept { return momentaryLoudness_; }
    std::span<const float> GetShortTermLoudness() const noexcept { return shortTermLoudness_; }
    std::span<const float> GetShortTermPeaks() const noexcept { return shortTermPeaks_; }
    std::span<const float> GetPeakToShortTermLoudnessRatios() const noexcept { return peakToShortTermRatios_; }
    std::span<const float> GetStepRmsLevels() const noexcept { return stepRmsLevels_; }

private:
    static constexpr int kBlockSteps = 4;
    static constexpr int kShortTermSteps = 30;
    static constexpr int kTruePeakTaps = 12;

    struct ChannelRecord {
        float stepSumSquares = 0;           // unweighted input
        float stepSumWeightedBlock = 0;     // K-weighted, for the block window
        float stepSumWeightedShortTerm = 0; // the same value, for the short-term window
        float stepPeak = 0;
        std::array<float, 2 * kTruePeakTaps> truePeakHistory{}; // the last 12 samples, twice
        std::int32_t truePeakIndex = 0;
        std::array<float, kBlockSteps> blockRing{};
        std::int32_t blockIndex = 0;
        std::array<float, kShortTermSteps> shortTermRing{};
        std::int32_t shortTermIndex = 0; // also the step-peak ring's
        std::array<float, kShortTermSteps> stepPeakRing{};
        float lastStepSumSquares = 0;
        float blockSum = 0;
        float shortTermSum = 0;
        float shortTermPeak = 0;
    };

    // Stage 1 w[n-1], w[n-2], stage 2 v[n-1], v[n-2] (direct form II).
    using FilterState = std::array<float, 4>;

    template <typename Sample>
    void processSamples(const void *data, std::int64_t frames, SampleLayout layout);
    template <bool TruePeak, typename Sample>
    void filterChannel(int channel, const Sample *samples, std::ptrdiff_t stride, std::int64_t frames);
    void step();

    std::int32_t channelCount_;
    std::int32_t measuredChannelCount_;
    std::int64_t blockLength_;
    float blockLengthReciprocal_;
    std::int64_t shortTermLength_;
    float shortTermLengthReciprocal_;
    std::int64_t stepLength_;
    float stepLengthReciprocal_;
    bool truePeakEnabled_;
    std::array<float, kMaxChannels> weights_{};
    std::array<float, 5> stage1_{}; // a1, a2, b0, b1, b2
    std::array<float, 5> stage2_{};
    std::array<FilterState, kMaxChannels> filterState_{};
    std::array<ChannelRecord, kMaxChannels> channels_{};
    float gatedPowerSum_ = 0;
    std::int64_t gatedBlockCount_ = 0;
    std::int64_t framesProcessed_ = 0;
    std::int64_t framesInStep_ = 0;
    float samplePeak_ = 0;
    float truePeak_ = 0;
    std::vector<float> blockPowers_;
    std::vector<float> momentaryLoudness_;
    std::vector<float> shortTermLoudness_;
    std::vector<float> shortTermPeaks_;
    std::vector<float> peakToShortTermRatios_;
    std::vector<float> stepRmsLevels_;
};

} // namespace loudness
