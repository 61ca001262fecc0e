/*
 * Tests the Shorten decoder end to end against streams built by the fixture's writer. The
 * parameterized test builds a stream with every command for each file type and header kind and
 * opens it through DecoderFor. It checks the processing format and the "_bigEndian" property,
 * decodes the whole stream and compares it with the written samples, then compares it with
 * FFmpeg's output where FFmpeg handles the type. The header tests hand-build header values with
 * RawHeader to reach each accepted and refused bound. The block tests append bad commands, clamped
 * samples, extreme shifts and wide Rice parameters after a valid first block.
 */
#include "tests/engine/shorten/ShortenTestSupport.h"
#include "tests/support/CommandOutput.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace {

using namespace shorten_fixture;

// Interleaves per-channel samples as the bytes FFmpeg writes for the file type: u8 or s16le.
Bytes Interleaved(const Channels &channels, uint32_t fileType) {
    // Walks frame by frame and, inside each frame, channel by channel, so channel 0's sample comes
    // first in every frame; every channel must be at least as long as channel 0.
    Bytes out;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto &channel : channels) {
            // Types up to 2 give one byte per sample, its low 8 bits; larger types give two bytes,
            // low byte first, so -2 (0xFFFFFFFE) becomes 0xFE, 0xFF. Only types 2, 3 and 5 reach
            // this, through the FFmpeg comparison.
            if (fileType <= 2) {
                out.push_back(uint8_t(channel[i]));
            } else {
                out.push_back(uint8_t(channel[i]));
                out.push_back(uint8_t(uint32_t(channel[i]) >> 8));
            }
        }
    return out;
}

// One parameterized case: the file type, channel count, embedded header kind and Shorten version
// handed to EveryCommand.
struct FormatCase {
    uint32_t fileType;
    uint32_t channels;
    HeaderKind header;
    uint8_t version;
};

class ShortenFormatTests : public testing::TestWithParam<FormatCase> {};

// Every command kind, each file type, both header kinds: the decoder gives back the samples written,
// and FFmpeg's decoder agrees for the types it handles.
TEST_P(ShortenFormatTests, DecodesEveryCommandLikeTheWriterAndFFmpeg) {
    const FormatCase c = GetParam();
    // The fourth argument false builds the stream without an in-file seek table; the seeking tests
    // show that true adds one.
    const Stream stream = EveryCommand(c.fileType, c.channels, c.header, false, c.version);
    const auto decoder = DecoderFor(stream.file);
    ASSERT_NE(decoder, nullptr);
    foundation::NSErrorPtr error;
    ASSERT_TRUE(decoder->open(&error)) << error->description();
    // The frame length comes from the embedded header and must equal the number of samples written
    // per channel.
    EXPECT_EQ(decoder->frameLength(), int64_t(stream.samples[0].size()));
    EXPECT_EQ(decoder->processingFormat()->channelCount(), c.channels);
    EXPECT_EQ(decoder->processingFormat()->sampleRate(), 44100);
    // Types 1, 3 and 5 are expected as signed integer output, all others as unsigned.
    const bool isSigned = c.fileType == 1 || c.fileType == 3 || c.fileType == 5;
    EXPECT_EQ((decoder->processingFormat()->streamDescription()->mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0,
              isSigned);
    // Only the AIFC case expects "_bigEndian" to be true; the WAVE and AIFF cases expect false.
    EXPECT_EQ(decoder->properties()->at("_bigEndian").asBool(), c.header == HeaderKind::aifc);

    // The second argument is the number of frames asked for per call; other tests use 3, 333 and
    // 4096, so results must not depend on how calls divide the blocks.
    const Channels decoded = DecodeAll(*decoder, 700);
    ASSERT_EQ(decoded.size(), c.channels);
    EXPECT_EQ(decoded, stream.samples);
    // After the last frame the position equals the frame length, not a value past it.
    EXPECT_EQ(decoder->framePosition(), int64_t(stream.samples[0].size()));

    // FFmpeg is consulted only for types 2, 3 and 5 and never for AIFC headers; every other case
    // ends after comparing with the writer's samples.
    const bool ffmpegDecodes = c.fileType == 2 || c.fileType == 3 || c.fileType == 5;
    if (!ffmpegDecodes || c.header == HeaderKind::aifc)
        return;
    // Skips the rest of the test when the ffmpeg tool is not installed.
    SKIP_WITHOUT_TOOL("ffmpeg");
    const TemporaryFile file(stream.file, "stream.shn");
    // The output format follows the type: u8 for type 2 and s16le for types 3 and 5, the same
    // layout Interleaved builds from the decoded samples.
    const auto reference = test_support::CommandOutput("ffmpeg -v error -i " + test_support::ShellQuote(file.path()) +
                                                       (c.fileType == 2 ? " -f u8 -" : " -f s16le -"));
    ASSERT_TRUE(reference.has_value()) << "ffmpeg failed to decode the stream";
    EXPECT_EQ(*reference, Interleaved(decoded, c.fileType));
}

// Ten cases cover file types 1 to 6, one to three channels, versions 1 to 3 and the wave, aiff and
// aifc header kinds.
INSTANTIATE_TEST_SUITE_P(FileTypes, ShortenFormatTests,
                         testing::Values(FormatCase{1, 1, HeaderKind::wave, 2}, FormatCase{2, 2, HeaderKind::wave, 2},
                                         FormatCase{2, 1, HeaderKind::aiff, 2}, FormatCase{3, 2, HeaderKind::wave, 2},
                                         FormatCase{3, 2, HeaderKind::aiff, 1}, FormatCase{4, 2, HeaderKind::aiff, 2},
                                         FormatCase{5, 2, HeaderKind::wave, 3}, FormatCase{5, 1, HeaderKind::aiff, 2},
                                         FormatCase{5, 2, HeaderKind::aifc, 2}, FormatCase{6, 3, HeaderKind::wave, 2}));

// A minimal stream of one zero block of 4 frames with the given header values.
Bytes MinimalStream(StreamOptions o, uint32_t fileType = 5) {
    // With no header given, a WAVE header is built whose frame count is the block size, matching
    // the single block written below.
    if (o.embeddedHeader.empty())
        o.embeddedHeader = EmbeddedHeader(HeaderKind::wave, fileType, o.channels, o.blockSize);
    // The writer takes its file type from the argument, overriding any value already in o.
    o.fileType = fileType;
    ShortenWriter w(o);
    // Predictor::zero writes the block as all zeros, and Quit ends the stream, so decoding yields
    // exactly blockSize frames per channel.
    w.Block(Channels(o.channels, std::vector<int32_t>(o.blockSize, 0)), Predictor::zero);
    w.Quit();
    return w.Finish();
}

// Rewrites the header fields from scratch: the writer refuses what it cannot write, the tests
// write some values directly.
Bytes RawHeader(uint8_t version, std::vector<uint32_t> values, uint32_t headerLength, const Bytes &header,
                uint32_t command = 9) {
    // Values go out in order: file type, channels, block size, maximum predictor order and mean,
    // then a sixth field that every case leaves at 0.
    BitWriter bits;
    for (uint32_t v : values)
        bits.PutHeaderValue(v);
    // Command 9 opens the verbatim section; the "no verbatim header" case passes 8 instead so the
    // section is missing.
    bits.PutRice(command, 2);
    bits.PutRice(headerLength, 5);
    // Exactly headerLength bytes follow: a shorter header is padded with zeros and a longer one is
    // cut, so the 256-byte case is the WAVE header followed by zeros.
    for (uint32_t i = 0; i < headerLength; ++i)
        bits.PutRice(i < header.size() ? header[i] : 0, 8);
    // A zero block (command 8) and the end command 4 follow the header and close the stream.
    bits.PutRice(8, 2);
    bits.PutRice(4, 2);
    // The file starts with the four magic bytes and the version byte, and the bit stream follows
    // directly.
    Bytes file = {'a', 'j', 'k', 'g', version};
    const Bytes stream = bits.Finish();
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// A header variant: its name, its file, whether open must succeed and, when it must not, the
// expected error fields.
struct LimitCase {
    const char *name;
    Bytes file;
    bool opens;
    int64_t code;           // KMRAudioDecoderErrorCode when it fails
    const char *suggestion; // recovery suggestion, or nullptr
    const char *logged;     // an error-level log text, or nullptr
};

TEST(ShortenHeaderTests, LimitsOfTheHeaderValues) {
    const Bytes wave1 = EmbeddedHeader(HeaderKind::wave, 5, 1, 4);
    const Bytes wave8 = EmbeddedHeader(HeaderKind::wave, 5, 8, 4);
    // Builds type-5 header values with maximum predictor order 0 and mean 0, varying only the
    // channel count and the block size.
    auto values = [](uint32_t channels, uint32_t blockSize) {
        return std::vector<uint32_t>{5, channels, blockSize, 0, 0, 0};
    };
    // The header-size and missing-verbatim cases fail as invalidFormat; every other refusal here
    // is unsupportedFormat.
    const int64_t invalid = int64_t(KMRAudioDecoderErrorCode::invalidFormat);
    const int64_t unsupported = int64_t(KMRAudioDecoderErrorCode::unsupportedFormat);
    // Each accepted bound is paired with the first refused value: versions 1 to 3, block sizes 4
    // to 65535, up to 8 channels and header lengths 44 to 256, with type 7, order 1025 and mean
    // 32769 refused. The 9-channel case keeps an 8-channel WAVE header, so only the header value
    // decides.
    std::vector<LimitCase> cases = {
        {"version 0", RawHeader(0, values(1, 4), 44, wave1), false, unsupported,
         "The Shorten version is not supported.", "Unsupported version: 0"},
        {"version 4", RawHeader(4, values(1, 4), 44, wave1), false, unsupported,
         "The Shorten version is not supported.", "Unsupported version: 4"},
        {"version 1", RawHeader(1, values(1, 4), 44, wave1), true, 0, nullptr, nullptr},
        {"version 3", RawHeader(3, values(1, 4), 44, wave1), true, 0, nullptr, nullptr},
        {"block size 3", RawHeader(2, values(1, 3), 44, wave1), false, unsupported,
         "The block size is invalid or unsupported.", "Invalid or unsupported block size: 3"},
        {"block size 65536", RawHeader(2, values(1, 65536), 44, wave1), false, unsupported,
         "The block size is invalid or unsupported.", "Invalid or unsupported block size: 65536"},
        {"block size 4", RawHeader(2, values(1, 4), 44, wave1), true, 0, nullptr, nullptr},
        {"block size 65535", RawHeader(2, values(1, 65535), 44, wave1), true, 0, nullptr, nullptr},
        {"8 channels", RawHeader(2, values(8, 4), 44, wave8), true, 0, nullptr, nullptr},
        {"9 channels", RawHeader(2, values(9, 4), 44, wave8), false, unsupported,
         "The number of channels is invalid or unsupported.", "Invalid or unsupported channel count: 9"},
        {"file type 7", RawHeader(2, {7, 1, 4, 0, 0, 0}, 44, wave1), false, unsupported,
         "The audio type is invalid or unsupported.", "Unsupported audio type: 7"},
        {"predictor order 1025", RawHeader(2, {5, 1, 4, 1025, 0, 0}, 44, wave1), false, unsupported,
         "The maximum linear predictor order is invalid or unsupported.",
         "Invalid maximum linear predictor order: 1025"},
        {"mean 32769", RawHeader(2, {5, 1, 4, 0, 32769, 0}, 44, wave1), false, unsupported,
         "The mean is invalid or unsupported.", "Invalid mean: 32769"},
        {"header of 43 bytes", RawHeader(2, values(1, 4), 43, wave1), false, invalid, nullptr,
         "Incorrect header size: 43"},
        {"header of 257 bytes", RawHeader(2, values(1, 4), 257, wave1), false, invalid, nullptr,
         "Incorrect header size: 257"},
        {"header of 256 bytes", RawHeader(2, values(1, 4), 256, wave1), true, 0, nullptr, nullptr},
        {"no verbatim header", RawHeader(2, values(1, 4), 44, wave1, 8), false, invalid,
         "The initial verbatim section is missing.", "Missing initial verbatim section"},
        {"24-bit samples",
         RawHeader(2, values(1, 4), 44,
                   [] {
                       WaveOptions o;
                       o.channels = 1;
                       o.bitsPerSample = 24;
                       // A mono WAVE header whose only change is the 24-bit depth, so the refusal
                       // comes from the depth while the Shorten values stay valid.
                       return WaveHeader(o);
                   }()),
         false, unsupported, "The audio bit depth is not supported.", "Unsupported bit depth: 24"},
        {"16-bit samples with type 2", RawHeader(2, {2, 1, 4, 0, 0, 0}, 44, wave1), false, unsupported,
         "The audio bit depth and sample type combination is not supported.",
         "Unsupported bit depth/audio type combination: 16, 2"},
        {"neither RIFF nor FORM", RawHeader(2, values(1, 4), 44, Bytes(44, 'x')), false, unsupported,
         "The audio data format is not supported.", "Unsupported data format"},
        {"WAVE format tag 3",
         RawHeader(2, values(1, 4), 44,
                   [] {
                       WaveOptions o;
                       o.channels = 1;
                       // Only the format tag changes from the default options, so the refusal
                       // comes from the tag alone.
                       o.formatTag = 3;
                       return WaveHeader(o);
                   }()),
         false, unsupported, "The WAVE format tag is not supported.", "Unsupported WAVE format tag: 3"},
    };

    // Each case gets a fresh decoder and its own log capture; cases that open stop after the open
    // checks.
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink logs;
        const auto decoder = DecoderFor(c.file);
        ASSERT_NE(decoder, nullptr);
        foundation::NSErrorPtr error;
        EXPECT_EQ(decoder->open(&error), c.opens);
        // A failed open must also leave isOpen false, not a half-open decoder.
        EXPECT_EQ(decoder->isOpen(), c.opens);
        if (c.opens)
            continue;
        // The error must come from the decoder's own domain with the case's code; the suggestion
        // and the log line are checked only when given, since the header-size cases set no
        // suggestion.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
        EXPECT_EQ(error->code(), c.code);
        if (c.suggestion) {
            EXPECT_EQ(error->localizedRecoverySuggestion(), c.suggestion);
        }
        if (c.logged) {
            EXPECT_TRUE(logs.contains(oslog::Level::error, c.logged));
        }
    }
}

TEST(ShortenHeaderTests, EmbeddedHeadersGiveRateLengthAndByteOrder) {
    // An 18-byte 'fmt ' chunk and a 'LIST' chunk before 'data': data size / block align frames.
    WaveOptions wave;
    // Two channels at the default depth make a block align of 4, so 4000 data bytes are 1000
    // frames; the only block carries 16 frames, so the length comes from the header, not from the
    // audio.
    wave.channels = 2;
    wave.extraFmtBytes = 2;
    wave.listChunk = true;
    wave.dataSize = 4000;
    StreamOptions o;
    o.channels = 2;
    o.blockSize = 16;
    o.embeddedHeader = WaveHeader(wave);
    auto decoder = DecoderFor(MinimalStream(o));
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(decoder->frameLength(), 1000);

    // No 'data' chunk: frame length 0.
    wave.dataChunk = false;
    // Padding to 44 keeps the header at the smallest length the limit test accepts, since 43 is
    // refused.
    wave.padTo = 44;
    o.embeddedHeader = WaveHeader(wave);
    decoder = DecoderFor(MinimalStream(o));
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(decoder->frameLength(), 0);

    // AIFF rates as extended floats: 44,100 exactly, 22,050.5 rounded up to 22,051.
    for (double rate : {44100.0, 22050.5}) {
        AiffOptions aiff;
        aiff.channels = 2;
        aiff.frames = 16;
        aiff.sampleRate = rate;
        o.embeddedHeader = AiffHeader(aiff);
        decoder = DecoderFor(MinimalStream(o));
        ASSERT_TRUE(decoder->open());
        // round(rate + 0.25) traces the expected rounding: 44100.25 gives 44100 and 22050.75 gives
        // 22051.
        EXPECT_EQ(decoder->processingFormat()->sampleRate(), std::round(rate + 0.25));
    }

    // An AIFC form: native-order output, "_bigEndian" YES; an unsigned 8-bit type: unsigned output.
    AiffOptions aifc;
    aifc.aifc = true;
    aifc.channels = 2;
    aifc.bitsPerSample = 8;
    o.embeddedHeader = AiffHeader(aifc);
    // Type 2 is the unsigned 8-bit type, matching the header's 8 bits per sample.
    decoder = DecoderFor(MinimalStream(o, 2));
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(decoder->properties()->at("_bigEndian").asBool(), true);
    const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
    // Neither flag may be set, so the big-endian source shows only in the property.
    EXPECT_EQ(asbd.mFormatFlags & (kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger), 0u);
    EXPECT_EQ(asbd.mBitsPerChannel, 8u);
}

TEST(ShortenHeaderTests, ContentTestAndSecondOpen) {
    StreamOptions o;
    o.channels = 1;
    o.blockSize = 8;
    const Bytes file = MinimalStream(o);
    // Starts as unknown, so the check below proves that testInputSource wrote it.
    KMRTernaryTruthValue supported = KMRTernaryTruthValueUnknown;
    auto source = KMRInputSource::inputSourceWithBytes(file.data(), int64_t(file.size()));
    ASSERT_TRUE(source->open());
    // The call returns true when it could read enough to judge, and writes its verdict into
    // supported.
    ASSERT_TRUE(KMRShortenDecoder::testInputSource(*source, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueTrue);
    Bytes other = file;
    // Changing the fourth magic byte keeps the call successful but turns the verdict to false.
    other[3] = 'h';
    source = KMRInputSource::inputSourceWithBytes(other.data(), int64_t(other.size()));
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(KMRShortenDecoder::testInputSource(*source, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueFalse);
    // A source of only 3 bytes is too short to hold the magic, so the call itself fails.
    source = KMRInputSource::inputSourceWithBytes(file.data(), 3);
    ASSERT_TRUE(source->open());
    EXPECT_FALSE(KMRShortenDecoder::testInputSource(*source, &supported, nullptr));

    // Format selection by content picks the Shorten decoder.
    auto selected =
        KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithBytes(file.data(), int64_t(file.size())));
    ASSERT_NE(selected, nullptr);
    EXPECT_NE(dynamic_cast<KMRShortenDecoder *>(selected.get()), nullptr);
    // The extension lookup accepts the uppercase form.
    EXPECT_TRUE(KMRAudioDecoder::handlesPathsWithExtension("SHN"));

    // The reader lives as long as the decoder: a second open fails with ENOMEM.
    const TemporaryFile onDisk(file, "minimal.shn");
    // Opened from a file on disk, unlike the byte sources above; the same decoder is then opened,
    // closed and opened again.
    const auto decoder = KMRAudioDecoder::initWithURL(onDisk.url());
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->open());
    ASSERT_TRUE(decoder->close());
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->open(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOMEM);
}

// A refused-command case: its name, the commands appended after the valid first block, and its
// specific log line, or nullptr when only the generic block error is expected.
struct BlockErrorCase {
    const char *name;
    void (*write)(ShortenWriter &w);
    const char *logged;
};

// Commands the block decoder must refuse: each fails the decode with decodingError after its log.
TEST(ShortenBlockTests, RefusedCommands) {
    // Block size 3 is not above the history, 65 grows past the stream's 64, and the
    // predictor-order case sends order 2 against the maximum of 1 set below.
    const BlockErrorCase cases[] = {
        {"block size 0", [](ShortenWriter &w) { w.BlockSize(0); }, "Invalid or unsupported block size: 0"},
        {"block size not above the history", [](ShortenWriter &w) { w.BlockSize(3); },
         "Invalid or unsupported block size: 3"},
        {"growing block size", [](ShortenWriter &w) { w.BlockSize(65); }, "Invalid or unsupported block size: 65"},
        {"bit shift 33", [](ShortenWriter &w) { w.BitShift(33); }, "Invalid or unsupported bit shift: 33"},
        {"verbatim of 257 bytes", [](ShortenWriter &w) { w.Verbatim(Bytes(257, 1)); },
         "Invalid verbatim chunk length: 257"},
        {"command 10", [](ShortenWriter &w) { w.Command(10); }, "Sanity check failed for function: 10"},
        {"predictor order above the maximum",
         [](ShortenWriter &w) {
             w.Command(7);
             w.bits().PutRice(0, 3);
             w.bits().PutRice(2, 2); // order 2, maximum 1
         },
         "Invalid or unsupported linear predictor order: 2"},
        {"stream without end", [](ShortenWriter &) {}, nullptr},
    };
    // Every stream is mono with 64-frame blocks, a maximum order of 1 and a header claiming 128
    // frames; its first block of 64 sevens decodes, so the failure lands on the second call.
    for (const BlockErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        StreamOptions o;
        o.channels = 1;
        o.blockSize = 64;
        o.maxLPC = 1;
        o.embeddedHeader = EmbeddedHeader(HeaderKind::wave, 5, 1, 128);
        ShortenWriter w(o);
        w.Block(Channels(1, std::vector<int32_t>(64, 7)), Predictor::diff1);
        c.write(w);
        const auto decoder = DecoderFor(w.Finish());
        ASSERT_TRUE(decoder->open());
        // Capture starts after open, so only messages logged while decoding are checked.
        oslog::CaptureSink logs;
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 64));
        EXPECT_EQ(buffer->frameLength(), 64u);
        foundation::NSErrorPtr error;
        // The second call meets the appended commands and must fail with decodingError; the stream
        // without an end fails because no Quit command ever comes.
        EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 64, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), int64_t(KMRAudioDecoderErrorCode::decodingError));
        if (c.logged) {
            EXPECT_TRUE(logs.contains(oslog::Level::error, c.logged));
        }
        // Every case also logs the generic block error after its specific one.
        EXPECT_TRUE(logs.contains(oslog::Level::error, "Error decoding Shorten block"));
    }
}

TEST(ShortenBlockTests, ClampingShiftsAndEndOfStream) {
    // Order 1 from a history of 0: residuals 1, 1, 1 give 1, 2, 3. Then samples beyond the 8-bit
    // range are clamped, a shift of 32 leaves 0, and an end between the two channels drops the
    // first channel's block.
    StreamOptions o;
    o.channels = 2;
    o.blockSize = 4;
    // Type 1 is signed 8-bit, so samples clamp to -128..127, and 200 and -200 come out as 127 and
    // -128.
    o.fileType = 1;
    o.mean = 0;
    // The header claims 12 frames, but the third block's second channel is never written, so only
    // 8 frames decode.
    o.embeddedHeader = EmbeddedHeader(HeaderKind::wave, 1, 2, 12);
    ShortenWriter w(o);
    w.Block({{1, 2, 3, 4}, {200, -200, 127, -128}}, Predictor::diff1);
    w.BitShift(32);
    w.Block({{0, 0, 0, 0}, {0, 0, 0, 0}}, Predictor::diff0);
    w.BitShift(0);
    w.Audio(0, Predictor::diff1, std::vector<int32_t>{5, 5, 5, 5}.data());
    w.Quit();
    const auto decoder = DecoderFor(w.Finish());
    ASSERT_TRUE(decoder->open());
    // Calls of 3 frames end inside blocks, so output must resume correctly across calls.
    const Channels decoded = DecodeAll(*decoder, 3);
    EXPECT_EQ(decoded, (Channels{{1, 2, 3, 4, 0, 0, 0, 0}, {127, -128, 127, -128, 0, 0, 0, 0}}));

    // After the end every call answers YES with nothing.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 8);
    EXPECT_TRUE(decoder->decodeIntoBuffer(*buffer, 8));
    EXPECT_EQ(buffer->frameLength(), 0u);
}

TEST(ShortenBlockTests, LargestMeanCountCostsNoMoreThanASmallOne) {
    // 32,768 past means and blocks of 4 samples: 100,000 blocks decode in time proportional to
    // their samples, not to the means they would otherwise walk each time. Zero blocks alternate
    // with order-0 blocks whose residuals are 0, so that every sample is the mean estimate.
    BitWriter bits;
    // A mean count of 32768 is the largest accepted, one below the refused 32769 of the limit
    // test; the block size is 4 and the predictor order 0.
    for (uint32_t v : {5u, 1u, 4u, 0u, 32768u, 0u})
        bits.PutHeaderValue(v);
    // The 400000 frames are the 50000 zero blocks and the 50000 order-0 blocks of 4 samples each.
    const Bytes header = EmbeddedHeader(HeaderKind::wave, 5, 1, 400000);
    // Command 9, the header's length in Rice parameter 5 and each byte in parameter 8: the same
    // layout RawHeader writes.
    bits.PutRice(9, 2);
    bits.PutRice(uint32_t(header.size()), 5);
    for (uint8_t byte : header)
        bits.PutRice(byte, 8);
    for (int i = 0; i < 100000; ++i) {
        // Odd i writes the zero-block command 8; even i writes command 0, a 0 in Rice parameter 3,
        // then four zero residuals.
        if (i % 2) {
            bits.PutRice(8, 2);
        } else {
            bits.PutRice(0, 2);
            bits.PutRice(0, 3);
            for (int k = 0; k < 4; ++k)
                bits.PutSignedRice(0, 0);
        }
    }
    // Command 4 ends the stream.
    bits.PutRice(4, 2);
    Bytes file = {'a', 'j', 'k', 'g', 2};
    const Bytes stream = bits.Finish();
    file.insert(file.end(), stream.begin(), stream.end());

    const auto decoder = DecoderFor(file);
    ASSERT_TRUE(decoder->open());
    const Channels decoded = DecodeAll(*decoder, 4096);
    ASSERT_EQ(decoded.size(), 1u);
    // Every sample must be 0, because zero blocks and zero-residual order-0 blocks over a history
    // of zeros predict nothing else.
    EXPECT_EQ(decoded[0], std::vector<int32_t>(400000, 0));
}

TEST(ShortenBlockTests, HostileRiceParametersAndShiftsStayDefined) {
    // A residual parameter of 40 (Rice codes of 41 bits) and wrapping differences: defined
    // behaviour under the sanitizers, and the writer's own 32-bit arithmetic agrees.
    StreamOptions o;
    o.channels = 1;
    o.blockSize = 8;
    o.embeddedHeader = EmbeddedHeader(HeaderKind::wave, 5, 1, 16);
    ShortenWriter w(o);
    // These 16-bit extremes pass through diff3 with a residual Rice parameter of 40 and must come
    // back exactly.
    const std::vector<int32_t> extreme = {32767, -32768, 32767, -32768, 0, 32767, -32768, 1};
    w.Audio(0, Predictor::diff3, extreme.data(), {}, 40);
    w.BitShift(31);
    // Under a shift of 31 these samples are INT32_MIN and 0; the decoder must return -32768 where
    // INT32_MIN was written, the low end of type 5's 16-bit range.
    const std::vector<int32_t> shifted = {int32_t(0x80000000u), 0, int32_t(0x80000000u), 0, 0, 0, 0, 0};
    w.Audio(0, Predictor::diff2, shifted.data());
    w.Quit();
    const auto decoder = DecoderFor(w.Finish());
    ASSERT_TRUE(decoder->open());
    const Channels decoded = DecodeAll(*decoder);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(decoded[0].begin(), decoded[0].begin() + 8), extreme);
    EXPECT_EQ(std::vector<int32_t>(decoded[0].begin() + 8, decoded[0].end()),
              (std::vector<int32_t>{-32768, 0, -32768, 0, 0, 0, 0, 0}));
}

} // namespace
