/*
 * Times the engine's AAC and ALAC decoding of M4A files against FFmpeg decoding the same files to
 * a null output on one thread. EncodedFixtures pairs each fixture's name with the ffmpeg command
 * that encodes it from a source, and CompareWithReference runs and reports the comparison.
 */
#include "bench/decode/ReferenceDecoderComparison.h"

// The engine's decoders start no threads, so FFmpeg decodes on one thread as well.
namespace {

// The -movie_timescale 44100 option gives the container a time scale equal to the sample rate.
void BM_AACInM4AAgainstFFmpeg(benchmark::State &state) {
    decode_bench::CompareWithReference(
        state,
        decode_bench::EncodedFixtures("bench-aac.m4a",
                                      "ffmpeg -nostdin -y -i {in} -c:a aac -movie_timescale 44100 {out}"),
        "ffmpeg -nostdin -loglevel error -threads 1 -i {in} -f null -");
}

void BM_ALACInM4AAgainstFFmpeg(benchmark::State &state) {
    decode_bench::CompareWithReference(
        state,
        decode_bench::EncodedFixtures("bench-alac.m4a",
                                      "ffmpeg -nostdin -y -i {in} -c:a alac -movie_timescale 44100 {out}"),
        "ffmpeg -nostdin -loglevel error -threads 1 -i {in} -f null -");
}

} // namespace

BENCHMARK(BM_AACInM4AAgainstFFmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ALACInM4AAgainstFFmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
