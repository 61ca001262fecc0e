/*
 * Checks what the engine reads from files of each format: the properties of fixtures built in code
 * and of files made by external tools, which tag's title wins when a file carries several, how
 * FLAC picture blocks are read when duplicated or damaged, and that a file with no audio stream is
 * rejected. Each test writes its bytes into the fixture's temporary directory through `write` or
 * `made`, opens them with `ReadFile` or `KMRAudioFile`, and compares `properties()` and
 * `metadata()` with the expected values. Files written under one name overwrite one another, so
 * each case reads its file before the next write.
 */
#include "engine/files/KMRMP3File.h"
#include "platform/log/Logger.h"
#include "tests/engine/dsd/DSDWriters.h"
#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/engine/files/formats/FormatTestSupport.h"
#include "tests/engine/modules/ModuleWriters.h"
#include "tests/engine/musepack/SV7Writer.h"
#include "tests/engine/shorten/ShortenTestSupport.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

using namespace format_fixtures;
using foundation::Value;

// What a read must give: the format name, and the other keys present or not.
struct Expected {
    const char *formatName;
    // Compared as optionals, so `std::nullopt` requires the property to be absent, not just zero.
    std::optional<std::int64_t> bitDepth;
    std::optional<std::int64_t> frameLength;
};

// Format name, bit depth and frame length must match exactly, absence included. Sample rate and
// channel count only need to be positive, and `value_or(0)` makes a missing one fail.
void ExpectProperties(const std::filesystem::path &path, const Expected &expected) {
    SCOPED_TRACE(path.filename().string());
    const auto file = ReadFile(path);
    ASSERT_NE(file, nullptr);
    const KMRAudioProperties &properties = *file->properties();
    EXPECT_EQ(properties.formatName(), expected.formatName);
    EXPECT_EQ(properties.bitDepth(), expected.bitDepth);
    EXPECT_EQ(properties.frameLength(), expected.frameLength);
    EXPECT_GT(properties.sampleRate().value_or(0), 0);
    EXPECT_GT(properties.channelCount().value_or(0), 0u);
}

class FormatReadingTests : public tag_fixtures::TagMappingTest {
protected:
    // Overwrites any earlier file of the same name and returns its path.
    std::filesystem::path write(const std::string &name, const Bytes &bytes) {
        audio_fixtures::WriteFile(directory_.pathFor(name), bytes);
        return directory_.pathFor(name);
    }
    // A fixture of the writable formats' list, made by its tool.
    std::filesystem::path made(const char *formatName) {
        // Looks the format up by its display name and makes it from a fresh `source.wav` tone. A
        // failed `make` is recorded, but its path is still returned. An unknown name returns an
        // empty path.
        for (const Format &format : WritableFormats()) {
            if (std::string(format.name) != formatName)
                continue;
            const auto wave = write("source.wav", ToneWAVE());
            const auto path = directory_.pathFor(format.fileName);
            EXPECT_TRUE(format.make(wave, path)) << formatName;
            return path;
        }
        ADD_FAILURE() << "no format " << formatName;
        return {};
    }

    TemporaryDirectory directory_;
};

// A stereo DSF file of the sample count, whose data chunk claims `dataSize` bytes (as a long stream
// needs, or damaged) or the bytes it has.
Bytes DSFWithSampleCount(std::uint64_t sampleCount, std::optional<std::uint64_t> dataSize = std::nullopt) {
    dsd_fixture::DSFOptions options;
    options.sampleCount = sampleCount;
    Bytes bytes = dsd_fixture::DSF({DSDChannelBytes(0), DSDChannelBytes(1)}, options);
    // Writes `dataSize` little-endian into bytes 84 to 91, so 0x0102 gives 0x02, 0x01 and six
    // zeros. With no `dataSize` the loop never runs and the bytes stay as written.
    for (int i = 0; dataSize && i < 8; ++i)
        bytes[std::size_t(84 + i)] = std::uint8_t(*dataSize >> (8 * i));
    return bytes;
}

// Worked numbers. long.dsf claims 5,000,000,000 / 4 = 1,250,000,000 data bytes, one bit per sample
// on each of two channels. The damaged count is bounded to the bytes present: 3 × 4,096 × 8 =
// 98,304. The damaged size admits 8,192 bytes, one group of 4,096 a channel: 4,096 × 8 = 32,768.
// DSDIFF has 11,025 × 8 = 88,200. SV7 has 40 × 1,152 − 576 = 45,504.
TEST_F(FormatReadingTests, PropertiesOfTheFormatsWeBuildOurselves) {
    // 11,025 bytes a channel: three block groups of 4,096 bytes, 98,304 samples.
    const std::pair<Bytes, std::pair<const char *, Expected>> cases[] = {
        {MPEGFrames(5, 1000), {"xing.mp3", {"MP3", std::nullopt, 1000}}},
        {MPEGFrames(5), {"cbr.mp3", {"MP3", std::nullopt, std::nullopt}}},
        {DSFWithSampleCount(5'000'000'000, 12 + 5'000'000'000 / 4 + 8192),
         {"long.dsf", {"DSD Stream", 1, 5'000'000'000}}},
        {DSFWithSampleCount(~std::uint64_t{0}), {"damaged-count.dsf", {"DSD Stream", 1, 98'304}}},
        {DSFWithSampleCount(1'000'000, 12 + 8192 + 100), {"damaged-size.dsf", {"DSD Stream", 1, 32'768}}},
        {dsd_fixture::DSDIFF({DSDChannelBytes(0), DSDChannelBytes(1)}), {"x.dff", {"DSD Interchange", 1, 88200}}},
        {PlainWAVE(), {"x.wav", {"WAVE", 16, 4410}}},
        {MonkeysAudio(), {"x.ape", {"Monkey's Audio", 16, 22050}}},
        // TagLib's count of an SV7 stream: 40 frames less half a frame.
        {sv7_fixture::SV7Stream(40), {"sv7.mpc", {"Musepack", std::nullopt, 45'504}}},
        {shorten_fixture::EveryCommand(5, 2, shorten_fixture::HeaderKind::wave).file,
         {"x.shn", {"Shorten", std::nullopt, std::nullopt}}},
    };
    // Files are written and read one case at a time. Later checks reopen damaged-count.dsf and
    // sv7.mpc by name, so those names must stay unique.
    for (const auto &[bytes, expectation] : cases)
        ExpectProperties(write(expectation.first, bytes), expectation.second);
    // The duration follows the bounded count, not the 2^64 samples the header states.
    const auto damaged = ReadFile(directory_.pathFor("damaged-count.dsf"));
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->properties()->duration(), 0.034);

    // An SV7 frame count beyond what the file can hold (2^20 frames, more than 7 hours) gives a
    // length still long enough for its 40 frames, and no longer than frames of their 20-bit length
    // fields alone would be.
    const Bytes sv7 = sv7_fixture::SV7Stream(40, 1u << 20);
    const auto sv7Damaged = ReadFile(write("damaged-count.mpc", sv7));
    ASSERT_NE(sv7Damaged, nullptr);
    // Each frame needs at least a 20-bit length field, so the file's bits divided by 20 (floored)
    // bound the frame count. Each frame holds 1,152 samples.
    const std::int64_t framesOfLengthFields = std::int64_t(sv7.size()) * 8 / 20 * 1152;
    EXPECT_GE(sv7Damaged->properties()->frameLength().value_or(0), 45'504);
    EXPECT_LE(sv7Damaged->properties()->frameLength().value_or(0), framesOfLengthFields);
    EXPECT_GE(sv7Damaged->properties()->duration().value_or(0), 1.032);
    EXPECT_LE(sv7Damaged->properties()->duration().value_or(0), framesOfLengthFields / 44100.0);
    // 45,504 / 44,100 is 1.0318…, so the exact comparison with 1.032 holds only if the duration
    // comes back rounded to three places.
    EXPECT_EQ(ReadFile(directory_.pathFor("sv7.mpc"))->properties()->duration(), 1.032);

    // Modules give what TagLib reads of them.
    const auto module = ReadFile(write("x.xm", module_writers::TestXM()));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->properties()->formatName(), "Extended Module");
    EXPECT_EQ(module->properties()->bitDepth(), std::nullopt);
}

TEST_F(FormatReadingTests, PropertiesOfFilesTheToolsMake) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    SKIP_WITHOUT_TOOL("flac");
    // The MP4 files expect no frame length, unlike FLAC's 22,050 for the half-second tone.
    ExpectProperties(made("MP4 AAC"), {"AAC", 16, std::nullopt});
    ExpectProperties(made("MP4 Apple Lossless"), {"Apple Lossless", 16, std::nullopt});
    ExpectProperties(made("FLAC"), {"FLAC", 16, 22050});
    ExpectProperties(made("Ogg FLAC"), {"Ogg FLAC", 16, std::nullopt});
    // A file of no tags reads with an empty model.
    EXPECT_EQ(ReadFile(made("FLAC"))->metadata()->dictionaryRepresentation().size(), 1u);
}

// Tags written by TagLib itself, each with the file class's own save.
template <typename File>
void Tag(
    const std::filesystem::path &path, const std::function<void(File &)> &change,
    const std::function<bool(File &)> &save = [](File &file) { return file.save(); }) {
    // The file is closed when this scope ends, so callers read the saved bytes. An ASSERT failure
    // returns from this helper only, not from the test.
    File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    change(file);
    ASSERT_TRUE(save(file));
}

// Gives `std::nullopt` when the file fails to read, so a failed read shows up as a title mismatch.
std::optional<std::string> TitleOf(const std::filesystem::path &path) {
    const auto file = ReadFile(path);
    return file ? file->metadata()->title() : std::nullopt;
}

TEST_F(FormatReadingTests, TheTagReadLastWinsWhereItHasAValue) {
    using MPEG = TagLib::MPEG::File;
    // `tags` is the mask passed to `save` with `StripOthers`, so only those tags stay in the file.
    // `title` is the title the engine must report.
    struct Case {
        const char *name;
        int tags;
        bool id3v1Titled;
        const char *title;
    };
    // From these cases the read order is APE, then ID3v1, then ID3v2. The last tag with a
    // non-empty title wins, and an empty ID3v1 title leaves APE's "A".
    const Case mp3Cases[] = {
        {"APE, ID3v1 and ID3v2", MPEG::APE | MPEG::ID3v1 | MPEG::ID3v2, true, "C"},
        {"APE and ID3v1", MPEG::APE | MPEG::ID3v1, true, "B"},
        {"APE alone", MPEG::APE, true, "A"},
        {"APE under an untitled ID3v1", MPEG::APE | MPEG::ID3v1, false, "A"},
    };
    for (const Case &c : mp3Cases) {
        SCOPED_TRACE(c.name);
        const auto path = write("tags.mp3", MPEGFrames(5));
        Tag<MPEG>(
            path,
            [&](MPEG &file) {
                file.APETag(true)->setTitle("A");
                file.ID3v1Tag(true)->setTitle(c.id3v1Titled ? "B" : "");
                // Gives the ID3v1 tag a value besides its title, so the untitled case still has an
                // ID3v1 tag present.
                file.ID3v1Tag()->setArtist("Someone");
                file.ID3v2Tag(true)->setTitle("C");
            },
            [&](MPEG &file) {
                return file.save(c.tags, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
            });
        EXPECT_EQ(TitleOf(path), c.title);
    }

    // APE is read after ID3v1 here, so APE's title wins unless it is empty.
    for (const auto &[apeTitle, expected] : {std::pair{"A", "A"}, std::pair{"", "B"}}) {
        const auto path = write("tags.ape", MonkeysAudio());
        Tag<TagLib::APE::File>(path, [&](TagLib::APE::File &file) {
            file.ID3v1Tag(true)->setTitle("B");
            file.APETag(true)->setTitle(apeTitle);
            file.APETag()->setArtist("Someone");
        });
        EXPECT_EQ(TitleOf(path), expected);
    }

    // In WAVE the ID3v2 tag is read after the INFO list, so an empty ID3v2 title falls back to
    // "B".
    for (const auto &[id3Title, expected] : {std::pair{"C", "C"}, std::pair{"", "B"}}) {
        const auto path = write("tags.wav", PlainWAVE());
        Tag<TagLib::RIFF::WAV::File>(path, [&](TagLib::RIFF::WAV::File &file) {
            file.InfoTag()->setTitle("B");
            file.ID3v2Tag()->setTitle(id3Title);
            file.ID3v2Tag()->setArtist("Someone");
        });
        EXPECT_EQ(TitleOf(path), expected);
    }
}

TEST_F(FormatReadingTests, AFLACFileReadsItsCommentOverItsID3v2TagAndEachPictureOnce) {
    SKIP_WITHOUT_TOOL("flac");
    const foundation::Data cover = tag_fixtures::PNGImage(2, 3);
    // TagLib's `ByteVector` takes an `unsigned int` length, hence the narrowing cast.
    const TagLib::ByteVector coverBytes(reinterpret_cast<const char *>(cover.bytes()),
                                        static_cast<unsigned int>(cover.size()));
    // The same image is stored both as an ID3v2 APIC frame and as a FLAC picture block. Only one
    // picture may be reported.
    for (const auto &[commentTitle, expected] : {std::pair{"A", "A"}, std::pair{"", "B"}}) {
        const auto path = made("FLAC");
        Tag<TagLib::FLAC::File>(path, [&](TagLib::FLAC::File &file) {
            file.ID3v2Tag(true)->setTitle("B");
            auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setPicture(coverBytes);
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            file.ID3v2Tag()->addFrame(frame);
            file.xiphComment(true)->setTitle(commentTitle);
            file.xiphComment()->setArtist("Someone");
            auto *block = new TagLib::FLAC::Picture;
            block->setData(coverBytes);
            block->setType(TagLib::FLAC::Picture::FrontCover);
            file.addPicture(block);
        });
        const auto file = ReadFile(path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->metadata()->title(), expected);
        EXPECT_EQ(file->metadata()->attachedPictures().size(), 1u);
    }
}

// The offset of each FLAC metadata block's header, with its type, in a file without an ID3v2 tag.
std::vector<std::pair<std::size_t, unsigned>> FLACBlocks(const Bytes &bytes) {
    // Walks from offset 4, past the `fLaC` marker. Each block header is one byte, whose top bit
    // flags the last block and whose low seven bits give the type, followed by a 24-bit big-endian
    // length. For example, 0x86 0x00 0x01 0x00 is a last block of type 6 and 256 bytes. The walk
    // stops at the last-block flag or when a header no longer fits.
    std::vector<std::pair<std::size_t, unsigned>> blocks;
    for (std::size_t offset = 4; offset + 4 <= bytes.size();) {
        blocks.emplace_back(offset, bytes[offset] & 0x7F);
        const std::size_t length =
            std::size_t(bytes[offset + 1]) << 16 | std::size_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
        if (bytes[offset] & 0x80)
            break;
        offset += 4 + length;
    }
    return blocks;
}

// One damaged picture block costs its picture alone: the tags, the properties and the other
// pictures are read (and the file plays to its end).
TEST_F(FormatReadingTests, AFLACFileReadsPastADamagedPictureBlock) {
    SKIP_WITHOUT_TOOL("flac");
    const foundation::Data front = tag_fixtures::PNGImage(2, 3);
    const foundation::Data back = tag_fixtures::PNGImage(4, 5);
    const auto path = made("FLAC");
    Tag<TagLib::FLAC::File>(path, [&](TagLib::FLAC::File &file) {
        file.xiphComment(true)->setTitle("Title");
        file.xiphComment()->setArtist("Someone");
        for (const auto &[image, type] : {std::pair{&front, TagLib::FLAC::Picture::FrontCover},
                                          std::pair{&back, TagLib::FLAC::Picture::BackCover}}) {
            auto *block = new TagLib::FLAC::Picture;
            block->setData(TagLib::ByteVector(reinterpret_cast<const char *>(image->bytes()),
                                              static_cast<unsigned int>(image->size())));
            block->setMimeType("image/png");
            block->setType(type);
            file.addPicture(block);
        }
    });
    const Bytes tagged = audio_fixtures::ReadFile(path);
    std::size_t frontBlock = 0;
    // Type 6 is a FLAC picture block. The front cover was added first, so the first one found is
    // taken.
    for (const auto &[offset, type] : FLACBlocks(tagged)) {
        if (type == 6 && frontBlock == 0)
            frontBlock = offset;
    }
    // Blocks start at offset 4 or later, so 0 can only mean no picture block was found.
    ASSERT_NE(frontBlock, 0u);
    const std::size_t frontLength =
        std::size_t(tagged[frontBlock + 1]) << 16 | std::size_t(tagged[frontBlock + 2]) << 8 | tagged[frontBlock + 3];

    // The block cut to its header or to 10 bytes (its length changed to match), or a MIME type
    // whose length runs past the block.
    const auto cutTo = [&](std::size_t kept) {
        // Keeps the header and `kept` bytes of the body, rewrites the 24-bit length to `kept`
        // (high byte 0, since `kept` is at most 10), then skips the rest of the original block.
        Bytes bytes(tagged.begin(), tagged.begin() + std::ptrdiff_t(frontBlock + 4 + kept));
        bytes[frontBlock + 1] = 0;
        bytes[frontBlock + 2] = std::uint8_t(kept >> 8);
        bytes[frontBlock + 3] = std::uint8_t(kept);
        bytes.insert(bytes.end(), tagged.begin() + std::ptrdiff_t(frontBlock + 4 + frontLength), tagged.end());
        return bytes;
    };
    // Bytes 8 to 11 after the block start hold the picture's 32-bit big-endian MIME-type length,
    // after the 4-byte header and 4-byte picture type. Setting them to 0xFFFFFFF0 points far past
    // the block.
    Bytes longMIMEType = tagged;
    for (std::size_t i = 0; i < 4; ++i)
        longMIMEType[frontBlock + 8 + i] = i == 3 ? 0xF0 : 0xFF;
    const std::tuple<const char *, Bytes, const char *> cases[] = {
        {"empty", cutTo(0), "Skipping the empty metadata block of type 6"},
        {"cut", cutTo(10), "Skipped 1 damaged picture blocks"},
        {"long MIME type", longMIMEType, "Skipped 1 damaged picture blocks"},
    };
    for (const auto &[name, bytes, logged] : cases) {
        SCOPED_TRACE(name);
        const auto damaged = write(std::string(name) + ".flac", bytes);
        // Captures only what is logged while this case's file is read, so `contains` checks this
        // case's message.
        const oslog::CaptureSink log;
        const auto file = ReadFile(damaged);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(log.contains(oslog::Level::error, logged));
        EXPECT_EQ(file->metadata()->title(), "Title");
        EXPECT_EQ(file->metadata()->artist(), "Someone");
        EXPECT_EQ(file->properties()->formatName(), "FLAC");
        EXPECT_EQ(file->properties()->frameLength(), 22050);
        EXPECT_EQ(file->properties()->duration(), 0.5);
        const auto pictures = file->metadata()->attachedPictures();
        ASSERT_EQ(pictures.size(), 1u);
        // Only the back cover survives, so the damaged block cost its own picture and nothing
        // else.
        EXPECT_EQ(pictures[0]->imageData(), back);
        const auto decoder = audio_fixtures::OpenDecoder(damaged);
        ASSERT_NE(decoder, nullptr);
        // The 22,050 frames of the half-second tone, times two channels of samples.
        EXPECT_EQ(audio_fixtures::DecodeAll(*decoder).size(), 22050u * 2);
    }
}

// A file in which its class finds no audio stream is invalid, not a file without tags or properties: a
// re-read would otherwise erase what the library knows of its track. Every class's file, emptied and cut
// inside its header, and files whose header lacks what the stream needs.
TEST_F(FormatReadingTests, AFileWithoutAnAudioStreamIsInvalid) {
    // Files of the formats without a writable-format fixture: modules and Shorten.
    std::vector<std::pair<std::string, Bytes>> whole = {
        {"x.xm", module_writers::TestXM()},
        {"x.it", module_writers::TestIT()},
        {"x.mod", module_writers::TestMOD(-1)},
        {"x.s3m", module_writers::TestS3M()},
        {"x.shn", shorten_fixture::EveryCommand(5, 2, shorten_fixture::HeaderKind::wave).file},
    };
    for (const Format &format : WritableFormats()) {
        if (format.tool)
            SKIP_WITHOUT_TOOL(format.tool);
        // Each writable format is made by its tool and then read back as raw bytes.
        whole.emplace_back(format.fileName, audio_fixtures::ReadFile(made(format.name)));
    }
    std::vector<std::pair<std::string, Bytes>> cases;
    for (const auto &[name, bytes] : whole) {
        // Each whole file must read first, so any later failure comes from the cut and not from
        // the fixture.
        ASSERT_NE(ReadFile(write(name, bytes)), nullptr) << name;
        // Each file is kept at 0 bytes and at 12 bytes, enough for some headers' first fields and
        // no audio.
        for (const std::size_t kept : {std::size_t(0), std::size_t(12)})
            cases.emplace_back(name, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(kept)));
    }
    // RIFF headers, chunk by chunk: a format chunk alone, a data chunk alone.
    const Bytes wave = PlainWAVE();
    const auto riff = [](const Bytes &chunks) {
        Bytes bytes = {'R', 'I', 'F', 'F'};
        // The RIFF size counts the "WAVE" form type (4 bytes) plus the chunks that follow.
        audio_fixtures::PutLE(bytes, chunks.size() + 4, 4);
        bytes.insert(bytes.end(), {'W', 'A', 'V', 'E'});
        bytes.insert(bytes.end(), chunks.begin(), chunks.end());
        return bytes;
    };
    cases.emplace_back("cut.wav", Bytes(wave.begin(), wave.begin() + 30));
    // Bytes 12 to 36 of the plain WAVE hold its format chunk; from 36 onward comes its data chunk.
    // Each is wrapped alone in a RIFF header.
    cases.emplace_back("format.wav", riff(Bytes(wave.begin() + 12, wave.begin() + 36)));
    cases.emplace_back("data.wav", riff(Bytes(wave.begin() + 36, wave.end())));
    // MPEG: bytes without a frame, one frame header alone.
    cases.emplace_back("junk.mp3", Bytes(4000, 'x'));
    const Bytes frame = MPEGFrames(1);
    cases.emplace_back("header.mp3", Bytes(frame.begin(), frame.begin() + 4));

    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name + " of " + std::to_string(bytes.size()) + " bytes");
        // Built without reading, so construction succeeds and the failure has to come from
        // `readPropertiesAndMetadata`.
        const auto file =
            KMRAudioFile::initWithURL(foundation::URL::fileURL(write(name, bytes).string()), false, std::nullopt);
        ASSERT_NE(file, nullptr);
        foundation::NSErrorPtr error;
        EXPECT_FALSE(file->readPropertiesAndMetadata(&error));
        ASSERT_NE(error, nullptr);
        // The error must carry the invalid-format code and a description saying the file is not
        // valid, not just be any failure.
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioFileErrorCode::invalidFormat));
        EXPECT_NE(error->localizedDescription().find("is not a valid"), std::string::npos)
            << error->localizedDescription();
    }
}

} // namespace
