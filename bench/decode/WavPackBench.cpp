/*
 * Times the engine's WavPack decoding against wvunpack on two fixtures of one source, a lossless
 * file and a hybrid one made with -b256, each over ten manually timed iterations.
 */
#include "bench/decode/ReferenceDecoderComparison.h"

namespace {

void BM_WavPackAgainstWvunpack(benchmark::State &state) {
    // wvunpack writes raw samples to standard output, which is discarded.
    decode_bench::CompareWithReference(state, decode_bench::EncodedFixtures("bench.wv", "wavpack -q -y {in} -o {out}"),
                                       "wvunpack -q -y --raw {in} -o - > /dev/null");
}

void BM_WavPackHybridAgainstWvunpack(benchmark::State &state) {
    decode_bench::CompareWithReference(
        state, decode_bench::EncodedFixtures("bench-hybrid.wv", "wavpack -q -y -b256 {in} -o {out}"),
        "wvunpack -q -y --raw {in} -o - > /dev/null");
}

} // namespace

BENCHMARK(BM_WavPackAgainstWvunpack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WavPackHybridAgainstWvunpack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
