/*
 * Tests for the decoder registered under KMRAudioDecoderNameCoreAudio. Files are made with FFmpeg
 * from generated WAVE sources, opened through OpenCoreAudio, and checked for source and processing
 * format, length, lossless samples, seek accuracy, type selection and behaviour on corrupt data.
 * MP4WithMovieBoxRepeated and MP3WithPictureRepeated copy one box or frame of an FFmpeg-written
 * file many times and correct the size that encloses it. The last tests use such files to show
 * that many covers or many tracks raise neither the heap peak nor the time of an open above that
 * of a plain file, and to show which audio track is played. Each test needing ffmpeg is skipped
 * when the tool is absent.
 */
#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

using namespace audio_fixtures;

namespace {

// A file of the samples made by FFmpeg with the options, named name (whose extension picks the
// container).
foundation::URL Make(const TemporaryDirectory &dir, const std::vector<std::int32_t> &samples, unsigned channels,
                     unsigned bits, const std::string &options, const std::string &name) {
    // The source is always written at 44100 Hz, which is why the cases pass -movie_timescale
    // 44100. An FFmpeg failure is only an EXPECT, so the URL is still returned and the caller
    // fails at the open.
    dir.write("source.wav", foundation::Data(WAVEFile(samples, channels, bits, 44100)));
    EXPECT_TRUE(RunTool("ffmpeg -nostdin -y -i " + Quote(dir.pathFor("source.wav")) + " " + options + " " +
                        Quote(dir.pathFor(name))))
        << "ffmpeg failed for " << name;
    return dir.url(name);
}

// The decoder of this class for the file: WAVE and AIFF have dedicated decoders that the
// registry would choose.
std::shared_ptr<KMRAudioDecoder> OpenCoreAudio(const foundation::URL &url) {
    auto source = KMRInputSource::inputSourceForURL(url);
    // Naming the decoder avoids the registry's choice. A failure is recorded and null is returned,
    // which is why callers ASSERT_TRUE the result.
    auto decoder = source ? KMRAudioDecoder::initWithInputSource(source, KMRAudioDecoderNameCoreAudio) : nullptr;
    if (!decoder || !decoder->open()) {
        ADD_FAILURE() << "cannot open " << url.path();
        return nullptr;
    }
    return decoder;
}

// Each sample from index from on, multiplied by 2^shift in 64-bit arithmetic and returned as a
// double. For example, 3 with shift 8 gives 768. The tests pass shift 0 to compare with
// DecodeAll's output.
std::vector<double> Scaled(const std::vector<std::int32_t> &samples, int shift, std::size_t from = 0) {
    std::vector<double> out;
    for (std::size_t i = from; i < samples.size(); ++i)
        out.push_back(double(std::int64_t(samples[i]) * (std::int64_t(1) << shift)));
    return out;
}

// Reads the big-endian 32-bit value at the offset; MP4 box sizes are stored this way.
std::uint32_t BigEndian32(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

// Writes value big-endian at the offset, most significant byte first.
void PutBigEndian32(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

// The MP4 file with the first box of the type in its movie box (a user-data box holds the cover item, a
// track box a track) there `copies` times. FFmpeg writes the movie box after the media data, so that its
// growing moves no sample; every copy of a track box points at the same samples.
std::vector<std::uint8_t> MP4WithMovieBoxRepeated(const std::vector<std::uint8_t> &file, const char *type,
                                                  unsigned copies) {
    // Walks sibling boxes from at to end, where each box starts with its 4-byte size (header
    // included) and 4-byte type. A size below 8 or one running past end stops the walk. When the
    // type is not found, a failure is recorded and end is returned, which the callers test for.
    const auto find = [&](std::size_t at, std::size_t end, const char *name) {
        while (at + 8 <= end && BigEndian32(file, at) >= 8 && BigEndian32(file, at) <= end - at) {
            if (std::memcmp(&file[at + 4], name, 4) == 0)
                return at;
            at += BigEndian32(file, at);
        }
        ADD_FAILURE() << "no " << name << " box";
        return end;
    };
    const std::size_t movie = find(0, file.size(), "moov");
    if (movie == file.size())
        return file;
    const std::size_t movieEnd = movie + BigEndian32(file, movie);
    const std::size_t found = find(movie + 8, movieEnd, type);
    if (found == movieEnd)
        return file;
    const auto box = file.begin() + std::ptrdiff_t(found);
    // The output is everything before the box, then copies of the box, then everything after the
    // original box.
    const std::vector<std::uint8_t> copy(box, box + std::ptrdiff_t(BigEndian32(file, found)));
    std::vector<std::uint8_t> out(file.begin(), box);
    for (unsigned i = 0; i < copies; ++i)
        out.insert(out.end(), copy.begin(), copy.end());
    out.insert(out.end(), box + std::ptrdiff_t(copy.size()), file.end());
    // The original box is replaced by `copies` copies, so the movie box grows by (copies - 1)
    // times its size; for example, 100 copies of a 200-byte box add 19,800 bytes. The found box is
    // a direct child of the movie box, so no other size needs patching.
    PutBigEndian32(out, movie, BigEndian32(file, movie) + std::uint32_t(copy.size()) * (copies - 1));
    return out;
}

// The MP3 file with the picture frame of its ID3v2.4 tag there `copies` times.
std::vector<std::uint8_t> MP3WithPictureRepeated(const std::vector<std::uint8_t> &file, unsigned copies) {
    // ID3v2 sizes keep 7 bits per byte: bytes 00 00 02 01 give 2 * 128 + 1 = 257.
    const auto syncsafe = [&](std::size_t at) {
        return std::uint32_t(file[at]) << 21 | std::uint32_t(file[at + 1]) << 14 | std::uint32_t(file[at + 2]) << 7 |
               file[at + 3];
    };
    if (file.size() < 10 || std::memcmp(file.data(), "ID3\x04", 4) != 0) {
        ADD_FAILURE() << "no ID3v2.4 tag";
        return file;
    }
    // The tag size at bytes 6 to 9 excludes the 10-byte tag header.
    const std::size_t tagEnd = 10 + syncsafe(6);
    std::size_t frame = 10;
    // Steps over 10-byte frame headers plus their syncsafe sizes until it finds APIC, reaches the
    // tag's end, or meets a zero byte where padding begins.
    while (frame + 10 <= tagEnd && std::memcmp(&file[frame], "APIC", 4) != 0 && file[frame] != 0)
        frame += 10 + syncsafe(frame + 4);
    if (frame + 10 > tagEnd || std::memcmp(&file[frame], "APIC", 4) != 0) {
        ADD_FAILURE() << "no picture frame";
        return file;
    }
    const auto at = file.begin() + std::ptrdiff_t(frame);
    const std::vector<std::uint8_t> copy(at, at + std::ptrdiff_t(10 + syncsafe(frame + 4)));
    std::vector<std::uint8_t> out(file.begin(), at);
    for (unsigned i = 0; i < copies; ++i)
        out.insert(out.end(), copy.begin(), copy.end());
    out.insert(out.end(), at + std::ptrdiff_t(copy.size()), file.end());
    // The tag grows by (copies - 1) frame sizes; the new size is written back 7 bits per byte, top
    // bits first.
    const std::uint32_t size = syncsafe(6) + std::uint32_t(copy.size()) * (copies - 1);
    for (int i = 0; i < 4; ++i)
        out[6 + std::size_t(i)] = std::uint8_t(size >> (21 - 7 * i) & 0x7f);
    return out;
}

} // namespace

TEST(KMRCoreAudioDecoderTests, LosslessFilesDecodeToTheSourceSamples) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    struct Case {
        std::string name;
        std::string options;
        unsigned bits;
        AudioFormatID formatID;
        AudioFormatFlags flags;
        unsigned bytesPerFrame;
    };
    constexpr AudioFormatFlags kPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // Each case gives the file name and FFmpeg options, the expected source format ID, and the
    // processing format's flags and bytes per frame. For two channels, 16 bits give 4 bytes per
    // frame and packed 24 bits give 6.
    const Case cases[] = {
        {"alac16.m4a", "-c:a alac -movie_timescale 44100", 16, FourCC("alac"), kPacked, 4},
        {"alac24.m4a", "-c:a alac -movie_timescale 44100", 24, FourCC("alac"), kPacked, 6},
        {"pcm16.wav", "-c:a pcm_s16le", 16, kAudioFormatLinearPCM, kPacked, 4},
        {"pcm24.aiff", "-c:a pcm_s24be", 24, kAudioFormatLinearPCM, kPacked | kAudioFormatFlagIsBigEndian, 6},
        {"pcm16.caf", "-c:a pcm_s16le", 16, kAudioFormatLinearPCM, kPacked, 4},
        {"pcm16.au", "-c:a pcm_s16be", 16, kAudioFormatLinearPCM, kPacked | kAudioFormatFlagIsBigEndian, 4},
        {"flac16.flac", "-c:a flac", 16, FourCC("flac"), kPacked, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto signal = Signal(30'000, 2, c.bits, TonesWithPeaks{c.bits});
        auto decoder = OpenCoreAudio(Make(dir, signal, 2, c.bits, c.options, c.name));
        ASSERT_TRUE(decoder);
        EXPECT_TRUE(decoder->decodingIsLossless());
        EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, c.formatID);
        EXPECT_EQ(decoder->frameLength(), 30'000);
        // These files are expected to report no properties.
        EXPECT_FALSE(decoder->properties());
        const AudioStreamBasicDescription &asbd = *decoder->processingFormat()->streamDescription();
        EXPECT_EQ(asbd.mFormatFlags, c.flags);
        EXPECT_EQ(asbd.mBitsPerChannel, c.bits);
        EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame);
        const auto &layout = decoder->processingFormat()->channelLayout();
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->layoutTag(), kAudioChannelLayoutTag_Stereo);
        // The decoded samples must equal the source exactly, and afterwards the position must
        // stand at the last frame.
        EXPECT_EQ(DecodeAll(*decoder, 4000), Scaled(signal, 0));
        EXPECT_EQ(decoder->framePosition(), 30'000);
    }
}

TEST(KMRCoreAudioDecoderTests, AACWithEncoderDelayDecodesToItsSourceLength) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    TemporaryDirectory dir;
    const std::size_t frames = 44'100;
    std::vector<std::int32_t> tone(frames * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int32_t(std::lround(16000 * std::sin(double(i / 2) * 2 * M_PI * 441 / 44100)));
    auto decoder = OpenCoreAudio(Make(dir, tone, 2, 16, "-c:a aac -b:a 192k -movie_timescale 44100", "tone.m4a"));
    ASSERT_TRUE(decoder);
    EXPECT_FALSE(decoder->decodingIsLossless());
    EXPECT_EQ(decoder->sourceFormat()->streamDescription()->mFormatID, kAudioFormatMPEG4AAC);
    EXPECT_TRUE(decoder->processingFormat()->isStandard());
    EXPECT_EQ(decoder->frameLength(), std::int64_t(frames));

    const std::vector<double> decoded = DecodeAll(*decoder, 3000);
    ASSERT_EQ(decoded.size(), frames * 2);
    // The priming is gone: the decoded tone lines up with the source.
    double signal = 0, noise = 0;
    // The ratio is measured from sample 4096 on, leaving the first 2048 frames out. 20 dB allows
    // noise up to a hundredth of the signal power; a 20-frame offset, a fifth of a cycle, would
    // give an error larger than the tone itself.
    for (std::size_t i = 4096; i < decoded.size(); ++i) {
        // The decoder's output is compared on a scale where 32768 maps to 1.0.
        const double expected = tone[i] / 32768.0;
        signal += expected * expected;
        noise += (decoded[i] - expected) * (decoded[i] - expected);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);

    // Seeks land on the frame asked for: what follows equals the decoding from the start.
    for (std::int64_t target : {30'000, 0, 1, 1023, 1024, 44'099}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        const std::vector<double> tail = DecodeAll(*decoder, 2000);
        // What remains is (44,100 - target) frames of two samples each; for example, target 30,000
        // leaves 28,200 samples.
        ASSERT_EQ(tail.size(), decoded.size() - std::size_t(target) * 2);
        double worst = 0;
        for (std::size_t i = 0; i < tail.size(); ++i)
            worst = std::max(worst, std::abs(tail[i] - decoded[std::size_t(target) * 2 + i]));
        // A decoder restarted at a seek differs from one that ran through only in rounding, far
        // below the 0.03 that a tone this loud moves in one frame.
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(KMRCoreAudioDecoderTests, AStreamWithoutAStatedLengthPlaysToItsEnd) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // ADTS states no length; one guessed from the bit rate must not cut the stream short.
    TemporaryDirectory dir;
    auto decoder =
        OpenCoreAudio(Make(dir, Signal(44'100, 2, 16, TonesWithPeaks{}), 2, 16, "-c:a aac -f adts", "tone.aac"));
    ASSERT_TRUE(decoder);
    // -1 stands for an unknown length.
    EXPECT_EQ(decoder->frameLength(), -1);
    // At least the source's frames must come out; padding after them is tolerated.
    EXPECT_GE(DecodeAll(*decoder, 4096).size(), std::size_t(44'100) * 2);
}

TEST(KMRCoreAudioDecoderTests, SeeksInLosslessFilesAreExact) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    TemporaryDirectory dir;
    const auto signal = Signal(50'000, 2, 16, TonesWithPeaks{11});
    auto decoder = OpenCoreAudio(Make(dir, signal, 2, 16, "-c:a alac -movie_timescale 44100", "seek.m4a"));
    ASSERT_TRUE(decoder);
    // The targets include both sides of 4096 and the end itself, which is a valid seek that
    // decodes nothing; one frame past the end must be refused.
    for (std::int64_t target : {25'000, 0, 4095, 4096, 49'999, 50'000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder->seekToFrame(target));
        EXPECT_EQ(decoder->framePosition(), target);
        EXPECT_EQ(DecodeAll(*decoder, 3000), Scaled(signal, 0, std::size_t(target) * 2));
    }
    EXPECT_FALSE(decoder->seekToFrame(50'001));

    // A request for zero frames succeeds with an empty buffer and leaves the position unchanged.
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(decoder->processingFormat(), 16);
    ASSERT_TRUE(decoder->seekToFrame(0));
    ASSERT_TRUE(decoder->decodeIntoBuffer(*buffer, 0));
    EXPECT_EQ(buffer->frameLength(), 0u);
    EXPECT_EQ(decoder->framePosition(), 0);
}

TEST(KMRCoreAudioDecoderTests, SelectionAndTypes) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    EXPECT_TRUE(KMRCoreAudioDecoder::supportedPathExtensions().contains("m4a"));
    EXPECT_TRUE(KMRCoreAudioDecoder::supportedPathExtensions().contains("caf"));
    EXPECT_TRUE(KMRCoreAudioDecoder::supportedMIMETypes().contains("audio/x-caf"));

    TemporaryDirectory dir;
    // An M4A file: content (75) and extension (20) make this class the choice.
    const auto m4a = Make(dir, Signal(2000, 1, 16, TonesWithPeaks{}), 1, 16, "-c:a alac", "tone.m4a");
    auto chosen = KMRAudioDecoder::initWithURL(m4a);
    ASSERT_TRUE(chosen);
    EXPECT_NE(dynamic_cast<KMRCoreAudioDecoder *>(chosen.get()), nullptr) << chosen->description();

    Make(dir, Signal(2000, 1, 16, TonesWithPeaks{}), 1, 16, "-c:a mp3", "tone.mp3");
    auto mp3 = KMRInputSource::inputSourceForURL(dir.url("tone.mp3"));
    ASSERT_TRUE(mp3->open());
    // Starting from False shows that the call really sets the answer: for an MP3 the class answers
    // Unknown rather than yes or no.
    KMRTernaryTruthValue supported = KMRTernaryTruthValueFalse;
    ASSERT_TRUE(KMRCoreAudioDecoder::testInputSource(*mp3, &supported, nullptr));
    EXPECT_EQ(supported, KMRTernaryTruthValueUnknown);

    // Data that no readable type holds fails with the format error over the platform's status.
    const std::vector<std::uint8_t> noise(3000, 0x37);
    auto decoder = KMRAudioDecoder::initWithInputSource(KMRInputSource::inputSourceWithBytes(noise.data(), 3000),
                                                        KMRAudioDecoderNameCoreAudio);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(decoder->open(&error));
    EXPECT_FALSE(decoder->isOpen());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat));
    EXPECT_TRUE(error->userInfo().at(foundation::NSUnderlyingErrorKey).asError());
}

TEST(KMRCoreAudioDecoderTests, SurvivesCorruptFiles) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    TemporaryDirectory dir;
    for (const char *name : {"small.m4a", "small-aac.m4a"}) {
        SCOPED_TRACE(name);
        // Small ALAC and AAC files at 8000 Hz. Each of the 150 mutated copies goes through
        // DecodeCorrupted, and the test asks only that at least one of them fails cleanly or
        // decodes; the process must not crash.
        const std::string options =
            std::string(name) == "small.m4a" ? "-c:a alac -movie_timescale 8000" : "-c:a aac -movie_timescale 8000";
        dir.write("source.wav", foundation::Data(WAVEFile(Signal(6000, 2, 16, TonesWithPeaks{}), 2, 16, 8000)));
        ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -i " + Quote(dir.pathFor("source.wav")) + " " + options + " " +
                            Quote(dir.pathFor(name))));
        const foundation::Data fixture = dir.read(name);
        const corruption::Summary summary = corruption::Run(
            fixture.vector(),
            [](const std::vector<std::uint8_t> &bytes) {
                return DecodeCorrupted(KMRAudioDecoderNameCoreAudio, bytes,
                                       {CorruptionRun::Seek::toStartFrameWithinLength, 2500, 1024});
            },
            corruption::Options{.mutations = 150});
        EXPECT_GT(summary.errors + summary.decoded, 0u);
    }
}

TEST(KMRCoreAudioDecoderTests, AFileThatRepeatsItsCoverOpensInTheMemoryItsAudioNeeds) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // Each picture is a stream of its own to FFmpeg; one of 2000 by 2000 grey pixels takes some
    // kilobytes in the file and 4 MB decoded, so that decoding a hundred of them at the open would
    // take 400 MB, where the audio needs a few.
    constexpr unsigned kCopies = 100;
    // 16 MiB, 16,777,216 bytes, for the heap peak of one open.
    constexpr std::size_t kBound = 16 << 20;
    struct Case {
        std::string name;
        std::string codec;
        std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t> &, unsigned)> repeat;
    };
    const Case cases[] = {
        {"cover.m4a", "aac",
         [](const std::vector<std::uint8_t> &file, unsigned copies) {
             // In FFmpeg's MP4 output the user-data box holds the cover, so copying it repeats the
             // cover.
             return MP4WithMovieBoxRepeated(file, "udta", copies);
         }},
        {"cover.mp3", "mp3", MP3WithPictureRepeated},
    };
    TemporaryDirectory dir;
    dir.write("source.wav", foundation::Data(WAVEFile(Signal(3 * 44'100, 2, 16, TonesWithPeaks{}), 2, 16, 44100)));
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i color=c=gray:s=2000x2000 -frames:v 1 -pix_fmt gray " +
                        Quote(dir.pathFor("cover.png"))));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -i " + Quote(dir.pathFor("source.wav")) + " -i " +
                            Quote(dir.pathFor("cover.png")) + " -map 0 -map 1 -c:a " + c.codec +
                            " -c:v copy -disposition:v attached_pic " + Quote(dir.pathFor(c.name))));
        const std::string covers = "covers-" + c.name;
        // The same file with its cover copied 100 times.
        dir.write(covers, foundation::Data(c.repeat(dir.read(c.name).vector(), kCopies)));

        auto single = OpenCoreAudio(dir.url(c.name));
        ASSERT_TRUE(single);
        const std::vector<double> expected = DecodeAll(*single);
        ASSERT_FALSE(expected.empty());

        std::shared_ptr<KMRAudioDecoder> repeated;
        {
            test_support::HeapPeak peak;
            repeated = OpenCoreAudio(dir.url(covers));
            // The heap peak is checked only where HeapPeak can measure it; elsewhere only the
            // decoded result is compared.
            if (test_support::HeapPeak::available()) {
                EXPECT_LT(peak.bytes(), kBound) << "opening took " << (peak.bytes() >> 20) << " MB";
            }
        }
        ASSERT_TRUE(repeated);
        // The extra covers must change neither the length nor a single decoded sample.
        EXPECT_EQ(repeated->frameLength(), single->frameLength());
        EXPECT_EQ(DecodeAll(*repeated), expected);
    }
}

TEST(KMRCoreAudioDecoderTests, AFileOfManyAudioTracksOpensAtTheCostOfTheOneItPlays) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    // FFmpeg's probe would open an AAC decoder of some megabytes for each track: 300 eight-channel
    // tracks took a gigabyte and seconds.
    constexpr unsigned kCopies = 300;
    constexpr std::size_t kBound = 16 << 20;
    TemporaryDirectory dir;
    Make(dir, Signal(4410, 8, 16, TonesWithPeaks{}), 8, 16, "-c:a aac", "tracks.m4a");
    // Each of the 300 track-box copies points at the same samples.
    dir.write("many.m4a", foundation::Data(MP4WithMovieBoxRepeated(dir.read("tracks.m4a").vector(), "trak", kCopies)));

    auto single = OpenCoreAudio(dir.url("tracks.m4a"));
    ASSERT_TRUE(single);
    const std::vector<double> expected = DecodeAll(*single);
    ASSERT_FALSE(expected.empty());

    std::shared_ptr<KMRAudioDecoder> many;
    {
        test_support::HeapPeak peak;
        const auto start = std::chrono::steady_clock::now();
        many = OpenCoreAudio(dir.url("many.m4a"));
        // Ten seconds is far above a normal open, so exceeding it points to a hang rather than a
        // slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a bound that tells a hang";
        if (test_support::HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), kBound) << "opening took " << (peak.bytes() >> 20) << " MB";
        }
    }
    ASSERT_TRUE(many);
    // Playing only one track, the many-track file must decode to the same samples as the file it
    // was made from.
    EXPECT_EQ(many->frameLength(), single->frameLength());
    EXPECT_EQ(DecodeAll(*many), expected);
}

// Of several audio tracks the one played is the default one.
TEST(KMRCoreAudioDecoderTests, OfSeveralAudioTracksTheDefaultOneIsPlayed) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    TemporaryDirectory dir;
    // The two sources differ in length and channel count, 8000 stereo frames against 6000 mono
    // frames, so the decoded result shows which track was played.
    Make(dir, Signal(8000, 2, 16, TonesWithPeaks{}), 2, 16, "-c:a alac", "first.m4a");
    Make(dir, Signal(6000, 1, 16, TonesWithPeaks{}), 1, 16, "-c:a alac", "second.m4a");
    struct Case {
        std::string dispositions;
        std::string played;
    };
    const Case cases[] = {
        {"", "first.m4a"},
        {"-disposition:a:0 0 -disposition:a:1 default", "second.m4a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dispositions);
        ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -i " + Quote(dir.pathFor("first.m4a")) + " -i " +
                            Quote(dir.pathFor("second.m4a")) + " -map 0 -map 1 -c copy " + c.dispositions + " " +
                            Quote(dir.pathFor("both.m4a"))));
        auto both = OpenCoreAudio(dir.url("both.m4a"));
        auto alone = OpenCoreAudio(dir.url(c.played));
        ASSERT_TRUE(both && alone);
        EXPECT_EQ(both->frameLength(), alone->frameLength());
        EXPECT_EQ(DecodeAll(*both), DecodeAll(*alone));
    }
}
