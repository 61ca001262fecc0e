#pragma once

// A hardware interface for the model's tests: the virtual backend, wrapped in the journal and fault
// injection, installed for each test and replaced by the default backend afterwards, with the model's log
// captured.

#include "hardware/AudioHardwareError.h"
#include "hardware/AudioObject.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/coreaudio/hal/VirtualBackend.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

class VirtualHALTest : public ::testing::Test {
protected:
    void SetUp() override {
        virtualBackend = std::make_shared<hal::VirtualBackend>();
        backend = std::make_shared<hal::InstrumentedBackend>(virtualBackend);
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

    static std::string descriptionOf(const foundation::NSErrorPtr &error) {
        const auto value = error ? error->userInfoValue(foundation::NSLocalizedDescriptionKey) : std::nullopt;
        return value && value->asString() ? *value->asString() : std::string();
    }

    std::shared_ptr<hal::VirtualBackend> virtualBackend;
    std::shared_ptr<hal::InstrumentedBackend> backend;
    oslog::CaptureSink log;
};

// With a device 0x4f made through the model, and the journal cleared after.
class VirtualDeviceTest : public VirtualHALTest {
protected:
    static constexpr AudioObjectID kDevice = 0x4f;

    void SetUp() override {
        VirtualHALTest::SetUp();
        virtualBackend->addObject(kDevice, kAudioDeviceClassID, kAudioDeviceClassID);
        device = halvoria::AudioObject::make(kDevice);
        backend->clearJournal();
    }
    // The device goes first, while the backend its listeners are registered with is still installed.
    void TearDown() override {
        device.reset();
        VirtualHALTest::TearDown();
    }

    std::shared_ptr<halvoria::AudioObject> device;
};

} // namespace test_support
