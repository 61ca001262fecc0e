/*
 * Checks the Ogg Speex decoder against speexenc and speexdec. Each test encodes a tone signal with
 * speexenc, opens the bytes with the decoder forced by name, and compares format, properties and
 * samples with speexdec's output. Streams that speexenc cannot produce are built by splitting its
 * file into packets with ogg_remux, changing header fields or packets, and writing them back as
 * pages. Decoding the unchanged remux gives the reference those variants must match. The last
 * tests feed header values and corrupted bytes that the decoder must refuse with an error.
 */
#include "engine/decoding/speex/KMROggSpeexDecoder.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/engine/speex/OggRemux.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

using namespace audio_fixtures;
using ogg_remux::Bytes;

namespace {

// Offsets of identification-header fields.
constexpr std::size_t kRateField = 36;
// Both are little-endian 32-bit fields that SetField overwrites in packet 0, the identification
// header.
constexpr std::size_t kFramesPerPacketField = 64;
constexpr std::size_t kExtraHeadersField = 68;

// One speexenc run: the rate and channel count of the WAVE input, and the command-line options
// passed through verbatim.
struct Encoding {
    unsigned sampleRate;
    unsigned channels;
    std::string options;
};

// A Speex file of a test signal made by speexenc.
Bytes Encode(const TemporaryDirectory &dir, const Encoding &e, std::size_t frames = 16'000) {
    const auto samples = Signal(frames, e.channels, 16, TonesWithPeaks{2});
    dir.write("in.wav", foundation::Data(WAVEFile(samples, e.channels, 16, e.sampleRate)));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void; on failure the function goes on and returns whatever out.spx holds.
    EXPECT_TRUE(
        RunTool("speexenc " + e.options + " " + Quote(dir.pathFor("in.wav")) + " " + Quote(dir.pathFor("out.spx"))))
        << "speexenc failed";
    return dir.read("out.spx").vector();
}

// The decoder is forced by name, so content detection plays no part. Returns nullptr both when no
// decoder is made and when open fails, and only open can fill error.
std::shared_ptr<KMRAudioDecoder> Open(const Bytes &bytes, foundation::NSErrorPtr *error = nullptr) {
    auto decoder = KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithData(foundation::Data(bytes)),
                                                        KMRAudioDecoderNameOggSpeex);
    if (!decoder || !decoder->open(error))
        return nullptr;
    return decoder;
}

std::vector<double> Decode(const Bytes &bytes) {
    auto decoder = Open(bytes);
    // ADD_FAILURE records the failure, and the empty result then also fails the caller's
    // comparison with the non-empty expected samples.
    if (!decoder) {
        ADD_FAILURE() << "cannot open the stream";
        return {};
    }
    return DecodeAll(*decoder, 1000);
}

// The largest difference, in 16-bit steps, between our samples and speexdec's, at the offset
// (speexdec trims the codec's look-ahead) where they agree best; speexdec rounds to integers.
double DifferenceFromSpeexdec(const TemporaryDirectory &dir, const std::vector<double> &ours, unsigned channels) {
    // ReadRawPCM reads ref.raw back as 16-bit integers.
    EXPECT_TRUE(RunTool("speexdec " + Quote(dir.pathFor("out.spx")) + " " + Quote(dir.pathFor("ref.raw"))));
    const std::vector<std::int32_t> reference = ReadRawPCM(dir.read("ref.raw"), 16);
    double best = 1e9;
    // Offsets step by whole frames: mono tries 0 through 640, stereo 0, 2, … 1280, so both cover
    // 640 frames of lag. For each offset the worst difference over the overlap is taken, and the
    // smallest such worst is returned; 1e9 comes back only when ours is empty.
    for (std::size_t offset = 0; offset <= 640 * channels && offset < ours.size(); offset += channels) {
        double worst = 0;
        // Limits i so that i + offset stays inside ours.
        const std::size_t n = std::min(reference.size(), ours.size() - offset);
        // Scanning an offset stops once its worst reaches the best so far, since it can no longer
        // win.
        for (std::size_t i = 0; i < n && worst < best; ++i) {
            // speexdec's intensity stereo wraps samples beyond the 16-bit range around; ours keeps them.
            const double value = ours[i + offset] * 32768.0;
            if (value >= -32768.0 && value <= 32767.0)
                worst = std::max(worst, std::abs(value - reference[i]));
        }
        best = std::min(best, worst);
    }
    return best;
}

} // namespace

TEST(KMROggSpeexDecoderTests, DecodesLikeSpeexdec) {
    SKIP_WITHOUT_TOOL("speexenc");
    SKIP_WITHOUT_TOOL("speexdec");
    // The options select speexenc's narrowband, wideband and ultra-wideband modes, matching the 8,
    // 16 and 32 kHz inputs; the last also puts two frames in each packet.
    const Encoding encodings[] = {
        {8000, 1, "-n"},
        {16000, 2, "-w --stereo"},
        {32000, 1, "-u --nframes 2"},
    };
    for (const Encoding &e : encodings) {
        SCOPED_TRACE(e.options);
        TemporaryDirectory dir;
        const Bytes file = Encode(dir, e);
        auto decoder = Open(file);
        ASSERT_TRUE(decoder);
        EXPECT_FALSE(decoder->supportsSeeking());
        EXPECT_FALSE(decoder->decodingIsLossless());
        // Before decoding, the length is unknown and reported as -1.
        EXPECT_EQ(decoder->frameLength(), -1);
        const avfaudio::AVAudioFormat &format = *decoder->processingFormat();
        EXPECT_EQ(format.commonFormat(), avfaudio::AVAudioPCMFormatFloat32);
        EXPECT_TRUE(format.isInterleaved());
        EXPECT_EQ(format.sampleRate(), e.sampleRate);
        EXPECT_EQ(format.channelCount(), e.channels);
        EXPECT_EQ(format.channelLayout(), nullptr);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, FourCC("SPX "));
        const foundation::Dictionary properties = *decoder->properties();
        // Checked exactly so that an added or lost key is noticed.
        EXPECT_EQ(properties.size(), 13u);
        EXPECT_EQ(*properties.at("speex_string").asString(), "Speex   ");
        EXPECT_EQ(properties.at("rate").asInt64(), e.sampleRate);
        EXPECT_EQ(properties.at("nb_channels").asInt64(), e.channels);

        const std::vector<double> decoded = DecodeAll(*decoder, 1000);
        // The stream's length is known once a call has come back empty.
        EXPECT_EQ(decoder->frameLength(), decoder->framePosition());
        // Total samples equal frames times channels, e.g. twice frameLength for the stereo case.
        EXPECT_EQ(std::size_t(decoder->frameLength()) * e.channels, decoded.size());
        EXPECT_GE(decoder->frameLength(), 16'000);
        // Within 2 steps of speexdec after alignment, which allows for its rounding to integers.
        EXPECT_LE(DifferenceFromSpeexdec(dir, decoded, e.channels), 2.0);
        // Refused, in line with supportsSeeking being false.
        EXPECT_FALSE(decoder->seekToFrame(0));

        // The file is chosen by its content and extension.
        auto chosen = KMRAudioDecoder::initWithURL(dir.url("out.spx"));
        ASSERT_TRUE(chosen);
        EXPECT_NE(dynamic_cast<KMROggSpeexDecoder *>(chosen.get()), nullptr) << chosen->description();
    }
}

TEST(KMROggSpeexDecoderTests, StreamsThatSpeexencDoesNotWrite) {
    SKIP_WITHOUT_TOOL("speexenc");
    SKIP_WITHOUT_TOOL("speexdec");
    TemporaryDirectory dir;
    const std::vector<Bytes> packets = ogg_remux::Packets(Encode(dir, {8000, 1, "-n"}));
    ASSERT_GE(packets.size(), 10u);
    // Every variant is compared with the unchanged packets remuxed under serial 1, so any
    // difference comes from the one change and not from repaging speexenc's file.
    const std::vector<double> expected = Decode(ogg_remux::Stream(packets, 1));
    ASSERT_FALSE(expected.empty());

    {
        SCOPED_TRACE("0 frames per packet counts as 1");
        std::vector<Bytes> changed = packets;
        ogg_remux::SetField(changed[0], kFramesPerPacketField, 0);
        auto decoder = Open(ogg_remux::Stream(changed, 1));
        ASSERT_TRUE(decoder);
        // The property reports the raw 0, while decoding treats it as one frame per packet.
        EXPECT_EQ(decoder->properties()->at("frames_per_packet").asInt64(), 0);
        EXPECT_EQ(DecodeAll(*decoder, 1000), expected);
    }
    {
        SCOPED_TRACE("two extra header packets are skipped");
        std::vector<Bytes> changed = packets;
        ogg_remux::SetField(changed[0], kExtraHeadersField, 2);
        // Inserted after packets 0 and 1, the identification and comment headers, which is where
        // the extra-header count of 2 places them.
        changed.insert(changed.begin() + 2, {Bytes(40, 0xAA), Bytes(17, 0x55)});
        EXPECT_EQ(Decode(ogg_remux::Stream(changed, 1)), expected);
    }
    {
        SCOPED_TRACE("pages of another logical stream are skipped");
        ogg_remux::StreamWriter speex(1);
        ogg_remux::StreamWriter other(2);
        Bytes file;
        // A page of serial 2 follows speex pages 0, 3, 6 and so on; only the last speex page
        // carries end-of-stream.
        for (std::size_t i = 0; i < packets.size(); ++i) {
            ogg_remux::Append(file, speex.Page(packets[i], i + 1 == packets.size()));
            if (i % 3 == 0)
                ogg_remux::Append(file, other.Page(Bytes(30, std::uint8_t(i))));
        }
        EXPECT_EQ(Decode(file), expected);
    }
    {
        SCOPED_TRACE("a stream without an end-of-stream packet ends with its input");
        auto decoder = Open(ogg_remux::Stream(packets, 1, false));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(DecodeAll(*decoder, 1000), expected);
        // Mono, so the sample count equals the frame count the decoder settles on at end of input.
        EXPECT_EQ(std::size_t(decoder->frameLength()), expected.size());
    }
    {
        SCOPED_TRACE("a chained stream ends the first");
        // The first stream lacks an end-of-stream flag and is followed by a full stream under
        // serial 7; only the first stream's samples may come out.
        Bytes file = ogg_remux::Stream(packets, 1, false);
        ogg_remux::Append(file, ogg_remux::Stream(packets, 7));
        EXPECT_EQ(Decode(file), expected);
    }
}

TEST(KMROggSpeexDecoderTests, RefusesHeadersThatWouldOverflowItsBuffer) {
    SKIP_WITHOUT_TOOL("speexenc");
    SKIP_WITHOUT_TOOL("speexdec");
    TemporaryDirectory dir;
    const std::vector<Bytes> packets = ogg_remux::Packets(Encode(dir, {8000, 1, "-n"}, 4000));
    ASSERT_FALSE(packets.empty());
    struct Case {
        std::size_t field;
        std::int32_t value;
    };
    // Each case changes one identification-header field and expects open to fail with
    // invalidFormat; the file has only 4000 frames.
    const Case cases[] = {
        {kFramesPerPacketField, -1},
        {kFramesPerPacketField, 11},
        {kFramesPerPacketField, 0x7FFFFFFF},
        {kFramesPerPacketField, INT32_MIN},
        {kRateField, 0},
        {kRateField, -8000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " = " << c.value);
        std::vector<Bytes> changed = packets;
        ogg_remux::SetField(changed[0], c.field, c.value);
        foundation::NSErrorPtr error;
        EXPECT_FALSE(Open(ogg_remux::Stream(changed, 1), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    }

    // The first page must lie within the first 4096 bytes.
    Bytes late(5000, 0);
    // The 5000 leading zero bytes put the first page past that limit.
    ogg_remux::Append(late, ogg_remux::Stream(packets, 1));
    foundation::NSErrorPtr error;
    EXPECT_FALSE(Open(late, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
}

TEST(KMROggSpeexDecoderTests, SurvivesCorruptFiles) {
    SKIP_WITHOUT_TOOL("speexenc");
    SKIP_WITHOUT_TOOL("speexdec");
    TemporaryDirectory dir;
    // A stereo wideband file with three frames per packet is corrupted in many ways, and at least
    // one variant must be reported as an error.
    const Bytes fixture = Encode(dir, {16000, 2, "-w --stereo --nframes 3"}, 8000);
    const corruption::Summary summary = corruption::Run(fixture, [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameOggSpeex, bytes, {CorruptionRun::Seek::never, 0, 1024});
    });
    EXPECT_GT(summary.errors, 0u);
}
