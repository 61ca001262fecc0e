#pragma once

#include <cstdint>

// The answer of a format content test.
using KMRTernaryTruthValue = std::int64_t;

inline constexpr KMRTernaryTruthValue KMRTernaryTruthValueFalse = 0;    // not this format
inline constexpr KMRTernaryTruthValue KMRTernaryTruthValueTrue = 1;     // this format
inline constexpr KMRTernaryTruthValue KMRTernaryTruthValueUnknown = -1; // the test cannot tell
