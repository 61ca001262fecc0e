/*
 * Tests the libsndfile-backed decoder against WAVE files written into a temporary directory, plus
 * AIFF, float, u-law, FLAC and six-channel files produced by converting those with the sox and
 * flac command-line tools. The fixture writes a file and opens a decoder on its path, and each
 * test then checks the decoder's claimed extensions, its content test, its processing and source
 * formats, channel layouts, exact or near sample values, seeking, and error reporting. Content
 * tests and corruption runs read from in-memory byte sources instead of files.
 */
#include "engine/decoding/sndfile/KMRLibsndfileDecoder.h"

#include "platform/coreaudio/KMRAudioFormat.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

constexpr std::uint32_t kRate = 44100;

// Each test gets its own temporary directory, so file names only need to be unique within one
// test.
class LibsndfileDecoderTest : public ::testing::Test {
protected:
    std::filesystem::path WriteWAVE(const std::string &name, const std::vector<std::int32_t> &samples,
                                    unsigned channels, unsigned bits) {
        const auto path = directory.pathFor(name);
        WriteFile(path, WAVEFile(samples, channels, bits, kRate));
        return path;
    }

    // Returns null if either creating the decoder or opening it fails; any error from those steps
    // is passed back through `error`, which may itself be null.
    std::shared_ptr<KMRAudioDecoder> OpenLibsndfile(const std::filesystem::path &path, NSErrorPtr *error = nullptr) {
        auto decoder =
            KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), KMRAudioDecoderNameLibsndfile, error);
        if (!decoder || !decoder->open(error))
            return nullptr;
        return decoder;
    }

    TemporaryDirectory directory;
};

// `answer` starts as False and is checked after the call, so the test fails if the content test
// ever leaves it False or sets it to False for any input.
TEST_F(LibsndfileDecoderTest, ExtensionsComeFromLibsndfileAndContentTestNeverSaysNo) {
    const std::set<std::string> extensions = KMRLibsndfileDecoder::supportedPathExtensions();
    for (const char *extension : {"wav", "aiff", "au", "w64", "caf"})
        EXPECT_TRUE(extensions.contains(extension)) << extension;
    EXPECT_TRUE(KMRLibsndfileDecoder::supportedMIMETypes().empty());

    const auto samples = Signal(100, 1, 16);
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        bool readable;
        KMRTernaryTruthValue expected;
    };
    // Only the start of an AIFF-C file: the "FORM" tag, a size, the "AIFC" form type and two zero
    // bytes, with no chunks after them.
    std::vector<std::uint8_t> aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 100, 'A', 'I', 'F', 'C', 0, 0};
    const Case cases[] = {
        {"wave", WAVEFile(samples, 1, 16, kRate), true, KMRTernaryTruthValueTrue},
        {"aifc", aiff, true, KMRTernaryTruthValueTrue},
        {"other", std::vector<std::uint8_t>(100, 0x11), true, KMRTernaryTruthValueUnknown},
        {"eleven bytes", std::vector<std::uint8_t>(11, 0x11), false, KMRTernaryTruthValueUnknown},
        {"empty", {}, false, KMRTernaryTruthValueUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // `data()` of an empty vector may be null, so the empty case points at this static byte
        // instead and still passes a length of zero.
        static const std::uint8_t nothing = 0;
        auto source = KMRInputSource::inputSourceWithBytes(c.bytes.empty() ? &nothing : c.bytes.data(),
                                                           static_cast<std::int64_t>(c.bytes.size()));
        ASSERT_TRUE(source->open());
        KMRTernaryTruthValue answer = KMRTernaryTruthValueFalse;
        NSErrorPtr error;
        EXPECT_EQ(KMRLibsndfileDecoder::testInputSource(*source, &answer, &error), c.readable);
        // Readable inputs must give the expected answer; the 11-byte and empty inputs must fail
        // and set an error.
        if (c.readable)
            EXPECT_EQ(answer, c.expected);
        else
            EXPECT_NE(error, nullptr);
    }
}

TEST_F(LibsndfileDecoderTest, IsChosenForWAVEByExtensionAndContent) {
    const auto samples = Signal(1000, 2, 16);
    WriteWAVE("tone.wav", samples, 2, 16);
    WriteWAVE("tone.bin", samples, 2, 16);
    ExpectChosen<KMRLibsndfileDecoder>(directory, {
                                                      {"tone.wav", false, std::nullopt},
                                                      {"tone.bin", true, std::nullopt},
                                                  });
}

// Integer PCM comes back exactly, aligned high in the word libsndfile reads it into.
TEST_F(LibsndfileDecoderTest, DecodesIntegerPCMExactly) {
    // `flags` are Core Audio format flags: 0x0C is signed integer plus packed, and 0x14 is signed
    // integer plus aligned high, meaning the sample sits in the top bits of a wider word.
    // `bytesPerSample` is the size of that word.
    struct Case {
        const char *name;
        unsigned bits;
        bool aiff;
        AudioFormatFlags flags;
        UInt32 bytesPerSample;
    };
    const Case cases[] = {
        {"WAVE 8-bit", 8, false, 0x14, 2},   {"WAVE 16-bit", 16, false, 0x0C, 2}, {"WAVE 24-bit", 24, false, 0x14, 4},
        {"WAVE 32-bit", 32, false, 0x0C, 4}, {"AIFF 16-bit", 16, true, 0x0C, 2},  {"AIFF 24-bit", 24, true, 0x14, 4},
    };
    constexpr std::size_t kFrames = 9000;
    constexpr unsigned kChannels = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = Signal(kFrames, kChannels, c.bits);
        auto path = WriteWAVE(std::string(c.name) + ".wav", samples, kChannels, c.bits);
        // AIFF cases are made by converting the WAVE file just written with sox, and the AIFF path
        // then replaces the WAVE path.
        if (c.aiff) {
            SKIP_WITHOUT_TOOL("sox");
            const auto aiff = directory.pathFor(std::string(c.name) + ".aiff");
            ASSERT_TRUE(RunTool("sox " + Quote(path) + " " + Quote(aiff)));
            path = aiff;
        }
        auto decoder = OpenLibsndfile(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_TRUE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));

        const AudioStreamBasicDescription &processing = *decoder->processingFormat()->streamDescription();
        EXPECT_EQ(processing.mFormatFlags, c.flags);
        EXPECT_EQ(processing.mBitsPerChannel, c.bits);
        EXPECT_EQ(processing.mBytesPerFrame, c.bytesPerSample * kChannels);
        EXPECT_TRUE(decoder->processingFormat()->isInterleaved());
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Stereo);

        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, kAudioFormatLinearPCM);
        // WAVE stores 8-bit samples unsigned: no signed-integer flag then.
        EXPECT_EQ(source.mFormatFlags, c.bits == 8 && !c.aiff ? 0 : kAudioFormatFlagIsSignedInteger);
        EXPECT_EQ(source.mBitsPerChannel, c.bits);
        EXPECT_EQ(source.mSampleRate, kRate);

        // The number of low bits left empty below an aligned-high sample. For example, 24-bit
        // samples in a 4-byte word give 32 - 24 = 8, 8-bit samples in a 2-byte word give 16 - 8 =
        // 8, and 16-bit or 32-bit samples give 0.
        const unsigned shift = c.bytesPerSample * 8 - c.bits;
        std::vector<std::vector<std::int32_t>> channels;
        // Two-byte samples are read as int16_t and widened to int32_t, so both word sizes are
        // compared as int32_t vectors.
        if (c.bytesPerSample == 2) {
            for (const auto &channel : DecodeToEnd<std::int16_t>(*decoder, 1000).channels)
                channels.emplace_back(channel.begin(), channel.end());
        } else {
            channels = DecodeToEnd<std::int32_t>(*decoder, 1000).channels;
        }
        ASSERT_EQ(channels.size(), kChannels);
        for (unsigned channel = 0; channel < kChannels; ++channel) {
            const auto expected = Channel(samples, kChannels, channel, shift);
            if (c.bytesPerSample == 2) {
                // The 16-bit word of the expected sample, as the decoder writes it.
                std::vector<std::int32_t> words;
                // Truncating to int16_t matches what the decoder stores. For example, an 8-bit
                // sample of -128 shifted by 8 is -32768, which fits the word exactly.
                for (std::int32_t sample : expected)
                    words.push_back(static_cast<std::int16_t>(sample));
                EXPECT_EQ(channels[channel], words) << "channel " << channel;
            } else {
                EXPECT_EQ(channels[channel], expected) << "channel " << channel;
            }
        }
    }
}

TEST_F(LibsndfileDecoderTest, FloatAndCompressedEncodingsDecodeToFloat) {
    SKIP_WITHOUT_TOOL("sox");
    SKIP_WITHOUT_TOOL("flac");
    const auto samples = Signal(5000, 1, 16);
    const auto wave = WriteWAVE("source.wav", samples, 1, 16);
    struct Case {
        const char *file;
        const char *conversion;
        UInt32 bits;
        AudioFormatFlags flags;
        AudioFormatID sourceID;
        AudioFormatFlags sourceFlags;
        bool lossless;
    };
    // 0x09 is the float plus packed flag pair. Float, double and u-law sources decode to float and
    // count as lossy, while FLAC decodes to packed signed 16-bit and counts as lossless.
    const Case cases[] = {
        {"float.wav", "sox {in} -e floating-point -b 32 {out}", 32, 0x09, KMRAudioFormatLibsndfile, 0x1, false},
        {"double.wav", "sox {in} -e floating-point -b 64 {out}", 64, 0x09, KMRAudioFormatLibsndfile, 0x1, false},
        {"ulaw.wav", "sox {in} -e u-law {out}", 32, 0x09, kAudioFormatULaw, 0, false},
        {"tone.flac", "flac -s -f -o {out} {in}", 16, 0x0C, kAudioFormatFLAC, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = directory.pathFor(c.file);
        std::string command = c.conversion;
        // Only the first "{in}" and the first "{out}" in each template are replaced, with the
        // paths quoted.
        command.replace(command.find("{in}"), 4, Quote(wave));
        command.replace(command.find("{out}"), 5, Quote(path));
        ASSERT_TRUE(RunTool(command)) << command;
        auto decoder = OpenLibsndfile(path);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->processingFormat()->streamDescription()->mBitsPerChannel, c.bits);
        EXPECT_EQ(decoder->processingFormat()->streamDescription()->mFormatFlags, c.flags);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, c.sourceID);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatFlags, c.sourceFlags);
        EXPECT_EQ(decoder->decodingIsLossless(), c.lossless);
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Mono);
        // Samples are compared only when the output is 32-bit float, which leaves out the FLAC
        // case. Every 97th sample is checked against the 16-bit source value divided by 32768.
        // U-law gets a tolerance of 0.05 because it quantises the signal, and the float cases get
        // 1e-6.
        if (c.bits == 32 && c.flags == 0x09) {
            const auto decoded = DecodeToEnd<float>(*decoder);
            ASSERT_EQ(decoded.frames(), samples.size());
            for (std::size_t i = 0; i < samples.size(); i += 97)
                ASSERT_NEAR(decoded.channels[0][i], samples[i] / 32768.0, c.sourceID == kAudioFormatULaw ? 0.05 : 1e-6);
        }
    }
}

TEST_F(LibsndfileDecoderTest, SixChannelLayoutComesFromTheChannelMap) {
    const auto samples = Signal(500, 6, 16);
    const auto plain = WriteWAVE("six.wav", samples, 6, 16);
    auto decoder = OpenLibsndfile(plain);
    ASSERT_NE(decoder, nullptr);
    // A plain WAVE file has no channel map.
    EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_Unknown | 6);
    const auto decoded = DecodeToEnd<std::int16_t>(*decoder);
    for (unsigned channel = 0; channel < 6; ++channel) {
        const auto expected = Channel(samples, 6, channel);
        // Only the 16-bit channel data is compared; the decoded channels are expected to hold at
        // least the source's frames.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.channels[channel].begin()));
    }

    // sox writes WAVE_FORMAT_EXTENSIBLE with the mask 0x3F: L R C LFE and the two rear channels.
    SKIP_WITHOUT_TOOL("sox");
    const auto extensible = directory.pathFor("six-extensible.wav");
    ASSERT_TRUE(RunTool("sox " + Quote(plain) + " -b 16 " + Quote(extensible)));
    decoder = OpenLibsndfile(extensible);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_MPEG_5_1_A);
    // The source format's layout must equal the processing format's layout, so no channel
    // reordering takes place.
    EXPECT_TRUE(decoder->sourceFormat()->channelLayout()->isEqual(*decoder->processingFormat()->channelLayout()));
}

TEST_F(LibsndfileDecoderTest, SeekLandsOnTheRequestedFrame) {
    const auto samples = Signal(20000, 2, 16);
    auto decoder = OpenLibsndfile(WriteWAVE("seek.wav", samples, 2, 16));
    ASSERT_NE(decoder, nullptr);
    // After the seek, decoding to the end must return 20000 - 7777 = 12223 frames. Channel 1 must
    // match the source from frame 7777 onward, and the position must finish at the file's 20000
    // frames.
    ASSERT_TRUE(decoder->seekToFrame(7777));
    EXPECT_EQ(decoder->framePosition(), 7777);
    const auto decoded = DecodeToEnd<std::int16_t>(*decoder);
    ASSERT_EQ(decoded.frames(), 20000u - 7777u);
    const auto expected = Channel(samples, 2, 1);
    EXPECT_TRUE(std::equal(decoded.channels[1].begin(), decoded.channels[1].end(), expected.begin() + 7777));
    EXPECT_EQ(decoder->framePosition(), 20000);

    // Run after decoding has reached the end, on the same decoder.
    ExpectSeekBeyondEndFails(*decoder);
}

TEST_F(LibsndfileDecoderTest, UnrecognisedContentNamesTheFile) {
    const auto path = directory.pathFor("noise.wav");
    // 3000 bytes of 0x42 carry no recognisable header, so opening must fail with invalidFormat
    // even though the name ends in ".wav".
    WriteFile(path, std::vector<std::uint8_t>(3000, 0x42));
    NSErrorPtr error;
    EXPECT_EQ(OpenLibsndfile(path, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    // The message quotes the file's name between typographic quotation marks, U+201C and U+201D.
    EXPECT_EQ(error->localizedDescription(), "The format of the file \u201Cnoise.wav\u201D was not recognized.");
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The file's extension may not match the file's type.");
}

TEST_F(LibsndfileDecoderTest, SurvivesCorruptInput) {
    const std::vector<std::uint8_t> fixture = WAVEFile(Signal(2000, 2, 16), 2, 16, kRate);
    // Each corrupted variant of a valid two-channel WAVE file is decoded from memory. The run as a
    // whole must report at least one error, which shows that the corruptions reach the decoder's
    // error paths.
    const corruption::Summary summary = corruption::Run(fixture, [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameLibsndfile, bytes);
    });
    EXPECT_GT(summary.errors, 0u);
}

} // namespace
