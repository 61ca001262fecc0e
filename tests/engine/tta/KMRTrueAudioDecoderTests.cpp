/*
 * Tests the True Audio decoder on files written by FFmpeg and by the codec's own encoder. Each
 * test builds a signal, encodes it, decodes it and compares integer samples exactly, since the
 * format is lossless. Expected gives the reference from any start frame, shifted when samples are
 * aligned high. The tests also cover the reported formats, channel layouts and properties, seeks
 * across codec frame boundaries, 20-bit and 8-bit depths, a damaged header, detection behind an
 * ID3v2 tag and corrupted input. Tests that need FFmpeg are skipped without it; the others use
 * EncodeWithOwnCodec.
 */
#include "engine/decoding/tta/KMRTrueAudioDecoder.h"

#include "engine/codecs/tta/tta_encoder.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace audio_fixtures;

namespace {

// One stream's parameters; frames counts per-channel frames, so the interleaved signal holds
// frames × channels samples.
struct Stream {
    unsigned bits;
    unsigned channels;
    unsigned sampleRate;
    std::size_t frames;
};

std::string Describe(const Stream &s) {
    return std::to_string(s.bits) + "-bit, " + std::to_string(s.channels) + " ch, " + std::to_string(s.sampleRate) +
           " Hz";
}

// A True Audio file of the signal made by FFmpeg's encoder; nothing when FFmpeg is missing.
std::optional<foundation::URL> FFmpegFile(const TemporaryDirectory &dir, const std::vector<std::int32_t> &signal,
                                          const Stream &s, const std::string &name) {
    dir.write(name + ".wav", foundation::Data(WAVEFile(signal, s.channels, s.bits, s.sampleRate)));
    // -nostdin keeps ffmpeg from reading the terminal and -y lets it overwrite. A failed run gives
    // nullopt, and the caller's ASSERT then stops the test.
    if (!RunTool("ffmpeg -nostdin -y -i " + Quote(dir.pathFor(name + ".wav")) + " -c:a tta " +
                 Quote(dir.pathFor(name + ".tta"))))
        return std::nullopt;
    return dir.url(name + ".tta");
}

// Samples from fromFrame on, each multiplied by 2^shift in 64-bit so that scaling negative values
// stays defined. For example, with shift 4 a 20-bit sample of -3 becomes -48, its value aligned
// high in a 24-bit container. A fromFrame at the end yields an empty vector.
std::vector<double> Expected(const std::vector<std::int32_t> &signal, std::size_t fromFrame, unsigned channels,
                             int shift = 0) {
    std::vector<double> out;
    for (std::size_t i = fromFrame * channels; i < signal.size(); ++i)
        out.push_back(double(std::int64_t(signal[i]) * (std::int64_t(1) << shift)));
    return out;
}

// The codec's own encoder, for streams that FFmpeg does not write.
foundation::Data EncodeWithOwnCodec(const std::vector<std::int32_t> &signal, const Stream &s) {
    // The callbacks cast the io pointer back to Sink, which relies on iocb lying at the start of
    // the object; that is why callbacks is declared first.
    struct Sink {
        TTACallbacks callbacks;
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    } sink;
    // Writes at the current position and grows the buffer when needed, so a write after a seek
    // back overwrites bytes already written instead of appending.
    sink.callbacks.iocb.write = [](TTA_io_callback *io, const std::uint8_t *buffer,
                                   std::uint32_t size) -> std::int32_t {
        auto &self = *reinterpret_cast<Sink *>(io);
        if (self.bytes.size() < self.position + size)
            self.bytes.resize(self.position + size);
        std::memcpy(self.bytes.data() + self.position, buffer, size);
        self.position += size;
        return std::int32_t(size);
    };
    // A seek only moves the position; the next write grows the buffer if the offset lies past its
    // end.
    sink.callbacks.iocb.seek = [](TTA_io_callback *io, std::int64_t offset) -> std::int64_t {
        reinterpret_cast<Sink *>(io)->position = std::size_t(offset);
        return offset;
    };
    // Whole bytes per sample, rounded up: 20-bit takes 3, 16-bit 2 and 8-bit 1.
    const unsigned bytes = (s.bits + 7) / 8;
    std::vector<std::uint8_t> pcm;
    for (std::int32_t sample : signal)
        PutLE(pcm, std::uint32_t(sample), bytes);
    TTA_info info{TTA_FORMAT_SIMPLE, s.channels, s.bits, s.sampleRate, std::uint32_t(s.frames)};
    // init_set_info, process_stream and finalize run in that order, with all the PCM passed in one
    // call.
    tta::tta_encoder encoder(&sink.callbacks.iocb);
    encoder.init_set_info(&info, 0);
    encoder.process_stream(pcm.data(), std::uint32_t(pcm.size()));
    encoder.finalize();
    return foundation::Data(std::move(sink.bytes));
}

} // namespace

TEST(KMRTrueAudioDecoderTests, DecodesFFmpegFilesToTheSourceSamples) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // Besides mono and stereo, the 3-channel stream checks the layout for a count that has no
    // named tag.
    const Stream streams[] = {
        {16, 2, 44100, 100'000},
        {24, 1, 48000, 70'000},
        {16, 3, 22050, 30'000},
        {24, 2, 96000, 120'000},
        // Rates whose frames of 256/245 s are no whole number of samples.
        {16, 2, 11025, 30'000},
        {16, 1, 8000, 20'000},
    };
    for (const Stream &s : streams) {
        SCOPED_TRACE(Describe(s));
        TemporaryDirectory dir;
        const auto signal = Signal(s.frames, s.channels, s.bits, TonesWithPeaks{s.bits + s.channels});
        const auto url = FFmpegFile(dir, signal, s, "fixture");
        ASSERT_TRUE(url);
        auto decoder = OpenDecoder(*url);
        ASSERT_TRUE(decoder);
        EXPECT_NE(dynamic_cast<KMRTrueAudioDecoder *>(decoder.get()), nullptr);
        EXPECT_TRUE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->frameLength(), static_cast<std::int64_t>(s.frames));

        const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
        // Packed signed integers; e.g. 24-bit stereo makes 3 × 2 = 6 bytes per frame.
        EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
        EXPECT_EQ(asbd.mBytesPerFrame, s.bits / 8 * s.channels);
        EXPECT_EQ(asbd.mSampleRate, s.sampleRate);
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, FourCC("TTA "));
        // For 3 channels the expected tag is kAudioChannelLayoutTag_Unknown with the count in its
        // low bits.
        const AudioChannelLayoutTag tag = s.channels == 1   ? kAudioChannelLayoutTag_Mono
                                          : s.channels == 2 ? kAudioChannelLayoutTag_Stereo
                                                            : kAudioChannelLayoutTag_Unknown | s.channels;
        EXPECT_EQ(decoder->processingFormat()->channelLayout()->layoutTag(), tag);
        const foundation::Dictionary properties = *decoder->properties();
        EXPECT_EQ(properties.at("nch").asUInt64(), s.channels);
        EXPECT_EQ(properties.at("bps").asUInt64(), s.bits);
        EXPECT_EQ(properties.at("sps").asUInt64(), s.sampleRate);
        EXPECT_EQ(properties.at("samples").asUInt64(), s.frames);
        EXPECT_EQ(properties.at("format").asUInt64(), 1u);

        // Exact equality, because lossless decoding must return the source integers.
        EXPECT_EQ(DecodeAll(*decoder, 3000), Expected(signal, 0, s.channels));
        EXPECT_EQ(decoder->framePosition(), static_cast<std::int64_t>(s.frames));
        auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 16);
        // Two more calls after the end must still succeed and return no frames, so the end of the
        // stream stays stable.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 16));
            EXPECT_EQ(buffer->frameLength(), 0u);
        }
        EXPECT_TRUE(decoder->close());
        EXPECT_FALSE(decoder->isOpen());
    }
}

TEST(KMRTrueAudioDecoderTests, CodecDecodesEightBitStreamsOfFFmpeg) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // The decoder refuses 8-bit audio, but the codec reads it: unsigned bytes, as WAVE has them.
    const Stream s{8, 2, 8000, 20'000};
    TemporaryDirectory dir;
    const auto signal = Signal(s.frames, s.channels, s.bits, TonesWithPeaks{8});
    const auto url = FFmpegFile(dir, signal, s, "eight");
    ASSERT_TRUE(url);
    const foundation::Data file = dir.read("eight.tta");

    // Feeds the FFmpeg file straight to tta_decoder, bypassing the decoder class, which refuses
    // 8-bit. It uses the same first-member cast as Sink.
    struct Source {
        TTACallbacks callbacks;
        const foundation::Data *data;
        std::size_t position = 0;
    } source{{}, &file};
    source.callbacks.iocb.read = [](TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size) -> std::int32_t {
        auto &self = *reinterpret_cast<Source *>(io);
        // A read is clamped to what remains and returns 0 at the end of the data.
        const std::size_t count = std::min<std::size_t>(size, self.data->size() - self.position);
        std::memcpy(buffer, self.data->bytes() + self.position, count);
        self.position += count;
        return std::int32_t(count);
    };
    source.callbacks.iocb.seek = [](TTA_io_callback *io, std::int64_t offset) -> std::int64_t {
        auto &self = *reinterpret_cast<Source *>(io);
        // Offsets below 0 or past the end fail with -1; seeking to exactly the end is allowed.
        if (offset < 0 || std::size_t(offset) > self.data->size())
            return -1;
        self.position = std::size_t(offset);
        return offset;
    };
    tta::tta_decoder decoder(&source.callbacks.iocb);
    TTA_info info{};
    decoder.init_get_info(&info, 0);
    EXPECT_EQ(info.bps, 8u);
    std::vector<std::uint8_t> pcm(s.frames * s.channels + 64);
    std::size_t frames = 0;
    // Loops until process_stream returns 0. Its result counts frames, and the write position
    // advances by frames × channels bytes because each 8-bit sample is one byte.
    while (const int got = decoder.process_stream(pcm.data() + frames * s.channels, 1000 * s.channels))
        frames += std::size_t(got);
    ASSERT_EQ(frames, s.frames);
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(pcm[i], std::uint8_t(signal[i] + 128)) << "sample " << i;
}

TEST(KMRTrueAudioDecoderTests, SeeksLandOnTheRequestedFrame) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    const Stream s{16, 2, 44100, 150'000};
    TemporaryDirectory dir;
    const auto signal = Signal(s.frames, s.channels, s.bits, TonesWithPeaks{7});
    const auto url = FFmpegFile(dir, signal, s, "seek");
    ASSERT_TRUE(url);
    auto decoder = OpenDecoder(*url);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->supportsSeeking());
    // 46,080 frames make one True Audio frame at 44.1 kHz; 110,250 is 2.5 s, whose whole second
    // lies in the frame before the target's.
    for (std::int64_t target : {110'250, 0, 46'079, 46'080, 92'160, 149'999, 150'000, 1'000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        EXPECT_EQ(DecodeAll(*decoder, 1000), Expected(signal, std::size_t(target), s.channels));
    }
    // A target far past the 150,000-frame end is refused.
    EXPECT_FALSE(decoder->seekToFrame(5'000'000));
}

TEST(KMRTrueAudioDecoderTests, AlignsNarrowSamplesHigh) {
    const Stream s{20, 2, 44100, 50'000};
    const auto signal = Signal(s.frames, s.channels, s.bits, TonesWithPeaks{3});
    auto decoder = KMRAudioDecoder::initWithInputSource(
        KMRInputSource::inputSourceWithData(EncodeWithOwnCodec(signal, s)), KMRAudioDecoderNameTrueAudio);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->open());
    const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
    // The 20-bit samples sit high in 3-byte containers: 2 channels × 3 bytes = 6 per frame, and
    // Expected shifts them by 24 − 20 = 4.
    EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    EXPECT_EQ(asbd.mBytesPerFrame, 6u);
    EXPECT_EQ(asbd.mBitsPerChannel, 20u);
    EXPECT_EQ(DecodeAll(*decoder), Expected(signal, 0, s.channels, 4));
}

TEST(KMRTrueAudioDecoderTests, RefusesWhatItCannotDeliver) {
    // 8-bit audio is valid True Audio, but not a depth the decoder delivers.
    const Stream s{8, 1, 8000, 1000};
    auto eightBit = KMRAudioDecoder::initWithInputSource(
        KMRInputSource::inputSourceWithData(EncodeWithOwnCodec(Signal(s.frames, 1, 8, TonesWithPeaks{}), s)),
        KMRAudioDecoderNameTrueAudio);
    foundation::NSErrorPtr error;
    // The depth is refused when the decoder opens, not when it is created, with unsupportedFormat
    // and a recovery suggestion.
    EXPECT_FALSE(eightBit->open(&error));
    EXPECT_FALSE(eightBit->isOpen());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::unsupportedFormat));
    EXPECT_EQ(error->userInfo().at(foundation::NSLocalizedRecoverySuggestionErrorKey).description(),
              "The audio bit depth is not supported.");

    // A header whose checksum fails is no stream the codec reads.
    foundation::Data damaged = EncodeWithOwnCodec(Signal(1000, 2, 16, TonesWithPeaks{}), {16, 2, 8000, 1000});
    // Flips one bit of a header byte without updating the checksum. The codec's refusal surfaces
    // as internalError, not invalidFormat.
    damaged[8] ^= 1;
    auto broken = KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithData(damaged),
                                                       KMRAudioDecoderNameTrueAudio);
    error.reset();
    EXPECT_FALSE(broken->open(&error));
    EXPECT_FALSE(broken->isOpen());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::internalError));
}

TEST(KMRTrueAudioDecoderTests, IsChosenByContentAfterAnID3v2Tag) {
    const Stream s{16, 1, 8000, 2000};
    const auto signal = Signal(s.frames, 1, 16, TonesWithPeaks{});
    // An ID3v2.4 tag of 20 bytes of padding, then the stream.
    foundation::Data file({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20});
    file.append(foundation::Data(std::vector<std::uint8_t>(20, 0)));
    file.append(EncodeWithOwnCodec(signal, s));

    KMRTernaryTruthValue supported = KMRTernaryTruthValueUnknown;
    TemporaryDirectory dir;
    // Written with the .tta extension, which the decoder choice below relies on.
    auto source = KMRInputSource::inputSourceForURL(dir.write("tagged.tta", file));
    ASSERT_TRUE(source && source->open());
    // Run directly on the open source, it must succeed and set supported to True despite the tag
    // in front.
    ASSERT_TRUE(KMRTrueAudioDecoder::testInputSource(*source, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueTrue);

    // Noise can look like an MPEG frame sync to the MPEG decoder's scan; the extension settles it.
    auto decoder = KMRAudioDecoder::initWithInputSource(source);
    ASSERT_TRUE(decoder);
    ASSERT_NE(dynamic_cast<KMRTrueAudioDecoder *>(decoder.get()), nullptr) << decoder->description();
    ASSERT_TRUE(decoder->open());
    EXPECT_EQ(DecodeAll(*decoder), Expected(signal, 0, 1));
    // An upper-case extension is accepted as well.
    EXPECT_TRUE(KMRAudioDecoder::handlesPathsWithExtension("TTA"));
    EXPECT_TRUE(KMRAudioDecoder::handlesMIMEType("audio/x-tta"));
}

TEST(KMRTrueAudioDecoderTests, SurvivesCorruptFiles) {
    const Stream s{16, 2, 2000, 5000};
    // 5000 frames of 2 kHz stereo; at least one corrupted variant must be reported as an error.
    const foundation::Data fixture = EncodeWithOwnCodec(Signal(s.frames, s.channels, s.bits, TonesWithPeaks{}), s);
    const corruption::Summary summary = corruption::Run(fixture.vector(), [](const std::vector<std::uint8_t> &bytes) {
        return DecodeCorrupted(KMRAudioDecoderNameTrueAudio, bytes, {CorruptionRun::Seek::toStartFrame, 1500, 1024});
    });
    EXPECT_GT(summary.errors, 0u);
}
