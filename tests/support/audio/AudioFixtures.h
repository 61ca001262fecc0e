#pragma once

// Audio for decoder tests: deterministic test signals, WAVE files of them for the formats' own
// encoders, and the decoding of a whole stream into plain sample values for comparison.

#include "engine/decoding/KMRAudioDecoding.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/foundation/Data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace audio_fixtures {

// Interleaved signed samples of `bits` bits: a different tone per channel with noise on top and a
// few full-scale samples of both signs, so that both extremes of the range are exercised.
inline std::vector<std::int32_t> MakeSignal(std::size_t frames, unsigned channels, unsigned bits, std::uint64_t seed = 1)
{
    const double full = std::ldexp(1.0, int(bits) - 1);
    const auto maximum = std::int64_t(full) - 1;
    const auto minimum = -std::int64_t(full);
    std::vector<std::int32_t> samples(frames * channels);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise = double(std::int64_t(state >> 33) - (std::int64_t(1) << 30)) / double(1 << 30);
            const double tone = std::sin(double(f) * 0.01 * (c + 1) + 0.5 * c);
            auto value = std::int64_t(std::llround(full * (0.6 * tone + 0.05 * noise)));
            if (f % 4001 == 1000)
                value = maximum;
            else if (f % 4001 == 3000)
                value = minimum;
            samples[f * channels + c] = std::int32_t(std::clamp(value, minimum, maximum));
        }
    }
    return samples;
}

inline void PutLE(std::vector<std::uint8_t> &out, std::uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A PCM WAVE file of the samples, each in (bits + 7) / 8 bytes, low-aligned as WAVE has them.
inline foundation::Data WAVEFile(const std::vector<std::int32_t> &samples, unsigned channels, unsigned bits,
                                 unsigned sampleRate)
{
    const unsigned bytes = (bits + 7) / 8;
    const std::uint64_t dataSize = samples.size() * bytes;
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLE(out, 36 + dataSize, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);
    PutLE(out, channels, 2);
    PutLE(out, sampleRate, 4);
    PutLE(out, std::uint64_t(sampleRate) * channels * bytes, 4);
    PutLE(out, channels * bytes, 2);
    PutLE(out, bytes * 8, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE(out, dataSize, 4);
    for (std::int32_t sample : samples)
        PutLE(out, bytes == 1 ? std::uint64_t(sample + 128) : std::uint64_t(std::uint32_t(sample)), bytes);
    return foundation::Data(std::move(out));
}

// The samples as raw little-endian PCM of (bits + 7) / 8 bytes each, signed.
inline foundation::Data RawPCM(const std::vector<std::int32_t> &samples, unsigned bits)
{
    const unsigned bytes = (bits + 7) / 8;
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * bytes);
    for (std::int32_t sample : samples)
        PutLE(out, std::uint32_t(sample), bytes);
    return foundation::Data(std::move(out));
}

// Raw little-endian PCM of (bits + 7) / 8 bytes per sample read back, signed.
inline std::vector<std::int32_t> ReadRawPCM(const foundation::Data &data, unsigned bits)
{
    const unsigned bytes = (bits + 7) / 8;
    const unsigned shift = 32 - 8 * bytes;
    std::vector<std::int32_t> samples;
    for (std::size_t i = 0; i + bytes <= data.size(); i += bytes) {
        std::uint32_t raw = 0;
        for (unsigned b = 0; b < bytes; ++b)
            raw |= std::uint32_t(data[i + b]) << (8 * b);
        samples.push_back(std::int32_t(raw << shift) >> shift);
    }
    return samples;
}

// Runs a shell command with its output discarded; true when it succeeds.
inline bool RunCommand(const std::string &command)
{
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// The frames of a PCM buffer as interleaved values: integer samples as the signed value of their
// container (16, 24 or 32 bits, either byte order), float samples as they are.
inline void AppendSamples(const avfaudio::AVAudioPCMBuffer &buffer, std::vector<double> &out)
{
    const AudioStreamBasicDescription &asbd = *buffer.format()->streamDescription();
    const unsigned channels = asbd.mChannelsPerFrame;
    const bool interleaved = buffer.format()->isInterleaved();
    const unsigned bytesPerSample = interleaved ? asbd.mBytesPerFrame / channels : asbd.mBytesPerFrame;
    const bool isFloat = (asbd.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    const AudioBufferList *list = buffer.audioBufferList();
    for (std::size_t f = 0; f < buffer.frameLength(); ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            const auto *base = static_cast<const std::uint8_t *>(list->mBuffers[interleaved ? 0 : c].mData);
            const std::uint8_t *p = base + (interleaved ? (f * channels + c) : f) * bytesPerSample;
            if (isFloat) {
                float value;
                std::memcpy(&value, p, sizeof value);
                out.push_back(value);
                continue;
            }
            const bool bigEndian = (asbd.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
            std::uint32_t raw = 0;
            for (unsigned i = 0; i < bytesPerSample; ++i)
                raw |= std::uint32_t(p[bigEndian ? bytesPerSample - 1 - i : i]) << (8 * i);
            const unsigned shift = 32 - 8 * bytesPerSample;
            out.push_back(double(std::int32_t(raw << shift) >> shift));
        }
    }
}

// Decodes from the current position to the end in requests of `chunk` frames.
inline std::vector<double> DecodeAll(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk = 4096)
{
    std::vector<double> out;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder.processingFormat(), chunk);
    if (!buffer) {
        ADD_FAILURE() << "no buffer for the processing format";
        return out;
    }
    for (;;) {
        foundation::NSErrorPtr error;
        if (!decoder.decodeIntoBuffer(*buffer, chunk, &error)) {
            ADD_FAILURE() << "decoding failed";
            return out;
        }
        if (buffer->frameLength() == 0)
            return out;
        AppendSamples(*buffer, out);
    }
}

} // namespace audio_fixtures
