/*
 * Checks the engine's native FLAC and Ogg FLAC decoders against files that the flac command-line
 * tool encodes at run time from a known synthetic signal, so decoded samples can be compared with
 * the originals bit for bit. Encode writes the signal as a WAVE file in the test's temporary
 * directory, runs flac on it and returns the encoded path together with the source samples. Tests
 * then open the file through OpenDecoder or OpenNamed and check formats, properties, decoding,
 * seeking and errors. Some tests patch STREAMINFO bytes in place or splice frames of two
 * encodings, finding frame boundaries with libFLAC itself through FrameOffsets.
 */
#include "engine/decoding/flac/KMRFLACDecoder.h"
#include "engine/decoding/flac/KMROggFLACDecoder.h"

#include "platform/audiotoolbox/AudioFormat.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <vector>

using namespace audio_fixtures;
using foundation::NSErrorPtr;

namespace {

// Default sample rate of every fixture, and the rate the processing format and the sample_rate
// property must report.
constexpr std::uint32_t kRate = 44100;

// An encoded fixture and the samples it was made from.
struct Fixture {
    std::filesystem::path path;
    std::vector<std::int32_t> samples;
};

class FLACDecoderTest : public ::testing::Test {
protected:
    // Every fixture here comes from the flac tool, so its presence is checked before each test.
    void SetUp() override { SKIP_WITHOUT_TOOL("flac"); }

    // Encodes the test signal with the flac tool; ogg puts it in an Ogg container.
    Fixture Encode(const std::string &name, std::size_t frames, unsigned channels, unsigned bits, bool ogg = false,
                   std::uint32_t rate = kRate, const std::string &options = "") {
        // The samples are kept beside the path so that tests can compare decoded output with
        // exactly what went into the encoder.
        Fixture fixture{directory.pathFor(name), Signal(frames, channels, bits, Chord{double(rate)})};
        const auto wave = directory.pathFor(name + ".wav");
        // The intermediate WAVE file lies in the same temporary directory, under the fixture's
        // name plus ".wav".
        WriteFile(wave, WAVEFile(fixture.samples, channels, bits, rate));
        // WAVE files without a channel mask carry no channel assignment beyond stereo.
        const std::string command = "flac -s -f --channel-map=none " + std::string(ogg ? "--ogg " : "") + options +
                                    " -o " + Quote(fixture.path) + " " + Quote(wave);
        // EXPECT rather than ASSERT: a failed encode is recorded but the fixture is still
        // returned, so the caller's next open fails visibly.
        EXPECT_TRUE(RunTool(command)) << command;
        return fixture;
    }

    // Holds every file a test creates; pathFor names a file inside it.
    TemporaryDirectory directory;
};

// Forces a decoder by name instead of letting the engine choose one, so a test can see how that
// decoder rejects a file. It returns null if either construction or open fails, and error is
// filled by whichever step failed.
std::shared_ptr<KMRAudioDecoder> OpenNamed(const std::filesystem::path &path, KMRAudioDecoderName name,
                                           NSErrorPtr *error) {
    auto decoder = KMRAudioDecoder::initWithURL(foundation::URL::fileURL(path.string()), name, error);
    if (!decoder || !decoder->open(error))
        return nullptr;
    return decoder;
}

// The byte offsets at which the fixture's frames begin, the first one right after the metadata.
std::vector<std::uint64_t> FrameOffsets(const std::filesystem::path &path) {
    // Passed to libFLAC as client data, but neither callback reads it; offsets are filled by the
    // loop below.
    struct State {
        std::vector<std::uint64_t> offsets;
    } state;
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    // The audio is discarded: only the positions between frames matter here.
    auto write = [](const FLAC__StreamDecoder *, const FLAC__Frame *, const FLAC__int32 *const[], void *) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {};
    // No metadata callback is given, so the metadata blocks are read and skipped.
    FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, &state);
    // Once all metadata is read, the decode position is the byte offset of the first frame, which
    // becomes entry 0.
    FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    FLAC__uint64 position = 0;
    // Each entry is the position recorded just before one process_single call, that is, where the
    // next frame begins; the loop stops when processing fails or the decoder reports end of
    // stream, or when libFLAC cannot give a position.
    while (FLAC__stream_decoder_get_decode_position(decoder, &position)) {
        state.offsets.push_back(position);
        if (!FLAC__stream_decoder_process_single(decoder) ||
            FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
    }
    // Deleting the decoder also finishes it and closes the file libFLAC opened.
    FLAC__stream_decoder_delete(decoder);
    return state.offsets;
}

// STREAMINFO starts after "fLaC" and the 4-byte block header.
constexpr std::size_t kStreamInfo = 8;

// The .bin copies carry no FLAC extension, so in their cases the choice must come from the content
// or from the given MIME type.
TEST_F(FLACDecoderTest, IsChosenByExtensionMIMETypeAndContent) {
    const Fixture flac = Encode("tone.flac", 4410, 2, 16);
    const Fixture ogg = Encode("tone.oga", 4410, 2, 16, true);
    std::filesystem::copy_file(flac.path, directory.pathFor("flac-content.bin"));
    std::filesystem::copy_file(ogg.path, directory.pathFor("ogg-content.bin"));

    ExpectChosen<KMRFLACDecoder>(directory, {
                                                {"tone.flac", false, std::nullopt},
                                                {"flac-content.bin", true, std::nullopt},
                                                {"flac-content.bin", false, "audio/flac"},
                                            });
    ExpectChosen<KMROggFLACDecoder>(directory, {
                                                   {"tone.oga", true, std::nullopt},
                                                   {"ogg-content.bin", true, std::nullopt},
                                                   {"ogg-content.bin", false, "audio/ogg; codecs=flac"},
                                               });
}

// Each decoder's content test runs on both files, and neither may claim the other's format: native
// FLAC answers true only for the plain file, Ogg FLAC only for the Ogg one.
TEST_F(FLACDecoderTest, ContentTestsTellNativeFromOggFLAC) {
    const Fixture flac = Encode("tone.flac", 4410, 1, 16);
    const Fixture ogg = Encode("tone.oga", 4410, 1, 16, true);
    for (const auto &[path, isOgg] : {std::pair{flac.path, false}, std::pair{ogg.path, true}}) {
        auto source = KMRInputSource::inputSourceForURL(foundation::URL::fileURL(path.string()));
        ASSERT_TRUE(source->open());
        KMRTernaryTruthValue native = KMRTernaryTruthValueUnknown;
        KMRTernaryTruthValue inOgg = KMRTernaryTruthValueUnknown;
        ASSERT_TRUE(KMRFLACDecoder::testInputSource(*source, &native, nullptr));
        ASSERT_TRUE(KMROggFLACDecoder::testInputSource(*source, &inOgg, nullptr));
        EXPECT_EQ(native, isOgg ? KMRTernaryTruthValueFalse : KMRTernaryTruthValueTrue);
        EXPECT_EQ(inOgg, isOgg ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueFalse);
    }
}

// Every sample comes back exactly, in the high bits of a 32-bit word, with the formats and
// properties that STREAMINFO gives.
TEST_F(FLACDecoderTest, DecodesSourceSamplesExactlyInHighBits) {
    struct Case {
        unsigned channels;
        unsigned bits;
        bool ogg;
        AudioFormatFlags sourceFlags;
        AudioChannelLayoutTag layoutTag;
    };
    // One case per bit depth, plus one in Ogg; the 3-channel case checks the layout chosen for a
    // count beyond stereo, and each source flag follows the bit depth.
    const Case cases[] = {
        {2, 16, false, kAppleLosslessFormatFlag_16BitSourceData, kAudioChannelLayoutTag_Stereo},
        {1, 24, false, kAppleLosslessFormatFlag_24BitSourceData, kAudioChannelLayoutTag_Mono},
        {3, 32, false, kAppleLosslessFormatFlag_32BitSourceData, kAudioChannelLayoutTag_MPEG_3_0_A},
        {2, 16, true, kAppleLosslessFormatFlag_16BitSourceData, kAudioChannelLayoutTag_Stereo},
    };
    constexpr std::size_t kFrames = 20000;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits" +
                     (c.ogg ? ", Ogg" : ""));
        const Fixture fixture =
            Encode("signal" + std::to_string(c.bits) + (c.ogg ? ".oga" : ".flac"), kFrames, c.channels, c.bits, c.ogg);
        // OpenDecoder chooses the decoder itself, here from the .flac or .oga name.
        auto decoder = OpenDecoder(fixture.path);
        ASSERT_NE(decoder, nullptr);

        EXPECT_TRUE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));
        const AudioStreamBasicDescription &processing = *decoder->processingFormat()->streamDescription();
        EXPECT_EQ(processing.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(processing.mFormatFlags, 0x34u);
        // Four bytes per sample whatever the depth, while mBitsPerChannel keeps the source depth:
        // a 16-bit sample travels in a 32-bit word.
        EXPECT_EQ(processing.mBytesPerPacket, 4u);
        EXPECT_EQ(processing.mBytesPerFrame, 4u);
        EXPECT_EQ(processing.mFramesPerPacket, 1u);
        EXPECT_EQ(processing.mChannelsPerFrame, c.channels);
        EXPECT_EQ(processing.mBitsPerChannel, c.bits);
        EXPECT_EQ(processing.mSampleRate, kRate);
        ASSERT_NE(decoder->processingFormat()->channelLayout(), nullptr);
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), c.layoutTag);

        const AudioStreamBasicDescription &source = *decoder->sourceFormat()->streamDescription();
        EXPECT_EQ(source.mFormatID, kAudioFormatFLAC);
        EXPECT_EQ(source.mFormatFlags, c.sourceFlags);
        EXPECT_EQ(source.mBitsPerChannel, c.bits);
        // The compressed source has no fixed frame size, so the frame field is zero, and its
        // packet is as long as the largest block STREAMINFO allows.
        EXPECT_EQ(source.mBytesPerFrame, 0u);

        const foundation::Dictionary properties = decoder->properties().value();
        // Exactly nine entries, of which only some are checked by value; an added or dropped
        // property fails the count.
        EXPECT_EQ(properties.size(), 9u);
        EXPECT_EQ(properties.at("sample_rate").asUInt64(), kRate);
        EXPECT_EQ(properties.at("channels").asUInt64(), c.channels);
        EXPECT_EQ(properties.at("bits_per_sample").asUInt64(), c.bits);
        EXPECT_EQ(properties.at("total_samples").asUInt64(), kFrames);
        EXPECT_EQ(source.mFramesPerPacket, properties.at("max_blocksize").asUInt64());
        ASSERT_NE(properties.at("md5sum").asData(), nullptr);
        EXPECT_EQ(properties.at("md5sum").asData()->size(), 16u);

        // Decodes in requests of 1000 frames; each channel must equal the source shifted left by
        // 32 minus the depth, 8 bits for 24-bit input and none for 32-bit input.
        const auto decoded = DecodeToEnd<std::int32_t>(*decoder, 1000);
        ASSERT_EQ(decoded.frames(), kFrames);
        for (unsigned channel = 0; channel < c.channels; ++channel)
            EXPECT_EQ(decoded.channels[channel], Channel(fixture.samples, c.channels, channel, 32 - c.bits));
        EXPECT_EQ(decoder->framePosition(), static_cast<avfaudio::AVAudioFramePosition>(kFrames));

        // The end answers yes with nothing, every time.
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
        // Two calls past the end show that the end state is stable rather than a one-time answer.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 64));
            EXPECT_EQ(buffer->frameLength(), 0u);
        }
        // After close the decoder reports itself closed.
        EXPECT_TRUE(decoder->close());
        EXPECT_FALSE(decoder->isOpen());
    }
}

TEST_F(FLACDecoderTest, SeekLandsOnTheRequestedFrame) {
    for (bool ogg : {false, true}) {
        SCOPED_TRACE(ogg ? "Ogg FLAC" : "FLAC");
        // 30000 stereo 16-bit frames, so 29999 is the last valid target.
        const Fixture fixture = Encode(ogg ? "seek.oga" : "seek.flac", 30000, 2, 16, ogg);
        auto decoder = OpenDecoder(fixture.path);
        ASSERT_NE(decoder, nullptr);
        // Pending frames of the block before the seek must not leak into what follows.
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 100);
        // The decoder is mid-block when the first seek comes, so stale frames would show up in the
        // comparison.
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 100));

        // Targets go forward, back to the start, to the very last frame (where the buffer holds a
        // single frame) and back again.
        for (avfaudio::AVAudioFramePosition target : {12345, 0, 29999, 4096}) {
            SCOPED_TRACE(target);
            NSErrorPtr error;
            ASSERT_TRUE(decoder->seekToFrame(target, &error));
            EXPECT_EQ(decoder->framePosition(), target);
            ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 100));
            ASSERT_GT(buffer->frameLength(), 0u);
            const auto *left = static_cast<const std::int32_t *>(buffer->audioBufferList()->mBuffers[0].mData);
            // The left channel of the source, shifted by 16 bits to sit in the high half of each
            // 32-bit word as the decoder delivers it.
            const auto expected = Channel(fixture.samples, 2, 0, 16);
            for (std::size_t i = 0; i < buffer->frameLength(); ++i)
                ASSERT_EQ(left[i], expected[static_cast<std::size_t>(target) + i]) << "frame " << i;
        }

        ExpectSeekBeyondEndFails(*decoder);
    }
}

// When libFLAC cannot seek, it resumes at the next frame it finds; the seek then answers yes with
// the position of what decoding really delivers next.
TEST_F(FLACDecoderTest, FailedLibrarySeekReportsWhereDecodingResumes) {
    // 60000 frames, so a resync after a failed seek still leaves frames to decode and compare.
    const Fixture fixture = Encode("resync.flac", 60000, 2, 16);
    auto inner = KMRInputSource::inputSourceForURL(foundation::URL::fileURL(fixture.path.string()));
    // The wrapper passes seeks through until failSeeks is set, so opening and the first 5000
    // frames read normally.
    auto source = std::make_shared<FailingSeekInputSource>(inner);
    auto decoder = KMRAudioDecoder::initWithInputSource(source, KMRAudioDecoderNameFLAC);
    ASSERT_TRUE(decoder->open());
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 5000);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 5000));

    source->failSeeks = true;
    // The seek still reports success; the position it reports differs from 50000 and is not
    // earlier than the 5000 frames already delivered.
    ASSERT_TRUE(decoder->seekToFrame(50000));
    const avfaudio::AVAudioFramePosition resumed = decoder->framePosition();
    EXPECT_NE(resumed, 50000);
    EXPECT_GE(resumed, 5000);

    // The count of remaining frames and the right channel's samples both start exactly at the
    // reported position, so that position matches the data.
    const auto decoded = DecodeToEnd<std::int32_t>(*decoder, 1024);
    const auto expected = Channel(fixture.samples, 2, 1, 16);
    ASSERT_EQ(static_cast<avfaudio::AVAudioFramePosition>(decoded.frames()), 60000 - resumed);
    EXPECT_TRUE(std::equal(decoded.channels[1].begin(), decoded.channels[1].end(), expected.begin() + resumed));
}

TEST_F(FLACDecoderTest, ChannelMaskCommentChoosesTheLayout) {
    // Builds the expected layout from a WAVE channel bitmap with Core Audio's usual two calls: the
    // first asks for the size, the second fills storage of that size. The calls' results are
    // ignored.
    auto bitmapLayout = [](AudioChannelBitmap bitmap) {
        UInt32 size = 0;
        AudioFormatGetPropertyInfo(kAudioFormatProperty_ChannelLayoutForBitmap, sizeof bitmap, &bitmap, &size);
        std::vector<std::byte> storage(size);
        AudioFormatGetProperty(kAudioFormatProperty_ChannelLayoutForBitmap, sizeof bitmap, &bitmap, &size,
                               storage.data());
        return avfaudio::AVAudioChannelLayout::layoutWithLayout(reinterpret_cast<AudioChannelLayout *>(storage.data()));
    };
    // Checked only here, after the lambda, because only this test uses metaflac.
    SKIP_WITHOUT_TOOL("metaflac");
    struct Case {
        const char *name;
        unsigned channels;
        std::vector<std::string> comments;
        std::shared_ptr<avfaudio::AVAudioChannelLayout> expected;
    };
    const auto fiveOne = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    const auto stereo = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    // A mask with or without 0x is read; a mask whose bit count differs from the channel count,
    // one with a bit beyond the WAVE range, and one that is too short fall back to the default
    // layout for the count. With two comments the last one decides, and an invalid last one gives
    // the default even though an earlier one was valid.
    const Case cases[] = {
        {"side 5.1", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x60F"}, bitmapLayout(0x60F)},
        {"no prefix", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=60F"}, bitmapLayout(0x60F)},
        {"count mismatch", 2, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3F"}, stereo},
        {"beyond WAVE", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x40000"}, fiveOne},
        {"too short", 6, {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=F"}, fiveOne},
        {"last invalid",
         6,
         {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x60F", "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0"},
         fiveOne},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture fixture = Encode(std::string(c.name) + ".flac", 2000, c.channels, 16);
        std::string command = "metaflac";
        for (const std::string &comment : c.comments)
            command += " --set-tag=" + test_support::ShellQuote(comment);
        ASSERT_TRUE(RunTool(command + " " + Quote(fixture.path)));
        auto decoder = OpenDecoder(fixture.path);
        ASSERT_NE(decoder, nullptr);
        ASSERT_NE(c.expected, nullptr);
        ASSERT_NE(decoder->processingFormat()->channelLayout(), nullptr);
        // The layout must be the same in the processing format and the source format.
        EXPECT_TRUE(decoder->processingFormat()->channelLayout()->isEqual(*c.expected));
        EXPECT_TRUE(decoder->sourceFormat()->channelLayout()->isEqual(*c.expected));
    }
}

// Changes in the middle of a stream: frames of a second encoding spliced after those of the first.
TEST_F(FLACDecoderTest, MidStreamFormatChanges) {
    struct Case {
        const char *name;
        unsigned channels;
        unsigned bits;
        std::uint32_t rate;
        const char *suggestion; // null: decoding goes on
    };
    const Case cases[] = {
        {"rate", 2, 16, 48000, "Changes in sample rate are not supported."},
        {"channels", 1, 16, kRate, "Changes in channel count are not supported."},
        {"bit depth", 2, 24, kRate, nullptr},
    };
    // Both encodings use 4096-frame blocks, so frame boundaries and frame numbers line up across
    // the splice.
    const Fixture first = Encode("first.flac", 20000, 2, 16, false, kRate, "--blocksize=4096");
    const std::vector<std::uint8_t> firstBytes = ReadFile(first.path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture second =
            Encode(std::string(c.name) + "-second.flac", 20000, c.channels, c.bits, false, c.rate, "--blocksize=4096");
        // The second stream's frames from its second on carry sample numbers that follow the first's frames.
        const std::vector<std::uint64_t> offsets = FrameOffsets(second.path);
        // At least three frames are needed, because the splice starts at the second stream's third
        // frame.
        ASSERT_GE(offsets.size(), 3u);
        // Takes the first file's header plus its first two frames, frames 0 to 8191, then appends
        // the second file from its third frame, which begins at frame 8192.
        std::vector<std::uint8_t> spliced(
            firstBytes.begin(), firstBytes.begin() + static_cast<std::ptrdiff_t>(FrameOffsets(first.path)[2]));
        const std::vector<std::uint8_t> secondBytes = ReadFile(second.path);
        spliced.insert(spliced.end(), secondBytes.begin() + static_cast<std::ptrdiff_t>(offsets[2]), secondBytes.end());
        const auto path = directory.pathFor(std::string(c.name) + "-spliced.flac");
        WriteFile(path, spliced);

        auto decoder = OpenDecoder(path);
        ASSERT_NE(decoder, nullptr);
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
        NSErrorPtr error;
        bool failed = false;
        // The 100-call cap ends the loop even if the decoder never reports the end; about five
        // 4096-frame calls cover the 20000 spliced frames.
        for (int calls = 0; calls < 100 && !failed; ++calls) {
            if (!decoder->decodeIntoBuffer(*buffer, 4096, &error))
                failed = true;
            else if (buffer->frameLength() == 0)
                break;
        }
        // A change in rate or channel count aborts decoding, while a change in bit depth decodes
        // on.
        EXPECT_EQ(failed, c.suggestion != nullptr);
        if (c.suggestion) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::unsupportedFormat));
            EXPECT_EQ(error->localizedRecoverySuggestion(), c.suggestion);
            EXPECT_EQ(error->localizedDescription(),
                      "The file \u201C" + path.filename().string() + "\u201D is not a supported FLAC file.");
            // Once aborted, libFLAC stays so and every call fails alike.
            NSErrorPtr again;
            EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 4096, &again));
            // The later call must give back the same error as the first failure.
            EXPECT_EQ(again, error);
        }
    }
}

// Damaged STREAMINFO fields: each must end in an error, never in a write past the frame buffer.
TEST_F(FLACDecoderTest, StreamInfoThatDoesNotFitTheFramesFails) {
    const Fixture fixture = Encode("info.flac", 10000, 2, 16);
    const std::vector<std::uint8_t> original = ReadFile(fixture.path);

    // A frame larger than max_blocksize: decoding fails with the generic decoding error.
    std::vector<std::uint8_t> small = original;
    // The first two 16-bit big-endian fields of STREAMINFO are the minimum and maximum block size;
    // 0x0010 is 16, smaller than the encoded frames.
    small[kStreamInfo + 0] = 0x00, small[kStreamInfo + 1] = 0x10; // min_blocksize 16
    small[kStreamInfo + 2] = 0x00, small[kStreamInfo + 3] = 0x10; // max_blocksize 16
    WriteFile(directory.pathFor("small.flac"), small);
    NSErrorPtr error;
    auto decoder = OpenNamed(directory.pathFor("small.flac"), KMRAudioDecoderNameFLAC, &error);
    ASSERT_NE(decoder, nullptr);
    // The buffer matches the patched maximum of 16 frames.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 16);
    EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 16, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
    // Nothing was delivered, so the position stays at the start.
    EXPECT_EQ(decoder->framePosition(), 0);

    // Three bits per sample.
    std::vector<std::uint8_t> shallow = original;
    // Bits per sample minus one is a 5-bit field: the low bit of byte 12 and the top four bits of
    // byte 13. Clearing the first and writing 2 into the second gives 00010, which is 3 bits; the
    // other bits of both bytes stay as they were.
    shallow[kStreamInfo + 12] = static_cast<std::uint8_t>(shallow[kStreamInfo + 12] & ~0x01);
    shallow[kStreamInfo + 13] = static_cast<std::uint8_t>((shallow[kStreamInfo + 13] & 0x0F) | (2 << 4));
    WriteFile(directory.pathFor("shallow.flac"), shallow);
    // This depth is rejected when the file is opened, not while it is decoded.
    EXPECT_EQ(OpenNamed(directory.pathFor("shallow.flac"), KMRAudioDecoderNameFLAC, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::unsupportedFormat));
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The audio bit depth is not supported.");

    // No total: the length is unknown, decoding still reaches the end.
    std::vector<std::uint8_t> untold = original;
    // Total samples is a 36-bit field made of byte 13's low nibble and bytes 14 to 17; all zero
    // means the total is unknown.
    untold[kStreamInfo + 13] &= 0xF0;
    std::fill(untold.begin() + kStreamInfo + 14, untold.begin() + kStreamInfo + 18, 0);
    WriteFile(directory.pathFor("untold.flac"), untold);
    decoder = OpenNamed(directory.pathFor("untold.flac"), KMRAudioDecoderNameFLAC, &error);
    ASSERT_NE(decoder, nullptr);
    // With an unknown total the decoder reports a length of -1, yet decoding still delivers all
    // 10000 frames.
    EXPECT_EQ(decoder->frameLength(), -1);
    EXPECT_EQ(DecodeToEnd<std::int32_t>(*decoder).frames(), 10000u);
}

TEST_F(FLACDecoderTest, NonFLACInputIsAnInvalidFormat) {
    const auto path = directory.pathFor("noise.flac");
    // 5000 identical bytes with no FLAC or Ogg signature.
    WriteFile(path, std::vector<std::uint8_t>(5000, 0x5A));
    for (KMRAudioDecoderName name : {KMRAudioDecoderNameFLAC, KMRAudioDecoderNameOggFLAC}) {
        NSErrorPtr error;
        EXPECT_EQ(OpenNamed(path, name, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
        // libFLAC finds out while reading the metadata, where both name the format "FLAC".
        EXPECT_EQ(error->localizedDescription(), "The file \u201Cnoise.flac\u201D is not a valid FLAC file.");
    }
}

// Blocks of 1024 frames give 3000 frames several frames for the corruption to hit; at least one
// corrupted input must end in an error, in both container forms.
TEST_F(FLACDecoderTest, SurvivesCorruptInput) {
    for (bool ogg : {false, true}) {
        SCOPED_TRACE(ogg ? "Ogg FLAC" : "FLAC");
        const Fixture fixture = Encode(ogg ? "small.oga" : "small.flac", 3000, 2, 16, ogg, kRate, "--blocksize=1024");
        const KMRAudioDecoderName name = ogg ? KMRAudioDecoderNameOggFLAC : KMRAudioDecoderNameFLAC;
        const corruption::Summary summary =
            corruption::Run(ReadFile(fixture.path),
                            [name](const std::vector<std::uint8_t> &bytes) { return DecodeCorrupted(name, bytes); });
        EXPECT_GT(summary.errors, 0u);
    }
}

} // namespace
