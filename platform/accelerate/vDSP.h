#pragma once

#include <cstddef>

// The vector operations of the signal-processing library that the decoders use. Strides count
// elements, not bytes; a stride of 1 walks a plain array. Input and output may be the same array.

using vDSP_Stride = long;
using vDSP_Length = unsigned long;

// D[n × ID] = min(max(A[n × IA], *B), *C): clips N samples to [*B, *C].
void vDSP_vclip(const float *A, vDSP_Stride IA, const float *B, const float *C, float *D, vDSP_Stride ID,
                vDSP_Length N);

// C[n × IC] = A[n × IA] × *B.
void vDSP_vsmul(const float *A, vDSP_Stride IA, const float *B, float *C, vDSP_Stride IC, vDSP_Length N);

// C[n × IC] = A[n × IA] ÷ *B.
void vDSP_vsdiv(const float *A, vDSP_Stride IA, const float *B, float *C, vDSP_Stride IC, vDSP_Length N);
