#pragma once

// Shorten fixtures built with ShortenWriter, and decoding through KMRShortenDecoder into plain
// per-channel sample values.

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/shorten/KMRShortenDecoder.h"
#include "tests/engine/decoding/TemporaryFile.h"
#include "tests/engine/shorten/ShortenWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace shorten_fixture {

using Channels = std::vector<std::vector<int32_t>>;

enum class HeaderKind { wave, aiff, aifc };

// The sample range of a file type.
inline void RangeOf(uint32_t fileType, int32_t &low, int32_t &high) {
    switch (fileType) {
    case 1: low = -128, high = 127; break;
    case 2: low = 0, high = 255; break;
    case 4:
    case 6: low = 0, high = 65535; break;
    default: low = -32768, high = 32767; break;
    }
}

inline uint16_t BitsOf(uint32_t fileType) {
    return fileType <= 2 ? 8 : 16;
}

// A deterministic signal in the file type's range: a tone per channel with noise, touching both
// ends of the range now and then.
inline Channels Signal(uint32_t fileType, uint32_t channels, size_t frames, uint32_t seed = 1) {
    int32_t low, high;
    RangeOf(fileType, low, high);
    const double centre = (double(low) + double(high)) / 2, amplitude = (double(high) - double(low)) * 0.4;
    Channels out(channels, std::vector<int32_t>(frames));
    uint32_t x = 0x9E3779B9u * seed;
    for (uint32_t c = 0; c < channels; ++c) {
        for (size_t i = 0; i < frames; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            const double noise = (double(x % 2001) - 1000) / 1000 * amplitude * 0.05;
            double v = centre + amplitude * std::sin(double(i) * (0.01 + 0.007 * c)) + noise;
            if (i % 997 == 5)
                v = c % 2 ? low : high;
            out[c][i] = std::clamp(int32_t(std::lround(v)), low, high);
        }
    }
    return out;
}

inline Bytes EmbeddedHeader(HeaderKind kind, uint32_t fileType, uint32_t channels, uint32_t frames,
                            uint32_t sampleRate = 44100) {
    const uint16_t bits = BitsOf(fileType);
    if (kind == HeaderKind::wave) {
        WaveOptions o;
        o.channels = uint16_t(channels);
        o.bitsPerSample = bits;
        o.sampleRate = sampleRate;
        o.dataSize = frames * channels * (bits / 8u);
        return WaveHeader(o);
    }
    AiffOptions o;
    o.aifc = kind == HeaderKind::aifc;
    o.channels = uint16_t(channels);
    o.frames = frames;
    o.bitsPerSample = bits;
    o.sampleRate = sampleRate;
    return AiffHeader(o);
}

// What a stream decodes to: per channel, the samples written.
struct Stream {
    Bytes file;
    Channels samples;
    std::vector<SeekEntry> entries;
    Bytes separateTable;
};

// A stream that uses every command: the difference orders 0 to 3, the zero block, linear
// prediction, a verbatim section, a bit shift and a final shorter block; with seek points at
// every block boundary.
inline Stream EveryCommand(uint32_t fileType, uint32_t channels, HeaderKind kind, bool inFileTable = false,
                           uint8_t version = 2) {
    constexpr uint32_t kBlock = 256;
    const size_t blocks = 12;
    const uint32_t lastBlock = 100;
    const size_t frames = kBlock * blocks + lastBlock;
    Channels signal = Signal(fileType, channels, frames);
    // Block 4 is silent for the zero-block command. Blocks 8 and 9 use a bit shift of 2.
    for (auto &channel : signal) {
        std::fill(channel.begin() + 4 * kBlock, channel.begin() + 5 * kBlock, 0);
        for (size_t i = 8 * kBlock; i < 10 * kBlock; ++i)
            channel[i] = (channel[i] >> 2) * 4;
    }

    StreamOptions o;
    o.version = version;
    o.fileType = fileType;
    o.channels = channels;
    o.blockSize = kBlock;
    o.maxLPC = 3;
    o.mean = 4;
    o.embeddedHeader = EmbeddedHeader(kind, fileType, channels, uint32_t(frames));
    ShortenWriter w(o);
    const Predictor order[] = {Predictor::diff0, Predictor::diff1, Predictor::diff2, Predictor::diff3,
                               Predictor::zero,  Predictor::qlpc,  Predictor::diff2, Predictor::qlpc,
                               Predictor::diff1, Predictor::diff3, Predictor::diff0, Predictor::qlpc};
    for (size_t b = 0; b < blocks; ++b) {
        w.MarkSeekPoint();
        if (b == 8)
            w.BitShift(2);
        if (b == 10)
            w.BitShift(0);
        if (b == 6)
            w.Verbatim({1, 2, 3, 4, 5});
        const std::vector<int32_t> coefficients =
            b == 5 ? std::vector<int32_t>{64, -32} : std::vector<int32_t>{96, -96, 32};
        w.Block(signal, order[b], order[b] == Predictor::qlpc ? coefficients : std::vector<int32_t>{}, b * kBlock);
    }
    w.MarkSeekPoint();
    w.BlockSize(lastBlock);
    w.Block(signal, Predictor::diff2, {}, blocks * kBlock);
    w.Quit();
    Stream s;
    s.file = w.Finish(inFileTable);
    s.samples = signal;
    s.entries = w.entries();
    s.separateTable = w.SeparateTable();
    return s;
}

inline std::shared_ptr<KMRAudioDecoder> DecoderFor(const Bytes &bytes) {
    auto source = KMRInputSource::inputSourceWithBytes(bytes.data(), int64_t(bytes.size()));
    return KMRAudioDecoder::initWithInputSource(source, KMRAudioDecoderNameShorten);
}

// The samples of a buffer's first `frames` frames, per channel, appended to `out`.
inline void AppendFrames(const avfaudio::AVAudioPCMBuffer &buffer, Channels &out) {
    const AudioStreamBasicDescription &asbd = *buffer.format()->streamDescription();
    const bool isSigned = asbd.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    out.resize(asbd.mChannelsPerFrame);
    for (UInt32 c = 0; c < asbd.mChannelsPerFrame; ++c) {
        const void *data = buffer.audioBufferList()->mBuffers[c].mData;
        for (UInt32 i = 0; i < buffer.frameLength(); ++i) {
            int32_t v;
            if (asbd.mBitsPerChannel == 8)
                v = isSigned ? static_cast<const int8_t *>(data)[i] : static_cast<const uint8_t *>(data)[i];
            else
                v = isSigned ? static_cast<const int16_t *>(data)[i] : static_cast<const uint16_t *>(data)[i];
            out[c].push_back(v);
        }
    }
}

// Decodes to the end in requests of `chunk` frames; stops with a test failure on an error.
inline Channels DecodeAll(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk = 1000) {
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder.processingFormat(), chunk);
    Channels out;
    for (;;) {
        foundation::NSErrorPtr error;
        if (!decoder.decodeIntoBuffer(*buffer, chunk, &error)) {
            ADD_FAILURE() << "decoding failed: " << (error ? error->description() : "no error");
            break;
        }
        if (buffer->frameLength() == 0)
            break;
        AppendFrames(*buffer, out);
    }
    return out;
}

} // namespace shorten_fixture
