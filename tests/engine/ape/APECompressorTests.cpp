/*
 * Checks the Monkey's Audio compressor from three sides. Streams it writes must decode in FFmpeg,
 * with FFmpeg's checksum test on, to exactly the source samples. Formats, levels and float input
 * it does not write must be refused before any byte reaches the output. The header, seek table and
 * frame count it writes must match the length promised to StartEx. Each test makes a compressor,
 * calls StartEx, then AddData any number of times, then Finish, all into an in-memory byte store
 * whose bytes are inspected or saved to a file for FFmpeg. A last test starts that store part-way
 * along, to show the stream is laid out relative to where the store stood.
 */
#include "engine/codecs/ape/APEHeader.h"
#include "engine/codecs/ape/IAPECompress.h"
#include "tests/engine/ape/APETestSupport.h"

#include <gtest/gtest.h>

using namespace ape_fixtures;
using namespace audio_fixtures;

namespace {

// One compression run: the level passed to StartEx, the PCM layout, and how many blocks (sample
// frames) of which signal shape.
struct Case {
    int level;
    unsigned channels;
    unsigned bits;
    std::size_t frames;
    Shape shape;
};

// Builds the trace text, such as "level 2000, 2 ch, 16 bits, 1 frames, chord", so a failing case
// in the loop below names itself.
std::string Describe(const Case &c) {
    return "level " + std::to_string(c.level) + ", " + std::to_string(c.channels) + " ch, " + std::to_string(c.bits) +
           " bits, " + std::to_string(c.frames) + " frames, " + ape_fixtures::Describe(c.shape);
}

// Reads an unsigned 32-bit little-endian value at offset; the bytes 0x40 0x0D 0x03 0x00 give
// 200000. The caller must keep offset + 3 inside the vector.
std::uint32_t LE32(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// Blocks per frame of the written stream; the boundary cases below sit just around multiples of
// it.
constexpr std::size_t kFrame = APE::kBlocksPerFrame;

} // namespace

// Each case goes through the fixture's uneven AddData pieces, is saved, and is decoded by FFmpeg
// at the case's bit width. An empty error text means the checksum test passed, and the samples
// must match in count and in every value.
TEST(APECompressorTests, FFmpegDecodesWhatItWritesToTheSourceSamples) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    const Case cases[] = {
        // Frame boundaries: one block, one frame less one, one, one more, two.
        {2000, 2, 16, 1, Shape::chord},
        {2000, 2, 16, kFrame - 1, Shape::chord},
        {2000, 2, 16, kFrame, Shape::chord},
        {2000, 2, 16, kFrame + 1, Shape::chord},
        {1000, 1, 16, 2 * kFrame, Shape::chord},
        // Every level written, in both channel counts.
        {1000, 2, 16, 60'000, Shape::chord},
        {3000, 2, 16, 60'000, Shape::chord},
        {4000, 2, 16, 60'000, Shape::chord},
        {5000, 2, 16, 60'000, Shape::chord},
        {5000, 1, 16, 60'000, Shape::noise},
        {5000, 2, 16, 60'000, Shape::square},
        {5000, 2, 8, 60'000, Shape::chord},
        {5000, 1, 8, 20'000, Shape::noise},
        // Insane in 24 bits: 64-bit stereo prediction, which loud audio needs.
        {5000, 2, 24, 60'000, Shape::noise},
        {5000, 2, 24, 40'000, Shape::square},
        {5000, 1, 24, 40'000, Shape::noise},
        {2000, 1, 16, 60'000, Shape::chord},
        {3000, 1, 16, 1, Shape::noise},
        {4000, 1, 16, 60'000, Shape::noise},
        // Silence, noise over the whole range and full-scale squares.
        {2000, 2, 16, kFrame + 1, Shape::silence},
        {2000, 2, 16, 60'000, Shape::noise},
        {4000, 2, 16, 60'000, Shape::square},
        // 8 and 24 bits.
        {2000, 2, 8, 60'000, Shape::chord},
        {1000, 1, 8, 30'000, Shape::square},
        {3000, 2, 8, 30'000, Shape::noise},
        {4000, 1, 8, 1, Shape::chord},
        {2000, 2, 24, 60'000, Shape::chord},
        {4000, 1, 24, 40'000, Shape::noise},
        {1000, 2, 24, 40'000, Shape::square},
        {3000, 1, 24, 1000, Shape::silence},
    };
    // One directory serves all cases; each one writes over out.ape before decoding it.
    TemporaryDirectory dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(Describe(c));
        const auto signal = MakeSignal(c.shape, c.frames, c.channels, c.bits);
        int result = -1;
        // result receives the failing call's code, so the assertion below reports which refusal
        // stopped the case.
        const auto file = Compress(signal, c.channels, c.bits, c.level, &result);
        ASSERT_TRUE(file) << "result " << result;
        WriteFile(dir.pathFor("out.ape"), *file);
        const FFmpegDecoding decoding = DecodeWithFFmpeg(dir.pathFor("out.ape"), c.bits);
        EXPECT_EQ(decoding.errors, "");
        ASSERT_TRUE(decoding.samples);
        // Comparing the sizes first gives a readable failure for a short or padded decode, before
        // the whole-vector comparison.
        ASSERT_EQ(decoding.samples->size(), signal.size());
        EXPECT_TRUE(*decoding.samples == signal);
    }
}

// Refusals must come from both FillWaveFormatEx and StartEx, and a refused start must leave the
// compressor unusable.
TEST(APECompressorTests, RefusesWhatItDoesNotWrite) {
    APE::WAVEFORMATEX format;
    // Each pair lies outside the 8, 16 or 24 bits and 1 or 2 channels that the first test writes
    // successfully.
    for (auto [bits, channels] : {std::pair{16, 3}, {16, 0}, {20, 2}, {32, 2}, {12, 1}}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " ch");
        EXPECT_EQ(APE::FillWaveFormatEx(&format, APE::WAVE_FORMAT_PCM, 44100, bits, channels),
                  APE::ERROR_UNSUPPORTED_FORMAT);
        // A record made by hand fares no better with the compressor.
        APE::WAVEFORMATEX handMade{APE::WAVE_FORMAT_PCM, std::uint16_t(channels), 44100, 0, 0, std::uint16_t(bits), 0};
        ape_fixtures::MemoryIO io;
        std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress());
        EXPECT_EQ(compressor->StartEx(&io, &handMade, false, -1, APE::COMPRESSION_LEVEL_NORMAL),
                  APE::ERROR_UNSUPPORTED_FORMAT);
        // The refusal must come before the compressor writes anything, so the store stays empty.
        EXPECT_TRUE(io.bytes.empty());
    }
    // A format tag other than PCM is refused, even with an accepted width and channel count.
    EXPECT_EQ(APE::FillWaveFormatEx(&format, 3, 44100, 16, 2), APE::ERROR_UNSUPPORTED_FORMAT);

    ASSERT_EQ(APE::FillWaveFormatEx(&format, APE::WAVE_FORMAT_PCM, 44100, 16, 2), APE::ERROR_SUCCESS);
    EXPECT_EQ(format.nBlockAlign, 4);
    // 44100 Hz × 4-byte blocks = 176400 bytes per second.
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    // Float input, and levels 0, 1500 and 6000, which fall outside the levels 1000 to 5000 in
    // steps of 1000 that the first test writes, are refused by StartEx even with a valid format.
    for (auto [isFloat, level] : {std::pair{true, 2000}, {false, 1500}, {false, 0}, {false, 6000}}) {
        SCOPED_TRACE(std::to_string(level) + (isFloat ? " float" : ""));
        ape_fixtures::MemoryIO io;
        std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress());
        EXPECT_EQ(compressor->StartEx(&io, &format, isFloat, -1, level), APE::ERROR_UNSUPPORTED_FORMAT);
        // After a failed start the compressor stays unstarted: AddData answers ERROR_INVALID_STATE
        // without touching the null buffer.
        EXPECT_EQ(compressor->AddData(nullptr, 0), APE::ERROR_INVALID_STATE);
    }
}

// StartEx is given a byte limit, and the seek table it reserves, the limit AddData enforces, and
// the header fields Finish fills in are read back from the raw bytes.
TEST(APECompressorTests, ReservesTheSeekTableForTheLengthItIsGiven) {
    // The expected entry count grows as the block size shrinks. 1-byte mono blocks need four times
    // the 3641 entries of 4-byte stereo ones (14564), and 6-byte blocks about two thirds (2428). 4
    // × kFrame × 3 bytes of 4-byte blocks is exactly 3 frames; 4 bytes more add one block and so a
    // fourth entry. A zero length still reserves one entry.
    struct Reservation {
        unsigned channels;
        unsigned bits;
        std::int64_t maxAudioBytes;
        std::uint32_t entries;
    };
    // An unknown length reserves room for 4 GiB of PCM.
    const Reservation reservations[] = {
        {2, 16, -1, 3641},
        {1, 8, -1, 14564},
        {2, 24, -1, 2428},
        {2, 16, 4 * kFrame * 3, 3},
        {2, 16, 4 * kFrame * 3 + 4, 4},
        {1, 16, 0, 1},
    };
    for (const Reservation &r : reservations) {
        SCOPED_TRACE(std::to_string(r.maxAudioBytes));
        ape_fixtures::MemoryIO io;
        std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress());
        APE::WAVEFORMATEX format;
        ASSERT_EQ(APE::FillWaveFormatEx(&format, APE::WAVE_FORMAT_PCM, 48000, int(r.bits), int(r.channels)), 0);
        ASSERT_EQ(compressor->StartEx(&io, &format, false, r.maxAudioBytes, APE::COMPRESSION_LEVEL_FAST), 0);
        // The byte limit AddData must enforce: the given maximum, or 2^32 when the length is
        // unknown (-1).
        const std::uint64_t capacity = r.maxAudioBytes < 0 ? std::uint64_t(1) << 32 : std::uint64_t(r.maxAudioBytes);
        // Beyond the reservation nothing is taken, and the data is not even looked at.
        const auto *anything = reinterpret_cast<const unsigned char *>(&format);
        EXPECT_EQ(compressor->AddData(anything, std::int64_t(capacity) + format.nBlockAlign),
                  APE::ERROR_CAPACITY_EXCEEDED);
        // Two full frames plus four blocks of silence, so the stream needs three frames when all
        // of it is taken.
        const std::vector<std::uint8_t> pcm(2 * kFrame * format.nBlockAlign + 4 * format.nBlockAlign, 0);
        // Only the zero-length reservation takes less than everything here; with a capacity of 0
        // it takes nothing.
        const std::size_t taken = std::min<std::size_t>(pcm.size(), capacity);
        ASSERT_EQ(compressor->AddData(pcm.data(), std::int64_t(taken)), 0);
        if (taken < pcm.size()) {
            // Once the limit is reached, even one more block is refused.
            EXPECT_EQ(compressor->AddData(pcm.data(), format.nBlockAlign), APE::ERROR_CAPACITY_EXCEEDED);
        }
        // Finish here carries no terminating data; the header at the start of the store is
        // completed from what was added.
        ASSERT_EQ(compressor->Finish(nullptr, 0, 0), 0);

        const std::vector<std::uint8_t> &file = io.bytes;
        // The descriptor and header fill the first 76 bytes, followed by 4 bytes per seek-table
        // entry.
        ASSERT_GE(file.size(), 76u + 4 * r.entries);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MAC ");
        // Bytes 4 and 5 hold the file version, little-endian.
        EXPECT_EQ(file[4] | file[5] << 8, 3990);
        // Offset 16 holds the seek table's size in bytes.
        EXPECT_EQ(LE32(file, 16), 4 * r.entries);
        // The MD5 stays zero: the reference decoder does not read it.
        EXPECT_TRUE(std::all_of(file.begin() + 36, file.begin() + 52, [](std::uint8_t b) { return b == 0; }));
        // Offset 54 holds the format flags; only the WAV-header flag may be set.
        EXPECT_EQ(file[54] | file[55] << 8, APE::APE_FORMAT_FLAG_CREATE_WAV_HEADER);
        // Offset 56 holds the blocks per frame, and offset 64 the frame count.
        EXPECT_EQ(LE32(file, 56), kFrame);
        const std::uint32_t frames = LE32(file, 64);
        // The frame count is the blocks taken, rounded up to whole frames: 2 × kFrame + 4 blocks
        // give 3 frames, and zero blocks give 0.
        EXPECT_EQ(frames, (taken / format.nBlockAlign + kFrame - 1) / kFrame);
        // The first frame follows the seek table; entries beyond the last frame stay 0.
        if (frames > 0) {
            EXPECT_EQ(LE32(file, 76), 76 + 4 * r.entries);
        }
        // Starts at 1 because entry 0 is checked above. Each used entry must lie beyond the one
        // before it, since frames follow one another in the file.
        for (std::uint32_t i = 1; i < r.entries; ++i) {
            SCOPED_TRACE(i);
            const std::uint32_t entry = LE32(file, 76 + 4 * i);
            if (i < frames) {
                EXPECT_GT(entry, LE32(file, 76 + 4 * (i - 1)));
            } else {
                EXPECT_EQ(entry, 0u);
            }
        }
    }
}

// The compressor must write after whatever the store already holds, and every offset in its header
// must count from the stream's own start.
TEST(APECompressorTests, KeepsWritingWhereTheByteStoreStood) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // A store already holding 100 bytes: the stream follows them, its header completed in place.
    ape_fixtures::MemoryIO io;
    // A 100-byte store with its position at the end, as if other data had been written first.
    io.bytes.assign(100, 0x55);
    io.position = 100;
    std::unique_ptr<APE::IAPECompress> compressor(APE::CreateIAPECompress());
    APE::WAVEFORMATEX format;
    ASSERT_EQ(APE::FillWaveFormatEx(&format, APE::WAVE_FORMAT_PCM, 22050, 16, 2), 0);
    ASSERT_EQ(compressor->StartEx(&io, &format, false, -1, APE::COMPRESSION_LEVEL_NORMAL), 0);
    const auto signal = MakeSignal(Shape::chord, 5000, 2, 16);
    const foundation::Data pcm = RawPCM(signal, 16);
    ASSERT_EQ(compressor->AddData(pcm.bytes(), std::int64_t(pcm.size())), 0);
    const unsigned char tail[] = {1, 2, 3, 4, 5, 6};
    // Six terminating bytes are passed; the check below expects them to be the store's last six.
    ASSERT_EQ(compressor->Finish(tail, sizeof tail, 6), 0);
    // A finished compressor refuses further data.
    EXPECT_EQ(compressor->AddData(pcm.bytes(), 4), APE::ERROR_INVALID_STATE);
    // Finish leaves the position at the store's end, after the tail.
    EXPECT_EQ(io.position, io.bytes.size());
    EXPECT_TRUE(std::equal(std::end(tail) - 6, std::end(tail), io.bytes.end() - 6));

    TemporaryDirectory dir;
    // Only the bytes from 100 on are saved. FFmpeg can decode them only if the header and seek
    // table hold offsets relative to the stream's own start, not to the store's.
    WriteFile(dir.pathFor("offset.ape"), std::vector<std::uint8_t>(io.bytes.begin() + 100, io.bytes.end()));
    const FFmpegDecoding decoding = DecodeWithFFmpeg(dir.pathFor("offset.ape"), 16);
    EXPECT_EQ(decoding.errors, "");
    ASSERT_TRUE(decoding.samples);
    EXPECT_TRUE(*decoding.samples == signal);
}
