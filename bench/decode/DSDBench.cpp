// DSD to PCM: a DSD64 stereo DSDIFF file in memory converted to 32-bit float PCM at 352,800 Hz on
// one core. The "x_realtime" counter is seconds of audio converted per second of wall time.

#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"
#include "tests/engine/dsd/DSDWriters.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double kDSD64Rate = 2822400;
constexpr size_t kSeconds = 10;

const dsd_fixture::Bytes &DSD64StereoFile() {
    static const dsd_fixture::Bytes file = [] {
        const size_t packets = size_t(kDSD64Rate / 8) * kSeconds;
        return dsd_fixture::DSDIFF({dsd_fixture::Pattern(packets, 0), dsd_fixture::Pattern(packets, 1)});
    }();
    return file;
}

void BM_DSD64StereoToPCM(benchmark::State &state) {
    const dsd_fixture::Bytes &file = DSD64StereoFile();
    int64_t frames = 0;
    for (auto _ : state) {
        auto source =
            KMRInputSource::inputSourceWithBytesNoCopy(const_cast<uint8_t *>(file.data()), int64_t(file.size()), false);
        auto decoder = KMRDSDPCMDecoder::initWithInputSource(source);
        if (!decoder || !decoder->open()) {
            state.SkipWithError("the DSD file does not open");
            return;
        }
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 2048);
        while (decoder->decodeIntoBuffer(*buffer, 2048) && buffer->frameLength() > 0) {
            frames += buffer->frameLength();
            benchmark::DoNotOptimize(buffer->floatChannelData()[0][0]);
        }
    }
    state.SetItemsProcessed(frames);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * double(kSeconds), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DSD64StereoToPCM)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
