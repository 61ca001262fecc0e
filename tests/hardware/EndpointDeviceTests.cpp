/*
 * Tests AudioEndpointDevice and AudioEndpoint against the virtual HAL backend. The fixture
 * registers object 0x50 with the endpoint-device class and expects AudioDevice::make to return
 * that subclass. It then clears the journal, so each test counts only its own backend calls.
 */
#include "hardware/AudioEndpoint.h"
#include "hardware/AudioEndpointDevice.h"
#include "tests/hardware/VirtualHAL.h"

#include <typeindex>

using namespace halvoria;
using hal::Function;
using oslog::Level;

namespace {

constexpr AudioObjectID kEndpointDevice = 0x50;

class EndpointDevices : public test_support::VirtualHALTest {
protected:
    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kEndpointDevice, kAudioDeviceClassID, kAudioEndPointDeviceClassID);
        // make chooses the subclass from the registered class; the cast yields null for any other
        // type, and the ASSERT then ends the setup.
        endpointDevice = std::dynamic_pointer_cast<AudioEndpointDevice>(AudioDevice::make(kEndpointDevice));
        ASSERT_TRUE(endpointDevice);
        backend->clearJournal();
    }
    void TearDown() override {
        // The device is released before VirtualHALTest::TearDown runs.
        endpointDevice.reset();
        VirtualHALTest::TearDown();
    }

    std::shared_ptr<AudioEndpointDevice> endpointDevice;
};

TEST_F(EndpointDevices, EndpointsAreMadeWithoutReadingTheirClass) {
    // An empty list still costs exactly a size query and a data read.
    virtualBackend->setArray(kEndpointDevice, PropertyAddress("agrp"), std::span<const AudioObjectID>());
    EXPECT_TRUE(endpointDevice->endpointList().empty());
    const auto journal = backend->journal();
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[0].function, Function::getPropertyDataSize);
    EXPECT_EQ(journal[1].function, Function::getPropertyData);

    // The 0 id is dropped, and reading the list still takes two calls, so no endpoint's class is
    // read.
    const AudioObjectID ids[] = {0x51, 0, 0x52};
    virtualBackend->setArray(kEndpointDevice, PropertyAddress("agrp"), std::span<const AudioObjectID>(ids));
    backend->clearJournal();
    const auto endpoints = endpointDevice->endpointList();
    ASSERT_EQ(endpoints.size(), 2U);
    EXPECT_EQ(endpoints[0]->objectID(), 0x51U);
    EXPECT_EQ(endpoints[1]->objectID(), 0x52U);
    EXPECT_EQ(backend->journal().size(), 2U);

    // A failing size query is described as size information that could not be retrieved.
    backend->failWith(Function::getPropertyDataSize, kEndpointDevice, PropertyAddress("agrp"),
                      kAudioHardwareNotRunningError);
    EXPECT_EQ(descriptionOf(thrownBy([&] { endpointDevice->endpointList(); })),
              "Size information for the property 'agrp' in scope global on audio object 0x50 could not be retrieved.");
}

TEST_F(EndpointDevices, IsPrivateIsTheRawValueAndTheCompositionADictionary) {
    // The UInt32 comes back as a signed value: 7 stays 7, and 0xFFFFFFFF becomes -1.
    virtualBackend->setValue(kEndpointDevice, PropertyAddress("priv"), UInt32{7});
    EXPECT_EQ(endpointDevice->isPrivate(), 7);
    virtualBackend->setValue(kEndpointDevice, PropertyAddress("priv"), UInt32{0xFFFFFFFF});
    EXPECT_EQ(endpointDevice->isPrivate(), -1);

    const foundation::Dictionary composition{{"uid", "Endpoint-Device"}, {"endpoints", foundation::Array{"A"}}};
    virtualBackend->setCFValue(kEndpointDevice, PropertyAddress("acom"), corefoundation::bridge(composition).get());
    EXPECT_EQ(endpointDevice->composition(), composition);
    // Only the selector seeded here, acom, is reported present.
    EXPECT_TRUE(endpointDevice->hasSelector(AudioEndpointDevice::Selector::composition));
    EXPECT_FALSE(endpointDevice->hasSelector(AudioEndpointDevice::Selector::endpointList));

    // A composition that is no dictionary is a failed read.
    virtualBackend->setCFValue(kEndpointDevice, PropertyAddress("acom"),
                               corefoundation::bridge(std::vector<std::string>{"A"}).get());
    // An array where a dictionary is expected throws kAudioHardwareUnspecifiedError and logs one
    // error line.
    EXPECT_EQ(thrownBy([&] { endpointDevice->composition(); })->code(), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(lines(Level::error).size(), 1U);
}

TEST_F(EndpointDevices, AnEndpointIsADevice) {
    constexpr AudioObjectID kEndpoint = 0x51;
    // The endpoint is registered with kEndpointDevice as its owner; comparing exact type_index
    // values means that a subclass of AudioEndpoint would not pass.
    virtualBackend->addObject(kEndpoint, kAudioDeviceClassID, kAudioEndPointClassID, kEndpointDevice);
    const std::shared_ptr<AudioDevice> endpoint = AudioDevice::make(kEndpoint);
    EXPECT_EQ(std::type_index(typeid(*endpoint)), std::type_index(typeid(AudioEndpoint)));

    setString(kEndpoint, PropertyAddress("lnam"), "Headset");
    virtualBackend->setValue(kEndpoint, PropertyAddress("nsrt"), Float64{16000});
    virtualBackend->setValue(kEndpoint, PropertyAddress("volm", "outp", 1), Float32{0.5F});
    const UInt32 sources[] = {FourCC("hdst")};
    virtualBackend->setArray(kEndpoint, PropertyAddress("ssc#", "outp"), std::span<const UInt32>(sources));
    EXPECT_EQ(endpoint->debugDescription(), "<AudioEndpoint: 0x51 \"Headset\">");
    EXPECT_EQ(endpoint->nominalSampleRate(), 16000);
    EXPECT_EQ(endpoint->volumeScalar(1, PropertyScope::output), 0.5F);
    // Each data source carries the id of the endpoint it was read from.
    EXPECT_EQ(endpoint->availableDataSources(PropertyScope::output).at(0).deviceID, kEndpoint);
}

} // namespace
