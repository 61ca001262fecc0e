/*
 * Tests for a backend that wraps the virtual backend, journaling each hardware call and answering
 * some calls with injected faults instead of passing them on. The fixture fills the virtual
 * backend directly and then installs the wrapper as the active backend. From then on, every call
 * in a test reaches the wrapper first and reaches the virtual backend only when no fault answers
 * it. A fault set without Times::once keeps answering until clearFaults.
 */
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "tests/platform/coreaudio/HALTestSupport.h"

using test_support::operator==;
using hal::Function;
using Times = hal::InstrumentedBackend::Times;

namespace {

constexpr AudioObjectID kDevice = 0x20;

class InstrumentedBackend : public test_support::HALTest {
protected:
    // Fills the wrapped backend through its own methods, which the journal never sees, then
    // installs the wrapper instead of the plain backend that HALTest::SetUp would install. The
    // device lists four ids, 16 bytes.
    void SetUp() override {
        backend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
        const UInt32 ids[] = {3, 4, 5, 6};
        backend->setArray(kDevice, address("dev#"), std::span<const UInt32>(ids));
        backend->setValue(kDevice, address("nsrt"), Float64{44100}, hal::VirtualBackend::Settable::yes);
        hal::setBackend(instrumented);
    }

    // Offers four bytes of room per slot in `ids` and shrinks `ids` to the whole ids written. A
    // nonzero qualifier goes as four bytes and zero as no qualifier, so three slots offer 12 bytes
    // and get back three of the four ids.
    OSStatus readIDs(std::vector<UInt32> &ids, UInt32 qualifier = 0) {
        const auto devices = address("dev#");
        UInt32 size = static_cast<UInt32>(ids.size() * 4);
        const OSStatus status = AudioObjectGetPropertyData(kDevice, &devices, qualifier != 0 ? 4 : 0,
                                                           qualifier != 0 ? &qualifier : nullptr, &size, ids.data());
        ids.resize(size / 4);
        return status;
    }

    std::shared_ptr<hal::InstrumentedBackend> instrumented = std::make_shared<hal::InstrumentedBackend>(backend);
};

TEST_F(InstrumentedBackend, TheJournalRecordsEveryCallWithWhatWentInAndOut) {
    std::vector<UInt32> ids(3);
    ASSERT_EQ(readIDs(ids, FourCC("adev")), kAudioHardwareNoError);
    const Float64 rate = 96000;
    const auto nsrt = address("nsrt");
    ASSERT_EQ(AudioObjectSetPropertyData(kDevice, &nsrt, 0, nullptr, sizeof rate, &rate), kAudioHardwareNoError);
    EXPECT_FALSE(AudioObjectHasProperty(0x99, &nsrt));
    AudioTimeStamp time{};
    time.mFlags = 3;
    EXPECT_EQ(AudioDeviceGetCurrentTime(0x99, &time), kAudioHardwareBadDeviceError);

    const auto journal = instrumented->journal();
    ASSERT_EQ(journal.size(), 4U);
    EXPECT_EQ(journal[0].function, Function::getPropertyData);
    EXPECT_EQ(journal[0].objectID, kDevice);
    EXPECT_EQ(*journal[0].address, address("dev#"));
    EXPECT_EQ(journal[0].qualifier.size(), 4U);
    // The read offered 12 bytes and got 12 back, so both recorded sizes are 12.
    EXPECT_EQ(journal[0].sizeIn, 12U);
    EXPECT_EQ(journal[0].sizeOut, 12U);
    EXPECT_EQ(journal[0].bytesOut.size(), 12U);
    EXPECT_EQ(journal[0].status, kAudioHardwareNoError);
    EXPECT_EQ(journal[1].function, Function::setPropertyData);
    EXPECT_EQ(journal[1].sizeIn, 8U);
    EXPECT_EQ(journal[1].bytesIn.size(), 8U);
    EXPECT_EQ(journal[2].function, Function::hasProperty);
    // hasProperty answers a Boolean, so its false is journaled as status 0.
    EXPECT_EQ(journal[2].status, 0);
    EXPECT_EQ(journal[3].function, Function::deviceGetCurrentTime);
    // The time query carries no property address, and its bytesIn keep the timestamp as passed in.
    EXPECT_FALSE(journal[3].address);
    EXPECT_EQ(journal[3].status, kAudioHardwareBadDeviceError);
    AudioTimeStamp given;
    std::memcpy(&given, journal[3].bytesIn.data(), sizeof given);
    EXPECT_EQ(given.mFlags, 3U);
    EXPECT_STREQ(hal::functionName(journal[3].function), "AudioDeviceGetCurrentTime");

    instrumented->clearJournal();
    EXPECT_TRUE(instrumented->journal().empty());
}

TEST_F(InstrumentedBackend, AnInjectedStatusAnswersInsteadOfTheBackendOnceOrAlways) {
    const auto nsrt = address("nsrt");
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    const auto readRate = [&] { return AudioObjectGetPropertyData(kDevice, &nsrt, 0, nullptr, &size, &rate); };
    // The wildcard scope matches the read's global scope. Times::once lets the second read reach
    // the backend: the failed read leaves `rate` at 0, and the next one fills in 44100.
    instrumented->failWith(Function::getPropertyData, kDevice, address("nsrt", "****"), kAudioHardwareNotReadyError,
                           Times::once);
    EXPECT_EQ(readRate(), kAudioHardwareNotReadyError);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(readRate(), kAudioHardwareNoError);
    EXPECT_EQ(rate, 44100);

    // Without Times the fault repeats, but it matches only its own function and object.
    instrumented->failWith(Function::getPropertyData, kDevice, nsrt, kAudio_ParamError);
    EXPECT_EQ(readRate(), kAudio_ParamError);
    EXPECT_EQ(readRate(), kAudio_ParamError);
    EXPECT_EQ(AudioObjectHasProperty(kDevice, &nsrt), 1); // another function
    instrumented->failWith(Function::deviceStart, kDevice, kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioDeviceStart(kDevice, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioDeviceStart(0x99, nullptr), kAudioHardwareBadDeviceError); // another object
    instrumented->clearFaults();
    EXPECT_EQ(readRate(), kAudioHardwareNoError);
    EXPECT_EQ(AudioDeviceStart(kDevice, nullptr), kAudioHardwareNoError);
}

TEST_F(InstrumentedBackend, SizesAndListsCanBeMadeToDisagree) {
    const auto devices = address("dev#");
    // The size query now reports 10 bytes, which is not a whole number of ids, while the list
    // holds 16.
    instrumented->reportSize(kDevice, devices, 10);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(kDevice, &devices, 0, nullptr, &size), kAudioHardwareNoError);
    EXPECT_EQ(size, 10U);

    // The answer is cut to 8 bytes, though the journal's sizeIn still shows the caller's 16.
    instrumented->shrinkList(kDevice, devices, 8);
    std::vector<UInt32> ids(4);
    EXPECT_EQ(readIDs(ids), kAudioHardwareNoError);
    EXPECT_EQ(ids, (std::vector<UInt32>{3, 4}));
    EXPECT_EQ(instrumented->calls(Function::getPropertyData).back().sizeIn, 16U);

    instrumented->clearFaults();
    // Only 6 bytes land, so readIDs keeps 6 / 4 = 1 id, and that id is 3.
    instrumented->writeFewerBytes(kDevice, devices, 6);
    ids.assign(4, 0xEE);
    EXPECT_EQ(readIDs(ids), kAudioHardwareNoError);
    ASSERT_EQ(ids.size(), 1U);
    EXPECT_EQ(ids[0], 3U);
}

} // namespace
