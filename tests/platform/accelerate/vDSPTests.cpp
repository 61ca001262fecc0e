/*
 * Checks that the vDSP routines step through input and output by their strides, work in place, and
 * leave alone the elements that their count and stride skip.
 */
#include "platform/accelerate/vDSP.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(vDSP, ClipWalksTheStrides) {
    const std::vector<float> input{-2.0F, 9.0F, 0.5F, 9.0F, 3.0F};
    std::vector<float> output(6, 7.0F);
    const float low = -1.0F;
    const float high = 0.99999988F;
    // Stride 2 over three elements reads -2, 0.5 and 3, which clip to -1, 0.5 and the high bound
    // in the first three outputs, while the last three keep 7.
    vDSP_vclip(input.data(), 2, &low, &high, output.data(), 1, 3);
    EXPECT_EQ(output, (std::vector<float>{-1.0F, 0.5F, 0.99999988F, 7.0F, 7.0F, 7.0F}));
}

TEST(vDSP, ScalarMultiplyAndDivideInPlace) {
    std::vector<float> samples{32767.0F, -32768.0F, 0.0F, 16384.0F};
    const float divisor = 32768.0F;
    vDSP_vsdiv(samples.data(), 1, &divisor, samples.data(), 1, samples.size());
    EXPECT_EQ(samples, (std::vector<float>{32767.0F / 32768.0F, -1.0F, 0.0F, 0.5F}));

    const float gain = 2.0F;
    // Stride 2 with a count of 2 doubles only indices 0 and 2, so index 0 becomes 32767/16384 and
    // indices 1 and 3 stay as they were.
    vDSP_vsmul(samples.data(), 2, &gain, samples.data(), 2, 2);
    EXPECT_EQ(samples, (std::vector<float>{32767.0F / 16384.0F, -1.0F, 0.0F, 0.5F}));
}

} // namespace
