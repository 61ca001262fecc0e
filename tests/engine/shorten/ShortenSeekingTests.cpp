/*
 * Checks seeking in Shorten streams with an in-file seek table, with a separate .skt table beside
 * the file, and with no table at all. ExpectSeeksMatch seeks to a fixed list of frames and
 * compares DecodeAll from each one with the full decode cut by From, so every accepted table must
 * reproduce the plain decode. An unusable table must still let the file open and decode with
 * seeking off, and must log why. An entry with impossible values fails its seek with EIO while
 * later seeks still work.
 */
#include "tests/engine/shorten/ShortenTestSupport.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace {

using namespace shorten_fixture;

// Drops each channel's first frame samples, giving what decoding from that frame should return.
Channels From(const Channels &channels, size_t frame) {
    Channels out;
    for (const auto &channel : channels)
        out.emplace_back(channel.begin() + int64_t(frame), channel.end());
    return out;
}

// Seeks to each frame and decodes to the end: the same samples as decoding from the start and
// skipping to the frame. The frames include entry boundaries, frames inside blocks, the final
// short block, and going back after the end was reached.
void ExpectSeeksMatch(KMRAudioDecoder &decoder, const Channels &samples) {
    const int64_t length = int64_t(samples[0].size());
    // Entries fall every 256 frames, so 255/256 and 3071/3072 straddle entries while 1000 and 2100
    // land between them; length - 1 followed by 10 goes back after reaching the end.
    for (int64_t frame : {int64_t(0), int64_t(1), int64_t(255), int64_t(256), int64_t(1000), int64_t(2100),
                          int64_t(3071), int64_t(3072), int64_t(3100), length - 1, int64_t(10)}) {
        SCOPED_TRACE(frame);
        foundation::NSErrorPtr error;
        ASSERT_TRUE(decoder.seekToFrame(frame, &error)) << error->description();
        // The position must equal the requested frame even when that frame lies inside a block.
        EXPECT_EQ(decoder.framePosition(), frame);
        EXPECT_EQ(DecodeAll(decoder, 333), From(samples, size_t(frame)));
    }
}

TEST(ShortenSeekingTests, InFileTableSeeksToEveryKindOfFrame) {
    const Stream stream = EveryCommand(5, 2, HeaderKind::wave, true);
    const auto decoder = DecoderFor(stream.file);
    ASSERT_TRUE(decoder->open());
    EXPECT_TRUE(decoder->supportsSeeking());
    ExpectSeeksMatch(*decoder, stream.samples);

    foundation::NSErrorPtr error;
    // Seeking to the frame length, one past the last frame, is refused with EINVAL.
    EXPECT_FALSE(decoder->seekToFrame(decoder->frameLength(), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EINVAL);
}

TEST(ShortenSeekingTests, SeparateTableBesideTheFile) {
    const Stream stream = EveryCommand(3, 1, HeaderKind::aiff, false);
    const TemporaryFile file(stream.file, "album track.shn");
    // The table sits beside the audio with the same base name and the .skt extension, and the
    // space in the name must not break the lookup.
    TemporaryFile::write(file.sibling("album track.skt"), stream.separateTable);
    const auto decoder = KMRAudioDecoder::initWithURL(file.url());
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->open());
    EXPECT_TRUE(decoder->supportsSeeking());
    ExpectSeeksMatch(*decoder, stream.samples);
}

TEST(ShortenSeekingTests, WithoutTableThereIsNoSeeking) {
    const Stream stream = EveryCommand(5, 2, HeaderKind::wave, false);
    const auto decoder = DecoderFor(stream.file);
    ASSERT_TRUE(decoder->open());
    EXPECT_FALSE(decoder->supportsSeeking());
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->seekToFrame(100, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), int64_t(KMRAudioDecoderErrorCode::seekError));
    EXPECT_EQ(error->localizedRecoverySuggestion(),
              "There is no suitable seek table entry for the requested audio frame.");
}

// Appends a little-endian table size and the 8-byte trailer signature, the end-of-file fields the
// decoder checks before reading a table.
Bytes WithTrailer(Bytes file, uint32_t tableSize) {
    PutLE32(file, tableSize);
    file.insert(file.end(), {'S', 'H', 'N', 'A', 'M', 'P', 'S', 'K'});
    return file;
}

// Tables that do not fit leave the file without seeking; the file still opens and decodes.
TEST(ShortenSeekingTests, UnusableTablesOpenWithoutSeeking) {
    const Stream plain = EveryCommand(5, 2, HeaderKind::wave, false);
    const Stream withTable = EveryCommand(5, 2, HeaderKind::wave, true);
    // The table is whatever the seekable variant adds at the end, so it starts where the plain
    // file ends.
    const size_t tableSize = withTable.file.size() - plain.file.size();
    const size_t tableStart = plain.file.size();

    Bytes version2 = withTable.file;
    // Inside the table the 12-byte header holds the signature first and the version at byte 4, and
    // 80-byte entries follow, so entry n starts at 12 + 80 * n.
    version2[tableStart + 4] = 2;
    Bytes wrongStart = withTable.file;
    wrongStart[tableStart + 12 + 4] ^= 1; // the first entry's dataStart
    Bytes wrongShift = withTable.file;
    wrongShift[tableStart + 12 + 22] = 1; // the first entry's bitShift
    Bytes unordered = withTable.file;
    unordered[tableStart + 12 + 80 * 5 + 1] = 0xFF; // the sixth entry's frame number, now after the seventh's
    Bytes wrongSignature = withTable.file;
    wrongSignature[tableStart] = 'X';

    const struct {
        const char *name;
        Bytes file;
        const char *logged;
    } cases[] = {
        {"size larger than the file", WithTrailer(plain.file, 0x7FFFFFF0), "Invalid seek table size"},
        {"size larger than the stream", WithTrailer(plain.file, uint32_t(plain.file.size())),
         "Invalid seek table size"},
        {"size below the header and trailer", WithTrailer(plain.file, 10), "Invalid seek table size"},
        {"size without entries",
         [&] {
             // The 12-byte header, 40 zero bytes and the 12-byte trailer make 64 bytes, too short
             // for one 80-byte entry; no log line is required.
             Bytes f = plain.file;
             f.insert(f.end(), {'S', 'E', 'E', 'K', 1, 0, 0, 0, 0, 0, 0, 0});
             f.insert(f.end(), 40, 0);
             return WithTrailer(f, 64);
         }(),
         nullptr},
        {"version 2 inside the file", version2, "Unsupported seek table header version: 2"},
        {"entries out of order", unordered, "Seek table error: Entries are not in ascending frame order"},
        {"bad signature", wrongSignature, "Unexpected seek table header signature: XEEK"},
        {"first entry's data start", wrongStart, "Seek table error: Mismatch between actual data start"},
        {"first entry's bit shift", wrongShift, "Seek table error: Invalid bitshift (1) in first seek table entry"},
    };
    // The table must be larger than 24 bytes, more than the 12-byte header and 12-byte trailer
    // alone, so it holds entries to change.
    ASSERT_GT(tableSize, 24u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink logs;
        const auto decoder = DecoderFor(c.file);
        foundation::NSErrorPtr error;
        ASSERT_TRUE(decoder->open(&error)) << error->description();
        EXPECT_FALSE(decoder->supportsSeeking());
        if (c.logged) {
            EXPECT_TRUE(logs.contains(oslog::Level::error, c.logged));
        }
        // Every case must decode the same samples as the file without a table, so the table bytes
        // are never taken as audio.
        EXPECT_EQ(DecodeAll(*decoder), plain.samples);
    }
}

TEST(ShortenSeekingTests, SeparateTableChecks) {
    const Stream stream = EveryCommand(5, 2, HeaderKind::wave, false);
    const TemporaryFile file(stream.file, "t.shn");
    // Each call rewrites t.skt and opens a fresh decoder from the URL, so each check sees only
    // that table.
    auto opened = [&](const Bytes &table) {
        TemporaryFile::write(file.sibling("t.skt"), table);
        auto decoder = KMRAudioDecoder::initWithURL(file.url());
        EXPECT_TRUE(decoder->open());
        return decoder;
    };

    // The version is not checked in a separate file.
    Bytes version2 = stream.separateTable;
    version2[4] = 2;
    EXPECT_TRUE(opened(version2)->supportsSeeking());

    // A truncated last entry gives no table at all.
    Bytes truncated = stream.separateTable;
    // Cutting 7 bytes leaves the last entry incomplete, and the whole table is discarded, not just
    // that entry.
    truncated.resize(truncated.size() - 7);
    {
        oslog::CaptureSink logs;
        EXPECT_FALSE(opened(truncated)->supportsSeeking());
        EXPECT_TRUE(logs.contains(oslog::Level::error, "Error reading external seek table entry"));
    }

    // A table for a stream of more than two channels is refused.
    const Stream three = EveryCommand(5, 3, HeaderKind::wave, false);
    const TemporaryFile other(three.file, "three.shn");
    TemporaryFile::write(other.sibling("three.skt"), three.separateTable);
    oslog::CaptureSink logs;
    auto decoder = KMRAudioDecoder::initWithURL(other.url());
    ASSERT_TRUE(decoder->open());
    EXPECT_FALSE(decoder->supportsSeeking());
    EXPECT_TRUE(
        logs.contains(oslog::Level::error, "Seek table error: Invalid channel count (3); mono or stereo required"));
}

// An entry whose bit shift exceeds 32 (or whose reader state is impossible) fails the seek with
// EIO before the decoder's state changes; a later valid seek works.
TEST(ShortenSeekingTests, ImpossibleEntriesFailTheSeekWithEIO) {
    const Stream plain = EveryCommand(5, 2, HeaderKind::wave, false);
    const Stream withTable = EveryCommand(5, 2, HeaderKind::wave, true);
    // Entries begin after the 12-byte table header that follows the plain stream.
    const size_t entries = plain.file.size() + 12;
    const size_t third = entries + 80 * 3; // the entry of frame 768
    // Each pair overwrites a little-endian 16-bit field of the entry at frame 768; offset 22 is
    // the bit shift, set to 33, and the other offsets set values the seek must reject.
    for (const auto &[offset, value] : {std::pair<size_t, uint16_t>{22, 33}, {16, 33}, {14, 513}, {12, 512}}) {
        SCOPED_TRACE(offset);
        Bytes file = withTable.file;
        file[third + offset] = uint8_t(value);
        file[third + offset + 1] = uint8_t(value >> 8);
        const auto decoder = DecoderFor(file);
        ASSERT_TRUE(decoder->open());
        // Opening succeeds and seeking stays on, because only a seek that uses this entry reads
        // its values.
        ASSERT_TRUE(decoder->supportsSeeking());
        foundation::NSErrorPtr error;
        EXPECT_FALSE(decoder->seekToFrame(800, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
        EXPECT_EQ(error->code(), EIO);
        // Frame 1100 uses the entry at 1024, past the damaged one, and must decode the same
        // samples as a decode from the start.
        ASSERT_TRUE(decoder->seekToFrame(1100));
        EXPECT_EQ(DecodeAll(*decoder), From(withTable.samples, 1100));
    }
}

} // namespace
