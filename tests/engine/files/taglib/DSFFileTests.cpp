/*
 * Checks that DSFFile reads the audio properties from a DSF header, rejects headers that stray
 * from the format, reads an ID3v2 tag only where the header's pointer may place one, and saves a
 * tag by rewriting only the bytes after the sound data. Each test builds a stereo file with the
 * dsd_fixture helpers, patches header fields in place with little-endian writes, writes the result
 * to one temporary path and opens it through Opened. A save must keep the 64-bit total size at 12
 * and the tag pointer at 20 consistent with the bytes on disk.
 */
#include "engine/files/taglib/DSFFile.h"

#include "tests/engine/files/taglib/TagLibFileSupport.h"

#include <taglib/id3v2frame.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace taglib_fixture;
using dsd_fixture::DSFOptions;
using kmr::tl::DSFFile;

// Both fields are 8 bytes wide, so bytes 12 up to 28 are the only header bytes the save test lets
// change.
constexpr size_t kTotalSizeOffset = 12;
constexpr size_t kPointerOffset = 20;

// Reads eight bytes as a little-endian integer, starting at the highest byte and shifting each
// lower one in; the bytes 01 00 00 00 00 00 00 00 give 1.
uint64_t LE64At(const Bytes &bytes, size_t offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[offset + size_t(i)];
    return value;
}

// The inverse of LE64At: byte i gets bits 8i to 8i+7, so 0x0102 is written as 02 01 followed by
// six zeros.
void SetLE64(Bytes &bytes, size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// A stereo DSF whose two channels come from Pattern with the second argument 0 and 1; options
// override the header fields.
Bytes Stereo(size_t perChannel = 5000, DSFOptions options = {}) {
    return dsd_fixture::DSF({dsd_fixture::Pattern(perChannel, 0), dsd_fixture::Pattern(perChannel, 1)}, options);
}

// Renders a tag holding only a title, to be appended after the sound data.
Bytes ID3v2Titled(const char *title) {
    TagLib::ID3v2::Tag tag;
    tag.setTitle(title);
    return ToBytes(tag.render());
}

class DSFFileTests : public ::testing::Test {
protected:
    const TemporaryDirectory folder_;
    const std::filesystem::path path_ = folder_.pathFor("track.dsf");
};

TEST_F(DSFFileTests, Properties) {
    struct Case {
        const char *name;
        DSFOptions options;
        uint64_t sampleCount;
        int milliseconds;
        int bitrate;
    };
    DSFOptions eightBit;
    eightBit.bitsPerSample = 8;
    eightBit.sampleRate = 5644800;
    DSFOptions long_;
    // Five billion does not fit in 32 bits, and the expected 1771541 ms shows the count survives
    // whole into the length.
    long_.sampleCount = 5'000'000'000;
    // The expected numbers truncate: 40000 samples at 5644800 Hz last 7.09 ms, so 7, and 5644800 ×
    // 2 channels × 8 bits / 1000 is 90316.8, so 90316.
    const Case cases[] = {
        {"stereo DSD64", {}, 40000, 14, 5644},
        {"8 bits per sample", eightBit, 40000, 7, 90316},
        {"a count beyond 32 bits", long_, 5'000'000'000, 1771541, 5644},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The data chunk claims what the count needs, since it bounds the count.
        auto bytes = Stereo(5000, c.options);
        // The count over 8 is rounded up to whole 4096-byte blocks, doubled for two channels, plus
        // 12, and never below two blocks per channel: 40000 samples give 5000 bytes, two blocks,
        // 12 + 8192 × 2 = 16396.
        const uint64_t dataSize = std::max<uint64_t>(12 + (c.sampleCount / 8 + 4095) / 4096 * 4096 * 2, 12 + 8192 * 2);
        // Writes that size little-endian into the 8 bytes at 84, as SetLE64(bytes, 84, dataSize)
        // would.
        for (int i = 0; i < 8; ++i)
            bytes[size_t(84 + i)] = uint8_t(dataSize >> (8 * i));
        WriteFile(path_, bytes);
        Opened<DSFFile> file(path_, true);
        ASSERT_TRUE(file->isValid());
        const kmr::tl::StreamProperties *properties = file->audioProperties();
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ(properties->sampleRate(), int(c.options.sampleRate));
        EXPECT_EQ(properties->channels(), 2);
        EXPECT_EQ(properties->bitsPerSample(), int(c.options.bitsPerSample));
        EXPECT_EQ(properties->sampleCount(), c.sampleCount);
        EXPECT_EQ(properties->lengthInMilliseconds(), c.milliseconds);
        // length() is whole seconds, so 14 ms gives 0.
        EXPECT_EQ(properties->length(), c.milliseconds / 1000);
        EXPECT_EQ(properties->bitrate(), c.bitrate);
        EXPECT_TRUE(file->tag()->isEmpty());
    }
}

TEST_F(DSFFileTests, OnlyTheFormatsOwnHeaderIsValid) {
    auto with = [](auto change) {
        DSFOptions o;
        change(o);
        return Stereo(100, o);
    };
    // Each case changes one field of this file, so each rejection comes from that field alone.
    const Bytes valid = Stereo(100);
    Bytes wrongData = valid;
    // Replaces the first byte of the chunk identifier at 80.
    wrongData[80] = 'D';
    // Cutting at 91 bytes leaves the data chunk's 8-byte size at 84 one byte short.
    const std::pair<const char *, Bytes> cases[] = {
        {"DSD chunk size", with([](DSFOptions &o) { o.dsdChunkSize = 29; })},
        {"fmt chunk size", with([](DSFOptions &o) { o.fmtChunkSize = 48; })},
        {"version", with([](DSFOptions &o) { o.formatVersion = 2; })},
        {"format", with([](DSFOptions &o) { o.formatID = 1; })},
        {"no channels", with([](DSFOptions &o) { o.channelCount = 0; })},
        {"seven channels", with([](DSFOptions &o) { o.channelCount = 7; })},
        {"no rate", with([](DSFOptions &o) { o.sampleRate = 0; })},
        {"4 bits per sample", with([](DSFOptions &o) { o.bitsPerSample = 4; })},
        {"block size", with([](DSFOptions &o) { o.blockSize = 2048; })},
        {"no data chunk at 80", wrongData},
        {"cut short", Bytes(valid.begin(), valid.begin() + 91)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteFile(path_, bytes);
        EXPECT_FALSE(Opened<DSFFile>(path_, true)->isValid());
    }
}

TEST_F(DSFFileTests, ReadsTheTagOnlyWhereThePointerMayPoint) {
    const Bytes audio = Stereo();
    const Bytes tag = ID3v2Titled("Pointed at");
    struct Case {
        const char *name;
        uint64_t pointer;
        const char *title;
    };
    // Only a pointer equal to the end of the sound data finds the tag; 28 lands in the chunk
    // headers, 200 in the sound data and audio.size() + tag.size() at the very end of the file,
    // and each of these reads as no title.
    const Case cases[] = {
        {"after the data", audio.size(), "Pointed at"},
        {"into the chunks", 28, ""},
        {"into the sound data", 200, ""},
        {"past the end", audio.size() + tag.size(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = audio;
        file.insert(file.end(), tag.begin(), tag.end());
        // The total size matches the new length, so the pointer is the only thing that differs
        // between cases.
        SetLE64(file, kTotalSizeOffset, file.size());
        SetLE64(file, kPointerOffset, c.pointer);
        WriteFile(path_, file);
        Opened<DSFFile> opened(path_, true);
        ASSERT_TRUE(opened->isValid());
        EXPECT_EQ(opened->tag()->title(), c.title);
    }
}

TEST_F(DSFFileTests, SavesTheTagAfterTheSoundDataAlone) {
    const Bytes audio = Stereo();
    // Bytes after the data chunk that a stray pointer into the chunks leaves unclaimed.
    Bytes file = audio;
    // The four trailing bytes must be gone after the save, since the tag is written where the
    // sound data ends.
    file.insert(file.end(), {'j', 'u', 'n', 'k'});
    // 40 points into the chunk headers, so the tag reads as empty and the junk belongs to nothing.
    SetLE64(file, kPointerOffset, 40);
    WriteFile(path_, file);
    {
        Opened<DSFFile> opened(path_);
        opened->tag()->setTitle("Title");
        opened->tag()->setArtist("Artist");
        ASSERT_TRUE(opened.save());
    }
    const Bytes saved = ReadFile(path_);
    ASSERT_GT(saved.size(), audio.size() + 10);
    // Bytes 12 to 27 hold the two rewritten fields; everything before and after them must be
    // unchanged.
    EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + kTotalSizeOffset, saved.begin()));
    EXPECT_TRUE(std::equal(audio.begin() + 28, audio.end(), saved.begin() + 28)) << "chunks and sound data unchanged";
    EXPECT_EQ(LE64At(saved, kTotalSizeOffset), saved.size());
    EXPECT_EQ(LE64At(saved, kPointerOffset), audio.size());
    // The tag starts where the sound data ends, with the ID3v2 marker and major version 4.
    EXPECT_EQ(Bytes(saved.begin() + long(audio.size()), saved.begin() + long(audio.size()) + 4),
              (Bytes{'I', 'D', '3', 4}));
    EXPECT_EQ(DSDPackets(saved), DSDPackets(audio));
    {
        Opened<DSFFile> opened(path_);
        EXPECT_EQ(opened->tag()->title(), "Title");
        EXPECT_EQ(opened->tag()->artist(), "Artist");
        // An empty tag leaves nothing after the data and a pointer of 0.
        opened->tag()->setTitle("");
        opened->tag()->setArtist("");
        ASSERT_TRUE(opened.save());
    }
    EXPECT_EQ(ReadFile(path_), audio);
}

TEST_F(DSFFileTests, RefusesToSaveWhenTheDataChunkRunsPastTheEnd) {
    Bytes file = Stereo();
    // Dropping the last 100 bytes leaves the header claiming more sound data than the file holds;
    // the file still opens, but the save must leave it untouched.
    file.resize(file.size() - 100);
    WriteFile(path_, file);
    Opened<DSFFile> opened(path_);
    ASSERT_TRUE(opened->isValid());
    opened->tag()->setTitle("Title");
    EXPECT_FALSE(opened.save());
    EXPECT_EQ(ReadFile(path_), file);
}

} // namespace
