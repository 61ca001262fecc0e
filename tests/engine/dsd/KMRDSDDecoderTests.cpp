/*
 * Tests the DSD decoders on DSF and DSDIFF files built in memory with the writers. Some files are
 * written to temporary files so they can be opened by URL. The tests cover choosing a decoder by
 * extension, content or name; packet contents, seeks and processing formats; rejected headers with
 * their error codes and log lines; sizes bounded against damaged counts; streams longer than 2^32
 * packets; truncated data; agreement with ffmpeg's demuxers; and buffers whose capacity is not a
 * whole number of packets.
 */
#include "tests/engine/dsd/DSDTestSupport.h"
#include "tests/support/CommandOutput.h"

#include "engine/decoding/KMRAudioDecoder.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

namespace {

using namespace dsd_fixture;

std::vector<Bytes> StereoBytes(size_t perChannel) {
    return {Pattern(perChannel, 0), Pattern(perChannel, 1)};
}

// Returns null only when no decoder is chosen. A failed open is reported as a test failure, but
// the decoder is still returned.
std::shared_ptr<KMRDSDDecoder> Opened(const Bytes &file) {
    auto decoder = KMRDSDDecoder::initWithInputSource(SourceFor(file));
    if (!decoder)
        return nullptr;
    foundation::NSErrorPtr error;
    EXPECT_TRUE(decoder->open(&error)) << (error ? error->description() : "");
    return decoder;
}

TEST(KMRDSDDecoderTests, RegistryAndSelection) {
    EXPECT_EQ(KMRDSDDecoder::supportedPathExtensions(), (std::set<std::string>{"dff", "dsf"}));
    EXPECT_TRUE(KMRDSDDecoder::handlesPathsWithExtension("DSF"));
    EXPECT_TRUE(KMRDSDDecoder::handlesMIMEType("audio/dsdiff"));
    // The general audio decoder does not take DSF files; only the DSD decoder does.
    EXPECT_FALSE(KMRAudioDecoder::handlesPathsWithExtension("dsf"));

    // A DSF file named .dff: the DSDIFF decoder scores 20 for the extension, the DSF decoder 75 for
    // its content.
    const TemporaryFile file(DSF(StereoBytes(100)), "misnamed.dff");
    const auto decoder = KMRDSDDecoder::initWithURL(file.url());
    ASSERT_NE(decoder, nullptr);
    EXPECT_NE(dynamic_cast<KMRDSFDecoder *>(decoder.get()), nullptr);
    ASSERT_TRUE(decoder->open());
    // 100 bytes per channel make 100 packets, one byte per channel each.
    EXPECT_EQ(decoder->packetCount(), 100);

    // Without content detection the extension alone decides.
    const auto byExtension = KMRDSDDecoder::initWithURL(file.url(), false, std::nullopt);
    EXPECT_NE(dynamic_cast<KMRDSDIFFDecoder *>(byExtension.get()), nullptr);

    // By name: the constant itself, not equal text.
    EXPECT_NE(KMRDSDDecoder::initWithURL(file.url(), KMRDSDDecoderNameDSF), nullptr);
    const std::string sameText = KMRDSDDecoderNameDSF;
    foundation::NSErrorPtr error;
    // The name is matched by pointer identity, so a copy of the same text is refused with error
    // code 0 in the DSD decoder domain.
    EXPECT_EQ(KMRDSDDecoder::initWithURL(file.url(), sameText.c_str(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRDSDDecoderErrorDomain);
    EXPECT_EQ(error->code(), 0);
}

TEST(KMRDSDIFFDecoderTests, PacketsSeeksAndFormat) {
    // 1,000 sound bytes of a stereo file: 500 packets.
    const std::vector<Bytes> channels = StereoBytes(500);
    const auto decoder = Opened(DSDIFF(channels));
    ASSERT_NE(dynamic_cast<KMRDSDIFFDecoder *>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->packetCount(), 500);
    const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
    EXPECT_EQ(asbd.mFormatID, FourCC("DSD "));
    EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsBigEndian);
    EXPECT_EQ(asbd.mBytesPerPacket, 2u);
    EXPECT_EQ(asbd.mFramesPerPacket, 8u);
    EXPECT_EQ(asbd.mSampleRate, 2822400);
    ASSERT_NE(decoder->processingFormat()->channelLayout(), nullptr);
    EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), 0x650002u);

    // 97 does not divide 500: five full requests give 485 packets, and the sixth gets the
    // remaining 15.
    EXPECT_EQ(DecodePackets(*decoder, 97), Interleave(channels));
    EXPECT_EQ(decoder->packetPosition(), 500);
    // The seeks are out of order and cover the middle, the start and the last packet; each one
    // must decode exactly the tail from that packet on.
    for (int64_t packet : {int64_t(123), int64_t(0), int64_t(499)}) {
        ASSERT_TRUE(decoder->seekToPacket(packet));
        EXPECT_EQ(DecodePackets(*decoder, 64), Interleave(channels, size_t(packet)));
    }
    // At the end: nothing, and YES.
    ASSERT_TRUE(decoder->seekToPacket(500));
    EXPECT_TRUE(DecodePackets(*decoder).empty());
}

TEST(KMRDSDIFFDecoderTests, ChannelCountsAndChunks) {
    const struct {
        const char *name;
        Bytes file;
        bool opens;
    } cases[] = {
        {"no channels",
         [] {
             DSDIFFOptions o;
             o.channelIDs = {};
             // With one channel the default identifier is "C100", which is what the search below
             // finds.
             Bytes f = DSDIFF({Pattern(16, 0)}, o);
             // A 'CHNL' chunk that declares 0 channels and no identifiers.
             const Bytes chnl = CHNL({"C100"});
             // After the 4-byte identifier and the 8-byte size, bytes 12 and 13 of the chunk are
             // its big-endian 16-bit channel count; only that count is patched, and the identifier
             // stays.
             const auto at = std::search(f.begin(), f.end(), chnl.begin(), chnl.end());
             *(at + 12) = 0, *(at + 13) = 0;
             return f;
         }(),
         false},
        {"9 channels", DSDIFF(std::vector<Bytes>(9, Pattern(16, 0))), false},
        {"65535 channels",
         [] {
             Bytes f = DSDIFF({Pattern(16, 0)});
             const Bytes chnl = CHNL({"C100"});
             const auto at = std::search(f.begin(), f.end(), chnl.begin(), chnl.end());
             *(at + 12) = 0xFF, *(at + 13) = 0xFF;
             return f;
         }(),
         false},
        {"8 channels", DSDIFF(std::vector<Bytes>(8, Pattern(16, 0))), true},
        {"no CHNL",
         [] {
             DSDIFFOptions o;
             o.includeCHNL = false;
             return DSDIFF(StereoBytes(16), o);
         }(),
         false},
        {"no sound data",
         [] {
             DSDIFFOptions o;
             o.includeSound = false;
             return DSDIFF(StereoBytes(16), o);
         }(),
         false},
        {"version 0x01050001",
         [] {
             DSDIFFOptions o;
             o.formatVersion = 0x01050001;
             return DSDIFF(StereoBytes(16), o);
         }(),
         true},
        {"unknown chunks",
         [] {
             DSDIFFOptions o;
             // Odd-sized unknown chunks in 'PROP', and in the form an odd 'COMT' chunk. The
             // even-length compression name "four" also takes the padded branch in `DSDIFF`.
             o.extraPropChunks =
                 Concat({Chunk("ABSS", {0, 1, 2, 3, 0, 0, 0, 9}), Chunk("LSCO", {0, 5}), Chunk("ZZZZ", {1, 2, 3})});
             o.extraFormChunks = Chunk("COMT", Bytes(7, 'c'));
             o.compressionName = "four";
             return DSDIFF(StereoBytes(16), o);
         }(),
         true},
        {"illegal chunk ID",
         [] {
             Bytes f = DSDIFF(StereoBytes(16));
             // 'FRM8' takes 4 identifier bytes, 8 size bytes and 4 form-type bytes, so byte 16 is
             // the first byte of the 'FVER' identifier.
             f[16] = ' '; // the first local chunk's identifier
             return f;
         }(),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = KMRDSDDecoder::initWithInputSource(SourceFor(c.file), KMRDSDDecoderNameDSDIFF);
        ASSERT_NE(decoder, nullptr);
        foundation::NSErrorPtr error;
        // Every refused file fails with code 1 and the same message, whatever the cause.
        EXPECT_EQ(decoder->open(&error), c.opens);
        if (!c.opens) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->domain(), KMRDSDDecoderErrorDomain);
            EXPECT_EQ(error->code(), 1);
            EXPECT_EQ(error->localizedDescription(), "The file is not a valid DSD Interchange file.");
        }
    }

    // Channel identifiers other than the stereo and 5- and 6-channel sets give a layout of labels.
    DSDIFFOptions o;
    // Identifiers outside the known sets give a layout that lists one label per channel.
    o.channelIDs = {"MLFT", "MRGT"};
    const auto decoder = Opened(DSDIFF(StereoBytes(8), o));
    ASSERT_NE(decoder->processingFormat()->channelLayout(), nullptr);
    const AudioChannelLayout *layout = decoder->processingFormat()->channelLayout()->layout();
    ASSERT_EQ(layout->mNumberChannelDescriptions, 2u);
    EXPECT_EQ(layout->mChannelDescriptions[0].mChannelLabel, 10u);
    EXPECT_EQ(layout->mChannelDescriptions[1].mChannelLabel, 11u);
}

// A chunk of odd size is followed by a pad byte that its size does not count: the chunks after it
// are found, and the sound data plays whole.
TEST(KMRDSDIFFDecoderTests, ChunksAfterAnOddSizedChunkPlayWhole) {
    // An ID3v2 tag of 15 bytes: its header and one byte of padding.
    const Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0};
    const struct {
        const char *name;
        size_t channels;
        Bytes propChunks;
        Bytes formChunks;
    } cases[] = {
        {"an odd 'COMT' chunk", 2, {}, Chunk("COMT", Bytes(9, 'c'))},
        {"an odd 'ID3 ' chunk", 2, {}, Chunk("ID3 ", id3)},
        {"both, and an odd chunk last in 'PROP'", 2, Chunk("ZZZZ", {1, 2, 3}),
         Concat({Chunk("ID3 ", id3), Chunk("COMT", {1, 0, 2, 0, 3})})},
        {"odd sound data last in the file", 1, {}, Chunk("COMT", {7})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> channels;
        // 3,001 bytes per channel: the stereo sound data is 6,002 bytes and even, while the
        // one-channel case gives 3,001 bytes, which is odd and padded.
        for (size_t channel = 0; channel < c.channels; ++channel)
            channels.push_back(Pattern(3001, uint32_t(channel)));
        DSDIFFOptions o;
        o.extraPropChunks = c.propChunks;
        o.extraFormChunks = c.formChunks;
        // Opened by URL from disk, so these reads go through a file rather than memory.
        const TemporaryFile onDisk(DSDIFF(channels, o), "odd.dff");
        const auto decoder = KMRDSDDecoder::initWithURL(onDisk.url(), KMRDSDDecoderNameDSDIFF);
        ASSERT_NE(decoder, nullptr);
        foundation::NSErrorPtr error;
        ASSERT_TRUE(decoder->open(&error)) << (error ? error->description() : "");
        EXPECT_EQ(decoder->packetCount(), 3001);
        // Requests of 1,000 packets read 3,001 packets as three full requests and a final one of a
        // single packet.
        EXPECT_EQ(DecodePackets(*decoder, 1000), Interleave(channels));
    }
}

TEST(KMRDSFDecoderTests, PacketsSeeksAndFormat) {
    // Three block groups, the last one padded.
    const std::vector<Bytes> channels = StereoBytes(4096 * 2 + 1000);
    // The bit order follows bits per sample: 8 sets the big-endian flag, 1 leaves the flags at 0.
    for (uint32_t bits : {1u, 8u}) {
        SCOPED_TRACE(bits);
        DSFOptions o;
        o.bitsPerSample = bits;
        const auto decoder = Opened(DSF(channels, o));
        ASSERT_NE(dynamic_cast<KMRDSFDecoder *>(decoder.get()), nullptr);
        // 9,192 packets fill three block groups: 4,096, then 4,096, then 1,000 followed by 3,096
        // bytes of zero padding per channel. The default sample count of 73,536 is 9,192 × 8.
        EXPECT_EQ(decoder->packetCount(), 4096 * 2 + 1000);
        EXPECT_EQ(decoder->processingFormat()->streamDescription()->mFormatFlags,
                  bits == 8 ? kAudioFormatFlagIsBigEndian : 0);
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), 0x650002u);
        EXPECT_EQ(DecodePackets(*decoder, 1500), Interleave(channels));
        // Packet 5000 lies inside the second group, 4096 is the start of a group, and 9191 is the
        // last real packet, which lies before the padding.
        for (int64_t packet : {int64_t(5000), int64_t(0), int64_t(4096), int64_t(9191)}) {
            ASSERT_TRUE(decoder->seekToPacket(packet));
            EXPECT_EQ(decoder->packetPosition(), packet);
            EXPECT_EQ(DecodePackets(*decoder, 3000), Interleave(channels, size_t(packet)));
        }
    }
}

TEST(KMRDSFDecoderTests, HeaderChecks) {
    const struct {
        const char *name;
        void (*change)(DSFOptions &o);
        const char *logged;
    } cases[] = {
        {"11,289,600 Hz", [](DSFOptions &o) { o.sampleRate = 11289600; }, "Unexpected sample rate in 'fmt ': 11289600"},
        {"channel type 0", [](DSFOptions &o) { o.channelType = 0; }, "Unexpected channel type in 'fmt ': 0"},
        {"channel type 8", [](DSFOptions &o) { o.channelType = 8; }, "Unexpected channel type in 'fmt ': 8"},
        {"channel count 0", [](DSFOptions &o) { o.channelCount = 0; }, "Unexpected channel count in 'fmt ': 0"},
        {"channel count 7", [](DSFOptions &o) { o.channelCount = 7; }, "Unexpected channel count in 'fmt ': 7"},
        {"block size 2048", [](DSFOptions &o) { o.blockSize = 2048; },
         "Unexpected block size per channel in 'fmt ': 2048"},
        {"reserved", [](DSFOptions &o) { o.reserved = 1; }, "Unexpected non-zero value for reserved in 'fmt ': 1"},
        {"'DSD ' size", [](DSFOptions &o) { o.dsdChunkSize = 29; }, "Unexpected 'DSD ' chunk size: 29"},
        {"bits per sample 2", [](DSFOptions &o) { o.bitsPerSample = 2; }, "Unexpected bits per sample in 'fmt ': 2"},
        {"channel type and count disagree", [](DSFOptions &o) { o.channelType = 7; }, "does not fit channel count"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DSFOptions o;
        // Each case changes exactly one field of an otherwise valid header.
        c.change(o);
        // The sink is created before the decoder, so that the log line from `open` is captured.
        oslog::CaptureSink logs;
        auto decoder = KMRDSDDecoder::initWithInputSource(SourceFor(DSF(StereoBytes(64), o)), KMRDSDDecoderNameDSF);
        foundation::NSErrorPtr error;
        EXPECT_FALSE(decoder->open(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 1);
        EXPECT_EQ(error->localizedDescription(), "The file is not a valid DSD Stream file.");
        EXPECT_TRUE(logs.contains(oslog::Level::error, c.logged));
    }

    // A file cut inside a block group fails that group's decode with decodingError.
    Bytes cut = DSF(StereoBytes(4096 * 2));
    // Two groups of 4,096 stereo bytes, less the last 100 bytes: only the second group is short.
    cut.resize(cut.size() - 100);
    const auto decoder = Opened(cut);
    auto buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(decoder->processingFormat(), 8192, 2);
    // The first group is complete, so the first 4,096 packets decode.
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 4096));
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 4096, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRDSDDecoderErrorDomain);
    EXPECT_EQ(error->code(), 4);
    // A failed group read leaves the position at the start of that group.
    EXPECT_EQ(decoder->packetPosition(), 4096);
}

// A damaged sample count is bounded by the whole block groups of the data chunk: the length is
// not taken for up to 2^61 packets, and what the chunk holds still decodes.
TEST(KMRDSFDecoderTests, ASampleCountBeyondTheDataChunkIsBoundedByIt) {
    const std::vector<Bytes> channels = StereoBytes(4096 * 2 + 1000);
    // The three counts are every bit set, 2^40, and one packet more than the data chunk holds
    // (98,304 samples + 8).
    for (const uint64_t sampleCount : {~uint64_t{0}, uint64_t{1} << 40, uint64_t{4096 * 3 * 8 + 8}}) {
        SCOPED_TRACE(sampleCount);
        DSFOptions o;
        o.sampleCount = sampleCount;
        oslog::CaptureSink logs;
        const auto decoder = Opened(DSF(channels, o));
        ASSERT_NE(decoder, nullptr);
        // Three block groups hold 12,288 packets, or 98,304 samples at 8 samples per packet.
        EXPECT_EQ(decoder->packetCount(), 4096 * 3);
        EXPECT_TRUE(logs.contains(oslog::Level::error, "exceeds the 98304 samples of the 'data' chunk"));
        Bytes expected = Interleave(channels);
        // The padding of the last group counts as packets, so the expected bytes are the 18,384
        // real interleaved bytes followed by zeros, up to 24,576 bytes.
        expected.resize(4096 * 3 * 2);
        EXPECT_EQ(DecodePackets(*decoder, 5000), expected);
    }
}

// Streams of more than 2^32 packets: what is left is counted in 64 bits, so a request is served
// in full instead of being cut to the low 32 bits of the remainder.
TEST(KMRDSDDecoderTests, LongStreamsAreNotCutShort) {
    // 2^32 + 100 packets, so the packet count does not fit in 32 bits.
    const uint64_t packets = (uint64_t{1} << 32) + 100;
    const std::vector<Bytes> channels = StereoBytes(8192);

    DSFOptions dsf;
    dsf.sampleCount = packets * 8;
    // The data chunk's size, which bounds the sample count, is declared as the stream needs too.
    Bytes dsfBytes = DSF(channels, dsf);
    // The data size is 12 header bytes plus the packets rounded up to whole groups of 4,096, times
    // two channels. The file itself still holds only 8,192 bytes per channel.
    const uint64_t dataSize = 12 + (packets + 4095) / 4096 * 4096 * channels.size();
    // The header is 28 bytes for 'DSD ' and 52 for 'fmt ', followed by the 4-byte 'data'
    // identifier, so the data chunk's little-endian size begins at byte 84.
    for (int i = 0; i < 8; ++i)
        dsfBytes[size_t(84 + i)] = uint8_t(dataSize >> (8 * i));
    const TemporaryFile dsfFile(dsfBytes, "long.dsf");
    DSDIFFOptions dff;
    // Two bytes per stereo packet.
    dff.soundSizeOverride = packets * 2;
    // The form's size stays that of the bytes written, which the sound chunk then overruns:
    // declare it as the sound chunk needs.
    Bytes dffBytes = DSDIFF(channels, dff);
    // The form size is the bytes written minus the 12-byte 'FRM8' header, with the sound chunk's
    // declared size in place of the 16,384 sound bytes actually written. It is stored big-endian
    // from byte 4.
    const uint64_t formSize = dffBytes.size() - 12 + packets * 2 - channels[0].size() * 2;
    for (int i = 0; i < 8; ++i)
        dffBytes[size_t(4 + i)] = uint8_t(formSize >> (8 * (7 - i)));
    const TemporaryFile dffFile(dffBytes, "long.dff");

    for (const TemporaryFile *file : {&dsfFile, &dffFile}) {
        SCOPED_TRACE(file->path().string());
        const auto decoder = KMRDSDDecoder::initWithURL(file->url());
        ASSERT_NE(decoder, nullptr);
        foundation::NSErrorPtr error;
        ASSERT_TRUE(decoder->open(&error)) << error->description();
        EXPECT_EQ(decoder->packetCount(), int64_t(packets));
        auto buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(decoder->processingFormat(), 4096, 2);
        // Only the first 4,096 packets are read, and those lie within the bytes the file really
        // holds.
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 4096));
        EXPECT_EQ(buffer->packetCount(), 4096u);
        const Bytes expected = Interleave(channels);
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(buffer->data()), static_cast<uint8_t *>(buffer->data()) + 8192),
                  Bytes(expected.begin(), expected.begin() + 8192));
    }
}

TEST(KMRDSDIFFDecoderTests, CutShortFileFailsOnlyWhereDataIsMissing) {
    const std::vector<Bytes> channels = StereoBytes(5000);
    Bytes file = DSDIFF(channels);
    // The sound chunk is last, so cutting 1,000 bytes removes the last 500 stereo packets.
    file.resize(file.size() - 1000);
    const TemporaryFile onDisk(file, "cut.dff");
    const auto decoder = KMRDSDDecoder::initWithURL(onDisk.url());
    ASSERT_TRUE(decoder->open());
    auto buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(decoder->processingFormat(), 4000, 2);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 4000));
    EXPECT_EQ(buffer->packetCount(), 4000u);
    oslog::CaptureSink logs;
    foundation::NSErrorPtr error;
    // 1,000 packets remain by the declared size, which asks for 2,000 bytes, and only 1,000 are
    // there. The read fails with code 1, leaves the buffer empty and leaves the position at 4,000.
    EXPECT_FALSE(decoder->decodeIntoBuffer(*buffer, 4000, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(buffer->packetCount(), 0u);
    EXPECT_EQ(decoder->packetPosition(), 4000);
    EXPECT_TRUE(logs.contains(oslog::Level::error, "Missing audio data: requested 2000 bytes, got 1000"));
}

// FFmpeg as a container check: the raw packet bytes of its demuxers against ours.
TEST(KMRDSDDecoderTests, PacketsMatchFFmpegDemuxers) {
    // The test is skipped when the tool is not available.
    SKIP_WITHOUT_TOOL("ffmpeg");
    const std::vector<Bytes> channels = StereoBytes(4096 * 2);
    // Copies the first file's audio streams without decoding, as raw data on standard output.
    auto ffmpegData = [](const TemporaryFile &file) {
        return test_support::CommandOutput("ffmpeg -v error -i " + test_support::ShellQuote(file.path()) +
                                           " -map 0:a -c:a copy -f data -");
    };

    const TemporaryFile dff(DSDIFF(channels), "a.dff");
    auto decoder = KMRDSDDecoder::initWithURL(dff.url());
    ASSERT_TRUE(decoder->open());
    const auto dffReference = ffmpegData(dff);
    ASSERT_TRUE(dffReference.has_value());
    // DSDIFF stores packets interleaved, so ffmpeg's bytes must equal ours unchanged.
    EXPECT_EQ(*dffReference, DecodePackets(*decoder));

    // DSF packets are block groups as stored: the planar layout of our interleaved packets.
    const TemporaryFile dsf(DSF(channels), "a.dsf");
    decoder = KMRDSDDecoder::initWithURL(dsf.url());
    ASSERT_TRUE(decoder->open());
    const Bytes interleaved = DecodePackets(*decoder);
    Bytes planar;
    // Each group of 8,192 interleaved bytes becomes 4,096 bytes of channel 0 and then 4,096 of
    // channel 1. Channel c's byte i is at group * 8192 + i * 2 + c.
    for (size_t group = 0; group < interleaved.size() / 8192; ++group)
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < 4096; ++i)
                planar.push_back(interleaved[group * 8192 + i * 2 + c]);
    const auto dsfReference = ffmpegData(dsf);
    ASSERT_TRUE(dsfReference.has_value());
    EXPECT_EQ(*dsfReference, planar);
}

} // namespace

namespace {

// A caller's buffer whose byte capacity is not a whole number of packets: each read takes whole
// packets only, so the channels stay in order across calls.
TEST(KMRDSDIFFDecoderTests, PartialPacketCapacityKeepsChannelsInOrder) {
    const std::vector<Bytes> channels{Pattern(60, 0), Pattern(60, 1), Pattern(60, 2)};
    const auto decoder = Opened(DSDIFF(channels));
    ASSERT_NE(decoder, nullptr);
    // Three channels make 3-byte packets, and this buffer's byte capacity leaves a remainder of 2
    // when divided by 3, as the next line asserts.
    auto buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(decoder->processingFormat(), 10, 2);
    ASSERT_EQ(buffer->byteCapacity() % 3, 2u);
    Bytes out;
    for (;;) {
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 10));
        if (buffer->packetCount() == 0)
            break;
        // Each read must be whole packets only; a partial packet would shift every later byte into
        // the wrong channel.
        EXPECT_EQ(buffer->byteLength(), buffer->packetCount() * 3);
        const auto *bytes = static_cast<const uint8_t *>(buffer->data());
        out.insert(out.end(), bytes, bytes + buffer->byteLength());
    }
    EXPECT_EQ(out, Interleave(channels));
}

} // namespace
