#pragma once

// A hardware interface for the model's tests: a backend (the virtual one, or the default one over the
// device layer), wrapped in the journal and fault injection, installed for each test and replaced by the
// default backend afterwards, with the model's log captured.

#include "hardware/AudioDevice.h"
#include "hardware/AudioHardwareError.h"
#include "platform/corefoundation/CFBridging.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/coreaudio/hal/VirtualBackend.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// An id as the model's texts print it: lower-case hexadecimal.
inline std::string hex(AudioObjectID id) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", id);
    return text;
}

// The bytes of an AudioBufferList with one buffer of each channel count (no data).
inline std::vector<std::byte> bufferListBytes(const std::vector<UInt32> &channels) {
    std::vector<std::byte> bytes(AudioBufferListByteSize(static_cast<UInt32>(channels.size())));
    const auto count = static_cast<UInt32>(channels.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const AudioBuffer buffer{channels[i], 0, nullptr};
        std::memcpy(bytes.data() + AudioBufferListByteSize(static_cast<UInt32>(i)), &buffer, sizeof buffer);
    }
    return bytes;
}

// The model over a backend that a subclass installs, wrapped in the journal and fault injection, with the
// model's log captured; the default backend again after each test.
class HALModelTest : public ::testing::Test {
protected:
    void install(std::shared_ptr<hal::Backend> wrapped) {
        backend = std::make_shared<hal::InstrumentedBackend>(std::move(wrapped));
        hal::setBackend(backend);
    }
    void TearDown() override { hal::setBackend(nullptr); }

    // The messages the model logged at the level, in order.
    std::vector<std::string> lines(oslog::Level level) const {
        std::vector<std::string> found;
        for (const auto &entry : log.entries()) {
            if (entry.level == level && entry.subsystem == "org.lyrafon.Halvoria" && entry.category == "AudioObject")
                found.push_back(entry.message);
        }
        return found;
    }

    // The error the call throws; fails the test when it throws none.
    static foundation::NSErrorPtr thrownBy(const std::function<void()> &call) {
        try {
            call();
        } catch (const halvoria::AudioHardwareError &error) {
            return error.error();
        }
        ADD_FAILURE() << "no AudioHardwareError thrown";
        return nullptr;
    }

    // The calls of the function to the object with the selector, in order.
    std::vector<hal::InstrumentedBackend::Call> callsTo(hal::Function function, AudioObjectID objectID,
                                                        AudioObjectPropertySelector selector) const {
        std::vector<hal::InstrumentedBackend::Call> found;
        for (auto &call : backend->calls(function)) {
            if (call.objectID == objectID && call.address && call.address->mSelector == selector)
                found.push_back(std::move(call));
        }
        return found;
    }

    static std::string descriptionOf(const foundation::NSErrorPtr &error) {
        const auto value = error ? error->userInfoValue(foundation::NSLocalizedDescriptionKey) : std::nullopt;
        return value && value->asString() ? *value->asString() : std::string();
    }

    std::shared_ptr<hal::InstrumentedBackend> backend;
    oslog::CaptureSink log;
};

// Over the virtual backend.
class VirtualHALTest : public HALModelTest {
protected:
    void SetUp() override {
        virtualBackend = std::make_shared<hal::VirtualBackend>();
        install(virtualBackend);
    }

    // Stores a string at the address.
    void setString(AudioObjectID objectID, const halvoria::PropertyAddress &address, std::string_view text) {
        virtualBackend->setCFValue(objectID, address, corefoundation::bridge(text).get());
    }

    // A translation of item ids to their names at the address; an id without a name fails with
    // kAudioHardwareIllegalOperationError.
    void setNameTranslation(AudioObjectID objectID, const halvoria::PropertyAddress &address,
                            std::map<UInt32, std::string> names) {
        hal::VirtualBackend::Accessors accessors;
        accessors.get = [names = std::move(names)](std::span<const std::byte>, std::span<std::byte> data,
                                                   UInt32 *written) {
            AudioValueTranslation translation;
            if (data.size() != sizeof translation)
                return kAudioHardwareBadPropertySizeError;
            std::memcpy(&translation, data.data(), sizeof translation);
            UInt32 id = 0;
            std::memcpy(&id, translation.mInputData, std::min<std::size_t>(translation.mInputDataSize, sizeof id));
            const auto found = names.find(id);
            if (found == names.end() || translation.mOutputDataSize != sizeof(CFTypeRef))
                return kAudioHardwareIllegalOperationError;
            const CFTypeRef name = corefoundation::bridge(found->second).transfer();
            std::memcpy(translation.mOutputData, &name, sizeof name);
            *written = sizeof translation;
            return kAudioHardwareNoError;
        };
        virtualBackend->setAccessors(objectID, address, std::move(accessors));
    }

    // A translation of strings to object ids at (selector, global, main) of the object (the system object
    // unless told otherwise); a string it does not know answers 0.
    void setStringTranslation(AudioObjectPropertySelector selector, std::map<std::string, AudioObjectID> ids,
                              AudioObjectID objectID = kAudioObjectSystemObject) {
        hal::VirtualBackend::Accessors accessors;
        accessors.get = [ids = std::move(ids)](std::span<const std::byte> qualifier, std::span<std::byte> data,
                                               UInt32 *written) {
            CFStringRef string = nullptr;
            if (qualifier.size() != sizeof string || data.size() < sizeof(AudioObjectID))
                return kAudioHardwareBadPropertySizeError;
            std::memcpy(&string, qualifier.data(), sizeof string);
            const auto found = ids.find(corefoundation::toString(string));
            const AudioObjectID id = found != ids.end() ? found->second : kAudioObjectUnknown;
            std::memcpy(data.data(), &id, sizeof id);
            *written = sizeof id;
            return kAudioHardwareNoError;
        };
        virtualBackend->setAccessors(objectID, halvoria::PropertyAddress(selector), std::move(accessors));
    }

    std::shared_ptr<hal::VirtualBackend> virtualBackend;
};

// With a device 0x4f ('adev') made through the model, and the journal cleared after.
class VirtualDeviceTest : public VirtualHALTest {
protected:
    static constexpr AudioObjectID kDevice = 0x4f;

    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
        device = halvoria::AudioDevice::make(kDevice);
        backend->clearJournal();
    }
    // The device goes first, while the backend its listeners are registered with is still installed.
    void TearDown() override {
        device.reset();
        VirtualHALTest::TearDown();
    }

    std::shared_ptr<halvoria::AudioDevice> device;
};

} // namespace test_support
