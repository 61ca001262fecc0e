/*
 * Tests the player settings popover against a virtual hardware interface wrapped by an
 * instrumented backend, which keeps a journal of the calls made to it. SetUp installs the backend
 * and fills it with devices before the base fixture makes the player and the popover, so both see
 * that hardware from their first query. The tests read the output menu's titles and states, choose
 * items as a user would, and post property changes through the virtual backend. They then check
 * the player's device and converter settings, and count listener registrations in the journal.
 * TearDown drops the popover and the application's device-list listener before it removes the
 * backend.
 */
#include "app/LXPlayerSettingsViewController.h"

#include "hardware/AudioSystem.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/coreaudio/hal/VirtualBackend.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/log/Logger.h"
#include "tests/app/popovers/PopoverFixture.h"
#include "tests/hardware/VirtualHAL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using popover_tests::PopoverTest;

// Object ids that only the virtual backend answers for; SetUp places them in the system's device
// list around the ids of the two fixture devices.
constexpr AudioObjectID microphone = 0x7101;
constexpr AudioObjectID privateAggregate = 0x7102;
constexpr AudioObjectID publicAggregate = 0x7103;
constexpr AudioObjectID builtIn = 0x7104;
constexpr AudioObjectID unplugged = 0x7105;
constexpr AudioObjectID usbInterface = 0x7106;

// Data source ids; the name accessor that setDataSources installs translates them to "Internal
// Speakers" and "Headphones".
constexpr UInt32 speakers = FourCC("ispk");
constexpr UInt32 headphones = FourCC("hdpn");

// Every address here is on the main element; the scope is global unless a test names the output or
// input scope.
AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

// The settings popover over a hardware interface of devices made for it: the player's own device (from the
// device layer, in the interface with the data sources of a built-in output unless the test leaves it out),
// another device of the device layer, an input-only device, a private and a public aggregate, a built-in
// output with data sources and a device that the device layer does not have (the engine refuses it).
class PlayerSettingsTest : public PopoverTest {
protected:
    // False leaves the player's device out of the system's device list, which is how the
    // deviceless subclass gets a player without an output device.
    explicit PlayerSettingsTest(bool withPlayersDevice = true) : withPlayersDevice(withPlayersDevice) {}

    void SetUp() override {
        // The instrumented backend forwards to the virtual one and journals each call; listenersOn
        // counts from that journal.
        virtualBackend = std::make_shared<hal::VirtualBackend>();
        backend = std::make_shared<hal::InstrumentedBackend>(virtualBackend);
        // Installed before anything asks the hardware, so the registry, the player and the popover
        // all read these devices.
        hal::setBackend(backend);
        // The other device is the registry's default once made: the player goes to the first.
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device.device->objectID());
        // Speakers come first, so the player's device is listed as "Internal Speakers".
        if (withPlayersDevice) {
            addDevice(device.device->objectID(), "Virtual Output");
            setDataSources(device.device->objectID(), {speakers, headphones});
        }
        addDevice(other.device->objectID(), "Other");
        // No output channels: addDevice gives the microphone a two-channel input stream instead,
        // and the menu leaves it out.
        addDevice(microphone, "Microphone", 0);
        addDevice(privateAggregate, "Private Aggregate", 2, kAudioAggregateDeviceClassID);
        // Marked private by its composition, so the menu hides it; the public aggregate below
        // carries 0 and is shown.
        setComposition(privateAggregate, {{"private", 1}});
        addDevice(publicAggregate, "Public Aggregate", 2, kAudioAggregateDeviceClassID);
        setComposition(publicAggregate, {{"private", 0}});
        addDevice(builtIn, "Built-in Output");
        // Only headphones, so this device is listed as "Headphones".
        setDataSources(builtIn, {headphones});
        addDevice(unplugged, "Unplugged");
        // The menu keeps this order and drops the input-only device and the private aggregate.
        // Traced: microphone (dropped), player's device (Internal Speakers), private aggregate
        // (dropped), Public Aggregate, built-in (Headphones), Other, Unplugged.
        std::vector<AudioObjectID> devices = {microphone, privateAggregate,         publicAggregate,
                                              builtIn,    other.device->objectID(), unplugged};
        if (withPlayersDevice)
            devices.insert(devices.begin() + 1, device.device->objectID());
        setDeviceList(devices);

        // The hardware must be complete before this runs, because the base setup makes the player,
        // which picks its device from the registry.
        PopoverTest::SetUp();
        if (HasFatalFailure())
            return;
        // The popover is instantiated by its interface name, so the name has to be registered
        // before present.
        registerPlayerSettingsViewController(appkit::InterfaceRegistry::shared());
        popover = present<LXPlayerSettingsViewController>("LXPlayerSettingsView", library);
        ASSERT_NE(popover, nullptr);
    }

    void TearDown() override {
        // The popover goes first, so it lets go of the player and its listeners while the base
        // fixture still has them.
        popover.reset();
        PopoverTest::TearDown();
        // The application's device-list listener goes with this hardware interface: the next test's interface
        // gets one of its own.
        halvoria::AudioSystem::instance()->whenPropertyChanges(
            halvoria::PropertyAddress(address(kAudioHardwarePropertyDevices)), dispatch::DispatchQueue::main(),
            nullptr);
        // Cleared last: removing the listener above still goes through this backend.
        hal::setBackend(nullptr);
    }

    void addDevice(AudioObjectID id, std::string_view name, UInt32 outputChannels = 2,
                   AudioClassID classID = kAudioDeviceClassID) {
        // The object's base class is always a device; classID makes it an aggregate where the test
        // asks for one.
        virtualBackend->addObject(id, kAudioDeviceClassID, classID);
        virtualBackend->setCFValue(id, address(kAudioObjectPropertyName), corefoundation::bridge(name).get());
        // One output buffer with the channel count; zero gives an empty output list and a
        // two-channel input, so each device has either output or input, never both.
        virtualBackend->setBytes(id, address(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput),
                                 test_support::bufferListBytes(outputChannels ? std::vector<UInt32>{outputChannels}
                                                                              : std::vector<UInt32>{}));
        virtualBackend->setBytes(
            id, address(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput),
            test_support::bufferListBytes(outputChannels ? std::vector<UInt32>{} : std::vector<UInt32>{2}));
    }
    // The aggregate's composition dictionary, which the menu reads to tell private aggregates from
    // public ones.
    void setComposition(AudioObjectID id, const foundation::Dictionary &composition) {
        virtualBackend->setCFValue(id, address(kAudioAggregateDevicePropertyComposition),
                                   corefoundation::bridge(composition).get());
    }
    void setDeviceList(const std::vector<AudioObjectID> &ids) {
        // The system object's device list; menus list devices in this order and re-read it when it
        // is notified.
        virtualBackend->setArray(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), std::span(ids));
    }
    // The output data sources, named as a built-in output names its speakers and headphones.
    void setDataSources(AudioObjectID id, const std::vector<UInt32> &sources) {
        // The first source in the array is the one whose name the device's menu item takes.
        virtualBackend->setArray(id, address(kAudioDevicePropertyDataSources, kAudioObjectPropertyScopeOutput),
                                 std::span(sources));
        hal::VirtualBackend::Accessors accessors;
        // Answers the name-for-id translation: it reads the source id from the input and writes a
        // CFString into the caller's output pointer.
        accessors.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
            const std::map<UInt32, std::string> names = {{speakers, "Internal Speakers"}, {headphones, "Headphones"}};
            AudioValueTranslation translation;
            // The caller must pass exactly one translation structure; anything else is refused as
            // a bad size.
            if (data.size() != sizeof translation)
                return kAudioHardwareBadPropertySizeError;
            std::memcpy(&translation, data.data(), sizeof translation);
            UInt32 source = 0;
            // At most four bytes are read; a shorter input leaves the rest of the id zero, which
            // matches no source.
            std::memcpy(&source, translation.mInputData,
                        std::min<std::size_t>(translation.mInputDataSize, sizeof source));
            const auto found = names.find(source);
            // An unknown source, or an output slot that is not one pointer wide, fails the read
            // instead of writing a name.
            if (found == names.end() || translation.mOutputDataSize != sizeof(CFTypeRef))
                return kAudioHardwareIllegalOperationError;
            const CFTypeRef name = corefoundation::bridge(found->second).transfer();
            std::memcpy(translation.mOutputData, &name, sizeof name);
            *written = sizeof translation;
            return kAudioHardwareNoError;
        };
        virtualBackend->setAccessors(
            id, address(kAudioDevicePropertyDataSourceNameForIDCFString, kAudioObjectPropertyScopeOutput),
            std::move(accessors));
    }

    // Every item's title in menu order, shown or not.
    static std::vector<std::string> titles(const LXPlayerSettingsViewController &settings) {
        std::vector<std::string> found;
        for (const std::shared_ptr<appkit::MenuItem> &item : settings.outputDeviceSelectionButton()->menu()->items())
            found.push_back(item->title());
        return found;
    }
    // The titles of the items whose state is on.
    static std::vector<std::string> onItems(const LXPlayerSettingsViewController &settings) {
        std::vector<std::string> found;
        for (const std::shared_ptr<appkit::MenuItem> &item : settings.outputDeviceSelectionButton()->menu()->items())
            if (item->state() == appkit::ControlStateValue::on)
                found.push_back(item->title());
        return found;
    }
    // "(none)" stands for a button with no selected item, so the comparisons still give a readable
    // failure.
    static std::string selected(const LXPlayerSettingsViewController &settings) {
        const std::shared_ptr<appkit::MenuItem> item = settings.outputDeviceSelectionButton()->selectedItem();
        return item ? item->title() : "(none)";
    }
    // Chooses the item with the title, as a user does in the open list.
    static void choose(appkit::PopUpButton *button, const std::string &title) {
        // The first item with the title wins; with two equal titles the later one cannot be chosen
        // this way.
        for (int index = 0; index < button->numberOfItems(); ++index) {
            if (button->itemAtIndex(index)->title() == title) {
                // The index is set before activated is emitted, as a user's click would leave it,
                // and runUntilIdle lets queued work finish before the test checks anything.
                button->setCurrentIndex(index);
                Q_EMIT button->activated(index);
                test_support::runUntilIdle();
                return;
            }
        }
        ADD_FAILURE() << "no item " << title;
    }
    // Counts listener registrations for one object and selector since the journal was last
    // cleared; calls without an address are skipped.
    std::size_t listenersOn(AudioObjectID id, AudioObjectPropertySelector selector) const {
        const std::vector<hal::InstrumentedBackend::Call> calls = backend->calls(hal::Function::addPropertyListener);
        return static_cast<std::size_t>(std::ranges::count_if(calls, [&](const hal::InstrumentedBackend::Call &call) {
            return call.objectID == id && call.address && call.address->mSelector == selector;
        }));
    }

    const bool withPlayersDevice;
    // A second device of the device layer; SetUp adds its id to the hardware list under the name
    // "Other".
    playback_tests::VirtualDevice other{
        coreaudio::VirtualOutputDevice::Configuration{.name = "Other", .uid = "org.lyrafon.Other"}};
    std::shared_ptr<hal::VirtualBackend> virtualBackend;
    std::shared_ptr<hal::InstrumentedBackend> backend;
    std::shared_ptr<LXPlayerSettingsViewController> popover;
};

TEST_F(PlayerSettingsTest, TheMenuListsTheDevicesThatPlayWithThePlayersSelected) {
    // Input-only devices and private aggregates never appear; a device with data sources shows its first.
    EXPECT_EQ(titles(*popover),
              (std::vector<std::string>{"Internal Speakers", "Public Aggregate", "Headphones", "Other", "Unplugged"}));
    EXPECT_EQ(onItems(*popover), std::vector<std::string>{"Internal Speakers"});
    EXPECT_EQ(selected(*popover), "Internal Speakers");
    // Index 3 is "Other"; its represented object has to be the device itself, with the same id.
    const std::shared_ptr<halvoria::AudioDevice> represented =
        popover->outputDeviceSelectionButton()->itemAtIndex(3)->representedObject().asObject<halvoria::AudioDevice>();
    ASSERT_NE(represented, nullptr);
    EXPECT_EQ(represented->objectID(), other.device->objectID());
    saveArtefacts("player-settings-popover");

    // A device plugged in shows up at its place in the system's list.
    addDevice(usbInterface, "USB Interface");
    // The USB device comes just after the microphone, so it becomes the first item shown and the
    // player's device moves to index 1.
    setDeviceList({microphone, usbInterface, device.device->objectID(), privateAggregate, publicAggregate, builtIn,
                   other.device->objectID(), unplugged});
    virtualBackend->notify(kAudioObjectSystemObject, {address(kAudioHardwarePropertyDevices)});
    // The list is re-read on the main queue after the notification, so the test waits for the
    // sixth item.
    ASSERT_TRUE(test_support::runUntil([&] { return titles(*popover).size() == 6; }));
    EXPECT_EQ(titles(*popover), (std::vector<std::string>{"USB Interface", "Internal Speakers", "Public Aggregate",
                                                          "Headphones", "Other", "Unplugged"}));
    EXPECT_EQ(selected(*popover), "Internal Speakers");

    // Headphones plugged into the player's device rename its item.
    setDataSources(device.device->objectID(), {headphones, speakers});
    virtualBackend->notify(device.device->objectID(), {address(kAudioDevicePropertyDataSources)});
    ASSERT_TRUE(test_support::runUntil([&] { return titles(*popover)[1] == "Headphones"; }));
    EXPECT_EQ(selected(*popover), "Headphones");
}

TEST_F(PlayerSettingsTest, ChoosingADeviceSwitchesThePlayerAndTheMenuFollows) {
    // The player is checked at once: choose has already run the loop until idle.
    choose(popover->outputDeviceSelectionButton(), "Other");
    ASSERT_NE(player->outputDevice(), nullptr);
    EXPECT_EQ(player->outputDevice()->objectID(), other.device->objectID());
    // The menu's on state may follow later than the player, so it is polled.
    ASSERT_TRUE(test_support::runUntil([&] { return onItems(*popover) == std::vector<std::string>{"Other"}; }));
    EXPECT_EQ(selected(*popover), "Other");

    // The current device again goes to the player with the same id.
    backend->clearJournal();
    choose(popover->outputDeviceSelectionButton(), "Other");
    EXPECT_EQ(player->outputDevice()->objectID(), other.device->objectID());
    EXPECT_EQ(selected(*popover), "Other");
}

TEST_F(PlayerSettingsTest, ADeviceThePlayerRefusesIsLoggedAndTheMenuShowsThePlayersDeviceAgain) {
    // Captures log output for the duration of this test.
    oslog::CaptureSink log;
    // The engine refuses "Unplugged", so the player keeps its device.
    choose(popover->outputDeviceSelectionButton(), "Unplugged");
    EXPECT_EQ(player->outputDevice()->objectID(), device.device->objectID());
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error setting output device: "));
    // The selection goes back to the player's device rather than staying on the refused item.
    EXPECT_EQ(selected(*popover), "Internal Speakers");
    EXPECT_EQ(onItems(*popover), std::vector<std::string>{"Internal Speakers"});
}

TEST_F(PlayerSettingsTest, EveryWindowsPopoverFollowsTheDeviceListThroughTheOneListener) {
    // The factory gives the next library its own player controller; resetting it right after keeps
    // later libraries from getting one.
    LXPlayerController::installFactory();
    std::shared_ptr<LXLibrary> secondLibrary = LXLibrary::create(collection);
    LXLibrary::setPlayerControllerFactory(nullptr);
    ASSERT_NE(secondLibrary->playerController(), nullptr);
    std::shared_ptr<LXPlayerSettingsViewController> second =
        present<LXPlayerSettingsViewController>("LXPlayerSettingsView", secondLibrary);
    ASSERT_NE(second, nullptr);
    // Two popovers over two players still add only one listener on the system's device list.
    EXPECT_EQ(listenersOn(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), 1u);

    addDevice(usbInterface, "USB Interface");
    setDeviceList({usbInterface, device.device->objectID()});
    virtualBackend->notify(kAudioObjectSystemObject, {address(kAudioHardwarePropertyDevices)});
    const std::vector<std::string> expected = {"USB Interface", "Internal Speakers"};
    // A single notification must reach both menus; the sizes are printed when they differ.
    EXPECT_TRUE(test_support::runUntil([&] { return titles(*popover) == expected && titles(*second) == expected; }))
        << titles(*popover).size() << " " << titles(*second).size();

    // Popovers close before the second library goes, and the second player is taken out before its
    // library is reset so it can be released on its own.
    for (const std::shared_ptr<appkit::Popover> &shown : popovers)
        shown->close();
    popovers.clear();
    second.reset();
    std::shared_ptr<LXPlayer> secondPlayer = secondLibrary->playerController()->player();
    secondLibrary.reset();
    playback_tests::release(secondPlayer);
}

// Two popovers on one device, of one window's player or of two windows': both follow its data sources through
// the application's one listener, and the one left follows them on when the other has gone.
TEST_F(PlayerSettingsTest, EveryPopoverOnADeviceFollowsItsDataSourcesWhenAnotherComesOrGoes) {
    const AudioObjectID id = device.device->objectID();
    const auto plugInto = [&](std::vector<UInt32> sources) {
        setDataSources(id, sources);
        virtualBackend->notify(id, {address(kAudioDevicePropertyDataSources)});
    };
    // The first pass puts both popovers on one library's player; the second gives the second
    // popover a new library with its own player.
    for (const bool sameWindow : {true, false}) {
        SCOPED_TRACE(sameWindow ? "one window" : "two windows");
        // The first popover was released in the previous pass, so it is presented again.
        if (popover == nullptr)
            popover = present<LXPlayerSettingsViewController>("LXPlayerSettingsView", library);
        std::shared_ptr<LXLibrary> secondLibrary = library;
        if (!sameWindow) {
            LXPlayerController::installFactory();
            secondLibrary = LXLibrary::create(collection);
            LXLibrary::setPlayerControllerFactory(nullptr);
            ASSERT_NE(secondLibrary->playerController(), nullptr);
        }
        std::shared_ptr<LXPlayerSettingsViewController> second =
            present<LXPlayerSettingsViewController>("LXPlayerSettingsView", secondLibrary);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(titles(*second).front(), "Internal Speakers");
        // One listener on the device's data sources, however many popovers watch it; the journal
        // clear at the end of each pass makes the count per pass.
        EXPECT_EQ(listenersOn(id, kAudioDevicePropertyDataSources), 1u);

        plugInto({headphones, speakers});
        EXPECT_TRUE(test_support::runUntil(
            [&] { return titles(*popover).front() == "Headphones" && titles(*second).front() == "Headphones"; }));

        // The first popover goes, as its window closes.
        popovers.front()->close();
        popovers.erase(popovers.begin());
        // The popover must really be destroyed, not kept alive by the shared listener, before the
        // data sources change again.
        std::weak_ptr<LXPlayerSettingsViewController> gone = popover;
        popover.reset();
        test_support::runUntilIdle();
        ASSERT_TRUE(gone.expired());
        // The popover left must still get the change after the other has gone.
        plugInto({speakers, headphones});
        EXPECT_TRUE(test_support::runUntil([&] { return titles(*second).front() == "Internal Speakers"; }));

        for (const std::shared_ptr<appkit::Popover> &shown : popovers)
            shown->close();
        popovers.clear();
        second.reset();
        // Empties the journal so the next pass counts its listeners from zero.
        backend->clearJournal();
        if (!sameWindow) {
            std::shared_ptr<LXPlayer> secondPlayer = secondLibrary->playerController()->player();
            secondLibrary.reset();
            playback_tests::release(secondPlayer);
        }
    }
}

TEST_F(PlayerSettingsTest, TheSwitchesAndConverterPopUpsShowAndSetThePlayersValues) {
    // Each pop-up item's tag holds the player's enum value, so the selected tag and the player's
    // value must agree.
    EXPECT_EQ(popover->sampleRateConverterComplexityButton()->selectedItem()->tag(),
              static_cast<int>(player->sampleRateConverterComplexity()));
    EXPECT_EQ(popover->sampleRateConverterQualityButton()->selectedItem()->tag(),
              static_cast<int>(player->sampleRateConverterQuality()));
    EXPECT_EQ(popover->enableSampleRateSwitchingButton()->state(), appkit::ControlStateValue::off);
    EXPECT_EQ(popover->enableDoPButton()->state(), appkit::ControlStateValue::off);

    struct Choice {
        appkit::PopUpButton *button;
        std::string title;
        UInt32 complexity;
        UInt32 quality;
    };
    // Each choice changes one value and keeps the other. The first keeps the player's starting
    // quality; the rest carry the value set by the previous choice.
    const std::vector<Choice> choices = {
        {popover->sampleRateConverterComplexityButton(), "Mastering", kAudioUnitSampleRateConverterComplexity_Mastering,
         player->sampleRateConverterQuality()},
        {popover->sampleRateConverterQualityButton(), "High", kAudioUnitSampleRateConverterComplexity_Mastering,
         kRenderQuality_High},
        {popover->sampleRateConverterComplexityButton(), "Linear", kAudioUnitSampleRateConverterComplexity_Linear,
         kRenderQuality_High},
        {popover->sampleRateConverterQualityButton(), "Minimum", kAudioUnitSampleRateConverterComplexity_Linear,
         kRenderQuality_Min},
        {popover->sampleRateConverterComplexityButton(), "Minimum Phase",
         kAudioUnitSampleRateConverterComplexity_MinimumPhase, kRenderQuality_Min},
        {popover->sampleRateConverterQualityButton(), "Maximum", kAudioUnitSampleRateConverterComplexity_MinimumPhase,
         kRenderQuality_Max},
    };
    for (const Choice &choice : choices) {
        SCOPED_TRACE(choice.title);
        choose(choice.button, choice.title);
        EXPECT_EQ(player->sampleRateConverterComplexity(), choice.complexity);
        EXPECT_EQ(player->sampleRateConverterQuality(), choice.quality);
    }

    // With nothing playing the switches change the player's flags only.
    click(popover->enableSampleRateSwitchingButton());
    EXPECT_TRUE(player->enableSampleRateSwitching());
    EXPECT_FALSE(player->enableDoP());
    click(popover->enableDoPButton());
    EXPECT_TRUE(player->enableDoP());
    EXPECT_FALSE(player->isPlaying());

    // Another popover of the window's player shows what this one set.
    for (const std::shared_ptr<appkit::Popover> &shown : popovers)
        shown->close();
    // A new popover for the same library reads the values back from the player, not from the
    // closed one.
    std::shared_ptr<LXPlayerSettingsViewController> again =
        present<LXPlayerSettingsViewController>("LXPlayerSettingsView", library);
    EXPECT_EQ(again->sampleRateConverterComplexityButton()->titleOfSelectedItem(), "Minimum Phase");
    EXPECT_EQ(again->sampleRateConverterQualityButton()->titleOfSelectedItem(), "Maximum");
    EXPECT_EQ(again->enableSampleRateSwitchingButton()->state(), appkit::ControlStateValue::on);
    EXPECT_EQ(again->enableDoPButton()->state(), appkit::ControlStateValue::on);
}

// A player whose engine plays on a device that the hardware interface does not list: it has no output device.
class DevicelessPlayerSettingsTest : public PlayerSettingsTest {
protected:
    // Built without the player's device in the hardware list.
    DevicelessPlayerSettingsTest() : PlayerSettingsTest(false) {}
};

TEST_F(DevicelessPlayerSettingsTest, SelectNoItemAndFollowNoDataSources) {
    ASSERT_EQ(player->outputDevice(), nullptr);
    // Only four items: the player's device is not among the shown devices.
    EXPECT_EQ(titles(*popover), (std::vector<std::string>{"Public Aggregate", "Headphones", "Other", "Unplugged"}));
    EXPECT_TRUE(onItems(*popover).empty());
    // -1: no item is selected, since the player has no device to match.
    EXPECT_EQ(popover->outputDeviceSelectionButton()->indexOfSelectedItem(), -1);
    // The device-list listener is still added once, but no data sources listener is added for any
    // device.
    EXPECT_EQ(listenersOn(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), 1u);
    for (const hal::InstrumentedBackend::Call &call : backend->calls(hal::Function::addPropertyListener))
        EXPECT_NE(call.address->mSelector, kAudioDevicePropertyDataSources) << call.objectID;
}

} // namespace
