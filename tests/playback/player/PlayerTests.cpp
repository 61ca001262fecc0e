#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayableItemAttachment.h"
#include "playback/player/LXPlayerNotifications.h"

#include "tests/library/window/WindowFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace playback_tests {
namespace {

LXPlayableItem item(std::int64_t track) {
    return {track, LXTrackContainerType::none()};
}

// Decoders of WAVE files by track: the player's side of the controller.
class FileProvider final : public LXTrackProviding {
public:
    std::map<std::int64_t, std::filesystem::path> files;

    void updatePlaySequence() override {}
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &) override { return std::nullopt; }
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &) override { return std::nullopt; }
    std::optional<LXPlayableItem> nextItemAfter(const LXPlayableItem &) override { return std::nullopt; }
    bool hasItemBefore(const LXPlayableItem &) override { return false; }
    bool hasItemAfter(const LXPlayableItem &) override { return false; }
    std::shared_ptr<KMRPCMDecoding> makeDecoder(const LXPlayableItem &item) override {
        return audio_fixtures::OpenDecoder(files.at(item.track));
    }
    float replayGainLinearGain(const LXPlayableItem &) override { return 1.0f; }
};

class PlayerTest : public ::testing::Test {
protected:
    explicit PlayerTest(coreaudio::DeviceFormat format = {44100, 2, 0}) : device(format) {}

    void SetUp() override {
        player = LXPlayer::create();
        ASSERT_NE(player, nullptr);
        player->setTrackProvider(provider);
    }
    void TearDown() override { release(player); }

    std::filesystem::path wave(std::int64_t track, std::uint32_t rate, std::size_t frames = 4410) {
        const std::filesystem::path path = directory.path() / ("t" + std::to_string(track) + ".wav");
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(frames, 2, 16), 2, 16, rate));
        provider->files[track] = path;
        return path;
    }

    // A decoder carrying the item, as the player hands it to the engine.
    std::shared_ptr<KMRPCMDecoding> decoderOf(std::int64_t track) {
        wave(track, 44100);
        std::shared_ptr<KMRPCMDecoding> decoder = provider->makeDecoder(item(track));
        LXAttachPlayableItem(*decoder, item(track));
        return decoder;
    }

    static std::optional<LXPlayableItem> itemIn(const NotificationLog::Entry &entry, const std::string &key) {
        const std::shared_ptr<const LXPlayableItem> found = entry.userInfo->at(key).asObject<const LXPlayableItem>();
        return found ? std::optional<LXPlayableItem>(*found) : std::nullopt;
    }

    std::shared_ptr<avfaudio::AVAudioEngine> engine() const { return player->mainMixerNode()->engine(); }
    std::shared_ptr<avfaudio::AVAudioNode> feeding(const std::shared_ptr<avfaudio::AVAudioNode> &node) const {
        const std::optional<avfaudio::AVAudioConnectionPoint> point = engine()->inputConnectionPointForNode(node, 0);
        return point ? point->node : nullptr;
    }
    static double inputRate(const std::shared_ptr<avfaudio::AVAudioNode> &node) {
        return node->inputFormatForBus(0)->sampleRate();
    }

    TemporaryDirectory directory;
    VirtualDevice device;
    std::shared_ptr<FileProvider> provider = std::make_shared<FileProvider>();
    std::shared_ptr<LXPlayer> player;
};

TEST(PlayerNotificationsTest, NamesAndKeysFollowTheBundleIdentifier) {
    const std::vector<std::pair<std::string, std::string>> names{
        {LXPlayerPlaybackStarted(), "org.lyrafon.Lyrafon.Player.PlaybackStarted"},
        {LXPlayerPlaybackComplete(), "org.lyrafon.Lyrafon.Player.PlaybackComplete"},
        {LXPlayerPlaybackSkipped(), "org.lyrafon.Lyrafon.Player.PlaybackSkipped"},
        {LXPlayerNowPlayingChanged(), "org.lyrafon.Lyrafon.Player.NowPlayingChanged"},
        {LXPlayerPlaybackStateChanged(), "org.lyrafon.Lyrafon.Player.PlaybackStateChanged"},
        {LXPlayerAudioProcessingOverload(), "org.lyrafon.Lyrafon.Player.AudioProcessingOverload"},
        {LXPlayerOutputDeviceChanged(), "org.lyrafon.Lyrafon.Player.OutputDeviceChanged"},
        {LXPlayerDeviceSampleRateChanged(), "org.lyrafon.Lyrafon.Player.DeviceSampleRateChanged"},
        {LXPlayableItemKey(), "org.lyrafon.Lyrafon.Player.Notification.PlayableItem"},
        {LXNowPlayingKey(), "org.lyrafon.Lyrafon.Player.Notification.NowPlaying"},
        {LXPreviouslyPlayingKey(), "org.lyrafon.Lyrafon.Player.Notification.PreviouslyPlaying"},
        {LXPlaybackStateKey(), "org.lyrafon.Lyrafon.Player.Notification.PlaybackState"},
    };
    for (const auto &[name, expected] : names) {
        EXPECT_EQ(name, expected);
    }
}

TEST_F(PlayerTest, ASkipIsToldOnlyForAnItemCutOffInItsFirstTwentySeconds) {
    const std::shared_ptr<KMRPCMDecoding> decoder = decoderOf(1);
    NotificationLog skipped(player.get(), {LXPlayerPlaybackSkipped()});
    for (const std::int64_t frames : {std::int64_t{0}, std::int64_t{882000}, std::int64_t{900000}}) {
        player->audioPlayerDecoderCanceled(*player, decoder, frames);
    }
    EXPECT_EQ(skipped.count(LXPlayerPlaybackSkipped()), 0u);
    player->audioPlayerDecoderCanceled(*player, decoder, 877590);
    ASSERT_EQ(skipped.count(LXPlayerPlaybackSkipped()), 1u);
    EXPECT_EQ(itemIn(skipped.entries()[0], LXPlayableItemKey()), item(1));
}

TEST_F(PlayerTest, NowPlayingNamesTheItemAnnouncedBefore) {
    NotificationLog changes(player.get(), {LXPlayerNowPlayingChanged()});
    player->audioPlayerNowPlayingChanged(*player, decoderOf(1));
    player->audioPlayerNowPlayingChanged(*player, decoderOf(2));
    player->audioPlayerNowPlayingChanged(*player, nullptr);
    const std::vector<NotificationLog::Entry> entries = changes.entries();
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<std::pair<std::optional<LXPlayableItem>, std::optional<LXPlayableItem>>> expected{
        {item(1), std::nullopt}, {item(2), item(1)}, {std::nullopt, item(2)}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Both keys are always there; the empty value is the null value.
        EXPECT_TRUE(entries[i].userInfo->contains(LXNowPlayingKey()));
        EXPECT_TRUE(entries[i].userInfo->contains(LXPreviouslyPlayingKey()));
        EXPECT_EQ(itemIn(entries[i], LXNowPlayingKey()), expected[i].first) << i;
        EXPECT_EQ(itemIn(entries[i], LXPreviouslyPlayingKey()), expected[i].second) << i;
    }
}

TEST_F(PlayerTest, ADecoderWithoutItsItemGivesOnlyTheFaultLine) {
    wave(3, 44100);
    const std::shared_ptr<KMRPCMDecoding> decoder = provider->makeDecoder(item(3));
    NotificationLog posted(player.get(), {LXPlayerPlaybackStarted(), LXPlayerPlaybackComplete(),
                                          LXPlayerPlaybackSkipped(), LXPlayerNowPlayingChanged()});
    oslog::CaptureSink log;
    player->audioPlayerRenderingStarted(*player, decoder);
    player->audioPlayerRenderingComplete(*player, decoder);
    player->audioPlayerDecoderCanceled(*player, decoder, 100);
    player->audioPlayerNowPlayingChanged(*player, decoder);
    EXPECT_TRUE(posted.entries().empty());
    std::size_t faults = 0;
    for (const oslog::Entry &entry : log.entries()) {
        faults += entry.level == oslog::Level::fault &&
                  entry.message == "Missing LXPlayableItem associated object for " + decoder->description();
    }
    EXPECT_EQ(faults, 4u);
}

TEST_F(PlayerTest, AnItemPlayedIsAnnouncedFromItsFirstFrameToItsLast) {
    wave(1, 44100);
    NotificationLog posted(player.get(), {LXPlayerPlaybackStarted(), LXPlayerPlaybackComplete(),
                                          LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
    player->play(item(1));
    EXPECT_TRUE(eventually([&] { return player->nowPlaying() == item(1); }));
    ASSERT_TRUE(eventually([&] {
        device.device->runCycles(1);
        return posted.count(LXPlayerNowPlayingChanged()) == 2;
    }));
    std::vector<std::string> names;
    for (const NotificationLog::Entry &entry : posted.entries()) {
        if (entry.name != LXPlayerPlaybackStateChanged()) {
            names.push_back(entry.name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{LXPlayerNowPlayingChanged(), LXPlayerPlaybackStarted(),
                                               LXPlayerPlaybackComplete(), LXPlayerNowPlayingChanged()}));
    EXPECT_EQ(posted.entries().front().name, LXPlayerPlaybackStateChanged());
    EXPECT_EQ(posted.entries().front().userInfo->at(LXPlaybackStateKey()).asInt64(), 3);
    EXPECT_EQ(player->nowPlaying(), std::nullopt);
}

TEST_F(PlayerTest, WithoutATrackProviderPlayingDoesNothing) {
    player->setTrackProvider({});
    player->play(item(1));
    player->enqueue(item(1), true);
    EXPECT_EQ(player->nowPlaying(), std::nullopt);
    EXPECT_TRUE(player->queueIsEmpty());
}

TEST_F(PlayerTest, TheEnginesErrorsGoToTheShell) {
    std::vector<std::string> errors;
    player->setOnError(
        [&](const std::exception_ptr &error) { errors.push_back(foundation::stringWithFormat("%@", error)); });
    player->audioPlayerEncounteredError(*player, foundation::posixError(EIO));
    player->audioPlayerDecodingAborted(*player, decoderOf(1), foundation::posixError(ENOENT), 0);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0], errors[1]);
}

class PlayerGraphTest : public PlayerTest {
protected:
    PlayerGraphTest() : PlayerTest({48000, 2, 0}) {}
};

TEST_F(PlayerGraphTest, ConverterAndEqualizerStandBetweenSourceAndMixer) {
    const std::shared_ptr<avfaudio::AVAudioNode> mixer = player->mainMixerNode();
    ASSERT_NE(player->converter(), nullptr);
    ASSERT_NE(player->equalizer(), nullptr);
    EXPECT_EQ(feeding(player->outputNode()), mixer);
    EXPECT_EQ(feeding(mixer), player->equalizer());
    EXPECT_EQ(feeding(player->equalizer()), player->converter());
    EXPECT_EQ(feeding(player->converter()), player->sourceNode());
    EXPECT_EQ(inputRate(mixer), 48000);
    EXPECT_EQ(inputRate(player->equalizer()), 48000);
    EXPECT_EQ(inputRate(player->converter()), player->sourceNode()->outputFormatForBus(0)->sampleRate());
    ASSERT_NE(player->mainMixerNodeOutputVolumeParameter(), nullptr);
    EXPECT_EQ(player->mainMixerNodeOutputVolumeParameter()->parameterID(), 0u);
    EXPECT_EQ(player->mainMixerNodeOutputVolumeParameter()->scope(), 2u);
    EXPECT_TRUE(player->mainMixerNodeAUAudioUnitScheduleParameterBlock());
}

TEST_F(PlayerGraphTest, ANewFormatReachesOnlyTheConverter) {
    wave(1, 44100, 44100);
    wave(2, 96000, 96000);
    player->play(item(1));
    ASSERT_TRUE(eventually([&] { return inputRate(player->converter()) == 44100; }));
    player->play(item(2));
    ASSERT_TRUE(eventually([&] { return inputRate(player->converter()) == 96000; }));
    EXPECT_EQ(feeding(player->converter()), player->sourceNode());
    EXPECT_EQ(inputRate(player->equalizer()), 48000);
    EXPECT_EQ(inputRate(player->mainMixerNode()), 48000);
}

TEST_F(PlayerGraphTest, AConfigurationChangeReconnectsAtTheNewMixerRate) {
    const std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat = player->converter()->inputFormatForBus(0);
    device.device->setSampleRate(96000);
    device.device->raiseConfigurationChange();
    ASSERT_TRUE(eventually([&] { return inputRate(player->equalizer()) == 96000; }));
    EXPECT_EQ(inputRate(player->mainMixerNode()), 96000);
    EXPECT_EQ(feeding(player->equalizer()), player->converter());
    EXPECT_EQ(feeding(player->converter()), player->sourceNode());
    EXPECT_EQ(inputRate(player->converter()), sourceFormat->sampleRate());
}

} // namespace
} // namespace playback_tests
