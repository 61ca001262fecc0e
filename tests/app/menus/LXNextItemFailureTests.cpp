#include "tests/app/menus/ShellFixture.h"

#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"

#include "tests/support/CommandOutput.h"
#include "tests/support/EncodedImage.h"
#include "tests/support/PulseTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace shell_tests;
using Channels = std::vector<std::vector<float>>;

constexpr std::uint32_t kRate = 48000;

// Three tracks of an album as the flac tool encodes them: three seconds of 16-bit stereo noise without a sample
// of 0, so that every frame the sink plays of them is told apart from the silence around.
struct AlbumTrack {
    std::string title;
    int number;
    std::filesystem::path path;
    // What the player makes of it: each sample / 32768.
    Channels channels;
};

// The program's window playing on a captured sink of the sound server, its library the album alone.
class NextItemFailure : public ShellTest {
protected:
    // The server is made, and its address set, before the device layer's first use.
    static void SetUpTestSuite() {
        pulse_tests::Server();
        ShellTest::SetUpTestSuite();
    }

    static void TearDownTestSuite() {
        if (pulse_tests::Server().isRunning()) {
            pulse_tests::Server().stop();
            pulse_tests::WaitForStandardSinks(false);
        }
        ShellTest::TearDownTestSuite();
    }

    void SetUp() override {
        ShellTest::SetUp();
        if (HasFatalFailure())
            return;
        SKIP_WITHOUT_TOOL("flac");
        START_PULSEAUDIO_OR_SKIP();
        ASSERT_TRUE(pulse_tests::WaitForStandardSinks(true));
        sink.emplace("lyrafon_next", "Lyrafon-Next", kRate);
        ASSERT_TRUE(sink->loaded());
        std::shared_ptr<coreaudio::AudioOutputDevice> device;
        ASSERT_TRUE(pulse_tests::Announcements().waitUntil(
            [&] { return (device = pulse_tests::DeviceWithUID(sink->name())) != nullptr; }));
        // The window's player is made on the default device.
        ASSERT_EQ(coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device->objectID()), noErr);

        for (const GeneratedTrack &track : generatedTracks())
            std::filesystem::remove(music / track.fileName());
        std::mt19937 random(7);
        std::uniform_int_distribution<std::int32_t> magnitude(1, 32767);
        std::bernoulli_distribution negative;
        for (const auto &[title, number] : {std::pair{"Amber", 1}, std::pair{"Birch", 2}, std::pair{"Cedar", 3}}) {
            AlbumTrack track{title, number, music / (std::string(title) + ".flac"), Channels(2)};
            std::vector<std::int32_t> samples(2 * 3 * kRate);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = negative(random) ? -magnitude(random) : magnitude(random);
                track.channels[i % 2].push_back(float(samples[i]) / 32768.0f);
            }
            const std::filesystem::path wave = sources.path() / (track.title + ".wav");
            audio_fixtures::WriteFile(wave, audio_fixtures::WAVEFile(samples, 2, 16, kRate));
            const std::string command =
                "flac --silent -f -T TITLE=" + track.title +
                " -T 'ARTIST=Delta Band' -T 'ALBUM=First Light' -T TRACKNUMBER=" + std::to_string(number) + " -o " +
                audio_fixtures::Quote(track.path) + " " + audio_fixtures::Quote(wave);
            ASSERT_TRUE(audio_fixtures::RunTool(command)) << command;
            album.push_back(std::move(track));
        }
        importedTracks = album.size();
    }

    // The player goes with the window before its sink, which leaves the default device to the server's default
    // sink again.
    void TearDown() override {
        ShellTest::TearDown();
        if (const auto standard = pulse_tests::DeviceWithUID("lyrafon_a"))
            coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(standard->objectID());
    }

    // The frames of an interleaved stereo capture that are not silent, as planar channels: the silence before
    // and after goes, and so does any that the server played while a loaded machine delivered late.
    static Channels sounding(const std::vector<float> &captured) {
        Channels channels(2);
        for (std::size_t frame = 0; frame < captured.size() / 2; ++frame) {
            if (captured[2 * frame] == 0.0f && captured[2 * frame + 1] == 0.0f)
                continue;
            channels[0].push_back(captured[2 * frame]);
            channels[1].push_back(captured[2 * frame + 1]);
        }
        return channels;
    }

    // The frames heard are the track's, all of them, in order, and nothing else.
    static ::testing::AssertionResult heardExactly(const Channels &heard, const AlbumTrack &track) {
        const std::size_t frames = track.channels[0].size();
        for (std::size_t i = 0; i < std::min(heard[0].size(), frames); ++i) {
            if (heard[0][i] != track.channels[0][i] || heard[1][i] != track.channels[1][i])
                return ::testing::AssertionFailure() << "frame " << i << " of " << track.title << " differs";
        }
        if (heard[0].size() != frames)
            return ::testing::AssertionFailure() << heard[0].size() << " frames heard of " << frames << " ("
                                                 << track.title << " is " << double(frames) / kRate << " s long)";
        return ::testing::AssertionSuccess();
    }

    // A FLAC file whose metadata says stereo while its frames are those of a mono stream: it opens, and its
    // decoding fails at its first frame, before any frame of it can be heard.
    std::vector<std::uint8_t> flacThatFailsInItsDecoding() {
        std::vector<std::vector<std::uint8_t>> encoded;
        for (const unsigned channels : {2U, 1U}) {
            const std::string name = "part" + std::to_string(channels);
            const std::vector<std::int32_t> samples(channels * kRate / 4, 1000);
            audio_fixtures::WriteFile(sources.path() / (name + ".wav"),
                                      audio_fixtures::WAVEFile(samples, channels, 16, kRate));
            const std::string command = "flac --silent -f -o " +
                                        audio_fixtures::Quote(sources.path() / (name + ".flac")) + " " +
                                        audio_fixtures::Quote(sources.path() / (name + ".wav"));
            EXPECT_TRUE(audio_fixtures::RunTool(command)) << command;
            encoded.push_back(audio_fixtures::ReadFile(sources.path() / (name + ".flac")));
        }
        // Where each stream's frames start, past its marker and metadata blocks.
        const auto framesStart = [](const std::vector<std::uint8_t> &flac) {
            std::size_t offset = 4;
            for (bool last = false; !last && offset + 4 <= flac.size();) {
                last = (flac[offset] & 0x80) != 0;
                offset +=
                    4 + (std::size_t(flac[offset + 1]) << 16 | std::size_t(flac[offset + 2]) << 8 | flac[offset + 3]);
            }
            return std::ptrdiff_t(std::min(offset, flac.size()));
        };
        const std::vector<std::uint8_t> &stereo = encoded[0];
        const std::vector<std::uint8_t> &mono = encoded[1];
        std::vector<std::uint8_t> file(stereo.begin(), stereo.begin() + framesStart(stereo));
        file.insert(file.end(), mono.begin() + framesStart(mono), mono.end());
        return file;
    }

    std::optional<pulse_tests::TemporarySink> sink;
    TemporaryDirectory sources;
    std::vector<AlbumTrack> album;
};

// What follows the item played: nothing (it is the last), a file that is not audio, one whose decoding fails
// at its start, or no file.
enum class Following { nothing, notAudio, failsInDecoding, gone };

// The track played from the track table plays to its last frame on the sink, bit for bit, whatever follows it;
// then the player stops and the window shows nothing playing, as at the end of the list. When the next track's
// file cannot be opened, or fails in its decoding before it is heard, its error is shown once; the track playing still
// plays to its end. A play request after that plays as before.
TEST_F(NextItemFailure, TheTrackPlayingPlaysToItsEndWhenTheNextOneCannotBePlayed) {
    runWithLibrary([&] {
        showTracks();
        // The album in the order of the table, which the sequence follows.
        std::vector<const AlbumTrack *> rows(album.size());
        for (const AlbumTrack &track : album) {
            const int row = rowOf(trackNamed(track.title));
            ASSERT_TRUE(row >= 0 && row < static_cast<int>(rows.size())) << track.title;
            rows[static_cast<std::size_t>(row)] = &track;
        }
        const std::filesystem::path &lastFile = rows[2]->path;
        const std::string &name = sink->name();

        struct Case {
            const char *name;
            int played;
            Following following;
        };
        for (const Case &c : {Case{"the last track, nothing follows", 2, Following::nothing},
                              Case{"the next track's file is a picture", 1, Following::notAudio},
                              Case{"the next track's file fails in its decoding", 1, Following::failsInDecoding},
                              Case{"the next track's file was moved away", 1, Following::gone}}) {
            SCOPED_TRACE(c.name);
            if (c.following == Following::notAudio)
                audio_fixtures::WriteFile(lastFile, test_support::encodedImage(0x336699, "JPG").vector());
            if (c.following == Following::failsInDecoding)
                audio_fixtures::WriteFile(lastFile, flacThatFailsInItsDecoding());
            if (c.following == Following::gone)
                std::filesystem::remove(lastFile);
            const bool fails = c.following != Following::nothing;
            const std::size_t alerts = appkit::TestAnswers::presentations().size();
            // The alert's sheet is answered at once, as by a click on "OK".
            if (fails)
                appkit::TestAnswers::answerNext({});

            const AlbumTrack &played = *rows[static_cast<std::size_t>(c.played)];
            const std::int64_t track = trackNamed(played.title);
            // Of whole frames, as the capture is.
            const std::size_t before = pulse_tests::Server().capturedSampleCount(name) / 2 * 2;
            selectRows(appkit::IndexSet{c.played});
            ASSERT_TRUE(choose("Controls", "playSelection:"));
            ASSERT_TRUE(waitUntilPlaying(track)) << played.title << " never played";
            // The engine may stop and start again while its graph takes the track's format: the end leaves
            // nothing playing.
            ASSERT_TRUE(test_support::runUntil([&] { return player().isStopped() && !player().nowPlaying(); },
                                               std::chrono::seconds(30)))
                << "the player never stopped";
            // What the sink plays after the stop is taken in too: nothing more of any track.
            const std::size_t stopped = pulse_tests::Server().capturedSampleCount(name);
            ASSERT_TRUE(test_support::runUntil([&] {
                return pulse_tests::Server().capturedSampleCount(name) >= stopped + kRate / 2;
            })) << "the sink did not play on after the stop";
            EXPECT_TRUE(heardExactly(sounding(pulse_tests::Server().captured(name, before)), played));

            EXPECT_TRUE(test_support::runUntil(
                [&] { return appkit::TestAnswers::presentations().size() >= alerts + (fails ? 1 : 0); }));
            test_support::runUntilIdle();
            EXPECT_EQ(appkit::TestAnswers::presentations().size() - alerts, fails ? 1U : 0U);
            EXPECT_TRUE(player().isStopped());
            EXPECT_TRUE(player().queueIsEmpty());
            EXPECT_TRUE(test_support::runUntil([&] {
                return window()->title() == "Lyrafon" && window()->subtitle().empty() &&
                       mediaplayer::MPNowPlayingInfoCenter::defaultCenter().playbackState() ==
                           mediaplayer::MPNowPlayingPlaybackState::stopped;
            })) << "the window shows \""
                << window()->title() << "\" playing";
        }
    });
}

} // namespace
