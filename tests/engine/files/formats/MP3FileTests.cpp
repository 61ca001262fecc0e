#include "engine/files/KMRMP3File.h"
#include "engine/decoding/mpeg/MPEGFrameHeader.h"
#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/engine/files/formats/FormatTestSupport.h"
#include "tests/support/CommandOutput.h"

#include <taglib/apetag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace format_fixtures;
using namespace std::chrono_literals;

class MP3FileTests : public tag_fixtures::TagMappingTest {
protected:
    std::filesystem::path write(const std::string &name, const Bytes &bytes) {
        audio_fixtures::WriteFile(directory_.pathFor(name), bytes);
        return directory_.pathFor(name);
    }
    // Half a second of a chord, encoded by lame with the options.
    Bytes lame(const std::string &options) {
        const auto wave = write("source.wav", ToneWAVE());
        const auto path = directory_.pathFor("lame.mp3");
        EXPECT_TRUE(audio_fixtures::RunTool("lame --quiet -b 128 " + options + " " + audio_fixtures::Quote(wave) + " " +
                                            audio_fixtures::Quote(path)));
        return audio_fixtures::ReadFile(path);
    }

    TemporaryDirectory directory_;
};

// The ID3v2 tag that starts the bytes, and the rest.
std::pair<Bytes, Bytes> SplitAtTagEnd(const Bytes &bytes) {
    EXPECT_TRUE(bytes.size() > 10 && std::equal(bytes.begin(), bytes.begin() + 3, "ID3"));
    std::size_t size = 10;
    for (std::size_t i = 6; i < 10; ++i)
        size += std::size_t(bytes[i] & 0x7F) << (7 * (9 - i));
    return {Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)),
            Bytes(bytes.begin() + std::ptrdiff_t(size), bytes.end())};
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes &part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Ten seconds of a sine that sweeps from 20 Hz to 20 kHz, an octave a second, 16-bit stereo at 44.1 kHz:
// LAME's VBR frames change with the pitch, so that no one frame's bit rate is the file's.
Bytes SweepWAVE() {
    constexpr unsigned kRate = 44100;
    constexpr std::size_t kFrames = 10 * kRate;
    std::vector<std::int32_t> samples;
    double phase = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        phase += 2 * M_PI * 20 * std::pow(1000.0, double(i) / kFrames) / kRate;
        const auto sample = std::int32_t(std::lround(16000 * std::sin(phase)));
        samples.insert(samples.end(), {sample, sample});
    }
    return audio_fixtures::WAVEFile(samples, 2, 16, kRate);
}

// A gigabyte of zeros that a download preallocated and never filled (sparse, so it takes no disk), after
// the bytes given.
void MakeGigabyteFile(const std::filesystem::path &path, const Bytes &start) {
    audio_fixtures::WriteFile(path, start);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
}

// TagLib looks for an ID3v2 tag and the first frame through the whole file, about a hundred seconds a
// gigabyte; the class refuses such a file after the decoder's bounded search, for reading and writing.
TEST_F(MP3FileTests, AGigabyteWithoutFramesIsRefusedAtOnce) {
    SKIP_WITHOUT_TOOL("lame");
    const Bytes tag = SplitAtTagEnd(lame("--id3v2-only --tt Title")).first;
    const std::pair<const char *, Bytes> cases[] = {{"zeros.mp3", {}}, {"tag-then-zeros.mp3", tag}};
    for (const auto &[name, start] : cases) {
        SCOPED_TRACE(name);
        const auto path = directory_.pathFor(name);
        MakeGigabyteFile(path, start);
        const auto url = foundation::URL::fileURL(path.string());
        const auto expectRefused = [](const foundation::NSErrorPtr &error) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioFileErrorCode::invalidFormat));
            EXPECT_NE(error->localizedDescription().find("is not a valid MPEG file"), std::string::npos)
                << error->localizedDescription();
        };

        foundation::NSErrorPtr error;
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(KMRAudioFile::audioFileWithURL(url, &error), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "a bound that tells minutes from at once";
        expectRefused(error);

        const auto file = KMRAudioFile::initWithURL(url, KMRAudioFileFormatNameMP3);
        ASSERT_TRUE(IsA<KMRMP3File>(file));
        file->metadata()->setTitle("New");
        error = nullptr;
        begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(file->writeMetadata(&error));
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "a bound that tells minutes from at once";
        expectRefused(error);

        // Untouched: the same start, length and (unfilled) blocks.
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, off_t{1} << 30);
        EXPECT_LT(status.st_blocks * 512, off_t{1} << 20);
        std::ifstream in(path, std::ios::binary);
        Bytes head(start.size() + 4096);
        in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
        EXPECT_TRUE(std::equal(start.begin(), start.end(), head.begin()));
        EXPECT_TRUE(
            std::all_of(head.begin() + std::ptrdiff_t(start.size()), head.end(), [](auto b) { return b == 0; }));
    }
}

// Real MP3 files read and write as before, with their tags wherever TagLib reads them and their frames
// past zeros that encoders and taggers leave.
TEST_F(MP3FileTests, FramesAfterZerosAndTagsAtTheEndAreReadAndWritten) {
    SKIP_WITHOUT_TOOL("lame");
    const Bytes plain = lame("");
    const auto [tag, frames] = SplitAtTagEnd(lame("--id3v2-only --tt Title --ta Artist --tl Album"));
    const Bytes zeros(100 * 1024, 0);
    const auto apeTagged = write("ape.mp3", plain);
    {
        TagLib::MPEG::File file(apeTagged.c_str());
        ASSERT_TRUE(file.isValid());
        file.APETag(true)->setTitle("Title");
        file.APETag()->setArtist("Artist");
        file.APETag()->setAlbum("Album");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
    }

    const auto reference = ReadFile(write("plain.mp3", plain));
    ASSERT_NE(reference, nullptr);
    const KMRAudioProperties &expected = *reference->properties();
    ASSERT_GT(expected.duration().value_or(0), 0.4);

    const std::pair<std::filesystem::path, bool> cases[] = {
        {write("tag-zeros-frames.mp3", Joined({tag, zeros, frames})), true},
        {write("zeros-frames.mp3", Joined({zeros, frames})), false},
        {write("id3v1.mp3", lame("--id3v1-only --tt Title --ta Artist --tl Album")), true},
        {apeTagged, true},
    };
    for (const auto &[path, tagged] : cases) {
        SCOPED_TRACE(path.filename().string());
        for (const char *title : {tagged ? "Title" : nullptr, "New"}) {
            const auto file = ReadFile(path);
            ASSERT_TRUE(IsA<KMRMP3File>(file));
            const KMRAudioProperties &properties = *file->properties();
            EXPECT_EQ(properties.formatName(), "MP3");
            EXPECT_EQ(properties.sampleRate(), expected.sampleRate());
            EXPECT_EQ(properties.channelCount(), expected.channelCount());
            EXPECT_EQ(properties.frameLength(), expected.frameLength());
            EXPECT_EQ(properties.duration(), expected.duration());
            const KMRAudioMetadata &metadata = *file->metadata();
            EXPECT_EQ(metadata.title(), title ? std::optional<std::string>(title) : std::nullopt);
            EXPECT_EQ(metadata.artist(), tagged ? std::optional<std::string>("Artist") : std::nullopt);
            EXPECT_EQ(metadata.albumTitle(), tagged ? std::optional<std::string>("Album") : std::nullopt);

            file->metadata()->setTitle("New");
            foundation::NSErrorPtr error;
            EXPECT_TRUE(file->writeMetadata(&error)) << (error ? error->description() : "");
        }
    }
}

// A damaged header among the first frames after the info frame costs the file none of the length it
// lists: the length, bit rate and frame count are those of the undamaged file, and the length is the
// decoder's to within two frames. A VBR file whose damaged frame follows the info frame once listed a
// length estimated from a later frame's bit rate.
TEST_F(MP3FileTests, ADamagedHeaderAfterTheInfoFrameKeepsTheLengthThatPlays) {
    SKIP_WITHOUT_TOOL("lame");
    constexpr double kFrameSamples = 1152;
    struct Case {
        const char *name;
        const char *options;
        // The frame whose header's first byte is zeroed; the info frame is the first.
        std::size_t damaged;
    };
    const Case cases[] = {{"VBR, frame 2", "-V 4", 2}, {"CBR, frame 2", "-b 128", 2}, {"VBR, frame 3", "-V 4", 3}};
    const auto wave = write("sweep.wav", SweepWAVE());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = directory_.pathFor("encoded.mp3");
        ASSERT_TRUE(audio_fixtures::RunTool("lame --quiet " + std::string(c.options) + " " +
                                            audio_fixtures::Quote(wave) + " " + audio_fixtures::Quote(encoded)));
        Bytes bytes = audio_fixtures::ReadFile(encoded);
        std::size_t at = 0;
        for (std::size_t frame = 1; frame < c.damaged; ++frame)
            at += std::size_t(kmr::mpeg::frameLength(&bytes.at(at)));
        bytes.at(at) = 0;
        const auto damaged = write("damaged.mp3", bytes);

        const auto reference = ReadFile(encoded);
        const auto file = ReadFile(damaged);
        ASSERT_TRUE(IsA<KMRMP3File>(reference));
        ASSERT_TRUE(IsA<KMRMP3File>(file));
        const KMRAudioProperties &expected = *reference->properties();
        const KMRAudioProperties &properties = *file->properties();
        ASSERT_TRUE(expected.frameLength());
        EXPECT_EQ(properties.duration(), expected.duration());
        EXPECT_EQ(properties.bitrate(), expected.bitrate());
        EXPECT_EQ(properties.frameLength(), expected.frameLength());

        const auto decoder = audio_fixtures::OpenDecoder(damaged);
        ASSERT_NE(decoder, nullptr);
        const double decoded = double(audio_fixtures::DecodeToEnd<float>(*decoder).frames());
        EXPECT_NEAR(properties.duration().value_or(0) * 44100, decoded, 2 * kFrameSamples);
    }
}

// An info frame whose byte count no stream of its length could hold lists no bit rate, rather than one
// that does not fit an int: 4,294,967,295 bytes over one layer I frame is 3.9e9 kb/s.
TEST_F(MP3FileTests, AnInfoFrameBitRateBeyondAnIntIsLeftOut) {
    const auto file = ReadFile(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/bitrate-overflow-layer1-info-frame.mp3");
    ASSERT_TRUE(IsA<KMRMP3File>(file));
    const KMRAudioProperties &properties = *file->properties();
    EXPECT_FALSE(properties.bitrate());
    ASSERT_TRUE(properties.duration());
    EXPECT_GT(*properties.duration(), 0);
    EXPECT_EQ(properties.frameLength(), 1u);
}

} // namespace

// Data that is not MPEG audio and holds chains of frame-header lookalikes, as reported: raw pixels, a
// slice of a library, quiet big-endian PCM. None is taken for an MP3, whether by content or by name.
TEST_F(MP3FileTests, DataThatIsNotMPEGAudioIsNoTrack) {
    for (const char *name : {"noise-pixels-light-grey-at-end.mp3", "noise-library-slice-layer1-chain.mp3",
                             "noise-24bit-be-pcm-quiet-tone.mp3"}) {
        SCOPED_TRACE(name);
        const auto url =
            foundation::URL::fileURL(std::string(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/") + name);
        foundation::NSErrorPtr error;
        EXPECT_EQ(KMRAudioFile::audioFileWithURL(url, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioFileErrorCode::invalidFormat))
            << error->localizedDescription();
        const auto file = KMRAudioFile::initWithURL(url, KMRAudioFileFormatNameMP3);
        ASSERT_TRUE(IsA<KMRMP3File>(file));
        error = nullptr;
        EXPECT_FALSE(file->readPropertiesAndMetadata(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->localizedDescription().find("is not a valid MPEG file"), std::string::npos)
            << error->localizedDescription();
    }
}
