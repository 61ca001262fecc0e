#include "bench/decode/TenMinuteDecode.h"

namespace {

using namespace ten_minutes;

// mpg123 writes 32-bit floats, as our decoder delivers them.
void BM_DecodeMP3(benchmark::State &state) {
    static const auto file = Encode("source.mp3", "lame --quiet -b 192 {in} {out}");
    Compare(state, file, "mpg123 -q -e f32 -s {in} > /dev/null", kFrames);
}

BENCHMARK(BM_DecodeMP3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
