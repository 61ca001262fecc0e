/*
 * Tests the Monkey's Audio decoder on streams made by the project's own compressor. Decoded
 * samples must equal the source signal, and the reported formats and header properties must follow
 * the stream. Seeking is tried at frame boundaries, at random blocks, at the end and beyond it,
 * and a streaming input source covers sources that cannot seek or tell their length. Damaged
 * headers, oversized size claims, a flipped frame byte and fuzzed files must fail with the
 * decoder's error codes; some of these run in a child process where large allocations fail.
 * Further tests decode content found after an ID3v2 tag, a file given a cover by the tag writer,
 * and a FLAC file converted by the engine.
 */
#include "engine/decoding/ape/KMRMonkeysAudioDecoder.h"

#include "engine/codecs/ape/APEHeader.h"
#include "engine/encoding/KMRAudioConverter.h"
#include "engine/files/KMRAudioFile.h"
#include "platform/log/Logger.h"
#include "tests/engine/ape/APETestSupport.h"
#include "tests/engine/files/TagFixtures.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <random>

using namespace ape_fixtures;
using namespace audio_fixtures;

namespace {

constexpr std::size_t kFrame = APE::kBlocksPerFrame;

// A stream to compress: channel count, bit width, length in blocks, and sample rate (44100 Hz
// unless given).
struct Stream {
    unsigned channels;
    unsigned bits;
    std::size_t frames;
    std::uint32_t sampleRate = 44100;
};

// The source samples from block fromFrame to the end, as doubles for comparison with DecodeAll's
// result. For stereo from block 10, this starts at sample 20.
std::vector<double> Expected(const std::vector<std::int32_t> &signal, std::size_t fromFrame, unsigned channels) {
    return std::vector<double>(signal.begin() + std::ptrdiff_t(fromFrame * channels), signal.end());
}

// Compresses at level 2000 unless told otherwise. A refusal fails the test and yields empty data,
// which then fails to open.
foundation::Data Compressed(const std::vector<std::int32_t> &signal, const Stream &s, int level = 2000) {
    auto file = Compress(signal, s.channels, s.bits, level, nullptr, s.sampleRate);
    EXPECT_TRUE(file);
    return foundation::Data(file.value_or(std::vector<std::uint8_t>{}));
}

// Opens the bytes with the decoder chosen by name. Returns null when the decoder cannot be made or
// open fails, with open's error left in *error.
std::shared_ptr<KMRAudioDecoder> OpenData(foundation::Data data, foundation::NSErrorPtr *error = nullptr) {
    auto decoder = KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithData(std::move(data)),
                                                        KMRAudioDecoderNameMonkeysAudio);
    if (!decoder || !decoder->open(error))
        return nullptr;
    return decoder;
}

// An input source over bytes that cannot seek, and may not know its length either (as a pipe).
class StreamingInputSource final : public KMRInputSource {
public:
    // With knowsLength false, getLength fails as it would on a pipe.
    explicit StreamingInputSource(foundation::Data data, bool knowsLength = true)
        : KMRInputSource(std::nullopt), data_(std::move(data)), knowsLength_(knowsLength) {}

    bool open(foundation::NSErrorPtr *) override { return open_ = true; }
    // Marks the source closed and always answers true.
    bool close(foundation::NSErrorPtr *) override { return !(open_ = false); }
    bool isOpen() const override { return open_; }
    // Reads are clamped to the bytes left, so at the end they succeed with 0 bytes.
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *) override {
        const auto count = std::min<std::int64_t>(length, std::int64_t(data_.size() - position_));
        std::memcpy(buffer, data_.bytes() + position_, std::size_t(count));
        position_ += std::size_t(count);
        *bytesRead = count;
        return true;
    }
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *) const override {
        *offset = std::int64_t(position_);
        return true;
    }
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const override {
        if (!knowsLength_) {
            if (error)
                *error = posixErrorWithCode(ESPIPE);
            return false;
        }
        *length = std::int64_t(data_.size());
        return true;
    }
    bool supportsSeeking() const override { return false; }
    // Every seek fails with ESPIPE, even a seek to the current offset.
    bool seekToOffset(std::int64_t, foundation::NSErrorPtr *error) override {
        if (error)
            *error = posixErrorWithCode(ESPIPE);
        return false;
    }
    bool atEOF() const override { return position_ == data_.size(); }

private:
    foundation::Data data_;
    bool knowsLength_;
    std::size_t position_ = 0;
    bool open_ = false;
};

#if defined(__SANITIZE_ADDRESS__)
// GCC reports AddressSanitizer through __SANITIZE_ADDRESS__, Clang through __has_feature.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Set only in the child's environment; its presence marks the bounded run.
constexpr char kBoundedAllocations[] = "LYRAFON_TEST_BOUNDED_ALLOCATIONS";

// Runs the current test again in a child process in which a large allocation fails: under
// AddressSanitizer none may exceed 64 MiB (its shadow memory rules out a limit of the address
// space), without it the address space is bounded to 2 GiB. Answers true once the child's run has
// passed, and false in the child, which then runs the test's body.
bool RanWithBoundedAllocations() {
    // In the child: bound the address space unless running under AddressSanitizer, then let the
    // caller run the test body.
    if (std::getenv(kBoundedAllocations)) {
        if (!kAddressSanitizer) {
            // 2 << 30 bytes = 2 GiB, used as both the soft and the hard limit.
            const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
            EXPECT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
        }
        return false;
    }
    const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
    const char *options = std::getenv("ASAN_OPTIONS");
    // Reruns this same binary, found through /proc/self/exe, filtered to the current test alone.
    test_support::ChildProcess child(
        std::filesystem::read_symlink("/proc/self/exe").string(),
        {std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
        {{kBoundedAllocations, "1"},
         {"ASAN_OPTIONS", std::string(options ? options : "") + ":max_allocation_size_mb=64"}});
    EXPECT_TRUE(child.started());
    std::string output;
    // Collects the child's output line by line; each line has up to 120 seconds to arrive.
    while (const std::optional<std::string> line = child.readLine(std::chrono::seconds(120)))
        output += *line + "\n";
    EXPECT_EQ(child.waitForExit(), 0) << "the bounded run failed:\n" << output;
    // Requires the pass line for exactly one test, so a filter that matched nothing cannot count
    // as success.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return true;
}

} // namespace

// Covers mono and stereo at 8, 16 and 24 bits and at three sample rates, with a one-block stream
// among them.
TEST(KMRMonkeysAudioDecoderTests, DecodesOurFilesToTheSourceSamples) {
    const Stream streams[] = {
        {2, 16, kFrame + 1000}, {1, 24, 50'000, 96000}, {2, 8, 30'000, 8000}, {1, 16, 1}, {2, 24, 20'000},
    };
    TemporaryDirectory dir;
    for (const Stream &s : streams) {
        SCOPED_TRACE(std::to_string(s.bits) + " bits, " + std::to_string(s.channels) + " ch");
        const auto signal = MakeSignal(Shape::chord, s.frames, s.channels, s.bits);
        auto decoder = OpenDecoder(dir.write("stream.ape", Compressed(signal, s)));
        ASSERT_TRUE(decoder);
        EXPECT_NE(dynamic_cast<KMRMonkeysAudioDecoder *>(decoder.get()), nullptr);
        EXPECT_TRUE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), std::int64_t(s.frames));

        const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
        EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
        // The processing format is packed signed integer at the stream's own width, so no sample
        // is converted: 24-bit stereo gives 6 bytes per frame.
        EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
        EXPECT_EQ(asbd.mBitsPerChannel, s.bits);
        EXPECT_EQ(asbd.mBytesPerFrame, s.bits / 8 * s.channels);
        EXPECT_EQ(asbd.mBytesPerPacket, s.bits / 8 * s.channels);
        EXPECT_EQ(asbd.mSampleRate, s.sampleRate);
        EXPECT_TRUE(decoder->processingFormat()->isInterleaved());
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(),
                  s.channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo);
        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, FourCC("APE "));
        EXPECT_EQ(source.mBitsPerChannel, s.bits);
        // Zero bytes per frame marks the source as variable-size compressed data.
        EXPECT_EQ(source.mBytesPerFrame, 0u);

        // Decoding in 3000-frame buffers must return every sample in order and leave the position
        // at the end.
        EXPECT_EQ(DecodeAll(*decoder, 3000), Expected(signal, 0, s.channels));
        EXPECT_EQ(decoder->framePosition(), std::int64_t(s.frames));
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 16);
        // At the end, further decodes still succeed and return empty buffers, twice in a row.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 16));
            EXPECT_EQ(buffer->frameLength(), 0u);
        }
        EXPECT_TRUE(decoder->close());
        EXPECT_FALSE(decoder->isOpen());
        // Closing resets the length to 0.
        EXPECT_EQ(decoder->frameLength(), 0);
    }
}

TEST(KMRMonkeysAudioDecoderTests, PropertiesFollowTheHeader) {
    const Stream s{2, 16, kFrame + 1000, 48000};
    const foundation::Data file = Compressed(MakeSignal(Shape::chord, s.frames, 2, 16), s, 3000);
    auto decoder = OpenData(file);
    ASSERT_TRUE(decoder);
    const foundation::Dictionary properties = *decoder->properties();
    const std::int64_t blocks = s.frames;
    // Whole milliseconds: blocks × 1000 / 48000, rounded down.
    const std::int64_t lengthMs = blocks * 1000 / 48000;
    // kFrame + 1000 blocks fill one frame and leave 1000 blocks in a second, hence 2 frames and
    // 1000 final-frame blocks. At 4 bytes per block this gives the WAV data bytes, and 44 more the
    // WAV total. The decompressed bitrate is 192000 bytes/s × 8 / 1000 = 1536, the same as 4 ×
    // 48000 / 125.
    const std::pair<const char *, std::int64_t> expected[] = {
        {"APE_INFO_FILE_VERSION", 3990},
        {"APE_INFO_COMPRESSION_LEVEL", 3000},
        {"APE_INFO_FORMAT_FLAGS", 32},
        {"APE_INFO_SAMPLE_RATE", 48000},
        {"APE_INFO_BITS_PER_SAMPLE", 16},
        {"APE_INFO_BYTES_PER_SAMPLE", 2},
        {"APE_INFO_CHANNELS", 2},
        {"APE_INFO_BLOCK_ALIGN", 4},
        {"APE_INFO_BLOCKS_PER_FRAME", std::int64_t(kFrame)},
        {"APE_INFO_FINAL_FRAME_BLOCKS", 1000},
        {"APE_INFO_TOTAL_FRAMES", 2},
        {"APE_INFO_WAV_HEADER_BYTES", 44},
        {"APE_INFO_WAV_TERMINATING_BYTES", 0},
        {"APE_INFO_WAV_DATA_BYTES", blocks * 4},
        {"APE_INFO_WAV_TOTAL_BYTES", 44 + blocks * 4},
        {"APE_INFO_APE_TOTAL_BYTES", std::int64_t(file.size())},
        {"APE_INFO_DECOMPRESSED_BITRATE", 4 * 48000 / 125},
        {"APE_DECOMPRESS_TOTAL_BLOCKS", blocks},
        {"APE_DECOMPRESS_LENGTH_MS", lengthMs},
        {"APE_DECOMPRESS_AVERAGE_BITRATE", std::int64_t(file.size()) * 8 / lengthMs},
    };
    // 20 integer properties plus the APL flag.
    EXPECT_EQ(properties.size(), 21u);
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(properties.contains(key));
        ASSERT_EQ(properties.at(key).type(), foundation::Value::Type::int64);
        EXPECT_EQ(properties.at(key).asInt64(), value);
    }
    ASSERT_TRUE(properties.contains("APE_INFO_APL"));
    ASSERT_EQ(properties.at("APE_INFO_APL").type(), foundation::Value::Type::boolean);
    EXPECT_EQ(properties.at("APE_INFO_APL").asBool(), false);
}

TEST(KMRMonkeysAudioDecoderTests, SeeksLandOnTheRequestedBlock) {
    const Stream s{2, 16, 2 * kFrame + 5000};
    const auto signal = MakeSignal(Shape::chord, s.frames, 2, 16);
    auto decoder = OpenData(Compressed(signal, s, 1000));
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->supportsSeeking());
    std::mt19937 random(7);
    // Boundaries on both sides of the first frame's end, the start of the third frame and the last
    // block, then six random blocks from a fixed seed so that failures repeat.
    std::vector<std::int64_t> targets = {0, kFrame - 1, kFrame, 2 * kFrame, std::int64_t(s.frames) - 1};
    for (int i = 0; i < 6; ++i)
        targets.push_back(std::uniform_int_distribution<std::int64_t>(0, std::int64_t(s.frames) - 1)(random));
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 2000);
    for (std::int64_t target : targets) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        // The first stretch after the seek, and the rest after it through to the end for a few.
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 2000));
        std::vector<double> got;
        AppendSamples(*buffer, got);
        // Samples expected: 2000 blocks, or fewer near the end, times 2 channels; the last block
        // alone gives 2.
        const std::size_t count = std::min<std::size_t>(2000, s.frames - std::size_t(target)) * 2;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), signal.begin() + target * 2));
        EXPECT_EQ(got.size(), count);
    }
    ASSERT_TRUE(decoder->seekToFrame(kFrame + 17));
    EXPECT_EQ(DecodeAll(*decoder, 4096), Expected(signal, kFrame + 17, 2));
    // Seeking to the length itself succeeds and decodes nothing; only a seek beyond it must fail.
    ASSERT_TRUE(decoder->seekToFrame(std::int64_t(s.frames)));
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 2000));
    EXPECT_EQ(buffer->frameLength(), 0u);
    ExpectSeekBeyondEndFails(*decoder);
}

TEST(KMRMonkeysAudioDecoderTests, IsChosenByContentAfterAnID3v2Tag) {
    const Stream s{1, 16, 3000};
    const auto signal = MakeSignal(Shape::chord, s.frames, 1, 16);
    // An ID3v2.4 tag of 20 bytes of padding, then the stream.
    foundation::Data file({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20});
    file.append(foundation::Data(std::vector<std::uint8_t>(20, 0)));
    file.append(Compressed(signal, s));

    TemporaryDirectory dir;
    // A .bin name gives no extension hint, so only the content can point to Monkey's Audio.
    auto source = KMRInputSource::inputSourceForURL(dir.write("tagged.bin", file));
    ASSERT_TRUE(source && source->open());
    KMRTernaryTruthValue supported = KMRTernaryTruthValueUnknown;
    ASSERT_TRUE(KMRMonkeysAudioDecoder::testInputSource(*source, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueTrue);
    // No decoder name is passed: the generic factory must choose this decoder from the source.
    auto decoder = KMRAudioDecoder::initWithInputSource(source);
    ASSERT_TRUE(decoder);
    ASSERT_NE(dynamic_cast<KMRMonkeysAudioDecoder *>(decoder.get()), nullptr) << decoder->description();
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(DecodeAll(*decoder), Expected(signal, 0, 1));
    // Seeking must still land on block 2500 with the tag's 30 bytes in front of the stream.
    ASSERT_TRUE(decoder->seekToFrame(2500));
    EXPECT_EQ(DecodeAll(*decoder), Expected(signal, 2500, 1));

    EXPECT_TRUE(KMRAudioDecoder::handlesPathsWithExtension("APE"));
    EXPECT_TRUE(KMRAudioDecoder::handlesMIMEType("audio/x-monkeys-audio"));
    EXPECT_TRUE(KMRAudioDecoder::handlesMIMEType("audio/monkeys-audio"));
}

TEST(KMRMonkeysAudioDecoderTests, DecodesWithoutSeekingButCannotSeek) {
    const Stream s{2, 16, 20'000};
    const auto signal = MakeSignal(Shape::chord, s.frames, 2, 16);
    auto decoder = KMRAudioDecoder::initWithInputSource(std::make_shared<StreamingInputSource>(Compressed(signal, s)),
                                                        KMRAudioDecoderNameMonkeysAudio);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->open());
    EXPECT_FALSE(decoder->supportsSeeking());
    foundation::NSErrorPtr error;
    // The seek is refused with seekError, yet decoding afterwards still starts at block 0.
    EXPECT_FALSE(decoder->seekToFrame(100, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), std::int64_t(KMRAudioDecoderErrorCode::seekError));
    EXPECT_EQ(DecodeAll(*decoder), Expected(signal, 0, 2));
}

TEST(KMRMonkeysAudioDecoderTests, AnEmptyStreamEndsAtOnce) {
    const Stream s{2, 16, 0};
    auto decoder = OpenData(Compressed({}, s));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->frameLength(), 0);
    EXPECT_EQ(decoder->properties()->at("APE_INFO_TOTAL_FRAMES").asInt64(), 0);
    // With no blocks the length is 0 ms, and the average bitrate, which divides by it, is reported
    // as 0.
    EXPECT_EQ(decoder->properties()->at("APE_DECOMPRESS_AVERAGE_BITRATE").asInt64(), 0);
    EXPECT_TRUE(DecodeAll(*decoder).empty());
    // In an empty stream, block 0 is the end, and a seek there is allowed.
    EXPECT_TRUE(decoder->seekToFrame(0));
}

TEST(KMRMonkeysAudioDecoderTests, ReadsTheOldHeaderLayout) {
    // A 3.97 header of an empty 8-bit mono stream at 11025 Hz with its peak level and seek-element
    // count, as files before the descriptor had them.
    std::vector<std::uint8_t> file = {'M', 'A', 'C', ' '};
    // After the magic come the version and compression level that are checked below, two more
    // 16-bit fields, the sample rate, and then six 32-bit fields of zero.
    PutLE(file, 3970, 2);
    PutLE(file, 4000, 2);
    PutLE(file, 1 | 4 | 16 | 32, 2);
    PutLE(file, 1, 2);
    PutLE(file, 11025, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    PutLE(file, 0, 4);
    auto decoder = OpenData(foundation::Data(file));
    ASSERT_TRUE(decoder);
    const foundation::Dictionary properties = *decoder->properties();
    EXPECT_EQ(properties.at("APE_INFO_FILE_VERSION").asInt64(), 3970);
    EXPECT_EQ(properties.at("APE_INFO_COMPRESSION_LEVEL").asInt64(), 4000);
    EXPECT_EQ(properties.at("APE_INFO_BITS_PER_SAMPLE").asInt64(), 8);
    EXPECT_EQ(properties.at("APE_INFO_SAMPLE_RATE").asInt64(), 11025);
    // None of the fields written holds a width, a frame size or a WAV header size, yet the decoder
    // must report 8 bits, 294912 blocks per frame and 44 header bytes.
    EXPECT_EQ(properties.at("APE_INFO_BLOCKS_PER_FRAME").asInt64(), 294912);
    EXPECT_EQ(properties.at("APE_INFO_WAV_HEADER_BYTES").asInt64(), 44);
    // An 8-bit mono frame takes one byte.
    EXPECT_EQ(decoder->processingFormat()->streamDescription()->mBytesPerFrame, 1u);
}

TEST(KMRMonkeysAudioDecoderTests, RefusesWhatItCannotRead) {
    const Stream s{2, 16, 1000};
    const foundation::Data file = Compressed(MakeSignal(Shape::chord, s.frames, 2, 16), s);
    struct Damage {
        const char *what;
        std::size_t offset;
        std::uint16_t value;
    };
    // The header's channel count and width, and the version, each made one the codec does not read.
    for (const Damage &damage : {Damage{"3 channels", 70, 3}, Damage{"32 bits", 68, 32}, Damage{"20 bits", 68, 20},
                                 Damage{"version 4000", 4, 4000}, Damage{"no frames per block", 56, 0}}) {
        SCOPED_TRACE(damage.what);
        foundation::Data damaged = file;
        damaged[damage.offset] = std::uint8_t(damage.value);
        damaged[damage.offset + 1] = std::uint8_t(damage.value >> 8);
        // Blocks per frame is 32 bits wide, so its upper two bytes are cleared as well, making the
        // whole value 0.
        if (damage.offset == 56)
            damaged[58] = damaged[59] = 0;
        foundation::NSErrorPtr error;
        EXPECT_FALSE(OpenData(damaged, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), std::int64_t(KMRAudioDecoderErrorCode::invalidFormat));
        EXPECT_NE(error->localizedDescription().find("Monkey's Audio"), std::string::npos)
            << error->localizedDescription();
    }
}

// The sizes in a header are the file's claims: one beyond what the file holds is refused as a
// damaged header, without allocating what it claims.
TEST(KMRMonkeysAudioDecoderTests, SizeClaimsBeyondTheFileAllocateNothing) {
    // The parent returns here once the child has passed; the child goes on to run the body.
    if (RanWithBoundedAllocations())
        return;
    const Stream s{2, 16, 1000};
    const foundation::Data file = Compressed(MakeSignal(Shape::chord, s.frames, 2, 16), s);
    struct Claim {
        const char *what;
        std::uint32_t descriptorBytes;
        std::size_t length;
    };
    // Offset 8 holds the descriptor's size. A 56-byte file cannot hold a 4 GiB or a 1052-byte
    // descriptor. The claim of just over 1 MiB is below both allocation bounds, so it must be
    // refused by comparison with the file size, not by a failing allocation.
    for (const Claim &claim :
         {Claim{"4 GiB descriptor, 56 bytes", 0xFFFFFFFF, 56}, Claim{"2 GiB descriptor", 0x80000000, file.size()},
          Claim{"a descriptor of just over 1 MiB", 52 + (1 << 20) + 1, file.size()},
          Claim{"a descriptor past the end", 52 + 1000, 56}}) {
        SCOPED_TRACE(claim.what);
        // The file is cut to the claim's length, then the claimed size is written little-endian
        // into bytes 8 to 11.
        std::vector<std::uint8_t> damaged(file.bytes(), file.bytes() + claim.length);
        for (unsigned i = 0; i < 4; ++i)
            damaged[8 + i] = std::uint8_t(claim.descriptorBytes >> (8 * i));
        foundation::NSErrorPtr error;
        EXPECT_FALSE(OpenData(foundation::Data(damaged), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), std::int64_t(KMRAudioDecoderErrorCode::invalidFormat));
    }

    // From a source that can neither seek nor tell its length there is no size to check an ID3v2
    // tag's against: a tag that claims 256 MiB in front of the stream ends with the stream.
    foundation::Data tagged({'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F});
    // 0x7F in each of the four syncsafe bytes claims 2^28 - 1 = 268435455 bytes, far more than
    // follow.
    tagged.append(file);
    auto decoder = KMRAudioDecoder::initWithInputSource(std::make_shared<StreamingInputSource>(tagged, false),
                                                        KMRAudioDecoderNameMonkeysAudio);
    ASSERT_TRUE(decoder);
    foundation::NSErrorPtr error;
    // The tag swallows the whole stream, so open finds no header and fails as an invalid format.
    EXPECT_FALSE(decoder->open(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), std::int64_t(KMRAudioDecoderErrorCode::invalidFormat));
}

// A cover written by our own tag writer becomes a stream of its own in FFmpeg's demuxer; the
// decoder plays the audio stream among them, and leaves the picture's packet out.
TEST(KMRMonkeysAudioDecoderTests, DecodesAFileWithACoverWrittenByOurTagWriter) {
    const Stream s{2, 16, kFrame + 3000};
    const auto signal = MakeSignal(Shape::chord, s.frames, 2, 16);
    TemporaryDirectory dir;
    const auto path = dir.write("covered.ape", Compressed(signal, s));
    const auto file = KMRAudioFile::initWithURL(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->readPropertiesAndMetadata());
    file->metadata()->setTitle("Covered");
    file->metadata()->attachPicture(tag_fixtures::Picture(tag_fixtures::PNGImage(16, 16), 3));
    ASSERT_TRUE(file->writeMetadata());
    const auto reread = KMRAudioFile::initWithURL(path);
    // Rereading proves the cover was written before decoding begins.
    ASSERT_TRUE(reread && reread->readPropertiesAndMetadata());
    ASSERT_EQ(reread->metadata()->attachedPictures().size(), 1u);

    auto decoder = OpenDecoder(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(DecodeAll(*decoder, 3000), Expected(signal, 0, 2));
    // Seeks forward past the first frame, then back near the start, decoding to the end after each
    // seek.
    ASSERT_TRUE(decoder->seekToFrame(kFrame + 10));
    EXPECT_EQ(DecodeAll(*decoder, 3000), Expected(signal, kFrame + 10, 2));
    ASSERT_TRUE(decoder->seekToFrame(5));
    EXPECT_EQ(DecodeAll(*decoder, 3000), Expected(signal, 5, 2));
}

TEST(KMRMonkeysAudioDecoderTests, AFlippedFrameByteFailsItsChecksum) {
    const Stream s{2, 16, 40'000};
    foundation::Data file = Compressed(MakeSignal(Shape::chord, s.frames, 2, 16), s);
    // In the middle of the only frame, which begins after descriptor, header and seek table.
    const std::size_t firstFrame = APE::kDescriptorBytes + APE::kHeaderBytes + 4 * 3641;
    // Flips one bit halfway through the frame data.
    file[firstFrame + (file.size() - firstFrame) / 2] ^= 0x10;
    auto decoder = OpenData(file);
    ASSERT_TRUE(decoder);
    // Captures log messages for the rest of the test.
    oslog::CaptureSink log;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 4096, &error));
    // The failing frame delivers no samples at all.
    EXPECT_EQ(buffer->frameLength(), 0u);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), std::int64_t(KMRAudioDecoderErrorCode::decodingError));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Monkey's Audio invalid checksum"));
}

TEST(KMRMonkeysAudioDecoderTests, ReturnsTheSamplesOfAFLACFile) {
    SKIP_WITHOUT_TOOL("flac");
    const unsigned channels = 2;
    const auto signal = MakeSignal(Shape::chord, 100'000, channels, 16);
    TemporaryDirectory dir;
    // Writes the signal as a WAV file and compresses it with flac at level 8.
    WriteFile(dir.pathFor("source.wav"), WAVEFile(signal, channels, 16, 44100));
    ASSERT_TRUE(RunTool("flac -s -8 -o " + Quote(dir.pathFor("source.flac")) + " " + Quote(dir.pathFor("source.wav"))));

    // FLAC, converted by the engine into Monkey's Audio, decoded by ours.
    ASSERT_TRUE(KMRAudioConverter::convertFromURL(dir.url("source.flac"), dir.url("converted.ape")));
    auto decoder = OpenDecoder(dir.pathFor("converted.ape"));
    ASSERT_TRUE(decoder);
    // The decoded samples must equal the original signal, so both conversions were lossless.
    const std::vector<double> apeSamples = DecodeAll(*decoder);
    EXPECT_EQ(apeSamples, Expected(signal, 0, channels));
}

TEST(KMRMonkeysAudioDecoderTests, SurvivesCorruptFiles) {
    const Stream s{2, 16, 5000, 8000};
    const foundation::Data fixture = Compressed(MakeSignal(Shape::chord, s.frames, 2, 16), s);
    // corruption::Run hands each damaged copy of a valid stream to the lambda. The process must
    // survive every decode of those copies.
    const corruption::Summary summary = corruption::Run(fixture.vector(), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameMonkeysAudio, bytes, {CorruptionRun::Seek::toStartFrame, 1500, 1024});
    });
    // At least one damaged copy must be reported as an error, proving the damage reached the
    // decoder's checks and was not decoded silently.
    EXPECT_GT(summary.errors, 0u);
}
