/*
 * Tests the property accessors of AudioDevice against the virtual HAL backend. Each test seeds
 * property values on the fixture's device through virtualBackend, calls the device's accessors,
 * and then checks four things: the values returned, the journal of backend calls, the error codes
 * thrown and the lines logged. The fixture's two helpers work together: setHogOwner seeds the hog
 * owner and clears the journal and log, and writtenNumbers reads back what the device wrote. Tests
 * clear the journal and log between phases so that each check sees only the calls and lines of the
 * step under test.
 */
#include "hardware/AudioDevice.h"
#include "hardware/AudioStream.h"
#include "tests/hardware/VirtualHAL.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <typeindex>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

// Copies the object representation of value, so a recorded write's bytesIn can be compared byte
// for byte; for an array, sizeof covers every element, so UInt32[2] gives 8 bytes.
template <typename T>
std::vector<std::byte> bytesOf(const T &value) {
    std::vector<std::byte> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class DeviceProperties : public test_support::VirtualDeviceTest {
protected:
    // The values written to the selector, each as a 32-bit number.
    std::vector<SInt32> writtenNumbers(AudioObjectPropertySelector selector) const {
        std::vector<SInt32> values;
        for (const auto &write : callsTo(Function::setPropertyData, kDevice, selector)) {
            SInt32 value = 0;
            // Each write must be exactly 4 bytes, but the copy is clamped with min so that a
            // shorter write never reads past bytesIn; a 2-byte write copies 2 bytes and leaves the
            // rest of value zero.
            EXPECT_EQ(write.bytesIn.size(), sizeof value);
            std::memcpy(&value, write.bytesIn.data(), std::min(write.bytesIn.size(), sizeof value));
            values.push_back(value);
        }
        return values;
    }

    void setHogOwner(pid_t owner) {
        // The owner is made settable so take and release can write it; clearing the journal and
        // log afterwards keeps this seeding out of the later checks.
        virtualBackend->setValue(kDevice, PropertyAddress("oink"), owner, Settable::yes);
        backend->clearJournal();
        log.clear();
    }
};

TEST_F(DeviceProperties, HogModeIsReadAgainstThisProcess) {
    struct Case {
        pid_t owner;
        bool hogged;
        bool owned;
    };
    // -1 means no owner, so the device is neither hogged nor owned; this process's pid makes it
    // both; any other pid, here 4711, makes it hogged but not owned. hogMode returns the raw pid
    // in every case.
    for (const Case c : {Case{-1, false, false}, Case{getpid(), true, true}, Case{4711, true, false}}) {
        setHogOwner(c.owner);
        EXPECT_EQ(device->hogMode(), c.owner);
        EXPECT_EQ(device->isHogged(), c.hogged) << c.owner;
        EXPECT_EQ(device->isHogModeOwner(), c.owned) << c.owner;
    }
}

TEST_F(DeviceProperties, TakingAndReleasingHogModeLogTheCasesTheyIgnoreOrThatBelongToAnother) {
    struct Case {
        bool take;
        pid_t owner;
        std::vector<std::pair<Level, std::string>> lines;
        std::vector<SInt32> written;
    };
    // Taking writes 1 and releasing writes -1. A request that changes nothing, such as taking hog
    // mode this process already holds or releasing a free device, logs at debug level and writes
    // nothing. When another pid holds the device, an error line is logged and the write still
    // follows.
    const Case cases[] = {
        {true, getpid(), {{Level::debug, "Ignoring request to take hog mode on already-hogged device 0x4f"}}, {}},
        {true, -1, {{Level::info, "Taking hog mode for device 0x4f"}}, {1}},
        {true,
         4711,
         {{Level::error, "Device 0x4f is already hogged by pid 4711"},
          {Level::info, "Taking hog mode for device 0x4f"}},
         {1}},
        {false, -1, {{Level::debug, "Ignoring request to release hog mode on non-hogged device 0x4f"}}, {}},
        {false,
         4711,
         {{Level::error, "Device 0x4f is hogged by pid 4711"}, {Level::info, "Releasing hog mode for device 0x4f"}},
         {-1}},
        {false, getpid(), {{Level::info, "Releasing hog mode for device 0x4f"}}, {-1}},
    };
    for (const auto &c : cases) {
        setHogOwner(c.owner);
        c.take ? device->takeHogMode() : device->releaseHogMode();
        std::vector<std::pair<Level, std::string>> logged;
        for (const auto &entry : log.entries())
            logged.emplace_back(entry.level, entry.message);
        EXPECT_EQ(logged, c.lines) << (c.take ? "take" : "release") << " from " << c.owner;
        EXPECT_EQ(writtenNumbers(FourCC("oink")), c.written) << (c.take ? "take" : "release") << " from " << c.owner;
    }

    // A failed read of the owner fails before anything is written.
    backend->clearJournal();
    // takeHogMode must read the owner before it writes, so a failing read surfaces with its own
    // code and no setPropertyData call is ever made.
    backend->failWith(Function::getPropertyData, kDevice, PropertyAddress("oink"), kAudioHardwareNotRunningError);
    EXPECT_EQ(thrownBy([&] { device->takeHogMode(); })->code(), kAudioHardwareNotRunningError);
    EXPECT_TRUE(backend->calls(Function::setPropertyData).empty());
}

TEST_F(DeviceProperties, CountsAreUnsignedFramesAndBufferSizesOutsideThirtyTwoBitsAreRefused) {
    // 0xFFFFFFFF must come back as 4294967295, not -1: latencies and safety offsets are read as
    // unsigned frame counts.
    virtualBackend->setValue(kDevice, PropertyAddress("ltnc", "inpt"), UInt32{0xFFFFFFFF});
    virtualBackend->setValue(kDevice, PropertyAddress("ltnc", "outp"), UInt32{32});
    virtualBackend->setValue(kDevice, PropertyAddress("saft", "outp"), UInt32{8});
    EXPECT_EQ(device->inputLatency(), 4294967295);
    EXPECT_EQ(device->latency(PropertyScope::input), device->inputLatency());
    EXPECT_EQ(device->outputLatency(), 32);
    EXPECT_EQ(device->outputSafetyOffset(), 8);

    // Seeding 256 and then reading 512 after the set shows that the written 4-byte UInt32 is what
    // the backend stores and returns.
    virtualBackend->setValue(kDevice, PropertyAddress("fsiz"), UInt32{256}, Settable::yes);
    device->setBufferFrameSize(512);
    const auto write = callsTo(Function::setPropertyData, kDevice, FourCC("fsiz")).at(0);
    EXPECT_EQ(write.bytesIn, bytesOf(UInt32{512}));
    EXPECT_EQ(device->bufferFrameSize(), 512);

    backend->clearJournal();
    log.clear();
    // -1 and 2^32 sit just outside UInt32's range of 0 to 4294967295; both are refused with
    // kAudio_ParamError and an empty userInfo, before any backend call or log line.
    for (const std::int64_t refused : {std::int64_t{-1}, std::int64_t{1} << 32}) {
        const auto error = thrownBy([&] { device->setBufferFrameSize(refused); });
        EXPECT_EQ(error->code(), kAudio_ParamError);
        EXPECT_TRUE(error->userInfo().empty());
    }
    EXPECT_TRUE(backend->journal().empty());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(DeviceProperties, TheBufferSizeRangeTruncatesItsBoundsAndRefusesWhatFormsNoRange) {
    const PropertyAddress address("fsz#");
    // Each bound is truncated toward zero: 14.9 gives 14, and -0.5 and 0.5 both give 0, which
    // still forms a one-value range.
    virtualBackend->setValue(kDevice, address, AudioValueRange{14.9, 4096});
    EXPECT_EQ(device->bufferFrameSizeRange(), (ClosedRange<std::int64_t>{14, 4096}));
    virtualBackend->setValue(kDevice, address, AudioValueRange{-0.5, 0.5});
    EXPECT_EQ(device->bufferFrameSizeRange(), (ClosedRange<std::int64_t>{0, 0}));

    // Each of these forms no range that fits int64: the minimum is above the maximum, a bound is
    // NaN or infinite, or the bound is 2^63, one past the int64 maximum.
    for (const AudioValueRange bad : {AudioValueRange{4096, 14}, AudioValueRange{std::nan(""), 4096},
                                      AudioValueRange{14, INFINITY}, AudioValueRange{14, 0x1p63}}) {
        // Clearing the log on each pass leaves exactly the one error line for this bad range.
        log.clear();
        virtualBackend->setValue(kDevice, address, bad);
        EXPECT_EQ(thrownBy([&] { device->bufferFrameSizeRange(); })->code(), kAudioHardwareUnspecifiedError);
        EXPECT_EQ(lines(Level::error),
                  std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('fsz#', global, main)) failed: 'what'"});
    }
}

TEST_F(DeviceProperties, StreamsAreMadeFromTheirIdsAndAnEmptyListIsStillRead) {
    // An empty list still costs two calls, and the second is a data read with sizeIn 0, so a zero
    // size does not skip the read.
    virtualBackend->setArray(kDevice, PropertyAddress("stm#", "outp"), std::span<const AudioObjectID>());
    EXPECT_TRUE(device->streams(PropertyScope::output).empty());
    const auto journal = backend->journal();
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[1].function, Function::getPropertyData);
    EXPECT_EQ(journal[1].sizeIn, 0U);

    // The 0 id is skipped, so three ids make two streams, still in their listed order.
    const AudioObjectID ids[] = {0x21, 0, 0x22};
    virtualBackend->setArray(kDevice, PropertyAddress("stm#", "inpt"), std::span<const AudioObjectID>(ids));
    backend->clearJournal();
    const auto streams = device->streams(PropertyScope::input);
    ASSERT_EQ(streams.size(), 2U);
    EXPECT_EQ(streams[0]->objectID(), 0x21U);
    EXPECT_EQ(streams[1]->objectID(), 0x22U);
    EXPECT_EQ(backend->journal().size(), 2U); // no class is read
}

TEST_F(DeviceProperties, RelatedDevicesAndIdentityStrings) {
    // The device's own id as its only related device yields an object equal to the device itself.
    const AudioObjectID related[] = {kDevice};
    virtualBackend->setArray(kDevice, PropertyAddress("akin"), std::span<const AudioObjectID>(related));
    const auto devices = device->relatedDevices();
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(*devices[0], *device);

    setString(kDevice, PropertyAddress("uid "), "BuiltInSpeakers");
    setString(kDevice, PropertyAddress("muid"), "Model");
    setString(kDevice, PropertyAddress("capp"), "org.lyrafon.Setup");
    setString(kDevice, PropertyAddress("apcd"), "Clock-UID");
    EXPECT_EQ(device->deviceUID(), "BuiltInSpeakers");
    EXPECT_EQ(device->modelUID(), "Model");
    EXPECT_EQ(device->configurationApplication(), "org.lyrafon.Setup");
    EXPECT_EQ(device->clockDevice(), "Clock-UID");

    virtualBackend->setCFValue(kDevice, PropertyAddress("icon"),
                               corefoundation::bridge(foundation::URL::fileURL("/icons/speaker.png")).get());
    EXPECT_EQ(device->icon().path(), "/icons/speaker.png");
}

TEST_F(DeviceProperties, StereoPairsAreExactlyTwoChannels) {
    // The pair is read from a two-element UInt32 array and written back as 8 bytes in the same
    // order.
    const UInt32 pair[] = {3, 4};
    virtualBackend->setArray(kDevice, PropertyAddress("dch2", "outp"), std::span<const UInt32>(pair), Settable::yes);
    EXPECT_EQ(device->preferredOutputStereoChannels(), (AudioDevice::ChannelPair{3, 4}));
    device->setPreferredOutputStereoChannels({1, 2});
    const auto write = callsTo(Function::setPropertyData, kDevice, FourCC("dch2")).at(0);
    const UInt32 written[] = {1, 2};
    EXPECT_EQ(write.bytesIn, bytesOf(written));
    EXPECT_EQ(device->preferredStereoChannels(PropertyScope::output), (AudioDevice::ChannelPair{1, 2}));

    const UInt32 three[] = {1, 2, 3};
    // Three channels cannot form a pair, so the read fails with kAudioHardwareUnspecifiedError and
    // logs one line for the input scope.
    virtualBackend->setArray(kDevice, PropertyAddress("dch2", "inpt"), std::span<const UInt32>(three));
    EXPECT_EQ(thrownBy([&] { device->preferredInputStereoChannels(); })->code(), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('dch2', input, main)) failed: 'what'"});
}

TEST_F(DeviceProperties, StructuresOfVariableSizeAreWrappedWithWhatTheInterfaceWrote) {
    // Per the checks below, the list holds two buffers, the second with one channel.
    virtualBackend->setBytes(kDevice, PropertyAddress("slay", "outp"), test_support::bufferListBytes({2, 1}));
    const auto configuration = device->outputStreamConfiguration();
    ASSERT_EQ(configuration->numberBuffers(), 2U);
    EXPECT_EQ(configuration->buffers()[1].mNumberChannels, 1U);

    AudioChannelLayout stereo{kAudioChannelLayoutTag_Stereo, 0, 0, {}};
    // Only the 12-byte header is written (tag, bitmap and description count, 4 bytes each); with a
    // zero count, the layout is described by its tag.
    virtualBackend->setBytes(
        kDevice, PropertyAddress("srnd", "outp"),
        std::vector<std::byte>(reinterpret_cast<std::byte *>(&stereo), reinterpret_cast<std::byte *>(&stereo) + 12),
        Settable::yes);
    EXPECT_EQ(device->preferredChannelLayout(PropertyScope::output)->debugDescription(),
              "<AudioChannelLayoutWrapper: 2 ch, Stereo>");
    // A layout is written with its descriptions.
    auto layout = AudioChannelLayoutAllocate(2);
    layout->mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Left;
    layout->mChannelDescriptions[1].mChannelLabel = kAudioChannelLabel_Right;
    virtualBackend->setBytes(kDevice, PropertyAddress("srnd", "outp"), std::vector<std::byte>(52), Settable::yes);
    device->setPreferredChannelLayout(layout.get(), PropertyScope::output);
    EXPECT_EQ(callsTo(Function::setPropertyData, kDevice, FourCC("srnd")).at(0).sizeIn, 52U);
    EXPECT_EQ(device->preferredChannelLayout(PropertyScope::output)->debugDescription(),
              "<AudioChannelLayoutWrapper: 2 ch, [Left, Right]>");
}

TEST_F(DeviceProperties, StreamUsageIsAskedForTheIOProcAndWrittenWithItsFlags) {
    int client = 0;
    // The address of a local int serves only as an identifying ioProc value.
    void *const ioProc = &client;
    void *asked = nullptr;
    hal::VirtualBackend::Accessors usage;
    // 20 bytes is an 8-byte ioProc, a 4-byte stream count and two 4-byte flags.
    usage.size = [](std::span<const std::byte>, UInt32 *size) {
        *size = 20;
        return kAudioHardwareNoError;
    };
    usage.get = [&](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
        // The device must put the ioProc in the first 8 bytes before reading; the accessor records
        // it, then writes a count of 2 and the flags 1 and 0 from offset 8.
        std::memcpy(&asked, data.data(), sizeof asked);
        const UInt32 streams[] = {2, 1, 0};
        std::memcpy(data.data() + 8, streams, sizeof streams);
        *written = 20;
        return kAudioHardwareNoError;
    };
    usage.set = [](std::span<const std::byte>, std::span<const std::byte>) { return kAudioHardwareNoError; };
    virtualBackend->setAccessors(kDevice, PropertyAddress("suse", "outp"), usage);

    const auto wrapper = device->ioProcStreamUsage(ioProc, PropertyScope::output);
    EXPECT_EQ(asked, ioProc);
    EXPECT_EQ(wrapper->ioProc(), ioProc);
    EXPECT_EQ(wrapper->debugDescription(), "<AudioHardwareIOProcStreamUsageWrapper: mNumberStreams = 2, mStreamIsOn = "
                                           "[On, Off]>");

    // The header holds one flag, and `more` gives the second its room, so two streams need 8 + 4 +
    // 2 × 4 = 20 bytes.
    struct {
        AudioHardwareIOProcStreamUsage header;
        UInt32 more;
    } two{{ioProc, 2, {1}}, 1};
    device->setIOProcStreamUsage(&two.header, PropertyScope::output);
    EXPECT_EQ(callsTo(Function::setPropertyData, kDevice, FourCC("suse")).at(0).sizeIn, 20U);

    backend->clearJournal();
    // 12 + 4 × 0x3FFFFFFD = 0x100000000, one past the UInt32 maximum, so the size is refused with
    // kAudio_ParamError before any backend call.
    two.header.mNumberStreams = 0x3FFFFFFD;
    EXPECT_EQ(thrownBy([&] { device->setIOProcStreamUsage(&two.header, PropertyScope::output); })->code(),
              kAudio_ParamError);
    EXPECT_TRUE(backend->journal().empty());
}

// A block the interface reports or fills too small for its header, or for the entries its counts announce,
// is never read or written past: the read fails with '!siz' and frees the block.
TEST_F(DeviceProperties, StructuresThatDoNotHoldWhatTheyAnnounceFailWithBadSize) {
    struct Case {
        const char *what;
        PropertyAddress address;
        std::vector<std::byte> bytes;
        std::function<void()> read;
    };
    AudioChannelLayout layout{kAudioChannelLayoutTag_UseChannelDescriptions, 0, 3, {}};
    std::vector<std::byte> layoutBytes(12 + 20 * 2); // three descriptions announced, two there
    std::memcpy(layoutBytes.data(), &layout, 12);
    // The list has room for one buffer, but its first 4 bytes, the buffer count, are overwritten
    // with 5.
    std::vector<std::byte> listBytes = test_support::bufferListBytes({2});
    const UInt32 tooMany = 5;
    std::memcpy(listBytes.data(), &tooMany, sizeof tooMany);
    const Case cases[] = {
        {"4-byte configuration", PropertyAddress("slay", "outp"), std::vector<std::byte>(4),
         [&] { device->streamConfiguration(PropertyScope::output); }},
        {"configuration of 5 buffers in room for 1", PropertyAddress("slay", "outp"), listBytes,
         [&] { device->supportsOutput(); }},
        {"8-byte usage", PropertyAddress("suse", "outp"), std::vector<std::byte>(8),
         [&] { device->ioProcStreamUsage(nullptr, PropertyScope::output); }},
        {"layout of 3 descriptions in room for 2", PropertyAddress("srnd", "outp"), layoutBytes,
         [&] { device->preferredChannelLayout(PropertyScope::output); }},
    };
    for (const auto &c : cases) {
        log.clear();
        virtualBackend->setBytes(kDevice, c.address, c.bytes);
        const auto error = thrownBy(c.read);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), kAudioHardwareBadPropertySizeError) << c.what;
        // All four cases read in the output scope, so only the selector differs in the
        // description.
        EXPECT_EQ(descriptionOf(error), "The property " + c.address.selector().description() +
                                            " in scope output on audio object 0x4f could not be retrieved.");
        EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, " +
                                                                c.address.description() + ") failed: '!siz'"})
            << c.what;
    }
    // Too small a size is refused before the read; a whole header read short after it.
    backend->clearJournal();
    // A reported size of 4 is refused from the size query alone, so getPropertyData is never
    // called.
    virtualBackend->setBytes(kDevice, PropertyAddress("slay", "outp"), std::vector<std::byte>(4));
    EXPECT_TRUE(thrownBy([&] { device->supportsOutput(); }));
    EXPECT_TRUE(backend->calls(Function::getPropertyData).empty());

    virtualBackend->setBytes(kDevice, PropertyAddress("slay", "outp"), test_support::bufferListBytes({2}));
    // The size is large enough, but only 6 bytes are reported written, which is short of the whole
    // header, so the read still fails with '!siz'.
    backend->writeFewerBytes(kDevice, PropertyAddress("slay", "outp"), 6);
    EXPECT_EQ(thrownBy([&] { device->supportsOutput(); })->code(), kAudioHardwareBadPropertySizeError);
}

TEST_F(DeviceProperties, RemainingScalarsAndTheWorkgroup) {
    // plug is signed, so -50 stays -50. Non-zero values such as 3 read as true. vfsz returns its
    // raw 2 rather than a flag.
    virtualBackend->setValue(kDevice, PropertyAddress("plug"), SInt32{-50});
    virtualBackend->setValue(kDevice, PropertyAddress("gone"), UInt32{3});
    virtualBackend->setValue(kDevice, PropertyAddress("hidn"), UInt32{0});
    virtualBackend->setValue(kDevice, PropertyAddress("dflt", "outp"), UInt32{1});
    virtualBackend->setValue(kDevice, PropertyAddress("sflt", "outp"), UInt32{0});
    virtualBackend->setValue(kDevice, PropertyAddress("vfsz"), UInt32{2});
    virtualBackend->setValue(kDevice, PropertyAddress("ncyc"), Float32{0.75F});
    virtualBackend->setValue(kDevice, PropertyAddress("asrt"), Float64{44099.5});
    virtualBackend->setValue(kDevice, PropertyAddress("goin"), UInt32{0}, Settable::yes);
    EXPECT_EQ(device->plugIn(), -50);
    EXPECT_TRUE(device->isRunningSomewhere());
    EXPECT_FALSE(device->isHidden());
    EXPECT_TRUE(device->canBeDefault(PropertyScope::output));
    EXPECT_FALSE(device->canBeSystemDefault(PropertyScope::output));
    EXPECT_EQ(device->usesVariableBufferFrameSizes(), 2U);
    EXPECT_EQ(device->ioCycleUsage(), 0.75F);
    EXPECT_EQ(device->actualSampleRate(), 44099.5);
    // true is written to the settable value as the UInt32 1.
    device->setIsRunning(true);
    EXPECT_EQ(virtualBackend->value<UInt32>(kDevice, PropertyAddress("goin")), 1U);

    const corefoundation::CFReference<os_workgroup_t> workgroup =
        corefoundation::CFReference<os_workgroup_t>::adopt(corefoundation::WorkgroupObject::create("io"));
    virtualBackend->setCFValue(kDevice, PropertyAddress("oswg", "outp"), workgroup.get());
    EXPECT_EQ(device->ioThreadOSWorkgroup(PropertyScope::output)->name(), "io");
}

} // namespace
