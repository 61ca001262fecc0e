#include "bench/decode/TenMinuteDecode.h"

namespace {

using namespace ten_minutes;

void BM_DecodeFLAC(benchmark::State &state) {
    static const auto file = Encode("source.flac", "flac -s -f -o {out} {in}");
    Compare(state, file, "flac -d -s -f -o /dev/null {in}", kFrames);
}

void BM_DecodeOggFLAC(benchmark::State &state) {
    static const auto file = Encode("source.oga", "flac -s -f --ogg -o {out} {in}");
    Compare(state, file, "flac -d -s -f --ogg -o /dev/null {in}", kFrames);
}

BENCHMARK(BM_DecodeFLAC)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOggFLAC)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
