/*
 * Provides the Monkey's Audio test fixtures: an in-memory implementation of the compressor's I/O
 * interface, repeatable test signals in four shapes, a helper that runs the whole StartEx,
 * AddData, Finish sequence into memory, and a decode through the ffmpeg command line. MakeSignal
 * and Compress feed the compressor. DecodeWithFFmpeg reads the saved result back as right-aligned
 * integers, so it compares directly with the signal that went in.
 */
#pragma once

// Monkey's Audio fixtures: our compressor writing to memory, the signals that stress it, and
// FFmpeg's decoder as the independent check of what it wrote.

#include "engine/codecs/ape/IAPECompress.h"
#include "tests/support/AudioFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ape_fixtures {

// A growing byte store in memory.
class MemoryIO final : public APE::IAPEIO {
public:
    // The whole stream written so far. Write grows it as needed.
    std::vector<std::uint8_t> bytes;
    // The next byte to read or write. Seek may move it past the end, and a later Write fills the
    // gap with zeros.
    std::size_t position = 0;

    // Only in-memory use is supported: opening, creating, deleting or truncating by name all fail.
    int Open(const wchar_t *, bool) override { return APE::ERROR_INVALID_INPUT_FILE; }
    int Close() override { return APE::ERROR_SUCCESS; }
    int Read(void *buffer, unsigned int count, unsigned int *read) override {
        // Clamps the read to the bytes left after position. A read at or past the end copies
        // nothing and reports 0 bytes with success.
        const std::size_t n = std::min<std::size_t>(count, bytes.size() - std::min(position, bytes.size()));
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        *read = static_cast<unsigned int>(n);
        return APE::ERROR_SUCCESS;
    }
    int Write(const void *buffer, unsigned int count, unsigned int *written) override {
        // Overwrites in place, and extends the vector only where the write runs past its end.
        if (bytes.size() < position + count)
            bytes.resize(position + count);
        std::memcpy(bytes.data() + position, buffer, count);
        position += count;
        *written = count;
        return APE::ERROR_SUCCESS;
    }
    int Seek(std::int64_t offset, APE::SeekMethod method) override {
        // Offsets count from the current position, from the end, or otherwise from the start. For
        // a 100-byte store, Seek(-6, SeekFileEnd) lands on 94.
        const std::int64_t base = method == APE::SeekFileCurrent ? std::int64_t(position)
                                  : method == APE::SeekFileEnd   ? std::int64_t(bytes.size())
                                                                 : 0;
        // A target before byte 0 is refused, and the position stays where it was.
        if (base + offset < 0)
            return APE::ERROR_IO_READ;
        position = std::size_t(base + offset);
        return APE::ERROR_SUCCESS;
    }
    int Create(const wchar_t *) override { return APE::ERROR_IO_WRITE; }
    int Delete() override { return APE::ERROR_IO_WRITE; }
    int SetEOF() override { return APE::ERROR_IO_WRITE; }
    // No direct buffer is offered, so callers must go through Read and Write.
    unsigned char *GetBuffer(int *) override { return nullptr; }
    std::int64_t GetPosition() override { return std::int64_t(position); }
    std::int64_t GetSize() override { return std::int64_t(bytes.size()); }
    int GetName(wchar_t *) override { return APE::ERROR_SUCCESS; }
};

enum class Shape { chord, silence, noise, square };

inline const char *Describe(Shape shape) {
    switch (shape) {
    case Shape::chord: return "chord";
    case Shape::silence: return "silence";
    case Shape::noise: return "noise";
    case Shape::square: return "square";
    }
    return "";
}

// Interleaved right-aligned samples: a chord with peaks at both extremes, digital silence, noise
// over the whole range, or a square wave between the two full-scale values.
inline std::vector<std::int32_t> MakeSignal(Shape shape, std::size_t frames, unsigned channels, unsigned bits) {
    // Chords come from the shared audio fixtures; the other shapes are built below.
    if (shape == Shape::chord)
        return audio_fixtures::Signal(frames, channels, bits, audio_fixtures::TonesWithPeaks{bits + channels});
    // Starts every sample at zero, which is all that silence needs.
    std::vector<std::int32_t> samples(frames * channels, 0);
    // Full-scale bounds for the width: 32767 and -32768 at 16 bits, 127 and -128 at 8.
    const std::int64_t maximum = (std::int64_t(1) << (bits - 1)) - 1;
    const std::int64_t minimum = -maximum - 1;
    // A fixed seed, so every run and every process produces the same noise.
    std::uint64_t state = 0x243F6A8885A308D3ull;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (shape == Shape::noise) {
            // One 64-bit linear congruential step. The bits above 33 give a magnitude from 0 to
            // maximum and bit 20 gives the sign, so the noise spans -maximum to maximum.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            samples[i] = std::int32_t(std::int64_t(state >> 33) % (maximum + 1) * ((state >> 20) & 1 ? 1 : -1));
        } else if (shape == Shape::square) {
            // Every channel of a frame takes the same value, which switches every 37 frames:
            // frames 0 to 36 sit at minimum, 37 to 73 at maximum.
            samples[i] = std::int32_t((i / channels / 37) % 2 ? maximum : minimum);
        }
    }
    return samples;
}

// Compresses the samples (whose bytes go in as AddData takes them, in uneven pieces) into memory.
// Nothing, with the failing call's result in `result`, when the compressor refuses.
inline std::optional<std::vector<std::uint8_t>> Compress(const std::vector<std::int32_t> &samples, unsigned channels,
                                                         unsigned bits, int level, int *result = nullptr,
                                                         std::uint32_t sampleRate = 44100) {
    MemoryIO io;
    std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress());
    APE::WAVEFORMATEX format;
    // Each step runs only if all the ones before it succeeded, so r ends as the first failing
    // code.
    int r = APE::FillWaveFormatEx(&format, APE::WAVE_FORMAT_PCM, int(sampleRate), int(bits), int(channels));
    if (r == APE::ERROR_SUCCESS)
        r = compressor->StartEx(&io, &format, false, APE::MAX_AUDIO_BYTES_UNKNOWN, level);
    const foundation::Data pcm = audio_fixtures::RawPCM(samples, bits);
    // Piece sizes run 1, 20, 153, 1084, 7601, each one piece × 7 + 13. They cut across block
    // boundaries, so the compressor must join partial blocks.
    for (std::size_t done = 0, piece = 1; r == APE::ERROR_SUCCESS && done < pcm.size(); piece = piece * 7 + 13) {
        // The last piece is trimmed to what remains; empty samples make no AddData call at all.
        const std::size_t count = std::min(piece, pcm.size() - done);
        r = compressor->AddData(pcm.bytes() + done, std::int64_t(count));
        done += count;
    }
    if (r == APE::ERROR_SUCCESS)
        r = compressor->Finish(nullptr, 0, 0);
    if (result)
        *result = r;
    if (r != APE::ERROR_SUCCESS)
        return std::nullopt;
    // Moving the store's vector out avoids copying a whole compressed stream.
    return std::move(io.bytes);
}

// What FFmpeg's decoder makes of a file, with its checksum test on: the samples right-aligned, and
// whatever it wrote to its standard error.
struct FFmpegDecoding {
    std::optional<std::vector<std::int32_t>> samples;
    std::string errors;
};

inline FFmpegDecoding DecodeWithFFmpeg(const std::filesystem::path &file, unsigned bits) {
    // FFmpeg output format for each width: unsigned 8-bit, signed 16-bit little-endian, and for
    // any other width 32-bit little-endian, which carries 24-bit samples.
    const char *format = bits == 8 ? "u8" : bits == 16 ? "s16le" : "s32le";
    // Standard error goes to a file beside the input. It is read back even when the command fails.
    const std::filesystem::path errors = file.string() + ".stderr";
    const auto output =
        test_support::CommandOutput("ffmpeg -nostdin -v error -err_detect crccheck -i " + audio_fixtures::Quote(file) +
                                    " -f " + format + " -c:a pcm_" + format + " - 2>" + audio_fixtures::Quote(errors));
    FFmpegDecoding decoding;
    const std::vector<std::uint8_t> text = audio_fixtures::ReadFile(errors);
    decoding.errors.assign(text.begin(), text.end());
    // Without output, samples stays empty while errors keeps whatever FFmpeg reported.
    if (!output)
        return decoding;
    const unsigned width = bits == 8 ? 1 : bits == 16 ? 2 : 4;
    std::vector<std::int32_t> samples;
    // Trailing bytes short of a whole sample are ignored.
    for (std::size_t i = 0; i + width <= output->size(); i += width) {
        std::uint32_t raw = 0;
        for (unsigned b = 0; b < width; ++b)
            raw |= std::uint32_t((*output)[i + b]) << (8 * b);
        // 8-bit output is offset by 128, so 0x80 becomes 0. 16-bit output is sign-extended. 32-bit
        // words are shifted right by 8, so a 24-bit sample held in the top bits comes back
        // right-aligned, as MakeSignal made it.
        samples.push_back(bits == 8    ? std::int32_t(raw) - 128
                          : bits == 16 ? std::int32_t(std::int16_t(raw))
                                       : std::int32_t(raw) >> 8);
    }
    decoding.samples = std::move(samples);
    return decoding;
}

} // namespace ape_fixtures
