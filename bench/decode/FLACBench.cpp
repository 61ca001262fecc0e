#include "bench/decode/TenMinuteDecode.h"

namespace {

using namespace ten_minutes;

// The reference decodes to standard output: flac gives an output file the input's permissions and times, and
// "-o /dev/null" made the null device readable by root alone.
void BM_DecodeFLAC(benchmark::State &state) {
    static const auto file = Encode("source.flac", "flac -s -f -o {out} {in}");
    Compare(state, file, "flac -d -s -c {in}", kFrames);
}

void BM_DecodeOggFLAC(benchmark::State &state) {
    static const auto file = Encode("source.oga", "flac -s -f --ogg -o {out} {in}");
    Compare(state, file, "flac -d -s -c --ogg {in}", kFrames);
}

BENCHMARK(BM_DecodeFLAC)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOggFLAC)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
