// Short MP3 streams (a sound effect, a jingle) far from the tags, and short layer I streams: fewer frames
// than a long chain runs, followed by padding, junk, a frame cut short or a tag at the end. ffmpeg and
// libmpg123 play them, and so does the decoder; the MP3 file class reads their tags and properties.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/files/KMRAudioFile.h"
#include "engine/files/KMRMP3File.h"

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
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes Text(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// An ID3v2.3 tag with the title.
Bytes ID3Tag(const std::string &title) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(10 + 1 + title.size())};
    const Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(1 + title.size()), 0, 0, 0};
    return Joined({tag, frame, Text(title)});
}

// An ID3v1 tag with the title.
Bytes ID3v1Tag(const std::string &title) {
    Bytes tag = Joined({Text("TAG"), Text(title)});
    tag.resize(128, 0);
    tag[127] = 0xFF;
    return tag;
}

// A Lyrics3 v2 block with the lyrics, and the ID3v1 tag that follows it.
Bytes Lyrics3Block(const std::string &lyrics, const std::string &title) {
    std::string length = std::to_string(lyrics.size());
    length.insert(0, 5 - length.size(), '0');
    const Bytes block = Joined({Text("LYRICSBEGIN"), Text("IND00002"), Text("10"), Text("LYR" + length), Text(lyrics)});
    std::string size = std::to_string(block.size());
    size.insert(0, 6 - size.size(), '0');
    return Joined({block, Text(size), Text("LYRICS200"), ID3v1Tag(title)});
}

// An APEv2 tag with its header and the title, as taggers write it at the end of a file.
Bytes APETag(const std::string &title) {
    Bytes items;
    PutLE(items, title.size(), 4);
    PutLE(items, 0, 4);
    items = Joined({items, Text("Title"), {0}, Text(title)});
    const auto headerOrFooter = [&](std::uint32_t flags) {
        Bytes bytes = Text("APETAGEX");
        PutLE(bytes, 2000, 4);
        PutLE(bytes, items.size() + 32, 4);
        PutLE(bytes, 1, 4);
        PutLE(bytes, flags, 4);
        bytes.resize(32, 0);
        return bytes;
    };
    return Joined({headerOrFooter(0xA0000000), items, headerOrFooter(0x80000000)});
}

// Bytes of no format, as a broken copy or tagger leaves them.
Bytes Junk(std::size_t size, std::uint32_t seed) {
    Bytes junk(size);
    std::uint32_t state = 2463534242u ^ seed;
    for (std::uint8_t &byte : junk) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return junk;
}

// A stream of MPEG audio layer I, as no encoder at hand writes one: noise in the four lowest subbands.
struct LayerI {
    bool mpeg1;
    unsigned rateIndex;
    unsigned bitRateIndex;
    unsigned channels;
    long rate;
    long kilobits;
};

Bytes LayerIFrames(const LayerI &format, std::size_t count) {
    const std::size_t length = static_cast<std::size_t>(12 * format.kilobits * 1000 / format.rate * 4);
    constexpr unsigned kSubbands = 4;
    std::uint32_t noise = 0x2545F491u;
    Bytes stream;
    for (std::size_t n = 0; n < count; ++n) {
        Bytes frame(length, 0);
        frame[0] = 0xFF;
        frame[1] = static_cast<std::uint8_t>(0xE7 | (format.mpeg1 ? 0x18 : 0x10));
        frame[2] = static_cast<std::uint8_t>(format.bitRateIndex << 4 | format.rateIndex << 2);
        frame[3] = format.channels == 1 ? 0xC0 : 0x00;
        std::size_t bit = 32;
        const auto put = [&](unsigned value, unsigned bits) {
            for (unsigned i = bits; i-- > 0; ++bit)
                frame[bit / 8] |= static_cast<std::uint8_t>(((value >> i) & 1) << (7 - bit % 8));
        };
        // Four bits a sample in the lowest subbands, none in the others; then their scale factors and
        // twelve samples of each, never the forbidden code of all ones.
        for (unsigned subband = 0; subband < 32; ++subband)
            for (unsigned channel = 0; channel < format.channels; ++channel)
                put(subband < kSubbands ? 3 : 0, 4);
        for (unsigned i = 0; i < kSubbands * format.channels; ++i)
            put(12, 6);
        for (unsigned i = 0; i < 12 * kSubbands * format.channels; ++i) {
            noise = noise * 1664525u + 1013904223u;
            put((noise >> 24) % 15, 4);
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

struct Case {
    std::string name;
    Bytes bytes;
    unsigned rate;
    unsigned channels;
    // The samples of one of the stream's frames.
    std::size_t frameSamples;
    // The title of the ID3v2 tag that starts the file.
    std::string title;
};

class MPEGShortStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("lame");
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("ffprobe");
        SKIP_WITHOUT_TOOL("mpg123");
    }

    // LAME's stream of the source at the options, info frame first.
    Bytes Encoded(unsigned rate, unsigned channels, const std::string &options) {
        const foundation::Data wave(WAVEFile(Signal(3 * rate, channels, 16), channels, 16, rate));
        const std::string resample = " --resample " + std::to_string(rate / 1000.0);
        return MadeByTool(directory, wave, "lame --quiet " + options + resample + " IN OUT", "source.mp3").vector();
    }

    // Where the frames of the stream start, the info frame first where there is one: ffmpeg's packets are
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

    // The frames that ffmpeg, then libmpg123, decode of the file.
    std::vector<std::size_t> References(const std::filesystem::path &path) {
        std::vector<std::size_t> references;
        for (const std::string &command : {"ffmpeg -nostdin -loglevel quiet -i " + Quote(path) + " -ac 1 -f s16le -",
                                           "mpg123 -q -m -s " + Quote(path)}) {
            const auto output = test_support::CommandOutput(command);
            references.push_back(output ? output->size() / sizeof(std::int16_t) : 0);
        }
        return references;
    }

    TemporaryDirectory directory;
};

// Each plays in its stream's format to within two frames of what ffmpeg or libmpg123 decodes of it, and
// the MP3 file class reads its tag and properties.
TEST_F(MPEGShortStreamTest, ShortStreamsBehindPaddingPlayAndReadTheirTags) {
    struct Source {
        unsigned rate;
        unsigned channels;
        const char *options;
    };
    const Source sources[] = {
        {44100, 2, "-b 128"}, {22050, 1, "-V 4"}, {48000, 2, "--abr 160"}, {16000, 1, "-b 32"}, {8000, 2, "-b 16"},
    };
    constexpr std::size_t kFrames[] = {8, 11, 15, 20, 26, 31};
    // What follows the last whole frame, given the frame after it.
    const std::vector<std::pair<std::string, std::function<Bytes(const Bytes &next)>>> ends = {
        {"500 zeros", [](const Bytes &) { return Bytes(500, 0); }},
        {"100 bytes of junk", [](const Bytes &) { return Junk(100, 1); }},
        {"the next frame cut short", [](const Bytes &next) { return Bytes(next.begin(), next.end() - 10); }},
        {"1,900 zeros", [](const Bytes &) { return Bytes(1900, 0); }},
        {"a Lyrics3 block and an ID3v1 tag", [](const Bytes &) { return Lyrics3Block("[00:01]La la", "Old"); }},
        {"1,500 bytes of junk", [](const Bytes &) { return Junk(1500, 2); }},
        {"junk and an ID3v1 tag",
         [](const Bytes &) {
             return Joined({Junk(700, 3), ID3v1Tag("Old")});
         }},
        {"an APEv2 tag", [](const Bytes &) { return APETag("Old"); }},
    };
    std::vector<Case> cases;
    std::size_t next = 0;
    for (const Source &source : sources) {
        const Bytes mp3 = Encoded(source.rate, source.channels, source.options);
        const std::vector<std::size_t> offsets = FrameOffsets(mp3);
        ASSERT_GE(offsets.size(), 33u);
        for (std::size_t i = 0; i < 2; ++i, ++next) {
            const std::size_t frames = kFrames[next % std::size(kFrames)];
            const auto at = [&](std::size_t frame) {
                return mp3.begin() + static_cast<std::ptrdiff_t>(offsets[frame]);
            };
            const auto &[endName, end] = ends[next % ends.size()];
            // Zeros or junk after the tag, past the content test's reach.
            const std::size_t gap = 2100 + 1300 * (next % 4);
            const bool junk = next % 3 == 2;
            const std::string title = "Effect " + std::to_string(next);
            cases.push_back({std::to_string(frames) + " frames at " + std::to_string(source.rate) + " Hz, " +
                                 source.options + ", behind " + std::to_string(gap) +
                                 (junk ? " bytes of junk" : " zeros") + ", then " + endName,
                             Joined({ID3Tag(title), junk ? Junk(gap, 4) : Bytes(gap, 0), Bytes(at(0), at(frames)),
                                     end(Bytes(at(frames), at(frames + 1)))}),
                             source.rate, source.channels, source.rate < 32000 ? 576u : 1152u, title});
        }
    }
    const LayerI layerIs[] = {
        {true, 0, 12, 2, 44100, 384}, {true, 1, 6, 1, 48000, 192}, {true, 2, 8, 2, 32000, 256},
        {false, 0, 8, 2, 22050, 128}, {false, 1, 4, 1, 24000, 64},
    };
    constexpr std::size_t kLayerIFrames[] = {10, 14, 20, 25, 31};
    for (const LayerI &format : layerIs) {
        for (std::size_t i = 0; i < 2; ++i, ++next) {
            const std::size_t frames = kLayerIFrames[next % std::size(kLayerIFrames)];
            const Bytes stream = LayerIFrames(format, frames + 1);
            const auto last = stream.end() - static_cast<std::ptrdiff_t>(stream.size() / (frames + 1));
            const auto &[endName, end] = ends[next % ends.size()];
            // Right after the tag, or behind padding.
            const std::size_t gap = next % 3 == 0 ? 0 : 2100 + 1300 * (next % 4);
            const std::string title = "Layer I " + std::to_string(next);
            cases.push_back(
                {std::to_string(frames) + " frames of layer I at " + std::to_string(format.rate) + " Hz, behind " +
                     std::to_string(gap) + " zeros, then " + endName,
                 Joined({ID3Tag(title), Bytes(gap, 0), Bytes(stream.begin(), last), end(Bytes(last, stream.end()))}),
                 static_cast<unsigned>(format.rate), format.channels, 384, title});
        }
    }
    // Users' files: an info frame and 12 audio frames behind a tag and 3,000 zeros, then 500 zeros; 20
    // frames of MPEG-1 layer I right after a tag, then 100 zeros.
    const std::string fixtures = LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/";
    cases.push_back({"as reported, 13 frames behind 3,000 zeros", ReadFile(fixtures + "short-stream-behind-zeros.mp3"),
                     44100, 2, 1152, "Short effect"});
    cases.push_back(
        {"as reported, 20 frames of layer I", ReadFile(fixtures + "short-layer-i-stream.mp3"), 44100, 2, 384, "L1"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            const auto path = directory.pathFor("short.mp3");
            WriteFile(path, c.bytes);
            const std::vector<std::size_t> references = References(path);
            const auto near = [&](std::size_t frames) {
                return std::any_of(references.begin(), references.end(), [&](std::size_t reference) {
                    return frames + 2 * c.frameSamples >= reference && reference + 2 * c.frameSamples >= frames;
                });
            };
            auto decoder = OpenDecoder(path);
            ASSERT_NE(decoder, nullptr);
            ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
            EXPECT_EQ(decoder->processingFormat()->sampleRate(), c.rate);
            EXPECT_EQ(decoder->processingFormat()->channelCount(), c.channels);
            const std::size_t frames = DecodeToEnd<float>(*decoder, 4096).frames();
            EXPECT_TRUE(near(frames)) << frames << " frames decoded; ffmpeg and libmpg123: "
                                      << testing::PrintToString(references);

            NSErrorPtr error;
            const auto file = KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
            ASSERT_NE(file, nullptr) << (error ? error->localizedDescription() : "");
            EXPECT_EQ(typeid(*file), typeid(KMRMP3File));
            EXPECT_EQ(file->metadata()->title(), c.title);
            EXPECT_EQ(file->properties()->sampleRate(), c.rate);
            EXPECT_EQ(file->properties()->channelCount(), c.channels);
            // TagLib finds frames of layer III; of layer I only some (it takes no frame sync that 0xFF
            // follows, and reckons the frames' lengths in bytes, not in slots of four), and where it finds
            // none, the file class tells the decoder's format and no duration.
            if (c.frameSamples != 384) {
                EXPECT_GT(file->properties()->duration().value_or(0), 0);
            }
        }();
    }
}

// Past the last frame of a short stream, zeros may run on to the end of the data, however far, and so may
// the lyrics of a Lyrics3 block. libmpg123 searches no farther than 2 KiB past a frame for the next:
// the length it scans at the open tells what plays.
TEST_F(MPEGShortStreamTest, AShortStreamBeforeLongPaddingOrLyricsIsFound) {
    const Bytes mp3 = Encoded(44100, 2, "-b 128");
    const std::vector<std::size_t> offsets = FrameOffsets(mp3);
    ASSERT_GE(offsets.size(), 13u);
    const Bytes tag = ID3Tag("Padded");
    const Bytes stream(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(offsets[12]));
    std::string lyrics;
    while (lyrics.size() < 6000)
        lyrics += "[00:" + std::to_string(10 + lyrics.size() % 50) + "]La la la, la la la\r\n";
    const std::pair<const char *, Bytes> ends[] = {
        {"60,000 zeros", Bytes(60000, 0)},
        {"6,000 bytes of lyrics", Lyrics3Block(lyrics, "Old")},
    };
    for (const auto &[name, end] : ends) {
        SCOPED_TRACE(name);
        const auto path = directory.pathFor("padded.mp3");
        WriteFile(path, Joined({tag, Bytes(3000, 0), stream, end}));
        const std::vector<std::size_t> references = References(path);

        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        ASSERT_EQ(typeid(*decoder), typeid(KMRMPEGDecoder));
        EXPECT_EQ(static_cast<KMRMPEGDecoder &>(*decoder).streamStart(), static_cast<std::int64_t>(tag.size() + 3000));
        const auto length = static_cast<std::size_t>(decoder->frameLength());
        EXPECT_TRUE(std::any_of(
            references.begin(), references.end(),
            [&](std::size_t reference) { return length + 2 * 1152 >= reference && reference + 2 * 1152 >= length; }))
            << length << " frames long; ffmpeg and libmpg123: " << testing::PrintToString(references);

        NSErrorPtr error;
        const auto file = KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
        ASSERT_NE(file, nullptr) << (error ? error->localizedDescription() : "");
        EXPECT_EQ(file->metadata()->title(), "Padded");
    }
}

// A stream of fewer frames than a short one shows itself by, behind more than the content test looks
// through, is no stream the decoder takes: a chain of so few turns up by chance. The file ends within what
// the decoder's search reads, so that TagLib's walk through it is bounded too: the file class reads its
// tag and properties as TagLib finds them.
TEST_F(MPEGShortStreamTest, AFileTheSearchReadsToItsEndIsTagLibsToRead) {
    const Bytes mp3 = Encoded(44100, 2, "-b 128");
    const std::vector<std::size_t> offsets = FrameOffsets(mp3);
    ASSERT_GE(offsets.size(), 8u);
    const Bytes fiveFrames(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(offsets[5]));
    const auto path = directory.pathFor("five-frames.mp3");
    WriteFile(path, Joined({ID3Tag("Five frames"), Bytes(3000, 0), fiveFrames, Bytes(300, 0)}));

    NSErrorPtr error;
    auto decoder =
        KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->open(&error));

    const auto file = KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
    ASSERT_NE(file, nullptr) << (error ? error->localizedDescription() : "");
    EXPECT_EQ(typeid(*file), typeid(KMRMP3File));
    EXPECT_EQ(file->metadata()->title(), "Five frames");
    EXPECT_GT(file->properties()->duration().value_or(0), 0);
}

} // namespace
