/*
 * Tests for the Musepack stream encoder, which these tests expect to run an mpcenc child process
 * that writes into a temporary directory under TMPDIR. Encode feeds generated samples to the
 * encoder in uneven blocks and gathers the output through WriteToSink into a Sink. The tests
 * decode the result with mpcdec and with the in-process decoder to check its exact length and its
 * fidelity, and compare stream sizes at two qualities. They also check the failure paths: a
 * missing program, a child killed mid-stream, and an encoder dropped before finish. MpcencChildren
 * reads /proc to count this process's mpcenc children.
 */
#include "engine/codecs/mpcenc/mpc_stream_encoder.h"

#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/types.h>
#include <unistd.h>

using namespace audio_fixtures;

namespace {

// Collects, in order, every byte the encoder's write callback is handed.
struct Sink {
    std::vector<std::uint8_t> bytes;
};

// Write callback with fwrite's shape: it appends size * count bytes and reports all count items as
// written, so the encoder never sees a short write from the sink.
std::size_t WriteToSink(const void *bytes, std::size_t size, std::size_t count, void *context) {
    auto &sink = *static_cast<Sink *>(context);
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    sink.bytes.insert(sink.bytes.end(), p, p + size * count);
    return count;
}

// Lets unique_ptr release an encoder through mpc_stream_encoder_destroy, including on Encode's
// early returns and when a test scope ends.
struct EncoderDeleter {
    void operator()(mpc_stream_encoder *encoder) const { mpc_stream_encoder_destroy(encoder); }
};
using EncoderPtr = std::unique_ptr<mpc_stream_encoder, EncoderDeleter>;

// The process's children that run mpcenc, zombies included.
std::vector<pid_t> MpcencChildren() {
    std::vector<pid_t> children;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only directories named by digits alone are processes; entries such as "self" or "sys"
        // are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the command may hold spaces, its closing parenthesis is the last.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process that exits between the listing and this read yields no line and is skipped.
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            line.substr(open + 1, close - open - 1) != "mpcenc")
            continue;
        // After the last ')' come the state and then the parent pid: for example "812 (mpcenc) Z
        // 640 ..." gives state 'Z' and parent 640. The state is read but not tested, so zombies
        // are counted too.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid())
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

// A Musepack stream of the samples, or nothing when the stand-in fails.
std::optional<std::vector<std::uint8_t>> Encode(const std::vector<std::int32_t> &signal, unsigned channels, float rate,
                                                std::optional<float> quality = std::nullopt) {
    EncoderPtr encoder(mpc_stream_encoder_create());
    Sink sink;
    // Quality is set before init, and a rejected quality counts as a failed encode.
    if (quality && mpc_stream_encoder_set_quality(encoder.get(), *quality) != 0)
        return std::nullopt;
    if (mpc_stream_encoder_init(encoder.get(), std::int32_t(channels), &WriteToSink, nullptr, nullptr, &sink, rate) !=
        0)
        return std::nullopt;
    // Narrowing each int32 sample to int16 relies on the signal already lying in the 16-bit range.
    const std::vector<std::int16_t> pcm(signal.begin(), signal.end());
    const std::size_t frames = signal.size() / channels;
    for (std::size_t done = 0; done < frames;) {
        // Block sizes range from 4096 to 4102 frames, depending on done % 7, so the encoder never
        // sees a steady block size. Traced: 4096 at 0, then 4097 at 4096 (since 4096 % 7 is 1),
        // and the last block takes whatever frames remain.
        const std::size_t count = std::min<std::size_t>(4096 + done % 7, frames - done);
        if (mpc_stream_encoder_encode(encoder.get(), pcm.data() + done * channels, std::uint32_t(count)) != 0)
            return std::nullopt;
        done += count;
    }
    if (mpc_stream_encoder_finish(encoder.get()) != 0)
        return std::nullopt;
    // The sink holds the whole stream only once finish has succeeded.
    return std::move(sink.bytes);
}

// The frames in a 16-bit WAVE file that mpcdec wrote.
std::int64_t WAVEFrames(const std::filesystem::path &wave, unsigned channels) {
    const std::vector<std::uint8_t> file = ReadFile(wave);
    // The 12-byte RIFF header is skipped. Each chunk then has an 8-byte header (four-letter id,
    // then little-endian size), and odd sizes are followed by one pad byte.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size =
            file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::uint32_t(file[at + 7]) << 24;
        if (std::memcmp(file.data() + at, "data", 4) == 0)
            return std::int64_t(std::min<std::size_t>(size, file.size() - at - 8) / (2 * channels));
        at += 8 + size + (size & 1);
    }
    // -1 when the file holds no data chunk.
    return -1;
}

} // namespace

TEST(MpcStreamEncoderTests, StreamsHaveExactlyTheInputsLength) {
    SKIP_WITHOUT_TOOL("mpcdec");
    TemporaryDirectory dir;
    for (unsigned rate : {32000u, 37800u, 44100u, 48000u}) {
        for (unsigned channels : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
            // Gives an uneven length, for example 44100 + 14700 + 17 = 58817 frames at 44.1 kHz,
            // which both decoders must reproduce to the frame.
            const std::size_t frames = rate + rate / 3 + 17;
            const auto encoded = Encode(Signal(frames, channels, 16, Chord{double(rate)}), channels, float(rate));
            ASSERT_TRUE(encoded);
            WriteFile(dir.pathFor("out.mpc"), *encoded);
            ASSERT_TRUE(RunTool("mpcdec " + Quote(dir.pathFor("out.mpc")) + " " + Quote(dir.pathFor("out.wav"))));
            EXPECT_EQ(WAVEFrames(dir.pathFor("out.wav"), channels), std::int64_t(frames));
            auto decoder = OpenDecoder(dir.pathFor("out.mpc"));
            ASSERT_TRUE(decoder);
            EXPECT_EQ(decoder->frameLength(), std::int64_t(frames));
            EXPECT_EQ(DecodeAll(*decoder).size(), frames * channels);
        }
    }
}

TEST(MpcStreamEncoderTests, KeepsASineSampleAligned) {
    SKIP_WITHOUT_TOOL("mpcdec");
    const std::size_t frames = 44100 * 3;
    std::vector<std::int32_t> sine(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        sine[2 * i] = sine[2 * i + 1] =
            std::int32_t(std::lround(16000 * std::sin(2 * M_PI * 1000 * double(i) / 44100)));
    const auto encoded = Encode(sine, 2, 44100);
    ASSERT_TRUE(encoded);
    TemporaryDirectory dir;
    WriteFile(dir.pathFor("sine.mpc"), *encoded);
    ASSERT_TRUE(RunTool("mpcdec " + Quote(dir.pathFor("sine.mpc")) + " " + Quote(dir.pathFor("sine.wav"))));
    const std::vector<std::uint8_t> wave = ReadFile(dir.pathFor("sine.wav"));
    ASSERT_EQ(WAVEFrames(dir.pathFor("sine.wav"), 2), std::int64_t(frames));
    // The data chunk is the file's tail.
    const std::size_t start = wave.size() - frames * 4;
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        // Little-endian 16-bit samples; the int16 cast restores their sign.
        const double decoded = std::int16_t(wave[start + 2 * i] | wave[start + 2 * i + 1] << 8);
        signal += double(sine[i]) * sine[i];
        noise += (decoded - sine[i]) * (decoded - sine[i]);
    }
    // 40 dB lets the noise power be at most 1/10000 of the signal power. A 1 kHz tone at 44.1 kHz
    // moves 0.1425 rad per sample, so a one-sample offset alone gives an error of about 0.142 of
    // the amplitude, roughly 17 dB, and fails.
    EXPECT_GE(10 * std::log10(signal / noise), 40.0);
}

TEST(MpcStreamEncoderTests, QualityScalesTheStream) {
    const auto signal = Signal(44100 * 2, 2, 16);
    const auto low = Encode(signal, 2, 44100, 0.0f);
    const auto high = Encode(signal, 2, 44100, 10.0f);
    ASSERT_TRUE(low && high);
    // The same two seconds of audio must take more bytes at quality 10 than at quality 0.
    EXPECT_LT(low->size(), high->size());
}

TEST(MpcStreamEncoderTests, AMissingProgramFailsInit) {
    const std::string program = kmr::mpcenc::programPath();
    // The path is swapped to one that cannot exist and restored right after init. The encode and
    // finish that follow therefore show that an encoder stays failed after a failed init, whatever
    // the program path then is.
    kmr::mpcenc::setProgramPath("/nonexistent/lyrafon/mpcenc");
    EncoderPtr encoder(mpc_stream_encoder_create());
    Sink sink;
    EXPECT_NE(mpc_stream_encoder_init(encoder.get(), 2, &WriteToSink, nullptr, nullptr, &sink, 44100), 0);
    kmr::mpcenc::setProgramPath(program.c_str());
    // Even zero frames are refused once init has failed.
    EXPECT_NE(mpc_stream_encoder_encode(encoder.get(), nullptr, 0), 0);
    EXPECT_NE(mpc_stream_encoder_finish(encoder.get()), 0);
}

TEST(MpcStreamEncoderTests, AStoppedChildFailsTheStreamAndNothingElse) {
    TemporaryDirectory temporary;
    const char *previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    const auto signal = Signal(4096, 2, 16);
    const std::vector<std::int16_t> pcm(signal.begin(), signal.end());
    {
        // Stopped by someone else mid-stream: the next writes fail, SIGPIPE takes no one down.
        EncoderPtr encoder(mpc_stream_encoder_create());
        Sink sink;
        ASSERT_EQ(mpc_stream_encoder_init(encoder.get(), 2, &WriteToSink, nullptr, nullptr, &sink, 44100), 0);
        ASSERT_EQ(mpc_stream_encoder_encode(encoder.get(), pcm.data(), 4096), 0);
        const std::vector<pid_t> children = MpcencChildren();
        ASSERT_EQ(children.size(), 1u);
        // Kills the single mpcenc child from outside while its stream is still open.
        ASSERT_EQ(::kill(children[0], SIGKILL), 0);
        int result = 0;
        // Encoding may keep succeeding for a while after the kill, so up to 10,000 blocks are
        // tried, stopping at the first failure.
        for (int i = 0; i < 10'000 && result == 0; ++i)
            result = mpc_stream_encoder_encode(encoder.get(), pcm.data(), 4096);
        EXPECT_NE(result, 0);
        EXPECT_NE(mpc_stream_encoder_finish(encoder.get()), 0);
        // A failed stream hands no bytes at all to the sink.
        EXPECT_TRUE(sink.bytes.empty());
    }
    {
        // Dropped unfinished: the child is stopped and reaped, its directory removed.
        EncoderPtr encoder(mpc_stream_encoder_create());
        Sink sink;
        ASSERT_EQ(mpc_stream_encoder_init(encoder.get(), 1, &WriteToSink, nullptr, nullptr, &sink, 48000), 0);
        ASSERT_EQ(mpc_stream_encoder_encode(encoder.get(), pcm.data(), 4096), 0);
        // The child runs for as long as the encoder lives; leaving the scope destroys the encoder
        // without calling finish.
        EXPECT_EQ(MpcencChildren().size(), 1u);
    }
    // After destruction no mpcenc child is left, not even as a zombie, and the temporary directory
    // is empty.
    EXPECT_TRUE(MpcencChildren().empty());
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
