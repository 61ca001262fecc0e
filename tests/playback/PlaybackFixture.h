#pragma once

#include "playback/LXItemDecoders.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibraryNames.h"

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/engine/player/AudioPlayerProbe.h"
#include "tests/library/sources/SourceFixture.h"
#include "tests/library/window/WindowFixture.h"
#include "tests/support/AudioFixtures.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace playback_tests {

// Polls the condition until it holds or 20 seconds have passed; answers whether it holds. The player's
// threads tell no one when they are done, so there is nothing to wait on but the state itself.
inline bool eventually(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Whether the next stepped cycle may render without an underflow entering the audio. The event thread
// takes every record before the next cycle, as it keeps up with a device in real time, so that what the
// engine tells ahead of rendering comes ahead of it here too. Then a drain or an immediate enqueue's start
// (once told of, as within its lead in real time) may come, or the ring holds more than a cycle pulls, or
// everything has been decoded and nothing more is to come.
inline bool readyToRender(LXPlayer &player, const std::function<bool()> &nothingMoreToCome) {
    kmr::AudioPlayer &core = kmr::AudioPlayerProbe::player(player);
    spsc::RingBuffer &records = kmr::AudioPlayerProbe::renderingEvents(core);
    if (records.freeSpace() < records.capacity()) {
        kmr::AudioPlayerProbe::signalEventThread(core);
        return false;
    }
    using Flags = kmr::AudioPlayer::Flags;
    const std::uint32_t flags = core.loadFlags();
    if ((flags & Flags::drainRequired) != 0) {
        return true;
    }
    if ((flags & Flags::isMuted) != 0 && (flags & Flags::readyToStart) != 0) {
        return (flags & Flags::startTold) != 0 || !kmr::AudioPlayerProbe::startIsScheduled(core);
    }
    if ((flags & Flags::isMuted) == 0 && kmr::AudioPlayerProbe::audioRing(core).availableFrames() >= 4096) {
        return true;
    }
    // The graph renders out what its converters hold before it is rebuilt for another format.
    if (kmr::AudioPlayerProbe::graphIsDraining(core)) {
        return true;
    }
    return kmr::AudioPlayerProbe::decodingIsDone(core) && nothingMoreToCome();
}

// The tracks a player announced as playing, in order.
inline std::vector<std::int64_t> announcedTracks(const NotificationLog &posted) {
    std::vector<std::int64_t> tracks;
    for (const NotificationLog::Entry &entry : posted.entries()) {
        if (entry.name == LXPlayerNowPlayingChanged()) {
            if (const auto item = entry.userInfo->at(LXNowPlayingKey()).asObject<const LXPlayableItem>()) {
                tracks.push_back(item->track);
            }
        }
    }
    return tracks;
}

// A stepped virtual output device, the default one while it lives.
class VirtualDevice {
public:
    explicit VirtualDevice(coreaudio::VirtualOutputDevice::Configuration configuration)
        : device(coreaudio::VirtualOutputDevice::make(std::move(configuration))) {
        coreaudio::AudioDeviceRegistry::shared().addDevice(device);
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device->objectID());
    }
    explicit VirtualDevice(coreaudio::DeviceFormat format = {44100, 2, 0}) : VirtualDevice({.format = format}) {}
    ~VirtualDevice() { coreaudio::AudioDeviceRegistry::shared().removeDevice(device->objectID()); }
    VirtualDevice(const VirtualDevice &) = delete;
    VirtualDevice &operator=(const VirtualDevice &) = delete;

    const std::shared_ptr<coreaudio::VirtualOutputDevice> device;
};

// Drops the last reference to a player on this thread, once none of its own threads holds it, so that it
// is taken down before the device it plays on.
inline void release(std::shared_ptr<LXPlayer> &player) {
    if (player) {
        player->stop();
        eventually([&] { return player.use_count() == 1; });
        player.reset();
    }
}

// The window library of the sources' tests, each of its tracks a short 44.1 kHz WAVE file, with the
// player controller that the library makes, on a virtual device.
class ControllerTest : public SourceTest {
protected:
    explicit ControllerTest(coreaudio::DeviceFormat format = {44100, 2, 0}) : device(format) {}

    void SetUp() override {
        foundation::UserDefaults::standardUserDefaults().registerDefaults({{LXLoadFilesInMemory, false}});
        LXPlayerController::installFactory();
        SourceTest::SetUp();
        LXLibrary::setPlayerControllerFactory(nullptr);
        controller = library->playerController();
        ASSERT_NE(controller, nullptr);
        player = controller->player();
        giveFiles({a1, a2, a3, a4, b1, b2, c1, c2, g1});
        // The sorted lists are made with their sub-libraries: made now, the tests' own lists stay.
        library->trackLibrary();
        library->albumLibrary();
        library->artistLibrary();
        settle(*library);
    }

    void TearDown() override {
        LXPlayerController::setErrorPresentation(nullptr);
        controller.reset();
        library.reset();
        release(player);
        SourceTest::TearDown();
    }

    // Gives each track a new file (giveFile) and waits until the library has heard of the change. The rows
    // change after the library was made, and their change reaches the library a coalescing interval later:
    // the sub-libraries' rebuild it starts would replace a test's own sorted list, so the library hears of
    // every change before settling.
    void giveFiles(const std::vector<std::int64_t> &tracks, std::size_t frames = 4410) {
        const NotificationLog changed(collection.get(), {LXCollectionChanged()});
        for (const std::int64_t track : tracks) {
            giveFile(track, 44100, frames);
        }
        ASSERT_TRUE(eventually([&] {
            LXRowIDSet updated;
            for (const NotificationLog::Entry &entry : changed.entries()) {
                std::optional<LXChangeInfo> info = changeInfoFromUserInfo(*entry.userInfo);
                if (info) {
                    const LXRowIDSet &rows = (*info)["track"][vantordb::Database::RowChangeType::update];
                    updated.insert(rows.begin(), rows.end());
                }
            }
            return std::ranges::all_of(tracks, [&](std::int64_t track) { return updated.contains(track); });
        }));
        settle(*library);
    }

    // Gives every track a file of a second, longer than the engine decodes ahead: while the stepped device
    // renders nothing, no decoding completes, so the player's next-item step never walks the sequence
    // under a test's own questions nor rebuilds a sequence that a test marked.
    void holdThePlayersNextItemStep() { giveFiles({a1, a2, a3, a4, b1, b2, c1, c2, g1}, 44100); }

    // Stores a new WAVE file as the track's location: by default a tenth of a second, shorter than the
    // engine decodes ahead, so that the player takes the next items at once; a file longer than that keeps
    // the player's next-item step from running while the stepped device renders nothing.
    void giveFile(std::int64_t track, std::uint32_t sampleRate = 44100, std::size_t frames = 4410) {
        const std::filesystem::path path = directory.path() / ("track" + std::to_string(track) + ".wav");
        audio_fixtures::WriteFile(path,
                                  audio_fixtures::WAVEFile(audio_fixtures::Signal(frames, 2, 16), 2, 16, sampleRate));
        const foundation::URL url = foundation::URL::fileURL(path.string());
        write([&](vantordb::Database &db) {
            db.prepare("UPDATE track SET url = ?1, url_bookmark = ?2, sample_rate = ?3 WHERE id = ?4;")
                ->bind(url.absoluteString(), 1)
                .bind(foundation::createBookmark(url), 2)
                .bind(std::int64_t{sampleRate}, 3)
                .bind(track, 4)
                .execute();
        });
    }

    std::optional<LXPlayableItem> playing() const { return player->nowPlaying(); }
    bool waitUntilPlaying(const LXPlayableItem &item) const {
        return eventually([&] { return playing() == item; });
    }

    // Posts what the player posts when the item has been heard.
    void complete(const LXPlayableItem &item) {
        player->postNotification(
            LXPlayerPlaybackComplete(),
            {{LXPlayableItemKey(), foundation::Value::object(std::make_shared<const LXPlayableItem>(item))}});
    }

    // Starts playing and runs the device until the engine has stopped by itself; answers the tracks
    // announced as playing, in order.
    std::vector<std::int64_t> playToTheEnd(const std::function<void()> &start) {
        NotificationLog posted(player.get(), {LXPlayerNowPlayingChanged(), LXPlayerPlaybackStateChanged()});
        start();
        const bool stopped = eventually([&] {
            // Once decoding is done the next item may still be on its way from the event thread; a cycle
            // rendered meanwhile only runs short.
            if (readyToRender(*player, [] { return true; })) {
                device.device->runCycles(1);
            }
            const std::vector<NotificationLog::Entry> entries = posted.entries();
            return entries.size() > 1 && entries.back().name == LXPlayerPlaybackStateChanged() &&
                   entries.back().userInfo->at(LXPlaybackStateKey()).asInt64() == 0;
        });
        EXPECT_TRUE(stopped);
        return announcedTracks(posted);
    }

    // Posts a change of the library as the library does.
    void changed(const LXChangeInfo &changes) {
        foundation::NotificationCenter::defaultCenter().post(LXLibraryChanged(), library.get(),
                                                             changeInfoAsUserInfo(changes));
    }

    VirtualDevice device;
    std::shared_ptr<LXPlayerController> controller;
    std::shared_ptr<LXPlayer> player;
};

} // namespace playback_tests
