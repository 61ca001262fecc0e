/*
 * Tests audio processes, process taps, and the creation failures that taps share with aggregate
 * devices, all against a virtual backend. The fixture registers a process at 0x20, with the plain
 * base class and the process class, and offers a helper that wraps a new CATapDescription in an
 * owning reference. Tests set properties such as the pid, running state and device lists, and
 * install accessors that translate qualifiers into ids. They also inject failures into create and
 * destroy calls, then check descriptions, log lines and listener calls in the journal. One test
 * swaps in a backend that reports success but hands back the unknown id.
 */
#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioProcess.h"
#include "hardware/AudioTap.h"
#include "tests/hardware/VirtualHAL.h"

#include <cstring>
#include <typeindex>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

constexpr AudioObjectID kProcess = 0x20;

class ProcessesAndTaps : public test_support::VirtualHALTest {
protected:
    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kProcess, kAudioObjectClassID, kAudioProcessClassID);
    }

    // adopt takes over the reference that create returned without adding a retain, so that
    // reference is released once when the returned object goes away.
    static corefoundation::CFReference<const CATapDescription *> tapDescription(std::string name) {
        return corefoundation::CFReference<const CATapDescription *>::adopt(CATapDescription::create(std::move(name)));
    }
};

TEST_F(ProcessesAndTaps, AProcessDescribesItsPidAndWhetherItRuns) {
    // A pid of -3 with 'pir?' at 0 gives 'not running' in the description. 'piro' at 5 is nonzero,
    // so isRunningOutput is true.
    virtualBackend->setValue(kProcess, PropertyAddress("ppid"), SInt32{-3});
    virtualBackend->setValue(kProcess, PropertyAddress("pir?"), UInt32{0});
    virtualBackend->setValue(kProcess, PropertyAddress("piro"), UInt32{5});
    setString(kProcess, PropertyAddress("pbid"), "org.lyrafon.Lyrafon");
    // The trailing 0 names no object and is dropped, leaving one process.
    const AudioObjectID ids[] = {kProcess, 0};
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("prs#"), std::span<const AudioObjectID>(ids));
    const auto processes = AudioProcess::processes();
    ASSERT_EQ(processes.size(), 1U);
    const auto &made = processes[0];
    EXPECT_EQ(made->debugDescription(), "<AudioProcess: 0x20, pid -3, not running>");
    EXPECT_EQ(made->bundleID(), "org.lyrafon.Lyrafon");
    EXPECT_TRUE(made->isRunningOutput());
    virtualBackend->setValue(kProcess, PropertyAddress("ppid"), SInt32{412});
    virtualBackend->setValue(kProcess, PropertyAddress("pir?"), UInt32{1});
    EXPECT_EQ(made->debugDescription(), "<AudioProcess: 0x20, pid 412, running>");

    // Without 'pir?', the description drops to the id alone and logs one error instead of
    // throwing.
    virtualBackend->removeProperty(kProcess, PropertyAddress("pir?"));
    EXPECT_EQ(made->debugDescription(), "<AudioProcess: 0x20>");
    EXPECT_EQ(lines(Level::error).size(), 1U);
}

TEST_F(ProcessesAndTaps, AProcessesDevicesAreThoseOfTheScopeGiven) {
    virtualBackend->addObject(0x4f, kAudioDeviceClassID, kAudioDeviceClassID);
    const AudioObjectID ids[] = {0x4f};
    virtualBackend->setArray(kProcess, PropertyAddress("pdv#", "outp"), std::span<const AudioObjectID>(ids));
    hal::VirtualBackend::Accessors byPID;
    // Answers the pid-to-process translation. The qualifier must be exactly one 4-byte SInt32, or
    // the size error is returned. Pid 412 maps to the process, and any other pid maps to
    // kAudioObjectUnknown.
    byPID.get = [](std::span<const std::byte> qualifier, std::span<std::byte> data, UInt32 *written) {
        SInt32 pid = 0;
        if (qualifier.size() != sizeof pid)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&pid, qualifier.data(), sizeof pid);
        const AudioObjectID id = pid == 412 ? kProcess : kAudioObjectUnknown;
        std::memcpy(data.data(), &id, sizeof id);
        *written = sizeof id;
        return kAudioHardwareNoError;
    };
    virtualBackend->setAccessors(kAudioObjectSystemObject, PropertyAddress("id2p"), byPID);
    backend->clearJournal();
    // Pid 7 translates to the unknown id, which gives nullptr without a log line. Both
    // translations pass a 4-byte qualifier.
    EXPECT_EQ(AudioProcess::makeProcess(7), nullptr);
    const auto found = AudioProcess::makeProcess(412);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->objectID(), kProcess);
    const auto translations = callsTo(Function::getPropertyData, kAudioObjectSystemObject, FourCC("id2p"));
    ASSERT_EQ(translations.size(), 2U);
    EXPECT_EQ(translations[1].qualifier.size(), 4U);
    EXPECT_TRUE(log.entries().empty());

    backend->clearJournal();
    // The devices read uses the scope it is given: the first journal entry is 'pdv#' in output
    // scope.
    const auto devices = found->devices(PropertyScope::output);
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0]->objectID(), 0x4fU);
    EXPECT_EQ(PropertyAddress(*backend->journal().at(0).address), PropertyAddress("pdv#", "outp"));
    // Nothing is stored in input scope, so the size query fails first and the description begins
    // with size information.
    EXPECT_EQ(descriptionOf(thrownBy([&] { found->devices(PropertyScope::input); })),
              "Size information for the property 'pdv#' in scope input on audio object 0x20 could not be retrieved.");
    // When the data read fails in output scope, the error names the read itself rather than the
    // size query.
    backend->failWith(Function::getPropertyData, kProcess, PropertyAddress("pdv#", "outp"),
                      kAudioHardwareIllegalOperationError);
    EXPECT_EQ(descriptionOf(thrownBy([&] { found->devices(PropertyScope::output); })),
              "The property 'pdv#' in scope output on audio object 0x20 could not be retrieved.");
}

TEST_F(ProcessesAndTaps, ATapCreatedAndDestroyedLeavesNoRegistration) {
    const auto description = tapDescription("Lyrafon tap");
    // The next object the backend creates takes id 0x30, which the tap then reports.
    virtualBackend->setNextCreatedObjectID(0x30);
    const auto tap = AudioTap::create(description.get());
    ASSERT_EQ(tap->objectID(), 0x30U);
    setString(0x30, PropertyAddress("tuid"), "Tap-UID");
    EXPECT_EQ(tap->debugDescription(), "<AudioTap: 0x30 Tap-UID>");
    // description() hands back the same CATapDescription pointer that create was given.
    EXPECT_EQ(tap->description().get(), description.get());

    const auto replacement = tapDescription("Other tap");
    tap->setDescription(replacement.get());
    EXPECT_EQ(tap->description()->name(), "Other tap");
    // The setter passes the description as one CF reference, so the write's size is that of a
    // CFTypeRef.
    EXPECT_EQ(callsTo(Function::setPropertyData, 0x30, FourCC("tdsc")).at(0).sizeIn, sizeof(CFTypeRef));

    // These two listener registrations are what destroy has to remove.
    tap->whenSelectorChanges(AudioTap::Selector::description, nullptr, [](const auto &) {});
    tap->whenSelectorChanges(AudioTap::Selector::format, nullptr, [](const auto &) {});
    // The destroy call fails only once, so the second destroy below succeeds.
    backend->failWith(Function::destroyProcessTap, 0x30, kAudioHardwareIllegalOperationError,
                      hal::InstrumentedBackend::Times::once);
    // A failed destroy throws, logs the call, and leaves both listeners registered: no
    // removePropertyListener call happens.
    const auto error = thrownBy([&] { AudioTap::destroy(*tap); });
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioHardwareDestroyProcessTap (0x30) failed: 'nope'"});
    EXPECT_TRUE(backend->calls(Function::removePropertyListener).empty());

    // The successful destroy removes both listeners.
    AudioTap::destroy(*tap);
    EXPECT_EQ(backend->calls(Function::removePropertyListener).size(), 2U);
    // The interface holds no registration for the tap any more: removing one again finds none.
    for (const auto &added : backend->calls(Function::addPropertyListener))
        EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(0x30, &*added.address, added.queue, added.listener),
                  kAudioHardwareIllegalOperationError);
    // After destruction the tap's id names no object, so reading its uid fails with the bad-object
    // status.
    EXPECT_EQ(thrownBy([&] { tap->uid(); })->code(), kAudioHardwareBadObjectError);
}

TEST_F(ProcessesAndTaps, AFailedCreationLogsTheDescriptionsText) {
    // Creation failures are keyed on kAudioObjectUnknown because no object exists yet. The log
    // line shows the description's text in place of an id.
    backend->failWith(Function::createProcessTap, kAudioObjectUnknown, kAudioHardwareIllegalOperationError);
    const auto description = tapDescription("TEXT");
    const auto error = thrownBy([&] { AudioTap::create(description.get()); });
    EXPECT_EQ(error->code(), kAudioHardwareIllegalOperationError);
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(lines(Level::error), std::vector<std::string>{"AudioHardwareCreateProcessTap (<CATapDescription: "
                                                            "TEXT>) failed: 'nope'"});
}

// An interface that answers a creation with the id 0, which names no object.
class CreatingNothing final : public hal::Backend {
public:
    // Every object and property query answers absent or bad object. Only the two creation calls
    // succeed, and each returns the unknown id.
    bool hasObject(AudioObjectID) override { return false; }
    bool hasProperty(AudioObjectID, const AudioObjectPropertyAddress &) override { return false; }
    OSStatus isPropertySettable(AudioObjectID, const AudioObjectPropertyAddress &, Boolean *) override {
        return kAudioHardwareBadObjectError;
    }
    OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress &, std::span<const std::byte>,
                                 UInt32 *) override {
        return kAudioHardwareBadObjectError;
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress &, std::span<const std::byte>, UInt32 *,
                             void *) override {
        return kAudioHardwareBadObjectError;
    }
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress &, std::span<const std::byte>, UInt32,
                             const void *) override {
        return kAudioHardwareBadObjectError;
    }
    OSStatus createAggregateDevice(CFDictionaryRef, AudioObjectID *outDeviceID) override {
        *outDeviceID = kAudioObjectUnknown;
        return kAudioHardwareNoError;
    }
    OSStatus createProcessTap(const CATapDescription *, AudioObjectID *outTapID) override {
        *outTapID = kAudioObjectUnknown;
        return kAudioHardwareNoError;
    }
};

TEST_F(ProcessesAndTaps, ACreationAnsweringNoObjectIsAFailure) {
    // setBackend replaces the virtual backend for all the calls below.
    hal::setBackend(std::make_shared<CreatingNothing>());
    const auto description = tapDescription("TEXT");
    for (const auto &create : std::vector<std::function<void()>>{[&] { AudioTap::create(description.get()); },
                                                                 [] { AudioAggregateDevice::create({}); }}) {
        const auto error = thrownBy(create);
        // A success status paired with the unknown id is turned into the unspecified-error status,
        // and each creation logs one line with 'what'.
        EXPECT_EQ(error->code(), kAudioHardwareUnspecifiedError);
        EXPECT_TRUE(error->userInfo().empty());
    }
    EXPECT_EQ(lines(Level::error),
              (std::vector<std::string>{"AudioHardwareCreateProcessTap (<CATapDescription: TEXT>) failed: 'what'",
                                        "AudioHardwareCreateAggregateDevice ([:]) failed: 'what'"}));
}

TEST_F(ProcessesAndTaps, TheSystemListsTapsAndTranslatesTheirUIDs) {
    virtualBackend->addObject(0x30, kAudioObjectClassID, kAudioTapClassID);
    // The leading 0 names no object and is dropped.
    const AudioObjectID ids[] = {0, 0x30};
    virtualBackend->setArray(kAudioObjectSystemObject, PropertyAddress("tps#"), std::span<const AudioObjectID>(ids));
    const auto taps = AudioTap::taps();
    ASSERT_EQ(taps.size(), 1U);
    EXPECT_EQ(taps[0]->objectID(), 0x30U);
    setStringTranslation(kAudioHardwarePropertyTranslateUIDToTap, {{"Tap-UID", 0x30}});
    EXPECT_EQ(AudioTap::makeTap("Tap-UID")->objectID(), 0x30U);
    EXPECT_EQ(AudioTap::makeTap("Other"), nullptr);

    // Only the rate and channel count are set; the other fields stay zero from
    // value-initialisation.
    AudioStreamBasicDescription format{};
    format.mSampleRate = 48000;
    format.mChannelsPerFrame = 2;
    virtualBackend->setValue(0x30, PropertyAddress("tfmt"), format);
    EXPECT_EQ(taps[0]->format().mSampleRate, 48000);
    EXPECT_EQ(taps[0]->format().mChannelsPerFrame, 2U);
    EXPECT_TRUE(taps[0]->hasSelector(AudioTap::Selector::format));
    // With no 'tuid' set, the description is the id alone, and one error line has been logged by
    // the time it is checked.
    EXPECT_EQ(taps[0]->debugDescription(), "<AudioTap: 0x30>");
    EXPECT_EQ(lines(Level::error).size(), 1U);
}

} // namespace
