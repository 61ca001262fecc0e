#include "bench/decode/ReferenceDecoderComparison.h"

// The engine's decoders start no threads, so FFmpeg decodes on one thread as well.
namespace {

void BM_TrueAudioAgainstFFmpeg(benchmark::State &state) {
    decode_bench::CompareWithReference(
        state, decode_bench::EncodedFixtures("bench.tta", "ffmpeg -nostdin -y -i {in} -c:a tta {out}"),
        "ffmpeg -nostdin -loglevel error -threads 1 -i {in} -f null -");
}

} // namespace

BENCHMARK(BM_TrueAudioAgainstFFmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
