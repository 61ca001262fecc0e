/*
 * Times the engine's Musepack decoding against mpcdec writing to /dev/null, on a fixture that
 * mpcenc encodes from a source.
 */
#include "bench/decode/ReferenceDecoderComparison.h"

namespace {

void BM_MusepackAgainstMpcdec(benchmark::State &state) {
    decode_bench::CompareWithReference(
        state, decode_bench::EncodedFixtures("bench.mpc", "mpcenc --silent --overwrite {in} {out}"),
        "mpcdec {in} /dev/null");
}

} // namespace

BENCHMARK(BM_MusepackAgainstMpcdec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
