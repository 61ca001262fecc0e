// Real streams fit their frames: what the header and side information of each frame of LAME's layer III
// and of ffmpeg's and TwoLAME's layer II state fits the frame's own bytes (and, in layer III, the main
// data that the frames before leave), at every sample rate, bit rate and channel mode, for sound and for
// digital silence. The decoder's search counts only frames that fit in a chain: none of these may be lost.

#include "engine/decoding/mpeg/MPEGFrameHeader.h"
#include "engine/decoding/mpeg/MPEGFrameSync.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace audio_fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

class MPEGFrameFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TOOL("lame");
        SKIP_WITHOUT_TOOL("ffmpeg");
    }

    // A second of a chord with noise, or of digital silence, as a WAVE file.
    static foundation::Data Source(unsigned rate, unsigned channels, bool silent) {
        std::vector<std::int32_t> samples = Signal(rate, channels, 16);
        if (silent)
            std::fill(samples.begin(), samples.end(), 0);
        return foundation::Data(WAVEFile(samples, channels, 16, rate));
    }

    // Walks the frames of the stream from its start, each where the last one's length says, and
    // expects each to fit, the frames before it as they left the reservoir, and the walk to reach
    // the end of the data.
    static void ExpectEveryFrameFits(const Bytes &stream) {
        std::int64_t reservoir = kmr::mpeg::kUnknownReservoir;
        std::int64_t at = 0;
        std::size_t frames = 0;
        const auto size = static_cast<std::int64_t>(stream.size());
        while (at + 4 <= size && kmr::mpeg::isFrameHeader(stream.data() + at)) {
            const std::int64_t length = kmr::mpeg::frameLength(stream.data() + at);
            ASSERT_GT(length, 0) << "at " << at;
            EXPECT_TRUE(kmr::mpeg::fitsFrame(stream.data() + at, length, size - at, &reservoir))
                << "frame " << frames << " at " << at;
            at += length;
            ++frames;
        }
        EXPECT_GE(at, size) << "frames end at " << at << " of " << size;
        EXPECT_GE(frames, 8u);
        EXPECT_TRUE(kmr::mpeg::framesFit(stream.data(), size, 1 << 20));
    }

    TemporaryDirectory directory;
};

// Layer III of MPEG-1, 2 and 2.5: constant, variable and average bit rates, with and without CRCs, mono,
// joint and plain stereo.
TEST_F(MPEGFrameFitTest, LAMEsFramesFit) {
    for (unsigned rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        for (unsigned channels : {1u, 2u}) {
            for (bool silent : {false, true}) {
                std::vector<std::string> options = {"-b 8", "-b 32", "-b 320", "-V 0", "-V 6", "--abr 96", "-b 64 -p"};
                if (channels == 2)
                    options.insert(options.end(), {"-b 128 -m s", "-V 4 -m s", "-b 48 -m j"});
                for (const std::string &option : options) {
                    SCOPED_TRACE("lame " + option + " at " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                                 " ch" + (silent ? ", silence" : ""));
                    const std::string resample = " --resample " + std::to_string(rate / 1000.0);
                    const Bytes mp3 = MadeByTool(directory, Source(rate, channels, silent),
                                                 "lame --quiet " + option + resample + " IN OUT", "out.mp3")
                                          .vector();
                    ExpectEveryFrameFits(mp3);
                }
            }
        }
    }
}

// Layer II of MPEG-1 and 2: every bit rate of each of ffmpeg's rates, mono and stereo, which between
// them choose each of the allocation tables.
TEST_F(MPEGFrameFitTest, FFmpegsLayerIIFramesFit) {
    for (unsigned rate : {16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        const std::vector<unsigned> bitRates =
            rate >= 32000 ? std::vector<unsigned>{32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}
                          : std::vector<unsigned>{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        for (unsigned channels : {1u, 2u}) {
            for (bool silent : {false, true}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch" +
                             (silent ? ", silence" : ""));
                directory.write("source.wav", Source(rate, channels, silent));
                std::string command = "ffmpeg -nostdin -v error -y -i " + Quote(directory.pathFor("source.wav"));
                for (unsigned kilobits : bitRates)
                    command += " -c:a mp2 -b:a " + std::to_string(kilobits) + "k -f mp2 " +
                               Quote(directory.pathFor(std::to_string(kilobits) + ".mp2"));
                ASSERT_TRUE(RunTool(command)) << command;
                for (unsigned kilobits : bitRates) {
                    SCOPED_TRACE(std::to_string(kilobits) + " kb/s");
                    ExpectEveryFrameFits(ReadFile(directory.pathFor(std::to_string(kilobits) + ".mp2")));
                }
            }
        }
    }
}

// Layer II of TwoLAME, which codes the scale factors of an allocated subband whose samples are digital
// zero as index 63: digital silence, and silence before sound, at each rate, mono and stereo, with CRCs
// and with energy levels.
TEST_F(MPEGFrameFitTest, TwoLAMEsLayerIIFramesFitWhereTheyHoldDigitalSilence) {
    SKIP_WITHOUT_TOOL("twolame");
    for (unsigned rate : {16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        for (unsigned channels : {1u, 2u}) {
            for (bool soundAfter : {false, true}) {
                std::vector<std::int32_t> samples = Signal(rate, channels, 16);
                std::fill(samples.begin(), samples.begin() + (soundAfter ? samples.size() / 2 : samples.size()), 0);
                const foundation::Data wave(WAVEFile(samples, channels, 16, rate));
                const std::string mode = channels == 1 ? " -m m" : " -m j";
                const unsigned low = rate >= 32000 ? 64 : 32;
                for (const std::string &option :
                     {" -b " + std::to_string(low), " -b " + std::to_string(2 * low) + " -p",
                      " -b " + std::to_string(3 * low) + " -E", " -b " + std::to_string(2 * low) + " -p -E"}) {
                    SCOPED_TRACE("twolame" + mode + option + " at " + std::to_string(rate) + " Hz" +
                                 (soundAfter ? ", silence then sound" : ", silence"));
                    ExpectEveryFrameFits(
                        MadeByTool(directory, wave, "twolame --quiet" + mode + option + " IN OUT", "out.mp2").vector());
                }
            }
        }
    }
}

} // namespace
