/*
 * Tests that the device's numeric and switch controls reach the HAL through the virtual backend.
 * Each test seeds property values or custom get accessors on kDevice, calls an AudioDevice getter
 * or setter, and then checks one of several results: the returned value, the bytes of the last
 * setPropertyData call, the call journal, or the thrown error and its logged line. The fixture's
 * lastWrite scans the backend's recorded calls, so a write can be compared byte for byte with
 * bytesOf of the expected value. Reads are expected to use exactly the element and scope given.
 */
#include "hardware/AudioDevice.h"
#include "tests/hardware/VirtualHAL.h"

#include <cmath>
#include <cstring>

using namespace halvoria;
using hal::Function;
using Settable = hal::VirtualBackend::Settable;
using oslog::Level;

namespace {

// Every control in this file is exercised in output scope; only the element varies between cases.
constexpr PropertyScope kOutput = PropertyScope::output;

class DeviceControls : public test_support::VirtualDeviceTest {
protected:
    // What the last write to the address handed over.
    std::vector<std::byte> lastWrite(const PropertyAddress &address) const {
        // Keeps overwriting, so the bytes of the latest matching call win. Calls without an
        // address are skipped. An address never written yields an empty vector, which compares
        // unequal to any bytesOf result.
        std::vector<std::byte> bytes;
        for (const auto &call : backend->calls(Function::setPropertyData)) {
            if (call.address && PropertyAddress(*call.address) == address)
                bytes = call.bytesIn;
        }
        return bytes;
    }

    template <typename T>
    static std::vector<std::byte> bytesOf(T value) {
        // Copies the object representation of value. bytesOf(0.5F) is therefore the four bytes of
        // the native float and compares directly with what the backend recorded.
        std::vector<std::byte> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    }
};

TEST_F(DeviceControls, VolumesAreReadAndWrittenOnTheElementGivenWithoutFallback) {
    // Three distinct values are seeded, so a read of one element that returned another element's
    // value would be caught.
    virtualBackend->setValue(kDevice, PropertyAddress("volm", "outp", 0), Float32{0.8F}, Settable::yes);
    virtualBackend->setValue(kDevice, PropertyAddress("volm", "outp", 1), Float32{0.3F}, Settable::yes);
    virtualBackend->setValue(kDevice, PropertyAddress("volm", "outp", 2), Float32{0.4F}, Settable::yes);
    EXPECT_EQ(device->volumeScalar(0, kOutput), 0.8F);
    EXPECT_EQ(device->volumeScalar(1, kOutput), 0.3F);
    EXPECT_EQ(device->volumeScalar(2, kOutput), 0.4F);

    // The write targets element 2 only, and the recorded bytes at that address must be exactly
    // those of the float 0.5.
    device->setVolumeScalar(0.5F, 2, kOutput);
    EXPECT_EQ(lastWrite(PropertyAddress("volm", "outp", 2)), bytesOf(0.5F));

    // Without a main-element volume the read of element 0 fails with the interface's status and asks
    // nothing else.
    virtualBackend->removeProperty(kDevice, PropertyAddress("volm", "outp", 0));
    // Clearing the journal first makes the size check below count only the failing read. A count
    // of one means no second element was tried.
    backend->clearJournal();
    const auto error = thrownBy([&] { device->volumeScalar(0, kOutput); });
    // The thrown code is the backend's status passed through unchanged. The log line names the
    // function, object 0x4f and the address, with element 0 shown as main.
    EXPECT_EQ(error->code(), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(backend->journal().size(), 1U);
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('volm', output, main)) failed: 'who?'"});
}

TEST_F(DeviceControls, NumbersOfEveryControlGoToTheirOwnSelector) {
    // Each case pairs a selector with the getter and setter expected to use it. A method wired to
    // the wrong selector would read nothing seeded or would write to another address.
    struct Case {
        const char *selector;
        std::function<Float32()> read;
        std::function<void(Float32)> write;
    };
    const Case cases[] = {
        {"vold", [&] { return device->volumeDb(1, kOutput); }, [&](Float32 v) { device->setVolumeDb(v, 1, kOutput); }},
        {"svlm", [&] { return device->subVolumeScalar(1, kOutput); },
         [&](Float32 v) { device->setSubVolumeScalar(v, 1, kOutput); }},
        {"svld", [&] { return device->subVolumeDb(1, kOutput); },
         [&](Float32 v) { device->setSubVolumeDb(v, 1, kOutput); }},
    };
    for (const auto &c : cases) {
        // Every case in the table uses element 1.
        const PropertyAddress address(PropertySelector(fourCC(c.selector)), kOutput, 1);
        virtualBackend->setValue(kDevice, address, Float32{-12.5F}, Settable::yes);
        EXPECT_EQ(c.read(), -12.5F) << c.selector;
        // The setter receives -3 as a Float32, so the recorded bytes must equal those of -3.0F.
        c.write(-3);
        EXPECT_EQ(lastWrite(address), bytesOf(-3.0F)) << c.selector;
    }
    // Stereo pan takes no element argument, so its address is built without one.
    virtualBackend->setValue(kDevice, PropertyAddress("span", "outp"), Float32{0.25F}, Settable::yes);
    EXPECT_EQ(device->stereoPan(kOutput), 0.25F);
    device->setStereoPan(0.75F, kOutput);
    EXPECT_EQ(lastWrite(PropertyAddress("span", "outp")), bytesOf(0.75F));

    // The channel pair is stored as an array of two UInt32. After writing {2, 1}, only the size is
    // checked: 8 bytes, which is two four-byte channel numbers.
    const UInt32 channels[] = {1, 2};
    virtualBackend->setArray(kDevice, PropertyAddress("spn#", "outp"), std::span<const UInt32>(channels),
                             Settable::yes);
    EXPECT_EQ(device->stereoPanChannels(kOutput), (AudioDevice::ChannelPair{1, 2}));
    device->setStereoPanChannels({2, 1}, kOutput);
    EXPECT_EQ(lastWrite(PropertyAddress("spn#", "outp")).size(), 8U);
}

TEST_F(DeviceControls, ConversionsHandBackWhatTheInterfaceLeftInTheValue) {
    Float32 sent = NAN;
    // Models an in-place conversion. The get callback takes the float placed in the data buffer,
    // optionally overwrites it with sent * factor, and reports 4 bytes or 0 bytes written.
    const auto convert = [&](Float32 factor, bool write) {
        hal::VirtualBackend::Accessors accessors;
        accessors.get = [&sent, factor, write](std::span<const std::byte>, std::span<std::byte> data, UInt32 *written) {
            std::memcpy(&sent, data.data(), sizeof sent);
            if (write) {
                const Float32 converted = sent * factor;
                std::memcpy(data.data(), &converted, sizeof converted);
            }
            *written = write ? sizeof sent : 0;
            return kAudioHardwareNoError;
        };
        return accessors;
    };
    virtualBackend->setAccessors(kDevice, PropertyAddress("v2db", "outp", 1), convert(-10, true));
    virtualBackend->setAccessors(kDevice, PropertyAddress("db2v", "outp", 1), convert(0, false));
    virtualBackend->setAccessors(kDevice, PropertyAddress("sv2d", "outp", 1), convert(2, true));
    virtualBackend->setAccessors(kDevice, PropertyAddress("sd2v", "outp", 1), convert(3, true));
    // 0.5 * -10 = -5. The result is what the accessor left in the buffer, and sent confirms that
    // the input reaching the device was 0.5.
    EXPECT_EQ(device->convertVolumeToDb(0.5F, 1, kOutput), -5.0F);
    EXPECT_EQ(sent, 0.5F);
    EXPECT_EQ(device->convertVolumeToScalar(-6, 1, kOutput), -6.0F); // an untouched value comes back
    // 1.5 * 2 = 3, and 2 * 3 = 6.
    EXPECT_EQ(device->convertSubVolumeToDb(1.5F, 1, kOutput), 3.0F);
    EXPECT_EQ(device->convertSubVolumeToScalar(2, 1, kOutput), 6.0F);
    // Element 2 has no accessor, so the conversion fails with the unknown-property status instead
    // of returning a value.
    EXPECT_EQ(thrownBy([&] { device->convertVolumeToDb(0.5F, 2, kOutput); })->code(),
              kAudioHardwareUnknownPropertyError);
}

TEST_F(DeviceControls, DecibelRangesAreFloatRangesOfWhatTheDeviceReports) {
    // AudioValueRange holds doubles, and the device returns them as ClosedRange<Float32>. The
    // value -0.1 therefore comes back as -0.1F.
    virtualBackend->setValue(kDevice, PropertyAddress("vdb#", "outp", 0), AudioValueRange{-64, 0});
    EXPECT_EQ(device->volumeRangeDb(0, kOutput), (ClosedRange<Float32>{-64, 0}));
    virtualBackend->setValue(kDevice, PropertyAddress("svd#", "outp", 1), AudioValueRange{-0.1, 0.1});
    EXPECT_EQ(device->subVolumeRangeDb(1, kOutput), (ClosedRange<Float32>{-0.1F, 0.1F}));

    // A NaN maximum does not yield a range. The read fails with the unspecified-error status and
    // is logged as a failed GetPropertyData of the range address.
    virtualBackend->setValue(kDevice, PropertyAddress("vdb#", "outp", 0), AudioValueRange{0, std::nan("")});
    EXPECT_EQ(thrownBy([&] { device->volumeRangeDb(0, kOutput); })->code(), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(lines(Level::error),
              std::vector<std::string>{"AudioObjectGetPropertyData (0x4f, ('vdb#', output, main)) failed: 'what'"});
}

TEST_F(DeviceControls, SwitchesReadAnyNonZeroAsOnAndWriteOneOrZero) {
    // Getters must treat any non-zero stored value as true, and setters must write exactly 1 or 0.
    struct Case {
        const char *selector;
        std::function<bool(PropertyScope, PropertyElement)> read;
        std::function<void(bool, PropertyScope, PropertyElement)> write;
    };
    // Entries with a null write are read-only and are checked only for the non-zero read. The
    // processMute lambdas ignore the element argument.
    const Case cases[] = {
        {"mute", [&](auto s, auto e) { return device->mute(s, e); },
         [&](bool v, auto s, auto e) { device->setMute(v, s, e); }},
        {"solo", [&](auto s, auto e) { return device->solo(s, e); },
         [&](bool v, auto s, auto e) { device->setSolo(v, s, e); }},
        {"phan", [&](auto s, auto e) { return device->phantomPower(s, e); },
         [&](bool v, auto s, auto e) { device->setPhantomPower(v, s, e); }},
        {"phsi", [&](auto s, auto e) { return device->phaseInvert(s, e); },
         [&](bool v, auto s, auto e) { device->setPhaseInvert(v, s, e); }},
        {"clip", [&](auto s, auto e) { return device->clipLight(s, e); },
         [&](bool v, auto s, auto e) { device->setClipLight(v, s, e); }},
        {"talb", [&](auto s, auto e) { return device->talkback(s, e); },
         [&](bool v, auto s, auto e) { device->setTalkback(v, s, e); }},
        {"lsnb", [&](auto s, auto e) { return device->listenback(s, e); },
         [&](bool v, auto s, auto e) { device->setListenback(v, s, e); }},
        {"smut", [&](auto s, auto e) { return device->subMute(s, e); },
         [&](bool v, auto s, auto e) { device->setSubMute(v, s, e); }},
        {"vAd+", [&](auto s, auto e) { return device->voiceActivityDetectionEnable(s, e); },
         [&](bool v, auto s, auto e) { device->setVoiceActivityDetectionEnable(v, s, e); }},
        {"appm", [&](auto s, auto) { return device->processMute(s); },
         [&](bool v, auto s, auto) { device->setProcessMute(v, s); }},
        {"jack", [&](auto s, auto e) { return device->jackIsConnected(e, s); }, nullptr},
        {"vAdS", [&](auto s, auto e) { return device->voiceActivityDetectionState(s, e); }, nullptr},
    };
    for (const auto &c : cases) {
        // The process mute has the main element only.
        const PropertyElement element = std::string_view(c.selector) == "appm" ? 0 : 2;
        const PropertyAddress address(PropertySelector(fourCC(c.selector)), kOutput, element);
        // Storing 2 rather than 1 catches a getter that compares against 1.
        virtualBackend->setValue(kDevice, address, UInt32{2}, Settable::yes);
        EXPECT_TRUE(c.read(kOutput, element)) << c.selector;
        // Read-only controls stop after the read check.
        if (!c.write)
            continue;
        c.write(true, kOutput, element);
        EXPECT_EQ(lastWrite(address), bytesOf(UInt32{1})) << c.selector;
        c.write(false, kOutput, element);
        EXPECT_EQ(lastWrite(address), bytesOf(UInt32{0})) << c.selector;
        // Reading after the zero write confirms that the written value round-trips through the
        // backend.
        EXPECT_FALSE(c.read(kOutput, element)) << c.selector;
    }
}

} // namespace
