#include "engine/decoding/musepack/KMRMusepackDecoder.h"

#include "engine/decoding/KMRDataInputSource.h"
#include "platform/log/Logger.h"
#include "tests/engine/musepack/SV7Writer.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace audio_fixtures;
using namespace sv7_fixture;

namespace {

constexpr float kClipHigh = 0.99999988f;

// A Musepack file of the 16-bit samples made by mpcenc, with the options given.
foundation::URL Encode(const TemporaryDirectory &dir, const std::vector<std::int32_t> &samples, unsigned channels,
                       const std::string &name = "fixture", const std::string &options = "") {
    dir.write(name + ".wav", foundation::Data(WAVEFile(samples, channels, 16, 44100)));
    EXPECT_TRUE(RunTool("mpcenc --silent --overwrite " + options + " " + Quote(dir.pathFor(name + ".wav")) + " " +
                        Quote(dir.pathFor(name + ".mpc"))))
        << "mpcenc failed";
    return dir.url(name + ".mpc");
}

// What mpcdec makes of the file, as 16-bit samples.
std::vector<std::int32_t> ReferenceDecode(const TemporaryDirectory &dir, const std::string &name = "fixture") {
    const auto wav = dir.pathFor(name + "-ref.wav");
    EXPECT_TRUE(RunTool("mpcdec " + Quote(dir.pathFor(name + ".mpc")) + " " + Quote(wav)));
    const foundation::Data data = dir.read(name + "-ref.wav");
    // mpcdec writes a canonical 44-byte header.
    return data.size() < 44 ? std::vector<std::int32_t>{} : ReadRawPCM(data.subdata(44, data.size() - 44), 16);
}

// A decoder chosen for the file, which must be the KMRMusepackDecoder.
std::shared_ptr<KMRAudioDecoder> OpenMusepack(const foundation::URL &url) {
    auto decoder = OpenDecoder(url);
    if (decoder) {
        EXPECT_NE(dynamic_cast<KMRMusepackDecoder *>(decoder.get()), nullptr);
    }
    return decoder;
}

// The Musepack decoder over the source, opened.
std::shared_ptr<KMRAudioDecoder> OpenSource(std::shared_ptr<KMRInputSource> source) {
    auto decoder = KMRAudioDecoder::initWithInputSource(std::move(source), KMRAudioDecoderNameMusepack);
    foundation::NSErrorPtr error;
    if (!decoder || !decoder->open(&error)) {
        ADD_FAILURE() << "cannot open: " << (error ? error->localizedDescription() : "");
        return nullptr;
    }
    return decoder;
}

double MaxDifference(const std::vector<double> &ours, const std::vector<std::int32_t> &reference) {
    double worst = 0;
    for (std::size_t i = 0; i < std::min(ours.size(), reference.size()); ++i)
        worst = std::max(worst, std::abs(ours[i] * 32768.0 - reference[i]));
    return worst;
}

// The CRC-32 of zlib and of Musepack's stream header.
std::uint32_t CRC32(const std::uint8_t *bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// Musepack SV8's variable-length size at the offset: 7 bits a byte, the high bit set on all but the
// last. Moves the offset past it.
std::uint64_t ReadSize(const std::vector<std::uint8_t> &bytes, std::size_t &offset) {
    std::uint64_t size = 0;
    std::uint8_t byte = 0;
    do {
        byte = bytes.at(offset++);
        size = size << 7 | (byte & 0x7F);
    } while (byte & 0x80);
    return size;
}

// The same size written as ReadSize reads it.
std::vector<std::uint8_t> SizeBytes(std::uint64_t size) {
    std::vector<std::uint8_t> bytes{std::uint8_t(size & 0x7F)};
    while (size >>= 7)
        bytes.insert(bytes.begin(), std::uint8_t((size & 0x7F) | 0x80));
    return bytes;
}

// The key and offset of each packet of the SV8 file, from the first after the "MPCK" magic to the
// stream-end packet ("SE").
std::vector<std::pair<std::string, std::size_t>> Packets(const std::vector<std::uint8_t> &file) {
    std::vector<std::pair<std::string, std::size_t>> packets;
    for (std::size_t offset = 4; packets.empty() || packets.back().first != "SE";) {
        packets.emplace_back(
            std::string(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + 2)), offset);
        std::size_t field = offset + 2;
        offset += ReadSize(file, field);
    }
    return packets;
}

// The SV8 packet of the key and payload: the key, then the packet's size, which counts the key and
// itself.
std::vector<std::uint8_t> Packet(const char *key, const std::vector<std::uint8_t> &payload) {
    std::size_t sizeLength = 1;
    while (SizeBytes(payload.size() + 2 + sizeLength).size() != sizeLength)
        ++sizeLength;
    std::vector<std::uint8_t> packet{std::uint8_t(key[0]), std::uint8_t(key[1])};
    for (const std::uint8_t byte : SizeBytes(payload.size() + 2 + sizeLength))
        packet.push_back(byte);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// The SV8 file with its first packet of the key replaced.
std::vector<std::uint8_t> WithPacket(const std::vector<std::uint8_t> &file, const char *key,
                                     const std::vector<std::uint8_t> &packet) {
    const auto packets = Packets(file);
    const auto found = std::find_if(packets.begin(), packets.end(), [&](const auto &p) { return p.first == key; });
    EXPECT_NE(found, packets.end());
    std::vector<std::uint8_t> patched(file.begin(), file.begin() + std::ptrdiff_t(found->second));
    patched.insert(patched.end(), packet.begin(), packet.end());
    patched.insert(patched.end(), file.begin() + std::ptrdiff_t(std::next(found)->second), file.end());
    return patched;
}

// The SV8 file with its seek table packet ("ST") replaced by one of the entries (offsets from the
// "MPCK" magic) for every 2^distance-th audio packet, written as mpcenc writes them: their count (the
// entries' own unless stated), the distance in 4 bits, the first two entries as sizes, the others as
// Golomb codes (k = 12) of their second differences with the sign in the low bit.
std::vector<std::uint8_t> WithSeekTable(const std::vector<std::uint8_t> &file, const std::vector<std::int64_t> &entries,
                                        unsigned distance, std::optional<std::uint64_t> count = std::nullopt) {
    std::vector<std::uint8_t> payload;
    int used = 8;
    const auto put = [&](std::uint64_t value, int bits) {
        while (bits-- > 0) {
            if (used == 8) {
                payload.push_back(0);
                used = 0;
            }
            payload.back() |= std::uint8_t(((value >> bits) & 1) << (7 - used++));
        }
    };
    const auto putSize = [&](std::uint64_t size) {
        for (const std::uint8_t byte : SizeBytes(size))
            put(byte, 8);
    };
    putSize(count.value_or(entries.size()));
    put(distance, 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i < 2) {
            putSize(std::uint64_t(entries[i]));
            continue;
        }
        const std::int64_t difference = entries[i] - 2 * entries[i - 1] + entries[i - 2];
        const auto code = std::uint64_t(difference < 0 ? -difference << 1 | 1 : difference << 1);
        put(1, int(code >> 12) + 1);
        put(code & 0xFFF, 12);
    }
    return WithPacket(file, "ST", Packet("ST", payload));
}

// Fields of an SV8 stream header ("SH" packet) to set; the others stay as they are.
struct StreamHeaderFields {
    std::optional<unsigned> channels = {};
    std::optional<std::uint64_t> samples = {};
    std::optional<unsigned> blockPower = {};
};

// The SV8 file with fields of its stream header set, and the header's CRC made to match again, so
// that only those fields are wrong.
std::vector<std::uint8_t> WithStreamHeader(std::vector<std::uint8_t> file, const StreamHeaderFields &fields) {
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4, "MPCK"));
    const auto packets = Packets(file);
    const auto header = std::find_if(packets.begin(), packets.end(), [](const auto &p) { return p.first == "SH"; });
    EXPECT_NE(header, packets.end());
    // CRC (4 bytes), stream version, sample count and beginning silence (sizes), sample frequency and
    // bands, then the channel count less one in the high 4 bits, the mid-side flag and the block
    // power halved in the low 3.
    std::size_t crc = header->second + 2;
    ReadSize(file, crc);
    std::size_t afterSamples = crc + 5;
    const std::uint64_t samples = ReadSize(file, afterSamples);
    std::size_t afterSilence = afterSamples;
    ReadSize(file, afterSilence);
    std::uint8_t &layout = file.at(afterSilence + 1);
    if (fields.channels)
        layout = std::uint8_t((layout & 0x0F) | ((*fields.channels - 1) << 4));
    if (fields.blockPower)
        layout = std::uint8_t((layout & 0xF8) | (*fields.blockPower / 2));

    std::vector<std::uint8_t> checked{file.at(crc + 4)};
    for (const std::uint8_t byte : SizeBytes(fields.samples.value_or(samples)))
        checked.push_back(byte);
    checked.insert(checked.end(), file.begin() + std::ptrdiff_t(afterSamples),
                   file.begin() + std::ptrdiff_t(std::next(header)->second));
    const std::uint32_t sum = CRC32(checked.data(), checked.size());
    std::vector<std::uint8_t> payload{std::uint8_t(sum >> 24), std::uint8_t(sum >> 16), std::uint8_t(sum >> 8),
                                      std::uint8_t(sum)};
    payload.insert(payload.end(), checked.begin(), checked.end());
    return WithPacket(file, "SH", Packet("SH", payload));
}

} // namespace

TEST(KMRMusepackDecoderTests, DecodesLikeMpcdec) {
    SKIP_WITHOUT_TOOL("mpcenc");
    SKIP_WITHOUT_TOOL("mpcdec");
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        TemporaryDirectory dir;
        const auto signal = Signal(44'100, channels, 16, TonesWithPeaks{channels});
        auto decoder = OpenMusepack(Encode(dir, signal, channels));
        ASSERT_TRUE(decoder);
        EXPECT_FALSE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), 44'100);
        EXPECT_TRUE(decoder->processingFormat()->isStandard());
        EXPECT_EQ(decoder->processingFormat()->sampleRate(), 44100);
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(),
                  channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, FourCC("MPC "));
        const foundation::Dictionary properties = *decoder->properties();
        EXPECT_EQ(properties.size(), 24u);
        EXPECT_EQ(properties.at("channels").asUInt64(), channels);
        EXPECT_EQ(properties.at("stream_version").asUInt64(), 8u);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFramesPerPacket,
                  1u << *properties.at("block_pwr").asUInt64());

        const std::vector<double> decoded = DecodeAll(*decoder, 4000);
        const std::vector<std::int32_t> reference = ReferenceDecode(dir);
        ASSERT_EQ(decoded.size(), std::size_t(44'100) * channels);
        ASSERT_EQ(reference.size(), decoded.size());
        EXPECT_LE(MaxDifference(decoded, reference), 1.0);
        EXPECT_EQ(decoder->framePosition(), 44'100);
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 100);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 100));
            EXPECT_EQ(buffer->frameLength(), 0u);
        }
    }
}

TEST(KMRMusepackDecoderTests, ClipsJustBelowFullScale) {
    SKIP_WITHOUT_TOOL("mpcenc");
    SKIP_WITHOUT_TOOL("mpcdec");
    // A full-scale square wave: its lossy reconstruction rings past both ends of the range.
    std::vector<std::int32_t> square(20'000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? 32767 : -32768;
    TemporaryDirectory dir;
    auto decoder = OpenMusepack(Encode(dir, square, 1));
    ASSERT_TRUE(decoder);
    const std::vector<double> decoded = DecodeAll(*decoder);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(*std::max_element(decoded.begin(), decoded.end()), double(kClipHigh));
    EXPECT_EQ(*std::min_element(decoded.begin(), decoded.end()), -1.0);
}

TEST(KMRMusepackDecoderTests, HandsOutFramesAcrossMusepackFrames) {
    SKIP_WITHOUT_TOOL("mpcenc");
    SKIP_WITHOUT_TOOL("mpcdec");
    TemporaryDirectory dir;
    const auto url = Encode(dir, Signal(10'000, 2, 16, TonesWithPeaks{4}), 2);
    auto whole = OpenMusepack(url);
    ASSERT_TRUE(whole);
    const std::vector<double> expected = DecodeAll(*whole, 10'000);

    // 1,000 frames of the first 1,152, then the 152 pending and 848 of the next Musepack frame.
    auto decoder = OpenMusepack(url);
    ASSERT_TRUE(decoder);
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 1000);
    std::vector<double> decoded;
    for (int call = 1; call <= 2; ++call) {
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 1000));
        EXPECT_EQ(buffer->frameLength(), 1000u);
        EXPECT_EQ(decoder->framePosition(), 1000 * call);
        AppendSamples(*buffer, decoded);
    }
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin()));
}

TEST(KMRMusepackDecoderTests, SeeksLandOnTheRequestedFrame) {
    SKIP_WITHOUT_TOOL("mpcenc");
    SKIP_WITHOUT_TOOL("mpcdec");
    TemporaryDirectory dir;
    const auto url = Encode(dir, Signal(88'200, 2, 16, TonesWithPeaks{6}), 2);
    const std::vector<std::int32_t> reference = ReferenceDecode(dir);
    auto decoder = OpenMusepack(url);
    ASSERT_TRUE(decoder);
    // Leave frames pending in the block buffer: the seek must drop them.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 500);
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 500));
    for (std::int64_t target : {50'000, 0, 1'151, 1'152, 88'000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const std::vector<double> decoded = DecodeAll(*decoder, 700);
        ASSERT_EQ(decoded.size(), std::size_t(88'200 - target) * 2);
        const std::vector<std::int32_t> tail(reference.begin() + target * 2, reference.end());
        EXPECT_LE(MaxDifference(decoded, tail), 1.0);
    }
}

// The samples of the open decoder, decoded from where it stands until the end or the first failure,
// in requests of `chunk` frames: a request that fails gives none of its frames.
std::vector<double> DecodeUntilFailure(KMRAudioDecoder &decoder, avfaudio::AVAudioFrameCount chunk = 4096) {
    std::vector<double> samples;
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder.processingFormat(), chunk);
    while (decoder.decodeIntoBuffer(*buffer, chunk) && buffer->frameLength() > 0)
        AppendSamples(*buffer, samples);
    return samples;
}

// The samples of the file, decoded from `from` until the end or the first failure.
std::vector<double> DecodeUntilFailure(const foundation::URL &url, std::int64_t from = 0) {
    auto decoder = OpenMusepack(url);
    if (!decoder || (from != 0 && !decoder->seekToFrame(from)))
        return {};
    return DecodeUntilFailure(*decoder);
}

// Whether the first `count` samples agree within `tolerance`.
bool SamePrefix(const std::vector<double> &decoded, const std::vector<double> &expected, std::size_t count,
                double tolerance = 0) {
    return decoded.size() >= count && expected.size() >= count &&
           std::equal(decoded.begin(), decoded.begin() + std::ptrdiff_t(count), expected.begin(),
                      [&](double a, double b) { return std::abs(a - b) <= tolerance; });
}

// What the decoder's seek answered, with its error; nothing when it has not answered within the
// limit, and the seek then runs on, on a thread of its own that keeps the decoder alive for it,
// while the test fails.
std::optional<std::pair<bool, foundation::NSErrorPtr>> SeekWithin(const std::shared_ptr<KMRAudioDecoder> &decoder,
                                                                  std::int64_t frame, std::chrono::seconds limit) {
    std::promise<std::pair<bool, foundation::NSErrorPtr>> answer;
    std::future<std::pair<bool, foundation::NSErrorPtr>> answered = answer.get_future();
    std::thread seek([decoder, frame, answer = std::move(answer)]() mutable {
        foundation::NSErrorPtr error;
        const bool sought = decoder->seekToFrame(frame, &error);
        answer.set_value({sought, error});
    });
    if (answered.wait_for(limit) != std::future_status::ready) {
        seek.detach();
        return std::nullopt;
    }
    seek.join();
    return answered.get();
}

// An SV7 stream decodes to the length its header gives, and a seek lands on its frame, both where
// libmpcdec counts the frames from the start (up to 32 frames in, which it decodes again to fill
// its synthesis) and where it steps over the frames' length fields from its seek table.
TEST(KMRMusepackDecoderTests, SV7StreamsDecodeAndSeek) {
    constexpr std::int64_t kLength = 40 * kSV7FrameSamples - kSynthesisDelay;
    TemporaryDirectory dir;
    auto decoder = OpenMusepack(dir.write("sv7.mpc", foundation::Data(SV7Stream(40))));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->properties()->at("stream_version").asUInt64(), 7u);
    EXPECT_EQ(decoder->frameLength(), kLength);
    const std::vector<double> expected = DecodeAll(*decoder);
    ASSERT_EQ(expected.size(), std::size_t(kLength) * 2);
    double loudest = 0;
    for (std::size_t i = 0; i < expected.size(); i += 2)
        loudest = std::max(loudest, std::abs(expected[i]));
    EXPECT_GT(loudest, 0.01);

    for (const std::int64_t target :
         {std::int64_t{0}, std::int64_t{1000}, 5 * kSV7FrameSamples + 3, 36 * kSV7FrameSamples + 100, kLength - 1}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const std::vector<double> tail(expected.begin() + target * 2, expected.end());
        const std::vector<double> decoded = DecodeAll(*decoder);
        EXPECT_EQ(decoded.size(), tail.size());
        EXPECT_TRUE(SamePrefix(decoded, tail, tail.size(), 1.0 / 32768));
    }
}

// Bytes in memory from a source that tells no length, and that may not seek either: a stream whose
// end shows only when it is read.
class StreamingInputSource final : public KMRDataInputSource {
public:
    StreamingInputSource(foundation::Data data, bool seeks) : KMRDataInputSource(std::move(data)), seeks_(seeks) {}

    bool getLength(std::int64_t *, foundation::NSErrorPtr *error) const override {
        if (error)
            *error = posixErrorWithCode(ESPIPE);
        return false;
    }
    bool supportsSeeking() const override { return seeks_; }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) override {
        if (seeks_)
            return KMRDataInputSource::seekToOffset(offset, error);
        if (error)
            *error = posixErrorWithCode(ESPIPE);
        return false;
    }

private:
    bool seeks_;
};

// An SV7 header states its frame count alone. libmpcdec seeks by stepping over the frames' length
// fields, and past the end of the file over the zeros it reads, 20 bits and a seek on the source at
// a time, for as many frames as the target lies in: a damaged count of 2^27 frames would keep it
// there for minutes, and then every decode fails. A seek beyond the frames the file holds fails at
// once, the length is bounded by what the file can hold, and the file still decodes from the start
// and seeks within its frames as it does with the right count. From a source that tells no length
// the stream opens and seeks alike, its length as stated; from one that cannot seek either, every
// seek fails at once and the stream decodes from the start.
TEST(KMRMusepackDecoderTests, AnSV7FrameCountBeyondTheFileIsBoundedAndItsSeeksFail) {
    constexpr std::uint32_t kFrames = 40;
    constexpr std::uint32_t kStated = (1u << 27) + kFrames;
    TemporaryDirectory dir;
    const std::vector<double> expected =
        DecodeUntilFailure(dir.write("right.mpc", foundation::Data(SV7Stream(kFrames))));
    ASSERT_EQ(expected.size(), std::size_t(kFrames * kSV7FrameSamples - kSynthesisDelay) * 2);
    const foundation::Data damaged(SV7Stream(kFrames, kStated));
    const foundation::URL file = dir.write("damaged.mpc", damaged);

    const struct {
        const char *name;
        std::function<std::shared_ptr<KMRAudioDecoder>()> open;
        bool tellsLength;
        bool seeks;
    } cases[] = {
        {"a file", [&] { return OpenMusepack(file); }, true, true},
        {"a source that tells no length",
         [&] { return OpenSource(std::make_shared<StreamingInputSource>(damaged, true)); }, false, true},
        {"a source that can neither seek nor tell its length",
         [&] { return OpenSource(std::make_shared<StreamingInputSource>(damaged, false)); }, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        oslog::CaptureSink logs;
        auto decoder = c.open();
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->properties()->at("samples").asUInt64(), kStated * kSV7FrameSamples - kSynthesisDelay);
        if (c.tellsLength) {
            // Still long enough for the frames it holds, and no longer than frames of their length
            // fields alone would be.
            EXPECT_GE(decoder->frameLength(), kFrames * kSV7FrameSamples - kSynthesisDelay);
            EXPECT_LE(decoder->frameLength(), std::int64_t(damaged.size()) * 8 / 20 * kSV7FrameSamples);
            EXPECT_TRUE(logs.contains(oslog::Level::error, "Error reading Musepack header"));
        }

        const std::int64_t within = 36 * kSV7FrameSamples + 100;
        std::vector<std::int64_t> refused{std::int64_t{kStated} * kSV7FrameSamples / 2,
                                          std::int64_t{kFrames + 10} * kSV7FrameSamples};
        if (!c.seeks)
            refused.push_back(within);
        for (const std::int64_t target : refused) {
            SCOPED_TRACE(target);
            const auto answer = SeekWithin(decoder, target, std::chrono::seconds(5));
            ASSERT_TRUE(answer) << "the seek has not answered within 5 s";
            EXPECT_FALSE(answer->first);
            ASSERT_TRUE(answer->second);
            EXPECT_EQ(answer->second->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::seekError));
            EXPECT_EQ(decoder->framePosition(), 0);
        }
        EXPECT_TRUE(logs.contains(oslog::Level::error, "Musepack seek error"));
        EXPECT_EQ(DecodeUntilFailure(*decoder, 1), expected);
        if (!c.seeks)
            continue;

        ASSERT_TRUE(decoder->seekToFrame(within));
        const std::vector<double> tail(expected.begin() + within * 2, expected.end());
        const std::vector<double> decoded = DecodeUntilFailure(*decoder, 1);
        EXPECT_EQ(decoded.size(), tail.size());
        EXPECT_TRUE(SamePrefix(decoded, tail, tail.size(), 1.0 / 32768));
    }
}

// A file cut short keeps its header's length. libmpcdec's seek walks the stream's packets for the
// target's and would walk past the end of such a file for ever: a seek beyond the packets the file
// holds fails, and what the file holds decodes, from the start and after seeks within it.
TEST(KMRMusepackDecoderTests, ASeekBeyondWhatATruncatedFileHoldsFails) {
    SKIP_WITHOUT_TOOL("mpcenc");
    constexpr std::int64_t kFrames = 441'000;
    TemporaryDirectory dir;
    Encode(dir, Signal(kFrames, 2, 16, TonesWithPeaks{2}), 2);
    const foundation::Data whole = dir.read("fixture.mpc");
    const std::vector<double> expected = DecodeUntilFailure(dir.url("fixture.mpc"));
    ASSERT_EQ(expected.size(), std::size_t(kFrames) * 2);

    for (const double kept : {0.1, 0.5}) {
        SCOPED_TRACE(kept);
        const auto cut = dir.write("cut.mpc", whole.subdata(0, std::size_t(whole.size() * kept)));
        auto decoder = OpenMusepack(cut);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->frameLength(), kFrames);
        for (const std::int64_t target : {kFrames - 1, std::int64_t(kFrames * (kept + 0.2))}) {
            SCOPED_TRACE(target);
            foundation::NSErrorPtr error;
            EXPECT_FALSE(decoder->seekToFrame(target, &error));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::seekError));
        }
        // The refused seeks left the decoder where it was: it decodes from the start.
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 4096);
        ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 4096));
        std::vector<double> start;
        AppendSamples(*buffer, start);
        EXPECT_TRUE(SamePrefix(start, expected, 4096 * 2));

        // What the cut left decodes as the whole file does, but for the Musepack frame it went through.
        const std::size_t lastFrame = 2 * 1152 * 2;
        const std::vector<double> fromStart = DecodeUntilFailure(cut);
        EXPECT_GE(fromStart.size(), std::size_t(kFrames * kept / 2) * 2);
        EXPECT_TRUE(SamePrefix(fromStart, expected, fromStart.size() - std::min(fromStart.size(), lastFrame)));
        // A seek within it starts the synthesis afresh: within a 16-bit step of the continuous decode.
        const std::int64_t within = std::int64_t(kFrames * kept / 4);
        const std::vector<double> tail(expected.begin() + within * 2, expected.end());
        const std::vector<double> fromWithin = DecodeUntilFailure(cut, within);
        EXPECT_GE(fromWithin.size(), fromStart.size() - std::size_t(within) * 2 - lastFrame);
        EXPECT_TRUE(
            SamePrefix(fromWithin, tail, fromWithin.size() - std::min(fromWithin.size(), lastFrame), 1.0 / 32768));
    }
}

// libmpcdec seeks from the entry of the file's seek table at or before the target's packet and walks
// the packets from there, counting audio packets. An entry that does not point at the audio packet it
// stands for would have it walk past the end for ever or land elsewhere, and a table of no entries
// would have it read far outside the table: seeks in such a file fail, and it still decodes from the
// start. A table written in the same way with the right entries seeks as the file's own.
TEST(KMRMusepackDecoderTests, ASeekTableThatMissesItsPacketsFailsSeeks) {
    SKIP_WITHOUT_TOOL("mpcenc");
    // 20 audio packets of 4 Musepack frames, a table entry for every 4th.
    constexpr std::int64_t kFrames = 88'200;
    constexpr std::int64_t kPacketFrames = 4 * 1152;
    TemporaryDirectory dir;
    Encode(dir, Signal(kFrames, 2, 16, TonesWithPeaks{2}), 2, "fixture", "--num_frames 1 --seek_distance 2");
    const std::vector<std::uint8_t> file = dir.read("fixture.mpc").vector();
    const std::vector<double> expected = DecodeUntilFailure(dir.url("fixture.mpc"));
    ASSERT_EQ(expected.size(), std::size_t(kFrames) * 2);
    std::vector<std::int64_t> audioPackets;
    for (const auto &[key, offset] : Packets(file))
        if (key == "AP")
            audioPackets.push_back(std::int64_t(offset));
    ASSERT_EQ(audioPackets.size(), 20u);
    const std::vector<std::int64_t> right{audioPackets[0], audioPackets[4], audioPackets[8], audioPackets[12],
                                          audioPackets[16]};
    const auto withEntry2 = [&](std::int64_t offset) {
        auto entries = right;
        entries[2] = offset;
        return entries;
    };

    const struct {
        const char *name;
        std::vector<std::int64_t> entries;
        std::int64_t packet;
        bool seeks;
    } cases[] = {
        {"right", right, 10, true},
        {"past the end", withEntry2(std::int64_t(file.size()) + 4096), 9, false},
        {"at a later audio packet", withEntry2(audioPackets[19]), 10, false},
        {"no entries", {}, 10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = OpenMusepack(dir.write("table.mpc", foundation::Data(WithSeekTable(file, c.entries, 2))));
        ASSERT_TRUE(decoder);
        const std::int64_t target = c.packet * kPacketFrames + 1000;
        foundation::NSErrorPtr error;
        ASSERT_EQ(decoder->seekToFrame(target, &error), c.seeks);
        if (c.seeks) {
            // The synthesis starts afresh at the target: within a 16-bit step of the continuous decode.
            const std::vector<double> tail(expected.begin() + target * 2, expected.end());
            const std::vector<double> decoded = DecodeAll(*decoder);
            EXPECT_EQ(decoded.size(), tail.size());
            EXPECT_TRUE(SamePrefix(decoded, tail, tail.size(), 1.0 / 32768));
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::seekError));
        EXPECT_EQ(decoder->framePosition(), 0);
        EXPECT_EQ(DecodeAll(*decoder), expected);
    }
}

TEST(KMRMusepackDecoderTests, RecognisesTaggedStreamsAndRejectsOthers) {
    SKIP_WITHOUT_TOOL("mpcenc");
    SKIP_WITHOUT_TOOL("mpcdec");
    TemporaryDirectory dir;
    Encode(dir, Signal(3000, 1, 16, TonesWithPeaks{}), 1);
    foundation::Data tagged({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 16});
    tagged.append(foundation::Data(std::vector<std::uint8_t>(16, 0)));
    tagged.append(dir.read("fixture.mpc"));
    auto source = KMRInputSource::inputSourceWithData(tagged);
    ASSERT_TRUE(source->open());
    KMRTernaryTruthValue supported = KMRTernaryTruthValueFalse;
    ASSERT_TRUE(KMRMusepackDecoder::testInputSource(*source, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueTrue);

    auto other = KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithData(dir.read("fixture.wav")),
                                                      KMRAudioDecoderNameMusepack);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(other->open(&error));
    EXPECT_FALSE(other->isOpen());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
}

// libmpcdec synthesises at most two channels into a buffer sized for them; a header that states
// more is refused rather than decoded past that buffer.
TEST(KMRMusepackDecoderTests, RefusesStreamsOfMoreThanTwoChannels) {
    SKIP_WITHOUT_TOOL("mpcenc");
    TemporaryDirectory dir;
    Encode(dir, Signal(3000, 2, 16, TonesWithPeaks{}), 2);
    const std::vector<std::uint8_t> stereo = dir.read("fixture.mpc").vector();
    for (const unsigned channels : {1u, 3u, 16u}) {
        SCOPED_TRACE(channels);
        auto decoder = KMRAudioDecoder::initWithInputSource(
            KMRInputSource::inputSourceWithData(foundation::Data(WithStreamHeader(stereo, {.channels = channels}))),
            KMRAudioDecoderNameMusepack);
        foundation::NSErrorPtr error;
        const bool opened = decoder->open(&error);
        // One channel, which a stream header may state: it opens, so the CRC was made right.
        EXPECT_EQ(opened, channels == 1);
        EXPECT_EQ(decoder->isOpen(), opened);
        if (opened)
            continue;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    }
}

// libmpcdec makes its seek table as it opens an SV8 stream, from the sample count and block power of
// the stream header and the seek distance of the seek table packet: it shifts its int frame length by
// the block power plus the distance, and by more while the table would be too long, and decodes as
// many entries as the packet states. A header that takes the shift past an int (to a division by zero
// from 2^25 on), or the entries past the bytes it holds, is refused; up to 2^20 the stream opens.
TEST(KMRMusepackDecoderTests, RefusesHeadersThatTakeTheSeekTableOutOfBounds) {
    SKIP_WITHOUT_TOOL("mpcenc");
    TemporaryDirectory dir;
    Encode(dir, Signal(3000, 2, 16, TonesWithPeaks{}), 2);
    const std::vector<std::uint8_t> file = dir.read("fixture.mpc").vector();
    const struct {
        const char *name;
        StreamHeaderFields header;
        unsigned distance;
        std::optional<std::uint64_t> count;
        bool opens;
    } cases[] = {
        {"a seek power of 20", {.blockPower = 14}, 6, {}, true},
        {"a seek power of 21", {.blockPower = 14}, 7, {}, false},
        {"a seek power of 25, whose frame length is 0 in 32 bits", {.blockPower = 14}, 11, {}, false},
        {"a seek power of 29", {.blockPower = 14}, 15, {}, false},
        {"a sample count that raises the seek power past 20", {.samples = std::uint64_t{1} << 50}, 0, {}, false},
        {"more entries than the packet holds", {.samples = 65534 * 1152, .blockPower = 0}, 0, 65536, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = WithStreamHeader(file, c.header);
        const auto packets = Packets(header);
        const auto audio = std::find_if(packets.begin(), packets.end(), [](const auto &p) { return p.first == "AP"; });
        auto decoder = KMRAudioDecoder::initWithInputSource(
            KMRInputSource::inputSourceWithData(
                foundation::Data(WithSeekTable(header, {std::int64_t(audio->second)}, c.distance, c.count))),
            KMRAudioDecoderNameMusepack);
        foundation::NSErrorPtr error;
        ASSERT_EQ(decoder->open(&error), c.opens);
        if (c.opens)
            continue;
        EXPECT_FALSE(decoder->isOpen());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    }
}

TEST(KMRMusepackDecoderTests, SurvivesCorruptFiles) {
    SKIP_WITHOUT_TOOL("mpcenc");
    SKIP_WITHOUT_TOOL("mpcdec");
    TemporaryDirectory dir;
    Encode(dir, Signal(6000, 2, 16, TonesWithPeaks{}), 2);
    const foundation::Data fixture = dir.read("fixture.mpc");
    ASSERT_FALSE(fixture.empty());
    const corruption::Summary summary = corruption::Run(fixture.vector(), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameMusepack, bytes, {CorruptionRun::Seek::toStartFrame, 2500, 1024});
    });
    EXPECT_GT(summary.errors + summary.decoded, 0u);
}
