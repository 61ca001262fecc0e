// Data that is not MPEG audio, named .mp3: headerless PCM, noise, pictures, machine code. Quiet PCM and
// machine code hold frame-header lookalikes every few bytes (runs of 0xFF), and over the data that the
// decoder searches for its stream, chains of several such headers turn up by chance; libmpg123 would
// play them as noise. The decoder refuses them, and still finds an MP3 behind them.

#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <typeinfo>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// More than the decoder's search reads.
constexpr std::size_t kDataSize = 400 * 1024;
// The frames of the MP3's source.
constexpr std::size_t kSourceFrames = 48000 + 777;

// A small xorshift generator: the same data on every run.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    double uniform() { return next() / 4294967296.0; }

private:
    std::uint32_t state_;
};

// Headerless PCM of triangular dither at the level (dBFS), as a quiet recording or a render of silence
// holds it: in two's complement the quiet negative samples are runs of 0xFF.
Bytes DitheredPCM(unsigned bits, bool bigEndian, double level, unsigned channels, std::uint32_t seed) {
    Random random(seed);
    const double amplitude = std::ldexp(std::pow(10.0, level / 20), static_cast<int>(bits) - 1);
    const unsigned bytesPerSample = bits / 8;
    Bytes pcm;
    pcm.reserve(kDataSize);
    while (pcm.size() + bytesPerSample * channels <= kDataSize) {
        for (unsigned c = 0; c < channels; ++c) {
            const auto sample =
                static_cast<std::int64_t>(std::lround(amplitude * (random.uniform() - random.uniform())));
            for (unsigned i = 0; i < bytesPerSample; ++i) {
                const unsigned shift = 8 * (bigEndian ? bytesPerSample - 1 - i : i);
                pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(sample) >> shift));
            }
        }
    }
    return pcm;
}

// Random bytes with runs of 0xFF between them.
Bytes RandomWithRuns() {
    Random random(977);
    Bytes bytes;
    while (bytes.size() < kDataSize) {
        if (random.next() % 50 == 0)
            bytes.insert(bytes.end(), 2 + random.next() % 40, 0xFF);
        else
            bytes.push_back(static_cast<std::uint8_t>(random.next()));
    }
    return bytes;
}

// A sample format of headerless PCM.
struct SampleFormat {
    const char *name;
    unsigned bytes;
    bool floatingPoint;
    bool bigEndian;
    // Unsigned 8-bit samples centre on 0x80.
    bool offsetBinary;
};

constexpr SampleFormat kSampleFormats[] = {
    {"unsigned 8-bit", 1, false, false, true}, {"signed 8-bit", 1, false, false, false},
    {"16-bit", 2, false, false, false},        {"16-bit big-endian", 2, false, true, false},
    {"24-bit", 3, false, false, false},        {"24-bit big-endian", 3, false, true, false},
    {"32-bit", 4, false, false, false},        {"32-bit big-endian", 4, false, true, false},
    {"32-bit float", 4, true, false, false},   {"32-bit float big-endian", 4, true, true, false},
    {"64-bit float", 8, true, false, false},   {"64-bit float big-endian", 8, true, true, false},
};

// Headerless PCM of triangular dither at the level (dBFS) that fades by 120 dB over its last third, where
// the integer formats reach digital silence.
Bytes FadingPCM(const SampleFormat &format, double level, unsigned channels, std::size_t frames, std::uint32_t seed) {
    Random random(seed);
    Bytes pcm;
    pcm.reserve(frames * channels * format.bytes);
    const double full = std::ldexp(1.0, static_cast<int>(8 * format.bytes) - 1);
    const std::size_t fade = frames * 2 / 3;
    for (std::size_t i = 0; i < frames; ++i) {
        const double fading =
            i < fade ? 0 : -120.0 * static_cast<double>(i - fade) / static_cast<double>(frames - fade);
        const double amplitude = std::pow(10.0, (level + fading) / 20);
        for (unsigned c = 0; c < channels; ++c) {
            const double value = amplitude * (random.uniform() - random.uniform());
            std::uint64_t bits = 0;
            if (format.floatingPoint && format.bytes == 4) {
                const auto single = static_cast<float>(value);
                std::uint32_t word = 0;
                std::memcpy(&word, &single, sizeof word);
                bits = word;
            } else if (format.floatingPoint) {
                std::memcpy(&bits, &value, sizeof bits);
            } else {
                bits = static_cast<std::uint64_t>(std::llround(value * full) + (format.offsetBinary ? 0x80 : 0));
            }
            for (unsigned b = 0; b < format.bytes; ++b) {
                const unsigned shift = 8 * (format.bigEndian ? format.bytes - 1 - b : b);
                pcm.push_back(static_cast<std::uint8_t>(bits >> shift));
            }
        }
    }
    return pcm;
}

Bytes ID3Tag() {
    const std::string title = "Title";
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(10 + 1 + title.size())};
    const Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(1 + title.size()), 0, 0, 0};
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.insert(tag.end(), title.begin(), title.end());
    return tag;
}

Bytes Joined(const Bytes &first, const Bytes &second) {
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

struct Data {
    std::string name;
    Bytes bytes;
};

class MPEGNotMPEGDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_TOOL("lame");
    }

    // Each kind of data: PCM of 16, 24 and 32 bits in both byte orders, from near silence to a level
    // where the high bytes vary; noise; pictures of noise as ffmpeg writes them; a system program; and a
    // user's file of 32-bit PCM dither.
    std::vector<Data> MakeData() {
        std::vector<Data> data;
        std::uint32_t seed = 1;
        for (unsigned bits : {16u, 24u, 32u}) {
            for (bool bigEndian : {false, true}) {
                for (double level : {-100.0, -90.0, -80.0, -70.0, -60.0}) {
                    const unsigned channels = 1 + seed % 2;
                    data.push_back({std::to_string(bits) + "-bit PCM, " + (bigEndian ? "big" : "little") + "-endian, " +
                                        std::to_string(channels) + " ch, dither at " +
                                        std::to_string(static_cast<int>(level)) + " dBFS",
                                    DitheredPCM(bits, bigEndian, level, channels, seed++)});
                }
            }
        }
        data.push_back({"random bytes with runs of 0xFF", RandomWithRuns()});
        for (const char *format : {"bmp", "png"}) {
            const auto path = directory.pathFor(std::string("noise.") + format);
            EXPECT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i "
                                "\"nullsrc=s=400x300,geq=lum=random(1)*255:cb=128:cr=128,noise=alls=40:allf=t\" "
                                "-frames:v 1 -pix_fmt rgb24 " +
                                Quote(path)));
            data.push_back({std::string("a noise picture, ") + format, ReadFile(path)});
        }
        Bytes program = ReadFile("/bin/ls");
        program.resize(std::min(program.size(), kDataSize));
        data.push_back({"/bin/ls", program});
        data.push_back({"32-bit PCM dither, as reported",
                        ReadFile(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/not-mpeg-32bit-pcm-dither.mp3")});
        for (const Data &d : data)
            EXPECT_GT(d.bytes.size(), 4096u) << d.name;
        return data;
    }

    // An MP3 that LAME makes of a little over a second, info frame first.
    Bytes Encoded() {
        const foundation::Data wave(WAVEFile(Signal(kSourceFrames, 2, 16), 2, 16, 44100));
        return MadeByTool(directory, wave, "lame --quiet -b 128 IN OUT", "source.mp3").vector();
    }

    TemporaryDirectory directory;
};

// Named .mp3, plain and behind an ID3v2 tag, none is opened as MPEG audio, or none of it decoded; with
// an MP3 after it, the MP3 plays from its first frame.
TEST_F(MPEGNotMPEGDataTest, IsRefusedAndAnMP3BehindItStillPlays) {
    const Bytes mp3 = Encoded();
    for (const Data &d : MakeData()) {
        for (bool tagged : {false, true}) {
            SCOPED_TRACE(d.name + (tagged ? ", behind a tag" : ""));
            const Bytes before = tagged ? Joined(ID3Tag(), d.bytes) : d.bytes;
            const auto path = directory.pathFor("data.mp3");
            WriteFile(path, before);
            NSErrorPtr error;
            auto decoder =
                KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
            ASSERT_NE(decoder, nullptr);
            if (decoder->open(&error)) {
                EXPECT_EQ(DecodeAll(*decoder).size(), 0u)
                    << "opened at " << static_cast<KMRMPEGDecoder &>(*decoder).streamStart();
            } else {
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
            }

            // A broken tagger or encoder leaves such data before the frames; 100 KiB of it are in the
            // search's reach.
            Bytes junk(before.begin(), before.begin() + std::min<std::size_t>(before.size(), 100 * 1024));
            WriteFile(path, Joined(junk, mp3));
            auto behind = OpenDecoder(path);
            ASSERT_NE(behind, nullptr);
            ASSERT_EQ(typeid(*behind), typeid(KMRMPEGDecoder));
            EXPECT_EQ(static_cast<KMRMPEGDecoder &>(*behind).streamStart(), static_cast<std::int64_t>(junk.size()));
            EXPECT_EQ(DecodeToEnd<float>(*behind, 4096).frames(), kSourceFrames);
        }
    }
}

// Whether the PCM opens as MPEG audio with any frame decoded; fails the test when it does.
void ExpectRefused(const std::filesystem::path &path) {
    NSErrorPtr error;
    auto decoder =
        KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameMPEG, &error);
    ASSERT_NE(decoder, nullptr);
    if (decoder->open(&error)) {
        EXPECT_EQ(DecodeAll(*decoder).size(), 0u)
            << "opened at " << static_cast<KMRMPEGDecoder &>(*decoder).streamStart();
    }
}

// Quiet PCM that ends where the decoder's search sees its end: faded into digital silence, followed by
// zeros, or cut off. A chance chain of lookalikes that runs into the silence, the zeros or the end looks
// like a short stream that ends there, but none runs as long as a short stream must: each is refused,
// plain and behind a tag.
TEST_F(MPEGNotMPEGDataTest, QuietPCMThatEndsInSilenceIsRefused) {
    std::uint32_t seed = 100;
    for (const SampleFormat &format : kSampleFormats) {
        for (double level : {-100.0, -80.0, -60.0, -40.0}) {
            for (const std::size_t zeros : {std::size_t{0}, std::size_t{3000}, std::size_t{60000}}) {
                const unsigned channels = 1 + seed % 2;
                const std::size_t frames = (60000 + 20000 * (seed % 5)) / (channels * format.bytes);
                Bytes pcm = FadingPCM(format, level, channels, frames, seed++);
                // Dither that stops short, or that fades out and runs on in zeros.
                if (zeros == 0)
                    pcm.resize(pcm.size() * 2 / 3);
                pcm.resize(pcm.size() + zeros, 0);
                for (bool tagged : {false, true}) {
                    SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(channels) + " ch, dither at " +
                                 std::to_string(static_cast<int>(level)) + " dBFS, " +
                                 (zeros == 0 ? "cut off" : "faded out, then " + std::to_string(zeros) + " zeros") +
                                 (tagged ? ", behind a tag" : ""));
                    const auto path = directory.pathFor("pcm.mp3");
                    WriteFile(path, tagged ? Joined(ID3Tag(), pcm) : pcm);
                    ExpectRefused(path);
                }
            }
        }
    }
    // Quiet big-endian PCM whose first sample is a small negative one and the next a small positive one:
    // a free-format header of layer II or III starts it, and free-format frames state no length to check
    // a chain by. Of 300 such starts, a few chain as free-format frames do.
    const SampleFormat &bigEndian = kSampleFormats[3];
    for (std::uint32_t seed = 1, files = 0; files < 300; ++seed) {
        const Bytes pcm = FadingPCM(bigEndian, -60, 1 + seed % 2, 4000, seed);
        if (pcm[0] != 0xFF || (pcm[1] & 0x06) == 0x06 || (pcm[2] & 0xF0) != 0)
            continue;
        ++files;
        SCOPED_TRACE(std::string(bigEndian.name) + ", dither from " + std::to_string(seed));
        const auto path = directory.pathFor("pcm.mp3");
        WriteFile(path, pcm);
        ExpectRefused(path);
    }
}

// Programs hold tables of a 32-bit value, some of which are layer I header lookalikes four bytes apart:
// frames of every length that the header states, in a chain as long as the table, whether it runs on,
// ends with the data or stops short of zeros. Their frames' bit allocations hold codes that layer I
// forbids: each is refused.
TEST_F(MPEGNotMPEGDataTest, TablesOfHeaderLookalikesAreRefused) {
    const Bytes random = RandomWithRuns();
    const Bytes before(random.begin(), random.begin() + 50000);
    const Bytes after(random.end() - 50000, random.end());
    // Frames of 68 bytes: layer I at 44.1 kHz and 64 kb/s.
    const auto table = [](std::size_t bytes) {
        Bytes values;
        while (values.size() < bytes)
            values.insert(values.end(), {0xFF, 0xFF, 0x20, 0xEA});
        return values;
    };
    const std::pair<std::string, Bytes> cases[] = {
        {"a table", Joined(Joined(before, table(16000)), after)},
        {"a table that ends the data", Joined(before, table(16000))},
        {"a table of 12 lookalike frames, then zeros", Joined(Joined(before, table(12 * 68)), Bytes(5000, 0))},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto path = directory.pathFor("table.mp3");
        WriteFile(path, bytes);
        ExpectRefused(path);
    }
}

// As reported: raw pixels whose light grey runs to the end (a chain of nine layer II lookalikes that
// ends with the data), a slice of a library (twelve layer I lookalikes whose allocations are allowed,
// then code) and quiet big-endian PCM (four lookalikes within 2 KiB). What their headers and side
// information state does not fit their frames: each is refused, plain and behind a tag.
TEST_F(MPEGNotMPEGDataTest, ReportedLookalikeChainsAreRefused) {
    for (const char *name : {"noise-pixels-light-grey-at-end.mp3", "noise-library-slice-layer1-chain.mp3",
                             "noise-24bit-be-pcm-quiet-tone.mp3"}) {
        const Bytes bytes = ReadFile(std::string(LYRAFON_SOURCE_DIR "/tests/engine/mpeg/fixtures/") + name);
        for (bool tagged : {false, true}) {
            SCOPED_TRACE(std::string(name) + (tagged ? ", behind a tag" : ""));
            const auto path = directory.pathFor("data.mp3");
            WriteFile(path, tagged ? Joined(ID3Tag(), bytes) : bytes);
            ExpectRefused(path);
        }
    }
}

// Raw 32-bit pixels of one colour in runs: its alpha byte and the next pixel's colour bytes repeat a
// header lookalike every four bytes, a chain of frames of any length the header states. Pictures of
// many colours in three byte orders, whose run ends the data, is followed by other pixels, or starts
// within the first 2 KiB behind white or noise: each is refused.
TEST_F(MPEGNotMPEGDataTest, RunsOfPixelsOfOneColourAreRefused) {
    Random random(4242);
    const auto pixel = [](const std::string &order, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Bytes bytes;
        for (char c : order)
            bytes.push_back(c == 'R' ? r : c == 'G' ? g : c == 'B' ? b : 0xFF);
        return bytes;
    };
    const auto repeated = [](const Bytes &unit, std::size_t count) {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        return bytes;
    };
    const auto noise = [&random](std::size_t count) {
        Bytes bytes(count);
        for (auto &byte : bytes)
            byte = static_cast<std::uint8_t>(random.next());
        return bytes;
    };
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (unsigned grey = 0xC0; grey <= 0xFE; grey += 2)
        colours.push_back(
            {static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey)});
    for (unsigned i = 0; i < 24; ++i)
        colours.push_back({static_cast<std::uint8_t>(0xE0 | random.next()), static_cast<std::uint8_t>(random.next()),
                           static_cast<std::uint8_t>(random.next())});
    unsigned file = 0;
    for (const auto &[r, g, b] : colours) {
        for (const char *order : {"BGRA", "RGBA", "ARGB"}) {
            const Bytes run = repeated(pixel(order, r, g, b), 1000 + random.next() % 5000);
            const Bytes white = repeated(pixel(order, 0xFF, 0xFF, 0xFF), 1 + random.next() % 400);
            const std::pair<std::string, Bytes> cases[] = {
                {"after white rows, to the end", Joined(repeated(pixel(order, 0xFF, 0xFF, 0xFF), 1024), run)},
                {"behind white, then noise", Joined(Joined(white, run), noise(10000))},
                {"behind noise, to the end", Joined(noise(1 + random.next() % 1500), run)},
            };
            for (const auto &[name, bytes] : cases) {
                SCOPED_TRACE(std::string(order) + " pixels " + std::to_string(r) + "," + std::to_string(g) + "," +
                             std::to_string(b) + ", " + name);
                const auto path = directory.pathFor("pixels" + std::to_string(file++ % 2) + ".mp3");
                WriteFile(path, bytes);
                ExpectRefused(path);
            }
        }
    }
}

// Headerless PCM of a tone at the level (dBFS) and frequency (at 44.1 kHz), each channel a little later
// in phase, fading by 100 dB over its second half where asked.
Bytes TonePCM(unsigned bits, bool bigEndian, unsigned channels, double level, double frequency, std::size_t frames,
              bool fading) {
    const double amplitude = std::ldexp(std::pow(10.0, level / 20), static_cast<int>(bits) - 1);
    Bytes pcm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double gain =
            fading && i > frames / 2
                ? std::pow(10.0, -5.0 * static_cast<double>(i - frames / 2) / static_cast<double>(frames / 2))
                : 1.0;
        for (unsigned c = 0; c < channels; ++c) {
            const auto sample = static_cast<std::int64_t>(std::lround(
                amplitude * gain * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 44100 + 0.5 * c)));
            for (unsigned byte = 0; byte < bits / 8; ++byte) {
                const unsigned shift = 8 * (bigEndian ? bits / 8 - 1 - byte : byte);
                pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(sample) >> shift));
            }
        }
    }
    return pcm;
}

// Headerless PCM of a quiet tone, 16, 24 and 32 bits in both byte orders, steady or fading into
// silence: near its troughs and crossings the same bytes repeat a period apart, and lookalikes form
// chains as long as the tone. Among them, tones of 32-bit big-endian PCM in which a search that counted
// chains alone found four layer II lookalikes in a row within 2 KiB. Each is refused.
TEST_F(MPEGNotMPEGDataTest, QuietPCMTonesAreRefused) {
    struct Tone {
        unsigned bits;
        bool bigEndian;
        unsigned channels;
        double level;
        double frequency;
        std::size_t frames;
        bool fading;
    };
    std::vector<Tone> tones = {
        {32, true, 2, -76.799, 4196.651, 4000, false},
        {32, true, 2, -82.673, 5308.405, 4000, false},
        {32, true, 1, -77.678, 3469.898, 4000, false},
    };
    Random random(31337);
    for (unsigned bits : {16u, 24u, 32u}) {
        for (bool bigEndian : {false, true}) {
            for (double level : {-90.0, -75.0, -60.0, -50.0}) {
                for (bool fading : {false, true})
                    tones.push_back({bits, bigEndian, 1 + random.next() % 2, level,
                                     static_cast<double>(100 + random.next() % 4000), 20000 + random.next() % 40000,
                                     fading});
            }
        }
    }
    for (const Tone &tone : tones) {
        SCOPED_TRACE(std::to_string(tone.bits) + "-bit " + (tone.bigEndian ? "big" : "little") + "-endian, " +
                     std::to_string(tone.channels) + " ch, " + std::to_string(tone.frequency) + " Hz at " +
                     std::to_string(tone.level) + " dBFS" + (tone.fading ? ", fading" : ""));
        const auto path = directory.pathFor("tone.mp3");
        WriteFile(path, TonePCM(tone.bits, tone.bigEndian, tone.channels, tone.level, tone.frequency, tone.frames,
                                tone.fading));
        ExpectRefused(path);
    }
}

// Slices of the system's libraries, of the lengths of a short stream and longer, at offsets spread over
// each: code and tables hold chance chains of lookalikes, most of layer I. Each is refused.
TEST_F(MPEGNotMPEGDataTest, SlicesOfLibrariesAreRefused) {
    std::vector<std::filesystem::path> libraries;
    for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
        if (entry.is_regular_file() && entry.path().string().find(".so") != std::string::npos &&
            entry.file_size() > 100 * 1024)
            libraries.push_back(entry.path());
    }
    std::sort(libraries.begin(), libraries.end());
    ASSERT_GT(libraries.size(), 10u);
    Random random(2668);
    unsigned slices = 0;
    for (std::size_t i = 0; i < libraries.size(); i += std::max<std::size_t>(1, libraries.size() / 40)) {
        const Bytes library = ReadFile(libraries[i]);
        for (std::size_t length : {std::size_t{2668}, std::size_t{8000}, std::size_t{60000}}) {
            for (unsigned n = 0; n < 3; ++n) {
                const std::size_t offset = random.next() % (library.size() - length);
                SCOPED_TRACE(libraries[i].string() + ", " + std::to_string(length) + " bytes from " +
                             std::to_string(offset));
                const auto path = directory.pathFor("slice.mp3");
                WriteFile(path, Bytes(library.begin() + static_cast<std::ptrdiff_t>(offset),
                                      library.begin() + static_cast<std::ptrdiff_t>(offset + length)));
                ExpectRefused(path);
                ++slices;
            }
        }
    }
    EXPECT_GE(slices, 300u);
}

} // namespace
