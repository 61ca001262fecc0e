#pragma once

#include <array>

namespace loudness {

// The two biquad sections of the K-weighting filter, each as {a1, a2, b0, b1, b2}: stage 1 the
// pre-filter that models the head, stage 2 the RLB high-pass. 44100 and 48000 Hz use published
// coefficients; rates below 3378 Hz, where the prototype's poles fold beyond Nyquist, pass the
// pre-filter through; every other rate is designed from the analogue prototype.
void InitKWeightingFilter(int sampleRate, std::array<float, 5> &stage1, std::array<float, 5> &stage2);

} // namespace loudness
