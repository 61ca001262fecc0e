/*
 * Checks the converter in two forms. The one-shot convertToBuffer turns one PCM buffer into
 * another at a single rate. The pull form repeatedly asks a block for input and fills a fixed
 * output buffer, reporting HaveData, InputRanDry or EndOfStream. The helpers build linear PCM
 * formats from flags and sizes, fill float buffers, and read back the raw bytes of one stored
 * sample, so every container, byte order and interleaving can be checked against exact bytes. The
 * pull tests also check that the block is never called again once it has reported the end.
 */
#include "platform/avfaudio/AVAudioConverter.h"

#include "platform/audiotoolbox/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace avfaudio;

constexpr AudioFormatFlags S = kAudioFormatFlagIsSignedInteger;
constexpr AudioFormatFlags P = kAudioFormatFlagIsPacked;
constexpr AudioFormatFlags F = kAudioFormatFlagIsFloat;
constexpr AudioFormatFlags BE = kAudioFormatFlagIsBigEndian;
constexpr AudioFormatFlags HI = kAudioFormatFlagIsAlignedHigh;
constexpr AudioFormatFlags N = kAudioFormatFlagIsNonInterleaved;

// Builds a linear PCM format with one frame per packet. In a deinterleaved layout each buffer
// holds one channel, so a frame is one container rather than one container per channel: stereo 24
// bits in 3 bytes gives 6 bytes per frame interleaved and 3 bytes deinterleaved.
std::shared_ptr<AVAudioFormat> Format(AudioFormatFlags flags, UInt32 bits, UInt32 bytes, UInt32 channels,
                                      double rate = 44100) {
    const bool interleaved = (flags & N) == 0;
    const UInt32 frameBytes = interleaved ? bytes * channels : bytes;
    AudioStreamBasicDescription asbd{rate, kAudioFormatLinearPCM, flags, frameBytes, 1, frameBytes, channels, bits, 0};
    return AVAudioFormat::initWithStreamDescription(&asbd);
}

std::shared_ptr<AVAudioFormat> Standard(double rate, AudioChannelLayoutTag tag) {
    return AVAudioFormat::initStandardFormatWithSampleRate(rate, AVAudioChannelLayout::layoutWithLayoutTag(tag));
}

std::shared_ptr<AVAudioPCMBuffer> Filled(std::shared_ptr<AVAudioFormat> format,
                                         const std::vector<std::vector<float>> &channels) {
    // Capacity and length come from the first channel, so no channel may be shorter. Samples are
    // copied through floatChannelData, so the format must be a float one.
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(std::move(format), AVAudioFrameCount(channels[0].size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), buffer->floatChannelData()[c]);
    buffer->setFrameLength(AVAudioFrameCount(channels[0].size()));
    return buffer;
}

// The bytes of one stored sample.
std::vector<std::uint8_t> BytesAt(const AVAudioPCMBuffer &buffer, UInt32 channel, std::size_t frame) {
    // The layout is derived from the stored format, so one helper reads any layout.
    // SamplesOfChannel yields the sample's first byte, and containerBytes bytes from there make up
    // the sample.
    const auto layout = audiotoolbox::PCMSampleLayout::of(*buffer.format()->streamDescription());
    const auto at = audiotoolbox::SamplesOfChannel(*layout, *buffer.audioBufferList(), channel, frame);
    return {at.first, at.first + layout->containerBytes};
}

std::shared_ptr<AVAudioPCMBuffer> Convert(const AVAudioPCMBuffer &from, std::shared_ptr<AVAudioFormat> to) {
    // EXPECT rather than ASSERT, so a failure is recorded but a buffer is still returned. The
    // output capacity equals the input's frame length, which is enough only when the rates match.
    auto converter = AVAudioConverter::initFromFormat(from.format(), to);
    EXPECT_TRUE(converter);
    auto out = AVAudioPCMBuffer::initWithPCMFormat(std::move(to), from.frameLength());
    foundation::NSErrorPtr error;
    EXPECT_TRUE(converter->convertToBuffer(*out, from, &error)) << (error ? error->description() : "");
    return out;
}

TEST(AVAudioConverter, StoresAndReadsBackEveryLayout) {
    // 0.5 and −0.25 in both channels, then values that every depth holds exactly.
    const std::vector<float> left{0.5f, -0.25f, -1.0f, 0.0f, 0.984375f};
    const std::vector<float> right{0.5f, -0.25f, 0.125f, -0.5f, -0.0078125f};
    const auto source = Filled(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2), {left, right});
    struct Case {
        const char *name;
        std::shared_ptr<AVAudioFormat> format;
        std::vector<std::uint8_t> half, minusQuarter; // frames 0 and 1 of the right channel
    };
    // Traced for the right channel: 16-bit big-endian stores 0.5 × 32768 = 16384 = 0x4000 high
    // byte first, and −0.25 as −8192 = 0xE000. For 24 bits low in 4 bytes, −0.25 × 2^23 = 0xE00000
    // is sign-extended into the top byte as FF; aligned high, the same value moves up one byte
    // with zeros below it. 8-bit unsigned adds 128: 128 + 64 = 0xC0 and 128 − 32 = 0x60.
    const Case cases[] = {
        {"8-bit unsigned", Format(P, 8, 1, 2), {0xC0}, {0x60}},
        {"16-bit big-endian", Format(S | P | BE, 16, 2, 2), {0x40, 0x00}, {0xE0, 0x00}},
        {"24-bit packed", Format(S | P, 24, 3, 2), {0x00, 0x00, 0x40}, {0x00, 0x00, 0xE0}},
        {"24 bits high in 4 bytes", Format(S | HI, 24, 4, 2), {0x00, 0x00, 0x00, 0x40}, {0x00, 0x00, 0x00, 0xE0}},
        {"24 bits low in 4 bytes", Format(S, 24, 4, 2), {0x00, 0x00, 0x40, 0x00}, {0x00, 0x00, 0xE0, 0xFF}},
        {"20 bits low in 3 bytes, big-endian, deinterleaved",
         Format(S | BE | N, 20, 3, 2),
         {0x04, 0x00, 0x00},
         {0xFE, 0x00, 0x00}},
        {"float64", Format(F | P, 64, 8, 2), {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}},
        {"float32 big-endian", Format(F | P | BE, 32, 4, 2), {0x3F, 0x00, 0x00, 0x00}, {0xBE, 0x80, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.format);
        const auto stored = Convert(*source, c.format);
        ASSERT_EQ(stored->frameLength(), left.size());
        EXPECT_EQ(BytesAt(*stored, 1, 0), c.half);
        EXPECT_EQ(BytesAt(*stored, 1, 1), c.minusQuarter);
        // Reading back must restore every value exactly. This holds because each value is a
        // multiple of 1/128, the coarsest step of these depths: 0.984375 = 126/128 and −0.0078125
        // = −1/128.
        const auto back = Convert(*stored, AVAudioFormat::initStandardFormatWithSampleRate(44100, 2));
        for (std::size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(back->floatChannelData()[0][i], left[i]) << i;
            EXPECT_EQ(back->floatChannelData()[1][i], right[i]) << i;
        }
    }
}

TEST(AVAudioConverter, IntegersShiftExactlyAndFloatsRoundAndClip) {
    // 24 to 16 bits keeps the top bits (no rounding), 16 to 24 appends zeros.
    auto wide = AVAudioPCMBuffer::initWithPCMFormat(Format(S | P, 24, 3, 1), 2);
    // Little-endian 24-bit: 56 34 12 is 0x123456 and FF FF FF is −1.
    const std::uint8_t samples[] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}; // 0x123456, −1
    std::memcpy(wide->mutableAudioBufferList()->mBuffers[0].mData, samples, sizeof samples);
    wide->setFrameLength(2);
    const auto narrow = Convert(*wide, AVAudioFormat::initWithCommonFormat(AVAudioPCMFormatInt16, 44100, 1, true));
    // Narrowing drops the low byte without rounding, so 0x123456 becomes 0x1234. The shift keeps
    // the sign, so −1 stays −1.
    EXPECT_EQ(narrow->int16ChannelData()[0][0], 0x1234);
    EXPECT_EQ(narrow->int16ChannelData()[0][1], -1);
    const auto widened = Convert(*narrow, Format(S | P, 24, 3, 1));
    // Widening appends a zero low byte: 0x1234 becomes 0x123400, stored as 00 34 12.
    EXPECT_EQ(BytesAt(*widened, 0, 0), (std::vector<std::uint8_t>{0x00, 0x34, 0x12}));

    // One 16-bit step, so the offsets below fall 0.4, 0.6 and 0.5 of a step off an integer.
    const float step = 1.0f / 32768;
    const std::vector<float> values{
        0.5f + 0.4f * step, 0.5f + 0.6f * step, -0.5f - 0.5f * step, 1.0f, -1.0f, -1.5f, 2.0f, NAN};
    const auto floats = Filled(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), {values});
    const auto ints = Convert(*floats, AVAudioFormat::initWithCommonFormat(AVAudioPCMFormatInt16, 44100, 1, false));
    // Traced: 16384.4 → 16384, 16384.6 → 16385, and the tie −16384.5 → −16384, the even neighbour.
    // 1.0 gives 32768 and clips to 32767, −1.0 is exactly −32768, −1.5 and 2.0 clip, and NaN
    // becomes 0.
    const std::vector<SInt16> expected{16384, 16385, -16384, 32767, -32768, -32768, 32767, 0};
    EXPECT_EQ(std::vector<SInt16>(ints->int16ChannelData()[0], ints->int16ChannelData()[0] + values.size()), expected);
}

TEST(AVAudioConverter, EqualFormatsCopyBitForBit) {
    std::mt19937 random(7);
    // Values up to ±1.5 exceed full scale, and together with the subnormal at index 3 they show
    // that equal formats are copied with no clipping and no flushing to zero.
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
    std::vector<float> left(1000), right(1000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = sample(random);
        right[i] = sample(random);
    }
    left[3] = 1e-40f; // subnormal
    const auto in = Filled(Standard(48000, kAudioChannelLayoutTag_Stereo), {left, right});
    const auto out = Convert(*in, Standard(48000, kAudioChannelLayoutTag_Stereo));
    // memcmp compares bit patterns, 4 bytes per float, not values.
    EXPECT_EQ(std::memcmp(out->floatChannelData()[0], left.data(), left.size() * 4), 0);
    EXPECT_EQ(std::memcmp(out->floatChannelData()[1], right.data(), right.size() * 4), 0);
}

TEST(AVAudioConverter, MapsChannels) {
    // g is 1/√2, the weight that centre and surround channels take in the stereo downmix.
    const float g = 0.70710678f;
    struct Case {
        const char *name;
        std::shared_ptr<AVAudioFormat> from, to;
        std::vector<float> in;       // one constant per input channel
        std::vector<float> expected; // one per output channel
    };
    // In MPEG_5_1_A order (L R C LFE Ls Rs), left = 0.1 + g·0.3 + g·0.05 ≈ 0.3475, and the LFE is
    // dropped. Mono reaches positions 0 and 2, the front pair of the 5_1_C order, undiminished.
    // The Ogg order is filled by label. Formats without labels map by index, and outputs with no
    // input stay silent.
    const Case cases[] = {
        {"mono to the front pair",
         AVAudioFormat::initStandardFormatWithSampleRate(44100, 1),
         Standard(44100, kAudioChannelLayoutTag_MPEG_5_1_C),
         {0.5f},
         {0.5f, 0, 0.5f, 0, 0, 0}},
        {"mono to stereo without labels",
         AVAudioFormat::initStandardFormatWithSampleRate(44100, 1),
         AVAudioFormat::initStandardFormatWithSampleRate(44100, 2),
         {0.25f},
         {0.25f, 0.25f}},
        {"5.1 downmixed to stereo",
         Standard(44100, kAudioChannelLayoutTag_MPEG_5_1_A),
         Standard(44100, kAudioChannelLayoutTag_Stereo),
         {0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.06f},
         {0.1f + g * 0.3f + g * 0.05f, 0.2f + g * 0.3f + g * 0.06f}},
        {"stereo to mono is the mean",
         Standard(44100, kAudioChannelLayoutTag_Stereo),
         AVAudioFormat::initStandardFormatWithSampleRate(44100, 1),
         {0.5f, 0.25f},
         {0.375f}},
        {"5.1 into the Ogg order keeps its surrounds",
         Standard(44100, kAudioChannelLayoutTag_MPEG_5_1_A),
         Standard(44100, kAudioChannelLayoutTag_Ogg_5_1),
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f},
         {0.1f, 0.3f, 0.2f, 0.5f, 0.6f, 0.4f}},
        {"by index without labels, unfed outputs silent",
         AVAudioFormat::initStandardFormatWithSampleRate(44100, 3),
         AVAudioFormat::initStandardFormatWithSampleRate(44100, 4),
         {0.1f, 0.2f, 0.3f},
         {0.1f, 0.2f, 0.3f, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> channels;
        for (float v : c.in)
            channels.emplace_back(16, v);
        const auto out = Convert(*Filled(c.from, channels), c.to);
        ASSERT_EQ(out->frameLength(), 16U);
        for (std::size_t o = 0; o < c.expected.size(); ++o)
            EXPECT_NEAR(out->floatChannelData()[o][15], c.expected[o], 1e-6) << o;
    }
}

TEST(AVAudioConverter, RefusesWhatItCannotConvert) {
    // Zero bytes per frame with 1024 frames per packet make this a compressed format, and a
    // compressed input is refused.
    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    EXPECT_FALSE(AVAudioConverter::initFromFormat(AVAudioFormat::initWithStreamDescription(&aac),
                                                  AVAudioFormat::initStandardFormatWithSampleRate(44100, 2)));
    // 12 bits cannot fit a one-byte container, so the output format is refused.
    EXPECT_FALSE(AVAudioConverter::initFromFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2),
                                                  Format(S | P, 12, 1, 2)));

    // The one-shot form converts at one rate only, into room enough, from the input format.
    auto resampling = AVAudioConverter::initFromFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2),
                                                       AVAudioFormat::initStandardFormatWithSampleRate(48000, 2));
    const auto in = Filled(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2), {{0, 0}, {0, 0}});
    auto out = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 2), 16);
    foundation::NSErrorPtr error;
    // The one-shot call cannot resample from 44.1 to 48 kHz, so it fails with an OSStatus-domain
    // error.
    EXPECT_FALSE(resampling->convertToBuffer(*out, *in, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);

    auto plain = AVAudioConverter::initFromFormat(in->format(), in->format());
    auto small = AVAudioPCMBuffer::initWithPCMFormat(in->format(), 1);
    // One output frame cannot hold the two input frames.
    EXPECT_FALSE(plain->convertToBuffer(*small, *in, &error));
    EXPECT_EQ(error->code(), kAudioConverterErr_InvalidOutputSize);
    auto mono = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), 4);
    // A mono input does not match the converter's stereo input format; the error argument may be
    // left out.
    EXPECT_FALSE(plain->convertToBuffer(*out, *mono));
}

// A 1 kHz tone at 44.1 kHz, handed out in the sizes asked for, optionally with one no-data-now.
struct ToneFeeder {
    std::shared_ptr<AVAudioFormat> format = Format(S | P, 16, 2, 2, 44100);
    AVAudioFrameCount total = 44100;
    AVAudioFrameCount fed = 0;
    AVAudioFrameCount dryAt = 0; // answer no-data-now once when this many frames were fed
    bool endReported = false;
    int callsAfterEnd = 0;

    // The sine has amplitude 16384, half of 16-bit full scale, and the right channel is its
    // negation. dryAt is cleared on its first hit, so NoDataNow comes once. After fed reaches
    // total, every call answers EndOfStream, and calls after the first such answer are counted.
    // count is a packet count, which for this PCM format equals frames.
    std::shared_ptr<AVAudioBuffer> operator()(AVAudioPacketCount count, AVAudioConverterInputStatus *status) {
        if (endReported)
            ++callsAfterEnd;
        if (dryAt != 0 && fed >= dryAt) {
            dryAt = 0;
            *status = AVAudioConverterInputStatus_NoDataNow;
            return nullptr;
        }
        if (fed == total) {
            endReported = true;
            *status = AVAudioConverterInputStatus_EndOfStream;
            return nullptr;
        }
        // The last buffer is short when fewer frames remain than were asked for.
        const AVAudioFrameCount n = std::min(count, total - fed);
        auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, n);
        for (AVAudioFrameCount i = 0; i < n; ++i) {
            const double t = double(fed + i) / 44100;
            const auto v = SInt16(std::lround(16384 * std::sin(2 * std::numbers::pi * 1000 * t)));
            buffer->int16ChannelData()[0][2 * i] = v;
            buffer->int16ChannelData()[0][2 * i + 1] = SInt16(-v);
        }
        buffer->setFrameLength(n);
        fed += n;
        *status = AVAudioConverterInputStatus_HaveData;
        return buffer;
    }
};

TEST(AVAudioConverter, PullModelResamplesAndEndsAsStated) {
    // Each pass runs once without a pause and once with one NoDataNow after 20000 frames.
    for (const AVAudioFrameCount dryAt : {0U, 20000U}) {
        SCOPED_TRACE(dryAt);
        ToneFeeder feeder;
        feeder.dryAt = dryAt;
        auto converter =
            AVAudioConverter::initFromFormat(feeder.format, AVAudioFormat::initStandardFormatWithSampleRate(48000, 2));
        auto out = AVAudioPCMBuffer::initWithPCMFormat(converter->outputFormat(), 2048);
        std::vector<float> left, right;
        std::vector<AVAudioConverterOutputStatus> statuses;
        for (int i = 0; i < 100; ++i) {
            foundation::NSErrorPtr error;
            const auto status = converter->convertToBuffer(
                *out, &error, [&](AVAudioPacketCount n, AVAudioConverterInputStatus *s) { return feeder(n, s); });
            statuses.push_back(status);
            ASSERT_NE(status, AVAudioConverterOutputStatus_Error) << error->description();
            left.insert(left.end(), out->floatChannelData()[0], out->floatChannelData()[0] + out->frameLength());
            right.insert(right.end(), out->floatChannelData()[1], out->floatChannelData()[1] + out->frameLength());
            if (status == AVAudioConverterOutputStatus_EndOfStream) {
                EXPECT_EQ(out->frameLength(), 0U);
                break;
            }
            // While input lasts, each call fills all 2048 frames; only after the end was reported
            // may a buffer come back short.
            if (status == AVAudioConverterOutputStatus_HaveData && !feeder.endReported) {
                EXPECT_EQ(out->frameLength(), 2048U);
            }
        }
        ASSERT_EQ(statuses.back(), AVAudioConverterOutputStatus_EndOfStream);
        // The call just before EndOfStream still returns data, the remainder held in the
        // resampler.
        EXPECT_EQ(statuses[statuses.size() - 2], AVAudioConverterOutputStatus_HaveData);
        // The pause shows up as exactly one InputRanDry status, and the conversion then carries
        // on.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), AVAudioConverterOutputStatus_InputRanDry),
                  dryAt ? 1 : 0);
        // The converter must not pull again once the block has said EndOfStream.
        EXPECT_EQ(feeder.callsAfterEnd, 0);
        // One second in, one second out; the resampler keeps the signal aligned to its start.
        EXPECT_NEAR(double(left.size()), 48000, 2);
        // 1 kHz: 2,000 sign changes a second; the waveform stays a sine of the input's amplitude.
        int changes = 0;
        for (std::size_t i = 1000; i < 47000; ++i)
            changes += (left[i - 1] < 0) != (left[i] < 0);
        // 46000 frames at 48 kHz last 0.9583 s; 1000 Hz crosses zero twice per period, giving
        // 1916.7 ≈ 1917.
        EXPECT_NEAR(changes, 1917, 2);
        for (std::size_t i = 1000; i < 47000; i += 97) {
            // The expected phase uses i/48000 with no offset, so a delay in the resampled output
            // fails the check. Its amplitude 0.5 is 16384/32768.
            const double expected = 0.5 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000);
            EXPECT_NEAR(left[i], expected, 2e-3) << i;
            EXPECT_NEAR(right[i], -left[i], 1e-6) << i;
        }
    }
}

TEST(AVAudioConverter, PullModelAtOneRateKeepsEveryBitAndEnds) {
    // 32-bit integers, deinterleaved, to 32 bits high in interleaved words: float would lose the low bits.
    const auto from = Format(S | P | N, 32, 4, 2);
    // 32 bits in a 4-byte word, aligned high: each sample fills its word, so the conversion only
    // reorders samples.
    const auto to = Format(S | HI, 32, 4, 2);
    auto converter = AVAudioConverter::initFromFormat(from, to);
    std::mt19937 random(7);
    std::vector<SInt32> source(2 * 5000);
    for (auto &sample : source)
        sample = SInt32(random());
    AVAudioFrameCount fed = 0;
    int callsAfterEnd = 0;
    bool ended = false;
    auto block = [&](AVAudioPacketCount n, AVAudioConverterInputStatus *status) -> std::shared_ptr<AVAudioBuffer> {
        callsAfterEnd += ended;
        // Odd sizes, so that held input spans output buffers.
        n = std::min({n, AVAudioPacketCount(777), AVAudioPacketCount(5000 - fed)});
        // n reaches 0 only after all 5000 frames are fed.
        if (n == 0) {
            ended = true;
            *status = AVAudioConverterInputStatus_EndOfStream;
            return nullptr;
        }
        auto buffer = AVAudioPCMBuffer::initWithPCMFormat(from, n);
        for (AVAudioFrameCount i = 0; i < n; ++i)
            for (UInt32 c = 0; c < 2; ++c)
                buffer->int32ChannelData()[c][i] = source[2 * (fed + i) + c];
        buffer->setFrameLength(n);
        fed += n;
        *status = AVAudioConverterInputStatus_HaveData;
        return buffer;
    };
    auto out = AVAudioPCMBuffer::initWithPCMFormat(to, 1024);
    std::vector<SInt32> converted;
    AVAudioConverterOutputStatus status;
    // A null error pointer is allowed. The output is interleaved, so mBuffers[0] holds 2 ×
    // frameLength samples.
    while ((status = converter->convertToBuffer(*out, nullptr, block)) == AVAudioConverterOutputStatus_HaveData) {
        const auto *samples = static_cast<const SInt32 *>(out->audioBufferList()->mBuffers[0].mData);
        converted.insert(converted.end(), samples, samples + 2 * out->frameLength());
    }
    EXPECT_EQ(status, AVAudioConverterOutputStatus_EndOfStream);
    EXPECT_EQ(out->frameLength(), 0U);
    EXPECT_EQ(converted, source);
    // A call after the end still reports EndOfStream and must not call the block.
    EXPECT_EQ(converter->convertToBuffer(*out, nullptr, block), AVAudioConverterOutputStatus_EndOfStream);
    EXPECT_EQ(callsAfterEnd, 0);
}

TEST(AVAudioConverter, PullModelFailsOnAnInputOfAnotherFormat) {
    auto converter = AVAudioConverter::initFromFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2),
                                                      AVAudioFormat::initStandardFormatWithSampleRate(48000, 2));
    auto out = AVAudioPCMBuffer::initWithPCMFormat(converter->outputFormat(), 512);
    foundation::NSErrorPtr error;
    const auto status =
        converter->convertToBuffer(*out, &error, [](AVAudioPacketCount n, AVAudioConverterInputStatus *s) {
            *s = AVAudioConverterInputStatus_HaveData;
            auto mono =
                AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), n);
            mono->setFrameLength(n);
            return std::shared_ptr<AVAudioBuffer>(mono);
        });
    EXPECT_EQ(status, AVAudioConverterOutputStatus_Error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioConverterErr_FormatNotSupported);
}

} // namespace
