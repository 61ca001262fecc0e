/*
 * Tests plug-ins and transport managers against a virtual backend: listing them from the system
 * object, translating bundle IDs and UIDs to objects, describing them, and reading their child
 * lists. The fixture registers a plain plug-in at 0x3, a transport manager at 0x4 with the plug-in
 * base class, and a device named Speakers at 0x4f. It also gives both plug-ins an empty 'dev#'
 * list. Tests then set list and translation properties and check the resulting types, ids and log
 * lines, and whether any class was read.
 */
#include "hardware/AudioBox.h"
#include "hardware/AudioClockDevice.h"
#include "hardware/AudioDevice.h"
#include "hardware/AudioEndpoint.h"
#include "hardware/AudioPlugIn.h"
#include "hardware/AudioTransportManager.h"
#include "tests/hardware/VirtualHAL.h"

#include <typeindex>

using namespace halvoria;
using hal::Function;
using oslog::Level;

namespace {

constexpr AudioObjectID kPlugIn = 0x3;
constexpr AudioObjectID kManager = 0x4;
constexpr AudioObjectID kSpeakers = 0x4f;

class PlugIns : public test_support::VirtualHALTest {
protected:
    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kPlugIn, kAudioPlugInClassID, kAudioPlugInClassID);
        virtualBackend->addObject(kManager, kAudioPlugInClassID, kAudioTransportManagerClassID);
        virtualBackend->addObject(kSpeakers, kAudioDeviceClassID, kAudioDeviceClassID, kPlugIn);
        setString(kSpeakers, PropertyAddress("lnam"), "Speakers");
        // With an empty device list, the plug-in can describe itself as '<AudioPlugIn: 0x3, []>'
        // with no error logged.
        for (AudioObjectID id : {kPlugIn, kManager})
            virtualBackend->setArray(id, PropertyAddress("dev#"), std::span<const AudioObjectID>());
    }

    // Turns the four-character selector string into an address in global scope and stores the ids
    // as that object's array, so tests can write lists in one line.
    void setIDs(AudioObjectID objectID, const char *selector, std::vector<AudioObjectID> ids) {
        virtualBackend->setArray(objectID, PropertyAddress(PropertySelector(fourCC(selector))),
                                 std::span<const AudioObjectID>(ids));
    }

    // Whether any call asked an object's class.
    bool classWasRead() const {
        // True if any getPropertyData call in the journal asked for 'clas', on any object.
        const auto reads = backend->calls(Function::getPropertyData);
        return std::ranges::any_of(reads, [](const auto &call) { return call.address->mSelector == FourCC("clas"); });
    }
};

TEST_F(PlugIns, TransportManagersComeOutOfTheFactoryAndTheirOwnListsWithoutAClassRead) {
    // The 0 entry yields no object, so two plug-ins come back. Each has its concrete type,
    // including the manager listed among plug-ins.
    setIDs(kAudioObjectSystemObject, "plg#", {kPlugIn, 0, kManager});
    setStringTranslation(kAudioHardwarePropertyTranslateBundleIDToPlugIn,
                         {{"org.lyrafon.plugin", kPlugIn}, {"org.lyrafon.manager", kManager}});
    const auto plugIns = AudioPlugIn::plugIns();
    ASSERT_EQ(plugIns.size(), 2U);
    EXPECT_EQ(std::type_index(typeid(*plugIns[0])), std::type_index(typeid(AudioPlugIn)));
    EXPECT_EQ(std::type_index(typeid(*plugIns[1])), std::type_index(typeid(AudioTransportManager)));
    EXPECT_EQ(std::type_index(typeid(*AudioPlugIn::make(kManager))), std::type_index(typeid(AudioTransportManager)));
    EXPECT_EQ(std::type_index(typeid(*AudioPlugIn::makePlugIn("org.lyrafon.manager"))),
              std::type_index(typeid(AudioTransportManager)));
    // A bundle ID that translates to no object gives nullptr rather than an error.
    EXPECT_EQ(AudioPlugIn::makePlugIn("org.lyrafon.none"), nullptr);

    const auto plugIn = AudioPlugIn::make(kPlugIn);
    // classWasRead checks only the calls made after this point. Manager lists, manager
    // translations, and box and clock lists must build their objects straight from the list's
    // known kind.
    backend->clearJournal();
    setIDs(kAudioObjectSystemObject, "tmg#", {kManager, 0});
    setStringTranslation(kAudioHardwarePropertyTranslateBundleIDToTransportManager,
                         {{"org.lyrafon.manager", kManager}});
    ASSERT_EQ(AudioTransportManager::transportManagers().size(), 1U);
    EXPECT_EQ(AudioTransportManager::makeTransportManager("org.lyrafon.manager")->objectID(), kManager);
    EXPECT_EQ(AudioTransportManager::makeTransportManager("org.lyrafon.none"), nullptr);
    // The box and clock ids are never registered as objects, yet both lists yield objects with
    // those ids, because no class is read for them.
    setIDs(kPlugIn, "box#", {0x9});
    setIDs(kPlugIn, "clk#", {0x60, 0x61});
    EXPECT_EQ(plugIn->boxList().at(0)->objectID(), 0x9U);
    EXPECT_EQ(plugIn->clockDeviceList().size(), 2U);
    EXPECT_FALSE(classWasRead());
    // No log entries at any level.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(PlugIns, TranslationsAnsweringNoObjectGiveNoneWithoutALine) {
    const auto plugIn = AudioPlugIn::make(kPlugIn);
    // Each UID translation is answered by the plug-in object itself, under its own selector.
    setStringTranslation(kAudioPlugInPropertyTranslateUIDToDevice, {{"Speakers-UID", kSpeakers}}, kPlugIn);
    setStringTranslation(kAudioPlugInPropertyTranslateUIDToBox, {{"Box-UID", 0x9}}, kPlugIn);
    setStringTranslation(kAudioPlugInPropertyTranslateUIDToClockDevice, {{"Clock-UID", 0x60}}, kPlugIn);
    EXPECT_EQ(plugIn->device("Speakers-UID")->debugDescription(), "<AudioDevice: 0x4f \"Speakers\">");
    EXPECT_EQ(plugIn->box("Box-UID")->objectID(), 0x9U);
    EXPECT_EQ(plugIn->clockDevice("Clock-UID")->objectID(), 0x60U);
    // A UID that translates to no object gives nullptr, for each of the three lookups, and logs
    // nothing.
    EXPECT_EQ(plugIn->device("Other"), nullptr);
    EXPECT_EQ(plugIn->box("Other"), nullptr);
    EXPECT_EQ(plugIn->clockDevice("Other"), nullptr);
    EXPECT_TRUE(log.entries().empty());

    // There are two 'uidd' reads, one for "Speakers-UID" and one for "Other". The qualifier
    // carries the CFString reference, and the output buffer holds one AudioObjectID.
    const auto reads = callsTo(Function::getPropertyData, kPlugIn, FourCC("uidd"));
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_EQ(reads[0].qualifier.size(), sizeof(CFStringRef));
    EXPECT_EQ(reads[0].sizeIn, sizeof(AudioObjectID));

    // A failing translation is an error rather than nullptr, and its description names 'uidb' on
    // 0x3.
    backend->failWith(Function::getPropertyData, kPlugIn, PropertyAddress("uidb"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(descriptionOf(thrownBy([&] { plugIn->box("Box-UID"); })),
              "The property 'uidb' in scope global on audio object 0x3 could not be retrieved.");
}

TEST_F(PlugIns, PlugInsDescribeTheirDevicesAndManagersTheirEndpoints) {
    const auto plugIn = AudioPlugIn::make(kPlugIn);
    EXPECT_EQ(plugIn->debugDescription(), "<AudioPlugIn: 0x3, []>");
    setString(kPlugIn, PropertyAddress("piid"), "org.lyrafon.plugin");
    EXPECT_EQ(plugIn->bundleID(), "org.lyrafon.plugin");

    // 0x50 is given no 'lnam', so its entry in the description carries no quoted name. One error
    // line has been logged by the time the description is checked.
    virtualBackend->addObject(0x50, kAudioDeviceClassID, kAudioAggregateDeviceClassID, kPlugIn);
    setIDs(kPlugIn, "dev#", {kSpeakers, 0x50});
    EXPECT_EQ(plugIn->debugDescription(),
              "<AudioPlugIn: 0x3, [<AudioDevice: 0x4f \"Speakers\">, <AudioAggregateDevice: 0x50>]>");
    EXPECT_EQ(lines(Level::error).size(), 1U);

    // Making the manager through AudioPlugIn::make still gives an AudioTransportManager, so the
    // cast succeeds.
    const auto manager = std::dynamic_pointer_cast<AudioTransportManager>(AudioPlugIn::make(kManager));
    ASSERT_TRUE(manager);
    // The raw transport value read from 'tran' maps to the bluetooth enumerator.
    virtualBackend->setValue(kManager, PropertyAddress("tran"), UInt32{kAudioDeviceTransportTypeBluetooth});
    EXPECT_EQ(manager->transportType(), AudioDeviceTransportType::bluetooth);
    setIDs(kManager, "end#", {0x51});
    virtualBackend->addObject(0x51, kAudioDeviceClassID, kAudioEndPointClassID, kManager);
    setString(0x51, PropertyAddress("lnam"), "Headset");
    EXPECT_EQ(manager->debugDescription(), "<AudioTransportManager: 0x4, [<AudioEndpoint: 0x51 \"Headset\">]>");
    setStringTranslation(kAudioTransportManagerPropertyTranslateUIDToEndPoint, {{"Headset-UID", 0x51}}, kManager);
    EXPECT_EQ(manager->endpoint("Headset-UID")->objectID(), 0x51U);
    EXPECT_EQ(manager->endpoint("Other"), nullptr);

    // Without its endpoints a manager describes itself as a plug-in.
    setIDs(kManager, "dev#", {kSpeakers});
    // With 'end#' removed, the manager's description falls back to its 'dev#' list and logs the
    // failed size query once.
    virtualBackend->removeProperty(kManager, PropertyAddress("end#"));
    log.clear();
    EXPECT_EQ(manager->debugDescription(), "<AudioTransportManager: 0x4, [<AudioDevice: 0x4f \"Speakers\">]>");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyDataSize (0x4, ('end#', global, "
                                                            "main)) failed: 'who?'"});

    // A device whose class cannot be read fails the device list, and the description is the short one.
    setIDs(kPlugIn, "dev#", {kSpeakers, 0x77});
    // 0x77 is not registered, so building it fails the whole list with the bad-object status. The
    // description then drops the bracketed list rather than throwing.
    EXPECT_EQ(thrownBy([&] { plugIn->deviceList(); })->code(), kAudioHardwareBadObjectError);
    EXPECT_EQ(plugIn->debugDescription(), "<AudioPlugIn: 0x3>");
}

} // namespace
