#include "platform/corefoundation/CFBridging.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/coreaudio/hal/Backend.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"

#include <gtest/gtest.h>

namespace {

using coreaudio::AudioDeviceRegistry;
using coreaudio::VirtualOutputDevice;

class DeviceLayerBackend : public ::testing::Test {
protected:
    void SetUp() override {
        hal::setBackend(nullptr);
        VirtualOutputDevice::Configuration configuration;
        configuration.name = "Studio Monitors";
        device = VirtualOutputDevice::make(configuration);
        AudioDeviceRegistry::shared().addDevice(device);
    }
    void TearDown() override { AudioDeviceRegistry::shared().removeDevice(device->objectID()); }

    // The status of a name read, and the name when there is one.
    static std::pair<OSStatus, std::string> readName(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                     UInt32 room = sizeof(CFStringRef)) {
        CFTypeRef value = nullptr;
        const OSStatus status = AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &room, &value);
        if (status != kAudioHardwareNoError)
            return {status, ""};
        EXPECT_EQ(room, sizeof value);
        // The reference is the caller's: this owner releases it once, and LeakSanitizer sees it freed.
        const auto name = corefoundation::CFReference<CFTypeRef>::adopt(value);
        EXPECT_EQ(CFGetRetainCount(name.get()), 1);
        const CFStringRef string = corefoundation::dynamicCast<CFStringRef>(name.get());
        return {status, string != nullptr ? corefoundation::toString(string) : "(not a string)"};
    }

    std::shared_ptr<VirtualOutputDevice> device;
};

constexpr AudioObjectPropertyAddress name(AudioObjectPropertyScope scope) {
    return {kAudioObjectPropertyName, scope, kAudioObjectPropertyElementMain};
}

TEST_F(DeviceLayerBackend, IsTheDefaultAndAnswersEachDevicesName) {
    EXPECT_NE(std::dynamic_pointer_cast<hal::DeviceLayerBackend>(hal::backend()), nullptr);
    for (const auto scope :
         {kAudioObjectPropertyScopeOutput, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyScopeWildcard}) {
        EXPECT_EQ(readName(device->objectID(), name(scope)),
                  (std::pair<OSStatus, std::string>{kAudioHardwareNoError, "Studio Monitors"}));
    }
    const auto address = name(kAudioObjectPropertyScopeOutput);
    EXPECT_TRUE(AudioObjectHasProperty(device->objectID(), &address));
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(device->objectID(), &address, 0, nullptr, &size), kAudioHardwareNoError);
    EXPECT_EQ(size, sizeof(CFStringRef));
    Boolean settable = true;
    EXPECT_EQ(AudioObjectIsPropertySettable(device->objectID(), &address, &settable), kAudioHardwareNoError);
    EXPECT_FALSE(settable);
    const CFStringRef other = nullptr;
    EXPECT_EQ(AudioObjectSetPropertyData(device->objectID(), &address, 0, nullptr, sizeof other, &other),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(readName(device->objectID(), address, 4).first, kAudioHardwareBadPropertySizeError);
}

TEST_F(DeviceLayerBackend, OtherPropertiesAreUnknownAndOtherObjectsBad) {
    const auto nominalRate =
        AudioObjectPropertyAddress{FourCC("nsrt"), kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    EXPECT_EQ(readName(device->objectID(), nominalRate).first, kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(readName(device->objectID(), {kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput, 1}).first,
              kAudioHardwareUnknownPropertyError);
    EXPECT_FALSE(AudioObjectHasProperty(device->objectID(), &nominalRate));
    EXPECT_EQ(readName(kAudioObjectSystemObject, name(kAudioObjectPropertyScopeGlobal)).first,
              kAudioHardwareUnknownPropertyError);

    const AudioObjectID unknown = coreaudio::AllocateAudioObjectID();
    EXPECT_EQ(readName(unknown, name(kAudioObjectPropertyScopeOutput)).first, kAudioHardwareBadObjectError);
    const AudioObjectID removed = device->objectID();
    ASSERT_TRUE(AudioDeviceRegistry::shared().removeDevice(removed));
    EXPECT_EQ(readName(removed, name(kAudioObjectPropertyScopeOutput)).first, kAudioHardwareBadObjectError);
    const auto address = name(kAudioObjectPropertyScopeOutput);
    EXPECT_FALSE(AudioObjectHasProperty(removed, &address));
    AudioDeviceRegistry::shared().addDevice(device); // for TearDown
}

TEST_F(DeviceLayerBackend, ListenersAreAddedToKnownObjectsOnly) {
    const auto address = name(kAudioObjectPropertyScopeGlobal);
    const auto listener =
        std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>([](UInt32, auto) {});
    EXPECT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &address, nullptr, listener),
              kAudioHardwareNoError);
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &address, nullptr, listener),
              kAudioHardwareNoError);
    EXPECT_EQ(AudioObjectAddPropertyListenerBlock(coreaudio::AllocateAudioObjectID(), &address, nullptr, listener),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(AudioDeviceStart(device->objectID(), nullptr), kAudioHardwareUnsupportedOperationError);
}

} // namespace
