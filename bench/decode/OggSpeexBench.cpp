/*
 * Times the engine's Speex decoding against speexdec on a fixture that FFmpeg resamples to 32 kHz
 * and speexenc encodes, over ten manually timed iterations.
 */
#include "bench/decode/ReferenceDecoderComparison.h"

namespace {

void BM_OggSpeexAgainstSpeexdec(benchmark::State &state) {
    // Speex takes 8, 16 or 32 kHz; ultra-wideband is its heaviest mode.
    decode_bench::CompareWithReference(
        state,
        decode_bench::EncodedFixtures("bench.spx",
                                      "ffmpeg -nostdin -y -i {in} -ar 32000 {out}.wav && speexenc -u {out}.wav {out}"),
        "speexdec {in} /dev/null");
}

} // namespace

BENCHMARK(BM_OggSpeexAgainstSpeexdec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
