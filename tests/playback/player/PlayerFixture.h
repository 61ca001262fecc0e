#pragma once

#include "playback/LXTrackProviding.h"
#include "playback/player/LXPlayableItemAttachment.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"
#include "playback/sequences/LXPlaySequence.h"

#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/library/window/WindowFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TemporaryDirectory.h"

#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace playback_tests {

// The player on its own: a provider of WAVE files in place of the controller, on a virtual device.

inline LXPlayableItem item(std::int64_t track) {
    return {track, LXTrackContainerType::none()};
}

// Decoders of WAVE files by track, and a sequence walking the tracks in order: the player's side of the
// controller.
class FileProvider final : public LXTrackProviding {
public:
    std::map<std::int64_t, std::filesystem::path> files;
    std::vector<std::int64_t> sequence;
    // A walk of the application's own (a repeat) answering the item after an item in place of the order of
    // `sequence`, when set; set before the player plays.
    std::shared_ptr<LXPlaySequence> playSequence;

    void updatePlaySequence() override {}
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override {
        const auto found = std::find(sequence.begin(), sequence.end(), item.track);
        if (found == sequence.end() || found == sequence.begin()) {
            return std::nullopt;
        }
        return LXPlayableItem{*(found - 1), LXTrackContainerType::none()};
    }
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override {
        if (playSequence) {
            return playSequence->itemAfter(item);
        }
        const auto found = std::find(sequence.begin(), sequence.end(), item.track);
        if (found == sequence.end() || found + 1 == sequence.end()) {
            return std::nullopt;
        }
        return LXPlayableItem{*(found + 1), LXTrackContainerType::none()};
    }
    std::optional<LXPlayableItem> nextItemAfter(const LXPlayableItem &item) override {
        std::function<void(std::int64_t track)> hook;
        {
            std::lock_guard guard(mutex);
            asked.push_back(item.track);
            hook = whileAsked;
        }
        if (hook) {
            hook(item.track);
        }
        return itemAfter(item);
    }
    // Runs on the engine's thread each time the player asks for the item after a track, before it is answered.
    void setWhileAsked(std::function<void(std::int64_t track)> hook) {
        std::lock_guard guard(mutex);
        whileAsked = std::move(hook);
    }
    // Whether the player has been told the end of the sequence, or failed to open the next item.
    bool sequenceIsDone() {
        std::lock_guard guard(mutex);
        return failed || sequence.empty() || std::find(asked.begin(), asked.end(), sequence.back()) != asked.end();
    }
    bool hasItemBefore(const LXPlayableItem &) override { return false; }
    bool hasItemAfter(const LXPlayableItem &) override { return false; }
    std::shared_ptr<KMRPCMDecoding> makeDecoder(const LXPlayableItem &item) override {
        if (decoderMaker) {
            return decoderMaker(item.track);
        }
        if (const auto found = decoders.find(item.track); found != decoders.end()) {
            return found->second;
        }
        if (!std::filesystem::exists(files.at(item.track))) {
            std::lock_guard guard(mutex);
            failed = true;
            throw foundation::NSErrorException(foundation::posixError(ENOENT));
        }
        return audio_fixtures::OpenDecoder(files.at(item.track));
    }
    float replayGainLinearGain(const LXPlayableItem &item) override {
        const auto found = gains.find(item.track);
        return found == gains.end() ? 1.0f : found->second;
    }
    std::map<std::int64_t, float> gains;
    // A decoder of the test's own for a track, made before the player asks for it, in place of its file's.
    std::map<std::int64_t, std::shared_ptr<KMRPCMDecoding>> decoders;
    // Makes a new decoder of the test's own each time the player asks for one, in place of all the above; set
    // before the player plays.
    std::function<std::shared_ptr<KMRPCMDecoding>(std::int64_t track)> decoderMaker;
    std::mutex mutex;
    std::vector<std::int64_t> asked;
    bool failed = false;
    std::function<void(std::int64_t track)> whileAsked;
};

class PlayerTest : public ::testing::Test {
protected:
    explicit PlayerTest(coreaudio::DeviceFormat format = {44100, 2, 0}) : device(format) {}
    explicit PlayerTest(coreaudio::VirtualOutputDevice::Configuration configuration)
        : device(std::move(configuration)) {}

    void SetUp() override {
        player = LXPlayer::create();
        ASSERT_NE(player, nullptr);
        player->setTrackProvider(provider);
    }
    void TearDown() override { release(player); }

    std::filesystem::path wave(std::int64_t track, std::uint32_t rate, std::size_t frames = 4410) {
        return wave(track, rate, audio_fixtures::Signal(frames, 2, 16));
    }
    std::filesystem::path wave(std::int64_t track, std::uint32_t rate, const std::vector<std::int32_t> &samples) {
        const std::filesystem::path path = directory.path() / ("t" + std::to_string(track) + ".wav");
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(samples, 2, 16, rate));
        provider->files[track] = path;
        return path;
    }

    bool readyToRender() {
        return playback_tests::readyToRender(*player, [&] { return provider->sequenceIsDone(); });
    }

    // Plays the item and runs the device until the engine has stopped by itself.
    bool playToTheEnd(const LXPlayableItem &first) {
        NotificationLog states(player.get(), {LXPlayerPlaybackStateChanged()});
        player->play(first);
        return eventually([&] {
            if (readyToRender()) {
                device.device->runCycles(1);
            }
            const std::vector<NotificationLog::Entry> entries = states.entries();
            return !entries.empty() && entries.back().userInfo->at(LXPlaybackStateKey()).asInt64() == 0;
        });
    }

    // A decoder carrying the item, as the player hands it to the engine.
    std::shared_ptr<KMRPCMDecoding> decoderOf(std::int64_t track) {
        wave(track, 44100);
        std::shared_ptr<KMRPCMDecoding> decoder = provider->makeDecoder(item(track));
        LXAttachPlayableItem(*decoder, item(track));
        return decoder;
    }

    // Plays the item and stops the player while the engine asks for the next one, having completed its
    // decoding: the answer comes after the stop. Returns once the answer is done and the engine has dropped the
    // item's decoder.
    void stopWhileTheNextItemIsFound(std::int64_t track) {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, released = false;
        provider->setWhileAsked([&](std::int64_t asked) {
            if (asked != track) {
                return;
            }
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        oslog::CaptureSink log;
        player->play(item(track));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
        }
        const std::shared_ptr<KMRPCMDecoding> completed = player->currentDecoder();
        ASSERT_NE(completed, nullptr);
        player->stop();
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        // The engine's event thread tells of the cancellation once the answer is done.
        const std::string deleted = "Deleting decoder state for " + completed->description();
        EXPECT_TRUE(log.waitFor([&](const oslog::Entry &entry) { return entry.message == deleted; }));
        provider->setWhileAsked(nullptr);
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
    // 0 while the node's input is not connected, as it briefly is while the graph is rewired.
    static double inputRate(const std::shared_ptr<avfaudio::AVAudioNode> &node) {
        const std::shared_ptr<avfaudio::AVAudioFormat> format = node->inputFormatForBus(0);
        return format ? format->sampleRate() : 0.0;
    }

    TemporaryDirectory directory;
    VirtualDevice device;
    std::shared_ptr<FileProvider> provider = std::make_shared<FileProvider>();
    std::shared_ptr<LXPlayer> player;
};

} // namespace playback_tests
