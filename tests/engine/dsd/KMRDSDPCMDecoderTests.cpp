/*
 * Checks the DSD-to-PCM decoder against the double-precision reference filter. Samples from an
 * MSB-first DSDIFF file and an LSB-first DSF file of the same bits must match the reference and
 * each other, whatever chunk size the caller decodes in, and the default gain must scale them.
 * DecodePCM drains an opened decoder into one vector per channel until a decode yields zero
 * frames, and OpenedPCM wraps an in-memory file in a source and opens it. Further tests cover the
 * steady output of the idle byte pattern, filter history kept across a seek, and the errors and
 * log lines for an unsupported rate and non-DSD input.
 */
#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"
#include "tests/engine/dsd/DSDTestSupport.h"
#include "tests/engine/dsd/ReferenceFilter.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace {

using namespace dsd_fixture;

using Planes = std::vector<std::vector<float>>;

// One buffer of `chunk` frames is reused for every call and its planes are appended after each
// one. A zero-length decode marks the end of the stream; a failed decode records a test failure
// and returns what was gathered so far.
Planes DecodePCM(KMRPCMDecoding &decoder, avfaudio::AVAudioFrameCount chunk) {
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder.processingFormat(), chunk);
    Planes out(decoder.processingFormat()->channelCount());
    for (;;) {
        foundation::NSErrorPtr error;
        if (!decoder.decodeIntoBuffer(*buffer, chunk, &error)) {
            ADD_FAILURE() << "decoding failed: " << error->description();
            break;
        }
        if (buffer->frameLength() == 0)
            break;
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), buffer->floatChannelData()[c],
                          buffer->floatChannelData()[c] + buffer->frameLength());
    }
    return out;
}

// Uses EXPECT because gtest's fatal ASSERT macros only work in functions returning void, so a
// failed open is reported and the caller still gets the decoder.
std::shared_ptr<KMRDSDPCMDecoder> OpenedPCM(const Bytes &file) {
    auto decoder = KMRDSDPCMDecoder::initWithInputSource(SourceFor(file));
    EXPECT_NE(decoder, nullptr);
    foundation::NSErrorPtr error;
    EXPECT_TRUE(decoder->open(&error)) << (error ? error->description() : "");
    return decoder;
}

TEST(KMRDSDPCMDecoderTests, MatchesTheDirectFilterAtBothBitOrders) {
    const std::vector<Bytes> channels = {Pattern(20000, 0), Pattern(20000, 1)};
    const auto msb = OpenedPCM(DSDIFF(channels));
    // One PCM frame per DSD byte: 20,000 bytes per channel give 20,000 frames.
    EXPECT_EQ(msb->frameLength(), 20000);
    // 1.9952624 is 10^(6/20), a +6 dB default gain, which the description prints rounded to two
    // decimals as 2.00.
    EXPECT_FLOAT_EQ(msb->linearGain(), 1.9952624f);
    EXPECT_NE(msb->description().find("_linearGain = 2.00"), std::string::npos);
    EXPECT_EQ(msb->processingFormat()->sampleRate(), 352800);
    EXPECT_TRUE(msb->processingFormat()->isStandard());
    // Unity gain makes the output directly comparable with ReferenceDSDToPCM, whose default gain
    // is 1.
    msb->setLinearGain(1.0f);
    // 40,000 frames asked at once are served in passes of at most 16,384 packets.
    const Planes fromMSB = DecodePCM(*msb, 40000);
    ASSERT_EQ(fromMSB[0].size(), 20000u);
    for (size_t c = 0; c < 2; ++c) {
        const std::vector<double> reference = ReferenceDSDToPCM(channels[c]);
        // Reference output i is the response ending at byte i + 11, so it lines up with decoder
        // frame i + 11. Frames 0 to 10, whose 96-tap window reaches before the first byte, are not
        // checked. The 2e-6 tolerance allows for float output against double arithmetic.
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(fromMSB[c][i + 11], reference[i], 2e-6) << "channel " << c << " frame " << i + 11;
    }

    // The same bytes least significant bit first (DSF, 1 bit per sample): identical samples.
    const auto lsb = OpenedPCM(DSF({Reversed(channels[0]), Reversed(channels[1])}));
    EXPECT_EQ(lsb->processingFormat()->streamDescription()->mFormatFlags & kAudioFormatFlagIsBigEndian, 0u);
    lsb->setLinearGain(1.0f);
    // A chunk of 777 frames, unlike the 40,000 above, also checks that chunk boundaries leave the
    // samples unchanged.
    EXPECT_EQ(DecodePCM(*lsb, 777), fromMSB);

    // The default gain scales the filter's output.
    const auto gained = OpenedPCM(DSDIFF(channels));
    const Planes scaled = DecodePCM(*gained, 4096);
    // At default gain, frame 5000 of channel 1 must equal the unity-gain sample times 1.9952624.
    EXPECT_NEAR(scaled[1][5000], fromMSB[1][5000] * 1.9952624f, 1e-6);
}

TEST(KMRDSDPCMDecoderTests, IdleSilenceSeeksAndFrameCounts) {
    // Only the idle pattern: once the filter has seen nothing else, a constant close to 0.
    const auto idle = OpenedPCM(DSDIFF({Bytes(1000, 0x69)}));
    const Planes silence = DecodePCM(*idle, 300);
    ASSERT_EQ(silence[0].size(), 1000u);
    // From frame 11 on, every window covers only 0x69 bytes, so each output is the same sum; the
    // earlier frames hold the start-up transient.
    for (size_t i = 11; i < silence[0].size(); ++i)
        ASSERT_EQ(silence[0][i], silence[0][11]) << i;
    EXPECT_NEAR(silence[0][11], 0.0, 0.01);

    // After a seek the filter keeps its history: the first samples after it are those of the bytes
    // decoded before followed by the bytes from the target on.
    const Bytes bytes = Pattern(3000, 2);
    const auto decoder = OpenedPCM(DSDIFF({bytes}));
    decoder->setLinearGain(1.0f);
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 500);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 500));
    ASSERT_TRUE(decoder->seekToFrame(2000));
    EXPECT_EQ(decoder->framePosition(), 2000);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 20));
    // The 20 frames after the seek continue a stream of 500 bytes decoded before it and then bytes
    // 2000 onward. Frame i therefore matches reference[500 + i - 11] of this joined input, which
    // would not hold if the seek cleared the filter history.
    Bytes joined(bytes.begin(), bytes.begin() + 500);
    joined.insert(joined.end(), bytes.begin() + 2000, bytes.begin() + 2020);
    const std::vector<double> reference = ReferenceDSDToPCM(joined);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_NEAR(buffer->floatChannelData()[0][i], reference[500 + i - 11], 2e-6);
}

TEST(KMRDSDPCMDecoderTests, RefusesOtherRatesAndNonDSDInput) {
    DSFOptions o;
    // 5,644,800 Hz is refused by this decoder, while the DoP decoder tests accept it.
    o.sampleRate = 5644800;
    // Captures log output so the error line, with the rate printed in exponent form, can be
    // checked.
    oslog::CaptureSink logs;
    auto decoder = KMRDSDPCMDecoder::initWithInputSource(SourceFor(DSF({Pattern(64, 0), Pattern(64, 1)}, o)));
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->open(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRDSDDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The format of the file is not supported.");
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The sample rate is not supported for DSD to PCM conversion.");
    EXPECT_TRUE(logs.contains(oslog::Level::error, "Unsupported DSD sample rate for PCM conversion: 5.6448e+06"));
    EXPECT_FALSE(decoder->isOpen());

    auto pcm = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
    // A memory decoder with 44,100 Hz PCM format gets the not-DSD message under the same domain
    // and code as the rate error.
    decoder = KMRDSDPCMDecoder::initWithDecoder(std::make_shared<MemoryDSDDecoder>(pcm, Bytes(16)));
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_EQ(error->domain(), KMRDSDDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The file is not a DSD file.");
    EXPECT_EQ(error->localizedRecoverySuggestion(), "DSD to PCM conversion requires DSD audio input.");

    // With a URL the description names the file.
    const TemporaryFile file(DSF({Pattern(64, 0), Pattern(64, 1)}, o), "high rate.dsf");
    // Opening by URL makes the description quote the file name, spaces included, in curly quotes.
    decoder = KMRDSDPCMDecoder::initWithURL(file.url());
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_EQ(error->localizedDescription(), "The format of the file \u201Chigh rate.dsf\u201D is not supported.");
}

} // namespace
