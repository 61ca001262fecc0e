/*
 * Tests the generic properties of an audio object against a virtual HAL backend that serves seeded
 * values and journals every call. Each test seeds values through virtualBackend and calls the
 * fixture's device. It then checks the result together with the calls recorded on backend, such as
 * the room a read was given or the qualifier it carried. Failures are injected per function,
 * object and selector to check two things: errors name the property, scope and object, and one
 * failing element fails a whole list.
 */
#include "hardware/AudioDevice.h"
#include "hardware/AudioStream.h"
#include "hardware/AudioSystem.h"
#include "platform/corefoundation/CFBridging.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>
#include <typeindex>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

class BaseObjectProperties : public test_support::VirtualDeviceTest {
protected:
    // Stores the bytes as given, so a test can hand the reader a length that is not a whole number
    // of object IDs.
    void ownedBytes(std::vector<std::byte> bytes, UInt32 elementSize) {
        virtualBackend->setArray(kDevice, PropertyAddress("ownd"), std::move(bytes), elementSize);
    }

    // The room the last read of the owned objects was given.
    UInt32 lastOwnedObjectsRoom() const {
        // Returns 0 when no owned-objects read was journaled; a later matching call overwrites an
        // earlier one, so the last read wins.
        UInt32 room = 0;
        for (const auto &call : backend->calls(Function::getPropertyData)) {
            if (call.address->mSelector == kAudioObjectPropertyOwnedObjects)
                room = call.sizeIn;
        }
        return room;
    }
};

TEST_F(BaseObjectProperties, StringsAreReadFromTheirSelectorsAndScopes) {
    struct Case {
        PropertyAddress address;
        std::function<std::string(const AudioObject &)> read;
    };
    // Each case pairs a string property address, some with a non-global scope and an element, with
    // the accessor expected to read it.
    const Case cases[] = {
        {PropertyAddress("oplg"), [](const AudioObject &o) { return o.creator(); }},
        {PropertyAddress("lnam"), [](const AudioObject &o) { return o.name(); }},
        {PropertyAddress("lmod"), [](const AudioObject &o) { return o.modelName(); }},
        {PropertyAddress("lmak"), [](const AudioObject &o) { return o.manufacturer(); }},
        {PropertyAddress("snum"), [](const AudioObject &o) { return o.serialNumber(); }},
        {PropertyAddress("fwvn"), [](const AudioObject &o) { return o.firmwareVersion(); }},
        {PropertyAddress("lchn", "outp", 2), [](const AudioObject &o) { return o.nameOfElement(2, "outp"); }},
        {PropertyAddress("lccn", "inpt", 1),
         [](const AudioObject &o) { return o.categoryNameOfElement(1, PropertyScope::input); }},
        {PropertyAddress("lcnn", "outp", 3),
         [](const AudioObject &o) { return o.numberNameOfElement(3, PropertyScope::output); }},
    };
    for (const auto &c : cases) {
        // The text embeds the address description, so an accessor that used the wrong selector,
        // scope or element would not return this case's text.
        const std::string text = "text of " + c.address.description();
        const auto string = corefoundation::bridge(text);
        virtualBackend->setCFValue(kDevice, c.address, string.get());
        EXPECT_EQ(c.read(*device), text);
        EXPECT_EQ(CFGetRetainCount(string.get()), 2); // ours and the backend's: the read's was released
    }
    // A failed read names its selector and scope.
    const auto error = thrownBy([&] { device->nameOfElement(5, PropertyScope::output); });
    EXPECT_EQ(error->code(), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(descriptionOf(error), "The property 'lchn' in scope output on audio object 0x4f could not be retrieved.");
    // The error line gives the function, the object ID, the whole (selector, scope, element)
    // address and the result code.
    EXPECT_EQ(lines(Level::error).back(), "AudioObjectGetPropertyData (0x4f, ('lchn', output, 5)) failed: 'who?'");
}

TEST_F(BaseObjectProperties, ClassesOwnerAndIdentify) {
    EXPECT_EQ(device->baseClass(), kAudioDeviceClassID);
    EXPECT_EQ(device->classID(), kAudioDeviceClassID);
    EXPECT_EQ(device->owner().get(), AudioSystem::instance().get());

    virtualBackend->addObject(0x50, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    // make is given only the ID; owner() then builds the owning object as the class the backend
    // reports for it, here an AudioDevice.
    const auto owner = AudioObject::make(0x50)->owner();
    ASSERT_TRUE(owner);
    EXPECT_EQ(std::type_index(typeid(*owner)), std::type_index(typeid(AudioDevice)));
    EXPECT_EQ(owner->objectID(), kDevice);
    EXPECT_EQ(AudioSystem::instance()->owner(), nullptr); // the system object's owner is 0

    // Any non-zero stored value reads as true, so 3 is on; the setter writes exactly 1 or 0.
    virtualBackend->setValue(kDevice, PropertyAddress("iden"), UInt32{3}, Settable::yes);
    EXPECT_TRUE(device->identify());
    device->setIdentify(true);
    EXPECT_EQ(virtualBackend->value<UInt32>(kDevice, PropertyAddress("iden")), 1U);
    device->setIdentify(false);
    EXPECT_EQ(virtualBackend->value<UInt32>(kDevice, PropertyAddress("iden")), 0U);
    EXPECT_FALSE(device->identify());
}

TEST_F(BaseObjectProperties, OwnedObjectsAreMadeInTheOrderGiven) {
    virtualBackend->addObject(0x52, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    virtualBackend->addObject(0x51, kAudioObjectClassID, kAudioObjectClassID, kDevice);
    // 0x53 is owned by the stream 0x52, not by the device, so it must not appear among the
    // device's owned objects.
    virtualBackend->addObject(0x53, kAudioControlClassID, FourCC("vlme"), 0x52);
    const auto owned = device->ownedObjects();
    ASSERT_EQ(owned.size(), 2U);
    EXPECT_EQ(owned[0]->objectID(), 0x51U);
    EXPECT_EQ(std::type_index(typeid(*owned[1])), std::type_index(typeid(AudioStream)));

    // Of one class: the class list is the qualifier of both the size query and the read.
    backend->clearJournal();
    const AudioClassID streams[] = {kAudioStreamClassID};
    const auto ofType = device->ownedObjectsOfType(streams);
    ASSERT_EQ(ofType.size(), 1U);
    EXPECT_EQ(ofType[0]->objectID(), 0x52U);
    // The journal was just cleared, so the first size query and the first read recorded are the
    // ones ownedObjectsOfType made.
    const auto size = backend->calls(Function::getPropertyDataSize).at(0);
    const auto read = backend->calls(Function::getPropertyData).at(0);
    for (const auto &call : {size, read}) {
        ASSERT_EQ(call.qualifier.size(), 4U);
        AudioClassID qualifier;
        std::memcpy(&qualifier, call.qualifier.data(), sizeof qualifier);
        EXPECT_EQ(qualifier, kAudioStreamClassID);
    }
}

TEST_F(BaseObjectProperties, OwnedObjectsOfAnObjectThatOwnsNothingCostOneQueryAndOneRead) {
    // With nothing owned the size query answers 0, yet the read is still made, with 0 bytes of
    // room, rather than skipped.
    EXPECT_TRUE(device->ownedObjects().empty());
    const auto journal = backend->journal();
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[0].function, Function::getPropertyDataSize);
    EXPECT_EQ(journal[1].function, Function::getPropertyData);
    EXPECT_EQ(journal[1].sizeIn, 0U);
}

TEST_F(BaseObjectProperties, OwnedObjectsReadWholeIdsOnly) {
    virtualBackend->addObject(0x51, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    virtualBackend->addObject(0x52, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    // Builds a buffer of exactly size bytes from the IDs, cutting the last ID short when size is
    // smaller and leaving zero bytes when it is larger.
    const auto idBytes = [](std::vector<AudioObjectID> ids, std::size_t size) {
        std::vector<std::byte> bytes(size);
        std::memcpy(bytes.data(), ids.data(), std::min(size, ids.size() * sizeof(AudioObjectID)));
        return bytes;
    };

    // 3 bytes hold no id: the read is told 0 bytes.
    ownedBytes(idBytes({0x51}, 3), 1);
    EXPECT_TRUE(device->ownedObjects().empty());
    EXPECT_EQ(lastOwnedObjectsRoom(), 0U);

    // 10 bytes hold two ids: the read is told 8.
    ownedBytes(idBytes({0x51, 0x52, 0x53}, 10), 2);
    // Only 0x51 and 0x52 are made; the two bytes left of 0x53 never form an ID, since 10 / 4
    // rounds down to 2.
    EXPECT_EQ(device->ownedObjects().size(), 2U);
    EXPECT_EQ(lastOwnedObjectsRoom(), 8U);

    // A list that shrinks after the size query gives the ids the read filled; 0 names no object.
    ownedBytes(idBytes({0x52, 0, 0x51}, 12), 4);
    backend->shrinkList(kDevice, PropertyAddress("ownd"), 8);
    // The read fills 8 bytes, 0x52 then 0, so the zero is skipped and the 0x51 that the size query
    // counted is never used.
    const auto owned = device->ownedObjects();
    ASSERT_EQ(owned.size(), 1U);
    EXPECT_EQ(owned[0]->objectID(), 0x52U);
}

TEST_F(BaseObjectProperties, AListFailsAsAWholeWithItsFirstError) {
    virtualBackend->addObject(0x51, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    virtualBackend->addObject(0x52, kAudioStreamClassID, kAudioStreamClassID, kDevice);
    // Making each owned object reads its base class, so failing that read for 0x52 fails the whole
    // ownedObjects call instead of dropping one entry.
    backend->failWith(Function::getPropertyData, 0x52, PropertyAddress("bcls").rawValue, kAudioHardwareBadObjectError);
    const auto error = thrownBy([&] { device->ownedObjects(); });
    EXPECT_EQ(descriptionOf(error), "The property 'bcls' in scope global on audio object 0x52 could not be retrieved.");

    // A failing size query has its own "Size information" wording, distinct from a failed read.
    backend->failWith(Function::getPropertyDataSize, kDevice, PropertyAddress("ownd").rawValue,
                      kAudioHardwareNotReadyError);
    EXPECT_EQ(descriptionOf(thrownBy([&] { device->ownedObjects(); })),
              "Size information for the property 'ownd' in scope global on audio object 0x4f could not be retrieved.");
}

} // namespace
