/*
 * Checks that ShortenFile takes its audio properties from the stream header that shorten_fixture
 * builds, that it never saves, and that it refuses input the decoder refuses. Each case writes the
 * fixture's bytes to one temporary path and opens them through Opened.
 */
#include "engine/files/taglib/ShortenFile.h"

#include "tests/engine/files/taglib/TagLibFileSupport.h"
#include "tests/engine/shorten/ShortenTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace taglib_fixture;
using kmr::tl::ShortenFile;
using shorten_fixture::HeaderKind;

class ShortenFileTests : public ::testing::Test {
protected:
    const TemporaryDirectory folder_;
    const std::filesystem::path path_ = folder_.pathFor("track.shn");
};

TEST_F(ShortenFileTests, PropertiesComeFromTheStreamHeader) {
    struct Case {
        const char *name;
        uint32_t fileType;
        uint32_t channels;
        HeaderKind kind;
        int bits;
    };
    const Case cases[] = {
        {"16-bit stereo WAVE", 5, 2, HeaderKind::wave, 16},
        {"8-bit mono AIFF", 1, 1, HeaderKind::aiff, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const shorten_fixture::Stream stream = shorten_fixture::EveryCommand(c.fileType, c.channels, c.kind);
        WriteFile(path_, stream.file);
        Opened<ShortenFile> file(path_, true);
        ASSERT_TRUE(file->isValid());
        const kmr::tl::StreamProperties *properties = file->audioProperties();
        // The frame count is taken from the first channel's samples in the fixture.
        const uint64_t frames = stream.samples[0].size();
        EXPECT_EQ(properties->channels(), int(c.channels));
        EXPECT_EQ(properties->sampleRate(), 44100);
        EXPECT_EQ(properties->bitsPerSample(), c.bits);
        EXPECT_EQ(properties->sampleCount(), frames);
        // Length truncates: frames × 1000 / 44100 in integer arithmetic.
        EXPECT_EQ(properties->lengthInMilliseconds(), int(frames * 1000 / 44100));
        const double seconds = double(frames) / 44100;
        // Bitrate counts the whole file, header included, in kilobits per second, rounded to the
        // nearest by adding 0.5 before the cast.
        EXPECT_EQ(properties->bitrate(), int(double(stream.file.size()) * 8 / seconds / 1000 + 0.5));
        EXPECT_TRUE(file->tag()->isEmpty());
    }
}

TEST_F(ShortenFileTests, IsReadOnly) {
    const Bytes bytes = shorten_fixture::EveryCommand(5, 2, HeaderKind::wave).file;
    WriteFile(path_, bytes);
    Opened<ShortenFile> file(path_);
    file->tag()->setTitle("Title");
    // Changing the tag must not make the save succeed or alter a byte.
    EXPECT_FALSE(file.save());
    EXPECT_EQ(ReadFile(path_), bytes);
}

TEST_F(ShortenFileTests, RefusesWhatTheDecoderRefuses) {
    const Bytes valid = shorten_fixture::EveryCommand(5, 2, HeaderKind::wave).file;
    // Each copy breaks one thing: the first byte of the magic, or the version byte at 4.
    Bytes magic = valid, version = valid;
    magic[0] = 'b';
    version[4] = 9;
    // 20 bytes stop partway through the header.
    const std::pair<const char *, Bytes> cases[] = {
        {"another magic", magic},
        {"version 9", version},
        {"cut within the header", Bytes(valid.begin(), valid.begin() + 20)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteFile(path_, bytes);
        EXPECT_FALSE(Opened<ShortenFile>(path_, true)->isValid());
    }
}

} // namespace
