#pragma once

// What the encoder tests share: PCM formats and buffers of test signals, encoding a whole signal
// through an encoder's calling order, reading back what the formats' own tools decode, and the check
// that a failed open leaves nothing open.

#include "engine/encoding/KMRAudioEncoder.h"
#include "platform/audiotoolbox/PCMSamplePacking.h"
#include "platform/avfaudio/AVAudioConverter.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace encoder_tests {

// Linear PCM of `bits` significant bits in `bytes`-byte containers (high-aligned when narrower),
// interleaved, native byte order; float when isFloat. With the layout when one is given.
inline std::shared_ptr<avfaudio::AVAudioFormat>
PCMFormat(UInt32 bits, UInt32 channels, double rate = 44100, UInt32 bytes = 0, bool isFloat = false,
          std::shared_ptr<avfaudio::AVAudioChannelLayout> layout = nullptr) {
    if (bytes == 0)
        bytes = (bits + 7) / 8;
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = rate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = isFloat ? kAudioFormatFlagsNativeFloatPacked
                                : kAudioFormatFlagIsSignedInteger |
                                      (bits == 8 * bytes ? kAudioFormatFlagIsPacked : kAudioFormatFlagIsAlignedHigh);
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = bytes * channels;
    asbd.mFramesPerPacket = 1;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = bits;
    return avfaudio::AVAudioFormat::initWithStreamDescription(&asbd, std::move(layout));
}

// A buffer of the format holding the interleaved samples, which are right-aligned integers of
// `bits` bits: stored in an integer format as they are (shifted into place), in a float format as
// value / 2^(bits − 1).
inline std::shared_ptr<avfaudio::AVAudioPCMBuffer> PCMBuffer(const std::shared_ptr<avfaudio::AVAudioFormat> &format,
                                                             const std::vector<std::int32_t> &samples, unsigned bits) {
    const UInt32 channels = format->channelCount();
    const auto frames = static_cast<avfaudio::AVAudioFrameCount>(samples.size() / channels);
    auto buffer =
        avfaudio::AVAudioPCMBuffer::initWithPCMFormat(format, std::max<avfaudio::AVAudioFrameCount>(frames, 1));
    const auto layout = audiotoolbox::PCMSampleLayout::of(*format->streamDescription());
    std::vector<std::int32_t> channel(frames);
    for (UInt32 c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i)
            channel[i] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i * channels + c]) << (32 - bits));
        audiotoolbox::PackSamples(*layout, audiotoolbox::SamplesOfChannel(*layout, *buffer->audioBufferList(), c, 0),
                                  frames, channel.data());
    }
    buffer->setFrameLength(frames);
    return buffer;
}

// The buffer in another format, converted sample for sample (exactly between integer formats).
inline std::shared_ptr<avfaudio::AVAudioPCMBuffer> Converted(const avfaudio::AVAudioPCMBuffer &buffer,
                                                             const std::shared_ptr<avfaudio::AVAudioFormat> &format) {
    auto converter = avfaudio::AVAudioConverter::initFromFormat(buffer.format(), format);
    auto out = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(format, std::max(buffer.frameLength(), 1U));
    EXPECT_TRUE(converter && converter->convertToBuffer(*out, buffer));
    return out;
}

// Runs the encoder through its calling order over the source buffer: source format, estimate (when
// not 0), open, the buffer in chunks of `chunk` frames (converted to the processing format), finish,
// close. True when every step succeeded; the first failure is reported.
inline bool EncodeAll(KMRAudioEncoder &encoder, const avfaudio::AVAudioPCMBuffer &source,
                      avfaudio::AVAudioFramePosition estimate = 0, avfaudio::AVAudioFrameCount chunk = 4096) {
    foundation::NSErrorPtr error;
    auto fail = [&](const char *step) {
        ADD_FAILURE() << step << " failed: " << (error ? error->description() : "(no error)");
        return false;
    };
    if (!encoder.setSourceFormat(source.format(), &error))
        return fail("setSourceFormat");
    encoder.setEstimatedFramesToEncode(estimate);
    if (!encoder.open(&error))
        return fail("open");
    const auto processing = Converted(source, encoder.processingFormat());
    auto part = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(encoder.processingFormat(), chunk);
    const std::size_t frameBytes = encoder.processingFormat()->streamDescription()->mBytesPerFrame;
    for (avfaudio::AVAudioFrameCount done = 0; done < processing->frameLength();) {
        const avfaudio::AVAudioFrameCount n = std::min(chunk, processing->frameLength() - done);
        std::memcpy(part->mutableAudioBufferList()->mBuffers[0].mData,
                    static_cast<const std::uint8_t *>(processing->audioBufferList()->mBuffers[0].mData) +
                        done * frameBytes,
                    n * frameBytes);
        part->setFrameLength(n);
        if (!encoder.encodeFromBuffer(*part, n, &error))
            return fail("encodeFromBuffer");
        done += n;
    }
    if (!encoder.finishEncoding(&error))
        return fail("finishEncoding");
    if (!encoder.close(&error))
        return fail("close");
    return true;
}

// The samples a command writes to standard output as raw little-endian integers of `bytes` bytes,
// signed; nothing when it fails.
inline std::optional<std::vector<std::int32_t>> RawSamplesOf(const std::string &command, unsigned bytes) {
    const auto output = test_support::CommandOutput(command);
    if (!output)
        return std::nullopt;
    return audio_fixtures::ReadRawPCM(foundation::Data(*output), bytes * 8);
}

// What FFmpeg decodes from the file, as full-scale 32-bit integers.
inline std::optional<std::vector<std::int32_t>> FFmpegSamples(const std::filesystem::path &path) {
    return RawSamplesOf("ffmpeg -v error -i " + audio_fixtures::Quote(path) + " -f s32le -", 4);
}

// What FFmpeg decodes from the file as doubles.
inline std::vector<double> FFmpegDoubles(const std::filesystem::path &path) {
    const auto output =
        test_support::CommandOutput("ffmpeg -v error -i " + audio_fixtures::Quote(path) + " -f f64le -");
    std::vector<double> samples(output ? output->size() / sizeof(double) : 0);
    if (!samples.empty())
        std::memcpy(samples.data(), output->data(), samples.size() * sizeof(double));
    return samples;
}

// The right-aligned samples of `bits` bits as full-scale 32-bit integers (bits ≤ 32).
inline std::vector<std::int32_t> FullScale(const std::vector<std::int32_t> &samples, unsigned bits) {
    std::vector<std::int32_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) << (32 - bits));
    return out;
}

// The encoder, prepared so that its open fails, fails with the error given and keeps nothing of
// what the open made: it is not open and has no output format, its output target stays open until
// the encoder is closed, and the close succeeds. (Codec state that leaked would show under
// AddressSanitizer's leak check.)
inline void ExpectOpenFailsAndLeavesNothingOpen(KMRAudioEncoder &encoder, const std::string &domain,
                                                std::int64_t code) {
    foundation::NSErrorPtr error;
    EXPECT_FALSE(encoder.open(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), domain);
    EXPECT_EQ(error->code(), code);
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_FALSE(encoder.outputFormat());
    EXPECT_TRUE(encoder.outputTarget()->isOpen());
    EXPECT_TRUE(encoder.close(&error)) << error->description();
    EXPECT_FALSE(encoder.outputTarget()->isOpen());
}

// A decoder that passes everything to another one until it has decoded `decodes` times; every
// later decode fails with the decoder base's decoding error.
class FailingDecoder final : public KMRPCMDecoding {
public:
    FailingDecoder(std::shared_ptr<KMRPCMDecoding> inner, int decodes) : inner_(std::move(inner)), left_(decodes) {}

    std::shared_ptr<KMRInputSource> inputSource() const override { return inner_->inputSource(); }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return inner_->sourceFormat(); }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return inner_->processingFormat(); }
    bool decodingIsLossless() const override { return inner_->decodingIsLossless(); }
    std::optional<foundation::Dictionary> properties() const override { return inner_->properties(); }
    bool isOpen() const override { return inner_->isOpen(); }
    bool supportsSeeking() const override { return inner_->supportsSeeking(); }
    bool open(foundation::NSErrorPtr *error) override { return inner_->open(error); }
    bool close(foundation::NSErrorPtr *error) override { return inner_->close(error); }
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) override {
        return inner_->decodeIntoBuffer(buffer, error);
    }
    std::string description() const override { return inner_->description(); }
    avfaudio::AVAudioFramePosition framePosition() const override { return inner_->framePosition(); }
    avfaudio::AVAudioFramePosition frameLength() const override { return inner_->frameLength(); }
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error) override {
        if (left_-- <= 0) {
            if (error)
                *error = foundation::NSError::make(KMRAudioDecoderErrorDomain,
                                                   static_cast<std::int64_t>(KMRAudioDecoderErrorCode::decodingError));
            return false;
        }
        return inner_->decodeIntoBuffer(buffer, frameLength, error);
    }
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) override {
        return inner_->seekToFrame(frame, error);
    }

private:
    std::shared_ptr<KMRPCMDecoding> inner_;
    int left_;
};

// A growing memory target whose close fails with EIO (after releasing its bytes, as a failing
// close leaves a target closed).
class FailingCloseTarget final : public KMROutputTarget {
public:
    FailingCloseTarget() : KMROutputTarget(std::nullopt) {}

    bool open(foundation::NSErrorPtr *error) override { return inner_->open(error); }
    bool close(foundation::NSErrorPtr *error) override {
        inner_->close();
        if (error)
            *error = posixErrorWithCode(EIO);
        return false;
    }
    bool isOpen() const override { return inner_->isOpen(); }
    bool readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) override {
        return inner_->readBytes(buffer, length, bytesRead, error);
    }
    bool writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                    foundation::NSErrorPtr *error) override {
        return inner_->writeBytes(buffer, length, bytesWritten, error);
    }
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const override {
        return inner_->getOffset(offset, error);
    }
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const override {
        return inner_->getLength(length, error);
    }
    bool supportsSeeking() const override { return true; }
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) override {
        return inner_->seekToOffset(offset, error);
    }

private:
    std::shared_ptr<KMROutputTarget> inner_ = KMROutputTarget::dataOutputTarget();
};

// A source of the file whose read halfway through the decode fails: halfway between the end of the
// open and the end of a whole job (an export, a conversion) that the function does with an open
// decoder of the file, whose reads are counted first.
template <typename Job>
std::shared_ptr<audio_fixtures::FailingReadInputSource> SourceFailingHalfway(const foundation::URL &url, Job job) {
    auto counting = std::make_shared<audio_fixtures::FailingReadInputSource>(KMRInputSource::inputSourceForURL(url), 0);
    auto decoder = KMRAudioDecoder::initWithInputSource(counting);
    EXPECT_TRUE(decoder && decoder->open());
    const std::int64_t opening = counting->reads();
    EXPECT_TRUE(job(decoder));
    EXPECT_GT(counting->reads(), opening + 8);
    return std::make_shared<audio_fixtures::FailingReadInputSource>(KMRInputSource::inputSourceForURL(url),
                                                                    (opening + counting->reads()) / 2);
}

// A WAVE file of the signal in the folder, and its samples.
struct SourceFile {
    std::filesystem::path path;
    std::vector<std::int32_t> samples;
    foundation::URL url() const { return foundation::URL::fileURL(path.string()); }
};

inline SourceFile WAVESource(const TemporaryDirectory &folder, const std::string &name, std::size_t frames,
                             unsigned channels, unsigned bits, std::uint32_t rate = 44100) {
    SourceFile source{folder.pathFor(name), audio_fixtures::Signal(frames, channels, bits)};
    audio_fixtures::WriteFile(source.path, audio_fixtures::WAVEFile(source.samples, channels, bits, rate));
    return source;
}

// The same signal encoded by a command ("{in}" the WAVE file, "{out}" the result).
inline SourceFile EncodedSource(const TemporaryDirectory &folder, const std::string &name, std::size_t frames,
                                unsigned channels, unsigned bits, std::string command) {
    const SourceFile wave = WAVESource(folder, name + ".wav", frames, channels, bits);
    SourceFile source{folder.pathFor(name), wave.samples};
    command.replace(command.find("{in}"), 4, audio_fixtures::Quote(wave.path));
    command.replace(command.find("{out}"), 5, audio_fixtures::Quote(source.path));
    EXPECT_TRUE(audio_fixtures::RunTool(command)) << command;
    return source;
}

// The frames a file decodes to with the decoder chosen for it.
inline std::size_t DecodedFrames(const std::filesystem::path &path) {
    auto decoder = audio_fixtures::OpenDecoder(path);
    std::size_t frames = 0;
    if (decoder)
        audio_fixtures::DecodeBuffers(
            *decoder, 4096, [&](const avfaudio::AVAudioPCMBuffer &buffer) { frames += buffer.frameLength(); });
    return frames;
}

} // namespace encoder_tests
