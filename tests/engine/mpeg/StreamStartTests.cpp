// MP3 files whose audio starts late: behind several tags, behind padding or junk that no tag counts, or
// with a damaged header among the first frames. ffmpeg and libmpg123 play them, and so does the decoder,
// from the stream's first frame on, so that the info frame's gapless length holds.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frames of the encoders' source, a little over a second.
constexpr std::size_t kSourceFrames = 48000 + 777;
// The samples of a frame of layer III of MPEG-1.
constexpr std::size_t kFrameSamples = 1152;

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes Text(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

void PutBE(Bytes &out, std::uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes ID3Frame(const char *id, const Bytes &body) {
    Bytes frame(id, id + 4);
    PutBE(frame, body.size(), 4);
    return Joined({frame, {0, 0}, body});
}

// An ID3v2.3 tag with a title and, when there is one, a front cover. Its size as the header gives it:
// synchsafe, or as a plain number that some taggers write, with a byte that has its top bit set.
Bytes ID3Tag(const std::string &title, const Bytes &cover, std::uint8_t flags = 0, bool synchsafe = true) {
    Bytes body = ID3Frame("TIT2", Joined({{0}, Text(title)}));
    if (!cover.empty())
        body = Joined({body, ID3Frame("APIC", Joined({{0}, Text("image/jpeg"), {0, 3, 0}, cover}))});
    while (!synchsafe && (body.size() & 0x80) == 0)
        body.push_back(0);
    Bytes tag = {'I', 'D', '3', 3, 0, flags};
    for (unsigned i = 4; i-- > 0;)
        tag.push_back(static_cast<std::uint8_t>(synchsafe ? (body.size() >> (7 * i)) & 0x7F : body.size() >> (8 * i)));
    return Joined({tag, body});
}

// An APEv2 tag with its header, a title and a front cover, as a tagger writes it at the start of a file.
Bytes APETag(const std::string &title, const Bytes &cover) {
    Bytes items;
    const auto item = [&](const std::string &key, const Bytes &value, std::uint32_t flags) {
        PutLE(items, value.size(), 4);
        PutLE(items, flags, 4);
        items = Joined({items, Text(key), {0}, value});
    };
    item("Title", Text(title), 0);
    item("Cover Art (Front)", Joined({Text("cover.jpg"), {0}, cover}), 2);
    const auto headerOrFooter = [&](std::uint32_t flags) {
        Bytes bytes = Text("APETAGEX");
        PutLE(bytes, 2000, 4);
        PutLE(bytes, items.size() + 32, 4);
        PutLE(bytes, 2, 4);
        PutLE(bytes, flags, 4);
        bytes.resize(32, 0);
        return bytes;
    };
    return Joined({headerOrFooter(0xA0000000), items, headerOrFooter(0x80000000)});
}

// Bytes of no format, as a broken encoder or tagger leaves them.
Bytes Junk(std::size_t size) {
    Bytes junk(size);
    std::uint32_t state = 2463534242u;
    for (std::uint8_t &byte : junk) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return junk;
}

// The header of the frame at the offset made unreadable: its version is the reserved one.
Bytes Damaged(Bytes bytes, std::size_t at) {
    bytes.at(at + 1) = static_cast<std::uint8_t>((bytes.at(at + 1) & ~0x18) | 0x08);
    return bytes;
}

// The frames of the decoded stream as a tool writes it: 32-bit floats of two channels.
std::optional<std::size_t> DecodedByTool(const std::string &command) {
    const auto output = test_support::CommandOutput(command);
    if (!output)
        return std::nullopt;
    return output->size() / sizeof(float) / 2;
}

class MPEGStreamStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("lame");
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("ffprobe");
    }

    // An MP3 that LAME makes of the source at the options, info frame first.
    Bytes Encoded(const std::string &options, unsigned rate) {
        const foundation::Data wave(WAVEFile(Signal(kSourceFrames, 2, 16), 2, 16, rate));
        const std::string name = "lame" + std::to_string(encodings_++) + ".mp3";
        const foundation::Data mp3 = MadeByTool(directory, wave, "lame --quiet " + options + " IN OUT", name);
        return mp3.vector();
    }

    // Where ffmpeg finds the frames of the file after the first: the offsets of its packets.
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
        return offsets;
    }

    // A front cover that ffmpeg makes of its test pattern, grainy as a photograph when it is large.
    Bytes Cover(unsigned side) {
        const auto path = directory.pathFor("cover.jpg");
        const std::string pattern = "testsrc=size=" + std::to_string(side) + "x" + std::to_string(side) +
                                    (side > 400 ? ",noise=alls=60:allf=t" : "");
        EXPECT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i " + pattern + " -frames:v 1 -q:v 2 " + Quote(path)));
        return ReadFile(path);
    }

    TemporaryDirectory directory;

private:
    int encodings_ = 0;
};

// Each file plays to within two frames of what libmpg123 or ffmpeg decodes of it, from its first frame
// on; where it starts with a LAME encoder's info frame and no frame is damaged, to the source's length.
TEST_F(MPEGStreamStartTest, FilesWhoseAudioStartsLatePlayFromTheirFirstFrame) {
    const Bytes cbr128 = Encoded("-b 128 --resample 44.1", 44100);
    const Bytes cbr256 = Encoded("-b 256 --resample 48", 48000);
    const Bytes cbr320 = Encoded("-b 320 --resample 48", 48000);
    const Bytes vbr = Encoded("-V 2 --resample 44.1", 44100);
    const Bytes cover = Cover(400);
    ASSERT_GT(cover.size(), 4096u);
    // Larger than the search reaches past the tags, so that only a tag that is passed whole lets it find
    // the frames.
    const Bytes largeCover = Cover(800);
    ASSERT_GT(largeCover.size(), 512u * 1024);
    const Bytes tag = ID3Tag("Title", {});
    const Bytes coverTag = ID3Tag("Old title", cover);

    struct Case {
        std::string name;
        Bytes bytes;
        // The offset of the stream's first frame.
        std::size_t firstFrame;
        // Whether the decoded length is the source's.
        bool gapless;
    };
    std::vector<Case> cases;
    const auto behind = [&](const std::string &name, const Bytes &before, const Bytes &audio) {
        cases.push_back({name, Joined({before, audio}), before.size(), true});
    };
    for (std::size_t size : {2100, 9000, 60000}) {
        behind(std::to_string(size) + " zeros after the tag", Joined({tag, Bytes(size, 0)}), cbr128);
        behind(std::to_string(size) + " bytes of junk after the tag", Joined({tag, Junk(size)}), cbr128);
    }
    behind("zeros after a tag with a cover, at 320 kb/s", Joined({coverTag, Bytes(3000, 0)}), cbr320);
    behind("junk and no tag, VBR", Junk(20000), vbr);
    behind("two tags, the second with a large cover", Joined({tag, ID3Tag("Old title", largeCover)}), cbr128);
    behind("three tags, the second with a cover", Joined({tag, coverTag, ID3Tag("Older title", {})}), vbr);
    behind("an APEv2 tag with a large cover", APETag("Title", largeCover), cbr128);
    behind("an APEv2 tag, then an ID3v2 tag", Joined({APETag("Title", cover), tag}), cbr256);
    behind("a tag with a large cover whose size is not synchsafe", ID3Tag("Title", largeCover, 0, false), cbr128);
    behind("a tag with a flag of no known meaning", ID3Tag("Title", cover, 0x01), cbr128);
    for (const auto &[kind, audio] : {std::pair{"256 kb/s", &cbr256}, {"320 kb/s", &cbr320}, {"VBR", &vbr}}) {
        const std::vector<std::size_t> offsets = FrameOffsets(*audio);
        ASSERT_GE(offsets.size(), 4u);
        // Frames 2 to 4; the first is the info frame.
        for (std::size_t frame = 2; frame <= 4; ++frame) {
            cases.push_back({std::string("frame ") + std::to_string(frame) + "'s header damaged, " + kind,
                             Damaged(*audio, offsets[frame - 2]), 0, false});
        }
    }
    // Files of users' reports: 12 frames of layer III without an info frame, behind a tag of 40 bytes
    // and 2,100 zeros; behind tags of 30 and 2,131 bytes; and at 320 kb/s, the third frame's header
    // damaged.
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    cases.push_back(
        {"zeros after the tag, as reported", ReadFile(fixtures + "zeros-after-id3v2-tag.mp3"), 2140, false});
    cases.push_back({"a second tag, as reported", ReadFile(fixtures + "second-id3v2-tag.mp3"), 2161, false});
    cases.push_back(
        {"frame 3's header damaged, as reported", ReadFile(fixtures + "third-frame-header-damaged.mp3"), 0, false});

    const bool haveMpg123 = test_support::ToolAvailable("mpg123");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("late.mp3");
            WriteFile(path, c.bytes);
            std::vector<std::size_t> references;
            if (haveMpg123)
                references.push_back(DecodedByTool("mpg123 -q -e f32 -s " + Quote(path)).value_or(0));
            references.push_back(
                DecodedByTool("ffmpeg -nostdin -loglevel quiet -i " + Quote(path) + " -ac 2 -f f32le -").value_or(0));

            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            EXPECT_EQ(static_cast<KMRMPEGDecoder &>(*decoder).streamStart(), static_cast<std::int64_t>(c.firstFrame));
            const std::size_t frames = DecodeToEnd<float>(*decoder, 4096).frames();
            const auto near = [&](std::size_t reference) {
                return frames + 2 * kFrameSamples >= reference && reference + 2 * kFrameSamples >= frames;
            };
            EXPECT_TRUE(std::any_of(references.begin(), references.end(), near))
                << frames << " frames decoded; libmpg123 and ffmpeg: " << testing::PrintToString(references);
            if (c.gapless) {
                EXPECT_EQ(frames, kSourceFrames);
                EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(kSourceFrames));
            }
        }();
    }
}

// Past a damaged frame, the few frames of another format that libmpg123 takes from its data are left
// out; a stream that goes on in another format fails the decode.
TEST_F(MPEGStreamStartTest, ALastingChangeOfFormatFailsTheDecode) {
    const auto path = directory.pathFor("two-formats.mp3");
    WriteFile(path, Joined({Encoded("-b 128 --resample 44.1", 44100), Encoded("-b 64 --resample 22.05", 44100)}));
    auto decoder = OpenDecoder(path);
    ASSERT_NE(decoder, nullptr);
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    NSErrorPtr error;
    std::size_t frames = 0;
    while (decoder->decodeIntoBuffer(*buffer, 4096, &error) && buffer->frameLength() > 0)
        frames += buffer->frameLength();
    ASSERT_NE(error, nullptr) << frames << " frames decoded";
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
    // The first stream played, all but the request that failed.
    EXPECT_GE(frames + 4096, kSourceFrames);
}

// The search trusts no size that a tag states: a tag that claims more than the file holds is passed by
// its header alone. Tags in a row are passed however many there are, and data without a chain of frames
// is refused, however long.
TEST_F(MPEGStreamStartTest, TheSearchTrustsNoTagSize) {
    const Bytes mp3 = Encoded("-b 128 --resample 44.1", 44100);
    Bytes longTag = {'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes longAPETag = Text("APETAGEX");
    PutLE(longAPETag, 2000, 4);
    PutLE(longAPETag, 0xFFFFFFFF, 4);
    PutLE(longAPETag, 1, 4);
    PutLE(longAPETag, 0xA0000000, 4);
    longAPETag.resize(32, 0);
    const Bytes emptyTag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    Bytes emptyTags;
    for (int i = 0; i < 20000; ++i)
        emptyTags.insert(emptyTags.end(), emptyTag.begin(), emptyTag.end());
    // Headers of layer III at 128 kb/s, four bytes apart, where no frame's length leads to the next.
    const Bytes header = {0xFF, 0xFB, 0x90, 0x64};
    Bytes loneHeaders;
    for (int i = 0; i < 1 << 18; ++i)
        loneHeaders.insert(loneHeaders.end(), header.begin(), header.end());

    struct Case {
        const char *name;
        Bytes bytes;
        // The offset of the first frame; -1 when the file is refused.
        std::int64_t firstFrame;
    };
    const Case cases[] = {
        {"a tag that claims 4 GB", Joined({longTag, mp3}), 10},
        {"an APEv2 tag that claims 4 GB", Joined({longAPETag, mp3}), 32},
        {"20,000 empty tags", Joined({emptyTags, mp3}), static_cast<std::int64_t>(emptyTags.size())},
        {"a tag that claims 4 GB and nothing else", longTag, -1},
        {"a megabyte of lone headers", loneHeaders, -1},
        {"a tag, then a megabyte of lone headers", Joined({ID3Tag("Title", {}), loneHeaders}), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = directory.pathFor("hostile.mp3");
        WriteFile(path, c.bytes);
        NSErrorPtr error;
        auto decoder =
            KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
        ASSERT_NE(decoder, nullptr);
        const bool opened = decoder->open(&error);
        if (c.firstFrame < 0) {
            EXPECT_FALSE(opened);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->localizedDescription(), "The file \u201Chostile.mp3\u201D is not a valid MP3 file.");
            continue;
        }
        ASSERT_TRUE(opened) << (error ? error->localizedDescription() : "");
        EXPECT_EQ(static_cast<KMRMPEGDecoder &>(*decoder).streamStart(), c.firstFrame);
        EXPECT_EQ(DecodeToEnd<float>(*decoder, 4096).frames(), kSourceFrames);
    }
}

} // namespace
