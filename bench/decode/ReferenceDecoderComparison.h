#pragma once

// Our decoders against the formats' own command-line decoders, in the same run: each benchmark
// decodes a fixture to the end through the engine (the measured time) and runs the reference tool
// over the same file, and reports the reference's time and the ratio ours / reference.

#include "engine/decoding/KMRAudioDecoder.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace decode_bench {

inline bool RunQuietly(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder for the fixtures of this run, made once and removed when the process ends.
inline const std::filesystem::path &FixtureDirectory() {
    struct Directory {
        std::filesystem::path path;
        Directory() {
            std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-bench-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
        }
        ~Directory() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory directory;
    return directory.path;
}

// 44.1 kHz stereo 16-bit audio, tones with noise, as a WAVE file made by FFmpeg: one minute, or
// a tenth of a second for the reference tools' start-up cost. Empty when FFmpeg is missing.
inline std::filesystem::path SourceWAVE(bool brief = false) {
    auto make = [](const char *name, const char *seconds) {
        const auto wave = FixtureDirectory() / name;
        const bool made =
            RunQuietly(std::string("ffmpeg -nostdin -y -f lavfi -i \"aevalsrc='0.3*sin(440*2*PI*t)+0.1*(random(0)-0.5)|"
                                   "0.3*sin(554*2*PI*t)+0.1*(random(1)-0.5)':d=") +
                       seconds + ":s=44100\" -c:a pcm_s16le " + wave.string());
        return made ? wave : std::filesystem::path();
    };
    static const std::filesystem::path minute = make("source.wav", "60");
    static const std::filesystem::path tenth = make("brief.wav", "0.1");
    return brief ? tenth : minute;
}

// The fixture made from the source by `encode` ({in} and {out} replaced by the paths), once per
// name; empty when that fails.
inline std::filesystem::path EncodedFixture(const std::string &name, std::string encode, bool brief = false) {
    const auto source = SourceWAVE(brief);
    if (source.empty())
        return {};
    const auto out = FixtureDirectory() / ((brief ? "brief-" : "") + name);
    if (std::filesystem::exists(out))
        return out;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", source.string()}, {"{out}", out.string()}})
        for (std::size_t at; (at = encode.find(key)) != std::string::npos;)
            encode.replace(at, key.size(), value);
    return RunQuietly(encode) ? out : std::filesystem::path();
}

// The minute's fixture and a tenth of a second of the same, whose decoding by the reference tool
// is taken for the tool's start-up cost.
struct Fixtures {
    std::filesystem::path full;
    std::filesystem::path brief;
};

inline Fixtures EncodedFixtures(const std::string &name, const std::string &encode) {
    return {EncodedFixture(name, encode), EncodedFixture(name, encode, true)};
}

// Decodes the whole file through the engine; the frames decoded, or -1 on failure.
inline std::int64_t DecodeWithEngine(const std::filesystem::path &file) {
    auto decoder = KMRAudioDecoder::initWithURL(foundation::URL::fileURL(file.string()));
    if (!decoder || !decoder->open())
        return -1;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    std::int64_t frames = 0;
    for (;;) {
        if (!decoder->decodeIntoBuffer(*buffer, 4096))
            return -1;
        if (buffer->frameLength() == 0)
            return frames;
        frames += buffer->frameLength();
    }
}

inline std::string WithInput(std::string command, const std::filesystem::path &input) {
    for (std::size_t at; (at = command.find("{in}")) != std::string::npos;)
        command.replace(at, 4, input.string());
    return command;
}

// The benchmark body: `reference` is the reference decoder's command line ({in} replaced by the
// fixture's path), output discarded. Reports the reference's whole run (reference_ms), its run
// less its start-up (reference_decode_ms, the run over the brief fixture subtracted), and our time
// over each (ratio, ratio_decode).
inline void CompareWithReference(benchmark::State &state, const Fixtures &fixtures, const std::string &reference) {
    if (fixtures.full.empty() || fixtures.brief.empty()) {
        state.SkipWithError("no fixture: the encoder is missing");
        return;
    }
    const std::string full = WithInput(reference, fixtures.full);
    const std::string brief = WithInput(reference, fixtures.brief);

    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    double ours = 0;
    double theirs = 0;
    double startup = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::int64_t frames = DecodeWithEngine(fixtures.full);
        const auto t1 = Clock::now();
        const bool ran = RunQuietly(full);
        const auto t2 = Clock::now();
        const bool ranBrief = RunQuietly(brief);
        const auto t3 = Clock::now();
        if (frames <= 0 || !ran || !ranBrief) {
            state.SkipWithError(frames <= 0 ? "the engine cannot decode the fixture" : "the reference decoder failed");
            return;
        }
        state.SetIterationTime(seconds(t0, t1));
        ours += seconds(t0, t1);
        theirs += seconds(t1, t2);
        startup += seconds(t2, t3);
    }
    const double n = double(state.iterations());
    state.counters["reference_ms"] = 1000 * theirs / n;
    state.counters["reference_decode_ms"] = 1000 * (theirs - startup) / n;
    state.counters["ratio"] = ours / theirs;
    state.counters["ratio_decode"] = ours / (theirs - startup);
}

} // namespace decode_bench
