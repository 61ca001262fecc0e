#pragma once

// A small Shorten encoder for tests and benchmarks: it writes the stream header with a verbatim
// WAVE or AIFF header, every command kind (differences 0 to 3, zero, linear prediction, block
// size, bit shift, verbatim, end) with Rice-coded residuals, and seek tables inside the file or
// as a separate ".skt" file. It keeps its own copy of the decoder's state (history, running means,
// block size, bit shift) to compute residuals, and records seek points at block boundaries.

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace shorten_fixture {

using Bytes = std::vector<uint8_t>;

inline void PutLE16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void PutLE32(Bytes &b, uint32_t v) {
    PutLE16(b, v & 0xFFFF);
    PutLE16(b, v >> 16);
}
inline void PutBE16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void PutBE32(Bytes &b, uint32_t v) {
    PutBE16(b, v >> 16);
    PutBE16(b, v & 0xFFFF);
}
inline void PutTag(Bytes &b, const char *tag) {
    b.insert(b.end(), tag, tag + 4);
}

struct WaveOptions {
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t formatTag = 1;
    uint32_t dataSize = 0;
    uint32_t extraFmtBytes = 0; // an 18-byte 'fmt ' chunk has 2
    bool listChunk = false;     // a 'LIST' chunk before 'data'
    bool dataChunk = true;
    uint32_t padTo = 0; // a 'JUNK' chunk makes the header at least this long
};

// The first bytes of a WAVE file up to and including the 'data' chunk header.
inline Bytes WaveHeader(const WaveOptions &o) {
    Bytes b;
    PutTag(b, "RIFF");
    PutLE32(b, 0);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutLE32(b, 16 + o.extraFmtBytes);
    PutLE16(b, o.formatTag);
    PutLE16(b, o.channels);
    PutLE32(b, o.sampleRate);
    const uint32_t blockAlign = o.channels * ((o.bitsPerSample + 7u) / 8u);
    PutLE32(b, o.sampleRate * blockAlign);
    PutLE16(b, blockAlign);
    PutLE16(b, o.bitsPerSample);
    b.insert(b.end(), o.extraFmtBytes, 0);
    if (o.listChunk) {
        PutTag(b, "LIST");
        PutLE32(b, 5);
        b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
    }
    if (o.padTo > b.size() + 8 + (o.dataChunk ? 8 : 0)) {
        const uint32_t pad = o.padTo - uint32_t(b.size()) - 8 - (o.dataChunk ? 8 : 0);
        PutTag(b, "JUNK");
        PutLE32(b, pad);
        b.insert(b.end(), pad, 0);
    }
    if (o.dataChunk) {
        PutTag(b, "data");
        PutLE32(b, o.dataSize);
    }
    const uint32_t riffSize = uint32_t(b.size()) - 8 + o.dataSize;
    for (int k = 0; k < 4; ++k)
        b[size_t(4 + k)] = uint8_t(riffSize >> (8 * k));
    return b;
}

// An 80-bit extended float of an integer rate.
inline void PutExtended(Bytes &b, double rate) {
    int exponent = 0;
    double m = rate;
    while (m >= 2.0) {
        m /= 2;
        ++exponent;
    }
    while (m < 1.0 && m > 0) {
        m *= 2;
        --exponent;
    }
    PutBE16(b, uint32_t(16383 + exponent));
    const auto mantissa = uint64_t(m * 9223372036854775808.0); // m * 2^63
    PutBE32(b, uint32_t(mantissa >> 32));
    PutBE32(b, uint32_t(mantissa));
}

struct AiffOptions {
    bool aifc = false;
    uint16_t channels = 2;
    uint32_t frames = 0;
    uint16_t bitsPerSample = 16;
    double sampleRate = 44100;
    const uint8_t *rawRate = nullptr; // 10 bytes in place of the computed extended float
};

// The first bytes of an AIFF or AIFF-C file up to and including the 'SSND' chunk's header.
inline Bytes AiffHeader(const AiffOptions &o) {
    Bytes b;
    PutTag(b, "FORM");
    PutBE32(b, 0);
    PutTag(b, o.aifc ? "AIFC" : "AIFF");
    if (o.aifc) {
        PutTag(b, "FVER");
        PutBE32(b, 4);
        PutBE32(b, 0xA2805140);
    }
    PutTag(b, "COMM");
    PutBE32(b, o.aifc ? 24 : 18);
    PutBE16(b, o.channels);
    PutBE32(b, o.frames);
    PutBE16(b, o.bitsPerSample);
    if (o.rawRate)
        b.insert(b.end(), o.rawRate, o.rawRate + 10);
    else
        PutExtended(b, o.sampleRate);
    if (o.aifc) {
        PutTag(b, "NONE");
        b.push_back(0);
        b.push_back(0);
    }
    PutTag(b, "SSND");
    const uint32_t dataBytes = o.frames * o.channels * ((o.bitsPerSample + 7u) / 8u);
    PutBE32(b, 8 + dataBytes);
    PutBE32(b, 0);
    PutBE32(b, 0);
    const uint32_t formSize = uint32_t(b.size()) - 8 + dataBytes;
    b[4] = uint8_t(formSize >> 24);
    b[5] = uint8_t(formSize >> 16);
    b[6] = uint8_t(formSize >> 8);
    b[7] = uint8_t(formSize);
    return b;
}

// Bits written most significant first into big-endian 32-bit words.
class BitWriter {
public:
    void PutBits(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i > 0; --i)
            PutBit((value >> (i - 1)) & 1);
    }
    void PutBit(uint32_t bit) {
        word_ = (word_ << 1) | bit;
        if (++used_ == 32) {
            PutBE32(bytes_, word_);
            word_ = 0;
            used_ = 0;
        }
    }
    // q = value >> n zero bits, a 1, then the low n bits; n may exceed 32 (leading zero bits).
    void PutRice(uint32_t value, uint64_t n) {
        const uint64_t q = n >= 32 ? 0 : value >> n;
        for (uint64_t i = 0; i < q; ++i)
            PutBit(0);
        PutBit(1);
        for (uint64_t i = n; i > 32; --i)
            PutBit(0);
        PutBits(n >= 32 ? value : value & ((1u << n) - 1), uint32_t(std::min<uint64_t>(n, 32)));
    }
    void PutSignedRice(int32_t v, uint64_t n) {
        const uint32_t u = (uint32_t(v) << 1) ^ uint32_t(v >> 31);
        PutRice(u, n + 1);
    }
    void PutHeaderValue(uint32_t v) {
        uint32_t k = 0;
        while (k < 32 && (v >> k) != 0)
            ++k;
        PutRice(k, 2);
        PutRice(v, k);
    }
    uint64_t BitPosition() const { return uint64_t(bytes_.size()) * 8 + used_; }
    // Pads the last word with zero bits.
    Bytes Finish() {
        while (used_ != 0)
            PutBit(0);
        return bytes_;
    }
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
    uint32_t word_ = 0;
    uint32_t used_ = 0;
};

enum class Predictor { diff0, diff1, diff2, diff3, zero, qlpc };

struct StreamOptions {
    uint8_t version = 2;
    uint32_t fileType = 5;
    uint32_t channels = 2;
    uint32_t blockSize = 256;
    uint32_t maxLPC = 0;
    uint32_t mean = 4;
    std::vector<uint32_t> skipValues;
    Bytes embeddedHeader;
};

struct SeekEntry {
    uint32_t frameNumber, dataStart, readOffset;
    uint16_t bytesAvailable, bufferPosition, bitsAvailable;
    uint32_t bitBuffer;
    uint16_t bitShift;
    std::array<int32_t, 6> history; // channel 0's last three samples, then channel 1's
    std::array<int32_t, 8> means;   // channel 0's four means, oldest first, then channel 1's

    void AppendTo(Bytes &b) const {
        PutLE32(b, frameNumber);
        PutLE32(b, dataStart);
        PutLE32(b, readOffset);
        PutLE16(b, bytesAvailable);
        PutLE16(b, bufferPosition);
        PutLE16(b, bitsAvailable);
        PutLE32(b, bitBuffer);
        PutLE16(b, bitShift);
        for (int32_t v : history)
            PutLE32(b, uint32_t(v));
        for (int32_t v : means)
            PutLE32(b, uint32_t(v));
    }
};

// Writes a Shorten stream command by command while mirroring the decoder's state.
class ShortenWriter {
public:
    explicit ShortenWriter(StreamOptions o) : o_(std::move(o)) {
        if (o_.channels == 0 || o_.channels > 8)
            throw std::invalid_argument("channels");
        wrap_ = std::max<uint32_t>(3, o_.maxLPC);
        meanCount_ = std::max<uint32_t>(1, o_.mean);
        blockSize_ = o_.blockSize;
        int32_t initial = (o_.fileType == 2) ? 128 : (o_.fileType == 4 || o_.fileType == 6) ? 32768 : 0;
        history_.assign(o_.channels, std::vector<int32_t>(wrap_, 0));
        means_.assign(o_.channels, std::vector<int32_t>(meanCount_, initial));
        bits_.PutHeaderValue(o_.fileType);
        bits_.PutHeaderValue(o_.channels);
        bits_.PutHeaderValue(o_.blockSize);
        bits_.PutHeaderValue(o_.maxLPC);
        bits_.PutHeaderValue(o_.mean);
        bits_.PutHeaderValue(uint32_t(o_.skipValues.size()));
        for (uint32_t v : o_.skipValues)
            bits_.PutHeaderValue(v);
        Verbatim(o_.embeddedHeader);
    }

    uint32_t blockSize() const { return blockSize_; }
    uint32_t bitShift() const { return bitShift_; }
    uint32_t framesWritten() const { return frames_; }

    void BlockSize(uint32_t n) {
        bits_.PutRice(5, 2);
        bits_.PutHeaderValue(n);
        blockSize_ = n;
    }
    void BitShift(uint32_t b) {
        bits_.PutRice(6, 2);
        bits_.PutRice(b, 2);
        bitShift_ = b;
    }
    void Verbatim(const Bytes &bytes) {
        bits_.PutRice(9, 2);
        bits_.PutRice(uint32_t(bytes.size()), 5);
        for (uint8_t byte : bytes)
            bits_.PutRice(byte, 8);
    }
    void Quit() { bits_.PutRice(4, 2); }
    // Raw command code, for streams the decoder must refuse.
    void Command(uint32_t code) { bits_.PutRice(code, 2); }
    BitWriter &bits() { return bits_; }

    // Records the decoder's state here, at a block boundary, as a seek-table entry.
    void MarkSeekPoint() {
        Mark m;
        m.bitPosition = bits_.BitPosition();
        m.frameNumber = frames_;
        m.bitShift = bitShift_;
        for (uint32_t c = 0; c < std::min<uint32_t>(2, o_.channels); ++c) {
            for (uint32_t k = 0; k < 3; ++k)
                m.history[c * 3 + k] = history_[c][wrap_ - 1 - k];
            for (uint32_t k = 0; k < std::min<uint32_t>(4, meanCount_); ++k)
                m.means[c * 4 + k] = means_[c][k];
        }
        marks_.push_back(m);
    }

    // One audio command for one channel: `samples` are the block's output values (multiples of
    // 2^bitShift). A negative residual parameter picks the cheapest one from 0 to 20.
    void Audio(uint32_t channel, Predictor predictor, const int32_t *samples,
               const std::vector<int32_t> &coefficients = {}, int residualParameter = -1) {
        const uint32_t n = blockSize_;
        std::vector<int32_t> coded(n);
        for (uint32_t i = 0; i < n; ++i) {
            coded[i] = bitShift_ >= 32 ? 0 : samples[i] >> bitShift_;
            if (bitShift_ < 32 && int32_t(uint32_t(coded[i]) << bitShift_) != samples[i])
                throw std::invalid_argument("sample not a multiple of the bit shift");
        }
        std::vector<int32_t> &h = history_[channel];
        const int32_t m = MeanEstimate(channel);
        auto at = [&](int64_t i) -> int32_t { return i >= 0 ? coded[size_t(i)] : h[size_t(int64_t(wrap_) + i)]; };

        std::vector<int32_t> residuals(n);
        const uint32_t lpcOffset = o_.version >= 2 ? 32 : 0;
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t I = i;
            uint32_t prediction = 0;
            switch (predictor) {
            case Predictor::diff0: prediction = uint32_t(m); break;
            case Predictor::diff1: prediction = uint32_t(at(I - 1)); break;
            case Predictor::diff2: prediction = 2u * uint32_t(at(I - 1)) - uint32_t(at(I - 2)); break;
            case Predictor::diff3:
                prediction = 3u * (uint32_t(at(I - 1)) - uint32_t(at(I - 2))) + uint32_t(at(I - 3));
                break;
            case Predictor::zero:
                if (coded[i] != 0)
                    throw std::invalid_argument("zero block with samples");
                break;
            case Predictor::qlpc: {
                uint32_t acc = lpcOffset;
                for (size_t j = 0; j < coefficients.size(); ++j)
                    acc += uint32_t(coefficients[j]) * (uint32_t(at(I - 1 - int64_t(j))) - uint32_t(m));
                prediction = uint32_t(int32_t(acc) >> 5) + uint32_t(m);
                break;
            }
            }
            residuals[i] = int32_t(uint32_t(coded[i]) - prediction);
        }

        static constexpr uint32_t codes[] = {0, 1, 2, 3, 8, 7};
        bits_.PutRice(codes[int(predictor)], 2);
        if (predictor != Predictor::zero) {
            const uint32_t parameter =
                residualParameter >= 0 ? uint32_t(residualParameter) : CheapestParameter(residuals);
            bits_.PutRice(parameter, 3);
            if (predictor == Predictor::qlpc) {
                bits_.PutRice(uint32_t(coefficients.size()), 2);
                for (int32_t q : coefficients)
                    bits_.PutSignedRice(q, 5);
            }
            for (int32_t r : residuals)
                bits_.PutSignedRice(r, parameter);
        }

        // Mirror the decoder: means from the block, then the history.
        if (o_.mean > 0) {
            uint32_t sum = o_.version >= 2 ? n / 2 : 0;
            for (int32_t v : coded)
                sum += uint32_t(v);
            std::vector<int32_t> &means = means_[channel];
            means.erase(means.begin());
            int32_t newest = int32_t(sum) / int32_t(n);
            if (o_.version >= 2)
                newest = bitShift_ >= 32 ? 0 : int32_t(uint32_t(newest) << bitShift_);
            means.push_back(newest);
        }
        std::vector<int32_t> joined(h);
        joined.insert(joined.end(), coded.begin(), coded.end());
        h.assign(joined.end() - wrap_, joined.end());
        if (channel + 1 == o_.channels)
            frames_ += n;
    }

    // One block of every channel with the same predictor; samples[c] holds at least blockSize().
    void Block(const std::vector<std::vector<int32_t>> &samples, Predictor predictor,
               const std::vector<int32_t> &coefficients = {}, size_t offset = 0) {
        for (uint32_t c = 0; c < o_.channels; ++c)
            Audio(c, predictor, samples[c].data() + offset, coefficients);
    }

    // The Shorten file; with `seekTable`, the recorded entries follow at its end with the trailer.
    Bytes Finish(bool seekTable = false, uint32_t tableVersion = 1) {
        const Bytes stream = bits_.Finish();
        Bytes file;
        PutTag(file, "ajkg");
        file.push_back(o_.version);
        file.insert(file.end(), stream.begin(), stream.end());
        const uint32_t tableSize = 24 + 80 * uint32_t(marks_.size());
        const size_t fileLength = file.size() + (seekTable ? tableSize : 0);
        entries_.clear();
        for (const Mark &m : marks_)
            entries_.push_back(EntryFor(m, stream, fileLength));
        if (seekTable) {
            AppendTable(file, tableVersion);
            PutLE32(file, tableSize);
            file.insert(file.end(), {'S', 'H', 'N', 'A', 'M', 'P', 'S', 'K'});
        }
        return file;
    }

    // The entries of the last Finish.
    const std::vector<SeekEntry> &entries() const { return entries_; }

    // A separate ".skt" table: the header and the entries of the last Finish.
    Bytes SeparateTable(uint32_t version = 1) const {
        Bytes b;
        AppendTable(b, version);
        return b;
    }

private:
    struct Mark {
        uint64_t bitPosition = 0;
        uint32_t frameNumber = 0;
        uint32_t bitShift = 0;
        std::array<int32_t, 6> history{};
        std::array<int32_t, 8> means{};
    };

    int32_t MeanEstimate(uint32_t c) const {
        const std::vector<int32_t> &means = means_[c];
        if (o_.mean == 0)
            return means[0];
        uint32_t sum = o_.version >= 2 ? o_.mean / 2 : 0;
        for (uint32_t i = 0; i < o_.mean; ++i)
            sum += uint32_t(means[i]);
        int32_t m = int32_t(sum) / int32_t(o_.mean);
        if (o_.version >= 2 && bitShift_ > 0)
            m = (m >> (bitShift_ - 1)) >> 1;
        return m;
    }

    static uint32_t CheapestParameter(const std::vector<int32_t> &residuals) {
        uint32_t best = 0;
        uint64_t bestBits = UINT64_MAX;
        for (uint32_t p = 0; p <= 20; ++p) {
            uint64_t total = 0;
            for (int32_t r : residuals) {
                const uint32_t u = (uint32_t(r) << 1) ^ uint32_t(r >> 31);
                total += (u >> (p + 1)) + 1 + p + 1;
            }
            if (total < bestBits) {
                bestBits = total;
                best = p;
            }
        }
        return best;
    }

    // The reader's state at a bit position of the stream, which starts at file offset 5 and is
    // loaded in 512-byte pieces.
    static SeekEntry EntryFor(const Mark &m, const Bytes &stream, size_t fileLength) {
        SeekEntry e{};
        const uint64_t word = m.bitPosition / 32;
        const uint32_t bit = uint32_t(m.bitPosition % 32);
        const uint64_t consumed = bit ? 4 * (word + 1) : 4 * word;
        const uint64_t chunk = (consumed - 1) / 512;
        const uint64_t chunkStart = 512 * chunk;
        const uint64_t chunkLength = std::min<uint64_t>(512, fileLength - 5 - chunkStart);
        const uint64_t wordIndex = bit ? word : word - 1;
        uint32_t current = 0;
        for (int k = 0; k < 4; ++k)
            current = (current << 8) | stream[size_t(wordIndex * 4 + uint64_t(k))];
        e.frameNumber = m.frameNumber;
        e.readOffset = uint32_t(5 + chunkStart);
        e.dataStart = uint32_t(5 + chunkStart + chunkLength);
        e.bufferPosition = uint16_t(consumed - chunkStart);
        e.bytesAvailable = uint16_t(chunkLength - e.bufferPosition);
        e.bitsAvailable = uint16_t(bit ? 32 - bit : 0);
        e.bitBuffer = current;
        e.bitShift = uint16_t(m.bitShift);
        e.history = m.history;
        e.means = m.means;
        return e;
    }

    void AppendTable(Bytes &b, uint32_t version) const {
        PutTag(b, "SEEK");
        PutLE32(b, version);
        PutLE32(b, 0);
        for (const SeekEntry &e : entries_)
            e.AppendTo(b);
    }

    StreamOptions o_;
    BitWriter bits_;
    uint32_t wrap_ = 3;
    uint32_t meanCount_ = 1;
    uint32_t blockSize_ = 0;
    uint32_t bitShift_ = 0;
    uint32_t frames_ = 0;
    std::vector<std::vector<int32_t>> history_;
    std::vector<std::vector<int32_t>> means_;
    std::vector<Mark> marks_;
    std::vector<SeekEntry> entries_;
};

} // namespace shorten_fixture
