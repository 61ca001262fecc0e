/*
 * Tests the audio box object against the virtual HAL backend: its debug description, built from
 * its flags and device list, along with its plain properties, its clock-device list, and the
 * system-wide box list and UID lookup. The fixture makes the box through the generic object
 * factory. It then seeds every property the description reads and clears the journal, so each test
 * starts from a box that describes itself without errors and from an empty call record.
 */
#include "hardware/AudioBox.h"
#include "hardware/AudioClockDevice.h"
#include "hardware/AudioDevice.h"
#include "tests/hardware/VirtualHAL.h"

using namespace halvoria;
using hal::Function;
using oslog::Level;

namespace {

constexpr AudioObjectID kBox = 0x9;

class Boxes : public test_support::VirtualHALTest {
protected:
    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kBox, kAudioBoxClassID, kAudioBoxClassID);
        box = std::dynamic_pointer_cast<AudioBox>(AudioObject::make(kBox));
        ASSERT_TRUE(box);
        for (const char *flag : {"bhau", "bhvi", "bhmi"})
            virtualBackend->setValue(kBox, PropertyAddress(PropertySelector(fourCC(flag))), UInt32{0});
        virtualBackend->setArray(kBox, PropertyAddress("bdv#"), std::span<const AudioObjectID>());
        backend->clearJournal();
    }

    void setDevices(std::vector<AudioObjectID> ids) {
        virtualBackend->setArray(kBox, PropertyAddress("bdv#"), std::span<const AudioObjectID>(ids));
    }

    std::shared_ptr<AudioBox> box;
};

TEST_F(Boxes, TheDescriptionNamesWhatTheBoxCarriesAndItsDevices) {
    // With every flag 0 the middle part is empty, leaving the ", ," gap, and the empty device list
    // prints as [].
    EXPECT_EQ(box->debugDescription(), "<AudioBox: 0x9, , []>");

    virtualBackend->setValue(kBox, PropertyAddress("bhau"), UInt32{1});
    // A flag counts as set whenever it is non-zero, so 2 shows MIDI just as 1 shows audio.
    virtualBackend->setValue(kBox, PropertyAddress("bhmi"), UInt32{2});
    virtualBackend->addObject(0x4f, kAudioDeviceClassID, kAudioDeviceClassID, kBox);
    setString(0x4f, PropertyAddress("lnam"), "Speakers");
    setDevices({0x4f});
    EXPECT_EQ(box->debugDescription(), "<AudioBox: 0x9, audio, MIDI, [<AudioDevice: 0x4f \"Speakers\">]>");
    EXPECT_TRUE(log.entries().empty());

    // A device without a readable name is listed without it.
    virtualBackend->addObject(0x50, kAudioDeviceClassID, kAudioDeviceClassID, kBox);
    // The 0 entry names no object and is skipped; 0x50 has no name, so it is listed bare and its
    // failed name read logs one error line.
    setDevices({0x4f, 0, 0x50});
    EXPECT_EQ(box->debugDescription(),
              "<AudioBox: 0x9, audio, MIDI, [<AudioDevice: 0x4f \"Speakers\">, <AudioDevice: 0x50>]>");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x50, ('lnam', global, "
                                                            "main)) failed: 'who?'"});

    // A device whose class cannot be read fails the list, and the description is the short one.
    setDevices({0x4f, 0x51});
    log.clear();
    EXPECT_EQ(thrownBy([&] { box->deviceList(); })->code(), kAudioHardwareBadObjectError);
    EXPECT_EQ(box->debugDescription(), "<AudioBox: 0x9>");
    // With a flag unreadable as well, the description is still the short form.
    virtualBackend->removeProperty(kBox, PropertyAddress("bhvi"));
    EXPECT_EQ(box->debugDescription(), "<AudioBox: 0x9>");
    EXPECT_EQ(lines(Level::error).size(), 3U);
}

TEST_F(Boxes, PropertiesAndClockDevicesMadeWithoutReadingTheirClass) {
    setString(kBox, PropertyAddress("buid"), "Box-UID");
    virtualBackend->setValue(kBox, PropertyAddress("tran"), UInt32{kAudioDeviceTransportTypeUSB});
    virtualBackend->setValue(kBox, PropertyAddress("bpro"), UInt32{1});
    virtualBackend->setValue(kBox, PropertyAddress("bxon"), UInt32{0});
    // Read as a signed 32-bit status, 0xFFFFFFCE lies 0x100000000 - 0xFFFFFFCE = 50 below zero,
    // which gives the -50 checked below.
    virtualBackend->setValue(kBox, PropertyAddress("bxof"), UInt32{0xFFFFFFCE});
    EXPECT_EQ(box->boxUID(), "Box-UID");
    EXPECT_EQ(box->transportType(), AudioDeviceTransportType::usb);
    EXPECT_FALSE(box->hasVideo());
    EXPECT_TRUE(box->isProtected());
    EXPECT_FALSE(box->acquired());
    EXPECT_EQ(box->acquisitionFailed(), -50);
    EXPECT_TRUE(box->hasSelector(AudioBox::Selector::boxUID));
    // No clock-device list has been seeded yet, so the box reports that it lacks that selector.
    EXPECT_FALSE(box->hasSelector(AudioBox::Selector::clockDeviceList));

    const AudioObjectID clocks[] = {0x60, 0, 0x61};
    virtualBackend->setArray(kBox, PropertyAddress("bcl#"), std::span<const AudioObjectID>(clocks));
    backend->clearJournal();
    const auto clockDevices = box->clockDeviceList();
    ASSERT_EQ(clockDevices.size(), 2U);
    EXPECT_EQ(clockDevices[1]->objectID(), 0x61U);
    // 0x60 and 0x61 do not exist in the backend, yet both are made and the zero is skipped: the
    // journal holds only the size query and the read, no class reads.
    EXPECT_EQ(backend->journal().size(), 2U);
}

TEST_F(Boxes, TheSystemListsBoxesAndTranslatesUIDs) {
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("box#"), std::span<const AudioObjectID>());
    EXPECT_TRUE(AudioBox::boxes().empty());
    ASSERT_EQ(backend->journal().size(), 2U);
    // An empty box list still costs a read, made with 0 bytes of room.
    EXPECT_EQ(backend->journal()[1].sizeIn, 0U);

    const AudioObjectID ids[] = {kBox, 0, 0x10};
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("box#"), std::span<const AudioObjectID>(ids));
    const auto boxes = AudioBox::boxes();
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(boxes[1]->objectID(), 0x10U);

    setStringTranslation(kAudioHardwarePropertyTranslateUIDToBox, {{"Box-UID", kBox}});
    // A known UID translates to its box; an unknown one gives null without logging anything.
    EXPECT_EQ(AudioBox::makeBox("Box-UID")->objectID(), kBox);
    EXPECT_EQ(AudioBox::makeBox("Other"), nullptr);
    EXPECT_TRUE(log.entries().empty());

    backend->failWith(Function::getPropertyData, kAudioObjectSystemObject, PropertyAddress("box#"),
                      kAudioHardwareNotRunningError);
    // The failure names object 0x1, the system object the list is read from.
    EXPECT_EQ(descriptionOf(thrownBy([] { AudioBox::boxes(); })),
              "The property 'box#' in scope global on audio object 0x1 could not be retrieved.");
}

} // namespace
