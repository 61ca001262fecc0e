#include "tests/app/LXLibraryViewControllerFixture.h"

#include "platform/appkit/Alert.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/foundation/Bundle.h"
#include "platform/mediaplayer/MPRemoteCommandCenter.h"
#include "playback/player/LXPlayableItemAttachment.h"

#include "tests/engine/player/TestDecoder.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace app_tests {
namespace {

constexpr AudioObjectPropertyAddress outputMute{kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput,
                                                kAudioObjectPropertyElementMain};

// The player states of the validation tables.
enum class State { stopped, paused, playing, playingLater };

constexpr State states[] = {State::stopped, State::paused, State::playing, State::playingLater};

// The library view over a hardware interface that a test can make fail, optionally with a player whose
// engine's device could not be made into an audio device.
class PlayerActions : public LibraryViewTest {
protected:
    void SetUp() override {
        hal::setBackend(backend);
        if (deviceless) {
            backend->failWith(
                hal::Function::getPropertyData, device.device->objectID(),
                {kAudioObjectPropertyBaseClass, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
                kAudioHardwareUnspecifiedError);
        }
        LibraryViewTest::SetUp();
    }

    void TearDown() override {
        LibraryViewTest::TearDown();
        hal::setBackend(nullptr);
    }

    // Playlist 1 played from its first entry (a1 as e2), or from its second (b1 as e3).
    void enter(State state) {
        if (state == State::stopped)
            return;
        first = entryItem(a1, e2);
        controller->playPlaylist(1, state == State::playingLater ? std::optional(e3) : std::nullopt);
        waitUntilPlaying();
        ASSERT_EQ(player->nowPlaying(), state == State::playingLater ? entryItem(b1, e3) : first);
        if (state == State::paused) {
            player->pause();
            waitUntil(KMRAudioPlayerPlaybackState::paused);
        }
    }

    // A Touch Bar item of the library window: validated, and whether it shows the pause image.
    std::pair<bool, bool> validateTouchBar(const std::string &suffix) {
        appkit::ButtonTouchBarItem item(foundation::Bundle::identifierWithSuffix(suffix));
        const bool enabled = viewController->validateTouchBarItem(item);
        return {enabled, item.image() == *appkit::Image::named(appkit::ImageName::touchBarPauseTemplate)};
    }

    static bool showedAlert() { return !appkit::TestAnswers::presentations().empty(); }

    const std::shared_ptr<hal::InstrumentedBackend> backend =
        std::make_shared<hal::InstrumentedBackend>(std::make_shared<hal::DeviceLayerBackend>());
    bool deviceless = false;
    LXPlayableItem first;
    // A device with a volume and a mute on its main element, for the player to switch to.
    std::optional<playback_tests::VirtualDevice> controlled;
};

struct ValidationCase {
    const char *action;
    // Enabled in the states, in the order of `states`.
    std::array<bool, 4> enabled;
    std::array<const char *, 4> title = {"Item", "Item", "Item", "Item"};
};

// Each state in a fixture of its own: a stop's notifications reach the player controller later, and would
// meet the next state's playback.
class TransportValidation : public PlayerActions, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TransportValidation, ItemsFollowThePlayerState) {
    const ValidationCase cases[] = {
        {"play:", {true, true, false, false}},
        {"pause:", {true, false, true, true}},
        {"stop:", {false, true, true, true}},
        {"playPause:", {false, true, true, true}, {"Play", "Resume", "Pause", "Pause"}},
        {"showPlaySequenceOriginAndSelectNowPlaying:", {false, true, true, true}},
        {"playPreviousTrack:", {false, false, false, true}},
        {"playNextTrack:", {false, true, true, true}},
        {"seekForward:", {true, true, true, true}},
    };
    // The Touch Bar's three buttons: enabled, and the pause image.
    struct TouchBarCase {
        const char *suffix;
        std::array<bool, 4> enabled;
        std::array<bool, 4> pauseImage = {false, false, false, false};
    };
    const TouchBarCase touchBar[] = {
        {"LibraryWindowController.TouchBar.Rewind", {false, false, false, true}},
        {"LibraryWindowController.TouchBar.FastForward", {false, true, true, true}},
        {"LibraryWindowController.TouchBar.PlayPause", {false, true, true, true}, {false, false, true, true}},
        {"LibraryWindowController.TouchBar.Other", {false, false, false, false}},
    };
    showWindow();
    const std::size_t s = GetParam();
    enter(states[s]);
    for (const ValidationCase &c : cases) {
        const Validated item = validate(c.action);
        EXPECT_EQ(item.enabled, c.enabled[s]) << c.action;
        EXPECT_EQ(item.title, c.title[s]) << c.action;
    }
    for (const TouchBarCase &c : touchBar) {
        const auto [enabled, pauseImage] = validateTouchBar(c.suffix);
        EXPECT_EQ(enabled, c.enabled[s]) << c.suffix;
        EXPECT_EQ(pauseImage, c.pauseImage[s]) << c.suffix;
    }
    // Another kind of item under the play/pause identifier is disabled.
    appkit::CustomTouchBarItem custom(
        foundation::Bundle::identifierWithSuffix("LibraryWindowController.TouchBar.PlayPause"));
    EXPECT_FALSE(viewController->validateTouchBarItem(custom));
}

std::string stateName(const ::testing::TestParamInfo<std::size_t> &info) {
    const char *names[] = {"Stopped", "Paused", "PlayingFirstItem", "PlayingLaterItem"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(LibraryView, TransportValidation, ::testing::Range<std::size_t>(0, std::size(states)),
                         stateName);

TEST_F(PlayerActions, WithNothingLoadedPlayGoesToTheBrowserOnScreen) {
    showWindow();
    EXPECT_FALSE(validate("playPause:").enabled);
    list(0)->playsDefault = true;
    const Validated item = validate("playPause:");
    EXPECT_TRUE(item.enabled);
    EXPECT_EQ(item.title, "Play");
    EXPECT_TRUE(validateTouchBar("LibraryWindowController.TouchBar.PlayPause").first);
    send("playPause:");
    send("play:");
    EXPECT_EQ(list(0)->defaultPlays, 2);
    EXPECT_TRUE(player->isStopped());
}

// Holds the device's next cycle, and with it the device, so that a stop of the engine waits for it, until the
// player's engine lock has a waiter once the hold was told to end.
class HeldCycle final : public coreaudio::VirtualOutputDevice::CycleObserver {
public:
    explicit HeldCycle(kmr::AudioPlayer &player) : player_(player) {}

    void cycleWillRender() noexcept override {
        if (entered_.exchange(true))
            return;
        playback_tests::eventually(
            [&] { return ending_.load() && kmr::AudioPlayerProbe::engineLockHasWaiters(player_); });
    }
    void cycleDidRender() noexcept override {}

    bool entered() const { return entered_.load(); }
    void endOnceTheEngineLockIsWaitedFor() { ending_.store(true); }

private:
    kmr::AudioPlayer &player_;
    std::atomic<bool> entered_{false};
    std::atomic<bool> ending_{false};
};

// Play and Play/Pause pressed as the item playing fails: the controller sees the player playing, and the failure
// stops the player, with nothing left to play, before the player decides. The device is held in a cycle, so that
// the failure's stop waits for it with the engine lock held; the action is sent then, and the device let go once
// the action waits for the lock. The player starts nothing and shows nothing: it stays stopped, its device too,
// and the state it posted last is stopped.
TEST_F(PlayerActions, APlayPressedAsThePlayingItemFailsStartsNothing) {
    showWindow();
    kmr::AudioPlayer &core = kmr::AudioPlayerProbe::player(*player);
    const NotificationLog states(player.get(), {LXPlayerPlaybackStateChanged()});
    const auto postedStoppedLast = [&] {
        const std::vector<NotificationLog::Entry> entries = states.entries();
        return !entries.empty() && entries.back().userInfo->at(LXPlaybackStateKey()).asInt64() == 0;
    };
    for (const char *action : {"playPause:", "play:"}) {
        SCOPED_TRACE(action);
        auto gate = std::make_shared<player_tests::ReadGate>();
        const auto decoder = player_tests::TestDecoder::make(
            {.frames = 441000, .failAtChunk = 1, .onDecode = [gate](int) { gate->wait(); }});
        LXAttachPlayableItem(*decoder, item(a1));
        ASSERT_TRUE(player->playDecoder(decoder));
        waitUntil(KMRAudioPlayerPlaybackState::playing);

        HeldCycle held(core);
        device.device->setCycleObserver(&held);
        std::thread cycle([&] { device.device->runCycles(1); });
        if (!playback_tests::eventually([&] { return held.entered(); })) {
            cycle.join();
            FAIL() << "the device rendered no cycle";
        }
        gate->open();
        EXPECT_TRUE(playback_tests::eventually([&] {
            return kmr::AudioPlayerProbe::listedDecoders(core).empty() && kmr::AudioPlayerProbe::engineLockIsHeld(core);
        }));
        held.endOnceTheEngineLockIsWaitedFor();
        send(action);
        cycle.join();
        device.device->setCycleObserver(nullptr);

        EXPECT_TRUE(playback_tests::eventually([&] { return player->isStopped() && postedStoppedLast(); }));
        EXPECT_FALSE(device.device->isRunning());
        test_support::runUntilIdle();
        EXPECT_FALSE(showedAlert());
        player->stop();
    }
}

TEST_F(PlayerActions, ShuffleAndRepeatOnlyMarkTheSequence) {
    // Longer than the engine decodes ahead: while the stepped device renders nothing, the first item's
    // decoding never completes, so no next-item step rebuilds the sequence (and clears its mark) between an
    // action and the look at the mark, however late the decoding thread runs.
    giveFiles({a1}, 44100);
    showWindow();
    enter(State::playing);
    const std::optional<LXPlayableItem> playing = player->nowPlaying();
    controller->setPlaySequenceNeedsUpdating(false);
    send("shuffleByAlbum:");
    EXPECT_FALSE(controller->isShuffling());
    EXPECT_EQ(controller->shuffleMode(), LXPlayerShuffleMode::byAlbum);
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_EQ(player->nowPlaying(), playing);

    struct Step {
        const char *action;
        std::vector<const char *> checked;
    };
    const Step steps[] = {
        {"shuffleByAlbum:", {"disableShuffle:", "shuffleByAlbum:", "repeatOff:"}},
        {"enableShuffle:", {"enableShuffle:", "shuffleByAlbum:", "repeatOff:"}},
        {"shuffleByArtist:", {"enableShuffle:", "shuffleByArtist:", "repeatOff:"}},
        {"repeatAll:", {"enableShuffle:", "shuffleByArtist:", "repeatAll:"}},
        {"disableShuffle:", {"disableShuffle:", "shuffleByArtist:", "repeatAll:"}},
        {"shuffleByTrack:", {"disableShuffle:", "shuffleByTrack:", "repeatAll:"}},
        {"repeatOne:", {"disableShuffle:", "shuffleByTrack:", "repeatOne:"}},
    };
    const char *items[] = {"enableShuffle:",   "disableShuffle:", "shuffleByTrack:", "shuffleByAlbum:",
                           "shuffleByArtist:", "repeatOff:",      "repeatOne:",      "repeatAll:"};
    for (const Step &step : steps) {
        controller->setPlaySequenceNeedsUpdating(false);
        send(step.action);
        EXPECT_TRUE(controller->playSequenceNeedsUpdating()) << step.action;
        for (const char *action : items) {
            const Validated item = validate(action);
            EXPECT_TRUE(item.enabled) << action;
            EXPECT_EQ(item.on, std::ranges::find(step.checked, std::string_view(action)) != step.checked.end())
                << step.action << " then " << action;
        }
    }
    EXPECT_EQ(player->nowPlaying(), playing);
}

TEST_F(PlayerActions, DigitalVolumeItemsStopAtTheEnds) {
    showWindow();
    struct Case {
        float volume;
        bool up;
        bool down;
    };
    for (const Case c : {Case{1.0f, false, true}, Case{0.5f, true, true}, Case{0.0f, true, false}}) {
        player->setDigitalVolume(c.volume);
        EXPECT_EQ(validate("increaseDigitalVolume:").enabled, c.up) << c.volume;
        EXPECT_EQ(validate("decreaseDigitalVolume:").enabled, c.down) << c.volume;
    }
    player->setDigitalVolume(1.0f);
    send("decreaseDigitalVolume:");
    EXPECT_LT(player->digitalVolume(), 1.0f);
    send("increaseDigitalVolume:");
    EXPECT_FLOAT_EQ(player->digitalVolume(), 1.0f);
    EXPECT_FALSE(validate("toggleDigitalVolumeMute:").on);
    send("toggleDigitalVolumeMute:");
    EXPECT_TRUE(player->digitalVolumeMuted());
    EXPECT_TRUE(validate("toggleDigitalVolumeMute:").on);
    EXPECT_FALSE(showedAlert());
}

TEST_F(PlayerActions, DeviceVolumeAndMuteFollowTheDevicesControls) {
    showWindow();
    // The test device has no volume and no mute: neither item can act, whatever the volume.
    EXPECT_FALSE(validate("increaseDeviceVolume:").enabled);
    EXPECT_FALSE(validate("decreaseDeviceVolume:").enabled);
    EXPECT_FALSE(validate("toggleDeviceVolumeMute:").enabled);

    controlled.emplace(
        coreaudio::VirtualOutputDevice::Configuration{.uid = "org.lyrafon.ControlledOutput", .controlElements = {0}});
    ASSERT_TRUE(player->setOutputDeviceID(controlled->device->objectID()));
    EXPECT_FALSE(validate("increaseDeviceVolume:").enabled);
    EXPECT_TRUE(validate("decreaseDeviceVolume:").enabled);
    send("decreaseDeviceVolume:");
    EXPECT_FLOAT_EQ(player->deviceVolume(), 1.0f - 0.0625f);
    EXPECT_TRUE(validate("increaseDeviceVolume:").enabled);

    Validated mute = validate("toggleDeviceVolumeMute:");
    EXPECT_TRUE(mute.enabled);
    EXPECT_FALSE(mute.on);
    send("toggleDeviceVolumeMute:");
    EXPECT_TRUE(player->deviceVolumeMuted());
    EXPECT_TRUE(validate("toggleDeviceVolumeMute:").on);

    // A device that refuses the write stays as it is, and nothing is shown.
    backend->failWith(hal::Function::setPropertyData, controlled->device->objectID(), outputMute,
                      kAudioHardwareUnspecifiedError);
    send("toggleDeviceVolumeMute:");
    EXPECT_TRUE(player->deviceVolumeMuted());
    EXPECT_TRUE(validate("toggleDeviceVolumeMute:").on);
    // One whose mute cannot be read disables the item.
    backend->failWith(hal::Function::getPropertyData, controlled->device->objectID(), outputMute,
                      kAudioHardwareUnspecifiedError);
    mute = validate("toggleDeviceVolumeMute:");
    EXPECT_FALSE(mute.enabled);
    EXPECT_FALSE(mute.on);
    test_support::runUntilIdle();
    EXPECT_FALSE(showedAlert());

    // A volume step the device refuses is shown on the window.
    backend->failWith(
        hal::Function::setPropertyData, controlled->device->objectID(),
        {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, kAudioObjectPropertyElementMain},
        kAudioHardwareUnspecifiedError);
    appkit::TestAnswers::answerNext({});
    send("increaseDeviceVolume:");
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_TRUE(appkit::TestAnswers::presentations()[0].asSheet);
    EXPECT_FLOAT_EQ(player->deviceVolume(), 1.0f - 0.0625f);
}

// Fault 2: the player may have no output device, and the device mute read it all the same.
class DevicelessPlayerActions : public PlayerActions {
protected:
    void SetUp() override {
        deviceless = true;
        PlayerActions::SetUp();
    }
};

TEST_F(DevicelessPlayerActions, TheDeviceMuteIsDisabledAndDoesNothing) {
    ASSERT_EQ(player->outputDevice(), nullptr);
    showWindow();
    const Validated mute = validate("toggleDeviceVolumeMute:");
    EXPECT_FALSE(mute.enabled);
    EXPECT_FALSE(mute.on);
    send("toggleDeviceVolumeMute:");
    EXPECT_FALSE(player->deviceVolumeMuted());
    EXPECT_FALSE(validate("increaseDeviceVolume:").enabled);
    test_support::runUntilIdle();
    EXPECT_FALSE(showedAlert());
}

// Remote commands, handed to the controller as the application's dispatch does, with event objects.
using Status = mediaplayer::MPRemoteCommandHandlerStatus;

TEST_F(PlayerActions, RemoteCommandsChangeTheSettings) {
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    showWindow();
    oslog::CaptureSink log;
    using mediaplayer::MPRepeatType;
    using mediaplayer::MPShuffleType;
    const mediaplayer::MPChangeRepeatModeCommandEvent repeatAll(center.changeRepeatModeCommand(), MPRepeatType::all);
    const mediaplayer::MPChangeRepeatModeCommandEvent repeatFive(center.changeRepeatModeCommand(),
                                                                 static_cast<MPRepeatType>(5));
    const mediaplayer::MPChangeShuffleModeCommandEvent collections(center.changeShuffleModeCommand(),
                                                                   MPShuffleType::collections);
    const mediaplayer::MPChangeShuffleModeCommandEvent off(center.changeShuffleModeCommand(), MPShuffleType::off);
    const mediaplayer::MPChangeShuffleModeCommandEvent shuffleSeven(center.changeShuffleModeCommand(),
                                                                    static_cast<MPShuffleType>(7));
    const mediaplayer::MPRemoteCommandEvent plain(center.changeRepeatModeCommand());
    const mediaplayer::MPSkipIntervalCommandEvent skip(center.skipForwardCommand(), 10);
    const mediaplayer::MPRemoteCommandEvent rating(center.ratingCommand());

    struct Case {
        const char *what;
        LXRemoteCommand kind;
        const mediaplayer::MPRemoteCommandEvent &event;
        Status status;
        bool shuffling;
        LXPlayerShuffleMode shuffleMode;
        LXPlayerRepeatMode repeatMode;
        bool marked;
    };
    using Shuffle = LXPlayerShuffleMode;
    using Repeat = LXPlayerRepeatMode;
    const Case cases[] = {
        {"repeat all", LXRemoteCommand::changeRepeatMode, repeatAll, Status::success, false, Shuffle::byTrack,
         Repeat::all, true},
        {"repeat 5", LXRemoteCommand::changeRepeatMode, repeatFive, Status::success, false, Shuffle::byTrack,
         Repeat::all, false},
        {"repeat from another event class", LXRemoteCommand::changeRepeatMode, plain, Status::commandFailed, false,
         Shuffle::byTrack, Repeat::all, false},
        {"shuffle collections while off", LXRemoteCommand::changeShuffleMode, collections, Status::success, false,
         Shuffle::byAlbum, Repeat::all, true},
        {"shuffle 7", LXRemoteCommand::changeShuffleMode, shuffleSeven, Status::success, false, Shuffle::byAlbum,
         Repeat::all, false},
        {"shuffle from a skip event", LXRemoteCommand::changeShuffleMode, skip, Status::commandFailed, false,
         Shuffle::byAlbum, Repeat::all, false},
        {"skip from a shuffle event", LXRemoteCommand::skipForward, off, Status::commandFailed, false, Shuffle::byAlbum,
         Repeat::all, false},
        {"position from a skip event", LXRemoteCommand::changePlaybackPosition, skip, Status::commandFailed, false,
         Shuffle::byAlbum, Repeat::all, false},
        {"rating", LXRemoteCommand::rating, rating, Status::commandFailed, false, Shuffle::byAlbum, Repeat::all, false},
        {"change playback rate", LXRemoteCommand::changePlaybackRate, plain, Status::commandFailed, false,
         Shuffle::byAlbum, Repeat::all, false},
    };
    controller->setShuffling(false);
    for (const Case &c : cases) {
        controller->setPlaySequenceNeedsUpdating(false);
        EXPECT_EQ(viewController->handleRemoteCommand(c.kind, c.event), c.status) << c.what;
        EXPECT_EQ(controller->isShuffling(), c.shuffling) << c.what;
        EXPECT_EQ(controller->shuffleMode(), c.shuffleMode) << c.what;
        EXPECT_EQ(controller->repeatMode(), c.repeatMode) << c.what;
        EXPECT_EQ(controller->playSequenceNeedsUpdating(), c.marked) << c.what;
    }
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unknown repeatType in MPChangeRepeatModeCommandEvent: 5"));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unknown shuffleType in MPChangeShuffleModeCommandEvent: 7"));

    // Off turns shuffling off and keeps the mode.
    controller->setShuffling(true);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::changeShuffleMode, off), Status::success);
    EXPECT_FALSE(controller->isShuffling());
    EXPECT_EQ(controller->shuffleMode(), Shuffle::byAlbum);
}

TEST_F(PlayerActions, RemoteTransportCommandsActOnThePlayer) {
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    showWindow();
    list(0)->playsDefault = true;
    const mediaplayer::MPRemoteCommandEvent event(center.playCommand());
    // Nothing loaded: the browser on screen plays its default.
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::play, event), Status::success);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::togglePlayPause, event), Status::success);
    EXPECT_EQ(list(0)->defaultPlays, 2);

    enter(State::playing);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::pause, event), Status::success);
    EXPECT_TRUE(playback_tests::eventually([&] { return player->isPaused(); }));
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::togglePlayPause, event), Status::success);
    EXPECT_TRUE(playback_tests::eventually([&] { return player->isPlaying(); }));
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::nextTrack, event), Status::success);
    EXPECT_NE(player->nowPlaying(), first);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::previousTrack, event), Status::success);
    EXPECT_EQ(player->nowPlaying(), first);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::stop, event), Status::success);
    EXPECT_TRUE(playback_tests::eventually([&] { return player->isStopped(); }));
}

// While the alert of an error holds the window's input back (as a sheet on it, or shown application-modally),
// the remote commands that may start playing, and so fail and present an error over it, are refused and do
// nothing, as their buttons and keys reach nothing; those that cannot fail so still act, and a play/pause of a
// playing player pauses. Once the alert is answered, they act again. Another sheet holds nothing back.
TEST_F(PlayerActions, WhileAnErrorAlertHoldsTheWindowBackRemoteCommandsThatMayPlayAreRefused) {
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    showWindow();
    list(0)->playsDefault = true;
    const mediaplayer::MPRemoteCommandEvent event(center.playCommand());
    const mediaplayer::MPChangeRepeatModeCommandEvent repeatAll(center.changeRepeatModeCommand(),
                                                                mediaplayer::MPRepeatType::all);
    const auto showAlert = [this](bool asSheet) {
        std::shared_ptr<appkit::Alert> alert =
            appkit::Alert::alertWithError(foundation::NSError::make(foundation::NSPOSIXErrorDomain, ENOENT));
        if (asSheet)
            alert->beginSheetModalForWindow(window, {});
        else
            alert->beginModal({});
        return alert;
    };
    for (const bool asSheet : {true, false}) {
        SCOPED_TRACE(asSheet ? "sheet" : "application-modal alert");
        std::shared_ptr<appkit::Alert> alert = showAlert(asSheet);
        ASSERT_NE(alert->dialog(), nullptr);
        for (const LXRemoteCommand kind : {LXRemoteCommand::play, LXRemoteCommand::togglePlayPause,
                                           LXRemoteCommand::nextTrack, LXRemoteCommand::previousTrack})
            EXPECT_EQ(viewController->handleRemoteCommand(kind, event), Status::commandFailed)
                << static_cast<int>(kind);
        EXPECT_EQ(list(0)->defaultPlays, 0);
        controller->setRepeatMode(LXPlayerRepeatMode::off);
        EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::changeRepeatMode, repeatAll), Status::success);
        EXPECT_EQ(controller->repeatMode(), LXPlayerRepeatMode::all);
        EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::stop, event), Status::success);

        alert->buttons().front()->performClick(nullptr);
        ASSERT_EQ(alert->dialog(), nullptr);
        EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::play, event), Status::success);
        EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::togglePlayPause, event), Status::success);
        EXPECT_EQ(list(0)->defaultPlays, 2);
        list(0)->defaultPlays = 0;
    }

    std::shared_ptr<appkit::Alert> question = appkit::Alert::make();
    question->setMessageText("Remove the playlist?");
    question->addButtonWithTitle("Cancel");
    question->beginSheetModalForWindow(window, {});
    ASSERT_NE(question->dialog(), nullptr);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::play, event), Status::success);
    EXPECT_EQ(list(0)->defaultPlays, 1);
    question->buttons().front()->performClick(nullptr);
    list(0)->defaultPlays = 0;

    enter(State::playing);
    std::shared_ptr<appkit::Alert> alert = showAlert(true);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::togglePlayPause, event), Status::success);
    EXPECT_TRUE(playback_tests::eventually([&] { return player->isPaused(); }));
    // Now it would resume, which may fail.
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::togglePlayPause, event), Status::commandFailed);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::play, event), Status::commandFailed);
    EXPECT_TRUE(player->isPaused());
    alert->buttons().front()->performClick(nullptr);
    player->stop();
}

TEST_F(PlayerActions, PreviousRestartsTheTrackAfterThreeSeconds) {
    giveLongFile(b1, 10);
    showWindow();
    controller->playPlaylist(1, e3);
    waitUntilPlaying();
    player->pause();
    waitUntil(KMRAudioPlayerPlaybackState::paused);
    ASSERT_EQ(player->nowPlaying(), entryItem(b1, e3));

    ASSERT_TRUE(player->seekToTime(3.5));
    EXPECT_TRUE(validate("playPreviousTrack:").enabled);
    send("playPreviousTrack:");
    EXPECT_LT(now(), 1.0);
    EXPECT_EQ(player->nowPlaying(), entryItem(b1, e3));

    ASSERT_TRUE(player->seekToTime(2.0));
    EXPECT_TRUE(validate("playPreviousTrack:").enabled);
    send("playPreviousTrack:");
    EXPECT_EQ(player->nowPlaying(), entryItem(a1, e2));
}

TEST_F(PlayerActions, RemoteSkipsAndPositionsUseTheEventsTimes) {
    mediaplayer::MPRemoteCommandCenter &center = mediaplayer::MPRemoteCommandCenter::shared();
    giveLongFile(g1, 70);
    showWindow();
    controller->playTrack(g1);
    waitUntilPlaying();
    player->pause();
    waitUntil(KMRAudioPlayerPlaybackState::paused);

    // A pending seek shows its target at once; the decoder may read a little past it before the next look.
    const mediaplayer::MPChangePlaybackPositionCommandEvent position(center.changePlaybackPositionCommand(), 65.5);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::changePlaybackPosition, position), Status::success);
    EXPECT_GE(now(), 65.5);
    EXPECT_LT(now(), 66.5);

    const mediaplayer::MPSkipIntervalCommandEvent back(center.skipBackwardCommand(), 40);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::skipBackward, back), Status::success);
    EXPECT_GE(now(), 25.5);
    EXPECT_LT(now(), 27.5);

    const double before = now();
    const mediaplayer::MPSkipIntervalCommandEvent forward(center.skipForwardCommand(), 10);
    EXPECT_EQ(viewController->handleRemoteCommand(LXRemoteCommand::skipForward, forward), Status::success);
    EXPECT_GE(now(), before + 10);
    EXPECT_LT(now(), before + 11);
}

} // namespace
} // namespace app_tests
