#include "bench/decode/TenMinuteDecode.h"

namespace {

using namespace ten_minutes;

// 16-bit WAVE, which format selection hands to the libsndfile decoder, against sox.
void BM_DecodeWAVE(benchmark::State &state) {
    Compare(state, SourceWAVE(), "sox -q {in} -t s16 /dev/null", kFrames);
}

BENCHMARK(BM_DecodeWAVE)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
