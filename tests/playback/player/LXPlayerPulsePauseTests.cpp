#include "playback/player/LXPlayer.h"

#include "tests/playback/player/PlayerFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/PulseTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace playback_tests {
namespace {

using namespace std::chrono_literals;
using Channels = std::vector<std::vector<float>>;

constexpr std::uint32_t kSinkRate = 48000;

// A 24-bit stereo WAVE file whose left channel climbs steadily from 0.1 to 0.9 of full scale and whose right
// channel is its opposite: every frame tells where it stands, none is silent, and played at another rate the
// signal stays a ramp, whose every step the resampler keeps.
struct RampFile {
    std::filesystem::path path;
    // What the player makes of it: each sample / 2^23.
    Channels channels;
};

RampFile WriteRamp(const TemporaryDirectory &folder, std::uint32_t rate, std::size_t frames) {
    constexpr double kFullScale = 8388608.0;
    std::vector<std::int32_t> samples(2 * frames);
    RampFile file{folder.path() / "ramp.wav", Channels(2, std::vector<float>(frames))};
    for (std::size_t i = 0; i < frames; ++i) {
        const auto left =
            static_cast<std::int32_t>(std::lround((0.1 + 0.8 * double(i) / double(frames - 1)) * kFullScale));
        samples[2 * i] = left;
        samples[2 * i + 1] = -left;
        file.channels[0][i] = float(left / kFullScale);
        file.channels[1][i] = float(-left / kFullScale);
    }
    audio_fixtures::WriteFile(file.path, audio_fixtures::WAVEFile(samples, 2, 24, rate));
    return file;
}

// The frames of an interleaved stereo capture that are not silent, as planar channels: the silence of the
// pauses goes, and so does any that the server played while a loaded machine delivered late.
Channels Sounding(const std::vector<float> &captured) {
    Channels channels(2);
    for (std::size_t frame = 0; frame < captured.size() / 2; ++frame) {
        if (captured[2 * frame] == 0.0f && captured[2 * frame + 1] == 0.0f) {
            continue;
        }
        channels[0].push_back(captured[2 * frame]);
        channels[1].push_back(captured[2 * frame + 1]);
    }
    return channels;
}

// Played at the sink's rate, the frames heard are the file's first ones, in order, none lost and none twice.
::testing::AssertionResult HeardExactly(const Channels &heard, const RampFile &file) {
    const std::vector<float> &left = file.channels[0];
    if (heard[0].size() > left.size()) {
        return ::testing::AssertionFailure() << heard[0].size() << " frames heard of " << left.size();
    }
    for (std::size_t i = 0; i < heard[0].size(); ++i) {
        if (heard[0][i] != left[i] || heard[1][i] != file.channels[1][i]) {
            // Where the frame heard instead stands in the file, when it is one of its frames.
            const auto found = std::lower_bound(left.begin(), left.end(), heard[0][i]);
            std::ostringstream instead;
            if (found != left.end() && *found == heard[0][i]) {
                instead << "the file's frame " << (found - left.begin());
            } else {
                instead << heard[0][i];
            }
            return ::testing::AssertionFailure() << "frame " << i << " heard is " << instead.str();
        }
    }
    return ::testing::AssertionSuccess();
}

// Played at another rate, the resampled ramp climbs by one step from each frame heard to the next, over the
// pauses too: a frame lost there moves the rest of the ramp a step up and one heard twice a step down. Each
// frame's distance from a ramp of that step is averaged over the frames before it and over those after it, so
// that the resampler's own error, a good part of a step on one frame, averages out to a few hundredths, and the
// two may differ by half a step at most. The resampler's ringing at the ramp's first frame is left out.
::testing::AssertionResult ClimbsSteadily(const Channels &heard, double step) {
    constexpr std::size_t kEdge = 1000;
    constexpr std::size_t kWindow = 32;
    for (std::size_t c = 0; c < 2; ++c) {
        const double sign = c == 0 ? 1.0 : -1.0;
        const std::vector<float> &samples = heard[c];
        const auto first =
            std::find_if(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) >= 0.05f; });
        const std::size_t start = std::size_t(first - samples.begin()) + kEdge;
        // Sums of the distances from the ramp up to each frame.
        std::vector<double> sums(samples.size() + 1, 0.0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            sums[i + 1] = sums[i] + (sign * double(samples[i]) - step * double(i));
        }
        double most = 0;
        std::size_t where = 0;
        for (std::size_t i = start; i + kWindow <= samples.size(); ++i) {
            const double before = (sums[i] - sums[i - kWindow]) / kWindow;
            const double after = (sums[i + kWindow] - sums[i]) / kWindow;
            if (const double steps = (after - before) / step; std::abs(steps) > std::abs(most)) {
                most = steps;
                where = i;
            }
        }
        if (std::abs(most) > 0.5) {
            return ::testing::AssertionFailure() << "channel " << c << " moves by " << most
                                                 << " steps more than the ramp at frame " << where << " heard";
        }
    }
    return ::testing::AssertionSuccess();
}

// The sink the player plays on, timed by the system clock (whose capture plays a pause as silence) or by its
// capture (the held sink, which plays as fast as its reader takes), and the file's rate: the sink's, or one
// that the player's converter resamples.
struct PauseCase {
    const char *name;
    bool timedByCapture;
    std::uint32_t fileRate;
};

// The application's player on a sink of the sound server: the window's player as the player controller makes
// it, with its converter and equalizer in the graph, playing an item of its track provider.
class PlayerPulsePauseTest : public pulse_tests::PulseTest, public ::testing::WithParamInterface<PauseCase> {
protected:
    // The address of the server is set before the device layer's first use.
    static void SetUpTestSuite() { pulse_tests::Server(); }

    // The player goes before its sink, which leaves the default device to the server's default sink again.
    void TearDown() override {
        release(player);
        if (const auto standard = pulse_tests::DeviceWithUID("lyrafon_a")) {
            coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(standard->objectID());
        }
    }

    std::optional<pulse_tests::TemporarySink> sink;
    TemporaryDirectory directory;
    std::shared_ptr<FileProvider> provider = std::make_shared<FileProvider>();
    std::shared_ptr<LXPlayer> player;
};

// Space reaches the player's play/pause toggle: pressed several times while an item plays, at points of no
// particular frame, with pauses from none to half a second and some pauses coming at once after the resume
// before, it pauses and resumes the player, and what the sink plays across each pause is what the file holds,
// none of its frames lost or played twice. The item is far longer than the pauses take, so that it plays on
// after the last; the frames heard are taken once the sink has played half a second after it.
TEST_P(PlayerPulsePauseTest, TheFramesHeardAcrossPausesOfThePlayPauseToggleAreTheFilesOwn) {
    const PauseCase &pauseCase = GetParam();
    sink.emplace("lyrafon_toggled", test_support::PulseAudioServer::Sink{.name = {},
                                                                         .description = "Lyrafon-Toggled",
                                                                         .rate = kSinkRate,
                                                                         .timedByCapture = pauseCase.timedByCapture});
    ASSERT_TRUE(sink->loaded());
    const std::string &name = sink->name();
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    ASSERT_TRUE(
        pulse_tests::Announcements().waitUntil([&] { return (device = pulse_tests::DeviceWithUID(name)) != nullptr; }));
    const RampFile file = WriteRamp(directory, pauseCase.fileRate, 20 * pauseCase.fileRate);
    provider->files[1] = file.path;
    provider->sequence = {1};
    // Made on the default device, as a window's player is: moved to another device, the engine would rebuild its
    // graph once it hears of the change, which may come after the item has started.
    ASSERT_EQ(coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device->objectID()), noErr);
    player = LXPlayer::create();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->converter(), nullptr);
    ASSERT_NE(player->equalizer(), nullptr);
    ASSERT_EQ(player->outputDeviceID(), device->objectID());
    player->setTrackProvider(provider);
    foundation::NSErrorPtr error;

    // Of whole frames, as the capture is.
    const std::size_t before = pulse_tests::Server().capturedSampleCount(name) / 2 * 2;
    player->play(item(1));
    ASSERT_TRUE(pulse_tests::Server().waitForCapture(
        name, before, [](const std::vector<float> &played) { return pulse_tests::FirstSound(played).has_value(); }))
        << name << " stays silent";

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> playing(0, 400);
    const std::vector<std::chrono::milliseconds> pauses{0ms, 10ms, 50ms, 200ms, 500ms};
    std::uniform_int_distribution<std::size_t> pause(0, pauses.size() - 1);
    // The first pause comes after the frames where the resampler rings at the ramp's first frame.
    std::this_thread::sleep_for(100ms);
    for (int press = 0; press < 6; ++press) {
        std::this_thread::sleep_for(std::chrono::milliseconds(playing(random)));
        ASSERT_TRUE(player->togglePlayPauseLoadedReturningError(&error)) << (error ? error->description() : "");
        ASSERT_TRUE(player->isPaused());
        std::this_thread::sleep_for(pauses[pause(random)]);
        ASSERT_TRUE(player->togglePlayPauseLoadedReturningError(&error)) << (error ? error->description() : "");
        ASSERT_TRUE(player->isPlaying());
    }
    // Half a second of what the sink plays after the last resume, told by the length of its capture alone.
    const std::size_t resumedAt = pulse_tests::Server().capturedSampleCount(name);
    ASSERT_TRUE(pulse_tests::Server().waitForCapture(name, resumedAt, [](const std::vector<float> &played) {
        return played.size() >= kSinkRate;
    })) << "the sink did not play on after the last pause";

    const Channels heard = Sounding(pulse_tests::Server().captured(name, before));
    if (pauseCase.fileRate == kSinkRate) {
        EXPECT_TRUE(HeardExactly(heard, file));
    } else {
        const double frames = double(file.channels[0].size());
        EXPECT_TRUE(ClimbsSteadily(heard, 0.8 / (frames - 1) * pauseCase.fileRate / kSinkRate));
    }
}

INSTANTIATE_TEST_SUITE_P(Sinks, PlayerPulsePauseTest,
                         ::testing::Values(PauseCase{"ClockTimedAtItsRate", false, kSinkRate},
                                           PauseCase{"ClockTimedResampled", false, 44100},
                                           PauseCase{"HeldAtItsRate", true, kSinkRate},
                                           PauseCase{"HeldResampled", true, 44100}),
                         [](const ::testing::TestParamInfo<PauseCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace playback_tests
