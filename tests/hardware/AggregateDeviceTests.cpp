/*
 * Exercises the aggregate-device wrapper against a virtual HAL backend. The tests cover creating
 * and destroying aggregates, the composition's private and stacked flags, subdevice and tap lists,
 * the clock device, listener removal on destruction, drift compensation on subdevices and subtaps,
 * and how drift qualities are described. The fixture registers an aggregate object, wraps it
 * through AudioObject::make and clears the backend's journal. Tests then set property values or
 * faults on the backend and check the wrapper's results, the errors it throws and the lines it
 * logs.
 */
#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioSubdevice.h"
#include "hardware/AudioSubtap.h"
#include "platform/corefoundation/CFBoolean.h"
#include "platform/corefoundation/CFNumber.h"
#include "platform/foundation/ProcessInfo.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>
#include <typeindex>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

// ID of the aggregate that the fixture registers; it appears as 0x40 in logged lines and error
// descriptions.
constexpr AudioObjectID kAggregate = 0x40;

class AggregateDevices : public test_support::VirtualHALTest {
protected:
    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kAggregate, kAudioDeviceClassID, kAudioAggregateDeviceClassID);
        // make picks the wrapper class from the object's registered class, so this cast succeeds
        // only when the aggregate class maps to AudioAggregateDevice.
        aggregate = std::dynamic_pointer_cast<AudioAggregateDevice>(AudioObject::make(kAggregate));
        ASSERT_TRUE(aggregate);
        // Drops the calls recorded during setup, so later checks of the journal see only the
        // test's own calls.
        backend->clearJournal();
    }
    void TearDown() override {
        // The wrapper is released before the base teardown. The OS version override that the
        // qualities test sets is removed, so later tests run against the unmodified version.
        aggregate.reset();
        foundation::ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        VirtualHALTest::TearDown();
    }

    void setComposition(const foundation::Dictionary &composition) {
        // 'acom' holds the composition; it is bridged to a CF dictionary before the backend stores
        // it.
        virtualBackend->setCFValue(kAggregate, PropertyAddress("acom"), corefoundation::bridge(composition).get());
    }

    std::shared_ptr<AudioAggregateDevice> aggregate;
};

// create passes the description through, and the new device's composition reads back equal to it.
// After destroy the object is gone, so a later read throws a bad-object error.
TEST_F(AggregateDevices, CreationPassesTheDescriptionAndDestructionRemovesTheDevice) {
    const foundation::Dictionary description{{"uid", "Lyrafon-Aggregate"}, {"private", 1}, {"stacked", false}};
    const auto created = AudioAggregateDevice::create(description);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->composition(), description);
    EXPECT_TRUE(created->isPrivate());
    EXPECT_FALSE(created->isStacked());

    AudioAggregateDevice::destroy(*created);
    EXPECT_EQ(thrownBy([&] { created->composition(); })->code(), kAudioHardwareBadObjectError);
}

TEST_F(AggregateDevices, AFailedCreationLogsTheDescriptionAndThrowsTheStatusAlone) {
    // Times::once makes only the next create fail.
    backend->failWith(Function::createAggregateDevice, kAudioObjectUnknown, kAudioHardwareIllegalOperationError,
                      hal::InstrumentedBackend::Times::once);
    auto error = thrownBy([] { AudioAggregateDevice::create({{"private", 1}}); });
    EXPECT_EQ(error->code(), kAudioHardwareIllegalOperationError);
    // The thrown error carries the status alone, with no userInfo. The description appears only in
    // the log line, in bracketed literal form, with the status shown as a four-character code.
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioHardwareCreateAggregateDevice ([\"private\": 1]) failed: 'nope'"});

    // Keys in order, strings quoted, containers nested in the same form; a negative status in decimal.
    log.clear();
    // No Times is given here, so this fault stays until clearFaults further down.
    backend->failWith(Function::createAggregateDevice, kAudioObjectUnknown, -50);
    // Logged keys are sorted, so 'subdevices', inserted first, is printed after 'name' and 'rate'.
    // Embedded quotes are escaped, and an empty dictionary prints as [:].
    const foundation::Dictionary nested{
        {"subdevices", foundation::Array{foundation::Dictionary{{"uid", "A \"B\""}}, foundation::Dictionary{}}},
        {"name", "Agg"},
        {"rate", 0.5},
        {"taps", foundation::Array{}}};
    thrownBy([&] { AudioAggregateDevice::create(nested); });
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioHardwareCreateAggregateDevice ([\"name\": \"Agg\", "
                                       "\"rate\": 0.5, \"subdevices\": [[\"uid\": \"A \\\"B\\\"\"], "
                                       "[:]], \"taps\": []]) failed: '-50'"});

    // A description the interface cannot take reaches it as none, which it refuses.
    log.clear();
    backend->clearFaults();
    // The Date gives no bridged description, so the backend is called with none and answers
    // kAudio_ParamError. One error line is still logged.
    error = thrownBy([] { AudioAggregateDevice::create({{"when", foundation::Date()}}); });
    EXPECT_EQ(error->code(), kAudio_ParamError);
    EXPECT_EQ(lines(Level::error).size(), 1U);
}

// The flags accept a number, where any nonzero value such as 2.5 counts as true, or a boolean. A
// string such as "yes" for stacked, or a missing key, makes the read throw.
TEST_F(AggregateDevices, IsPrivateAndIsStackedTakeANumberOrABooleanAndNothingElse) {
    setComposition({{"private", 0}, {"stacked", true}});
    EXPECT_FALSE(aggregate->isPrivate());
    EXPECT_TRUE(aggregate->isStacked());
    setComposition({{"private", 2.5}, {"stacked", "yes"}});
    EXPECT_TRUE(aggregate->isPrivate());

    // Missing or of another type: 'what' without a description, and no line.
    for (const auto &call : std::vector<std::function<void()>>{[&] { aggregate->isStacked(); },
                                                               [&] {
                                                                   setComposition({});
                                                                   aggregate->isPrivate();
                                                               }}) {
        const auto error = thrownBy(call);
        EXPECT_EQ(error->code(), kAudioHardwareUnspecifiedError);
        EXPECT_TRUE(error->userInfo().empty());
    }
    // Neither type failure writes a log line, unlike a failed property read.
    EXPECT_TRUE(log.entries().empty());

    // A composition that is no dictionary is a failed read.
    setString(kAggregate, PropertyAddress("acom"), "nope");
    // The failed read's description names the property, its scope and the object in hexadecimal,
    // and the logged status is shown as a four-character code.
    EXPECT_EQ(descriptionOf(thrownBy([&] { aggregate->isPrivate(); })),
              "The property 'acom' in scope global on audio object 0x40 could not be retrieved.");
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x40, ('acom', global, "
                                                            "main)) failed: 'what'"});
}

// The active list comes from 'agrp'. Zero IDs are skipped, and each ID is wrapped in the class its
// object has: a subdevice or a plain device.
TEST_F(AggregateDevices, SubdeviceListsAndUIDs) {
    virtualBackend->setArray(kAggregate, PropertyAddress("agrp"), std::span<const AudioObjectID>());
    EXPECT_TRUE(aggregate->activeSubdeviceList().empty());

    virtualBackend->addObject(0x60, kAudioDeviceClassID, kAudioSubDeviceClassID, kAggregate);
    virtualBackend->addObject(0x61, kAudioDeviceClassID, kAudioDeviceClassID, kAggregate);
    // The 0 in the middle is dropped, which leaves two entries.
    const AudioObjectID active[] = {0x60, 0, 0x61};
    virtualBackend->setArray(kAggregate, PropertyAddress("agrp"), std::span<const AudioObjectID>(active));
    const auto subdevices = aggregate->activeSubdeviceList();
    ASSERT_EQ(subdevices.size(), 2U);
    EXPECT_EQ(std::type_index(typeid(*subdevices[0])), std::type_index(typeid(AudioSubdevice)));
    EXPECT_EQ(std::type_index(typeid(*subdevices[1])), std::type_index(typeid(AudioDevice)));

    // 'grup' holds the UIDs of all subdevices as CF strings, and 'tap#' holds the tap list in the
    // same form.
    virtualBackend->setCFValue(kAggregate, PropertyAddress("grup"),
                               corefoundation::bridge(std::vector<std::string>{"A", "B"}).get());
    EXPECT_EQ(aggregate->fullSubdeviceList(), (std::vector<std::string>{"A", "B"}));
    virtualBackend->setCFValue(kAggregate, PropertyAddress("tap#"),
                               corefoundation::bridge(std::vector<std::string>{}).get());
    EXPECT_TRUE(aggregate->tapList().empty());

    // 'amst' holds the main subdevice's UID, which masterSubdevice returns as well. hasSelector
    // reports what the backend has: the main-subdevice selector is set, and the clock device
    // selector is not.
    setString(kAggregate, PropertyAddress("amst"), "A");
    EXPECT_EQ(aggregate->mainSubdevice(), "A");
    EXPECT_EQ(aggregate->masterSubdevice(), aggregate->mainSubdevice());
    EXPECT_TRUE(aggregate->hasSelector(AudioAggregateDevice::Selector::masterSubDevice));
    EXPECT_FALSE(aggregate->hasSelector(AudioAggregateDevice::Selector::clockDevice));

    // An array holding something other than strings is a failed read.
    const auto string = corefoundation::bridge("A");
    const auto number =
        corefoundation::CFReference<CFNumberRef>::adopt(new corefoundation::NumberObject(std::int64_t{1}));
    const CFTypeRef mixed[] = {string.get(), number.get()};
    const auto array = corefoundation::CFReference<CFArrayRef>::adopt(CFArrayCreate(mixed, 2));
    virtualBackend->setCFValue(kAggregate, PropertyAddress("grup"), array.get());
    EXPECT_EQ(thrownBy([&] { aggregate->fullSubdeviceList(); })->code(), kAudioHardwareUnspecifiedError);
}

// Reading the clock device yields a zeroed reference, a null string, which must come back as an
// empty UID. Writing must pass a CFStringRef by pointer, which the setter reads back as text.
TEST_F(AggregateDevices, TheClockDeviceIsAUIDWrittenAsAStringReferenceAndNoneReadsEmpty) {
    hal::VirtualBackend::Accessors clock;
    std::string written;
    // The getter fills the whole buffer with zeros, which stands for no string reference.
    clock.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *size) {
        std::memset(data.data(), 0, data.size());
        *size = static_cast<UInt32>(data.size());
        return kAudioHardwareNoError;
    };
    clock.set = [&](std::span<const std::byte>, std::span<const std::byte> data) {
        CFStringRef string = nullptr;
        // Anything other than a pointer-sized value is refused, so only a write of the string
        // reference succeeds.
        if (data.size() != sizeof string)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&string, data.data(), sizeof string);
        written = corefoundation::toString(string);
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kAggregate, PropertyAddress("apcd"), clock);
    EXPECT_EQ(aggregate->aggregateClockDevice(), "");
    aggregate->setAggregateClockDevice("Clock-UID");
    EXPECT_EQ(written, "Clock-UID");
    // Neither the read of no string nor the write logs anything.
    EXPECT_TRUE(log.entries().empty());
}

// Two listeners are registered. A failed destroy leaves both in place, a successful one removes
// both with no error, and releasing the wrapper afterwards removes nothing more.
TEST_F(AggregateDevices, AFailedDestructionKeepsTheListenersAndASuccessfulOneRemovesThemAll) {
    aggregate->whenSelectorChanges(AudioAggregateDevice::Selector::activeSubDeviceList, PropertyScope::global,
                                   PropertyElement::main, nullptr, [](const auto &) {});
    aggregate->whenSelectorChanges(AudioClockDevice::Selector::nominalSampleRate, nullptr, [](const auto &) {});
    backend->failWith(Function::destroyAggregateDevice, kAggregate, kAudioHardwareIllegalOperationError,
                      hal::InstrumentedBackend::Times::once);
    const auto error = thrownBy([&] { AudioAggregateDevice::destroy(*aggregate); });
    EXPECT_EQ(error->code(), kAudioHardwareIllegalOperationError);
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioHardwareDestroyAggregateDevice (0x40) failed: 'nope'"});
    EXPECT_TRUE(backend->calls(Function::removePropertyListener).empty());

    AudioAggregateDevice::destroy(*aggregate);
    const auto removals = backend->calls(Function::removePropertyListener);
    ASSERT_EQ(removals.size(), 2U);
    for (const auto &removal : removals)
        EXPECT_EQ(removal.status, kAudioHardwareNoError);
    aggregate.reset();
    // Still two after the wrapper is released: no listener is removed a second time.
    EXPECT_EQ(backend->calls(Function::removePropertyListener).size(), 2U);
}

// Subdevices and subtaps share the drift properties. 'drft' switches compensation on and off as a
// UInt32, 'drfq' holds the quality, and 'xltc' holds extra latency, which the subtap keeps per
// scope.
TEST_F(AggregateDevices, SubdevicesAndSubtapsCompensateDrift) {
    constexpr AudioObjectID kSubdevice = 0x60, kSubtap = 0x61;
    virtualBackend->addObject(kSubdevice, kAudioDeviceClassID, kAudioSubDeviceClassID, kAggregate);
    virtualBackend->addObject(kSubtap, kAudioSubTapClassID, kAudioSubTapClassID, kAggregate);
    const AudioObjectID subtaps[] = {kSubtap};
    virtualBackend->setArray(kAggregate, PropertyAddress("atap"), std::span<const AudioObjectID>(subtaps));
    const auto subtap = aggregate->subTapList().at(0);
    const auto subdevice = std::dynamic_pointer_cast<AudioSubdevice>(AudioDevice::make(kSubdevice));
    ASSERT_TRUE(subdevice);

    for (AudioObjectID id : {kSubdevice, kSubtap}) {
        virtualBackend->setValue(id, PropertyAddress("drft"), UInt32{7}, Settable::yes);
        // The raw quality 0x40 is expected to read back as medium.
        virtualBackend->setValue(id, PropertyAddress("drfq"), UInt32{0x40}, Settable::yes);
    }
    virtualBackend->setValue(kSubdevice, PropertyAddress("xltc"), Float64{0.002});
    virtualBackend->setValue(kSubtap, PropertyAddress("xltc", "inpt"), Float64{0.001}, Settable::yes);
    EXPECT_TRUE(subdevice->driftCompensation());
    EXPECT_TRUE(subtap->driftCompensation());
    EXPECT_EQ(subdevice->driftCompensationQuality(), AudioSubdevice::DriftCompensationQuality::medium);
    EXPECT_EQ(subdevice->extraLatency(), 0.002);
    EXPECT_EQ(subtap->extraLatency(PropertyScope::input), 0.001);
    subtap->setExtraLatency(0.004, PropertyScope::input);
    EXPECT_EQ(subtap->extraLatency(PropertyScope::input), 0.004);

    subdevice->setDriftCompensation(true);
    subtap->setDriftCompensation(false);
    subdevice->setDriftCompensationQuality(AudioSubdevice::DriftCompensationQuality::max);
    // true is written as the UInt32 1 in little-endian bytes, and false as four zero bytes.
    EXPECT_EQ(callsTo(Function::setPropertyData, kSubdevice, FourCC("drft")).at(0).bytesIn,
              (std::vector<std::byte>{std::byte{1}, {}, {}, {}}));
    EXPECT_EQ(callsTo(Function::setPropertyData, kSubtap, FourCC("drft")).at(0).bytesIn, std::vector<std::byte>(4));
    // max stores the raw value 0x7F, which reads back from the settable backend.
    EXPECT_EQ(subdevice->driftCompensationQuality().rawValue, 0x7FU);
}

// With no version override, the known qualities describe themselves by name, and 16, which names
// no quality, shows in hexadecimal. With the OS version set to 12.6, even the named qualities show
// in hexadecimal.
TEST_F(AggregateDevices, QualitiesDescribeByNameFrom13OnAndInHexadecimalOtherwise) {
    using Quality = AudioSubdevice::DriftCompensationQuality;
    EXPECT_EQ(Quality(16).debugDescription(), "0x10");
    EXPECT_EQ(Quality(127).debugDescription(), "Maximum");
    EXPECT_EQ(Quality::min.debugDescription(), "Minimum");
    EXPECT_EQ(Quality::low.debugDescription(), "Low");
    // TearDown removes this override.
    foundation::ProcessInfo::processInfo().setOperatingSystemVersion(foundation::OperatingSystemVersion{12, 6, 0});
    EXPECT_EQ(Quality::max.debugDescription(), "0x7f");
    EXPECT_EQ(Quality::min.debugDescription(), "0x0");
}

} // namespace
