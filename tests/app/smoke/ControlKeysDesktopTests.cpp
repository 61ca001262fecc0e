// The Controls menu's keys typed at the X server under a window manager, as a person types them: each one
// reaches its item, instead of being taken by the desktop on its way.

#include "app/LXLibraryViewController.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "ui/tracks/LXTrackTableView.h"
#include "ui/tracks/LXTrackViewController.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/XTestInput.h"

#include <QApplication>

#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <vector>

namespace desktop_tests {
namespace {

using namespace std::chrono_literals;

// The main menu's item with the action, in any of its submenus.
std::shared_ptr<appkit::MenuItem> itemWithAction(const appkit::Menu &menu, const std::string &action) {
    for (const std::shared_ptr<appkit::MenuItem> &item : menu.items()) {
        if (item->hasSubmenu()) {
            if (std::shared_ptr<appkit::MenuItem> found = itemWithAction(*item->submenu(), action))
                return found;
        } else if (item->action() == action) {
            return item;
        }
    }
    return nullptr;
}

// The X keysyms of an arrow key and of the modifiers held with it.
struct TypedKey {
    unsigned long key = 0;
    std::vector<unsigned long> modifiers;
};

TypedKey typedKey(QKeyCombination combination) {
    TypedKey typed;
    switch (combination.key()) {
    case Qt::Key_Left: typed.key = XK_Left; break;
    case Qt::Key_Right: typed.key = XK_Right; break;
    case Qt::Key_Up: typed.key = XK_Up; break;
    case Qt::Key_Down: typed.key = XK_Down; break;
    default: break;
    }
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    for (const auto &[modifier, keysym] : {std::pair{Qt::ControlModifier, XK_Control_L},
                                           {Qt::AltModifier, XK_Alt_L},
                                           {Qt::ShiftModifier, XK_Shift_L},
                                           {Qt::MetaModifier, XK_Super_L}}) {
        if (modifiers & modifier)
            typed.modifiers.push_back(keysym);
    }
    return typed;
}

using ControlKeys = DesktopApplicationTest;

// With a track paused on a device with a volume, Seek Forward, Seek Backward, Increase Device Volume and Decrease
// Device Volume, each by its own key typed at the X server with the track list of the library window focused,
// seek and change the device's volume. Their keys used to be Ctrl+Alt with the arrows, which openbox (as GNOME,
// KDE and Xfce) takes to switch workspaces: the program never saw them.
TEST_F(ControlKeys, SeekAndDeviceVolumeKeysReachTheirItems) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    audio_fixtures::WriteFile(music / "long.wav",
                              audio_fixtures::WAVEFile(audio_fixtures::Signal(44100 * 60, 2, 16), 2, 16, 44100));
    coreaudio::VirtualOutputDevice::Configuration configuration;
    configuration.uid = "org.lyrafon.ControlKeysOutput";
    configuration.paced = true;
    configuration.controlElements = {0};
    const std::shared_ptr<coreaudio::VirtualOutputDevice> device = coreaudio::VirtualOutputDevice::make(configuration);
    coreaudio::AudioDeviceRegistry::shared().addDevice(device);

    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            test_support::XTestInput input;
            ASSERT_TRUE(input.isOpen());
            std::int64_t track = 0;
            ASSERT_TRUE(test_support::runUntil(
                [&] {
                    const std::vector<std::int64_t> tracks =
                        collection->databaseQueue()->sync([](vantordb::Database &db) {
                            return db.prepare("SELECT id FROM track;")->column<std::int64_t>(0);
                        });
                    track = tracks.empty() ? 0 : tracks.front();
                    return tracks.size() == 1;
                },
                30s));
            auto &content = dynamic_cast<LXLibraryViewController &>(*window->contentViewController());
            const std::shared_ptr<LXPlayerController> playerController =
                delegate->windowControllers().front()->library()->playerController();
            LXPlayer &player = *playerController->player();
            ASSERT_TRUE(player.setOutputDeviceID(device->objectID()));
            playerController->playTrack(track);
            ASSERT_TRUE(test_support::runUntil([&] { return player.isPlaying() && player.currentTime(); }));
            // Paused, so that only a seek moves the time.
            ASSERT_TRUE(player.pause());
            player.setDeviceVolume(0.5f);
            // The track list, given the focus by a click on its row.
            content.setWindowDisplayMode(1, false);
            ASSERT_TRUE(test_support::activate(window));
            auto tracks =
                std::dynamic_pointer_cast<LXTrackViewController>(content.displayedLibraryContentViewController());
            ASSERT_NE(tracks, nullptr);
            LXTrackTableView &list = *tracks->tableView();
            ASSERT_TRUE(test_support::runUntil([&] { return list.numberOfRows() == 1; }));
            const QPoint row = list.viewport()->mapToGlobal(list.visualRect(list.model()->index(0, 0)).center());
            input.click(row.x(), row.y());
            ASSERT_TRUE(test_support::runUntil([&] { return list.hasFocus(); }));

            const std::shared_ptr<appkit::Menu> menu = appkit::Application::shared().mainMenu();
            ASSERT_NE(menu, nullptr);
            struct Case {
                const char *action;
                std::function<double()> value;
                double change;
            };
            const auto time = [&] { return player.currentTime().value_or(0); };
            const auto volume = [&] { return static_cast<double>(player.deviceVolume()); };
            const Case cases[] = {{"seekForward:", time, 2.5},
                                  {"seekBackward:", time, -1.0},
                                  {"increaseDeviceVolume:", volume, 0.01},
                                  {"decreaseDeviceVolume:", volume, -0.01}};
            for (const Case &each : cases) {
                SCOPED_TRACE(each.action);
                const std::shared_ptr<appkit::MenuItem> item = itemWithAction(*menu, each.action);
                ASSERT_NE(item, nullptr);
                ASSERT_TRUE(item->keyCombination().has_value()) << "the item has no key";
                const TypedKey typed = typedKey(*item->keyCombination());
                ASSERT_NE(typed.key, 0u) << "not an arrow key";
                SCOPED_TRACE(QKeySequence(*item->keyCombination()).toString().toStdString());
                const double before = each.value();
                switch (typed.modifiers.size()) {
                case 0: input.key(typed.key); break;
                case 1: input.key(typed.key, {typed.modifiers[0]}); break;
                default: input.key(typed.key, {typed.modifiers[0], typed.modifiers[1]}); break;
                }
                EXPECT_TRUE(test_support::runUntil([&] {
                    return each.change > 0 ? each.value() >= before + each.change
                                           : each.value() <= before + each.change;
                })) << "the key did not reach its item: "
                    << before << " became " << each.value();
                EXPECT_TRUE(QApplication::activeWindow() == window) << "the library window lost the keyboard";
            }
            // The window's state, saved as it closes, is the next run's: as the fixture left it.
            player.stop();
            EXPECT_TRUE(player.setOutputDeviceID(outputDevice()->objectID()));
            content.setWindowDisplayMode(0, false);
        },
        {foundation::URL::fileURL(music.string(), true)});
    coreaudio::AudioDeviceRegistry::shared().removeDevice(device->objectID());
}

// Two tracks played in the track list's order from the first, the list focused by a click on a row: Ctrl+Right
// typed at the X server goes to the next track through Controls → Next. On the last track Next is disabled, and
// the key, going on to the list, leaves the track and its position alone: with Ctrl it is not the list's Right
// arrow. It used to reach the window as moveRight: and seek 3 seconds ahead at each press.
TEST_F(ControlKeys, CtrlRightWithNextDisabledLeavesThePlayingPositionAlone) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(44100 * 60, 2, 16), 2, 16, 44100);
    audio_fixtures::WriteFile(music / "one.wav", wave);
    audio_fixtures::WriteFile(music / "two.wav", wave);

    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            test_support::XTestInput input;
            ASSERT_TRUE(input.isOpen());
            ASSERT_TRUE(test_support::runUntil(
                [&] {
                    return collection->databaseQueue()->sync([](vantordb::Database &db) {
                        return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>();
                    }) == 2;
                },
                30s));
            auto &content = dynamic_cast<LXLibraryViewController &>(*window->contentViewController());
            const std::shared_ptr<LXPlayerController> playerController =
                delegate->windowControllers().front()->library()->playerController();
            LXPlayer &player = *playerController->player();
            content.setWindowDisplayMode(1, false);
            ASSERT_TRUE(test_support::activate(window));
            auto tracks =
                std::dynamic_pointer_cast<LXTrackViewController>(content.displayedLibraryContentViewController());
            ASSERT_NE(tracks, nullptr);
            LXTrackTableView &list = *tracks->tableView();
            ASSERT_TRUE(test_support::runUntil([&] { return list.numberOfRows() == 2; }));
            const QPoint row = list.viewport()->mapToGlobal(list.visualRect(list.model()->index(0, 0)).center());
            input.click(row.x(), row.y());
            ASSERT_TRUE(test_support::runUntil([&] { return list.hasFocus(); }));

            playerController->playSortedTracks();
            // Once the first track is heard: until then the player may still be setting up its output for it, and
            // a skip meanwhile leaves the next track paused.
            ASSERT_TRUE(test_support::runUntil(
                [&] { return player.isPlaying() && player.nowPlaying() && player.currentTime().value_or(0) > 0.2; }));
            const std::int64_t first = player.nowPlaying()->track;
            input.key(XK_Right, {XK_Control_L});
            ASSERT_TRUE(test_support::runUntil([&] {
                return player.isPlaying() && player.nowPlaying() && player.nowPlaying()->track != first &&
                       player.currentTime();
            })) << "Ctrl+Right did not go to the next track";
            const std::int64_t last = player.nowPlaying()->track;

            const std::shared_ptr<appkit::MenuItem> next =
                itemWithAction(*appkit::Application::shared().mainMenu(), "playNextTrack:");
            ASSERT_NE(next, nullptr);
            ASSERT_FALSE(content.validateMenuItem(*next)) << "Next is enabled on the last track";
            ASSERT_TRUE(list.hasFocus());
            // The track plays on meanwhile, never faster than the clock: a seek of 3 seconds shows above that.
            for (int press = 1; press <= 2; ++press) {
                SCOPED_TRACE("press " + std::to_string(press));
                const double before = player.currentTime().value_or(0);
                const auto pressed = std::chrono::steady_clock::now();
                input.key(XK_Right, {XK_Control_L});
                test_support::XTestInput::pause(1s);
                ASSERT_TRUE(test_support::runUntilIdle());
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
                ASSERT_TRUE(player.nowPlaying().has_value());
                EXPECT_EQ(player.nowPlaying()->track, last);
                EXPECT_LT(player.currentTime().value_or(0), before + elapsed + 1.0) << "the key seeked";
            }
            EXPECT_TRUE(player.isPlaying());
            // The window's state, saved as it closes, is the next run's: as the fixture left it.
            player.stop();
            content.setWindowDisplayMode(0, false);
        },
        {foundation::URL::fileURL(music.string(), true)});
}

} // namespace
} // namespace desktop_tests
