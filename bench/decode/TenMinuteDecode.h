#pragma once

// Decoding ten minutes of stereo audio with our decoders and with each format's own command-line
// decoder, side by side in one run. Each benchmark times both per iteration and reports the
// seconds of each and their ratio (ours / tool); the target is a ratio of at most 1.1.

#include "engine/decoding/KMRAudioDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ten_minutes {

inline constexpr std::uint32_t kRate = 44100;
inline constexpr std::size_t kFrames = std::size_t{kRate} * 600;
// The player's decoding chunk.
inline constexpr avfaudio::AVAudioFrameCount kChunk = 2048;

// A folder of its own for the fixtures, removed at exit.
inline const std::filesystem::path &Directory() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-bench-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string Quote(const std::filesystem::path &path) {
    return "'" + path.string() + "'";
}

inline bool ToolAvailable(const std::string &tool) {
    return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

inline bool RunQuietly(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Ten minutes of 16-bit stereo: two sines per channel and a little noise, made once.
inline const std::filesystem::path &SourceWAVE() {
    static const std::filesystem::path path = [] {
        const auto file = Directory() / "source.wav";
        std::vector<std::int16_t> samples(kFrames * 2);
        std::uint32_t noise = 0x2468ACE1u;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            for (unsigned c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double value = 0.5 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                                     0.15 * std::sin(2 * M_PI * (2500.0 + 700.0 * c) * t) +
                                     0.05 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
                samples[2 * i + c] = static_cast<std::int16_t>(std::lround(value * 32767.0));
            }
        }
        const auto dataSize = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
        std::ofstream out(file, std::ios::binary);
        auto put = [&](std::uint32_t value, int bytes) {
            for (int b = 0; b < bytes; ++b)
                out.put(static_cast<char>(value >> (8 * b)));
        };
        out.write("RIFF", 4);
        put(36 + dataSize, 4);
        out.write("WAVEfmt ", 8);
        put(16, 4), put(1, 2), put(2, 2), put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2);
        out.write("data", 4);
        put(dataSize, 4);
        out.write(reinterpret_cast<const char *>(samples.data()), dataSize);
        return file;
    }();
    return path;
}

// The source encoded by a command ("{in}" and "{out}" stand for the paths); empty when the encoder
// is missing or fails.
inline std::filesystem::path Encode(const std::string &name, std::string command) {
    const auto out = Directory() / name;
    command.replace(command.find("{in}"), 4, Quote(SourceWAVE()));
    command.replace(command.find("{out}"), 5, Quote(out));
    if (!RunQuietly(command))
        return {};
    return out;
}

// Decodes the whole file with the decoder that format selection chooses; the frames decoded.
inline std::size_t DecodeWithOurs(const std::filesystem::path &path) {
    auto decoder = KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()));
    if (!decoder || !decoder->open())
        return 0;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), kChunk);
    std::size_t frames = 0;
    while (decoder->decodeIntoBuffer(*buffer, kChunk) && buffer->frameLength() > 0) {
        frames += buffer->frameLength();
        benchmark::DoNotOptimize(buffer->audioBufferList()->mBuffers[0].mData);
    }
    return frames;
}

inline double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// One side-by-side benchmark: per iteration our decoder, then the tool's command ("{in}" for the
// file), which writes its output to /dev/null. expectedFrames 0 accepts any length.
inline void Compare(benchmark::State &state, const std::filesystem::path &file, const std::string &toolCommand,
                    std::size_t expectedFrames) {
    if (file.empty()) {
        state.SkipWithError("the fixture could not be encoded (is the encoder installed?)");
        return;
    }
    std::string command = toolCommand;
    command.replace(command.find("{in}"), 4, Quote(file));
    double ours = 0;
    double tool = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const std::size_t frames = DecodeWithOurs(file);
        const double iteration = Seconds(std::chrono::steady_clock::now() - start);
        ours += iteration;
        if (frames == 0 || (expectedFrames != 0 && frames != expectedFrames)) {
            state.SkipWithError(("our decoder delivered " + std::to_string(frames) + " frames").c_str());
            return;
        }
        start = std::chrono::steady_clock::now();
        if (!RunQuietly(command)) {
            state.SkipWithError(("the reference decoder failed: " + command).c_str());
            return;
        }
        tool += Seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(iteration);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["tool_s"] = tool / n;
    state.counters["ratio"] = ours / tool;
    state.SetLabel(command.substr(0, command.find(' ')));
}

} // namespace ten_minutes
