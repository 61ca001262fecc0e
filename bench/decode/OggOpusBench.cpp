#include "bench/decode/TenMinuteDecode.h"

namespace {

using namespace ten_minutes;

// Opus decodes at 48 kHz: ten minutes are 28,800,000 frames. opusdec writes floats, as ours does.
void BM_DecodeOggOpus(benchmark::State &state) {
    static const auto file = Encode("source.opus", "opusenc --quiet --bitrate 128 {in} {out}");
    Compare(state, file, "opusdec --quiet --float {in} /dev/null", 600 * 48000);
}

BENCHMARK(BM_DecodeOggOpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
