/*
 * Tests for KMRMPEGDecoder: how its content test judges raw bytes, when it is chosen over other
 * decoders, and whether it decodes and seeks like the reference tools. The content test runs
 * through the fixture's Test helper on in-memory bytes and must answer true, false or unknown,
 * always leaving the source offset where it found it. Files come from lame, ffmpeg or hand-built
 * frames in the fixture's temporary directory. Decoded output is compared with mpg123 or ffmpeg
 * output. Tests that need an external tool skip when it is absent. Nested loops run their cases
 * under SCOPED_TRACE so that a failure names its case.
 */
#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

// Sample rate of every WAVE that Encode writes, and the rate the decoded MP3 must report in
// DecodesExactlyTheEncodedFrameCount.
constexpr std::uint32_t kRate = 44100;

// Owns a temporary directory for the files that each test makes, and wraps the two steps most
// tests repeat: encoding a test signal with lame, and running the content test on a byte buffer.
class MPEGDecoderTest : public ::testing::Test {
protected:
    // An MP3 of the test signal made by LAME.
    std::filesystem::path Encode(const std::string &name, std::size_t frames, unsigned channels) {
        // The 16-bit WAVE is written next to the MP3 under the same name plus ".wav", so the
        // encoder has a file to read.
        const auto wave = directory.pathFor(name + ".wav");
        WriteFile(wave, WAVEFile(Signal(frames, channels, 16), channels, 16, kRate));
        const auto path = directory.pathFor(name);
        // A failed encode is only an EXPECT, so the path is still returned and the later open is
        // what fails.
        EXPECT_TRUE(RunTool("lame --quiet -b 128 " + Quote(wave) + " " + Quote(path)));
        return path;
    }

    // Opens the bytes as an input source, moves to startOffset, runs the content test, then checks
    // that the offset is unchanged, since the decoder's later reading starts where the test left
    // it.
    static KMRTernaryTruthValue Test(const std::vector<std::uint8_t> &bytes, std::int64_t startOffset = 0) {
        auto source = KMRInputSource::inputSourceWithBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_TRUE(source->open());
        EXPECT_TRUE(source->seekToOffset(startOffset));
        // Seeded with -2 so that an answer the content test leaves unset comes back as that value
        // rather than as indeterminate memory.
        KMRTernaryTruthValue answer = -2;
        EXPECT_TRUE(KMRMPEGDecoder::testInputSource(*source, &answer, nullptr));
        std::int64_t offset = -1;
        EXPECT_TRUE(source->getOffset(&offset));
        EXPECT_EQ(offset, startOffset) << "the content test must leave the offset as it was";
        return answer;
    }

    // Lives as long as the fixture, so files made in one test stay readable until the test ends.
    TemporaryDirectory directory;
};

// A WAVE of a 440 Hz tone, alike in every channel, as a user's test file is.
foundation::Data ToneWAVE(std::uint32_t rate, unsigned channels, std::size_t frames) {
    // One sample per channel per frame, interleaved; i / channels is the frame index, so every
    // channel of a frame gets the same value.
    std::vector<std::int32_t> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int32_t>(
            std::lround(12000 * std::sin(2 * M_PI * 440 * static_cast<double>(i / channels) / rate)));
    return foundation::Data(WAVEFile(samples, channels, 16, rate));
}

// The bytes with junk inserted before the first frame, after an ID3v2 tag when they begin with one.
// The junk holds bytes that look like frame headers, among them one of the stream's own kind.
std::vector<std::uint8_t> WithJunkInFront(std::vector<std::uint8_t> bytes, std::size_t junkSize) {
    // Filled with i * 37 truncated to a byte, a pattern with no long runs.
    std::vector<std::uint8_t> junk(junkSize);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(i * 37);
    // Lookalikes at offsets 100, 400, 700, 1000 and so on: offsets where at % 600 == 100 (100,
    // 700, 1300) get an AAC-style header, the others (400, 1000) get a 128 kb/s layer III header
    // like the stream's own.
    for (std::size_t at = 100; at + 4 <= junk.size(); at += 300)
        std::memcpy(&junk[at], at % 600 == 100 ? "\xFF\xF7\x40\x01" : "\xFF\xFB\x90\x64", 4);
    std::size_t at = 0;
    // An ID3v2 tag's size is four 7-bit bytes and excludes its 10-byte header. For example, size
    // bytes 0, 0, 5, 0 give 5 << 7 = 640, so the junk goes in at 650.
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
        at = 10 + (std::size_t{bytes[6]} << 21 | std::size_t{bytes[7]} << 14 | std::size_t{bytes[8]} << 7 | bytes[9]);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
    return bytes;
}

// Each case hand-builds bytes from headers, tags and filler and checks the three-way answer.
// Together they pin down how far the test scans, which tags it skips, and how many consecutive
// matching frames it needs.
TEST_F(MPEGDecoderTest, ContentTestScansForAFrameHeader) {
    // Layer III, 128 kb/s, 44.1 kHz frame headers, unpadded (417 bytes) and padded (418).
    const std::vector<std::uint8_t> header = {0xFF, 0xFB, 0x90, 0x64};
    // At 128 kb/s and 44.1 kHz a layer III frame is 144 * 128000 / 44100 = 417.96 bytes, truncated
    // to 417; with the padding bit set it is 418.
    const std::vector<std::uint8_t> padded = {0xFF, 0xFB, 0x92, 0x64};
    // Pads a header with zeros to a whole frame of the given length, or truncates it when the
    // length is shorter.
    auto frame = [](std::vector<std::uint8_t> bytes, std::size_t length) {
        bytes.resize(length, 0);
        return bytes;
    };
    // Builds an ID3v2 header whose size field holds tagSize - 10 as four 7-bit groups. For
    // example, 5000 gives 4990 = 38 * 128 + 126, so the bytes are 0, 0, 38, 126.
    auto withTag = [&](std::size_t tagSize, std::uint8_t version) {
        std::vector<std::uint8_t> bytes = {'I', 'D', '3', version, 0, 0};
        const std::size_t size = tagSize - 10;
        for (int shift : {21, 14, 7, 0})
            bytes.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
        // Every 0xFF in the body could pass for a sync byte, so a test that scanned inside the tag
        // would see false headers.
        bytes.resize(tagSize, 0xFF); // a tag body full of sync-like bytes that must not count
        return bytes;
    };
    auto append = [](std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t> &more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    // Three frames, the middle one padded, and the start of a fourth.
    const auto frames = append(append(append(frame(header, 417), frame(padded, 418)), frame(header, 417)), header);
    // Filler with no sync byte, placed before streams to make the test scan past it.
    const std::vector<std::uint8_t> zeros(1000, 0x00);
    // A header whose frame the header of another stream follows: another sample rate, version or
    // layer.
    auto mismatched = [&](std::uint8_t byte1, std::uint8_t byte2) {
        // The first frame's length is right, but the header at its end differs in sample rate,
        // version or layer, so the pair does not count as one stream.
        return append(frame(header, 417), frame({0xFF, byte1, byte2, 0x64}, 417));
    };
    // Bytes that look like a frame header, as AAC data holds them, every 100 bytes.
    std::vector<std::uint8_t> lookalikes(3000, 0x00);
    // Lookalikes at 50, 150, 250 and so on, spaced 100 bytes apart. No lookalike ends exactly
    // where another begins, so they never chain as frames.
    for (std::size_t at = 50; at + 4 <= lookalikes.size(); at += 100)
        std::memcpy(&lookalikes[at], "\xFF\xF7\x40\x01", 4);
    // Free-format layer III headers at 44.1 kHz; frames of 500 bytes, 501 when padded.
    const std::vector<std::uint8_t> free = {0xFF, 0xFB, 0x00, 0x64};
    // Free-format headers have bit-rate index 0, so their frame length must be inferred from the
    // distance to the next header.
    const std::vector<std::uint8_t> freePadded = {0xFF, 0xFB, 0x02, 0x64};
    std::vector<std::uint8_t> id3v1 = {'T', 'A', 'G'};
    // An ID3v1 tag is 128 bytes starting with "TAG"; the rest is filled with spaces.
    id3v1.resize(128, 0x20);
    std::vector<std::uint8_t> ape = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07};
    // An APE tag footer padded to 64 bytes after its "APETAGEX" preamble.
    ape.resize(64, 0);
    // A RIFF/WAVE start; frames inside such a container must be rejected.
    const std::vector<std::uint8_t> waveHeader = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // An ADTS frame of 300 bytes: AAC-LC, 44.1 kHz, stereo, no CRC.
    std::vector<std::uint8_t> adts = {0xFF, 0xF1, 0x50, 0x80, 300 >> 3, (300 & 7) << 5 | 0x1F, 0xFC};
    // Zero payload to the full 300 bytes, so two such frames chain as ADTS.
    adts.resize(300, 0);
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        KMRTernaryTruthValue expected;
    };
    // The two no-sync cases show that the answer depends on how much data there is: 3000 bytes
    // without a sync give Unknown, 2048 give False. The lookalike and junk cases also show that a
    // scan that finds no confirmed stream in a longer buffer answers Unknown, not False.
    const Case cases[] = {
        {"frames at the start", frames, KMRTernaryTruthValueTrue},
        {"frames after 1000 bytes", append(zeros, frames), KMRTernaryTruthValueTrue},
        {"one frame that ends the data", append(zeros, frame(padded, 418)), KMRTernaryTruthValueTrue},
        {"5000-byte tag, then frames", append(withTag(5000, 3), frames), KMRTernaryTruthValueTrue},
        {"5000-byte tag, frames 1000 bytes later", append(append(withTag(5000, 3), zeros), frames),
         KMRTernaryTruthValueTrue},
        {"100-byte tag, then frames", append(withTag(100, 4), frames), KMRTernaryTruthValueTrue},
        {"version 0xFF is not a tag", append(withTag(5000, 0xFF), frames), KMRTernaryTruthValueUnknown},
        {"no sync in 3000 bytes", std::vector<std::uint8_t>(3000, 0x12), KMRTernaryTruthValueUnknown},
        {"no sync in 2048 bytes", std::vector<std::uint8_t>(2048, 0x12), KMRTernaryTruthValueFalse},
        {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x64, 0, 0}, KMRTernaryTruthValueFalse},
        {"two bytes", {0xFF, 0xFB}, KMRTernaryTruthValueFalse},
        {"a header alone", append(zeros, header), KMRTernaryTruthValueFalse},
        {"a frame cut short", frame(header, 416), KMRTernaryTruthValueFalse},
        {"a stray byte after the frame", append(frame(header, 417), {0xFF}), KMRTernaryTruthValueFalse},
        {"the next header a byte late", append(frame(header, 418), header), KMRTernaryTruthValueFalse},
        {"the next header at 48 kHz", mismatched(0xFB, 0x94), KMRTernaryTruthValueFalse},
        {"the next header of MPEG-2", mismatched(0xF3, 0x90), KMRTernaryTruthValueFalse},
        {"the next header of layer II", mismatched(0xFD, 0x90), KMRTernaryTruthValueFalse},
        {"two frames, then none", append(append(frame(header, 417), frame(padded, 418)), zeros),
         KMRTernaryTruthValueFalse},
        {"two frames, then an ID3v1 tag", append(append(frame(header, 417), frame(padded, 418)), id3v1),
         KMRTernaryTruthValueTrue},
        {"two frames, then an APE tag", append(append(frame(header, 417), frame(padded, 418)), ape),
         KMRTernaryTruthValueTrue},
        {"an ID3v1 tag that does not end the data", append(append(frame(header, 417), id3v1), {0x12}),
         KMRTernaryTruthValueFalse},
        {"frames in a container of PCM", append(waveHeader, frames), KMRTernaryTruthValueFalse},
        {"frames after ADTS frames", append(append(adts, adts), frames), KMRTernaryTruthValueFalse},
        {"frames after one ADTS frame that ends nowhere", append(adts, frames), KMRTernaryTruthValueTrue},
        {"lookalikes in 3000 bytes", lookalikes, KMRTernaryTruthValueUnknown},
        {"lookalikes, then frames",
         append(std::vector<std::uint8_t>(lookalikes.begin(), lookalikes.begin() + 1500), frames),
         KMRTernaryTruthValueTrue},
        {"free-format frames",
         append(append(append(frame(freePadded, 501), frame(free, 500)), frame(free, 500)),
                append(frame(freePadded, 501), free)),
         KMRTernaryTruthValueTrue},
        {"two free-format frames, then others", append(append(frame(free, 500), frame(free, 500)), frames),
         KMRTernaryTruthValueTrue},
        {"free-format frames after a tag",
         append(withTag(300, 3), append(append(frame(free, 500), frame(free, 500)), frame(free, 500))),
         KMRTernaryTruthValueTrue},
        {"free-format frames after junk",
         append(std::vector<std::uint8_t>(100, 0x12),
                append(append(append(frame(free, 500), frame(free, 500)), frame(free, 500)), frame(free, 500))),
         KMRTernaryTruthValueUnknown},
        {"two free-format frames that end the data", append(frame(free, 500), frame(freePadded, 501)),
         KMRTernaryTruthValueTrue},
        {"free-format headers 500 bytes apart, then none",
         append(append(frame(free, 500), frame(free, 600)), std::vector<std::uint8_t>(2000, 0)),
         KMRTernaryTruthValueUnknown},
        {"free-format layer I headers a padding slot apart",
         append({0xFF, 0xFF, 0x02, 0xC0, 0xFF, 0xFF, 0x00, 0xC0}, std::vector<std::uint8_t>(100, 0)),
         KMRTernaryTruthValueFalse},
        {"free-format headers with a padding that does not fit",
         append(append(frame(free, 500), frame(free, 501)), frame(free, 500)), KMRTernaryTruthValueFalse},
    };
    // Each case runs from offset 0; the two checks below repeat the offset test from other
    // starting points.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Test(c.bytes), c.expected);
    }
    // The offset is restored from wherever it was.
    EXPECT_EQ(Test(append(zeros, frames), 17), KMRTernaryTruthValueTrue);
    // Starting 1234 bytes into the lookalikes still finds no chain, so the answer stays Unknown.
    EXPECT_EQ(Test(lookalikes, 1234), KMRTernaryTruthValueUnknown);
}

TEST_F(MPEGDecoderTest, IsChosenByExtensionMIMETypeAndContent) {
    SKIP_WITHOUT_TOOL("lame");
    // 4410 stereo frames, a tenth of a second at 44.1 kHz.
    const auto path = Encode("tone.mp3", 4410, 2);
    // The same MP3 bytes under names whose extensions point elsewhere, so that only the content or
    // a MIME type can select the MPEG decoder.
    for (const char *name : {"tone.bin", "tone.aac", "tone.flac"})
        std::filesystem::copy_file(path, directory.pathFor(name));
    ExpectChosen<KMRMPEGDecoder>(directory, {
                                                {"tone.mp3", false, std::nullopt},
                                                {"tone.bin", true, std::nullopt},
                                                {"tone.bin", false, "audio/mpeg"},
                                                {"tone.aac", true, std::nullopt},
                                                {"tone.flac", true, std::nullopt},
                                            });
    // Misnamed, it still plays.
    auto decoder = OpenDecoder(directory.pathFor("tone.flac"));
    // ASSERT rather than EXPECT, because decoding below would dereference a null decoder.
    ASSERT_NE(decoder, nullptr);
    // The full 4410 frames come out even though the extension says FLAC.
    EXPECT_EQ(DecodeToEnd<float>(*decoder).frames(), 4410u);
}

// ADTS AAC as a converter makes it: its payload holds bytes that look like MPEG frame headers, and
// runs of alike ones where the sound repeats, but no frame that the next frame's header follows.
TEST_F(MPEGDecoderTest, ADTSFilesGoToTheFFmpegDecoderAndPlayToTheirEnd) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        std::uint32_t rate;
        unsigned channels;
        unsigned kilobits;
        bool tagged;
    };
    // Fourteen combinations of rate, channel count and bit rate, some with an ID3v2 tag written in
    // front of the ADTS data.
    const Case cases[] = {
        {22050, 1, 64, false}, {22050, 2, 128, false}, {22050, 1, 160, true}, {32000, 2, 64, false},
        {32000, 1, 96, true},  {32000, 2, 192, false}, {44100, 2, 96, false}, {44100, 1, 160, false},
        {44100, 2, 128, true}, {44100, 2, 192, false}, {48000, 2, 64, false}, {48000, 1, 96, false},
        {48000, 2, 160, true}, {48000, 1, 192, false},
    };
    for (const Case &c : cases) {
        const std::string name = "tone-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + "ch-" +
                                 std::to_string(c.kilobits) + (c.tagged ? "k-tagged.aac" : "k.aac");
        SCOPED_TRACE(name);
        // An immediately called lambda, so a failed ASSERT returns from this case only and the
        // loop goes on to the next one.
        [&] {
            // 5 * rate frames is five seconds of tone.
            MadeByTool(directory, ToneWAVE(c.rate, c.channels, 5 * c.rate),
                       "ffmpeg -nostdin -y -i IN -c:a aac -b:a " + std::to_string(c.kilobits) + "k" +
                           (c.tagged ? " -write_id3v2 1 -metadata title=Tone" : "") + " OUT",
                       name);
            const auto path = directory.pathFor(name);
            if (c.tagged) {
                // The first byte of an ID3v2 tag is 'I'; without it the tagged case would not test
                // skipping a tag.
                ASSERT_EQ(ReadFile(path).at(0), 'I') << "the tag is missing";
            }

            auto source = KMRInputSource::inputSourceForURL(directory.url(name));
            ASSERT_TRUE(source && source->open());
            // Seeded with True so that the expected False can only come from the content test
            // writing it.
            KMRTernaryTruthValue answer = KMRTernaryTruthValueTrue;
            ASSERT_TRUE(KMRMPEGDecoder::testInputSource(*source, &answer, nullptr));
            EXPECT_EQ(answer, KMRTernaryTruthValueFalse);

            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            // typeid of the dereferenced object gives the dynamic type, so this checks that ADTS
            // went to KMRCoreAudioDecoder.
            ASSERT_EQ(typeid(*decoder), typeid(KMRCoreAudioDecoder));
            const auto reference =
                test_support::CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(path) + " -f f32le -");
            ASSERT_TRUE(reference.has_value());
            const std::vector<double> decoded = DecodeAll(*decoder, 4096);
            // The reference output is raw 32-bit little-endian floats, so its byte count divided
            // by sizeof(float) is its interleaved sample count.
            ASSERT_EQ(decoded.size(), reference->size() / sizeof(float));
            // At least five seconds of interleaved samples, so the stream played to its end rather
            // than stopping early.
            EXPECT_GE(decoded.size(), std::size_t{5} * c.rate * c.channels);
            for (std::size_t i = 0; i < decoded.size(); ++i) {
                float expected;
                // memcpy reads each float from the byte buffer without relying on its alignment.
                std::memcpy(&expected, reference->data() + i * sizeof(float), sizeof expected);
                ASSERT_NEAR(decoded[i], expected, 1e-6) << i;
            }
        }();
    }
}

// MPEG audio made by the encoders, of each version and of layers II and III, at rates and bit rates
// from the lowest to the highest, with a tag or junk in front, is told by its content alone (the
// files are named .bin) and plays to the length the reference decoder gives.
TEST_F(MPEGDecoderTest, EncodedStreamsAreRecognisedByTheirContent) {
    SKIP_WITHOUT_TOOL("lame");
    SKIP_WITHOUT_TOOL("ffmpeg");
    SKIP_WITHOUT_TOOL("mpg123");
    // Shared prefix of the layer II commands; each case appends its bit rate and OUT.
    const std::string mp2 = "ffmpeg -nostdin -y -i IN -c:a mp2 -f mp2 -b:a ";
    struct Case {
        const char *name;
        std::uint32_t rate;
        unsigned channels;
        std::string command;
        std::size_t junk;
    };
    const Case cases[] = {
        {"mpeg1-44100-stereo-128", 44100, 2, "lame --quiet --resample 44.1 -b 128 IN OUT", 0},
        {"mpeg1-48000-mono-320", 48000, 1, "lame --quiet --resample 48 -b 320 IN OUT", 0},
        {"mpeg1-32000-stereo-32", 32000, 2, "lame --quiet --resample 32 -b 32 IN OUT", 0},
        {"mpeg1-44100-stereo-vbr", 44100, 2, "lame --quiet --resample 44.1 -V 2 IN OUT", 0},
        {"mpeg2-24000-stereo-160", 24000, 2, "lame --quiet --resample 24 -b 160 IN OUT", 0},
        {"mpeg2-22050-mono-8", 22050, 1, "lame --quiet --resample 22.05 -b 8 IN OUT", 0},
        {"mpeg2-16000-stereo-vbr", 16000, 2, "lame --quiet --resample 16 -V 5 IN OUT", 0},
        {"mpeg25-12000-mono-64", 12000, 1, "lame --quiet --resample 12 -b 64 IN OUT", 0},
        {"mpeg25-11025-stereo-32", 11025, 2, "lame --quiet --resample 11.025 -b 32 IN OUT", 0},
        {"mpeg25-8000-mono-8", 8000, 1, "lame --quiet --resample 8 -b 8 IN OUT", 0},
        {"free-format-44100-320", 44100, 2, "lame --quiet --resample 44.1 --freeformat -b 320 IN OUT", 0},
        {"free-format-32000-640", 32000, 2, "lame --quiet --resample 32 --freeformat -b 640 IN OUT", 0},
        {"free-format-22050-96", 22050, 1, "lame --quiet --resample 22.05 --freeformat -b 96 IN OUT", 0},
        {"tagged", 44100, 2, "lame --quiet --resample 44.1 -b 192 --id3v2-only --tt Tone IN OUT", 0},
        {"tagged-padded", 44100, 2, "lame --quiet --resample 44.1 -b 192 --pad-id3v2-size 3000 --tt Tone IN OUT", 0},
        {"junk-in-front", 44100, 2, "lame --quiet --resample 44.1 -b 128 IN OUT", 1500},
        {"tagged-with-junk", 48000, 1, "lame --quiet --resample 48 -b 96 --id3v2-only --tt Tone IN OUT", 1000},
        {"layer2-48000-stereo-384", 48000, 2, mp2 + "384k OUT", 0},
        {"layer2-44100-mono-96", 44100, 1, mp2 + "96k OUT", 0},
        {"layer2-32000-stereo-64", 32000, 2, mp2 + "64k OUT", 0},
        {"layer2-24000-stereo-160", 24000, 2, mp2 + "160k OUT", 0},
        {"layer2-16000-mono-8", 16000, 1, mp2 + "8k OUT", 0},
        {"layer2-junk-in-front", 22050, 2, mp2 + "128k OUT", 1800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const std::string name = std::string(c.name) + ".bin";
            // rate + 777 frames, a second and a bit, so no stream is a whole number of seconds.
            MadeByTool(directory, ToneWAVE(c.rate, c.channels, c.rate + 777), c.command, name);
            const auto path = directory.pathFor(name);
            if (c.junk > 0)
                WriteFile(path, WithJunkInFront(ReadFile(path), c.junk));
            const auto reference = test_support::CommandOutput("mpg123 -q -e f32 -s " + Quote(path));
            ASSERT_TRUE(reference.has_value());
            // mpg123 may add samples, but it must not give fewer frames than the source has.
            ASSERT_GE(reference->size() / sizeof(float) / c.channels, c.rate + 777u);

            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            EXPECT_EQ(decoder->processingFormat()->sampleRate(), c.rate);
            // Cases encoded by lame are layer III; the ffmpeg mp2 cases are layer II.
            EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID,
                      c.command.starts_with("lame") ? kAudioFormatMPEGLayer3 : kAudioFormatMPEGLayer2);
            // The frame count must match mpg123's exactly, junk and tag included.
            EXPECT_EQ(DecodeToEnd<float>(*decoder, 4096).frames(), reference->size() / sizeof(float) / c.channels);
        }();
    }
}

// Silent frames of every version, layer and sample rate that libmpg123 plays, the bit rate and the
// padding changing from frame to frame, for the kinds no encoder at hand writes. libmpg123 plays
// such a stream only when every frame has exactly its stated length.
TEST_F(MPEGDecoderTest, EveryVersionLayerAndRateIsRecognisedByItsContent) {
    // Kilobits per second by bit-rate index: MPEG-1 layers I to III, then MPEG-2 and 2.5 layer I, and
    // their layers II and III.
    static constexpr unsigned kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    // Version bits as they appear in the header: 3 for MPEG-1, 2 for MPEG-2, 0 for MPEG-2.5, each
    // with its three sample rates in index order.
    struct Version {
        const char *name;
        std::uint8_t bits;
        std::uint32_t rates[3];
    };
    const Version versions[] = {
        {"MPEG-1", 3, {44100, 48000, 32000}},
        {"MPEG-2", 2, {22050, 24000, 16000}},
        {"MPEG-2.5", 0, {11025, 12000, 8000}},
    };
    // 24 frames, enough to cycle through all 14 bit-rate indexes.
    constexpr std::size_t kFrameCount = 24;
    for (const Version &version : versions) {
        for (unsigned layer = 1; layer <= 3; ++layer) {
            for (unsigned rateIndex = 0; rateIndex < 3; ++rateIndex) {
                const std::uint32_t rate = version.rates[rateIndex];
                SCOPED_TRACE(std::string(version.name) + " layer " + std::to_string(layer) + " at " +
                             std::to_string(rate));
                const bool mpeg1 = version.bits == 3;
                const unsigned table = mpeg1 ? layer - 1 : layer == 1 ? 3 : 4;
                const std::size_t samplesPerFrame = layer == 1 ? 384 : layer == 3 && !mpeg1 ? 576 : 1152;
                std::vector<std::uint8_t> bytes;
                std::vector<std::size_t> starts;
                for (std::size_t n = 0; n < kFrameCount; ++n) {
                    // 5 and 14 share no factor, so n * 5 % 14 visits every value 0 to 13 in 14
                    // steps; index 15 and free-format index 0 are never used.
                    const unsigned bitRateIndex = 1 + static_cast<unsigned>(n * 5 % 14);
                    const bool padding = n % 3 == 1;
                    // Slots of 4 bytes in layer I, of 1 byte otherwise.
                    const std::size_t slot = layer == 1 ? 4 : 1;
                    const std::size_t length =
                        (samplesPerFrame / 8 / slot * kBitRates[table][bitRateIndex] * 1000 / rate + padding) * slot;
                    const std::size_t start = bytes.size();
                    starts.push_back(start);
                    bytes.resize(start + length, 0);
                    bytes[start] = 0xFF;
                    bytes[start + 1] = static_cast<std::uint8_t>(0xE1 | version.bits << 3 | (4 - layer) << 1);
                    // Bit-rate index in the top four bits, sample-rate index in bits 2 and 3,
                    // padding in bit 1.
                    bytes[start + 2] = static_cast<std::uint8_t>(bitRateIndex << 4 | rateIndex << 2 | padding << 1);
                    bytes[start + 3] = 0xC0; // one channel
                }
                const std::string name = "silence.bin";
                WriteFile(directory.pathFor(name), bytes);
                // Each frame's header is taken, down to the last, whose frame ends the data.
                for (std::size_t start : starts)
                    EXPECT_EQ(Test({bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()}),
                              KMRTernaryTruthValueTrue)
                        << "frame at " << start;
                // The file holds only frames with zero bodies, so they decode as silence. The
                // check is the count: 24 frames times samplesPerFrame, for example 27648 for 1152.
                auto decoder = OpenDecoder(directory.pathFor(name));
                ASSERT_NE(decoder, nullptr);
                ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
                EXPECT_EQ(DecodeToEnd<float>(*decoder, 4096).frames(), kFrameCount * samplesPerFrame);
            }
        }
    }
}

// LAME's info frame states its delay and padding; libmpg123 removes them.
TEST_F(MPEGDecoderTest, DecodesExactlyTheEncodedFrameCount) {
    SKIP_WITHOUT_TOOL("lame");
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        // 45334 frames, so the stream does not end on a frame boundary and the trimming of padding
        // shows in the count.
        constexpr std::size_t kFrames = 44100 + 1234;
        const auto path = Encode("tone" + std::to_string(channels) + ".mp3", kFrames, channels);
        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
        EXPECT_FALSE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));

        const auto processing = decoder->processingFormat();
        EXPECT_EQ(processing->commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
        EXPECT_FALSE(processing->isInterleaved());
        EXPECT_EQ(processing->channelCount(), channels);
        EXPECT_EQ(processing->sampleRate(), kRate);
        EXPECT_EQ(processing->channelLayout()->layoutTag(),
                  channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo);
        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, kAudioFormatMPEGLayer3);
        EXPECT_EQ(source.mChannelsPerFrame, channels);
        // At least one MPEG-1 layer III frame of 1152 samples per packet.
        EXPECT_GE(source.mFramesPerPacket, 1152u);
        EXPECT_FALSE(decoder->properties().has_value());

        // Decoded in chunks of 2048 frames, which do not divide the stream evenly.
        const auto decoded = DecodeToEnd<float>(*decoder, 2048);
        EXPECT_EQ(decoded.frames(), kFrames);
        EXPECT_EQ(decoder->framePosition(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processing, 10);
        // Decoding at the end still succeeds, but yields an empty buffer.
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 10));
        EXPECT_EQ(buffer->frameLength(), 0u);
    }
}

// The samples match those of the mpg123 tool.
TEST_F(MPEGDecoderTest, MatchesTheReferenceDecoderAndSeeksToTheFrame) {
    SKIP_WITHOUT_TOOL("lame");
    SKIP_WITHOUT_TOOL("mpg123");
    constexpr std::size_t kFrames = 60000;
    const auto path = Encode("reference.mp3", kFrames, 2);
    const auto raw = test_support::CommandOutput("mpg123 -q -e f32 -s " + Quote(path));
    ASSERT_TRUE(raw.has_value());
    std::vector<float> reference(raw->size() / sizeof(float));
    std::memcpy(reference.data(), raw->data(), reference.size() * sizeof(float));
    // Interleaved stereo, so twice the frame count.
    ASSERT_EQ(reference.size(), kFrames * 2);

    auto decoder = OpenDecoder(path);
    ASSERT_NE(decoder, nullptr);
    const auto decoded = DecodeToEnd<float>(*decoder, 3000);
    ASSERT_EQ(decoded.frames(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        // mpg123's output is interleaved: frame i holds the left sample at 2i and the right at 2i
        // + 1.
        ASSERT_NEAR(decoded.channels[0][i], reference[2 * i], 1e-6) << i;
        ASSERT_NEAR(decoded.channels[1][i], reference[2 * i + 1], 1e-6) << i;
    }

    // Targets out of order, so seeks go both forward and backward from wherever the previous
    // decode ended.
    for (avfaudio::AVAudioFramePosition target : {33333, 1000, 59000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const auto tail = DecodeToEnd<float>(*decoder, 500);
        // A seek followed by decoding to the end must give exactly the frames left after the
        // target.
        ASSERT_EQ(tail.frames(), kFrames - static_cast<std::size_t>(target));
        for (std::size_t i = 0; i < tail.frames(); i += 7)
            ASSERT_NEAR(tail.channels[1][i], decoded.channels[1][static_cast<std::size_t>(target) + i], 1e-4) << i;
    }
}

// libmpg123 reads from the first frame on: after a tag and junk, a stream decodes and seeks as it does
// without them.
TEST_F(MPEGDecoderTest, AStreamAfterATagAndJunkSeeksAsOneWithoutThem) {
    SKIP_WITHOUT_TOOL("lame");
    constexpr std::size_t kFrames = 50000;
    const auto plain = Encode("plain.mp3", kFrames, 2);
    const auto tagged = directory.pathFor("tagged.mp3");
    std::vector<std::uint8_t> bytes = ReadFile(plain);
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 5, 0}; // 640 bytes after its header
    // 650 bytes in all, a body of 0xFF sync-like bytes.
    tag.resize(650, 0xFF);
    bytes.insert(bytes.begin(), tag.begin(), tag.end());
    // The tag is 650 bytes, so WithJunkInFront puts its 1200 bytes at offset 650, between the tag
    // and the first frame.
    WriteFile(tagged, WithJunkInFront(bytes, 1200));

    auto reference = OpenDecoder(plain);
    auto decoder = OpenDecoder(tagged);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(decoder, nullptr);
    // The length comes from the stream's frames, so the bytes in front must not change it.
    EXPECT_EQ(decoder->frameLength(), reference->frameLength());
    for (avfaudio::AVAudioFramePosition target : {0, 40000, 1234, 25000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(reference->seekToFrame(target));
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const auto expected = DecodeToEnd<float>(*reference, 1000);
        const auto decoded = DecodeToEnd<float>(*decoder, 1000);
        ASSERT_EQ(decoded.frames(), kFrames - static_cast<std::size_t>(target));
        // Not just close but equal, because both decoders read the same frames once past the tag
        // and junk.
        EXPECT_EQ(decoded.channels, expected.channels);
    }
}

TEST_F(MPEGDecoderTest, NonMPEGInputIsAnInvalidFormat) {
    const auto path = directory.pathFor("noise.mp3");
    // 4000 bytes with no sync byte, so no frame header can be found.
    WriteFile(path, std::vector<std::uint8_t>(4000, 0x12));
    NSErrorPtr error;
    // Creating the decoder only records the URL; the format is first judged in open.
    auto decoder =
        KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_FALSE(decoder->isOpen());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    // The message quotes the file name with typographic quotation marks.
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cnoise.mp3\u201D is not a valid MP3 file.");
}

TEST_F(MPEGDecoderTest, SurvivesCorruptInput) {
    SKIP_WITHOUT_TOOL("lame");
    const auto path = Encode("small.mp3", 6000, 2);
    // Each byte vector that corruption::Run hands over is decoded with the MPEG decoder through
    // DecodeCorrupted. The summary must count at least one error or one decode, so some variant
    // reached a result.
    const corruption::Summary summary = corruption::Run(ReadFile(path), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameMPEG, bytes);
    });
    EXPECT_GT(summary.errors + summary.decoded, 0u);
}

} // namespace
