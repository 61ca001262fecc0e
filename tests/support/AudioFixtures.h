#pragma once

// Fixtures for decoder tests: deterministic test signals, WAVE and raw PCM files of them, the
// formats' own command-line tools to encode them, and helpers that decode a whole stream with one
// of our decoders for comparison.

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRInputSource.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/foundation/Data.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

namespace audio_fixtures {

// A chord of sines, a different pitch per channel, with a little deterministic noise so that the
// encoders have real work and no two channels are alike; peaks stay well below full scale.
struct Chord {
    double sampleRate = 44100;
};

// A different slow tone per channel with noise on top and a few full-scale samples of both signs,
// so that both extremes of the range are exercised; the seed varies the noise.
struct TonesWithPeaks {
    std::uint64_t seed = 1;
};

// Interleaved integer samples of `channels` channels at `bits` bits (8 to 32), right-aligned.
inline std::vector<std::int32_t> Signal(std::size_t frames, unsigned channels, unsigned bits,
                                        std::variant<Chord, TonesWithPeaks> shape = Chord{}) {
    std::vector<std::int32_t> samples(frames * channels);
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
    const auto maximum = static_cast<std::int64_t>(full) - 1;
    const auto minimum = -static_cast<std::int64_t>(full);
    if (const auto *chord = std::get_if<Chord>(&shape)) {
        const double peak = full * 0.45;
        std::uint32_t noise = 0x12345678u;
        for (std::size_t i = 0; i < frames; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double t = static_cast<double>(i) / chord->sampleRate;
                const double value = std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) * 0.7 +
                                     std::sin(2 * M_PI * (3000.0 + 500.0 * c) * t) * 0.2 +
                                     (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
                const auto sample = static_cast<std::int64_t>(std::lround(value * peak));
                samples[i * channels + c] = static_cast<std::int32_t>(std::clamp(sample, minimum, maximum));
            }
        }
        return samples;
    }
    std::uint64_t state = std::get<TonesWithPeaks>(shape).seed * 0x9E3779B97F4A7C15ull + 1;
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

inline void PutLE(std::vector<std::uint8_t> &out, std::uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A canonical WAVE file (WAVE_FORMAT_PCM, no channel mask) of right-aligned integer samples, each
// in (bits + 7) / 8 bytes; 8-bit samples are stored unsigned as WAVE requires. With a channel mask,
// a WAVE_FORMAT_EXTENSIBLE file that names its speakers, as the tools need for more than two channels.
inline std::vector<std::uint8_t> WAVEFile(const std::vector<std::int32_t> &samples, unsigned channels, unsigned bits,
                                          std::uint32_t rate, std::optional<std::uint32_t> channelMask = std::nullopt) {
    const unsigned bytes = (bits + 7) / 8;
    const std::uint64_t dataSize = samples.size() * bytes;
    const unsigned formatSize = channelMask ? 40 : 16;
    std::vector<std::uint8_t> file;
    auto tag = [&](const char *text) { file.insert(file.end(), text, text + 4); };
    tag("RIFF");
    PutLE(file, 20 + formatSize + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    PutLE(file, formatSize, 4);
    PutLE(file, channelMask ? 0xFFFE : 1, 2);
    PutLE(file, channels, 2);
    PutLE(file, rate, 4);
    PutLE(file, std::uint64_t(rate) * channels * bytes, 4);
    PutLE(file, channels * bytes, 2);
    PutLE(file, channelMask ? bytes * 8 : bits, 2);
    if (channelMask) {
        PutLE(file, 22, 2);
        PutLE(file, bits, 2);
        PutLE(file, *channelMask, 4);
        // KSDATAFORMAT_SUBTYPE_PCM.
        const std::uint8_t pcm[] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        file.insert(file.end(), std::begin(pcm), std::end(pcm));
    }
    tag("data");
    PutLE(file, dataSize, 4);
    for (std::int32_t sample : samples)
        PutLE(file, bytes == 1 ? std::uint64_t(sample + 128) : std::uint64_t(std::uint32_t(sample)), bytes);
    return file;
}

// The samples as raw little-endian PCM of (bits + 7) / 8 bytes each, signed.
inline foundation::Data RawPCM(const std::vector<std::int32_t> &samples, unsigned bits) {
    const unsigned bytes = (bits + 7) / 8;
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * bytes);
    for (std::int32_t sample : samples)
        PutLE(out, std::uint32_t(sample), bytes);
    return foundation::Data(std::move(out));
}

// Raw little-endian PCM of (bits + 7) / 8 bytes per sample read back, signed.
inline std::vector<std::int32_t> ReadRawPCM(const foundation::Data &data, unsigned bits) {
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

inline void WriteFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs a shell command with all its output discarded; whether it succeeded.
inline bool RunTool(const std::string &command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Quote(const std::filesystem::path &path) {
    return test_support::ShellQuote(path.string());
}

// The file a format's tool makes of the WAVE: the command, with IN and OUT standing for the WAVE
// (written into the directory as source.wav) and for the file named, run; what it wrote.
inline foundation::Data MadeByTool(TemporaryDirectory &directory, const foundation::Data &wave, std::string command,
                                   const std::string &file) {
    directory.write("source.wav", wave);
    command.replace(command.find("IN"), 2, Quote(directory.pathFor("source.wav")));
    command.replace(command.find("OUT"), 3, Quote(directory.pathFor(file)));
    EXPECT_TRUE(RunTool(command)) << command;
    return directory.read(file);
}

// A decoder for the file chosen as format selection does, opened.
inline std::shared_ptr<KMRAudioDecoder> OpenDecoder(const foundation::URL &url) {
    foundation::NSErrorPtr error;
    auto decoder = KMRAudioDecoder::initWithURL(url, &error);
    if (!decoder) {
        ADD_FAILURE() << "no decoder for " << url.path() << ": " << (error ? error->localizedDescription() : "");
        return nullptr;
    }
    if (!decoder->open(&error)) {
        ADD_FAILURE() << "cannot open " << url.path() << ": " << (error ? error->localizedDescription() : "");
        return nullptr;
    }
    return decoder;
}

inline std::shared_ptr<KMRAudioDecoder> OpenDecoder(const std::filesystem::path &path) {
    return OpenDecoder(foundation::URL::fileURL(path.string()));
}

// One way of naming a file to format selection: by its extension, by its content, or by a MIME type.
struct SelectionCase {
    const char *file;
    bool detectContent;
    std::optional<std::string> mimeType;
};

// Format selection gives a decoder of exactly this class for each of the files in the directory.
template <typename Decoder>
void ExpectChosen(const TemporaryDirectory &directory, std::initializer_list<SelectionCase> cases) {
    for (const SelectionCase &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.detectContent ? " by content" : "") +
                     (c.mimeType ? " as " + *c.mimeType : ""));
        foundation::NSErrorPtr error;
        auto decoder = KMRAudioDecoder::initWithURL(directory.url(c.file), c.detectContent, c.mimeType, &error);
        ASSERT_NE(decoder, nullptr) << (error ? error->localizedDescription() : "");
        EXPECT_EQ(typeid(*decoder), typeid(Decoder));
    }
}

// Calls `each` with every buffer the decoder fills from the current position to the end, in
// requests of `chunk` frames; a decode error fails the test.
template <typename Each>
void DecodeBuffers(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk, Each each) {
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder.processingFormat(), chunk);
    if (!buffer) {
        ADD_FAILURE() << "no buffer for the processing format";
        return;
    }
    for (;;) {
        foundation::NSErrorPtr error;
        if (!decoder.decodeIntoBuffer(*buffer, chunk, &error)) {
            ADD_FAILURE() << "decode failed: " << (error ? error->localizedDescription() : "");
            return;
        }
        if (buffer->frameLength() == 0)
            return;
        each(*buffer);
    }
}

// The decoded stream of one of our decoders, channel by channel, as the processing format's
// sample words (integers or float bit patterns widened to 64 bits).
template <typename Sample>
struct Decoded {
    std::vector<std::vector<Sample>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Decodes to the end into channels of the processing format's sample type (std::int32_t, float,
// std::int16_t...).
template <typename Sample>
Decoded<Sample> DecodeToEnd(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk = 4096) {
    const unsigned channels = decoder.processingFormat()->channelCount();
    const bool interleaved = decoder.processingFormat()->isInterleaved();
    Decoded<Sample> decoded;
    decoded.channels.resize(channels);
    DecodeBuffers(decoder, chunk, [&](const avfaudio::AVAudioPCMBuffer &buffer) {
        const AudioBufferList &list = *buffer.audioBufferList();
        for (unsigned c = 0; c < channels; ++c) {
            const auto *data = static_cast<const Sample *>(list.mBuffers[interleaved ? 0 : c].mData);
            for (std::size_t i = 0; i < buffer.frameLength(); ++i)
                decoded.channels[c].push_back(data[interleaved ? i * channels + c : i]);
        }
    });
    return decoded;
}

// The frames of a PCM buffer as interleaved values: integer samples as the signed value of their
// container (16, 24 or 32 bits, either byte order), float samples as they are.
inline void AppendSamples(const avfaudio::AVAudioPCMBuffer &buffer, std::vector<double> &out) {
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

// Decodes to the end into interleaved values, as AppendSamples gives them.
inline std::vector<double> DecodeAll(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk = 4096) {
    std::vector<double> out;
    DecodeBuffers(decoder, chunk, [&](const avfaudio::AVAudioPCMBuffer &buffer) { AppendSamples(buffer, out); });
    return out;
}

// A frame beyond the end cannot be reached: the seek fails with a seek error.
inline void ExpectSeekBeyondEndFails(KMRPCMDecoding &decoder) {
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder.seekToFrame(decoder.frameLength() + 1000, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::seekError));
}

// The interleaved source samples of one channel, shifted left by `shift` bits.
inline std::vector<std::int32_t> Channel(const std::vector<std::int32_t> &samples, unsigned channels, unsigned channel,
                                         unsigned shift = 0) {
    std::vector<std::int32_t> result;
    result.reserve(samples.size() / channels);
    for (std::size_t i = channel; i < samples.size(); i += channels)
        result.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) << shift));
    return result;
}
// An input source that passes everything to another one; the failing sources below change one call.
class ForwardingInputSource : public KMRInputSource {
public:
    explicit ForwardingInputSource(std::shared_ptr<KMRInputSource> inner)
        : KMRInputSource(inner->url()), inner_(std::move(inner)) {}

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
        return inner_->seekToOffset(offset, error);
    }
    bool atEOF() const override { return inner_->atEOF(); }

private:
    std::shared_ptr<KMRInputSource> inner_;
};

// An input source whose seeks can be made to fail.
class FailingSeekInputSource final : public ForwardingInputSource {
public:
    using ForwardingInputSource::ForwardingInputSource;

    bool failSeeks = false;

    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) override {
        if (failSeeks) {
            if (error)
                *error = posixErrorWithCode(EIO);
            return false;
        }
        return ForwardingInputSource::seekToOffset(offset, error);
    }
};

// An input source whose n-th read (counting from 1) fails with EIO and moves nothing, as a bad
// sector or a network share fails one; the reads after it succeed again. With 0 no read fails, and
// the reads are only counted.
class FailingReadInputSource final : public ForwardingInputSource {
public:
    FailingReadInputSource(std::shared_ptr<KMRInputSource> inner, std::int64_t failingRead)
        : ForwardingInputSource(std::move(inner)), failingRead_(failingRead) {}

    std::int64_t reads() const { return reads_; }
    bool failed() const { return failingRead_ != 0 && reads_ >= failingRead_; }

    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) override {
        if (++reads_ == failingRead_) {
            if (error)
                *error = posixErrorWithCode(EIO);
            return false;
        }
        return ForwardingInputSource::readBytes(buffer, length, bytesRead, error);
    }

private:
    std::int64_t failingRead_;
    std::int64_t reads_ = 0;
};

// Whether the error is the one FailingReadInputSource gives.
inline bool IsFailedReadError(const foundation::NSErrorPtr &error) {
    return error && error->domain() == foundation::NSPOSIXErrorDomain && error->code() == EIO;
}

// How one run of the corruption pass drives the decoder once it has opened the bytes.
struct CorruptionRun {
    enum class Seek {
        toMiddleAfterFirstChunk, // when the length is known
        toStartFrame,            // before the first decode
        toStartFrameWithinLength,
        never,
    };
    Seek seek = Seek::toMiddleAfterFirstChunk;
    avfaudio::AVAudioFramePosition startFrame = 0;
    avfaudio::AVAudioFrameCount chunk = 4096;
};

// After a decoder failed: more reads and seeks, as a caller that kept it might make. Their answers do
// not matter; they must not crash, whatever state the failure left the library in.
inline void UseAfterFailure(KMRAudioDecoder &decoder, avfaudio::AVAudioPCMBuffer &buffer,
                            avfaudio::AVAudioFrameCount chunk) {
    for (int call = 0; call < 2; ++call) {
        decoder.decodeIntoBuffer(buffer, chunk);
        decoder.seekToFrame(call == 0 ? 0 : std::max<avfaudio::AVAudioFramePosition>(0, decoder.frameLength() / 2));
        decoder.decodeIntoBuffer(buffer, chunk);
    }
}

// One run of the corruption pass: the decoder of the class named opens the bytes, seeks as the run
// says and decodes to the end; a decoder that fails is used again (UseAfterFailure).
inline corruption::Outcome DecodeCorrupted(KMRAudioDecoderName decoderName, const std::vector<std::uint8_t> &bytes,
                                           const CorruptionRun &run = {}) {
    static const std::uint8_t nothing = 0;
    auto source = KMRInputSource::inputSourceWithBytes(bytes.empty() ? &nothing : bytes.data(),
                                                       static_cast<std::int64_t>(bytes.size()));
    if (!source)
        return corruption::Outcome::error;
    auto decoder = KMRAudioDecoder::initWithInputSource(source, decoderName);
    if (!decoder || !decoder->open())
        return corruption::Outcome::error;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), run.chunk);
    if (!buffer)
        return corruption::Outcome::error;
    const auto failed = [&] {
        UseAfterFailure(*decoder, *buffer, run.chunk);
        return corruption::Outcome::error;
    };
    using Seek = CorruptionRun::Seek;
    if (run.seek == Seek::toStartFrame && !decoder->seekToFrame(run.startFrame))
        return failed();
    if (run.seek == Seek::toStartFrameWithinLength) {
        const avfaudio::AVAudioFramePosition length =
            std::max<avfaudio::AVAudioFramePosition>(0, decoder->frameLength());
        if (!decoder->seekToFrame(std::min(run.startFrame, length)))
            return failed();
    }
    for (std::size_t calls = 0; calls < corruption::kDecodeCallLimit; ++calls) {
        if (run.seek == Seek::toMiddleAfterFirstChunk && calls == 1 && decoder->frameLength() > 0 &&
            !decoder->seekToFrame(decoder->frameLength() / 2))
            return failed();
        if (!decoder->decodeIntoBuffer(*buffer, run.chunk))
            return failed();
        if (buffer->frameLength() == 0)
            return corruption::Outcome::decoded;
    }
    return corruption::Outcome::runaway;
}

} // namespace audio_fixtures
