#pragma once

// Small tracker modules written byte by byte, so the tests know exactly how long each plays.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace module_writers {

// One cell of a pattern: sample 0 and period 0 leave the channel alone, effect 0 with parameter
// 0 is no effect.
struct Cell {
    std::uint8_t sample = 0;
    std::uint16_t period = 0;
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

constexpr int kRows = 64;
constexpr int kMODChannels = 4;

// A pattern of a 4-channel MOD: cells by row, then channel.
struct Pattern {
    Cell cells[kRows][kMODChannels] = {};
};

// MOD effects.
constexpr std::uint8_t kPositionJump = 0xB;
constexpr std::uint8_t kSetSpeed = 0xF; // parameters below 0x20 set ticks per row, others the tempo

// Tempo 128 at one tick per row: 2.5 s / 128 per row, 1,280 frames at 65,536 Hz.
constexpr std::int64_t kFramesPerRow = 1280;

inline void PutBigEndian16(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

inline void PutLittleEndian32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The bytes of the sample data in the test modules.
constexpr std::uint32_t kSampleBytes = 64;

// A 31-sample "M.K." module with 4 channels. Sample 1 is a 64-byte square wave at full volume
// that loops whole, so a note of it sounds until the song ends.
inline std::vector<std::uint8_t> MODFile(const std::vector<std::uint8_t> &orders,
                                         const std::vector<Pattern> &patterns) {
    constexpr std::size_t kSampleLength = 64;
    std::vector<std::uint8_t> bytes(1084, 0);
    const std::string title = "lyrafon test";
    std::copy(title.begin(), title.end(), bytes.begin());
    const std::size_t sample1 = 20;
    PutBigEndian16(bytes, sample1 + 22, kSampleLength / 2); // length in words
    bytes[sample1 + 25] = 64;                               // volume
    PutBigEndian16(bytes, sample1 + 26, 0);                 // loop start
    PutBigEndian16(bytes, sample1 + 28, kSampleLength / 2); // loop length
    for (int sample = 1; sample < 31; ++sample)
        PutBigEndian16(bytes, 20 + 30 * static_cast<std::size_t>(sample) + 28, 1); // no loop
    bytes[950] = static_cast<std::uint8_t>(orders.size());
    bytes[951] = 127;
    std::copy(orders.begin(), orders.end(), bytes.begin() + 952);
    bytes[1080] = 'M', bytes[1081] = '.', bytes[1082] = 'K', bytes[1083] = '.';
    for (const Pattern &pattern : patterns) {
        for (const auto &row : pattern.cells) {
            for (const Cell &cell : row) {
                bytes.push_back(static_cast<std::uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)));
                bytes.push_back(static_cast<std::uint8_t>(cell.period));
                bytes.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
                bytes.push_back(cell.parameter);
            }
        }
    }
    for (std::size_t i = 0; i < kSampleLength; ++i)
        bytes.push_back(i < kSampleLength / 2 ? 0x60 : 0xA0);
    return bytes;
}

// Pattern 0 sets one tick per row at tempo 128 and starts a note of sample 1; when jumpRow is not
// negative, pattern 1 jumps back to order 0 on that row, where the song would loop. The song
// plays orders 0 and 1 (or only 0 without a jump): 64 + jumpRow + 1 rows (or 64).
inline std::vector<std::uint8_t> TestMOD(int jumpRow) {
    std::vector<Pattern> patterns(jumpRow < 0 ? 1 : 2);
    patterns[0].cells[0][0] = {.sample = 1, .period = 428, .effect = kSetSpeed, .parameter = 1};
    patterns[0].cells[0][1] = {.effect = kSetSpeed, .parameter = 128};
    if (jumpRow >= 0)
        patterns[1].cells[jumpRow][2] = {.effect = kPositionJump, .parameter = 0};
    return MODFile(jumpRow < 0 ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>{0, 1}, patterns);
}

// A Scream Tracker 3 module with one unused 8-bit instrument of 64 frames whose header states
// sampleFrames: one order of one empty pattern, at one tick per row and tempo 128, so it plays 64
// rows of silence.
inline std::vector<std::uint8_t> TestS3M(std::uint32_t sampleFrames = kSampleBytes) {
    std::vector<std::uint8_t> bytes(0x60, 0);
    const std::string title = "lyrafon test";
    std::copy(title.begin(), title.end(), bytes.begin());
    bytes[28] = 0x1A;
    bytes[29] = 16;   // type: S3M
    bytes[32] = 1;    // orders
    bytes[34] = 1;    // instruments
    bytes[36] = 1;    // patterns
    bytes[40] = 0x20; // made with Scream Tracker 3.20
    bytes[41] = 0x13;
    bytes[42] = 2; // unsigned samples
    bytes[44] = 'S', bytes[45] = 'C', bytes[46] = 'R', bytes[47] = 'M';
    bytes[48] = 64;   // global volume
    bytes[49] = 1;    // ticks per row
    bytes[50] = 128;  // tempo
    bytes[51] = 0xB0; // stereo, master volume 48
    for (int channel = 0; channel < 32; ++channel)
        bytes[64 + static_cast<std::size_t>(channel)] = channel < 4 ? static_cast<std::uint8_t>(channel) : 0xFF;
    bytes.push_back(0); // order 0: pattern 0
    // The parapointers (in 16-byte units) of the instrument and the pattern; the instrument, its
    // data and the pattern follow, each at a 16-byte boundary.
    const std::size_t pointers = bytes.size();
    bytes.resize(pointers + 4, 0);
    const std::size_t instrument = (bytes.size() + 15) / 16 * 16;
    const std::size_t data = instrument + 0x50;
    const std::size_t patternOffset = data + kSampleBytes;
    bytes.resize(instrument + 0x50, 0);
    bytes[pointers] = static_cast<std::uint8_t>(instrument / 16);
    bytes[pointers + 2] = static_cast<std::uint8_t>(patternOffset / 16);
    bytes[instrument] = 1; // a sample
    bytes[instrument + 0x0E] = static_cast<std::uint8_t>(data / 16);
    PutLittleEndian32(bytes, instrument + 0x10, sampleFrames);
    bytes[instrument + 0x1C] = 64; // volume
    PutLittleEndian32(bytes, instrument + 0x20, 8363);
    const std::string instrumentID = "SCRS";
    std::copy(instrumentID.begin(), instrumentID.end(), bytes.begin() + static_cast<std::ptrdiff_t>(instrument + 0x4C));
    for (std::uint32_t i = 0; i < kSampleBytes; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i < kSampleBytes / 2 ? 0xE0 : 0x20));
    // A packed pattern: its length, then 64 rows that each end at once.
    bytes.push_back(2 + kRows);
    bytes.push_back(0);
    bytes.resize(bytes.size() + kRows, 0);
    return bytes;
}

// An Impulse Tracker module without instruments and with one unused 8-bit sample of 64 frames
// whose header states sampleFrames: orders 0 and the end marker, pattern 0 of 64 empty rows, at one
// tick per row and tempo 128: 64 rows of silence.
inline std::vector<std::uint8_t> TestIT(std::uint32_t sampleFrames = kSampleBytes) {
    std::vector<std::uint8_t> bytes(0xC0, 0);
    bytes[0] = 'I', bytes[1] = 'M', bytes[2] = 'P', bytes[3] = 'M';
    bytes[0x20] = 2;    // orders
    bytes[0x24] = 1;    // samples
    bytes[0x26] = 1;    // patterns
    bytes[0x28] = 0x14; // made with 2.14
    bytes[0x29] = 0x02;
    bytes[0x2A] = 0x14; // compatible with 2.14
    bytes[0x2B] = 0x02;
    bytes[0x2C] = 1;   // stereo
    bytes[0x30] = 128; // global volume
    bytes[0x31] = 48;  // mixing volume
    bytes[0x32] = 1;   // ticks per row
    bytes[0x33] = 128; // tempo
    bytes[0x34] = 128; // panning separation
    for (std::size_t channel = 0; channel < 64; ++channel) {
        bytes[0x40 + channel] = 32; // centre
        bytes[0x80 + channel] = 64; // full volume
    }
    bytes.push_back(0);
    bytes.push_back(255);
    // The offsets of sample 1 and pattern 0, then the sample's header and data, then the pattern:
    // no packed data, 64 rows, 4 reserved bytes. The pattern ends the file.
    const std::size_t table = bytes.size();
    bytes.resize(table + 8, 0);
    const std::size_t sample = bytes.size();
    PutLittleEndian32(bytes, table, static_cast<std::uint32_t>(sample));
    bytes.resize(sample + 0x50, 0);
    bytes[sample] = 'I', bytes[sample + 1] = 'M', bytes[sample + 2] = 'P', bytes[sample + 3] = 'S';
    bytes[sample + 0x11] = 64; // global volume
    bytes[sample + 0x12] = 1;  // has data: 8-bit, mono, uncompressed
    bytes[sample + 0x13] = 64; // volume
    PutLittleEndian32(bytes, sample + 0x30, sampleFrames);
    PutLittleEndian32(bytes, sample + 0x3C, 8363); // C-5 speed
    PutLittleEndian32(bytes, sample + 0x48, static_cast<std::uint32_t>(sample + 0x50));
    for (std::uint32_t i = 0; i < kSampleBytes; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i < kSampleBytes / 2 ? 0x60 : 0xA0));
    PutLittleEndian32(bytes, table + 4, static_cast<std::uint32_t>(bytes.size()));
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(kRows);
    bytes.push_back(0);
    bytes.resize(bytes.size() + 4, 0);
    return bytes;
}

// A FastTracker 2 module with one unused instrument of one 8-bit sample of 64 bytes whose header
// states sampleBytes: one order of one empty 64-row pattern, at one tick per row and 128 BPM: 64
// rows of silence.
inline std::vector<std::uint8_t> TestXM(std::uint32_t sampleBytes = kSampleBytes) {
    const std::string id = "Extended Module: ";
    std::vector<std::uint8_t> bytes(id.begin(), id.end());
    bytes.resize(37, 0);
    bytes.push_back(0x1A);
    bytes.resize(58, 0);
    bytes.push_back(0x04); // version 1.04
    bytes.push_back(0x01);
    auto put16 = [&](std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    put16(20 + 256); // header size
    put16(0);
    put16(1);                            // song length
    put16(0);                            // restart position
    put16(4);                            // channels
    put16(1);                            // patterns
    put16(1);                            // instruments
    put16(1);                            // linear frequencies
    put16(1);                            // ticks per row
    put16(128);                          // BPM
    bytes.resize(bytes.size() + 256, 0); // order table: pattern 0
    // Pattern 0: header length 9, packing 0, 64 rows, no packed data.
    put16(9);
    put16(0);
    bytes.push_back(0);
    put16(kRows);
    put16(0);
    // The instrument: a 243-byte header with one sample and 40-byte sample headers, the sample's
    // header, its delta-coded data.
    const std::size_t instrument = bytes.size();
    bytes.resize(instrument + 243, 0);
    PutLittleEndian32(bytes, instrument, 243);
    bytes[instrument + 27] = 1;
    PutLittleEndian32(bytes, instrument + 29, 40);
    const std::size_t sample = bytes.size();
    bytes.resize(sample + 40, 0);
    PutLittleEndian32(bytes, sample, sampleBytes);
    bytes[sample + 12] = 64;  // volume
    bytes[sample + 15] = 128; // panning
    for (std::uint32_t i = 0; i < kSampleBytes; ++i)
        bytes.push_back(i == 0 ? 0x40 : i == kSampleBytes / 2 ? 0x80 : 0);
    return bytes;
}

} // namespace module_writers
