/*
 * Tests KMRAudioExporter, which writes a decoder's audio to a file at a URL. A good export must
 * match, sample for sample, what flac decodes, at the source's bit depth. A decoder error, a read
 * error or a failed close fails the export, and the half-written file is moved to the Trash under
 * XDG_DATA_HOME rather than left at the target. A target that cannot be created trashes nothing,
 * and a decoder passed in open is left open.
 */
#include "engine/encoding/KMRAudioExporter.h"
#include "platform/avfaudio/AVAudioFileTesting.h"
#include "platform/log/Logger.h"
#include "tests/engine/encoding/EncoderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace audio_fixtures;
using namespace encoder_tests;

// The Trash of the test's own data folder (the test main points XDG_DATA_HOME at a fresh one).
std::filesystem::path TrashedFile(const std::string &name) {
    return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / name;
}

class AudioExporterTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_TOOL("flac"); }

    TemporaryDirectory folder;
};

TEST_F(AudioExporterTest, AFLACFileBecomesAWAVEFileOfTheSamplesFlacDecodes) {
    SKIP_WITHOUT_TOOL("ffprobe");
    // Both depths are checked because the WAVE codec must keep the source's bit depth: pcm_s16le
    // or pcm_s24le.
    for (unsigned bits : {16U, 24U}) {
        SCOPED_TRACE(bits);
        const std::string name = "source" + std::to_string(bits);
        const auto flac = EncodedSource(folder, name + ".flac", 40000, 2, bits, "flac -s -f -o {out} {in}");
        foundation::NSErrorPtr error;
        ASSERT_TRUE(KMRAudioExporter::exportFromURL(flac.url(), folder.url(name + ".wav"), &error))
            << error->description();
        // bits / 8 gives 2 or 3 bytes per sample for the raw decode.
        const auto byFlac = RawSamplesOf(
            "flac -d -s -c --force-raw-format --endian=little --sign=signed " + Quote(flac.path), bits / 8);
        ASSERT_TRUE(byFlac);
        EXPECT_EQ(FFmpegSamples(folder.pathFor(name + ".wav")), FullScale(*byFlac, bits));
        const auto probed = test_support::CommandOutput(
            "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quote(folder.pathFor(name + ".wav")));
        ASSERT_TRUE(probed);
        EXPECT_EQ(std::string(probed->begin(), probed->end()), "pcm_s" + std::to_string(bits) + "le\n");
    }
}

TEST_F(AudioExporterTest, AFailingDecoderLeavesNoFileAtTheTarget) {
    const auto wave = WAVESource(folder, "source.wav", 20000, 2, 16);
    // The wrapped decoder fails partway, so the AIFF file has been started before the export
    // fails.
    auto decoder = std::make_shared<FailingDecoder>(OpenDecoder(wave.path), 4);
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioExporter::exportFromDecoder(decoder, folder.url("partial-export.aiff"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error decoding audio: "));
    EXPECT_FALSE(std::filesystem::exists(folder.pathFor("partial-export.aiff")));
    EXPECT_TRUE(std::filesystem::exists(TrashedFile("partial-export.aiff")));
    // The decoder stays with its caller, open.
    EXPECT_TRUE(decoder->isOpen());
}

// A read error halfway through the source is no end of its audio: the export fails with it, and
// the half-written file goes to the Trash.
TEST_F(AudioExporterTest, AReadErrorMidwayFailsTheExport) {
    const auto wave = WAVESource(folder, "source.wav", 44100, 2, 16);
    auto source = SourceFailingHalfway(wave.url(), [&](auto decoder) {
        return KMRAudioExporter::exportFromDecoder(decoder, folder.url("whole-export.wav"));
    });
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioExporter::exportFromDecoder(KMRAudioDecoder::initWithInputSource(source),
                                                     folder.url("cut-export.wav"), &error));
    EXPECT_TRUE(IsFailedReadError(error)) << (error ? error->description() : "no error");
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error decoding audio: "));
    EXPECT_FALSE(std::filesystem::exists(folder.pathFor("cut-export.wav")));
    EXPECT_TRUE(std::filesystem::exists(TrashedFile("cut-export.wav")));
}

// The file is complete only once it is closed: a close that fails (a full quota, a network file
// system) fails the export, and the file goes to the Trash.
TEST_F(AudioExporterTest, AFailingCloseFailsTheExport) {
    const auto wave = WAVESource(folder, "source.wav", 20000, 2, 16);
    // The writer's next close fails with EDQUOT, and that POSIX error is what the export returns.
    avfaudio::testing::failNextClose(EDQUOT);
    oslog::CaptureSink log;
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioExporter::exportFromURL(wave.url(), folder.url("unclosed-export.wav"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EDQUOT);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error closing audio file: "));
    EXPECT_FALSE(std::filesystem::exists(folder.pathFor("unclosed-export.wav")));
    EXPECT_TRUE(std::filesystem::exists(TrashedFile("unclosed-export.wav")));
}

// The parent folder does not exist, so no file is made, ENOENT is returned and there is nothing to
// trash.
TEST_F(AudioExporterTest, ATargetThatCannotBeMadeGivesTheWritersErrorAndTrashesNothing) {
    const auto wave = WAVESource(folder, "source.wav", 1000, 1, 16);
    foundation::NSErrorPtr error;
    EXPECT_FALSE(KMRAudioExporter::exportFromURL(wave.url(), folder.url("missing/unmade-export.wav"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(TrashedFile("unmade-export.wav")));

    // The writer cannot make an MP3 file, and its error comes back in the OSStatus domain.
    EXPECT_FALSE(KMRAudioExporter::exportFromURL(wave.url(), folder.url("unmade.mp3"), &error));
    EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
}

// The decoder is read to its end (position 5000) without being reopened or rewound, and it is
// still open afterwards.
TEST_F(AudioExporterTest, AnOpenDecoderIsNotOpenedAgainAndStaysOpen) {
    const auto flac = EncodedSource(folder, "source.flac", 5000, 1, 16, "flac -s -f -o {out} {in}");
    auto decoder = OpenDecoder(flac.path);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(KMRAudioExporter::exportFromDecoder(decoder, folder.url("export.caf")));
    EXPECT_TRUE(decoder->isOpen());
    EXPECT_EQ(decoder->framePosition(), 5000);
    EXPECT_EQ(DecodedFrames(folder.pathFor("export.caf")), 5000U);
}

} // namespace
