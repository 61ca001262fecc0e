/*
 * Portable loops for the three vector operations. Each reads its scalar argument once before the
 * loop, then steps input and output by their own strides.
 */
#include "platform/accelerate/vDSP.h"

#include <algorithm>

void vDSP_vclip(const float *A, vDSP_Stride IA, const float *B, const float *C, float *D, vDSP_Stride ID,
                vDSP_Length N) {
    // The max is taken before the min, so when low exceeds high every sample becomes high. With A
    // = 5, low = 2 and high = 1: max(5, 2) = 5, then min(5, 1) = 1.
    const float low = *B;
    const float high = *C;
    for (vDSP_Length n = 0; n < N; ++n, A += IA, D += ID)
        *D = std::min(std::max(*A, low), high);
}

void vDSP_vsmul(const float *A, vDSP_Stride IA, const float *B, float *C, vDSP_Stride IC, vDSP_Length N) {
    const float scalar = *B;
    for (vDSP_Length n = 0; n < N; ++n, A += IA, C += IC)
        *C = *A * scalar;
}

void vDSP_vsdiv(const float *A, vDSP_Stride IA, const float *B, float *C, vDSP_Stride IC, vDSP_Length N) {
    const float divisor = *B;
    for (vDSP_Length n = 0; n < N; ++n, A += IA, C += IC)
        *C = *A / divisor;
}
