// MP3 files with one header among their first frames damaged, as a bad sector or a broken copy leaves it.
// ffmpeg plays them, losing the damaged frames; so does the decoder, in the stream's own format, whether
// libmpg123 takes the stream from the frames before the damage or only from the frames after it.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <typeinfo>

using namespace audio_fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The samples of a frame of layer III of MPEG-1; those of MPEG-2 and 2.5 hold half as many.
constexpr std::size_t kFrameSamples = 1152;

// An MP3 that LAME makes of about a second of a chord.
struct Source {
    unsigned rate;
    unsigned channels;
    // LAME's options: a constant, variable or average bit rate.
    const char *options;
};

// The sources: every sample rate of the three MPEG versions, mono and stereo, each kind of bit rate.
// At 8 kHz and 8 kb/s the frames (72 bytes) hold no info frame; the others start with one.
constexpr Source kSources[] = {
    {8000, 1, "-b 8"},      {8000, 2, "-V 6"},       {11025, 1, "--abr 24"}, {11025, 2, "-b 16"},
    {12000, 1, "-V 5"},     {12000, 2, "--abr 32"},  {16000, 1, "-b 24"},    {16000, 2, "-V 4"},
    {22050, 1, "--abr 40"}, {22050, 2, "-b 64"},     {24000, 1, "-V 3"},     {24000, 2, "--abr 64"},
    {32000, 1, "-b 48"},    {32000, 2, "-V 2"},      {44100, 1, "--abr 96"}, {44100, 2, "-b 128"},
    {48000, 1, "-V 4"},     {48000, 2, "--abr 192"},
};

// A header damaged as bad sectors and broken copies leave it.
struct Damage {
    const char *name;
    std::function<void(std::uint8_t *header)> apply;
};

const Damage kDamages[] = {
    {"first byte zeroed", [](std::uint8_t *h) { h[0] = 0; }},
    {"bit-rate index 0", [](std::uint8_t *h) { h[2] &= 0x0F; }},
    {"bit-rate index 15", [](std::uint8_t *h) { h[2] |= 0xF0; }},
    {"the reserved sample rate", [](std::uint8_t *h) { h[2] |= 0x0C; }},
    {"layer II", [](std::uint8_t *h) { h[1] ^= 0x06; }},
};

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// An ID3v2.3 tag with a title.
Bytes ID3Tag() {
    const std::string title = "Title";
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(10 + 1 + title.size())};
    const Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(1 + title.size()), 0, 0, 0};
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.insert(tag.end(), title.begin(), title.end());
    return tag;
}

// Bytes of no format, as a broken copy leaves them.
Bytes Junk(std::size_t size) {
    Bytes junk(size);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(size);
    for (std::uint8_t &byte : junk) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return junk;
}

struct Case {
    std::string name;
    Bytes bytes;
    unsigned rate;
    unsigned channels;
    // The frames of the encoder's source; 0 where not known.
    std::size_t sourceFrames;
    // The frames that ffmpeg and libmpg123 decode of it.
    std::vector<std::size_t> references;
};

class MPEGDamagedHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("lame");
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("ffprobe");
        SKIP_WITHOUT_TOOL("mpg123");
    }

    static std::size_t SourceFrames(const Source &source) { return source.rate + source.rate / 10; }

    Bytes Encoded(const Source &source) { return Encoded(source, SourceFrames(source)); }

    Bytes Encoded(const Source &source, std::size_t frames) {
        const foundation::Data wave(WAVEFile(Signal(frames, source.channels, 16), source.channels, 16, source.rate));
        const std::string resample = " --resample " + std::to_string(source.rate / 1000.0);
        return MadeByTool(directory, wave, std::string("lame --quiet ") + source.options + resample + " IN OUT",
                          "source.mp3")
            .vector();
    }

    // Where the frames of the file start, the info frame first when there is one: ffmpeg's packets are
    // the audio frames.
    std::vector<std::size_t> FrameOffsets(const Bytes &bytes) {
        const auto path = directory.pathFor("probed.mp3");
        WriteFile(path, bytes);
        const auto output =
            test_support::CommandOutput("ffprobe -v error -show_entries packet=pos -of csv=p=0 " + Quote(path));
        std::vector<std::size_t> offsets;
        if (output) {
            std::istringstream lines(std::string(output->begin(), output->end()));
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                    offsets.push_back(std::stoul(line));
            }
        }
        if (!offsets.empty() && offsets.front() > 0)
            offsets.insert(offsets.begin(), 0);
        return offsets;
    }

    // Adds to each case the frames that ffmpeg decodes of it, then libmpg123. ffmpeg
    // starts slowly: it decodes the files of a source in one run.
    void MeasureWithTools(std::vector<Case> &cases, std::size_t first) {
        std::string arguments = "ffmpeg -nostdin -loglevel quiet -y";
        std::string outputs;
        for (std::size_t i = first; i < cases.size(); ++i) {
            const auto path = directory.pathFor("case" + std::to_string(i) + ".mp3");
            WriteFile(path, cases[i].bytes);
            arguments += " -i " + Quote(path);
            outputs += " -map " + std::to_string(i - first) + ":a -ac 1 -f s16le " + Quote(path.string() + ".pcm");
        }
        EXPECT_TRUE(RunTool(arguments + outputs));
        for (std::size_t i = first; i < cases.size(); ++i) {
            const auto path = directory.pathFor("case" + std::to_string(i) + ".mp3");
            cases[i].references.push_back(ReadFile(path.string() + ".pcm").size() / sizeof(std::int16_t));
            const auto output = test_support::CommandOutput("mpg123 -q -m -s " + Quote(path));
            cases[i].references.push_back(output ? output->size() / sizeof(std::int16_t) : 0);
            std::filesystem::remove(path.string() + ".pcm");
        }
    }

    // Each file opens in its stream's format and decodes to its end, to within two frames of what ffmpeg
    // or libmpg123 decodes of it, or to more than both where they lose part of the track.
    void ExpectEachPlaysInItsOwnFormat(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            [&] {
                const auto path = directory.pathFor("damaged.mp3");
                WriteFile(path, c.bytes);
                auto decoder = OpenDecoder(path);
                ASSERT_NE(decoder, nullptr);
                ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
                EXPECT_EQ(decoder->processingFormat()->sampleRate(), c.rate);
                EXPECT_EQ(decoder->processingFormat()->channelCount(), c.channels);
                const std::size_t frames = DecodeToEnd<float>(*decoder, 4096).frames();
                const auto near = [&](std::size_t reference) {
                    return frames + 2 * kFrameSamples >= reference && reference + 2 * kFrameSamples >= frames;
                };
                // Where the tools lose part of the track past the damage, the decoder may play more of it, up
                // to the source's length and the encoder delay and padding that it keeps when libmpg123 finds
                // the info frame's length broken.
                const bool more = frames > *std::max_element(c.references.begin(), c.references.end()) &&
                                  frames <= c.sourceFrames + 2 * kFrameSamples;
                EXPECT_TRUE(std::any_of(c.references.begin(), c.references.end(), near) || more)
                    << frames << " frames decoded; ffmpeg and libmpg123: " << testing::PrintToString(c.references);
                // The damage costs the frames up to the stream's first undamaged chain at most, never the rest
                // of the track, where libmpg123 on its own may end it.
                EXPECT_GE(frames + 4 * kFrameSamples, c.references.front())
                    << frames << " frames decoded; ffmpeg: " << c.references.front();
            }();
        }
    }

    TemporaryDirectory directory;
};

// Each file opens in its stream's format and decodes to its end, to within two frames of what ffmpeg or
// libmpg123 decodes of it, or to more than both where they lose part of the track.
TEST_F(MPEGDamagedHeaderTest, FilesWithADamagedHeaderNearTheStartPlayInTheirOwnFormat) {
    std::vector<Case> cases;
    for (const Source &source : kSources) {
        const std::string kind =
            std::to_string(source.rate) + " Hz, " + std::to_string(source.channels) + " ch, " + source.options;
        const Bytes mp3 = Encoded(source);
        const std::vector<std::size_t> offsets = FrameOffsets(mp3);
        ASSERT_GE(offsets.size(), 8u) << kind;
        const std::size_t first = cases.size();
        for (const Damage &damage : kDamages) {
            for (std::size_t frame = 2; frame <= 4; ++frame) {
                Bytes damaged = mp3;
                damage.apply(&damaged.at(offsets[frame - 1]));
                cases.push_back({kind + ", frame " + std::to_string(frame) + ": " + damage.name,
                                 std::move(damaged),
                                 source.rate,
                                 source.channels,
                                 SourceFrames(source),
                                 {}});
            }
        }
        MeasureWithTools(cases, first);
    }
    // Files of users' reports: 10 frames at 44.1 kHz whose second header says bit-rate index 0; 24 frames
    // at 22.05 kHz, mono, whose third header's first byte is zeroed; 24 frames of 72 bytes at 8 kHz whose
    // second header's first byte is zeroed.
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    const std::size_t first = cases.size();
    cases.push_back(
        {"as reported, 44.1 kHz", ReadFile(fixtures + "damaged-second-header-44k-info-frame.mp3"), 44100, 2, 0, {}});
    cases.push_back(
        {"as reported, 22.05 kHz", ReadFile(fixtures + "damaged-third-header-22k-mono.mp3"), 22050, 1, 0, {}});
    cases.push_back(
        {"as reported, 8 kHz", ReadFile(fixtures + "damaged-second-header-8k-small-frames.mp3"), 8000, 2, 0, {}});
    MeasureWithTools(cases, first);

    ExpectEachPlaysInItsOwnFormat(cases);
}

// Behind padding or junk that no tag counts, past the content test's 2 KiB, the stream shows itself only
// by a long chain, which a damaged header among the first 30 frames pushes back: the frames before the
// damage are the stream's all the same, the info frame among them.
TEST_F(MPEGDamagedHeaderTest, FilesWithADamagedHeaderFarFromTheTagsPlayFromTheirFirstFrame) {
    // Four seconds of each: 55 frames at 8 kHz, 166 at 48 kHz.
    constexpr Source kFarSources[] = {
        {8000, 2, "-V 6"},  {11025, 1, "-b 16"},  {16000, 1, "-b 24"},    {22050, 2, "--abr 40"},
        {32000, 2, "-V 2"}, {44100, 2, "-b 128"}, {44100, 1, "--abr 96"}, {48000, 2, "-V 4"},
    };
    constexpr std::size_t kFrames[] = {4, 7, 12, 18, 25, 30};
    // Zeros or junk after the tag, as a tagger that writes its padding outside the tag leaves them, or a
    // broken copy.
    const std::pair<std::size_t, bool> kGaps[] = {{2100, false}, {9000, true},  {4400, false},
                                                  {2600, true},  {9000, false}, {6100, true}};
    const Bytes tag = ID3Tag();
    std::vector<Case> cases;
    std::vector<Bytes> before;
    std::size_t next = 0;
    for (const Source &source : kFarSources) {
        const std::string kind =
            std::to_string(source.rate) + " Hz, " + std::to_string(source.channels) + " ch, " + source.options;
        const std::size_t sourceFrames = 4 * source.rate;
        const Bytes mp3 = Encoded(source, sourceFrames);
        const std::vector<std::size_t> offsets = FrameOffsets(mp3);
        ASSERT_GE(offsets.size(), 40u) << kind;
        const std::size_t first = cases.size();
        for (const Damage &damage : kDamages) {
            const std::size_t frame = kFrames[next % std::size(kFrames)];
            const auto [size, junk] = kGaps[next % std::size(kGaps)];
            ++next;
            Bytes damaged = mp3;
            damage.apply(&damaged.at(offsets[frame - 1]));
            before.push_back(Joined({tag, junk ? Junk(size) : Bytes(size, 0)}));
            cases.push_back({kind + ", frame " + std::to_string(frame) + ": " + damage.name + ", behind " +
                                 std::to_string(size) + (junk ? " bytes of junk" : " zeros"),
                             std::move(damaged),
                             source.rate,
                             source.channels,
                             sourceFrames,
                             {}});
        }
        // The tools measured on the stream alone: ffmpeg plays lookalikes in junk before it as frames.
        MeasureWithTools(cases, first);
    }
    for (std::size_t i = 0; i < before.size(); ++i)
        cases[i].bytes = Joined({before[i], cases[i].bytes});
    // A user's file: 41 frames at 44.1 kHz behind a tag and 3,000 zeros, the 21st header's first byte
    // zeroed.
    const std::size_t first = cases.size();
    cases.push_back({"as reported, behind 3,000 zeros",
                     ReadFile(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/damaged-21st-header-behind-zeros.mp3"),
                     44100,
                     2,
                     0,
                     {}});
    MeasureWithTools(cases, first);

    ExpectEachPlaysInItsOwnFormat(cases);
}

} // namespace
