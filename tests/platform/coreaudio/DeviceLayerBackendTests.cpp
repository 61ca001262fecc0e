/*
 * Tests the default HAL backend, which answers the AudioObject calls from the shared
 * AudioDeviceRegistry. The system object lists the registry's devices and defaults, each
 * VirtualOutputDevice answers as a device with one output stream, and volume and mute live on the
 * device's control elements. Small helpers wrap the C calls into reads, array reads, writes and
 * settable checks. The fixture installs the default backend before and after each test and removes
 * the devices it added. listen and takeReports collect change notifications delivered on the
 * fixture's own queue.
 */
#include "platform/coreaudio/hal/DeviceLayerBackend.h"

#include "platform/corefoundation/CFBridging.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/coreaudio/hal/Backend.h"
#include "platform/coreaudio/hal/VolumeCurve.h"
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Where the standard algorithms find it for the interface's structure.
static bool operator==(const AudioObjectPropertyAddress &a, const AudioObjectPropertyAddress &b) {
    // Compares all three fields exactly, so a wildcard in one address equals only the same
    // wildcard in the other.
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

namespace {

using coreaudio::AudioDeviceRegistry;
using coreaudio::VirtualOutputDevice;

// Global scope and the main element by default, where most device-wide properties live.
constexpr AudioObjectPropertyAddress at(AudioObjectPropertySelector selector,
                                        AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                        AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
    return {selector, scope, element};
}

constexpr AudioObjectPropertyAddress output(AudioObjectPropertySelector selector, AudioObjectPropertyElement element) {
    return {selector, kAudioObjectPropertyScopeOutput, element};
}

// A value read whole, or the status of the read.
template <typename T>
struct Read {
    OSStatus status;
    // Zero-initialised, so a failed read leaves 0 and a check on value alone sees 0.
    T value{};
};

template <typename T>
Read<T> get(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    Read<T> read{};
    // Offers exactly sizeof(T) bytes and, on success, requires the same count back, so a property
    // of another size fails the test even though the read worked.
    UInt32 size = sizeof(T);
    read.status = AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &size, &read.value);
    if (read.status == kAudioHardwareNoError) {
        EXPECT_EQ(size, sizeof(T));
    }
    return read;
}

// The elements of an array property, asked by size and then read; none when either call fails.
template <typename T>
std::optional<std::vector<T>> array(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(objectID, &address, 0, nullptr, &size) != kAudioHardwareNoError)
        return std::nullopt;
    // Bytes that do not fill a whole T are dropped by the division.
    std::vector<T> elements(size / sizeof(T));
    if (AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &size, elements.data()) != kAudioHardwareNoError)
        return std::nullopt;
    // The second call may write fewer bytes than the first reported, and only what it wrote is
    // kept.
    elements.resize(size / sizeof(T));
    return elements;
}

template <typename T>
OSStatus set(AudioObjectID objectID, const AudioObjectPropertyAddress &address, T value) {
    // The size passed is that of the argument's own type, so passing a Float64 where a Float32 is
    // expected exercises the size check.
    return AudioObjectSetPropertyData(objectID, &address, 0, nullptr, sizeof value, &value);
}

bool settable(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    // A failing call fails the test and reads as not settable.
    Boolean settable = false;
    EXPECT_EQ(AudioObjectIsPropertySettable(objectID, &address, &settable), kAudioHardwareNoError);
    return settable;
}

// The status of a string read, and the string when there is one.
std::pair<OSStatus, std::string> readString(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                            UInt32 room = sizeof(CFStringRef)) {
    // room defaults to the size of one reference; a smaller room shows the size check.
    CFTypeRef value = nullptr;
    const OSStatus status = AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &room, &value);
    if (status != kAudioHardwareNoError)
        return {status, ""};
    EXPECT_EQ(room, sizeof value);
    // The reference is the caller's: this owner releases it once, and LeakSanitizer sees it freed.
    const auto string = corefoundation::CFReference<CFTypeRef>::adopt(value);
    // A count of 1 means the returned string is held by the caller alone.
    EXPECT_EQ(CFGetRetainCount(string.get()), 1);
    // dynamicCast gives null for a value that is not a string, and that case is reported with a
    // marker text.
    const CFStringRef text = corefoundation::dynamicCast<CFStringRef>(string.get());
    return {status, text != nullptr ? corefoundation::toString(text) : "(not a string)"};
}

// The default backend over the shared registry, with virtual devices added for the test and removed after.
class DeviceLayerBackend : public ::testing::Test {
protected:
    void SetUp() override { hal::setBackend(nullptr); }
    void TearDown() override {
        // Removing the devices returns the shared registry to the devices it held before the test.
        for (const AudioObjectID id : added_)
            AudioDeviceRegistry::shared().removeDevice(id);
        // Installing the backend again drops every listener registration, including those from
        // listen, whose blocks capture this fixture.
        hal::setBackend(nullptr);
    }

    std::shared_ptr<VirtualOutputDevice> add(VirtualOutputDevice::Configuration configuration = {}) {
        auto device = VirtualOutputDevice::make(std::move(configuration));
        AudioDeviceRegistry::shared().addDevice(device);
        // Remembered so TearDown can remove it.
        added_.push_back(device->objectID());
        return device;
    }

    // Records the changes reported for the object at the address, on the test's queue.
    void listen(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
        const auto listener = std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>(
            [this, objectID](UInt32 count, const AudioObjectPropertyAddress *addresses) {
                // Listeners run on queue_ while the test thread reads reports_, so both sides take
                // the mutex.
                std::lock_guard lock(mutex_);
                reports_.push_back({objectID, {addresses, addresses + count}});
            });
        ASSERT_EQ(AudioObjectAddPropertyListenerBlock(objectID, &address, queue_, listener), kAudioHardwareNoError);
    }

    struct Report {
        AudioObjectID objectID;
        std::vector<AudioObjectPropertyAddress> addresses;
        bool operator==(const Report &other) const {
            return objectID == other.objectID && addresses == other.addresses;
        }
    };

    // The reports so far, once the queue has run what was sent to it; cleared.
    std::vector<Report> takeReports() {
        // The empty block gives a point to wait on; the reports are taken only after it has run.
        queue_->sync([] {});
        std::lock_guard lock(mutex_);
        // Leaves reports_ empty for the next take.
        return std::exchange(reports_, {});
    }

private:
    std::vector<AudioObjectID> added_;
    std::shared_ptr<dispatch::DispatchQueue> queue_ = dispatch::DispatchQueue::create("org.lyrafon.tests.hal");
    std::mutex mutex_;
    std::vector<Report> reports_;
};

TEST_F(DeviceLayerBackend, TheSystemObjectListsTheLayersDevicesAndTheDefault) {
    // The shared registry may already hold devices, so the expected list is built on what was
    // there before.
    const auto before = array<AudioObjectID>(kAudioObjectSystemObject, at(kAudioHardwarePropertyDevices));
    ASSERT_TRUE(before);
    const auto first = add({.name = "First", .uid = "org.lyrafon.tests.first"});
    const auto second = add({.name = "Second", .uid = "org.lyrafon.tests.second"});

    auto expected = *before;
    // New devices follow the earlier ones in the order they were added.
    expected.push_back(first->objectID());
    expected.push_back(second->objectID());
    EXPECT_EQ(array<AudioObjectID>(kAudioObjectSystemObject, at(kAudioHardwarePropertyDevices)), expected);

    ASSERT_EQ(AudioDeviceRegistry::shared().setDefaultOutputDevice(second->objectID()), noErr);
    // The default output and the default system output both follow the registry's single default.
    for (const auto selector :
         {kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyDefaultSystemOutputDevice})
        EXPECT_EQ(get<AudioObjectID>(kAudioObjectSystemObject, at(selector)).value, second->objectID());
    const auto input = get<AudioObjectID>(kAudioObjectSystemObject, at(kAudioHardwarePropertyDefaultInputDevice));
    // No input device exists here, so the read succeeds and gives the unknown object rather than
    // an error.
    EXPECT_EQ(input.status, kAudioHardwareNoError);
    EXPECT_EQ(input.value, kAudioObjectUnknown);

    // UIDs to ids, through a CFString qualifier.
    const auto translate = [](std::string_view uid) {
        // The qualifier is the CFStringRef itself, sized as one reference. id starts at a non-zero
        // marker, so a call that leaves it alone fails both checks below.
        const auto string = corefoundation::bridge(uid);
        const CFStringRef reference = string.get();
        const auto address = at(kAudioHardwarePropertyTranslateUIDToDevice);
        AudioObjectID id = 0xdead;
        UInt32 size = sizeof id;
        EXPECT_EQ(
            AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, sizeof reference, &reference, &size, &id),
            kAudioHardwareNoError);
        return id;
    };
    EXPECT_EQ(translate("org.lyrafon.tests.first"), first->objectID());
    // An unknown UID is not an error; the answer is kAudioObjectUnknown.
    EXPECT_EQ(translate("org.lyrafon.tests.unknown"), kAudioObjectUnknown);

    // Everything else, and the system object at another scope, is unknown.
    for (const auto &address : {at(kAudioHardwarePropertyMixStereoToMono), at(kAudioObjectPropertyName),
                                at(kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeOutput)}) {
        EXPECT_FALSE(AudioObjectHasProperty(kAudioObjectSystemObject, &address));
        EXPECT_EQ(get<UInt32>(kAudioObjectSystemObject, address).status, kAudioHardwareUnknownPropertyError);
    }
    // The defaults change only through the registry, and the system object refuses a write.
    EXPECT_FALSE(settable(kAudioObjectSystemObject, at(kAudioHardwarePropertyDefaultOutputDevice)));
    EXPECT_EQ(set(kAudioObjectSystemObject, at(kAudioHardwarePropertyDefaultOutputDevice), first->objectID()),
              kAudioHardwareIllegalOperationError);
}

TEST_F(DeviceLayerBackend, ADeviceAnswersItsIdentityStreamsAndRates) {
    // The format gives rate 48000, 2 channels and layout tag 0, which names no layout.
    const auto device = add({.name = "Studio Monitors", .uid = "org.lyrafon.tests.monitors", .format = {48000, 2, 0}});
    const AudioObjectID id = device->objectID();
    EXPECT_EQ(get<AudioClassID>(id, at(kAudioObjectPropertyBaseClass)).value, kAudioDeviceClassID);
    EXPECT_EQ(get<AudioClassID>(id, at(kAudioObjectPropertyClass)).value, kAudioDeviceClassID);
    EXPECT_EQ(get<AudioObjectID>(id, at(kAudioObjectPropertyOwner)).value, kAudioObjectSystemObject);
    EXPECT_EQ(get<UInt32>(id, at(kAudioDevicePropertyDeviceIsAlive)).value, 1U);
    EXPECT_EQ(get<UInt32>(id, at(kAudioDeviceProcessorOverload)).value, 0U);
    // The name answers at output, global and wildcard scope alike.
    for (const auto scope :
         {kAudioObjectPropertyScopeOutput, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyScopeWildcard})
        EXPECT_EQ(readString(id, at(kAudioObjectPropertyName, scope)),
                  (std::pair<OSStatus, std::string>{kAudioHardwareNoError, "Studio Monitors"}));
    // Room for 4 bytes is less than one reference, so the read is refused on size.
    EXPECT_EQ(readString(id, at(kAudioObjectPropertyName), 4).first, kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(readString(id, at(kAudioDevicePropertyDeviceUID)).second, "org.lyrafon.tests.monitors");

    // Output: one interleaved buffer of its channels and one stream; input: nothing.
    const auto configuration =
        array<std::byte>(id, at(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput));
    ASSERT_TRUE(configuration);
    // One buffer takes 8 bytes of header and padding plus 16 for the AudioBuffer, 24 in all; it
    // gives the shape only, with no data or size.
    ASSERT_EQ(configuration->size(), AudioBufferListByteSize(1));
    const auto *list = reinterpret_cast<const AudioBufferList *>(configuration->data());
    EXPECT_EQ(list->mNumberBuffers, 1U);
    EXPECT_EQ(list->mBuffers[0].mNumberChannels, 2U);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 0U);
    EXPECT_EQ(list->mBuffers[0].mData, nullptr);
    const auto inputConfiguration =
        array<std::byte>(id, at(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput));
    ASSERT_TRUE(inputConfiguration);
    // The input scope answers with an empty list rather than an error.
    EXPECT_EQ(reinterpret_cast<const AudioBufferList *>(inputConfiguration->data())->mNumberBuffers, 0U);
    EXPECT_EQ(array<AudioObjectID>(id, at(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput)),
              std::vector{device->streamID()});
    EXPECT_EQ(array<AudioObjectID>(id, at(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput)),
              std::vector<AudioObjectID>{});

    EXPECT_EQ(get<Float64>(id, at(kAudioDevicePropertyNominalSampleRate)).value, 48000.0);
    const auto rates = array<AudioValueRange>(id, at(kAudioDevicePropertyAvailableNominalSampleRates));
    ASSERT_TRUE(rates);
    // The default configuration offers four rates, each a range whose minimum equals its maximum;
    // the last one is 96000.
    ASSERT_EQ(rates->size(), 4U);
    EXPECT_EQ((*rates)[3].mMinimum, 96000.0);
    EXPECT_EQ((*rates)[3].mMaximum, 96000.0);

    // A device that offers several rates takes one (here at once); one that offers a single rate does not.
    EXPECT_TRUE(settable(id, at(kAudioDevicePropertyNominalSampleRate)));
    // 88200 is among the rates offered, so the rate has changed by the time the call returns.
    EXPECT_EQ(set(id, at(kAudioDevicePropertyNominalSampleRate), Float64(88200)), kAudioHardwareNoError);
    EXPECT_EQ(get<Float64>(id, at(kAudioDevicePropertyNominalSampleRate)).value, 88200.0);
    // 12345 is not among the rates offered.
    EXPECT_EQ(set(id, at(kAudioDevicePropertyNominalSampleRate), Float64(12345)), kAudioDeviceUnsupportedFormatError);
    // A Float32 is 4 bytes where the rate takes 8.
    EXPECT_EQ(set(id, at(kAudioDevicePropertyNominalSampleRate), Float32(44100)), kAudioHardwareBadPropertySizeError);
    // With only one rate on offer, the rate is not settable, and writing even that same rate is
    // refused.
    const auto fixed = add({.availableRates = {44100}});
    EXPECT_FALSE(settable(fixed->objectID(), at(kAudioDevicePropertyNominalSampleRate)));
    EXPECT_EQ(set(fixed->objectID(), at(kAudioDevicePropertyNominalSampleRate), Float64(44100)),
              kAudioHardwareIllegalOperationError);

    // What the issue leaves out is unknown; what it serves but does not let set answers 'nope'.
    for (const auto &address :
         {at(kAudioDevicePropertyLatency), at(kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeOutput),
          at(kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 1),
          at(kAudioDevicePropertyDataSources, kAudioObjectPropertyScopeOutput),
          output(kAudioDevicePropertyVolumeScalar, 0), output(kAudioDevicePropertyMute, 0)}) {
        EXPECT_FALSE(AudioObjectHasProperty(id, &address));
        EXPECT_EQ(get<UInt32>(id, address).status, kAudioHardwareUnknownPropertyError);
    }
    // Properties that are served but read-only answer kAudioHardwareIllegalOperationError to a
    // write.
    EXPECT_FALSE(settable(id, at(kAudioObjectPropertyName)));
    EXPECT_EQ(set(id, at(kAudioDevicePropertyDeviceIsAlive), UInt32(0)), kAudioHardwareIllegalOperationError);
    // Starting the device through this interface is unsupported.
    EXPECT_EQ(AudioDeviceStart(id, nullptr), kAudioHardwareUnsupportedOperationError);
}

TEST_F(DeviceLayerBackend, PreferredStereoChannelsAreTheLayoutsLeftAndRight) {
    struct Case {
        UInt32 channels;
        AudioChannelLayoutTag layout;
        std::optional<std::vector<UInt32>> expected;
        std::vector<AudioChannelLabel> labels = {};
    };
    // Expected values are the 1-based channel numbers of the layout's left channel, then its
    // right.
    constexpr AudioChannelLayoutTag described = kAudioChannelLayoutTag_UseChannelDescriptions;
    const Case cases[] = {
        {2, kAudioChannelLayoutTag_Stereo, std::vector<UInt32>{1, 2}},
        {2, 0, std::vector<UInt32>{1, 2}}, // a stereo device naming no layout is left then right
        {3, kAudioChannelLayoutTag_MPEG_3_0_B, std::vector<UInt32>{2, 3}}, // C L R
        {6, kAudioChannelLayoutTag_MPEG_5_1_D, std::vector<UInt32>{2, 3}}, // C L R Ls Rs LFE
        {1, kAudioChannelLayoutTag_Mono, std::nullopt},
        {1, 0, std::nullopt},
        {4, 0, std::nullopt},
        // A layout told channel by channel, as a sound server's channel map is.
        {2, described, std::vector<UInt32>{2, 1}, {kAudioChannelLabel_Right, kAudioChannelLabel_Left}},
        {3, described, std::nullopt, {kAudioChannelLabel_Left, kAudioChannelLabel_Center, kAudioChannelLabel_Unknown}},
    };
    // Each case adds its own device to the shared registry, and TearDown removes them all.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, layout " << c.layout);
        const auto device = add({.format = {44100, c.channels, c.layout, c.labels}});
        const auto address = at(kAudioDevicePropertyPreferredChannelsForStereo, kAudioObjectPropertyScopeOutput);
        // The property exists exactly when a left and right pair is found, so it is absent for
        // mono or for four channels naming no layout.
        EXPECT_EQ(AudioObjectHasProperty(device->objectID(), &address), c.expected.has_value());
        // For C L R the left is channel 2 and the right channel 3, so 5.1 laid out in that order
        // also gives {2, 3}.
        EXPECT_EQ(array<UInt32>(device->objectID(), address), c.expected);
    }
}

TEST_F(DeviceLayerBackend, VolumeAndMuteLiveOnTheDevicesElements) {
    // Controls on elements 1 and 2 only, so element 0, element 3 and the input scope have none.
    const auto device = add({.controlElements = {1, 2}});
    const AudioObjectID id = device->objectID();
    for (const AudioObjectPropertyElement element : {1U, 2U}) {
        for (const auto selector : {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyVolumeDecibels,
                                    kAudioDevicePropertyVolumeRangeDecibels, kAudioDevicePropertyVolumeScalarToDecibels,
                                    kAudioDevicePropertyVolumeDecibelsToScalar, kAudioDevicePropertyMute}) {
            const auto address = output(selector, element);
            EXPECT_TRUE(AudioObjectHasProperty(id, &address));
        }
        // A new device starts at full volume and unmuted.
        EXPECT_EQ(get<Float32>(id, output(kAudioDevicePropertyVolumeScalar, element)).value, 1.0f);
        EXPECT_EQ(get<UInt32>(id, output(kAudioDevicePropertyMute, element)).value, 0U);
    }
    for (const auto &address : {output(kAudioDevicePropertyVolumeScalar, 0), output(kAudioDevicePropertyMute, 3),
                                at(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 1)})
        EXPECT_FALSE(AudioObjectHasProperty(id, &address));
    for (const auto selector :
         {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyVolumeDecibels, kAudioDevicePropertyMute})
        EXPECT_TRUE(settable(id, output(selector, 1)));
    // The dB range is fixed by the curve and is read-only.
    EXPECT_FALSE(settable(id, output(kAudioDevicePropertyVolumeRangeDecibels, 1)));

    // Scalars are taken within 0...1; NaN is refused.
    struct Case {
        Float32 written;
        Float32 read;
        Float32 db;
    };
    // 0.5 gives 60 × log10(0.5) ≈ −18.0618 dB, and 1.5 and −0.25 are clamped to 1 and 0. 0.001 is
    // kept as written, though its dB, −180 by the formula, floors at −96.
    for (const Case c : {Case{0.5f, 0.5f, -18.0618f}, Case{1.5f, 1.0f, 0.0f}, Case{-0.25f, 0.0f, -96.0f},
                         Case{0.001f, 0.001f, -96.0f}}) {
        SCOPED_TRACE(c.written);
        ASSERT_EQ(set(id, output(kAudioDevicePropertyVolumeScalar, 2), c.written), kAudioHardwareNoError);
        EXPECT_EQ(get<Float32>(id, output(kAudioDevicePropertyVolumeScalar, 2)).value, c.read);
        EXPECT_NEAR(get<Float32>(id, output(kAudioDevicePropertyVolumeDecibels, 2)).value, c.db, 1e-3);
    }
    // NaN is refused in either unit.
    EXPECT_EQ(set(id, output(kAudioDevicePropertyVolumeScalar, 2), NAN), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(set(id, output(kAudioDevicePropertyVolumeDecibels, 2), NAN), kAudioHardwareIllegalOperationError);
    // A Float64 is 8 bytes where the volume takes 4.
    EXPECT_EQ(set(id, output(kAudioDevicePropertyVolumeScalar, 2), Float64(0.5)), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(get<Float32>(id, output(kAudioDevicePropertyVolumeScalar, 1)).value, 1.0f); // the other channel

    // dB writes on the same curve; at or below -96 dB is silence.
    ASSERT_EQ(set(id, output(kAudioDevicePropertyVolumeDecibels, 1), Float32(-30)), kAudioHardwareNoError);
    // −30 dB is 10^(−30/60) = 10^−0.5 ≈ 0.3162.
    EXPECT_NEAR(get<Float32>(id, output(kAudioDevicePropertyVolumeScalar, 1)).value, std::pow(10.0f, -0.5f), 1e-6);
    // −96 dB is the floor and gives exactly 0, not 10^(−96/60).
    ASSERT_EQ(set(id, output(kAudioDevicePropertyVolumeDecibels, 1), Float32(-96)), kAudioHardwareNoError);
    EXPECT_EQ(get<Float32>(id, output(kAudioDevicePropertyVolumeScalar, 1)).value, 0.0f);
    const auto range = get<AudioValueRange>(id, output(kAudioDevicePropertyVolumeRangeDecibels, 1)).value;
    EXPECT_EQ(range.mMinimum, -96.0);
    EXPECT_EQ(range.mMaximum, 0.0);

    // The conversions apply the curve to the caller's value in place.
    const auto convert = [&](AudioObjectPropertySelector selector, Float32 value) {
        const auto address = output(selector, 1);
        UInt32 size = sizeof value;
        // The value is both input and output: the call overwrites it with the converted value.
        const OSStatus status = AudioObjectGetPropertyData(id, &address, 0, nullptr, &size, &value);
        return status == kAudioHardwareNoError ? std::optional(value) : std::nullopt;
    };
    EXPECT_NEAR(*convert(kAudioDevicePropertyVolumeScalarToDecibels, 0.5f), -18.0618f, 1e-3);
    // Converting back returns the scalar to within 1e−5.
    EXPECT_NEAR(*convert(kAudioDevicePropertyVolumeDecibelsToScalar, -18.0618f), 0.5f, 1e-5);
    // NaN fails the conversion, which gives nullopt.
    EXPECT_EQ(convert(kAudioDevicePropertyVolumeDecibelsToScalar, NAN), std::nullopt);

    // A mute value of 2 reads back as 1, and element 2 is unaffected.
    ASSERT_EQ(set(id, output(kAudioDevicePropertyMute, 1), UInt32(2)), kAudioHardwareNoError);
    EXPECT_EQ(get<UInt32>(id, output(kAudioDevicePropertyMute, 1)).value, 1U);
    EXPECT_EQ(get<UInt32>(id, output(kAudioDevicePropertyMute, 2)).value, 0U);
}

TEST_F(DeviceLayerBackend, TheCurveIsSixtyTimesTheLogOfTheScalarFromMinus96To0) {
    struct Case {
        Float32 scalar;
        Float32 db;
    };
    // 0.1 gives 60 × (−1) = −60, and 0.0251189 ≈ 10^−1.6 is where the curve meets −96. Below that
    // point (0.02, 0) the dB stays at −96, and 2 is clamped to 0 dB.
    for (const Case c : {Case{1, 0}, Case{0.5f, -18.0618f}, Case{0.1f, -60}, Case{0.0251189f, -96}, Case{0.02f, -96},
                         Case{0, -96}, Case{2, 0}}) {
        SCOPED_TRACE(c.scalar);
        EXPECT_NEAR(hal::VolumeScalarToDb(c.scalar), c.db, 1e-3);
    }
    for (const Case c :
         {Case{1, 0}, Case{1, 6}, Case{0.1f, -60}, Case{0.0251189f, -95.9999f}, Case{0, -96}, Case{0, -200}}) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(hal::VolumeDbToScalar(c.db), c.scalar, 1e-6);
    }
}

TEST_F(DeviceLayerBackend, TheStreamCarriesTheDevicesFormatAsInterleavedFloat) {
    // Two rates are on offer, so two ranged formats are expected below.
    const auto device = add({.format = {48000, 2, 0}, .availableRates = {44100, 48000}});
    const AudioObjectID stream = device->streamID();
    EXPECT_EQ(get<AudioClassID>(stream, at(kAudioObjectPropertyBaseClass)).value, kAudioStreamClassID);
    EXPECT_EQ(get<AudioClassID>(stream, at(kAudioObjectPropertyClass)).value, kAudioStreamClassID);
    EXPECT_EQ(get<AudioObjectID>(stream, at(kAudioObjectPropertyOwner)).value, device->objectID());
    const std::pair<AudioObjectPropertySelector, UInt32> fixed[] = {{kAudioStreamPropertyDirection, 0},
                                                                    {kAudioStreamPropertyIsActive, 1},
                                                                    {kAudioStreamPropertyStartingChannel, 1},
                                                                    {kAudioStreamPropertyTerminalType, 0}};
    // Direction 0 is output, and the stream's channels start at channel 1.
    for (const auto &[selector, value] : fixed)
        EXPECT_EQ(get<UInt32>(stream, at(selector)).value, value);

    for (const auto selector : {kAudioStreamPropertyVirtualFormat, kAudioStreamPropertyPhysicalFormat}) {
        const auto format = get<AudioStreamBasicDescription>(stream, at(selector));
        ASSERT_EQ(format.status, kAudioHardwareNoError);
        EXPECT_EQ(format.value.mSampleRate, 48000.0);
        EXPECT_EQ(format.value.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(format.value.mFormatFlags, kAudioFormatFlagsNativeFloatPacked);
        // Two interleaved channels of 32-bit float take 2 × 4 = 8 bytes per frame.
        EXPECT_EQ(format.value.mBytesPerFrame, 8U);
        EXPECT_EQ(format.value.mChannelsPerFrame, 2U);
        EXPECT_EQ(format.value.mBitsPerChannel, 32U);
        // The formats follow the device's rate and cannot be written through the stream.
        EXPECT_FALSE(settable(stream, at(selector)));
    }
    for (const auto selector :
         {kAudioStreamPropertyAvailableVirtualFormats, kAudioStreamPropertyAvailablePhysicalFormats}) {
        const auto formats = array<AudioStreamRangedDescription>(stream, at(selector));
        ASSERT_TRUE(formats);
        ASSERT_EQ(formats->size(), 2U);
        // One ranged description per offered rate, in order, each with its rate at both ends of
        // the range.
        EXPECT_EQ((*formats)[0].mFormat.mSampleRate, 44100.0);
        EXPECT_EQ((*formats)[0].mSampleRateRange.mMinimum, 44100.0);
        EXPECT_EQ((*formats)[1].mSampleRateRange.mMaximum, 48000.0);
        EXPECT_EQ((*formats)[1].mFormat.mChannelsPerFrame, 2U);
    }
    const auto name = at(kAudioObjectPropertyName);
    // Streams answer no name.
    EXPECT_FALSE(AudioObjectHasProperty(stream, &name));
}

TEST_F(DeviceLayerBackend, ChangesOfTheLayerAreReportedAsTheAddressesThatChanged) {
    const auto device = add({.controlElements = {0, 1, 2}});
    const AudioObjectID id = device->objectID();
    const AudioObjectID stream = device->streamID();
    const auto wildcard = at(kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                             kAudioObjectPropertyElementWildcard);
    // Full wildcards on all three objects catch every report, so the expected lists below show
    // each report exactly.
    listen(kAudioObjectSystemObject, wildcard);
    listen(id, wildcard);
    listen(stream, wildcard);

    const auto other = add();
    // Adding a device reports the device list, and setting the default reports both default
    // addresses in one call.
    ASSERT_EQ(AudioDeviceRegistry::shared().setDefaultOutputDevice(other->objectID()), noErr);
    EXPECT_EQ(
        takeReports(),
        (std::vector<Report>{
            {kAudioObjectSystemObject, {at(kAudioHardwarePropertyDevices)}},
            {kAudioObjectSystemObject,
             {at(kAudioHardwarePropertyDefaultOutputDevice), at(kAudioHardwarePropertyDefaultSystemOutputDevice)}},
        }));

    // A rate change reaches the device and its stream as separate reports, with the device first.
    device->setSampleRate(96000);
    EXPECT_EQ(
        takeReports(),
        (std::vector<Report>{
            {id, {at(kAudioDevicePropertyNominalSampleRate), at(kAudioDevicePropertyAvailableNominalSampleRates)}},
            {stream,
             {at(kAudioStreamPropertyVirtualFormat), at(kAudioStreamPropertyPhysicalFormat),
              at(kAudioStreamPropertyAvailableVirtualFormats), at(kAudioStreamPropertyAvailablePhysicalFormats)}},
        }));

    // Only values that changed are reported.
    ASSERT_EQ(set(id, output(kAudioDevicePropertyVolumeScalar, 2), Float32(0.25)), kAudioHardwareNoError);
    // Writing the same volume again changes nothing and adds no report; the write before it
    // reports scalar and dB together.
    ASSERT_EQ(set(id, output(kAudioDevicePropertyVolumeScalar, 2), Float32(0.25)), kAudioHardwareNoError);
    ASSERT_EQ(device->setMute(0, true), noErr);
    device->raiseOverload();
    device->raiseConfigurationChange();
    EXPECT_EQ(takeReports(),
              (std::vector<Report>{
                  {id, {output(kAudioDevicePropertyVolumeScalar, 2), output(kAudioDevicePropertyVolumeDecibels, 2)}},
                  {id, {output(kAudioDevicePropertyMute, 0)}},
                  {id, {at(kAudioDeviceProcessorOverload)}},
              }));

    // A listener for one element hears that element only.
    const auto element1 = output(kAudioDevicePropertyVolumeScalar, 1);
    // The element-1 registration sits beside the wildcard one.
    listen(id, element1);
    ASSERT_EQ(device->setVolume(2, 0.5f), noErr);
    ASSERT_EQ(device->setVolume(1, 0.5f), noErr);
    const auto reports = takeReports();
    // Element 2 reaches the wildcard only, while element 1 reaches both, which makes three
    // reports. The last comes from the element-1 registration and holds only the scalar address,
    // not the dB at the same element.
    ASSERT_EQ(reports.size(), 3U);
    EXPECT_EQ(reports.back(), (Report{id, {element1}}));

    // A removed device: its removal is reported, and its ids name nothing from then on.
    ASSERT_TRUE(AudioDeviceRegistry::shared().removeDevice(id));
    // DeviceIsAlive on the device is reported before the device list on the system object.
    EXPECT_EQ(takeReports(), (std::vector<Report>{
                                 {id, {at(kAudioDevicePropertyDeviceIsAlive)}},
                                 {kAudioObjectSystemObject, {at(kAudioHardwarePropertyDevices)}},
                             }));
    for (const AudioObjectID gone : {id, stream}) {
        EXPECT_EQ(get<UInt32>(gone, at(kAudioObjectPropertyClass)).status, kAudioHardwareBadObjectError);
        const auto address = at(kAudioObjectPropertyClass);
        EXPECT_FALSE(AudioObjectHasProperty(gone, &address));
        const auto listener = std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>(
            [](UInt32, auto) {});
        // New registrations on the removed ids are refused as well.
        EXPECT_EQ(AudioObjectAddPropertyListenerBlock(gone, &address, nullptr, listener), kAudioHardwareBadObjectError);
    }
}

} // namespace
