/*
 * Checks the decoder that packs DSD into 24-bit PCM frames (DoP). Each frame holds a marker byte,
 * alternating 0x05 and 0xFA, followed by two DSD bytes of one channel, so the output rate is the
 * DSD rate / 16. Plane reads one channel's non-interleaved 3-byte samples from a buffer, and
 * Expected builds the same bytes from the source packets, starting from a given marker. The tests
 * follow the marker alternation across calls and seeks for both bit orders, show an odd trailing
 * packet being dropped, and go through the accepted rates and the errors for another rate and for
 * non-DSD input.
 */
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/dsd/KMRDoPDecoder.h"
#include "tests/engine/dsd/DSDTestSupport.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace {

using namespace dsd_fixture;

// The 3-byte samples of one channel of a DoP buffer.
Bytes Plane(const avfaudio::AVAudioPCMBuffer &buffer, UInt32 channel) {
    // Each channel is its own buffer in the list, holding frameLength samples of 3 bytes.
    const auto *data = static_cast<const uint8_t *>(buffer.audioBufferList()->mBuffers[channel].mData);
    return Bytes(data, data + 3 * size_t(buffer.frameLength()));
}

// The DoP samples expected for packets [first, first + 2 × frames) of a channel, from a marker.
Bytes Expected(const Bytes &channel, size_t firstPacket, size_t frames, uint8_t marker) {
    Bytes out;
    for (size_t k = 0; k < frames; ++k) {
        // Frame k takes packets firstPacket + 2k and the one after it. For example, firstPacket 6,
        // two frames and marker 0xFA give FA p6 p7, then 05 p8 p9.
        out.insert(out.end(), {marker, channel[firstPacket + 2 * k], channel[firstPacket + 2 * k + 1]});
        marker = marker == 0x05 ? 0xFA : 0x05;
    }
    return out;
}

TEST(KMRDoPDecoderTests, MarkersAndByteOrderAcrossCallsAndSeeks) {
    const std::vector<Bytes> channels = {Pattern(1000, 0), Pattern(1000, 1)};
    for (bool fromDSF : {false, true}) {
        SCOPED_TRACE(fromDSF ? "DSF, least significant bit first" : "DSDIFF");
        // The DSF file stores the bytes reversed; the DoP output is the same either way.
        const Bytes file = fromDSF ? DSF({Reversed(channels[0]), Reversed(channels[1])}) : DSDIFF(channels);
        const auto decoder = KMRDoPDecoder::initWithInputSource(SourceFor(file));
        ASSERT_NE(decoder, nullptr);
        ASSERT_TRUE(decoder->open());
        const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
        EXPECT_EQ(asbd.mSampleRate, 176400);
        EXPECT_EQ(asbd.mFormatFlags, 0x2Eu);
        EXPECT_EQ(asbd.mBitsPerChannel, 24u);
        EXPECT_EQ(asbd.mBytesPerFrame, 3u);
        // The frame length is half of the 1,000 packets per channel, since each frame carries two.
        EXPECT_EQ(decoder->frameLength(), 500);

        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 64);
        // Three frames from packet 0 use markers 05, FA, 05 and packets 0 to 5.
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 3));
        for (UInt32 c = 0; c < 2; ++c)
            EXPECT_EQ(Plane(*buffer, c), Expected(channels[c], 0, 3, 0x05));
        // The next call goes on with 0xFA.
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 2));
        for (UInt32 c = 0; c < 2; ++c)
            EXPECT_EQ(Plane(*buffer, c), Expected(channels[c], 6, 2, 0xFA));
        // A seek keeps the alternation: five frames so far, so the next is 0xFA.
        ASSERT_TRUE(decoder->seekToFrame(100));
        EXPECT_EQ(decoder->framePosition(), 100);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 64));
        for (UInt32 c = 0; c < 2; ++c)
            EXPECT_EQ(Plane(*buffer, c), Expected(channels[c], 200, 64, 0xFA));
    }
}

TEST(KMRDoPDecoderTests, OddPacketCountLosesTheLastPacket) {
    const Bytes channel = Pattern(7, 3);
    const auto decoder = KMRDoPDecoder::initWithDecoder(
        std::make_shared<MemoryDSDDecoder>(MemoryDSDDecoder::DSDFormat(2822400, 1, true), channel));
    ASSERT_TRUE(decoder->open());
    // Seven packets make three two-packet frames; the seventh, with no partner, is never output.
    EXPECT_EQ(decoder->frameLength(), 3);
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 10);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 10));
    EXPECT_EQ(Plane(*buffer, 0), Expected(channel, 0, 3, 0x05));
    // The stream is already exhausted, so this decode gives zero frames rather than the lone
    // packet.
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 10));
    EXPECT_EQ(buffer->frameLength(), 0u);
}

TEST(KMRDoPDecoderTests, AcceptedRatesAndErrors) {
    // Three of the five rates only DSDIFF can carry.
    for (uint32_t rate : {2822400u, 5644800u, 6144000u, 11289600u, 12288000u}) {
        SCOPED_TRACE(rate);
        DSDIFFOptions o;
        o.sampleRate = rate;
        const auto decoder = KMRDoPDecoder::initWithInputSource(SourceFor(DSDIFF({Pattern(64, 0), Pattern(64, 1)}, o)));
        foundation::NSErrorPtr error;
        ASSERT_TRUE(decoder->open(&error)) << error->description();
        // Two 8-bit packets per frame make the PCM rate the DSD rate / 16, for example 2,822,400 /
        // 16 = 176,400.
        EXPECT_EQ(decoder->processingFormat()->sampleRate(), rate / 16.0);
    }

    DSDIFFOptions o;
    // 8,467,200 Hz is not in the accepted list and is refused with code 1 in the generic audio
    // decoder domain, not the DSD decoder domain that the DSD-to-PCM decoder uses.
    o.sampleRate = 8467200;
    oslog::CaptureSink logs;
    auto decoder = KMRDoPDecoder::initWithInputSource(SourceFor(DSDIFF({Pattern(64, 0)}, o)));
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->open(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedRecoverySuggestion(), "The sample rate is not supported for DSD over PCM.");
    EXPECT_TRUE(logs.contains(oslog::Level::error, "Unsupported DSD sample rate for DoP: 8.4672e+06"));

    auto pcm = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 1);
    // A memory decoder in mono 44,100 Hz PCM format is refused as not DSD.
    decoder = KMRDoPDecoder::initWithDecoder(std::make_shared<MemoryDSDDecoder>(pcm, Bytes(16)));
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The file is not a DSD file.");
    EXPECT_EQ(error->localizedRecoverySuggestion(), "DSD over PCM requires DSD audio input.");
}

} // namespace
