#pragma once

// The hardware interface over a fresh virtual backend for each test, and the default backend again after.

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/hal/VirtualBackend.h"
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace test_support {

class HALTest : public ::testing::Test {
protected:
    void SetUp() override { hal::setBackend(backend); }
    void TearDown() override { hal::setBackend(nullptr); }

    static AudioObjectPropertyAddress address(const char (&selector)[5], const char (&scope)[5] = "glob",
                                              AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
        return {FourCC(selector), FourCC(scope), element};
    }

    // A listener that records the addresses of each call.
    AudioObjectPropertyListenerBlock recorder(std::vector<std::vector<AudioObjectPropertyAddress>> &calls) {
        return std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress *)>>(
            [&calls](UInt32 count, const AudioObjectPropertyAddress *addresses) {
                calls.emplace_back(addresses, addresses + count);
            });
    }

    // Waits until the queue has run everything sent to it so far.
    void drain() {
        queue->sync([] {});
    }

    std::shared_ptr<hal::VirtualBackend> backend = std::make_shared<hal::VirtualBackend>();
    std::shared_ptr<dispatch::DispatchQueue> queue = dispatch::DispatchQueue::create("org.lyrafon.tests.hal");
};

inline bool operator==(const AudioObjectPropertyAddress &a, const AudioObjectPropertyAddress &b) {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

} // namespace test_support
