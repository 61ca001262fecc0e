/*
 * These tests check what AVAudioFile writes to disk: sample values, channel layout, close errors
 * and refused settings. The written files are inspected with the external ffmpeg and ffprobe
 * tools. Helpers build a settings dictionary, fill a buffer in the file's processing format from
 * per-channel doubles, and decode a file through ffmpeg into raw samples. Each test opens a file
 * with initForWriting, writes one buffer, and closes it either explicitly or by releasing the
 * pointer before inspecting the result. The close test counts descriptors under /proc/self/fd, so
 * it relies on a Linux-style proc file system.
 */
#include "platform/avfaudio/AVAudioFile.h"

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/avfaudio/AVAudioFileTesting.h"
#include "platform/avfaudio/AVAudioSettings.h"
#include "platform/log/Logger.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace avfaudio;

// Only these five keys are set; tests add or erase keys on the result to build other cases.
foundation::Dictionary Settings(double rate, UInt32 channels, UInt32 bits, bool isFloat = false) {
    return {{AVFormatIDKey, kAudioFormatLinearPCM},
            {AVSampleRateKey, rate},
            {AVNumberOfChannelsKey, channels},
            {AVLinearPCMBitDepthKey, bits},
            {AVLinearPCMIsFloatKey, isFloat}};
}

// A buffer of the file's processing format holding the samples, given per channel as doubles.
std::shared_ptr<AVAudioPCMBuffer> Buffer(const AVAudioFile &file, const std::vector<std::vector<double>> &channels) {
    const auto &format = file.processingFormat();
    // The frame count comes from the first channel, so channels must not be empty and every
    // channel needs at least that many values.
    const auto frames = static_cast<AVAudioFrameCount>(channels[0].size());
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, frames);
    const bool interleaved = format->isInterleaved();
    // Interleaved samples share one buffer at index frame times stride plus channel, so with
    // stride 2, frame 3 of channel 1 lands at index 7; deinterleaved channels each use their own
    // buffer at offset 0.
    const std::size_t stride = buffer->stride();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        void *base = buffer->mutableAudioBufferList()->mBuffers[interleaved ? 0 : c].mData;
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t at = i * stride + (interleaved ? c : 0);
            const double value = channels[c][i];
            // Integer formats take the double by truncating cast, so callers must pass integral
            // values already scaled to that width.
            switch (format->commonFormat()) {
            case AVAudioPCMFormatFloat32: static_cast<float *>(base)[at] = float(value); break;
            case AVAudioPCMFormatFloat64: static_cast<double *>(base)[at] = value; break;
            case AVAudioPCMFormatInt16: static_cast<std::int16_t *>(base)[at] = std::int16_t(value); break;
            default: static_cast<std::int32_t *>(base)[at] = std::int32_t(value); break;
            }
        }
    }
    // This records how many of the allocated frames hold data.
    buffer->setFrameLength(frames);
    return buffer;
}

// What FFmpeg decodes from the file, interleaved, as samples of the raw format given ("s32le", "f64le").
template <typename Sample>
std::vector<Sample> DecodedByFFmpeg(const std::filesystem::path &path, const std::string &format) {
    // The raw samples go to standard output, and the path is shell-quoted so names with spaces
    // survive.
    const auto output = test_support::CommandOutput("ffmpeg -v error -i " + test_support::ShellQuote(path.string()) +
                                                    " -f " + format + " -");
    EXPECT_TRUE(output) << path;
    // Trailing bytes that do not fill a whole sample are dropped; a failed command yields an empty
    // vector, so the caller's comparison fails as well.
    std::vector<Sample> samples(output ? output->size() / sizeof(Sample) : 0);
    if (!samples.empty())
        std::memcpy(samples.data(), output->data(), samples.size() * sizeof(Sample));
    return samples;
}

// Two channels of 5000 frames are written per case, then ffmpeg's 32-bit decode must match the
// expected integers exactly, left-aligned to 32 bits.
TEST(AVAudioFile, StoresIntegersPassedAsFloatBitForBit) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        const char *name;
        UInt32 bits;
        AVAudioCommonFormat commonFormat;
        bool interleaved;
    };
    const Case cases[] = {
        {"16.wav", 16, AVAudioPCMFormatFloat32, false}, {"24.aiff", 24, AVAudioPCMFormatFloat32, false},
        {"8.wav", 8, AVAudioPCMFormatFloat32, true},    {"8.caf", 8, AVAudioPCMFormatFloat32, false},
        {"20.W64", 20, AVAudioPCMFormatFloat64, true},  {"32.au", 32, AVAudioPCMFormatInt32, true},
        {"16.snd", 16, AVAudioPCMFormatInt16, false},
    };
    TemporaryDirectory folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The depth is rounded up to whole bytes, so 20 bits is stored as 24 and 8 stays 8.
        const UInt32 stored = (c.bits + 7) / 8 * 8;
        // For a stored depth of 24, full is 8388608, and the integer range is -8388608 to 8388607.
        const double full = std::ldexp(1.0, int(stored) - 1);
        // Integers of the stored depth, the extremes included, and values beyond full scale that clip.
        std::vector<std::vector<double>> channels(2);
        std::vector<std::int32_t> expected;
        for (int i = 0; i < 5000; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                // Rounding keeps every sample an integer of the stored depth, so float division by
                // full and back is exact.
                double value = std::round(std::sin(i * 0.01 * (ch + 1)) * (full - 1));
                // Frame 10 carries the extremes: the largest positive value on channel 0 and the
                // most negative on channel 1.
                if (i == 10)
                    value = ch ? -full : full - 1;
                // Only float processing formats can express values beyond full scale, so integer
                // formats skip the clipping frame.
                const bool clips =
                    i == 11 && c.commonFormat != AVAudioPCMFormatInt32 && c.commonFormat != AVAudioPCMFormatInt16;
                // At frame 11, 1.0 lies above the largest positive value (full-1)/full and -1.5
                // lies below -1; both are expected to clip to the extremes.
                const double sample = clips ? (ch ? -1.5 : 1.0) : value / full;
                if (clips)
                    value = ch ? -full : full - 1;
                switch (c.commonFormat) {
                // Integer processing formats carry the value left-aligned to their own width, so
                // an 8-bit sample in Int16 is multiplied by 256, and 32.au by 1.
                case AVAudioPCMFormatInt16: channels[ch].push_back(value * std::ldexp(1.0, 16 - int(stored))); break;
                case AVAudioPCMFormatInt32: channels[ch].push_back(value * std::ldexp(1.0, 32 - int(stored))); break;
                default: channels[ch].push_back(sample); break;
                }
                // The shift goes through uint32 so negative values shift bit-for-bit: at 24 bits,
                // -1 becomes 0xFFFFFF00, which is -256.
                expected.push_back(std::int32_t(std::uint32_t(std::int32_t(value)) << (32 - stored)));
            }
        }
        foundation::NSErrorPtr error;
        auto file = AVAudioFile::initForWriting(folder.url(c.name), Settings(44100, 2, c.bits), c.commonFormat,
                                                c.interleaved, &error);
        ASSERT_TRUE(file) << error->description();
        // The file format reports the rounded stored depth, so the 20-bit case expects 24.
        EXPECT_EQ(file->fileFormat()->streamDescription()->mBitsPerChannel, stored);
        const auto buffer = Buffer(*file, channels);
        ASSERT_TRUE(file->writeFromBuffer(*buffer, &error)) << error->description();
        // length counts frames, not samples across both channels.
        EXPECT_EQ(file->length(), 5000);
        file->close();
        // ffmpeg reads the file only after close, when the writer is done with it.
        EXPECT_EQ(DecodedByFFmpeg<std::int32_t>(folder.pathFor(c.name), "s32le"), expected);
    }
}

// Float samples up to 1.25, beyond full scale, must come back unchanged from both WAV and CAF
// rather than clipped.
TEST(AVAudioFile, StoresFloatsAsTheyAre) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    TemporaryDirectory folder;
    std::vector<std::vector<double>> channels(1);
    for (int i = 0; i < 3000; ++i)
        channels[0].push_back(float(std::sin(i * 0.003) * 1.25));
    for (const char *name : {"float.wav", "float.caf"}) {
        auto file =
            AVAudioFile::initForWriting(folder.url(name), Settings(48000, 1, 32, true), AVAudioPCMFormatFloat32, false);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->writeFromBuffer(*Buffer(*file, channels)));
        // Releasing the file closes it before ffmpeg reads it.
        file.reset();
        EXPECT_EQ(DecodedByFFmpeg<double>(folder.pathFor(name), "f64le"), channels[0]) << name;
    }
}

TEST(AVAudioFile, RecordsTheChannelLayout) {
    SKIP_WITHOUT_TOOL("ffprobe");
    TemporaryDirectory folder;
    auto settings = Settings(48000, 6, 24);
    AudioChannelLayout layout{kAudioChannelLayoutTag_MPEG_5_1_A, 0, 0, {}};
    // The size covers zero channel descriptions because the tag alone defines the layout.
    settings.emplace(AVChannelLayoutKey, foundation::Data(&layout, AudioChannelLayoutByteSize(0)));
    auto file = AVAudioFile::initForWriting(folder.url("surround.wav"), settings, AVAudioPCMFormatFloat32, false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->processingFormat()->channelLayout()->layoutTag(), kAudioChannelLayoutTag_MPEG_5_1_A);
    // The buffer holds six channels of two frames each, matching the 5.1 channel count.
    ASSERT_TRUE(file->writeFromBuffer(*Buffer(*file, std::vector<std::vector<double>>(6, {0.5, -0.5}))));
    file.reset();
    const auto probed =
        test_support::CommandOutput("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 " +
                                    test_support::ShellQuote(folder.pathFor("surround.wav").string()));
    ASSERT_TRUE(probed);
    EXPECT_EQ(std::string(probed->begin(), probed->end()), "5.1\n");
}

// The descriptors the process holds open.
std::size_t OpenDescriptors() {
    // The iterator's own descriptor may be listed, but that holds for every call, so counts taken
    // this way stay comparable.
    return std::size_t(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// A close that fails (a full quota, a network file system) is reported, with the file closed all the
// same; the destructor logs it.
TEST(AVAudioFile, CloseReportsAFailingClose) {
    TemporaryDirectory folder;
    // This baseline lets the last check show that none of the three files kept a descriptor open.
    const std::size_t descriptors = OpenDescriptors();
    const std::vector<std::vector<double>> channels(2, std::vector<double>(1000, 0.25));
    auto write = [&](const char *name) {
        auto file =
            AVAudioFile::initForWriting(folder.url(name), Settings(44100, 2, 16), AVAudioPCMFormatFloat32, false);
        EXPECT_TRUE(file && file->writeFromBuffer(*Buffer(*file, channels)));
        return file;
    };

    auto file = write("closed.wav");
    ASSERT_TRUE(file);
    foundation::NSErrorPtr error;
    EXPECT_TRUE(file->close(&error));
    // A second close on a closed file also succeeds and leaves error untouched.
    EXPECT_TRUE(file->close(&error));
    EXPECT_EQ(error, nullptr);

    file = write("unclosed.wav");
    ASSERT_TRUE(file);
    // The injected errno must come back in the POSIX domain with that code and the file's URL in
    // userInfo.
    avfaudio::testing::failNextClose(EDQUOT);
    EXPECT_FALSE(file->close(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EDQUOT);
    EXPECT_EQ(error->userInfo().count(foundation::NSURLErrorKey), 1U);
    // A failed close still leaves the file closed, so the next close returns true.
    EXPECT_FALSE(file->isOpen());
    EXPECT_TRUE(file->close());

    file = write("dropped.wav");
    ASSERT_TRUE(file);
    avfaudio::testing::failNextClose(EIO);
    // The sink is created before the reset so the destructor's error log line is captured.
    oslog::CaptureSink log;
    file.reset();
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error closing audio file: "));
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Each refused case must report its domain and code and leave no file behind, and a buffer of the
// wrong format is refused on write.
TEST(AVAudioFile, RefusesWhatItCannotWrite) {
    TemporaryDirectory folder;
    struct Case {
        const char *name;
        foundation::Dictionary settings;
        const char *domain;
        std::int64_t code;
    };
    auto noRate = Settings(44100, 2, 16);
    noRate.erase(AVSampleRateKey);
    auto aac = Settings(44100, 2, 16);
    aac[AVFormatIDKey] = kAudioFormatMPEG4AAC;
    auto wrongLayout = Settings(44100, 2, 16);
    AudioChannelLayout mono{kAudioChannelLayoutTag_Mono, 0, 0, {}};
    wrongLayout.emplace(AVChannelLayoutKey, foundation::Data(&mono, AudioChannelLayoutByteSize(0)));
    // The cases cover unsupported extensions, 16-bit float, a 40-bit depth, a fractional rate, a
    // missing rate, AAC, a mono layout on two channels, and a missing directory.
    const Case cases[] = {
        {"a.mp3", Settings(44100, 2, 16), foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedFileTypeError},
        {"noextension", Settings(44100, 2, 16), foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedFileTypeError},
        {"a.wav", Settings(44100, 2, 16, true), foundation::NSOSStatusErrorDomain,
         kAudioFileUnsupportedDataFormatError},
        {"a.wav", Settings(44100, 2, 40), foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedDataFormatError},
        {"a.wav", Settings(44100.5, 2, 16), foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedDataFormatError},
        {"a.wav", noRate, foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedDataFormatError},
        {"a.wav", aac, foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedDataFormatError},
        {"a.wav", wrongLayout, foundation::NSOSStatusErrorDomain, kAudioFileUnsupportedDataFormatError},
        {"missing/a.wav", Settings(44100, 2, 16), foundation::NSPOSIXErrorDomain, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        foundation::NSErrorPtr error;
        EXPECT_FALSE(
            AVAudioFile::initForWriting(folder.url(c.name), c.settings, AVAudioPCMFormatFloat32, false, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), c.domain);
        EXPECT_EQ(error->code(), c.code);
        // A refusal must not leave a partly created file.
        EXPECT_FALSE(std::filesystem::exists(folder.pathFor(c.name)));
    }

    auto file =
        AVAudioFile::initForWriting(folder.url("a.wav"), Settings(44100, 2, 16), AVAudioPCMFormatFloat32, false);
    ASSERT_TRUE(file);
    // A mono standard-format buffer differs from the file's stereo processing format, so the write
    // is refused with a data-format error.
    auto other = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), 16);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(file->writeFromBuffer(*other, &error));
    EXPECT_EQ(error->code(), kAudioFileUnsupportedDataFormatError);
}

} // namespace
