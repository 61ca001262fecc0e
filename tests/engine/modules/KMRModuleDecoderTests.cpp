#include "engine/decoding/modules/KMRModuleDecoder.h"

#include "engine/decoding/KMRDataInputSource.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/engine/modules/ModuleWriters.h"
#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

// DUMB 0.9.3's XM reader loses small blocks on many broken modules (and on some it reads), inside
// the library and out of our reach; the corruption pass would otherwise end in the leak check.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:dumb_read_xm_quick\n";
}

using namespace module_writers;
using audio_fixtures::DecodeToEnd;
using foundation::NSErrorPtr;

namespace {

constexpr std::int64_t kLoopingMODFrames = (64 + 8) * kFramesPerRow;

// A source over the bytes that carries a URL, whose extension the decoder goes by.
std::shared_ptr<KMRInputSource> SourceNamed(const std::string &name, const std::vector<std::uint8_t> &bytes) {
    return std::make_shared<KMRDataInputSource>(foundation::Data(bytes), foundation::URL::fileURL("/modules/" + name));
}

std::shared_ptr<KMRAudioDecoder> ModuleDecoder(std::shared_ptr<KMRInputSource> source) {
    return KMRAudioDecoder::initWithInputSource(std::move(source), KMRAudioDecoderNameModule);
}

// The interleaved samples of a decode to the end.
std::vector<std::int16_t> Render(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk = 4096) {
    const auto decoded = DecodeToEnd<std::int16_t>(decoder, chunk);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < decoded.frames(); ++i) {
        samples.push_back(decoded.channels[0][i]);
        samples.push_back(decoded.channels[1][i]);
    }
    return samples;
}

TEST(ModuleDecoderTest, RendersSixteenBitStereoAtDUMBsTimeUnit) {
    TemporaryDirectory directory;
    const auto url = directory.write("song.mod", foundation::Data(TestMOD(7)));
    NSErrorPtr error;
    auto decoder = KMRAudioDecoder::initWithURL(url, &error);
    ASSERT_NE(decoder, nullptr) << (error ? error->localizedDescription() : "");
    ASSERT_NE(dynamic_cast<KMRModuleDecoder *>(decoder.get()), nullptr);
    ASSERT_TRUE(decoder->open(&error)) << (error ? error->localizedDescription() : "");

    const auto processing = decoder->processingFormat();
    EXPECT_EQ(processing->commonFormat(), avfaudio::AVAudioPCMFormatInt16);
    EXPECT_TRUE(processing->isInterleaved());
    EXPECT_EQ(processing->channelCount(), 2u);
    EXPECT_EQ(processing->sampleRate(), 65536.0);
    EXPECT_EQ(processing->channelLayout(), nullptr);

    AudioStreamBasicDescription expected{};
    expected.mFormatID = FourCC("MOD ");
    expected.mSampleRate = 65536;
    expected.mChannelsPerFrame = 2;
    const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
    EXPECT_EQ(std::memcmp(&source, &expected, sizeof expected), 0);
    EXPECT_FALSE(decoder->decodingIsLossless());
    EXPECT_EQ(decoder->frameLength(), kLoopingMODFrames);
    EXPECT_EQ(decoder->framePosition(), 0);
}

TEST(ModuleDecoderTest, StopsWhereTheSongWouldLoop) {
    struct Case {
        const char *name;
        int jumpRow;
        std::int64_t frames;
    };
    const Case cases[] = {
        {"jump back to the first order", 7, kLoopingMODFrames},
        {"end of the order list", -1, 64 * kFramesPerRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = ModuleDecoder(SourceNamed("song.mod", TestMOD(c.jumpRow)));
        ASSERT_TRUE(decoder->open());
        EXPECT_EQ(decoder->frameLength(), c.frames);
        // A chunk that is no multiple of the renderer's 512 frames.
        const std::vector<std::int16_t> samples = Render(*decoder, 1000);
        EXPECT_EQ(static_cast<std::int64_t>(samples.size() / 2), c.frames);
        EXPECT_EQ(decoder->framePosition(), c.frames);
        const auto loudest =
            std::max_element(samples.begin(), samples.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
        ASSERT_NE(loudest, samples.end());
        EXPECT_GT(std::abs(*loudest), 1000) << "the note must sound";

        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
        EXPECT_TRUE(decoder->decodeIntoBuffer(*buffer, 64));
        EXPECT_EQ(buffer->frameLength(), 0u);
        EXPECT_EQ(decoder->framePosition(), c.frames);
    }
}

// DUMB skips without output, and its click removal then fades the sound in from the silence it
// assumed for the skipped frames: after a seek that skipped frames, the audio equals an unbroken
// rendering only once the fade has settled (a frame off would differ throughout).
TEST(ModuleDecoderTest, SeeksLandOnTheRequestedFrame) {
    constexpr std::int64_t kChunk = 8192;
    constexpr std::int64_t kSettled = 7168;
    const std::vector<std::uint8_t> bytes = TestMOD(7);
    auto reference = ModuleDecoder(SourceNamed("song.mod", bytes));
    ASSERT_TRUE(reference->open());
    const std::vector<std::int16_t> whole = Render(*reference);
    ASSERT_EQ(static_cast<std::int64_t>(whole.size() / 2), kLoopingMODFrames);

    auto decoder = ModuleDecoder(SourceNamed("song.mod", bytes));
    ASSERT_TRUE(decoder->open());
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), kChunk);
    struct Case {
        const char *name;
        std::int64_t target;
        std::int64_t from; // the first frame of the decode that must equal the unbroken rendering
    };
    // One decoder through every kind of seek in turn, decoding a buffer after each.
    const Case cases[] = {
        {"forward", 30000, kSettled},
        {"where the last decode ended: nothing is skipped", 30000 + kChunk, 0},
        {"backward: the module is loaded again", 1000, kSettled},
        {"near the end", kLoopingMODFrames - 100, kChunk},
        {"beyond the end", 200000, kChunk},
        {"the last frame there can be", INT64_MAX, kChunk},
        {"back to the start: nothing is skipped", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        ASSERT_TRUE(decoder->seekToFrame(c.target, &error)) << (error ? error->localizedDescription() : "");
        EXPECT_EQ(decoder->framePosition(), c.target);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, kChunk));
        const std::int64_t expected = std::clamp<std::int64_t>(kLoopingMODFrames - c.target, 0, kChunk);
        ASSERT_EQ(buffer->frameLength(), static_cast<avfaudio::AVAudioFrameCount>(expected));
        EXPECT_EQ(decoder->framePosition(), c.target + expected);
        const std::int16_t *samples = buffer->int16ChannelData()[0];
        for (std::int64_t i = 2 * c.from; i < 2 * expected; ++i)
            ASSERT_EQ(samples[i], whole[static_cast<std::size_t>(2 * c.target + i)]) << "sample " << i;
    }
}

TEST(ModuleDecoderTest, SeekingBackReloadsFromWhereTheModuleStarts) {
    // The module follows 16 other bytes; the decoder is opened with the source standing at it.
    std::vector<std::uint8_t> bytes(16, 0x55);
    const std::vector<std::uint8_t> module = TestMOD(7);
    bytes.insert(bytes.end(), module.begin(), module.end());
    auto source = SourceNamed("song.mod", bytes);
    ASSERT_TRUE(source->open());
    ASSERT_TRUE(source->seekToOffset(16));
    auto decoder = ModuleDecoder(source);
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(decoder->frameLength(), kLoopingMODFrames);
    const std::vector<std::int16_t> first = Render(*decoder);

    ASSERT_TRUE(decoder->seekToFrame(0));
    EXPECT_EQ(Render(*decoder), first);
}

TEST(ModuleDecoderTest, AFailedReloadLeavesTheDecoderClosed) {
    auto source = std::make_shared<audio_fixtures::FailingSeekInputSource>(SourceNamed("song.mod", TestMOD(7)));
    auto decoder = ModuleDecoder(source);
    ASSERT_TRUE(decoder->open());
    ASSERT_TRUE(decoder->seekToFrame(5000));
    source->failSeeks = true;
    NSErrorPtr error;
    EXPECT_FALSE(decoder->seekToFrame(10, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EIO);
    EXPECT_FALSE(decoder->isOpen());

    // What is left renders nothing, and a seek tries the reload again.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
    EXPECT_TRUE(decoder->decodeIntoBuffer(*buffer, 64));
    EXPECT_EQ(buffer->frameLength(), 0u);
    EXPECT_FALSE(decoder->seekToFrame(6000));
    source->failSeeks = false;
    ASSERT_TRUE(decoder->seekToFrame(6000));
    EXPECT_TRUE(decoder->isOpen());
    EXPECT_EQ(decoder->framePosition(), 6000);
}

TEST(ModuleDecoderTest, IsChosenByExtensionOrMIMETypeButNeverByContent) {
    // The content test reads nothing and cannot tell.
    auto probe = SourceNamed("song.mod", TestMOD(7));
    ASSERT_TRUE(probe->open());
    ASSERT_TRUE(probe->seekToOffset(3));
    KMRTernaryTruthValue answer = KMRTernaryTruthValueFalse;
    EXPECT_TRUE(KMRModuleDecoder::testInputSource(*probe, &answer, nullptr));
    EXPECT_EQ(answer, KMRTernaryTruthValueUnknown);
    std::int64_t offset = -1;
    ASSERT_TRUE(probe->getOffset(&offset));
    EXPECT_EQ(offset, 3);

    struct Case {
        const char *name;
        std::shared_ptr<KMRInputSource> source;
        bool detectContentType;
        std::optional<std::string> mimeType;
        bool chosen;
    };
    // Content detection is left off where another decoder's content test could claim the bytes.
    const std::vector<std::uint8_t> s3m = TestS3M();
    const Case cases[] = {
        {"extension mod, content detected", SourceNamed("song.mod", TestMOD(7)), true, std::nullopt, true},
        {"upper-case extension", SourceNamed("SONG.MOD", TestMOD(7)), true, std::nullopt, true},
        {"extension it", SourceNamed("song.it", TestIT()), false, std::nullopt, true},
        {"MIME type without URL", KMRInputSource::inputSourceWithData(foundation::Data(s3m)), false, "audio/x-mod",
         true},
        {"content alone", KMRInputSource::inputSourceWithData(foundation::Data(TestMOD(7))), true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = KMRAudioDecoder::initWithInputSource(c.source, c.detectContentType, c.mimeType);
        EXPECT_EQ(decoder != nullptr && dynamic_cast<KMRModuleDecoder *>(decoder.get()) != nullptr, c.chosen);
        if (c.chosen && decoder) {
            NSErrorPtr error;
            EXPECT_TRUE(decoder->open(&error)) << (error ? error->localizedDescription() : "");
        }
    }

    // The importer takes in what some decoder claims: the tracker formats that DUMB cannot read are
    // claimed by none, so they never become tracks that do not play.
    for (const char *extension : {"stm", "ptm", "669", "psm", "mtm", "asy", "amf", "okt"}) {
        SCOPED_TRACE(extension);
        EXPECT_FALSE(KMRAudioDecoder::handlesPathsWithExtension(extension));
        EXPECT_EQ(KMRAudioDecoder::initWithInputSource(SourceNamed(std::string("song.") + extension, TestMOD(7)), false,
                                                       std::nullopt),
                  nullptr);
    }
    for (const char *extension : {"it", "xm", "s3m", "mod"})
        EXPECT_TRUE(KMRAudioDecoder::handlesPathsWithExtension(extension)) << extension;
}

// A copy of the bytes with one byte replaced.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

TEST(ModuleDecoderTest, OpensWhatDUMBReadsSafelyAndRefusesTheRest) {
    const std::vector<std::uint8_t> mod = TestMOD(7);
    const std::vector<std::uint8_t> s3m = TestS3M();
    const std::vector<std::uint8_t> it = TestIT();
    const std::vector<std::uint8_t> xm = TestXM();
    std::vector<std::uint8_t> brokenIT = {'I', 'M', 'P', 'M'};
    brokenIT.resize(100, 0xFF);
    // The row count of the XM's pattern: after the header, the pattern's header length and packing.
    constexpr std::size_t kXMPatternRows = 60 + 276 + 5;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::int64_t frames; // -1: the open fails
    };
    std::vector<Case> cases = {
        {"song.mod", mod, kLoopingMODFrames},
        {"song.s3m", s3m, 64 * kFramesPerRow},
        {"song.it", it, 64 * kFramesPerRow},
        {"song.xm", xm, 64 * kFramesPerRow},
        // The signature decides, whatever the extension.
        {"song.stm", s3m, 64 * kFramesPerRow},
        {"song.mod", xm, 64 * kFramesPerRow},
        {"song.xm", mod, -1},
        {"song.it", brokenIT, -1},
        {"song.mod", {'M', 'O'}, -1},
        // What would stop DUMB with a division by zero: an initial tempo of 0 (of an XM, the low
        // byte of its 16-bit tempo).
        {"song.s3m", With(s3m, 50, 0), -1},
        {"song.it", With(it, 0x33, 0), -1},
        {"song.xm", With(xm, 78, 0), -1},
        // What DUMB would never finish reading: a pattern of 0 rows.
        {"song.it", With(it, it.size() - 6, 0), -1},
        {"song.xm", With(xm, kXMPatternRows, 0), -1},
        // Samples that state more bytes than the file holds, which DUMB would allocate and fill.
        {"song.it", TestIT(0xFFFFFFFF), -1},
        {"song.s3m", TestS3M(0xFFFFFFFF), -1},
        {"song.xm", TestXM(0xFFFFFFFF), -1},
        // 16,385 ticks per row: more than four hours to play, which finding the length would take
        // too long to render through.
        {"song.xm", With(With(xm, 76, 0x01), 77, 0x40), -1},
    };
    // Under the name of a format that DUMB cannot read, a MOD's data is not played as noise.
    for (const char *extension : {"stm", "ptm", "669", "psm", "mtm", "asy", "amf", "okt"})
        cases.push_back({std::string("song.") + extension, mod, -1});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = ModuleDecoder(SourceNamed(c.name, c.bytes));
        NSErrorPtr error;
        const bool opened = decoder->open(&error);
        EXPECT_EQ(opened, c.frames >= 0);
        EXPECT_EQ(decoder->isOpen(), opened);
        if (opened) {
            EXPECT_EQ(decoder->frameLength(), c.frames);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
        EXPECT_EQ(error->localizedDescription(), "The file \u201C" + c.name + "\u201D is not a valid Module file.");
    }

    // Without a URL there is no extension to allow a MOD.
    auto decoder = ModuleDecoder(KMRInputSource::inputSourceWithData(foundation::Data(mod)));
    EXPECT_FALSE(decoder->open());
}

// Opens the bytes as a module of the extension, decodes a buffer, seeks to the last 4,096 frames
// and decodes to the end.
corruption::Outcome DecodeCorruptedModule(const std::string &name, const std::vector<std::uint8_t> &bytes) {
    auto decoder = ModuleDecoder(SourceNamed(name, bytes));
    if (!decoder->open())
        return corruption::Outcome::error;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
    for (std::size_t calls = 0; calls < corruption::kDecodeCallLimit; ++calls) {
        // Corruption can stretch a module to hours; rendering all of it would only cost time.
        if (calls == 1 && decoder->frameLength() > 4096 && !decoder->seekToFrame(decoder->frameLength() - 4096))
            return corruption::Outcome::error;
        if (!decoder->decodeIntoBuffer(*buffer, buffer->frameCapacity()))
            return corruption::Outcome::error;
        if (buffer->frameLength() == 0)
            return corruption::Outcome::decoded;
    }
    return corruption::Outcome::runaway;
}

TEST(ModuleDecoderTest, SurvivesCorruption) {
    const std::pair<std::string, std::vector<std::uint8_t>> fixtures[] = {
        {"fixture.mod", TestMOD(7)},
        {"fixture.s3m", TestS3M()},
        {"fixture.it", TestIT()},
        {"fixture.xm", TestXM()},
    };
    for (const auto &[name, fixture] : fixtures) {
        SCOPED_TRACE(name);
        const corruption::Summary summary = corruption::Run(
            fixture, [&](const std::vector<std::uint8_t> &bytes) { return DecodeCorruptedModule(name, bytes); });
        EXPECT_GT(summary.decoded, 0u);
    }
}

} // namespace
