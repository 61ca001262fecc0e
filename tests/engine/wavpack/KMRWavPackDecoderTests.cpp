/*
 * Checks the WavPack decoder on files that the wavpack tool encodes from raw PCM. The tests cover
 * lossless integer audio moved to the top of 32-bit samples, float and hybrid-lossy streams
 * delivered as standard float, layouts from the channel mask or identities, exact seeking, a seek
 * failure that sticks, rejection of other data, and corrupted input. Encode writes the raw bytes
 * and runs the tool in a temporary directory. OpenWavPack opens the result through the normal
 * decoder choice and checks that the WavPack decoder was picked. Shifted builds the expected
 * samples from the source signal.
 */
#include "engine/decoding/wavpack/KMRWavPackDecoder.h"

#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

using namespace audio_fixtures;

namespace {

// A WavPack file made by the wavpack tool from raw PCM of the samples; `options` go to the tool.
foundation::URL Encode(const TemporaryDirectory &dir, const foundation::Data &pcm, const std::string &rawFormat,
                       const std::string &options, const std::string &name = "fixture") {
    // The raw file is named after the fixture, so each name in one directory gives a separate pair
    // of .raw and .wv files.
    dir.write(name + ".raw", pcm);
    const bool made = RunTool("wavpack -q -y --raw-pcm=" + rawFormat + " " + options + " " +
                              Quote(dir.pathFor(name + ".raw")) + " -o " + Quote(dir.pathFor(name + ".wv")));
    // EXPECT rather than ASSERT: the URL is returned even when the tool fails, and the caller's
    // open of the missing file fails instead.
    EXPECT_TRUE(made) << "wavpack failed";
    return dir.url(name + ".wv");
}

// A decoder chosen for the file, which must be the KMRWavPackDecoder.
std::shared_ptr<KMRAudioDecoder> OpenWavPack(const foundation::URL &url) {
    auto decoder = OpenDecoder(url);
    if (decoder) {
        // The decoder is chosen from the file rather than by name, so this cast checks that a .wv
        // file really reaches the WavPack decoder.
        EXPECT_NE(dynamic_cast<KMRWavPackDecoder *>(decoder.get()), nullptr);
    }
    return decoder;
}

// Expected decoded values: each sample is moved left by shift bits, as the decoder places a b-bit
// sample at the top of 32 bits. The shift is done on the unsigned value and then read back as
// signed; for example, 16-bit -1 shifted by 16 gives -65536. fromSample counts interleaved
// samples, so a seek to frame f starts at f * channels.
std::vector<double> Shifted(const std::vector<std::int32_t> &samples, int shift, std::size_t fromSample = 0) {
    std::vector<double> out;
    for (std::size_t i = fromSample; i < samples.size(); ++i)
        out.push_back(double(std::int32_t(std::uint32_t(samples[i]) << shift)));
    return out;
}

} // namespace

// Covers 16, 24 and 32 bits. Decoding must be lossless, each sample must sit in 4 bytes, and
// widths below 32 must be aligned high, so a b-bit sample arrives shifted up by 32 - b. The source
// format must report WavPack with b / 8 bytes per packet.
TEST(KMRWavPackDecoderTests, LosslessIntegerAudioArrivesAlignedHigh) {
    SKIP_WITHOUT_TOOL("wavpack");
    SKIP_WITHOUT_TOOL("wvunpack");
    struct Case {
        unsigned bits;
        unsigned channels;
        AudioFormatFlags flags;
    };
    const Case cases[] = {
        {16, 2, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh | kAudioFormatFlagIsNonInterleaved},
        {24, 1, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh | kAudioFormatFlagIsNonInterleaved},
        {32, 2, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        TemporaryDirectory dir;
        auto signal = Signal(30'000, c.channels, c.bits, TonesWithPeaks{c.bits});
        signal[0] = 1; // arrives as 1 << (32 - bits)
        const auto url = Encode(dir, RawPCM(signal, c.bits),
                                "48000," + std::to_string(c.bits) + "," + std::to_string(c.channels), "");
        auto decoder = OpenWavPack(url);
        ASSERT_TRUE(decoder);
        EXPECT_TRUE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), 30'000);
        const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
        EXPECT_EQ(asbd.mFormatFlags, c.flags);
        EXPECT_EQ(asbd.mBitsPerChannel, c.bits);
        // Four bytes per frame in a non-interleaved format: each buffer holds one channel, so a
        // frame there is a single 32-bit sample.
        EXPECT_EQ(asbd.mBytesPerFrame, 4u);
        EXPECT_EQ(asbd.mSampleRate, 48000);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, FourCC("WV  "));
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mBytesPerPacket, c.bits / 8);
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(),
                  c.channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo);
        // Fifteen properties in all; the sample count is keyed by the name of the WavPack call
        // that yields it.
        EXPECT_EQ(decoder->properties()->size(), 15u);
        EXPECT_EQ(decoder->properties()->at("WavpackGetNumSamples64").asInt64(), 30'000);

        const std::vector<double> decoded = DecodeAll(*decoder, 5000);
        ASSERT_FALSE(decoded.empty());
        // For example, 24 bits gives 1 << 8 = 256, 16 bits gives 65536, and 32 bits gives 1.
        EXPECT_EQ(decoded[0], double(std::uint64_t(1) << (32 - c.bits)));
        EXPECT_EQ(decoded, Shifted(signal, 32 - int(c.bits)));
        EXPECT_EQ(decoder->framePosition(), 30'000);
    }
}

// Float input must decode bit for bit. A hybrid file without its correction file is lossy, but it
// must equal wvunpack's output after the same conversion to float.
TEST(KMRWavPackDecoderTests, FloatAndHybridStreamsArriveAsFloat) {
    SKIP_WITHOUT_TOOL("wavpack");
    SKIP_WITHOUT_TOOL("wvunpack");
    TemporaryDirectory dir;
    const auto signal = Signal(20'000, 2, 16, TonesWithPeaks{5});

    // 32-bit float input: the library normalises it, and it arrives bit for bit.
    std::vector<std::uint8_t> floats;
    std::vector<double> expected;
    for (std::int32_t sample : signal) {
        // Each 16-bit sample over 32768 gives a float in [-1, 1). Its bits are written
        // little-endian as the raw 32f input, and the same float is the value expected back.
        const float value = float(sample) / 32768.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        PutLE(floats, bits, 4);
        expected.push_back(value);
    }
    auto floatDecoder = OpenWavPack(Encode(dir, foundation::Data(floats), "44100,32f,2", "", "float"));
    ASSERT_TRUE(floatDecoder);
    EXPECT_TRUE(floatDecoder->processingFormat()->isStandard());
    EXPECT_TRUE(floatDecoder->decodingIsLossless());
    EXPECT_EQ(DecodeAll(*floatDecoder), expected);

    // Hybrid without its correction file: lossy, and equal to what wvunpack makes of it.
    const auto hybrid = Encode(dir, RawPCM(signal, 16), "44100,16,2", "-b256", "hybrid");
    ASSERT_TRUE(
        RunTool("wvunpack -q -y --raw " + Quote(dir.pathFor("hybrid.wv")) + " -o " + Quote(dir.pathFor("hybrid.pcm"))));
    std::vector<double> reference;
    // wvunpack's 16-bit samples go through the same division by 32768, so exact equality is
    // expected.
    for (std::int32_t sample : ReadRawPCM(dir.read("hybrid.pcm"), 16))
        reference.push_back(double(float(sample) / 32768.0f));
    auto hybridDecoder = OpenWavPack(hybrid);
    ASSERT_TRUE(hybridDecoder);
    EXPECT_FALSE(hybridDecoder->decodingIsLossless());
    EXPECT_TRUE(hybridDecoder->processingFormat()->isStandard());
    EXPECT_EQ(DecodeAll(*hybridDecoder, 5000), reference);
}

// Checks layouts for several channel orders. Stereo must carry the stereo tag, and the others any
// layout with the right count. When the mask names only two speakers for three channels, the third
// channel must come out as Unknown.
TEST(KMRWavPackDecoderTests, ChannelLayoutsFollowTheMaskOrTheIdentities) {
    SKIP_WITHOUT_TOOL("wavpack");
    SKIP_WITHOUT_TOOL("wvunpack");
    struct Case {
        unsigned channels;
        std::string order;
        AudioChannelLayoutTag expected;          // 0: any layout of the channel count
        std::vector<AudioChannelLabel> labels{}; // empty: any
    };
    const Case cases[] = {
        {6, "--channel-order=FL,FR,FC,LFE,BL,BR", 0},
        {2, "--channel-order=FL,FR", kAudioChannelLayoutTag_Stereo},
        {3, "--channel-order=FL,FR,FC", 0},
        // A mask that names 2 speakers for 3 channels: the channel identities name all three.
        {3,
         "--channel-order=FL,FR,...",
         0,
         {kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Unknown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        TemporaryDirectory dir;
        const auto signal = Signal(3000, c.channels, 16, TonesWithPeaks{});
        auto decoder = OpenWavPack(Encode(dir, RawPCM(signal, 16), "44100,16," + std::to_string(c.channels), c.order));
        ASSERT_TRUE(decoder);
        const auto &layout = decoder->processingFormat()->channelLayout();
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->channelCount(), c.channels);
        // A tag of 0 or an empty label list means that part of the case is not checked.
        if (c.expected != 0) {
            EXPECT_EQ(layout->layoutTag(), c.expected);
        }
        if (!c.labels.empty()) {
            const auto expected = layoutWithChannelLabels(c.labels.data(), c.channels);
            ASSERT_TRUE(expected);
            EXPECT_TRUE(layout->isEqual(*expected));
        }
        // Whatever the layout, the samples decode unchanged: 16-bit values shifted up by 16.
        EXPECT_EQ(DecodeAll(*decoder), Shifted(signal, 16));
    }
}

// Seeks go forward and back, to the first two frames and to the last one. Each must land exactly
// and decode the rest of the file. The last seek leaves the decoder at the end, so a further
// decode returns zero frames.
TEST(KMRWavPackDecoderTests, SeeksLandOnTheRequestedFrame) {
    SKIP_WITHOUT_TOOL("wavpack");
    SKIP_WITHOUT_TOOL("wvunpack");
    TemporaryDirectory dir;
    const auto signal = Signal(100'000, 2, 16, TonesWithPeaks{9});
    auto decoder = OpenWavPack(Encode(dir, RawPCM(signal, 16), "44100,16,2", ""));
    ASSERT_TRUE(decoder);
    for (std::int64_t target : {77'777, 0, 1, 50'000, 99'999}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        // With two channels, frame target starts at interleaved sample target * 2, for example
        // 77777 * 2 = 155554.
        EXPECT_EQ(DecodeAll(*decoder, 3000), Shifted(signal, 16, std::size_t(target) * 2));
    }
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 64));
    EXPECT_EQ(buffer->frameLength(), 0u);
}

// By WavPack's own rule a context whose seek has failed is not to be used again: every decode and
// seek after it fails with the seek's error. A target that WavPack refuses before it moves (the end)
// leaves the decoder as it was.
TEST(KMRWavPackDecoderTests, NothingFollowsAFailedSeek) {
    SKIP_WITHOUT_TOOL("wavpack");
    TemporaryDirectory dir;
    const auto signal = Signal(100'000, 2, 16, TonesWithPeaks{9});
    // 100000 frames in blocks of 4000, so the file spans many blocks.
    const auto url = Encode(dir, RawPCM(signal, 16), "44100,16,2", "--blocksize=4000");
    // The wrapper passes the file's source through until failSeeks is set, which happens only
    // around the one seek meant to fail.
    auto source = std::make_shared<FailingSeekInputSource>(KMRInputSource::inputSourceForURL(url));
    auto decoder = KMRAudioDecoder::initWithInputSource(source, KMRAudioDecoderNameWavPack);
    ASSERT_TRUE(decoder && decoder->open());
    // Frame 100000 is one past the last frame. This seek is refused, and the following decode
    // still yields the whole file from frame 0.
    EXPECT_FALSE(decoder->seekToFrame(100'000));
    EXPECT_EQ(DecodeAll(*decoder, 3000), Shifted(signal, 16));

    source->failSeeks = true;
    foundation::NSErrorPtr failure;
    EXPECT_FALSE(decoder->seekToFrame(50'000, &failure));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::seekError));
    // Clearing the flag before the later calls shows that their failures come from the decoder's
    // stored state, not from the source.
    source->failSeeks = false;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
    for (int call = 0; call < 2; ++call) {
        foundation::NSErrorPtr again;
        EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 64, &again));
        EXPECT_EQ(again, failure);
        again.reset();
        EXPECT_FALSE(decoder->seekToFrame(0, &again));
        EXPECT_EQ(again, failure);
    }
}

// 4096 bytes of one repeated value: the content test says False and open fails with invalidFormat.
TEST(KMRWavPackDecoderTests, RejectsOtherData) {
    const std::vector<std::uint8_t> notWavPack(4096, 0x5A);
    auto source = KMRInputSource::inputSourceWithBytes(notWavPack.data(), std::int64_t(notWavPack.size()));
    ASSERT_TRUE(source->open());
    KMRTernaryTruthValue supported = KMRTernaryTruthValueUnknown;
    // A true return means the test could run; its verdict comes back through supported.
    ASSERT_TRUE(KMRWavPackDecoder::testInputSource(*source, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueFalse);

    // The name forces the WavPack decoder even though the content test said False, so the
    // rejection comes from open.
    auto decoder = KMRAudioDecoder::initWithInputSource(source, KMRAudioDecoderNameWavPack);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_FALSE(decoder->isOpen());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    EXPECT_TRUE(KMRAudioDecoder::handlesMIMEType("audio/x-wavpack"));
}

// Damaged copies of a small 8 kHz file, in blocks of 2000 frames, are decoded with the seek and
// read sizes given in the CorruptionRun options. At least one copy must end in an error.
TEST(KMRWavPackDecoderTests, SurvivesCorruptFiles) {
    SKIP_WITHOUT_TOOL("wavpack");
    SKIP_WITHOUT_TOOL("wvunpack");
    TemporaryDirectory dir;
    const auto url = Encode(dir, RawPCM(Signal(6000, 2, 16, TonesWithPeaks{}), 16), "8000,16,2", "--blocksize=2000");
    const foundation::Data fixture = dir.read("fixture.wv");
    // The URL's path is printed only to locate the fixture if the read comes back empty.
    ASSERT_FALSE(fixture.empty()) << url.path();
    const corruption::Summary summary = corruption::Run(fixture.vector(), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameWavPack, bytes, {CorruptionRun::Seek::toStartFrame, 2500, 1024});
    });
    EXPECT_GT(summary.errors, 0u);
}
