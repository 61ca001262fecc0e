// Shorten decoding: the engine's decoder against FFmpeg's Shorten decoder (the ffmpeg command,
// decoding to its null output on one thread) on the same file, in one run. The ffmpeg figure
// includes the start of its process, which BM_FFmpegStartup measures on a file of one block; the
// ratios printed at the end set our time against ffmpeg's with and without that start.

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/shorten/KMRShortenDecoder.h"
#include "tests/engine/shorten/ShortenWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using shorten_fixture::Bytes;

// Frames per block; the one-block file is this long, 256 frames, about 5.8 ms of audio.
constexpr uint32_t kBlockSize = 256;
// The long file's length, which x_realtime uses as seconds of audio per iteration.
constexpr size_t kSeconds = 120;

// A stereo 16-bit stream of a few tones with noise, coded with second-order differences and
// third-order linear prediction.
Bytes StereoFile(size_t frames) {
    shorten_fixture::StreamOptions o;
    o.channels = 2;
    o.fileType = 5;
    o.blockSize = kBlockSize;
    o.maxLPC = 3;
    o.mean = 0;
    shorten_fixture::WaveOptions wave;
    // Two channels of two bytes each per frame.
    wave.dataSize = uint32_t(frames * 4);
    o.embeddedHeader = shorten_fixture::WaveHeader(wave);
    shorten_fixture::ShortenWriter w(o);
    std::vector<std::vector<int32_t>> block(2, std::vector<int32_t>(kBlockSize));
    // A fixed seed, so each run writes the same noise and the same file.
    uint32_t x = 12345;
    // Only whole blocks are written: 120 s gives 5,292,000 frames, that is 20,671 blocks, and the
    // last 224 frames are not coded.
    for (size_t start = 0; start + kBlockSize <= frames; start += kBlockSize) {
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < kBlockSize; ++i) {
                const double t = double(start + i) / 44100;
                // One xorshift step; x % 512 - 256 then adds noise in [-256, 255].
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                // Peaks stay near 9000 + 4000 + 256 = 13,256, within 16 bits; channel 0 carries
                // 220 Hz, channel 1 330 Hz, and both carry 1375 Hz.
                block[c][i] = int32_t(9000 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                                      4000 * std::sin(2 * M_PI * 1375 * t) + double(x % 512) - 256);
            }
        // Even blocks use qlpc with the coefficients {96, -96, 32}, odd blocks diff2, so the
        // decode exercises both predictors.
        w.Block(block, (start / kBlockSize) % 2 ? shorten_fixture::Predictor::diff2 : shorten_fixture::Predictor::qlpc,
                {96, -96, 32});
    }
    w.Quit();
    return w.Finish();
}

struct TemporaryShorten {
    std::filesystem::path path;
    explicit TemporaryShorten(const Bytes &bytes, const char *name) {
        // The process id in the name keeps simultaneous runs from sharing a file.
        path = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()) + ".shn");
        // The stream is a temporary, so the file is written and closed before the constructor
        // returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TemporaryShorten() { std::filesystem::remove(path); }
};

const TemporaryShorten &LongFile() {
    // Encoded on the first call only and removed at exit, so every iteration and benchmark decodes
    // the same file.
    static const TemporaryShorten file(StereoFile(44100 * kSeconds), "lyrafon-bench-long");
    return file;
}

const TemporaryShorten &OneBlockFile() {
    static const TemporaryShorten file(StereoFile(kBlockSize), "lyrafon-bench-short");
    return file;
}

// Mean wall seconds per iteration of each benchmark, for the ratios printed at exit.
struct Ratios {
    std::map<std::string, double> seconds;
    ~Ratios() {
        // operator[] yields 0 for a benchmark that never recorded, and a zero for ours or ffmpeg
        // prints nothing.
        const double ours = seconds["ours"], ffmpeg = seconds["ffmpeg"], startup = seconds["startup"];
        if (ours <= 0 || ffmpeg <= 0)
            return;
        std::printf("\nShorten, %zu s of 44.1 kHz stereo: ours %.1f ms, ffmpeg %.1f ms (process start %.1f ms)\n",
                    kSeconds, ours * 1e3, ffmpeg * 1e3, startup * 1e3);
        // Here the ratio is ffmpeg / ours, so above 1 means ours is faster: ffmpeg 300 ms, start
        // 40 ms, ours 200 ms prints 1.50x and 1.30x.
        std::printf("ffmpeg / ours: %.2fx; without ffmpeg's process start: %.2fx\n", ffmpeg / ours,
                    (ffmpeg - startup) / ours);
    }
} ratios;

// total spans every iteration, including opening the decoder, and is divided by the iteration
// count.
void Record(benchmark::State &state, const char *name, std::chrono::steady_clock::duration total) {
    if (state.iterations() > 0)
        ratios.seconds[name] = std::chrono::duration<double>(total).count() / double(state.iterations());
}

void BM_ShortenOurs(benchmark::State &state) {
    const auto url = foundation::URL::fileURL(LongFile().path.string());
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto decoder = KMRAudioDecoder::initWithURL(url, KMRAudioDecoderNameShorten);
        if (!decoder || !decoder->open()) {
            state.SkipWithError("the Shorten file does not open");
            return;
        }
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
        // Ends at the first empty buffer or when decodeIntoBuffer returns false.
        while (decoder->decodeIntoBuffer(*buffer, 4096) && buffer->frameLength() > 0) {
            frames += buffer->frameLength();
            // Reading a decoded sample keeps the decode from being optimised away.
            benchmark::DoNotOptimize(buffer->int16ChannelData()[0][0]);
        }
    }
    Record(state, "ours", std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(frames);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void RunFFmpeg(benchmark::State &state, const std::filesystem::path &path, const char *name) {
    // Skips instead of timing a shell that fails to find ffmpeg.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    // One thread, output to the null muxer, standard input closed; the path is quoted for spaces.
    const std::string command = "ffmpeg -v error -threads 1 -i '" + path.string() + "' -f null - </dev/null";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    Record(state, name, std::chrono::steady_clock::now() - start);
}

void BM_ShortenFFmpeg(benchmark::State &state) {
    RunFFmpeg(state, LongFile().path, "ffmpeg");
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_FFmpegStartup(benchmark::State &state) {
    RunFFmpeg(state, OneBlockFile().path, "startup");
}

// Wall time, since ffmpeg's work runs in a child process and would not show in this process's CPU
// time.
BENCHMARK(BM_ShortenOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShortenFFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
