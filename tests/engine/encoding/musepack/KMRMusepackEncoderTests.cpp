/*
 * Tests the Musepack encoder, which runs the mpcenc program as a child process. The tests check
 * exact stream lengths through mpcdec and the project's decoder, sine fidelity, the quality
 * setting's range, which formats are accepted, the static I/O callbacks on an output target, a
 * missing program, and cleanup after a killed or dropped child. Helpers scan /proc for this
 * process's mpcenc children, find a WAVE file's data chunk, encode through a .mpc URL, and point
 * TMPDIR at a private folder. This lets a test show that nothing is left behind.
 */
#include "engine/encoding/musepack/KMRMusepackEncoder.h"

#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace encoder_tests;
using namespace audio_fixtures;

namespace {

// The process's children that run mpcenc, zombies included.
std::vector<pid_t> MpcencChildren() {
    std::vector<pid_t> children;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only /proc entries with all-digit names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the command may hold spaces, its closing parenthesis is the last.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('(');
        // rfind finds the last parenthesis, so a ')' inside the command name cannot cut the name
        // short.
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            line.substr(open + 1, close - open - 1) != "mpcenc")
            continue;
        // After the closing parenthesis come the state character and then the parent's pid.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        // The state is read but not filtered, so zombie children that have not yet been reaped
        // still count.
        if (rest >> state >> parent && parent == ::getpid())
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

// The frames of a 16-bit WAVE file, and where its samples start.
struct WAVEData {
    // frames stays -1 when no data chunk is found.
    std::int64_t frames = -1;
    std::size_t offset = 0;
};

WAVEData ReadWAVE(const std::vector<std::uint8_t> &file, unsigned channels) {
    // Chunks start after the 12-byte RIFF header and each has an 8-byte header: a tag, then a
    // little-endian size.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size =
            file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::uint32_t(file[at + 7]) << 24;
        if (std::memcmp(file.data() + at, "data", 4) == 0)
            return {std::int64_t(std::min<std::size_t>(size, file.size() - at - 8) / (2 * channels)), at + 8};
        // Chunks are padded to an even length, so an odd size skips one more byte.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Encodes the samples into the file through the Musepack encoder, with the quality setting given.
bool EncodeFile(const TemporaryDirectory &dir, const std::string &name, const std::vector<std::int32_t> &samples,
                unsigned channels, double rate, std::optional<double> quality = std::nullopt) {
    auto encoder = KMRAudioEncoder::initWithURL(dir.url(name));
    EXPECT_NE(dynamic_cast<KMRMusepackEncoder *>(encoder.get()), nullptr);
    if (!encoder)
        return false;
    // Quality is set only when given, so the default case leaves the settings untouched.
    if (quality)
        encoder->setSettings(foundation::Dictionary{{KMRAudioEncodingSettingsKeyMusepackQuality, *quality}});
    return EncodeAll(*encoder, *PCMBuffer(PCMFormat(16, channels, rate), samples, 16), 0, 3001);
}

// Sets TMPDIR to a folder of the test's own while it lives.
class PrivateTemporaryFolder {
public:
    // Keeps any previous TMPDIR so the destructor can put it back.
    PrivateTemporaryFolder() {
        if (const char *previous = std::getenv("TMPDIR"))
            previous_ = previous;
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    // The destructor body restores TMPDIR before folder_ is destroyed, because members are
    // destroyed after the body runs.
    ~PrivateTemporaryFolder() {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // True when nothing remains in the private folder.
    bool empty() const { return std::filesystem::is_empty(folder_.path()); }

private:
    TemporaryDirectory folder_;
    std::optional<std::string> previous_;
};

} // namespace

TEST(KMRMusepackEncoderTests, StreamsHaveExactlyTheInputsLength) {
    SKIP_WITHOUT_TOOL("mpcdec");
    TemporaryDirectory dir;
    for (const double rate : {32000.0, 37800.0, 44100.0, 48000.0}) {
        for (unsigned channels : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
            // 1.3 seconds plus 17 frames, for example 57347 at 44100 Hz, so the length is not a
            // round number of blocks.
            const auto frames = std::size_t(rate * 1.3) + 17;
            ASSERT_TRUE(EncodeFile(dir, "out.mpc", Signal(frames, channels, 16, Chord{rate}), channels, rate));
            ASSERT_TRUE(RunTool("mpcdec " + Quote(dir.pathFor("out.mpc")) + " " + Quote(dir.pathFor("out.wav"))));
            // The frame count is taken from the data chunk of mpcdec's WAVE output.
            EXPECT_EQ(ReadWAVE(ReadFile(dir.pathFor("out.wav")), channels).frames, std::int64_t(frames));
            auto decoder = OpenDecoder(dir.pathFor("out.mpc"));
            ASSERT_TRUE(decoder);
            EXPECT_EQ(decoder->frameLength(), std::int64_t(frames));
            EXPECT_EQ(DecodedFrames(dir.pathFor("out.mpc")), frames);
        }
    }
}

TEST(KMRMusepackEncoderTests, KeepsASineSampleAlignedAtTheDefaultQuality) {
    SKIP_WITHOUT_TOOL("mpcdec");
    const std::size_t frames = 44100 * 3;
    std::vector<std::int32_t> sine(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        sine[2 * i] = sine[2 * i + 1] =
            std::int32_t(std::lround(16000 * std::sin(2 * M_PI * 1000 * double(i) / 44100)));
    TemporaryDirectory dir;
    ASSERT_TRUE(EncodeFile(dir, "sine.mpc", sine, 2, 44100));
    ASSERT_TRUE(RunTool("mpcdec " + Quote(dir.pathFor("sine.mpc")) + " " + Quote(dir.pathFor("sine.wav"))));
    const std::vector<std::uint8_t> wave = ReadFile(dir.pathFor("sine.wav"));
    const WAVEData data = ReadWAVE(wave, 2);
    ASSERT_EQ(data.frames, std::int64_t(frames));
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        // Each decoded 16-bit little-endian sample is read from the data chunk's offset.
        const double decoded = std::int16_t(wave[data.offset + 2 * i] | wave[data.offset + 2 * i + 1] << 8);
        signal += double(sine[i]) * sine[i];
        noise += (decoded - sine[i]) * (decoded - sine[i]);
    }
    // At least 40 dB means the noise power is at most 1/10000 of the signal power, which a stream
    // shifted even a few samples would fail.
    EXPECT_GE(10 * std::log10(signal / noise), 40.0);
}

TEST(KMRMusepackEncoderTests, AppliesQualitiesFromZeroToTen) {
    TemporaryDirectory dir;
    const auto samples = Signal(44100 * 2, 2, 16);
    ASSERT_TRUE(EncodeFile(dir, "default.mpc", samples, 2, 44100));
    ASSERT_TRUE(EncodeFile(dir, "zero.mpc", samples, 2, 44100, 0.0));
    ASSERT_TRUE(EncodeFile(dir, "ten.mpc", samples, 2, 44100, 10.0));
    const auto size = [&](const char *name) { return std::filesystem::file_size(dir.pathFor(name)); };
    // Quality 0 must produce a smaller file than quality 10.
    EXPECT_LT(size("zero.mpc"), size("ten.mpc"));
    // Outside the scale: logged and left out, so the stream is the default's.
    for (const double quality : {10.5, -1.0}) {
        SCOPED_TRACE(quality);
        oslog::CaptureSink log;
        ASSERT_TRUE(EncodeFile(dir, "ignored.mpc", samples, 2, 44100, quality));
        EXPECT_TRUE(log.contains(oslog::Level::info,
                                 "Ignoring invalid Musepack quality: " + std::string(quality > 0 ? "10.5" : "-1")));
        // A file whose quality was ignored is byte-for-byte identical to the file encoded with no
        // setting.
        EXPECT_EQ(ReadFile(dir.pathFor("ignored.mpc")), ReadFile(dir.pathFor("default.mpc")));
    }
}

TEST(KMRMusepackEncoderTests, TakesOnlyTheFormatsRates) {
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameMusepack);
    ASSERT_TRUE(encoder);
    EXPECT_FALSE(encoder->encodingIsLossless());
    // 22050 Hz, 96000 Hz and three channels are refused.
    for (const auto &format : {PCMFormat(16, 2, 22050), PCMFormat(16, 2, 96000), PCMFormat(16, 3, 44100)})
        EXPECT_FALSE(encoder->processingFormatForSourceFormat(format));
    for (const double rate : {32000.0, 37800.0, 44100.0, 48000.0}) {
        // A 24-bit source is processed as interleaved Int16, keeping its rate and channel count.
        const auto format = encoder->processingFormatForSourceFormat(PCMFormat(24, 2, rate));
        ASSERT_TRUE(format);
        EXPECT_EQ(format->commonFormat(), avfaudio::AVAudioPCMFormatInt16);
        EXPECT_TRUE(format->isInterleaved());
        EXPECT_EQ(format->sampleRate(), rate);
        EXPECT_EQ(format->channelCount(), 2u);
    }
}

TEST(KMRMusepackEncoderTests, CallbacksWorkOnTheOutputTarget) {
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameMusepack);
    ASSERT_TRUE(encoder && encoder->outputTarget()->open());
    // The encoder itself is the context the callbacks expect; its output target is opened first.
    void *context = encoder.get();
    const char bytes[] = "0123456789ab";
    // Size 4 and count 3 write 12 bytes, and the call returns the count, 3.
    EXPECT_EQ(KMRMusepackEncoder::writeCallback(bytes, 4, 3, context), 3u);
    // With size 0 nothing is written, so the position stays at 12.
    EXPECT_EQ(KMRMusepackEncoder::writeCallback(bytes, 0, 3, context), 0u);
    EXPECT_EQ(KMRMusepackEncoder::tellCallback(context), 12);
    // 12 - 10 = 2; then 2 + 3 = 5; then SEEK_SET 1 gives 1.
    EXPECT_EQ(KMRMusepackEncoder::seekCallback(context, -10, SEEK_END), 0);
    EXPECT_EQ(KMRMusepackEncoder::tellCallback(context), 2);
    EXPECT_EQ(KMRMusepackEncoder::seekCallback(context, 3, SEEK_CUR), 0);
    EXPECT_EQ(KMRMusepackEncoder::tellCallback(context), 5);
    EXPECT_EQ(KMRMusepackEncoder::seekCallback(context, 1, SEEK_SET), 0);
    EXPECT_EQ(KMRMusepackEncoder::tellCallback(context), 1);
}

TEST(KMRMusepackEncoderTests, AMissingProgramFailsTheOpen) {
    // The program path is saved here and put back after the open has been tried.
    const std::string program = kmr::mpcenc::programPath();
    kmr::mpcenc::setProgramPath("/nonexistent/lyrafon/mpcenc");
    auto encoder =
        KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameMusepack);
    ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
    oslog::CaptureSink log;
    ExpectOpenFailsAndLeavesNothingOpen(*encoder, KMRAudioEncoderErrorDomain,
                                        std::int64_t(KMRAudioEncoderErrorCode::internalError));
    kmr::mpcenc::setProgramPath(program.c_str());
    // The error log names mpc_stream_encoder_init.
    EXPECT_TRUE(log.contains(oslog::Level::error, "mpc_stream_encoder_init failed"));
}

TEST(KMRMusepackEncoderTests, AStoppedChildFailsTheStreamAndLeavesNothing) {
    // Both blocks create their temporary files inside the private folder checked at the end.
    PrivateTemporaryFolder temporary;
    const auto samples = Signal(4096, 2, 16);
    {
        // Stopped by someone else mid-stream: the writes that follow fail, and SIGPIPE stops nobody.
        auto encoder =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameMusepack);
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 2)));
        ASSERT_TRUE(encoder->open());
        const auto buffer = PCMBuffer(encoder->processingFormat(), samples, 16);
        ASSERT_TRUE(encoder->encodeFromBuffer(*buffer, 4096));
        const std::vector<pid_t> children = MpcencChildren();
        // Exactly one mpcenc child runs after the first buffer.
        ASSERT_EQ(children.size(), 1u);
        ASSERT_EQ(::kill(children[0], SIGKILL), 0);
        foundation::NSErrorPtr error;
        bool encoded = true;
        // Up to 10000 more buffers are written, and the loop stops at the first write that fails.
        for (int i = 0; i < 10'000 && encoded; ++i)
            encoded = encoder->encodeFromBuffer(*buffer, 4096, &error);
        // If every write succeeded, the failure must show up when finishing.
        if (encoded) {
            EXPECT_FALSE(encoder->finishEncoding(&error));
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), std::int64_t(KMRAudioEncoderErrorCode::internalError));
        // Close still succeeds after the failed stream.
        EXPECT_TRUE(encoder->close());
    }
    {
        // Dropped unfinished: the child is stopped and reaped, its folder removed.
        auto encoder =
            KMRAudioEncoder::initWithOutputTarget(KMROutputTarget::dataOutputTarget(), KMRAudioEncoderNameMusepack);
        ASSERT_TRUE(encoder->setSourceFormat(PCMFormat(16, 1, 48000)));
        ASSERT_TRUE(encoder->open());
        ASSERT_TRUE(encoder->encodeFromBuffer(*PCMBuffer(encoder->processingFormat(), samples, 16), 4096));
        // The encoder goes out of scope at the end of this block without being finished or closed.
        EXPECT_EQ(MpcencChildren().size(), 1u);
    }
    // No child is left, not even a zombie, so both children were reaped.
    EXPECT_TRUE(MpcencChildren().empty());
    EXPECT_TRUE(temporary.empty());
}
