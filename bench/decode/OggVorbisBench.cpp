/*
 * Times our Vorbis decoding of the ten-minute fixture (oggenc, quality 5) against oggdec,
 * requiring exactly kFrames frames per decode.
 */
#include "bench/decode/TenMinuteDecode.h"

namespace {

using namespace ten_minutes;

void BM_DecodeOggVorbis(benchmark::State &state) {
    static const auto file = Encode("source.ogg", "oggenc --quiet -q 5 -o {out} {in}");
    Compare(state, file, "oggdec --quiet -o /dev/null {in}", kFrames);
}

BENCHMARK(BM_DecodeOggVorbis)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
