#pragma once

// The private sound server that the output benchmarks play to: made by main, before the device layer's
// first use, with the sinks named here.

#include "tests/support/PulseAudioServer.h"

namespace output_bench {

inline constexpr double kRate = 48000;

// A null sink for the write cycle: what is written goes nowhere, and nothing captures it meanwhile.
inline constexpr char kSink[] = "lyrafon_a";
// Pipe sinks, captured: the drop-outs of two target lengths, and the player's playback side by side
// with the reference tools'.
inline constexpr char kShortSink[] = "lyrafon_short";
inline constexpr char kLongSink[] = "lyrafon_long";
inline constexpr char kPlaySink[] = "lyrafon_play";

// Set by main while the benchmarks run.
inline test_support::PulseAudioServer *server = nullptr;

} // namespace output_bench
