#include "engine/player/KMRAudioPlayer.h"

#include "platform/log/Logger.h"
#include "platform/os/MachTime.h"
#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/engine/player/PlayerTestSupport.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/PulseTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace pulse_tests;
using player_tests::RecordingDelegate;

// A WAVE file of 16-bit stereo noise whose first sample is not 0.
struct NoiseFile {
    foundation::URL url;
    std::size_t frames;
    // What the player makes of it: each sample / 32768.
    std::vector<std::vector<float>> channels;
};

NoiseFile WriteNoise(const TemporaryDirectory &folder, const std::string &name, std::uint32_t rate, std::size_t frames,
                     unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> sample(-32768, 32767);
    std::vector<std::int32_t> samples(2 * frames);
    for (auto &s : samples)
        s = sample(random);
    samples[0] = 12345;
    NoiseFile file{folder.write(name, foundation::Data(audio_fixtures::WAVEFile(samples, 2, 16, rate))), frames,
                   std::vector<std::vector<float>>(2, std::vector<float>(frames))};
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < 2; ++c)
            file.channels[c][i] = float(samples[2 * i + c]) / 32768.0f;
    return file;
}

// A WAVE file of 16-bit stereo noise on one channel, without a sample of 0, the other channel silent; and what
// the player makes of that channel.
struct ChannelNoiseFile {
    foundation::URL url;
    std::vector<float> samples;
};

ChannelNoiseFile WriteChannelNoise(const TemporaryDirectory &folder, const std::string &name, std::size_t channel,
                                   std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> sample(1, 32767);
    std::bernoulli_distribution negative;
    std::vector<std::int32_t> samples(2 * frames, 0);
    std::vector<float> heard(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i + channel] = negative(random) ? -sample(random) : sample(random);
        heard[i] = float(samples[2 * i + channel]) / 32768.0f;
    }
    return {folder.write(name, foundation::Data(audio_fixtures::WAVEFile(samples, 2, 16, 48000))), std::move(heard)};
}

// The samples of one channel of an interleaved stereo capture, silence aside.
std::vector<float> SoundingIn(const std::vector<float> &played, std::size_t channel) {
    std::vector<float> sounding;
    for (std::size_t i = channel; i < played.size(); i += 2) {
        if (played[i] != 0.0f)
            sounding.push_back(played[i]);
    }
    return sounding;
}

// The frames with sound in an interleaved stereo capture between its first and last loud frames after a
// sample on. Silence that the server inserts when an overloaded machine delivers late is not counted,
// nor the converter's faint ringing around a signal: ahead of its first frame when the source node
// played silence into the converter while a late decoder started, and after its last frame when the
// engine stops late.
std::size_t HeardFrames(const std::vector<float> &captured, std::size_t from) {
    const auto loud = [&](std::size_t frame) {
        return std::abs(captured[2 * frame]) >= 0.05f || std::abs(captured[2 * frame + 1]) >= 0.05f;
    };
    std::size_t first = from / 2;
    std::size_t end = captured.size() / 2;
    while (first < end && !loud(first))
        ++first;
    while (end > first && !loud(end - 1))
        --end;
    std::size_t heard = 0;
    for (std::size_t frame = first; frame < end; ++frame)
        heard += captured[2 * frame] != 0.0f || captured[2 * frame + 1] != 0.0f;
    return heard;
}

// The frames with sound in an interleaved stereo capture, in the order played, as planar channels.
player_tests::Channels Sounding(const std::vector<float> &played) {
    player_tests::Channels channels(2);
    for (std::size_t frame = 0; frame < played.size() / 2; ++frame) {
        if (played[2 * frame] == 0.0f && played[2 * frame + 1] == 0.0f)
            continue;
        channels[0].push_back(played[2 * frame]);
        channels[1].push_back(played[2 * frame + 1]);
    }
    return channels;
}

class PulsePlaybackTest : public PulseTest {
protected:
    void TearDown() override {
        if (player) {
            player->stop();
            player_tests::WaitUntil([&] { return player.use_count() == 1; });
            player.reset();
        }
    }

    void makePlayer(KMRAudioPlayerDelegate::Methods methods = KMRAudioPlayerDelegate::AllMethods) {
        player = KMRAudioPlayer::init();
        ASSERT_TRUE(player);
        delegate = std::make_shared<RecordingDelegate>(methods);
        player->setDelegate(delegate);
    }

    // A player on the sink whose delegate stops it at the end of audio, dropping what the sink has not
    // played by then.
    void makePlayerStoppedAtTheEndOfAudio(const std::string &sinkName) {
        const auto sink = DeviceWithUID(sinkName);
        ASSERT_TRUE(sink);
        makePlayer();
        foundation::NSErrorPtr error;
        ASSERT_TRUE(player->setOutputDeviceID(sink->objectID(), &error)) << (error ? error->description() : "");
        // Called on the events queue, which may outlive the test when an assertion ends it early.
        delegate->setOnMessage([weak = std::weak_ptr<KMRAudioPlayer>(player)](const player_tests::Message &message) {
            if (message.name != "endOfAudio")
                return;
            if (const auto strong = weak.lock())
                strong->stop();
        });
    }

    ::testing::AssertionResult play(const foundation::URL &url) {
        foundation::NSErrorPtr error;
        if (player->playURL(url, &error))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (error ? error->description() : "no error");
    }

    // Plays the file and waits until the default sink plays sound (after what earlier tests in the
    // process left in its capture).
    ::testing::AssertionResult playAndHear(const foundation::URL &url) {
        const std::size_t before = Server().captured("lyrafon_a").size();
        if (auto played = play(url); !played)
            return played;
        if (!waitForSound("lyrafon_a", before))
            return ::testing::AssertionFailure() << "Lyrafon-A stays silent";
        return ::testing::AssertionSuccess();
    }

    // Plays the file on the sink with a player without an end-of-audio method, which stops by itself at the
    // end, and pauses it once the sink has played that many frames of sound; before: where the capture stood.
    ::testing::AssertionResult playAndPauseOnceHeard(const std::string &sink, const foundation::URL &url,
                                                     std::size_t frames, std::size_t &before) {
        const auto device = DeviceWithUID(sink);
        if (!device)
            return ::testing::AssertionFailure() << "no sink " << sink;
        makePlayer(KMRAudioPlayerDelegate::AllMethods & ~KMRAudioPlayerDelegate::EndOfAudio);
        foundation::NSErrorPtr error;
        if (!player->setOutputDeviceID(device->objectID(), &error))
            return ::testing::AssertionFailure() << (error ? error->description() : "no output device");
        before = Server().capturedSampleCount(sink);
        if (auto started = play(url); !started)
            return started;
        if (!Server().waitForCapture(
                sink, before, [&](const std::vector<float> &played) { return HeardFrames(played, 0) >= frames; }))
            return ::testing::AssertionFailure() << sink << " did not play " << frames << " frames";
        if (!player->pause())
            return ::testing::AssertionFailure() << "not paused";
        return ::testing::AssertionSuccess();
    }

    // Waits until the sink plays sound after the first `after` samples of its capture.
    static bool waitForSound(const std::string &sink, std::size_t after) {
        return Server().waitForCapture(
            sink, [&](const std::vector<float> &captured) { return FirstSound(captured, after).has_value(); });
    }

    TemporaryDirectory folder;
    std::shared_ptr<KMRAudioPlayer> player;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(PulsePlaybackTest, QueuedFilesJoinBitForBitAndAnotherRateFollowsAfterOneRebuild) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 24000, 1);
    const auto b = WriteNoise(folder, "b.wav", 48000, 12000, 2);
    const auto c = WriteNoise(folder, "c.wav", 44100, 22050, 3);
    // A sink of this run's own.
    const TemporarySink queued("lyrafon_queued", "Lyrafon-Queued", 48000);
    ASSERT_TRUE(queued.loaded());
    const std::string &sink = queued.name();
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    ASSERT_TRUE(Announcements().waitUntil([&] { return (device = DeviceWithUID(sink)) != nullptr; }));
    oslog::CaptureSink log;
    makePlayer();
    foundation::NSErrorPtr deviceError;
    ASSERT_TRUE(player->setOutputDeviceID(device->objectID(), &deviceError))
        << (deviceError ? deviceError->description() : "");
    // Called on the event thread, which may outlive this function when an assertion ends it early.
    auto completed = std::make_shared<std::atomic<int>>(0);
    delegate->setOnMessage([this, completed, next = std::vector{b.url, c.url}](const player_tests::Message &message) {
        if (message.name != "decodingComplete")
            return;
        const int count = ++*completed;
        foundation::NSErrorPtr error;
        if (count <= 2) {
            EXPECT_TRUE(player->enqueueURL(next[count - 1], &error)) << (error ? error->description() : "");
        }
    });
    const std::size_t before = Server().captured(sink).size();
    ASSERT_TRUE(play(a.url));
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();

    auto captured = Server().captured(sink);
    EXPECT_TRUE(HoldsExactly(captured, player_tests::Concatenated({a.channels, b.channels}), before));
    // The end of audio comes at the host time of the last frame, which a late delivery puts off.
    const std::size_t afterB = *FirstSound(captured, before) + 2 * (a.frames + b.frames);
    const double cFrames = c.frames * 48000.0 / 44100;
    Server().waitForCapture(
        sink, [&](const std::vector<float> &all) { return double(HeardFrames(all, afterB)) >= cFrames - 64; }, 2s);
    captured = Server().captured(sink);
    EXPECT_NEAR(double(HeardFrames(captured, afterB)), cFrames, 64);
    // The graph is built for the first file, kept for the second and rebuilt once for the third.
    std::vector<std::string> rebuiltFor;
    for (const auto &entry : log.entries()) {
        for (const std::string name : {"a.wav", "b.wav", "c.wav"}) {
            if (entry.message.starts_with("Non-gapless join for ") && entry.message.ends_with("\"" + name + "\">"))
                rebuiltFor.push_back(name);
        }
    }
    EXPECT_EQ(rebuiltFor, (std::vector<std::string>{"a.wav", "c.wav"}));
}

// Two players on one sink play at once, each into a stream of its own that the server mixes: one on the left
// channel and one on the right, each is heard bit for bit; a pause of one leaves the other playing, and so
// does the end and the stop of one.
TEST_F(PulsePlaybackTest, TwoPlayersOnOneSinkPlayAtOnceEachOnItsOwn) {
    const auto left = WriteChannelNoise(folder, "left.wav", 0, 72000, 20);
    const auto right = WriteChannelNoise(folder, "right.wav", 1, 240000, 21);
    const TemporarySink shared("lyrafon_shared", "Lyrafon-Shared", 48000);
    ASSERT_TRUE(shared.loaded());
    const std::string &sink = shared.name();
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    ASSERT_TRUE(Announcements().waitUntil([&] { return (device = DeviceWithUID(sink)) != nullptr; }));
    makePlayer();
    const auto other = KMRAudioPlayer::init();
    ASSERT_TRUE(other);
    const auto otherDelegate = std::make_shared<RecordingDelegate>(KMRAudioPlayerDelegate::AllMethods);
    other->setDelegate(otherDelegate);
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->setOutputDeviceID(device->objectID(), &error)) << (error ? error->description() : "");
    ASSERT_TRUE(other->setOutputDeviceID(device->objectID(), &error)) << (error ? error->description() : "");

    const std::size_t before = Server().captured(sink).size();
    const auto heard = [&](std::size_t leftSamples, std::size_t rightSamples) {
        return Server().waitForCapture(sink, before, [&](const std::vector<float> &played) {
            return SoundingIn(played, 0).size() >= leftSamples && SoundingIn(played, 1).size() >= rightSamples;
        });
    };
    ASSERT_TRUE(play(left.url));
    ASSERT_TRUE(other->playURL(right.url, &error)) << (error ? error->description() : "");
    ASSERT_TRUE(heard(4800, 4800)) << delegate->describe() << otherDelegate->describe();

    // The right one paused: the left one plays on.
    ASSERT_TRUE(other->pause());
    EXPECT_TRUE(player->isPlaying());
    const auto corked = SinkInputsCorked();
    EXPECT_EQ(std::count(corked.begin(), corked.end(), true), 1);
    std::this_thread::sleep_for(300ms);
    const std::size_t rightAtPause = SoundingIn(Server().captured(sink, before), 1).size();
    EXPECT_TRUE(heard(SoundingIn(Server().captured(sink, before), 0).size() + 4800, 0));
    EXPECT_EQ(SoundingIn(Server().captured(sink, before), 1).size(), rightAtPause);
    ASSERT_TRUE(other->resume());
    ASSERT_TRUE(heard(0, rightAtPause + 4800));

    // The left one ends while the right one plays, and is stopped: the right one plays on, alone.
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();
    EXPECT_TRUE(other->isPlaying());
    EXPECT_TRUE(otherDelegate->messagesNamed("endOfAudio").empty());
    player->stop();
    EXPECT_EQ(SinkInputsCorked(), std::vector<bool>{false});
    EXPECT_TRUE(heard(0, SoundingIn(Server().captured(sink, before), 1).size() + 4800));

    // Then the right one is stopped, and the sink falls silent.
    other->stop();
    ASSERT_TRUE(otherDelegate->waitFor("decoderCanceled")) << otherDelegate->describe();
    std::this_thread::sleep_for(300ms);
    const auto played = Server().captured(sink, before);
    EXPECT_EQ(SoundingIn(played, 0), left.samples);
    const auto rightHeard = SoundingIn(played, 1);
    ASSERT_LT(rightHeard.size(), right.samples.size());
    EXPECT_TRUE(std::equal(rightHeard.begin(), rightHeard.end(), right.samples.begin()));
    EXPECT_TRUE(SinkInputsCorked().empty());
    other->setDelegate(nullptr);
}

TEST_F(PulsePlaybackTest, WithoutAnEndOfAudioMethodThePlayerStopsOnceTheLastFrameIsHeard) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 9600, 4);
    makePlayer(KMRAudioPlayerDelegate::AllMethods & ~KMRAudioPlayerDelegate::EndOfAudio);
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_TRUE(play(a.url));
    ASSERT_TRUE(delegate->waitFor("playbackStateChanged", nullptr, 2)) << delegate->describe();
    EXPECT_EQ(delegate->messagesNamed("playbackStateChanged").back().state, KMRAudioPlayerPlaybackState::stopped);
    EXPECT_FALSE(player->engineIsRunning());
    EXPECT_TRUE(HoldsExactly(Server().captured("lyrafon_a"), a.channels, before));
}

TEST_F(PulsePlaybackTest, ChosenDeviceTakesOverWithOneConfigurationChange) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 10 * 48000, 5);
    makePlayer();
    ASSERT_TRUE(playAndHear(a.url));
    const std::size_t before = Server().captured("lyrafon_b").size();
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->setOutputDeviceID(DeviceWithUID("lyrafon_b")->objectID(), &error));
    ASSERT_TRUE(delegate->waitFor("audioEngineConfigurationChange"));
    ASSERT_TRUE(waitForSound("lyrafon_b", before));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(delegate->messagesNamed("audioEngineConfigurationChange").size(), 1U);
    EXPECT_TRUE(delegate->messagesNamed("encounteredError").empty());
}

TEST_F(PulsePlaybackTest, UnloadingTheSinkInUseMovesThePlayerToTheNewDefault) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 10 * 48000, 6);
    makePlayer();
    ASSERT_TRUE(playAndHear(a.url));
    const std::size_t before = Server().captured("lyrafon_b").size();
    const int module = Server().moduleOfSink("lyrafon_a");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(Server().pactl("unload-module " + std::to_string(module)));
    ASSERT_TRUE(delegate->waitFor("audioEngineConfigurationChange"));
    ASSERT_TRUE(waitForSound("lyrafon_b", before));
    EXPECT_EQ(player->outputDeviceID(), DeviceWithUID("lyrafon_b")->objectID());
    EXPECT_EQ(delegate->messagesNamed("audioEngineConfigurationChange").size(), 1U);
    EXPECT_TRUE(delegate->messagesNamed("encounteredError").empty());

    // Lyrafon-A back, and the default again, for the tests that follow in this process.
    Announcements announcements;
    ASSERT_GE(Server().loadSink(test_support::PulseAudioServer::standardSinks()[0]), 0);
    ASSERT_TRUE(Server().pactl("set-default-sink lyrafon_a"));
    ASSERT_TRUE(announcements.waitUntil([] {
        const auto sink = DeviceWithUID("lyrafon_a");
        return sink && AudioDeviceRegistry::shared().defaultOutputDevice() == sink->objectID();
    }));
}

TEST_F(PulsePlaybackTest, ServerDeathReachesTheDelegateAndTheNextServerPlaysAgain) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 10 * 48000, 7);
    const auto b = WriteNoise(folder, "b.wav", 48000, 4800, 8);
    std::map<std::string, AudioObjectID> ids;
    for (const char *uid : {"lyrafon_a", "lyrafon_b"})
        ids[uid] = DeviceWithUID(uid)->objectID();
    makePlayer();
    ASSERT_TRUE(playAndHear(a.url));

    Server().stop(SIGKILL);
    ASSERT_TRUE(WaitForStandardSinks(false));
    // The engine could not start again on a device that is gone.
    ASSERT_TRUE(delegate->waitFor("encounteredError")) << delegate->describe();
    EXPECT_EQ(delegate->messagesNamed("encounteredError")[0].error->code(), kAudioHardwareBadDeviceError);
    foundation::NSErrorPtr error;
    const auto decoder = KMRAudioDecoder::initWithURL(b.url, &error);
    ASSERT_TRUE(decoder) << (error ? error->description() : "");
    EXPECT_FALSE(player->playDecoder(decoder, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioHardwareBadDeviceError);

    START_PULSEAUDIO_OR_SKIP();
    ASSERT_TRUE(WaitForStandardSinks(true));
    for (const auto &[uid, id] : ids)
        EXPECT_NE(DeviceWithUID(uid)->objectID(), id) << uid;
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_TRUE(play(b.url));
    ASSERT_TRUE(waitForSound("lyrafon_a", before));
}

TEST_F(PulsePlaybackTest, GraphDescriptionEndsWithTheSinksDescription) {
    makePlayer();
    oslog::CaptureSink log;
    player->logProcessingGraphDescription(oslog::Logger::defaultLog(), oslog::Level::notice);
    const auto messages = log.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().ends_with("\n↓ \"Lyrafon-A\"")) << messages.back();
}

// A user's stop drops what the sound server holds unplayed: fewer frames reach the sink than the player
// rendered. (Played out, every frame rendered would reach it.)
TEST_F(PulsePlaybackTest, AUserStopDropsWhatTheSinkHasNotPlayedYet) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 10 * 48000, 9);
    makePlayer();
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_TRUE(playAndHear(a.url));
    player->stop();
    ASSERT_TRUE(delegate->waitFor("decoderCanceled")) << delegate->describe();
    const std::int64_t rendered = delegate->messagesNamed("decoderCanceled")[0].frames;
    // Until the sink has played well past where the last frame rendered would be, played out.
    const std::size_t first = *FirstSound(Server().captured("lyrafon_a"), before);
    ASSERT_TRUE(Server().waitForCapture("lyrafon_a", first, [&](const std::vector<float> &played) {
        return played.size() >= 2 * std::size_t(rendered + 24000);
    }));
    const auto played = Server().captured("lyrafon_a", first);
    std::int64_t heard = 0;
    for (std::size_t frame = 0; frame < played.size() / 2; ++frame)
        heard += played[2 * frame] != 0.0f || played[2 * frame + 1] != 0.0f;
    EXPECT_GT(heard, 0);
    EXPECT_LT(heard, rendered);
}

// Pause corks the player's stream, and what the sink plays across the pause is the file's frames, none
// lost and none played twice.
TEST_F(PulsePlaybackTest, PauseCorksTheStreamAndTheFramesHeardAcrossItAreExact) {
    const auto a = WriteNoise(folder, "a.wav", 48000, 48000, 10);
    makePlayer();
    const std::size_t before = Server().captured("lyrafon_a").size();
    ASSERT_TRUE(playAndHear(a.url));
    ASSERT_TRUE(player->pause());
    EXPECT_EQ(SinkInputsCorked(), std::vector<bool>{true});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(player->resume());
    EXPECT_EQ(SinkInputsCorked(), std::vector<bool>{false});
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();

    ASSERT_TRUE(Server().waitForCapture(
        "lyrafon_a", before, [&](const std::vector<float> &played) { return Sounding(played)[0].size() >= a.frames; }));
    EXPECT_EQ(Sounding(Server().captured("lyrafon_a", before)), a.channels);
}

// The frames with sound after the longest run of silence between a capture's first and last sounding frames
// (from a sample on), as planar channels, and those before it: a pause of a second makes the longest run.
std::pair<player_tests::Channels, player_tests::Channels>
SoundingAroundTheLongestSilence(const std::vector<float> &captured, std::size_t from) {
    const std::size_t frames = captured.size() / 2;
    const auto silent = [&](std::size_t frame) {
        return captured[2 * frame] == 0.0f && captured[2 * frame + 1] == 0.0f;
    };
    std::size_t first = from / 2;
    while (first < frames && silent(first))
        ++first;
    std::size_t gapStart = first, gapEnd = first, runStart = first;
    for (std::size_t frame = first; frame < frames; ++frame) {
        if (!silent(frame)) {
            if (frame - runStart > gapEnd - gapStart)
                gapStart = runStart, gapEnd = frame;
            runStart = frame + 1;
        }
    }
    const auto sounding = [&](std::size_t begin, std::size_t end) {
        return Sounding(std::vector<float>(captured.begin() + std::ptrdiff_t(2 * begin),
                                           captured.begin() + std::ptrdiff_t(2 * end)));
    };
    return {sounding(first, gapStart), sounding(gapEnd, frames)};
}

// The frames of an interleaved stereo capture (from a sample on) louder than -40 dBFS on either channel after the
// longest run of quieter ones between the first and last loud frames: what was heard after a pause of a
// second, resampled audio's faint ringing aside.
std::size_t LoudFramesAfterTheLongestQuiet(const std::vector<float> &captured, std::size_t from) {
    const std::size_t frames = captured.size() / 2;
    const auto loud = [&](std::size_t frame) {
        return std::abs(captured[2 * frame]) >= 0.01f || std::abs(captured[2 * frame + 1]) >= 0.01f;
    };
    // The loud frames since the longest quiet run so far, and where the quiet run now going on started.
    std::size_t longest = 0, loudSince = 0, quietFrom = from / 2;
    bool started = false;
    for (std::size_t frame = from / 2; frame < frames; ++frame) {
        if (!loud(frame))
            continue;
        if (started && frame - quietFrom > longest)
            longest = frame - quietFrom, loudSince = 0;
        started = true;
        ++loudSince;
        quietFrom = frame + 1;
    }
    return loudSince;
}

// The first frames of each channel.
player_tests::Channels FirstFrames(const player_tests::Channels &channels, std::size_t frames) {
    player_tests::Channels first;
    for (const auto &channel : channels)
        first.emplace_back(channel.begin(), channel.begin() + std::ptrdiff_t(std::min(frames, channel.size())));
    return first;
}

// The frames of each channel from a frame on.
player_tests::Channels FramesFrom(const player_tests::Channels &channels, std::size_t frame) {
    player_tests::Channels rest;
    for (const auto &channel : channels)
        rest.emplace_back(channel.begin() + std::ptrdiff_t(std::min(frame, channel.size())), channel.end());
    return rest;
}

// What changes what plays while the player is paused.
enum class ChangeWithinAPause { seekBack, skipToAnotherItem, playAnotherItem };

class PulseChangeWithinAPauseTest : public PulsePlaybackTest,
                                    public ::testing::WithParamInterface<ChangeWithinAPause> {};

// The stream holds what was rendered ahead of the sink when the player pauses. A seek, a skip to another
// item or a play of another item while paused makes that audio stale: the resume starts with the new
// position or item, nothing of the old audio heard after the pause's silence. What was heard before the
// pause is the file's first frames, none lost.
TEST_P(PulseChangeWithinAPauseTest, TheResumeStartsAtTheNewPositionOrItemWithNothingOfTheOldAudio) {
    // Timed by the system clock, the sink plays the pause as silence.
    const std::string sink = "lyrafon_a";
    const auto a = WriteNoise(folder, "a.wav", 48000, 2 * 48000, 21);
    const auto b = WriteNoise(folder, "b.wav", 48000, 48000 / 2, 22);
    std::size_t before = 0;
    ASSERT_TRUE(playAndPauseOnceHeard(sink, a.url, a.frames / 4, before));
    foundation::NSErrorPtr error;

    constexpr std::size_t kSeekTarget = 48000 / 10;
    player_tests::Channels expected;
    std::this_thread::sleep_for(500ms);
    switch (GetParam()) {
    case ChangeWithinAPause::seekBack:
        ASSERT_TRUE(player->seekToFrame(kSeekTarget));
        // Taken by the decoding thread, which has the next cycle drain the ring.
        ASSERT_TRUE(player_tests::WaitUntil([&] {
            return (kmr::AudioPlayerProbe::player(*player).loadFlags() & kmr::AudioPlayer::Flags::drainRequired) != 0;
        }));
        expected = FramesFrom(a.channels, kSeekTarget);
        break;
    case ChangeWithinAPause::skipToAnotherItem:
        ASSERT_TRUE(player->enqueueURL(b.url, true, &error)) << (error ? error->description() : "");
        expected = b.channels;
        break;
    case ChangeWithinAPause::playAnotherItem: expected = b.channels; break;
    }
    std::this_thread::sleep_for(500ms);
    if (GetParam() == ChangeWithinAPause::playAnotherItem)
        ASSERT_TRUE(play(b.url));
    else
        ASSERT_TRUE(player->resume());

    // Stopped at the end, once the sink has played the last frame.
    ASSERT_TRUE(
        player_tests::WaitUntil([&] { return player->playbackState() == KMRAudioPlayerPlaybackState::stopped; }, 10s));
    ASSERT_TRUE(Server().waitForCapture(sink, before, [&](const std::vector<float> &played) {
        return SoundingAroundTheLongestSilence(played, 0).second[0].size() >= expected[0].size();
    }));
    const auto [heardBefore, heardAfter] = SoundingAroundTheLongestSilence(Server().captured(sink), before);
    ASSERT_FALSE(heardBefore[0].empty());
    EXPECT_TRUE(heardBefore == FirstFrames(a.channels, heardBefore[0].size()));
    ASSERT_EQ(heardAfter[0].size(), expected[0].size()) << "frames of the old audio heard after the pause";
    EXPECT_TRUE(heardAfter == expected);
}

// Played at another rate than the sink's, the audio passes a resampler, which holds the last of what it took:
// after a skip within a pause that goes with the rest, and the sink plays the new item from the resume on and
// nothing more.
TEST_F(PulsePlaybackTest, AResampledItemSkippedWithinAPauseLeavesNothingInTheConverterToBeHeard) {
    const std::string sink = "lyrafon_a";
    const auto a = WriteNoise(folder, "a.wav", 44100, 2 * 44100, 23);
    const auto b = WriteNoise(folder, "b.wav", 44100, 44100 / 2, 24);
    std::size_t before = 0;
    ASSERT_TRUE(playAndPauseOnceHeard(sink, a.url, 48000 / 2, before));
    foundation::NSErrorPtr error;
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(player->enqueueURL(b.url, true, &error)) << (error ? error->description() : "");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(player->resume());

    ASSERT_TRUE(
        player_tests::WaitUntil([&] { return player->playbackState() == KMRAudioPlayerPlaybackState::stopped; }, 10s));
    // The second file at the sink's rate, give or take a few frames of the resampler's ringing at its ends.
    const double expected = double(b.frames) * 48000 / 44100;
    Server().waitForCapture(sink, before, [&](const std::vector<float> &played) {
        return double(LoudFramesAfterTheLongestQuiet(played, 0)) >= expected;
    });
    EXPECT_NEAR(double(LoudFramesAfterTheLongestQuiet(Server().captured(sink), before)), expected, 64);
}

INSTANTIATE_TEST_SUITE_P(Changes, PulseChangeWithinAPauseTest,
                         ::testing::Values(ChangeWithinAPause::seekBack, ChangeWithinAPause::skipToAnotherItem,
                                           ChangeWithinAPause::playAnotherItem),
                         [](const ::testing::TestParamInfo<ChangeWithinAPause> &info) {
                             switch (info.param) {
                             case ChangeWithinAPause::seekBack: return std::string("SeekBack");
                             case ChangeWithinAPause::skipToAnotherItem: return std::string("SkipToAnotherItem");
                             case ChangeWithinAPause::playAnotherItem: return std::string("PlayAnotherItem");
                             }
                             return std::string();
                         });

// The last frames of a file rendered but not yet heard when the player pauses are heard after the resume,
// and so is the file's end: the player neither tells of it nor stops while paused, and tells of it when the
// sink plays the last frame after the resume, no sooner than its time stamps foretold it, put off by the
// pause. The sink plays into a pipe that holds over half a second, as into a device's buffer, and its
// capture holds it short of the file's end from before the pause until the resume: the sink has not played
// the end when the player pauses. The pause comes before the time stamps foretold the end heard, at that
// time, or after it: a sink that fell behind them has not played the end by then either.
struct PauseAroundTheEnd {
    const char *name;
    // From the time foretold; none: before it, once the player has taken in that the last frame is rendered.
    std::optional<std::chrono::milliseconds> afterForetold;
};

class PulsePauseAroundTheEndTest : public PulsePlaybackTest, public ::testing::WithParamInterface<PauseAroundTheEnd> {};

TEST_P(PulsePauseAroundTheEndTest, AnEndThatFallsWithinAPauseIsToldAfterTheResume) {
    const TemporarySink held("lyrafon_paused", {.name = {},
                                                .description = "Lyrafon-Paused",
                                                .rate = 48000,
                                                .timedByCapture = true,
                                                // Half a second's worth: 256 KiB in the end.
                                                .pipeBytes = 48000 * sizeof(float)});
    ASSERT_TRUE(held.loaded());
    const std::string &sink = held.name();
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    ASSERT_TRUE(Announcements().waitUntil([&] { return (device = DeviceWithUID(sink)) != nullptr; }));
    // The samples that the sink's pipe holds.
    const std::size_t buffered = Server().pipeBytes(sink) / sizeof(float);
    const auto a = WriteNoise(folder, "a.wav", 48000, 2 * 48000, 11);
    makePlayer(KMRAudioPlayerDelegate::AllMethods & ~KMRAudioPlayerDelegate::EndOfAudio);
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->setOutputDeviceID(device->objectID(), &error)) << (error ? error->description() : "");
    // Called on the events queue, which may outlive the test when an assertion ends it early.
    auto completedAt = std::make_shared<std::atomic<std::uint64_t>>(0);
    delegate->setOnMessage([completedAt](const player_tests::Message &message) {
        if (message.name == "renderingComplete")
            completedAt->store(mach_absolute_time());
    });
    const std::size_t before = Server().capturedSampleCount(sink);
    ASSERT_TRUE(play(a.url));
    // Once a fifth of the file is heard (the sink may have played silence between its first frames while
    // the stream started), held where the sink, with its pipe full and a block rendered, has taken all but
    // the file's last 20 ms; with less in its pipe (which the kernel fills page by page, some in part),
    // somewhat less. The stream, filled 200 ms ahead of what the sink has taken, takes the end before the
    // sink stands still, and its time stamps foretell the end heard once the sink has played what its pipe
    // holds.
    // The capture is held where it stands as soon as that much is heard, so that a busy machine cannot let the
    // sink play on past that point while the point is worked out.
    ASSERT_TRUE(Server().waitForCapture(sink, before, [&](const std::vector<float> &played) {
        if (HeardFrames(played, 0) < a.frames / 5)
            return false;
        Server().holdCapture(sink, 0);
        return true;
    }));
    // The frames of the file heard, and the length of the capture then.
    const std::vector<float> played = Server().captured(sink, before);
    const std::size_t heardTo = before + played.size() / 2 * 2;
    const std::size_t heard = HeardFrames(played, 0);
    constexpr std::size_t kShortOfTheEnd = 48000 / 50;
    const std::size_t holdAt = heardTo + 2 * (a.frames - heard - kShortOfTheEnd) - buffered -
                               test_support::PulseAudioServer::kSinkBlockBytes / sizeof(float);
    Server().holdCapture(sink, holdAt);
    ASSERT_TRUE(
        Server().waitForCapture(sink, [&](const std::vector<float> &played) { return played.size() >= holdAt; }));
    ASSERT_TRUE(delegate->waitFor("renderingWillComplete")) << delegate->describe();
    const std::uint64_t foretold = delegate->messagesNamed("renderingWillComplete")[0].hostTime;
    const std::uint64_t now = mach_absolute_time();
    if (const auto after = GetParam().afterForetold) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::max(now, foretold) - now) + *after);
    } else {
        // Paused once the player has taken in that the last frame is rendered, or else well before the time
        // foretold: the pause takes in what was rendered before it.
        player_tests::WaitUntil([&] { return player->currentDecoder() == nullptr; },
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::nanoseconds(std::max(now, foretold) - now) / 2));
    }
    const std::uint64_t pausedAt = mach_absolute_time();
    ASSERT_TRUE(player->pause());
    // A busy machine may pause after the time foretold: the sink, held, has not played the end then either.
    const bool pausedBeforeForetold = pausedAt < foretold;
    EXPECT_TRUE(delegate->messagesNamed("renderingComplete").empty()) << "Told before the sink played the end";
    ASSERT_TRUE(player_tests::WaitUntil([&] { return player->currentDecoder() == nullptr; }))
        << "The last frame was not rendered before the pause";
    // Paused until well past the time foretold, the sink held where it stands.
    const std::uint64_t standing = mach_absolute_time();
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max(standing, foretold) - standing) + 1500ms);
    EXPECT_TRUE(delegate->messagesNamed("renderingComplete").empty()) << delegate->describe();
    EXPECT_EQ(player->playbackState(), KMRAudioPlayerPlaybackState::paused);

    ASSERT_TRUE(player->resume());
    const std::uint64_t resumedAt = mach_absolute_time();
    Server().releaseCapture(sink);
    ASSERT_TRUE(Server().waitForCapture(
        sink, [&](const std::vector<float> &captured) { return HeardFrames(captured, before) >= a.frames; }));
    const std::uint64_t heardAt = mach_absolute_time();
    ASSERT_TRUE(delegate->waitFor("playbackStateChanged", nullptr, 4)) << delegate->describe();
    EXPECT_EQ(delegate->messagesNamed("playbackStateChanged").back().state, KMRAudioPlayerPlaybackState::stopped);
    EXPECT_EQ(delegate->messagesNamed("renderingComplete").size(), 1U);
    EXPECT_EQ(HeardFrames(Server().captured(sink), before), a.frames);
    // Told as the sink plays the last frame, which its capture takes at once, and no sooner than foretold,
    // put off by the pause: the pause counted once. Counted twice, as the time stamps of the frames rendered
    // before it would count it were they not put off by it as the player's own reckoning is, it would put
    // the end off as long again; not counted, the end would be told at the resume.
    const std::uint64_t paused = resumedAt - pausedAt;
    const double completed = double(completedAt->load());
    EXPECT_LT(completed - double(heardAt), double(paused) / 2);
    if (pausedBeforeForetold)
        EXPECT_GT(completed - double(foretold + paused), -double(foretold - pausedAt) / 2);
    else
        EXPECT_GT(completed, double(resumedAt));
}

INSTANTIATE_TEST_SUITE_P(Pauses, PulsePauseAroundTheEndTest,
                         ::testing::Values(PauseAroundTheEnd{"BeforeTheTimeForetold", std::nullopt},
                                           PauseAroundTheEnd{"AtTheTimeForetold", 0ms},
                                           PauseAroundTheEnd{"AfterTheTimeForetold", 50ms}),
                         [](const ::testing::TestParamInfo<PauseAroundTheEnd> &info) { return info.param.name; });

// The time stamps of the cycles foretell when each frame is heard; a sink that falls behind them (a
// loaded machine, here a sink held back by the reader of what it plays) plays the last frames later. The
// end of audio waits for them: the delegate, which stops the player then and drops what the sink has not
// played, loses none.
TEST_F(PulsePlaybackTest, TheEndOfAudioWaitsUntilTheSinkHasPlayedTheLastFrame) {
    const TemporarySink held("lyrafon_held",
                             {.name = {}, .description = "Lyrafon-Held", .rate = 44100, .timedByCapture = true});
    ASSERT_TRUE(held.loaded());
    const std::string &sink = held.name();
    ASSERT_TRUE(Announcements().waitUntil([&] { return DeviceWithUID(sink) != nullptr; }));
    const auto a = WriteNoise(folder, "a.wav", 44100, 44100, 14);
    ASSERT_NO_FATAL_FAILURE(makePlayerStoppedAtTheEndOfAudio(sink));
    // Lets the sink play up to a sample of its capture, and waits until it has.
    const auto playUpTo = [&](std::size_t sample) {
        Server().holdCapture(sink, sample);
        return Server().waitForCapture(sink, [&](const std::vector<float> &played) { return played.size() >= sample; });
    };
    const std::size_t before = Server().capturedSampleCount(sink);
    ASSERT_TRUE(play(a.url));
    // A quarter of a second at a time, until the file's first frame is among what the sink played: the
    // silence ahead of it lasts as long as the start takes.
    constexpr std::size_t kStep = 2 * 44100 / 4;
    std::size_t heldAt = before;
    std::optional<std::size_t> first;
    while (!first) {
        heldAt += kStep;
        ASSERT_LE(heldAt - before, 20 * kStep) << "The sink played no sound";
        ASSERT_TRUE(playUpTo(heldAt));
        first = FirstSound(Server().captured(sink), before);
    }
    // Held 100 ms short of the file's end (the sink may have played a page and a block more into its pipe):
    // the stream, filled 200 ms ahead of what the sink has taken, takes the end, which its time stamps
    // foretell heard soon after.
    constexpr std::size_t kShortOfTheEnd = 44100 / 10;
    ASSERT_TRUE(playUpTo(*first + 2 * (a.frames - kShortOfTheEnd)));
    ASSERT_TRUE(delegate->waitFor("renderingWillComplete")) << delegate->describe();
    const std::uint64_t foretold = delegate->messagesNamed("renderingWillComplete")[0].hostTime;
    // Held well past that time, the end of audio has not come.
    const std::uint64_t now = mach_absolute_time();
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max(now, foretold) - now) + 1s);
    EXPECT_TRUE(delegate->messagesNamed("endOfAudio").empty()) << delegate->describe();

    Server().releaseCapture(sink);
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();
    // Stopped then, the sink has played the whole file, the last of which its capture takes soon after.
    Server().waitForCapture(
        sink, before, [&](const std::vector<float> &played) { return Sounding(played)[0].size() >= a.frames; }, 2s);
    const auto heard = Sounding(Server().captured(sink, before));
    EXPECT_EQ(heard[0].size(), a.frames);
    EXPECT_TRUE(heard == a.channels);
}

// On a null sink that nothing records from, the server says at every timing update that the stream is not
// playing (the sink takes what it plays in blocks longer than the stream holds), so that nothing may be
// reckoned from the stream's own interpolated clock. Each item's start and the end of audio, told at the
// host time at which the sink plays their frames, come as the sink plays them by the server's account: when
// each comes, the time stamps give the frame that the server says the sink plays then the host time of then.
TEST_F(PulsePlaybackTest, NoticesOnASinkThatNothingRecordsFromComeAsTheSinkPlaysTheirFrames) {
    const TemporarySink unheard("lyrafon_unheard", "Lyrafon-Unheard", 48000, false);
    ASSERT_TRUE(unheard.loaded());
    std::shared_ptr<coreaudio::AudioOutputDevice> sink;
    ASSERT_TRUE(Announcements().waitUntil([&] { return (sink = DeviceWithUID(unheard.name())) != nullptr; }));
    const std::vector<NoiseFile> files{WriteNoise(folder, "a.wav", 48000, 72000, 15),
                                       WriteNoise(folder, "b.wav", 48000, 72000, 16),
                                       WriteNoise(folder, "c.wav", 48000, 48000, 17)};
    makePlayer();
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->setOutputDeviceID(sink->objectID(), &error)) << (error ? error->description() : "");

    // When a notice came, and the host time that the time stamps give the frame the sink plays then.
    struct Heard {
        std::string name;
        std::uint64_t before, played, after;
    };
    struct Record {
        std::mutex mutex;
        std::vector<Heard> heard;
    };
    // What the sink plays of the player's own stream, asked through its engine.
    std::shared_ptr<avfaudio::AVAudioEngine> engine;
    player->modifyProcessingGraph([&](const std::shared_ptr<avfaudio::AVAudioEngine> &graph) { engine = graph; });
    ASSERT_TRUE(engine);
    // Called on the events queue, which may outlive the test when an assertion ends it early.
    auto record = std::make_shared<Record>();
    delegate->setOnMessage([record, engine](const player_tests::Message &message) {
        if (message.name != "renderingStarted" && message.name != "endOfAudio")
            return;
        // The device answers none when the server does not answer at once (a loaded machine): asked again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const std::uint64_t before = mach_absolute_time();
            const auto played = engine->outputPlayedHostTime();
            const std::uint64_t after = mach_absolute_time();
            if (played) {
                std::lock_guard lock(record->mutex);
                record->heard.push_back({message.name, before, *played, after});
                return;
            }
        }
    });
    ASSERT_TRUE(play(files[0].url));
    for (std::size_t i = 1; i < files.size(); ++i)
        ASSERT_TRUE(player->enqueueURL(files[i].url, &error)) << (error ? error->description() : "");
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();
    player->stop();

    std::lock_guard lock(record->mutex);
    std::vector<std::string> names;
    for (const Heard &heard : record->heard)
        names.push_back(heard.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"renderingStarted", "renderingStarted", "renderingStarted", "endOfAudio"}));
    // Far below how late the stamps of a stream that counted everything written as held would run: seconds.
    constexpr double kTolerance = 0.2;
    const auto seconds = [](std::uint64_t from, std::uint64_t to) { return (double(to) - double(from)) / 1e9; };
    for (const Heard &heard : record->heard) {
        EXPECT_GE(seconds(heard.before, heard.played), -kTolerance) << heard.name;
        EXPECT_LE(seconds(heard.after, heard.played), kTolerance) << heard.name;
    }
    // And each item's end is told as far from its start as it is long.
    const auto starts = delegate->messagesNamed("renderingWillStart");
    const auto ends = delegate->messagesNamed("renderingWillComplete");
    ASSERT_EQ(starts.size(), files.size());
    ASSERT_EQ(ends.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const double length = double(files[i].frames) / 48000;
        EXPECT_NEAR(seconds(starts[i].hostTime, ends[i].hostTime), length, kTolerance) << "item " << i;
    }
}

// Where a seek is asked for, in a gapless pair of files that a decoder of each format plays, and the
// frame it asks for in the file it lands in.
struct SeekInPair {
    const char *name;
    // In the first file while the second one decodes, else in the second, the last one, as it plays.
    bool whileNextDecodes;
    std::int64_t target;
};

class PulseSeekTest : public PulsePlaybackTest, public ::testing::WithParamInterface<SeekInPair> {};

// What the sink plays is the file sought in up to where the seek took effect, before its end, then
// exactly the rest from the target and whatever follows it, every frame. The delegate stops the player at
// the end of audio, dropping what the sink holds unplayed: nothing is left then. The audio the seek
// discards goes on playing until the ring is drained, and the frames of it still to be counted then
// belong to neither file.
TEST_P(PulseSeekTest, WhatFollowsASeekIsPlayedExactlyAndTheEndOfAudioComesAfterItsLastFrame) {
    SKIP_WITHOUT_TOOL("flac");
    SKIP_WITHOUT_TOOL("wavpack");
    const SeekInPair &seek = GetParam();
    constexpr std::size_t kFrames = 2 * 44100;
    const auto encoded = [&](const std::string &name, unsigned seed, const std::string &command) {
        NoiseFile file = WriteNoise(folder, name + ".wav", 44100, kFrames, seed);
        const std::string wave = audio_fixtures::Quote(folder.pathFor(name + ".wav"));
        const std::string made = audio_fixtures::Quote(folder.pathFor(name));
        EXPECT_TRUE(audio_fixtures::RunTool(command + " -o " + made + " " + wave)) << command;
        file.url = folder.url(name);
        return file;
    };
    const auto a = encoded("s16.flac", 12, "flac -s");
    const auto b = encoded("s16.wv", 13, "wavpack -q -y");
    ASSERT_NO_FATAL_FAILURE(makePlayerStoppedAtTheEndOfAudio("lyrafon_b"));
    foundation::NSErrorPtr error;
    const std::size_t before = Server().captured("lyrafon_b").size();
    ASSERT_TRUE(play(a.url));
    ASSERT_TRUE(player->enqueueURL(b.url, &error)) << (error ? error->description() : "");
    if (seek.whileNextDecodes) {
        ASSERT_TRUE(delegate->waitFor("decodingStarted", nullptr, 2)) << delegate->describe();
        ASSERT_NE(player->currentDecoder(), delegate->messagesNamed("decodingStarted")[1].decoder);
        // The event thread, which has just counted what was rendered, sleeps until the first file's end
        // draws near: what is rendered meanwhile is still to be counted when the seek drains the ring.
        std::this_thread::sleep_for(100ms);
    } else {
        ASSERT_TRUE(delegate->waitFor("renderingStarted", nullptr, 2)) << delegate->describe();
    }
    ASSERT_TRUE(player->seekToFrame(seek.target));
    ASSERT_TRUE(delegate->waitFor("endOfAudio")) << delegate->describe();

    // Played before the seek took effect: the first file, or all of it and the second file's start.
    const auto &sought = seek.whileNextDecodes ? a : b;
    const auto played = seek.whileNextDecodes ? sought.channels : player_tests::Concatenated({a.channels, b.channels});
    const auto rest = [&](const player_tests::Channels &file) {
        player_tests::Channels part(2);
        for (std::size_t c = 0; c < 2; ++c)
            part[c].assign(file[c].begin() + seek.target, file[c].end());
        return part;
    };
    const auto after =
        seek.whileNextDecodes ? player_tests::Concatenated({rest(a.channels), b.channels}) : rest(b.channels);
    // The sink plays on for a while after the stop: the capture is complete once its length passes the
    // frames with sound by more than the stream's 200 ms.
    ASSERT_TRUE(Server().waitForCapture("lyrafon_b", before, [&](const std::vector<float> &captured) {
        return captured.size() / 2 >= played[0].size() + after[0].size() + 2 * 44100 / 5;
    }));
    const auto heard = Sounding(Server().captured("lyrafon_b", before));
    std::size_t upToSeek = 0;
    while (upToSeek < heard[0].size() && upToSeek < played[0].size() && heard[0][upToSeek] == played[0][upToSeek] &&
           heard[1][upToSeek] == played[1][upToSeek])
        ++upToSeek;
    const std::size_t soughtBefore = played[0].size() - sought.frames;
    EXPECT_GT(upToSeek, soughtBefore);
    EXPECT_LT(upToSeek, played[0].size()) << "the seek took effect after the end of the file sought in";
    player_tests::Channels following(2);
    for (std::size_t c = 0; c < 2; ++c)
        following[c].assign(heard[c].begin() + std::ptrdiff_t(upToSeek), heard[c].end());
    std::size_t same = 0;
    while (same < std::min(following[0].size(), after[0].size()) && following[0][same] == after[0][same] &&
           following[1][same] == after[1][same])
        ++same;
    EXPECT_EQ(same, after[0].size()) << "of " << following[0].size() << " frames after the seek took effect";
    EXPECT_EQ(following[0].size(), after[0].size());
}

INSTANTIATE_TEST_SUITE_P(GaplessPair, PulseSeekTest,
                         ::testing::Values(SeekInPair{"BackWhileTheNextDecodes", true, 22050},
                                           SeekInPair{"ForwardWhileTheNextDecodes", true, 2 * 44100 - 4410},
                                           SeekInPair{"BackInTheLastItem", false, 22050}),
                         [](const ::testing::TestParamInfo<SeekInPair> &info) { return std::string(info.param.name); });

// A file that decodes to no frames, without an error: made from a WAVE of no frames at the rate and channels
// by the tool's command (IN and OUT standing for the WAVE and the file), or that WAVE itself without one.
struct ItemWithoutAudio {
    const char *name;
    std::uint32_t rate;
    unsigned channels;
    const char *file;
    const char *tool = nullptr;
    const char *command = nullptr;
};

class PulseItemWithoutAudioTest : public PulsePlaybackTest, public ::testing::WithParamInterface<ItemWithoutAudio> {};

// An item without audio in a format other than the items around it (a download cut after its header) is passed
// over where it stands, first, between two items, last or alone: no graph is built for it, it is told decoded
// and rendered where it would begin, every frame of the items around it is heard in order, and the sequence
// ends by itself once its last frame is heard.
TEST_P(PulseItemWithoutAudioTest, IsPassedOverWhereverItStands) {
    const ItemWithoutAudio &kind = GetParam();
    if (kind.tool)
        SKIP_WITHOUT_TOOL(kind.tool);
    const foundation::Data none(audio_fixtures::WAVEFile({}, kind.channels, 16, kind.rate));
    const foundation::URL empty =
        kind.command ? (audio_fixtures::MadeByTool(folder, none, kind.command, kind.file), folder.url(kind.file))
                     : folder.write(kind.file, none);
    const auto a = WriteNoise(folder, "a.wav", 44100, 11025, 30);
    const auto b = WriteNoise(folder, "b.wav", 44100, 11025, 31);
    ASSERT_NO_FATAL_FAILURE(makePlayerStoppedAtTheEndOfAudio("lyrafon_b"));
    oslog::CaptureSink log;
    // Where it stands, the items, and what is heard of them.
    const struct {
        const char *where;
        std::vector<foundation::URL> urls;
        player_tests::Channels heard;
    } sequences[] = {
        {"between", {a.url, empty, b.url}, player_tests::Concatenated({a.channels, b.channels})},
        {"first", {empty, b.url}, b.channels},
        {"last", {a.url, empty}, a.channels},
        {"alone", {empty}, {}},
    };
    for (const auto &[where, urls, heard] : sequences) {
        SCOPED_TRACE(where);
        std::vector<player_tests::Decoder> decoders;
        for (const foundation::URL &url : urls)
            decoders.push_back(audio_fixtures::OpenDecoder(url));
        const std::size_t ended = delegate->messagesNamed("endOfAudio").size();
        const std::size_t before = Server().capturedSampleCount("lyrafon_b");
        const std::size_t told = delegate->messages().size();
        foundation::NSErrorPtr error;
        // All queued first: a sequence whose first item is done before the next is queued has ended.
        for (const auto &decoder : decoders)
            ASSERT_TRUE(player->enqueueDecoder(decoder, &error)) << (error ? error->description() : "");
        ASSERT_TRUE(player->playReturningError(&error)) << (error ? error->description() : "");
        ASSERT_TRUE(delegate->waitFor("endOfAudio", nullptr, ended + 1)) << delegate->describe();

        // Each item's messages, in order; those of an item without audio as of a very short one.
        auto names = delegate->names(decoders);
        names.erase(names.begin(), names.begin() + std::ptrdiff_t(told));
        std::vector<std::string> started;
        for (const std::string &name : names) {
            if (name.starts_with("renderingWillStart "))
                started.push_back(name);
        }
        std::vector<std::string> expectedStarts;
        for (std::size_t i = 0; i < decoders.size(); ++i)
            expectedStarts.push_back("renderingWillStart " + std::to_string(i));
        EXPECT_EQ(started, expectedStarts);
        // Told as an item whose frames all fall within one render cycle.
        for (std::size_t i = 0; i < decoders.size(); ++i) {
            if (urls[i] != empty)
                continue;
            const std::string suffix = " " + std::to_string(i);
            std::vector<std::string> own;
            for (const std::string &name : names) {
                if (name.ends_with(suffix) && !name.starts_with("nowPlayingChanged"))
                    own.push_back(name.substr(0, name.size() - suffix.size()));
            }
            const auto at = [&](const std::string &name) { return std::find(own.begin(), own.end(), name); };
            ASSERT_EQ(own.size(), 6U) << "item " << i << ": " << ::testing::PrintToString(own);
            EXPECT_EQ(own[0], "decodingStarted");
            EXPECT_EQ(own[1], "decodingComplete");
            EXPECT_LT(at("renderingWillStart"), at("renderingStarted")) << "item " << i;
            EXPECT_LT(at("renderingWillStart"), at("renderingWillComplete")) << "item " << i;
            EXPECT_LT(at("renderingStarted"), at("renderingComplete")) << "item " << i;
            EXPECT_LT(at("renderingWillComplete"), at("renderingComplete")) << "item " << i;
        }
        // The end of audio comes once the last item is heard to its end.
        const auto last =
            std::find(names.begin(), names.end(), "renderingComplete " + std::to_string(decoders.size() - 1));
        EXPECT_LT(last, std::find(names.begin(), names.end(), "endOfAudio"));

        if (!heard.empty()) {
            Server().waitForCapture("lyrafon_b", before, [&](const std::vector<float> &played) {
                return Sounding(played)[0].size() >= heard[0].size();
            });
            // Silence that the server inserts when a loaded machine delivers late aside.
            const auto sounding = Sounding(Server().captured("lyrafon_b", before));
            std::size_t same = 0;
            while (same < std::min(sounding[0].size(), heard[0].size()) && sounding[0][same] == heard[0][same] &&
                   sounding[1][same] == heard[1][same])
                ++same;
            EXPECT_EQ(same, heard[0].size()) << "of " << sounding[0].size() << " frames heard";
            EXPECT_EQ(sounding[0].size(), heard[0].size());
        }
    }
    for (const auto &entry : log.entries()) {
        EXPECT_FALSE(entry.message.starts_with("Non-gapless join for ") &&
                     entry.message.ends_with("\"" + std::string(kind.file) + "\">"))
            << entry.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PulseItemWithoutAudioTest,
    ::testing::Values(
        ItemWithoutAudio{"Wave96kHz", 96000, 2, "empty.wav"}, ItemWithoutAudio{"Wave48kHz", 48000, 2, "empty.wav"},
        ItemWithoutAudio{"Wave32kHz", 32000, 2, "empty.wav"}, ItemWithoutAudio{"Wave44kHzMono", 44100, 1, "empty.wav"},
        ItemWithoutAudio{"Aiff48kHz", 48000, 2, "empty.aiff", "sox", "sox IN OUT"},
        ItemWithoutAudio{"Aiff22kHzMono", 22050, 1, "empty.aiff", "sox", "sox IN OUT"},
        ItemWithoutAudio{"FlacMetadataOnly48kHz", 48000, 2, "empty.flac", "sox", "sox IN OUT"},
        ItemWithoutAudio{"OpusOfNoSamples", 48000, 2, "empty.opus", "opusenc", "opusenc --quiet IN OUT"},
        ItemWithoutAudio{"VorbisHeadersOnly48kHzMono", 48000, 1, "empty.ogg", "oggenc", "oggenc -Q -o OUT IN"}),
    [](const ::testing::TestParamInfo<ItemWithoutAudio> &info) { return std::string(info.param.name); });

// A sink, and the rate of the pair that alternates with a pair at the sink's rate.
struct RateChange {
    const char *name;
    const char *sink;
    std::uint32_t otherRate;
};

class PulseRateChangeTest : public PulsePlaybackTest, public ::testing::WithParamInterface<RateChange> {};

// Pairs of files joined gaplessly, one pair at the sink's rate and one at another, take turns: each turn
// rebuilds the graph, and every frame of the pair before it reaches the sink first, the pair resampled or
// not, in either order of rates. One pair holds a value and the other its opposite: a pair's frames are
// those beyond half of it until the sign turns, as many as the pair has at the sink's rate (give or take
// the resampler's rounding at either edge).
TEST_P(PulseRateChangeTest, EveryFrameBeforeARebuildIsHeard) {
    const RateChange &change = GetParam();
    constexpr std::size_t kFrames = 1200;
    constexpr std::size_t kTurns = 40;
    const auto sink = DeviceWithUID(change.sink);
    ASSERT_TRUE(sink);
    const double sinkRate = sink->nominalSampleRate();
    const auto constant = [&](const std::string &name, double rate, std::int32_t value) {
        return folder.write(name, foundation::Data(audio_fixtures::WAVEFile(
                                      std::vector<std::int32_t>(2 * kFrames, value), 2, 16, std::uint32_t(rate))));
    };
    // Each file and the one that follows it.
    const std::vector<std::pair<std::string, foundation::URL>> files{
        {"own-1.wav", constant("own-1.wav", sinkRate, 16384)},
        {"own-2.wav", constant("own-2.wav", sinkRate, 16384)},
        {"other-1.wav", constant("other-1.wav", change.otherRate, -16384)},
        {"other-2.wav", constant("other-2.wav", change.otherRate, -16384)}};
    makePlayer();
    foundation::NSErrorPtr error;
    ASSERT_TRUE(player->setOutputDeviceID(sink->objectID(), &error)) << (error ? error->description() : "");
    // Called on the event thread, which may outlive this test when an assertion ends it early.
    delegate->setOnMessage([weak = std::weak_ptr<KMRAudioPlayer>(player), files](const player_tests::Message &message) {
        const auto strong = weak.lock();
        if (!strong || message.name != "decodingComplete")
            return;
        const std::string completed = message.decoder->description();
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (completed.ends_with("\"" + files[i].first + "\">")) {
                foundation::NSErrorPtr enqueueError;
                EXPECT_TRUE(strong->enqueueURL(files[(i + 1) % files.size()].second, &enqueueError))
                    << (enqueueError ? enqueueError->description() : "");
            }
        }
    });

    // The loud frames of each turn, told apart by their sign, silence between them aside.
    struct Turn {
        bool positive;
        std::size_t frames;
    };
    const auto turnsIn = [](const std::vector<float> &played) {
        std::vector<Turn> turns;
        for (std::size_t frame = 0; frame < played.size() / 2; ++frame) {
            const float left = played[2 * frame], right = played[2 * frame + 1];
            const bool positive = left > 0.25f && right > 0.25f;
            if (!positive && !(left < -0.25f && right < -0.25f))
                continue;
            if (turns.empty() || turns.back().positive != positive)
                turns.push_back({positive, 0});
            turns.back().frames++;
        }
        return turns;
    };
    const std::size_t before = Server().captured(change.sink).size();
    ASSERT_TRUE(play(files[0].second));
    // The turn after the last one counted has begun: everything of those that the sink will play is in.
    ASSERT_TRUE(Server().waitForCapture(
        change.sink, before, [&](const std::vector<float> &played) { return turnsIn(played).size() > kTurns; }, 120s));
    player->stop();
    const std::vector<Turn> turns = turnsIn(Server().captured(change.sink, before));
    const double other = 2.0 * kFrames * sinkRate / change.otherRate;
    for (std::size_t turn = 0; turn < kTurns; ++turn) {
        EXPECT_EQ(turns[turn].positive, turn % 2 == 0) << "turn " << turn;
        if (turns[turn].positive)
            EXPECT_EQ(turns[turn].frames, 2 * kFrames) << "turn " << turn;
        else
            EXPECT_NEAR(double(turns[turn].frames), other, 2.0) << "turn " << turn;
    }
}

INSTANTIATE_TEST_SUITE_P(PairsTakingTurns, PulseRateChangeTest,
                         ::testing::Values(RateChange{"At48000And44100", "lyrafon_a", 44100},
                                           RateChange{"At44100And48000", "lyrafon_b", 48000}),
                         [](const ::testing::TestParamInfo<RateChange> &info) { return std::string(info.param.name); });

} // namespace
