#pragma once

// Fixtures for decoder tests: a deterministic test signal, WAVE files of it, the formats' own
// command-line tools to encode them, and helpers that decode a whole stream with one of our
// decoders for comparison.

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRInputSource.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace audio_fixtures {

// Interleaved integer samples of `channels` channels at `bits` bits (8 to 32), right-aligned: a
// chord of sines, a different pitch per channel, with a little deterministic noise so that the
// encoders have real work and no two channels are alike.
inline std::vector<std::int32_t> Signal(std::size_t frames, unsigned channels, unsigned bits, double rate = 44100)
{
    std::vector<std::int32_t> samples(frames * channels);
    const double peak = std::ldexp(1.0, static_cast<int>(bits) - 1) * 0.45;
    const auto highest = static_cast<std::int64_t>(std::ldexp(1.0, static_cast<int>(bits) - 1)) - 1;
    std::uint32_t noise = 0x12345678u;
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / rate;
            const double value = std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) * 0.7 +
                                 std::sin(2 * M_PI * (3000.0 + 500.0 * c) * t) * 0.2 +
                                 (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
            auto sample = static_cast<std::int64_t>(std::lround(value * peak));
            sample = std::clamp<std::int64_t>(sample, -highest - 1, highest);
            samples[i * channels + c] = static_cast<std::int32_t>(sample);
        }
    }
    return samples;
}

// A canonical WAVE file (WAVE_FORMAT_PCM, no channel mask) of right-aligned integer samples; 8-bit
// samples are stored unsigned as WAVE requires.
inline std::vector<std::uint8_t> WAVEFile(const std::vector<std::int32_t> &samples, unsigned channels, unsigned bits,
                                          std::uint32_t rate)
{
    const unsigned bytesPerSample = (bits + 7) / 8;
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * bytesPerSample);
    std::vector<std::uint8_t> file;
    auto put = [&](std::uint64_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char *text) { file.insert(file.end(), text, text + 4); };
    tag("RIFF");
    put(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bytesPerSample, 4);
    put(channels * bytesPerSample, 2);
    put(bits, 2);
    tag("data");
    put(dataSize, 4);
    for (std::int32_t sample : samples) {
        if (bits == 8)
            put(static_cast<std::uint8_t>(sample + 128), 1);
        else
            put(static_cast<std::uint32_t>(sample), bytesPerSample);
    }
    return file;
}

inline void WriteFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs a shell command quietly; whether it succeeded.
inline bool RunTool(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the current test when a tool that makes its fixtures is not installed.
#define SKIP_WITHOUT_TOOL(tool)                                                                               \
    do {                                                                                                      \
        if (!test_support::ToolAvailable(tool))                                                               \
            GTEST_SKIP() << "The command-line tool \"" << (tool) << "\" is not installed; it makes the fixtures " \
                                                                     "of this test (scripts/bootstrap installs it)."; \
    } while (0)

inline std::string Quote(const std::filesystem::path &path) { return test_support::ShellQuote(path.string()); }

// A decoder for the file chosen as format selection does, opened.
inline std::shared_ptr<KMRAudioDecoder> OpenDecoder(const std::filesystem::path &path)
{
    foundation::NSErrorPtr error;
    auto decoder = KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), &error);
    if (!decoder) {
        ADD_FAILURE() << "no decoder for " << path << ": " << (error ? error->localizedDescription() : "");
        return nullptr;
    }
    if (!decoder->open(&error)) {
        ADD_FAILURE() << "cannot open " << path << ": " << (error ? error->localizedDescription() : "");
        return nullptr;
    }
    return decoder;
}

// The decoded stream of one of our decoders, channel by channel, as the processing format's
// sample words (integers or float bit patterns widened to 64 bits).
template <typename Sample>
struct Decoded {
    std::vector<std::vector<Sample>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Decodes from the current position to the end in calls of `chunk` frames; a decode error fails
// the test. Sample is the processing format's sample type (std::int32_t, float, std::int16_t...).
template <typename Sample>
Decoded<Sample> DecodeToEnd(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk = 4096)
{
    auto format = decoder.processingFormat();
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(format, chunk);
    const unsigned channels = format->channelCount();
    const bool interleaved = format->isInterleaved();
    Decoded<Sample> decoded;
    decoded.channels.resize(channels);
    for (;;) {
        foundation::NSErrorPtr error;
        if (!decoder.decodeIntoBuffer(*buffer, chunk, &error)) {
            ADD_FAILURE() << "decode failed: " << (error ? error->localizedDescription() : "");
            break;
        }
        if (buffer->frameLength() == 0)
            break;
        const AudioBufferList &list = *buffer->audioBufferList();
        for (unsigned c = 0; c < channels; ++c) {
            const auto *data = static_cast<const Sample *>(list.mBuffers[interleaved ? 0 : c].mData);
            for (std::size_t i = 0; i < buffer->frameLength(); ++i)
                decoded.channels[c].push_back(data[interleaved ? i * channels + c : i]);
        }
    }
    return decoded;
}

// The interleaved source samples of one channel, shifted left by `shift` bits.
inline std::vector<std::int32_t> Channel(const std::vector<std::int32_t> &samples, unsigned channels, unsigned channel,
                                         unsigned shift = 0)
{
    std::vector<std::int32_t> result;
    result.reserve(samples.size() / channels);
    for (std::size_t i = channel; i < samples.size(); i += channels)
        result.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) << shift));
    return result;
}

// An input source that passes everything to another one, and whose seeks can be made to fail.
class FailingSeekInputSource final : public KMRInputSource {
public:
    explicit FailingSeekInputSource(std::shared_ptr<KMRInputSource> inner)
        : KMRInputSource(inner->url()), inner_(std::move(inner)) {}

    bool failSeeks = false;

    bool open(foundation::NSErrorPtr *error) override { return inner_->open(error); }
    bool close(foundation::NSErrorPtr *error) override { return inner_->close(error); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) override {
        return inner_->readBytes(buffer, length, bytesRead, error);
    }
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const override {
        return inner_->getOffset(offset, error);
    }
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const override {
        return inner_->getLength(length, error);
    }
    bool supportsSeeking() const override { return inner_->supportsSeeking(); }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) override {
        if (failSeeks) {
            if (error)
                *error = posixErrorWithCode(EIO);
            return false;
        }
        return inner_->seekToOffset(offset, error);
    }
    bool atEOF() const override { return inner_->atEOF(); }

private:
    std::shared_ptr<KMRInputSource> inner_;
};

// One run of the corruption pass: the decoder of the class named opens the bytes, decodes a chunk,
// seeks to the middle when the length is known and decodes to the end.
inline corruption::Outcome DecodeCorrupted(KMRAudioDecoderName decoderName, const std::vector<std::uint8_t> &bytes)
{
    static const std::uint8_t nothing = 0;
    auto source = KMRInputSource::inputSourceWithBytes(bytes.empty() ? &nothing : bytes.data(),
                                                       static_cast<std::int64_t>(bytes.size()));
    if (!source)
        return corruption::Outcome::error;
    auto decoder = KMRAudioDecoder::initWithInputSource(source, decoderName);
    if (!decoder || !decoder->open())
        return corruption::Outcome::error;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    if (!buffer)
        return corruption::Outcome::error;
    for (std::size_t calls = 0; calls < corruption::kDecodeCallLimit; ++calls) {
        if (calls == 1 && decoder->frameLength() > 0 && !decoder->seekToFrame(decoder->frameLength() / 2))
            return corruption::Outcome::error;
        if (!decoder->decodeIntoBuffer(*buffer, buffer->frameCapacity()))
            return corruption::Outcome::error;
        if (buffer->frameLength() == 0)
            return corruption::Outcome::decoded;
    }
    return corruption::Outcome::runaway;
}

} // namespace audio_fixtures
