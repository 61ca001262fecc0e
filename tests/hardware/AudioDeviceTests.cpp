/*
 * Exercises AudioDevice and its aggregate subclass against a virtual HAL backend. Each test seeds
 * properties or per-function results, calls the device wrapper, then checks three things: the
 * value returned, the calls recorded in the backend journal, and the lines written to the log.
 * Failures are injected with failWith or setDeviceResult. The tests then check both the thrown
 * error (its description or code) and the single error line logged for it. The Devices fixture
 * adds an aggregate object at 0x50 beside the fixture's device 0x4f and has helpers to set the
 * system device list and the nominal rate ranges.
 */
#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioDevice.h"
#include "tests/hardware/VirtualHAL.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <typeindex>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

// Status used for every injected failure in this file; the expected log lines render it as 'nope'.
constexpr OSStatus kNope = kAudioHardwareIllegalOperationError;

// Starts from a zeroed stamp and sets only three fields, so the byte-wise comparison in sameStamp
// never sees stray values in the other fields.
AudioTimeStamp stamp(Float64 sampleTime, UInt64 hostTime, UInt32 flags) {
    AudioTimeStamp time{};
    time.mSampleTime = sampleTime;
    time.mHostTime = hostTime;
    time.mFlags = flags;
    return time;
}

// Turns a recorded call's input bytes back into a stamp. A size mismatch is reported, but the copy
// is clamped to the smaller size, so a short buffer is never read past its end.
AudioTimeStamp stampOf(const std::vector<std::byte> &bytes) {
    AudioTimeStamp time{};
    EXPECT_EQ(bytes.size(), sizeof time);
    std::memcpy(&time, bytes.data(), std::min(bytes.size(), sizeof time));
    return time;
}

// Compares every byte, reserved fields included, which is meaningful because every stamp here
// starts zero-initialised.
bool sameStamp(const AudioTimeStamp &a, const AudioTimeStamp &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Devices : public test_support::VirtualDeviceTest {
protected:
    static constexpr AudioObjectID kAggregate = 0x50;

    // Registered with base class device and class aggregate, so AudioDevice::make is expected to
    // return an AudioAggregateDevice for this id.
    void addAggregate() { virtualBackend->addObject(kAggregate, kAudioDeviceClassID, kAudioAggregateDeviceClassID); }
    void setDeviceList(const std::vector<AudioObjectID> &ids) {
        // The system object's 'dev#' array is what AudioDevice::devices() reads.
        virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("dev#"), std::span(ids));
    }
    void setRanges(const std::vector<AudioValueRange> &ranges) {
        // The 'nsr#' array of the fixture's device, read by availableNominalSampleRates.
        virtualBackend->setArray(kDevice, PropertyAddress("nsr#"), std::span(ranges));
    }
};

TEST_F(Devices, DescriptionsNameTheClassTheIdAndTheName) {
    setString(kDevice, PropertyAddress("lnam"), "Speakers");
    // The description is the class name, the hex id and the quoted 'lnam' value.
    EXPECT_EQ(device->debugDescription(), "<AudioDevice: 0x4f \"Speakers\">");
    addAggregate();
    setString(kAggregate, PropertyAddress("lnam"), "Agg");
    EXPECT_EQ(AudioDevice::make(kAggregate)->debugDescription(), "<AudioAggregateDevice: 0x50 \"Agg\">");
    EXPECT_TRUE(lines(Level::error).empty());

    // With the name property gone, the description still succeeds but drops the name; the failed
    // read is only logged, with status 'who?'.
    virtualBackend->removeProperty(kDevice, PropertyAddress("lnam"));
    EXPECT_EQ(device->debugDescription(), "<AudioDevice: 0x4f>");
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('lnam', global, main)) failed: 'who?'"});
}

TEST_F(Devices, SettingTheNominalRateLogsItBeforeTheWriteAlsoWhenTheWriteFails) {
    // Seeded as settable so the write reaches the backend and 96000 reads back.
    virtualBackend->setValue(kDevice, PropertyAddress("nsrt"), Float64{44100}, Settable::yes);
    device->setNominalSampleRate(96000);
    EXPECT_EQ(device->nominalSampleRate(), 96000);
    EXPECT_EQ(lines(Level::info), std::vector<std::string>{"Setting device 0x4f nominal sample rate to 96000.00 Hz"});

    log.clear();
    // With the write forced to fail, the info line is still logged first, then the failure line,
    // and the thrown error describes a property that could not be set.
    backend->failWith(Function::setPropertyData, kDevice, PropertyAddress("nsrt"), kNope);
    const auto error = thrownBy([&] { device->setNominalSampleRate(48000); });
    EXPECT_EQ(descriptionOf(error), "The property 'nsrt' in scope global on audio object 0x4f could not be set.");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].message, "Setting device 0x4f nominal sample rate to 48000.00 Hz");
    EXPECT_EQ(entries[1].message, "AudioObjectSetPropertyData (0x4f, ('nsrt', global, main)) failed: 'nope'");
}

TEST_F(Devices, StartStopAndTimeFailuresCarryTheStatusAloneAfterTheirLine) {
    // Pairs the backend function to fail with a wrapper call that reaches it and the one error
    // line expected.
    struct Case {
        Function function;
        std::function<void()> call;
        const char *line;
    };
    const AudioTimeStamp time = stamp(512, 1000, kAudioTimeStampSampleHostTimeValid);
    const Case cases[] = {
        {Function::deviceStart, [&] { device->start(); }, "AudioDeviceStart (0x4f) failed: 'nope'"},
        {Function::deviceStartAtTime, [&] { device->start(time, 0); }, "AudioDeviceStartAtTime (0x4f) failed: 'nope'"},
        {Function::deviceStop, [&] { device->stop(); }, "AudioDeviceStop (0x4f) failed: 'nope'"},
        {Function::deviceGetCurrentTime, [&] { device->currentTime(); },
         "AudioDeviceGetCurrentTime (0x4f) failed: 'nope'"},
        {Function::deviceGetCurrentTime, [&] { device->currentTime(kAudioTimeStampHostTimeValid); },
         "AudioDeviceGetCurrentTime (0x4f) failed: 'nope'"},
        {Function::deviceGetNearestStartTime, [&] { device->nearestStartTime(time, 0); },
         "AudioDeviceGetNearestStartTime (0x4f) failed: 'nope'"},
        {Function::deviceTranslateTime, [&] { device->translateTime(time, kAudioTimeStampHostTimeValid); },
         "AudioDeviceTranslateTime (0x4f) failed: 'nope'"},
    };
    // Each case clears the log and fails only its own function. It then expects an OSStatus-domain
    // error with code kNope, empty user info (unlike property failures, which carry a description)
    // and exactly one log line.
    for (const auto &c : cases) {
        log.clear();
        virtualBackend->setDeviceResult(c.function, kDevice, kNope);
        const auto error = thrownBy(c.call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), foundation::NSOSStatusErrorDomain);
        EXPECT_EQ(error->code(), kNope);
        EXPECT_TRUE(error->userInfo().empty()) << c.line;
        EXPECT_EQ(lines(Level::error), std::vector<std::string>{c.line});
        // Results set this way persist, so noErr is restored before the next case runs.
        virtualBackend->setDeviceResult(c.function, kDevice, kAudioHardwareNoError);
    }
}

TEST_F(Devices, StartAndStopPassTheIOProcAsGiven) {
    // A captureless lambda converts to the IOProc pointer type; it is never invoked, only compared
    // by address in the journal.
    const AudioDeviceIOProcID ioProc = [](AudioObjectID, const AudioTimeStamp *, const AudioBufferList *,
                                          const AudioTimeStamp *, AudioBufferList *, const AudioTimeStamp *,
                                          void *) -> OSStatus { return noErr; };
    device->start();
    device->start(ioProc);
    device->stop(ioProc);
    const auto starts = backend->calls(Function::deviceStart);
    ASSERT_EQ(starts.size(), 2U);
    // start() with no proc reaches the backend with a null proc id.
    EXPECT_EQ(starts[0].procID, nullptr);
    EXPECT_EQ(starts[1].procID, ioProc);
    EXPECT_EQ(backend->calls(Function::deviceStop).at(0).procID, ioProc);
}

TEST_F(Devices, TimeCallsHandBackWhatTheInterfaceWrote) {
    const AudioTimeStamp requested = stamp(100, 0, kAudioTimeStampSampleTimeValid);
    const AudioTimeStamp answered = stamp(4096, 77, kAudioTimeStampSampleHostTimeValid);
    // All four time functions answer with one stamp, so each wrapper's return value can be checked
    // against it.
    for (const Function function : {Function::deviceStartAtTime, Function::deviceGetCurrentTime,
                                    Function::deviceGetNearestStartTime, Function::deviceTranslateTime})
        virtualBackend->setDeviceResult(function, kDevice, kAudioHardwareNoError, answered);

    EXPECT_TRUE(sameStamp(device->currentTime(), answered));
    // currentTime() with no argument asks for flags 3, the sample-time-valid and host-time-valid
    // bits together.
    EXPECT_EQ(stampOf(backend->calls(Function::deviceGetCurrentTime).at(0).bytesIn).mFlags, 3U);
    EXPECT_TRUE(sameStamp(device->start(requested, 5), answered));
    const auto start = backend->calls(Function::deviceStartAtTime).at(0);
    // The requested stamp is sent unchanged and the flags argument 5 is passed through as given.
    EXPECT_TRUE(sameStamp(stampOf(start.bytesIn), requested));
    EXPECT_EQ(start.flags, 5U);
    EXPECT_TRUE(sameStamp(device->nearestStartTime(requested, 2), answered));
    EXPECT_EQ(backend->calls(Function::deviceGetNearestStartTime).at(0).flags, 2U);

    // The translation hands back the output stamp, which asks for the representations of the flags.
    EXPECT_TRUE(sameStamp(device->translateTime(requested, kAudioTimeStampHostTimeValid), answered));
    EXPECT_TRUE(sameStamp(stampOf(backend->calls(Function::deviceTranslateTime).at(0).bytesIn), requested));
    // A second answer with only host time 12 shows the result is the backend's output stamp, not a
    // merge: sample time comes back 0, not the requested 100.
    virtualBackend->setDeviceResult(Function::deviceTranslateTime, kDevice, kAudioHardwareNoError,
                                    stamp(0, 12, kAudioTimeStampHostTimeValid));
    const AudioTimeStamp translated = device->translateTime(requested, kAudioTimeStampHostTimeValid);
    EXPECT_EQ(translated.mHostTime, 12U);
    EXPECT_EQ(translated.mSampleTime, 0);
}

TEST_F(Devices, DirectionsFollowTheStreamConfigurationsAndTheirFailures) {
    // The input layout holds one entry and the output layout none, so only input counts as
    // supported.
    virtualBackend->setBytes(kDevice, PropertyAddress("slay", "inpt"), test_support::bufferListBytes({2}));
    virtualBackend->setBytes(kDevice, PropertyAddress("slay", "outp"), test_support::bufferListBytes({}));
    EXPECT_TRUE(device->supportsInput());
    EXPECT_FALSE(device->supportsOutput());

    // A failed output-scope read throws instead of answering false, and the message names the
    // output scope.
    backend->failWith(Function::getPropertyData, kDevice, PropertyAddress("slay", "outp"), kNope);
    const auto error = thrownBy([&] { device->supportsOutput(); });
    EXPECT_EQ(descriptionOf(error), "The property 'slay' in scope output on audio object 0x4f could not be retrieved.");
}

TEST_F(Devices, AvailableRatesAreClosedRangesInTheDevicesOrder) {
    // Ranges keep the device's order, and a single rate is a range whose bounds are equal.
    setRanges({{44100, 44100}, {48000, 96000}});
    EXPECT_EQ(device->availableNominalSampleRates(),
              (std::vector<ClosedRange<Float64>>{{44100, 44100}, {48000, 96000}}));
    setRanges({});
    EXPECT_TRUE(device->availableNominalSampleRates().empty());

    // A range that is none fails the read as a reply that forms no value.
    for (const AudioValueRange bad : {AudioValueRange{96000, 48000}, AudioValueRange{std::nan(""), 48000}}) {
        log.clear();
        setRanges({{44100, 44100}, bad});
        EXPECT_EQ(thrownBy([&] { device->availableNominalSampleRates(); })->code(), kAudioHardwareUnspecifiedError);
        EXPECT_EQ(lines(Level::error),
                  std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('nsr#', global, main)) failed: 'what'"});
    }
}

TEST_F(Devices, TypedSelectorsOfTheClockDeviceAndTheDeviceBothServe) {
    virtualBackend->setValue(kDevice, PropertyAddress("nsrt"), Float64{44100});
    virtualBackend->setValue(kDevice, PropertyAddress("volm", "outp", 1), Float32{1});
    // The clock-device selector and the device selector for the nominal rate both resolve to the
    // seeded 'nsrt'.
    EXPECT_TRUE(device->hasSelector(AudioClockDevice::Selector::nominalSampleRate));
    EXPECT_TRUE(device->hasSelector(AudioDevice::Selector::nominalSampleRate));
    EXPECT_TRUE(device->hasSelector(AudioDevice::Selector::volumeScalar, PropertyScope::output, 1));
    // Without an element the main element 0 is asked, where no volume was seeded.
    EXPECT_FALSE(device->hasSelector(AudioDevice::Selector::volumeScalar, PropertyScope::output));
    EXPECT_FALSE(device->hasSelector(AudioDevice::Selector::processorOverload));
    // Seeded without Settable::yes, so it reads as not settable.
    EXPECT_FALSE(device->isSelectorSettable(AudioClockDevice::Selector::nominalSampleRate));
    // Five hasProperty calls, one per hasSelector; the settable query adds none. Calls 2 and 3
    // show element 1 and then element 0.
    const auto asked = backend->calls(Function::hasProperty);
    ASSERT_EQ(asked.size(), 5U);
    EXPECT_EQ(PropertyAddress(*asked[2].address), PropertyAddress("volm", "outp", 1));
    EXPECT_EQ(PropertyAddress(*asked[3].address), PropertyAddress("volm", "outp", 0));
}

TEST_F(Devices, TheDeviceListKeepsTheSystemsOrderAndFailsAsAWhole) {
    setDeviceList({});
    EXPECT_TRUE(AudioDevice::devices().empty());

    addAggregate();
    // A plain device at 0x51, not yet in the list.
    virtualBackend->addObject(0x51, kAudioDeviceClassID, kAudioDeviceClassID);
    setDeviceList({kAggregate, 0, kDevice, kAudioObjectSystemObject});
    const auto devices = AudioDevice::devices();
    ASSERT_EQ(devices.size(), 2U); // 0 and the system object name no device
    // The aggregate keeps its first place and its subclass type.
    EXPECT_EQ(std::type_index(typeid(*devices[0])), std::type_index(typeid(AudioAggregateDevice)));
    EXPECT_EQ(devices[1]->objectID(), kDevice);

    // 10 bytes hold two whole ids.
    std::vector<std::byte> bytes(10);
    const AudioObjectID ids[] = {kDevice, 0x51, 0x52};
    std::memcpy(bytes.data(), ids, bytes.size());
    // The two bytes left over from 0x52 are dropped rather than failing the read, so exactly
    // kDevice and 0x51 come back.
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("dev#"), bytes, 2);
    EXPECT_EQ(AudioDevice::devices().size(), 2U);

    setDeviceList({kDevice, 0x51});
    // A failed class read for one listed id fails the whole list, and the error names that id and
    // 'clas'.
    backend->failWith(Function::getPropertyData, 0x51, PropertyAddress("clas"), kAudioHardwareBadObjectError);
    EXPECT_EQ(descriptionOf(thrownBy([] { AudioDevice::devices(); })),
              "The property 'clas' in scope global on audio object 0x51 could not be retrieved.");
}

TEST_F(Devices, DefaultsAndUIDsThatNameNothingAreNoneWithoutALine) {
    // A default of id 0 yields nullptr; the real ids yield devices.
    virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress("dOut"), AudioObjectID{0});
    virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress("dIn "), AudioObjectID{kDevice});
    virtualBackend->setValue(kAudioObjectSystemObject, PropertyAddress("sOut"), AudioObjectID{kDevice});
    EXPECT_EQ(AudioDevice::defaultOutputDevice(), nullptr);
    EXPECT_EQ(AudioDevice::defaultInputDevice()->objectID(), kDevice);
    EXPECT_EQ(AudioDevice::defaultSystemOutputDevice()->objectID(), kDevice);

    addAggregate();
    // A UID that translates to the aggregate yields the subclass, and an unknown UID yields
    // nullptr; neither logs an error.
    setStringTranslation(kAudioHardwarePropertyTranslateUIDToDevice, {{"Agg-UID", kAggregate}});
    const auto aggregate = AudioDevice::makeDevice("Agg-UID");
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(std::type_index(typeid(*aggregate)), std::type_index(typeid(AudioAggregateDevice)));
    EXPECT_EQ(AudioDevice::makeDevice("Unknown-UID"), nullptr);
    EXPECT_TRUE(lines(Level::error).empty());

    // A failed read, unlike an id of 0, throws with a description naming the system object 0x1.
    backend->failWith(Function::getPropertyData, kAudioObjectSystemObject, PropertyAddress("dOut"), kNope);
    EXPECT_EQ(descriptionOf(thrownBy([] { AudioDevice::defaultOutputDevice(); })),
              "The property 'dOut' in scope global on audio object 0x1 could not be retrieved.");
}

TEST_F(Devices, TransportTypesDescribeThemselves) {
    // Named values, a code string matching a named type, and an unknown code that is shown quoted.
    const std::pair<AudioDevice::TransportType, const char *> cases[] = {
        {AudioDevice::TransportType::unknown, "Unknown"},
        {AudioDevice::TransportType::builtIn, "Built-in"},
        {"blea", "Bluetooth Low Energy"},
        {AudioDevice::TransportType::continuityCaptureWireless, "Continuity Capture Wireless"},
        {"abcd", "'abcd'"},
    };
    for (const auto &[type, text] : cases)
        EXPECT_EQ(type.debugDescription(), text);
    // Building from the code string gives the same value as the named constant.
    EXPECT_EQ(AudioDevice::TransportType("usb "), AudioDevice::TransportType::usb);

    // transportType wraps the raw 'tran' value.
    virtualBackend->setValue(kDevice, PropertyAddress("tran"), UInt32{kAudioDeviceTransportTypeUSB});
    EXPECT_EQ(device->transportType(), AudioDevice::TransportType::usb);
}

TEST_F(Devices, ItemsAskTheirDeviceForTheirNameAndDescribeThemselvesWithoutIt) {
    const UInt32 speakers = FourCC("ispk");
    // The name comes from translating the id through 'lscn' in the source's scope.
    setNameTranslation(kDevice, PropertyAddress("lscn", "outp"), {{speakers, "Internal Speakers"}});
    const AudioDevice::DataSource source{kDevice, PropertyScope::output, speakers};
    EXPECT_EQ(source.debugDescription(), "<DataSource: (output, 'ispk') \"Internal Speakers\">");
    // The name lookup sends a whole AudioValueTranslation as its input.
    const auto translation = callsTo(Function::getPropertyData, kDevice, FourCC("lscn")).at(0);
    EXPECT_EQ(translation.sizeIn, sizeof(AudioValueTranslation));
    EXPECT_TRUE(lines(Level::error).empty());

    // An id missing from the translation fails the name read; the description drops the name, and
    // one error line is logged.
    const AudioDevice::DataSource other{kDevice, PropertyScope::output, FourCC("hdph")};
    EXPECT_EQ(other.debugDescription(), "<DataSource: (output, 'hdph')>");
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('lscn', output, main)) failed: 'nope'"});

    // Kinds are translations to a number.
    hal::VirtualBackend::Accessors kinds;
    // Writes 'spkr' into the output buffer the caller supplied, and succeeds only when that buffer
    // is declared 4 bytes, so kind() must pass a 4-byte output.
    kinds.get = [](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        AudioValueTranslation translation;
        std::memcpy(&translation, data.data(), sizeof translation);
        const UInt32 kind = FourCC("spkr");
        std::memcpy(translation.mOutputData, &kind, sizeof kind);
        *written = sizeof translation;
        return translation.mOutputDataSize == 4 ? kAudioHardwareNoError : kAudioHardwareBadPropertySizeError;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("ssck", "outp"), kinds);
    EXPECT_EQ(source.kind(), FourCC("spkr"));

    // Play-through destinations use the 'ptru' scope, and their description has no scope part.
    setNameTranslation(kDevice, PropertyAddress("mddc", "ptru"), {{speakers, "Monitor"}});
    EXPECT_EQ((AudioDevice::PlayThroughDestination{kDevice, speakers}).debugDescription(),
              "<PlayThroughDestination: 'ispk' \"Monitor\">");
    // With no translation seeded for clock sources, the description has only scope and id.
    EXPECT_EQ((AudioDevice::ClockSource{kDevice, PropertyScope::global, FourCC("intl")}).debugDescription(),
              "<ClockSource: (global, 'intl')>");
}

// Equality takes device, scope and id into account, and the hash agrees with it.
TEST_F(Devices, ItemsAreEqualWhenDeviceScopeAndIdAre) {
    const AudioDevice::DataSource output{kDevice, PropertyScope::output, 1};
    const AudioDevice::DataSource input{kDevice, PropertyScope::input, 1};
    EXPECT_NE(output, input);
    EXPECT_EQ(output, (AudioDevice::DataSource{kDevice, PropertyScope::output, 1}));
    EXPECT_NE(output, (AudioDevice::DataSource{0x50, PropertyScope::output, 1}));
    const std::hash<AudioDevice::DataSource> hash;
    EXPECT_EQ(hash(output), hash(AudioDevice::DataSource{kDevice, PropertyScope::output, 1}));
    // The two items that differ only in scope are expected to hash differently.
    EXPECT_NE(hash(output), hash(input));
}

} // namespace
